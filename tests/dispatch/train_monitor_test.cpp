// The train monitor of a dispatcher client on a straight line: a driver
// approaching or passing a closed signal, whichever end leads, the ring
// alarm of a train held at a closed entrance signal, the trains window's
// rows and counters.
#include "dispatch/train_monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dispatch/game_clock.h"
#include "dispatch/session_state.h"
#include "dispatch/train_events.h"
#include "dispatch/train_movement.h"
#include "dispatch/train_world.h"
#include "dispatch/trains.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"

namespace {

using trainworld::Cars;
using trainworld::MakeTrain;

class TrainMonitorTest : public trainworld::LineTest {
 protected:
  MultTrain* Placed(std::uint16_t type, float tail) { return LineTest::Placed(type, line->v2, tail); }
  static std::vector<const TrainEvent*> Events() {
    std::vector<const TrainEvent*> events;
    for (const TrainEvent* e = trainEvents.events; e != nullptr; e = e->next) events.push_back(e);
    return events;
  }
};

// A driver 50 m before a closed signal. The monitor looks a whole second
// ahead: at 30 m/s two seconds and a metre (61 m) take him past it. A train
// running tail first (-12 m/s, the signal 50 m beyond its tail) is watched
// like one running head first.
TEST_F(TrainMonitorTest, ADriverApproachingAClosedSignal) {
  struct Case {
    float speed;
    bool tailLeads;
    std::int16_t approachSeverity;  // 0: no events
    bool passed;
  };
  const Case cases[] = {
      {12, false, 2, false}, {30, false, 2, true}, {-12, true, 2, false},
      {5, false, 1, false},  {0.05f, false, 0, false},
  };
  // One ahead of the head, one beyond the tail facing the other way.
  ASSERT_NE(items.Signal(f.Node(line->v2), 540, 0), nullptr);
  ASSERT_NE(items.Signal(f.Node(line->v2), 350, 1), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    ClearEvents();
    console.alerts.clear();
    MultTrain* train = Placed(kTrainPlayer, 400);  // head at 490
    if (c.tailLeads) train->flags |= kTrainTailLeads;
    train->speed = c.speed;
    UpdateTrainMonitor();

    const std::vector<const TrainEvent*> events = Events();
    const std::size_t expected = (c.approachSeverity != 0 ? 1u : 0u) + (c.passed ? 1u : 0u);
    ASSERT_EQ(events.size(), expected);
    if (c.approachSeverity != 0) {
      EXPECT_EQ(events[0]->type, kEventSignalApproached);
      EXPECT_EQ(events[0]->severity, c.approachSeverity);
      EXPECT_FLOAT_EQ(events[0]->value, std::fabs(c.speed) * 3.6f);
      EXPECT_EQ(events[0]->limit, -1.0f);
      EXPECT_EQ(events[0]->trainId, train->id);
      EXPECT_EQ(events[0]->firstTime, 36000);
    }
    if (c.passed) {
      EXPECT_EQ(events[1]->type, kEventSignalPassed);
      EXPECT_EQ(events[1]->severity, 3);
    }
    EXPECT_EQ(console.alerts.size(), expected);
    EXPECT_EQ(net.Count("Event"), 0u);  // a client never announces them
    ASSERT_FALSE(console.counters.empty());
    EXPECT_EQ(console.counters.back().atSignal, 1u);
    TrainDestroy(train, true);
  }
}

// Every train counts towards the total; off the track nothing else counts.
// A standing STATIC train has no row refreshed and counts nowhere else; a
// standing driver waits, as does a TRAFFIC train not started; a train held
// at a closed entrance signal rings, and the monitor clears the ring first.
TEST_F(TrainMonitorTest, CountersRowsAndTheRing) {
  SignalItem* entrance = items.Signal(f.Node(line->v2), 700, 0);
  GetSignalData(entrance->signalUnit)->flags |= kSignalDataEntrance;
  MultTrain* standing = Placed(kTrainStatic, 100);
  MultTrain* driver = Placed(kTrainPlayer, 300);
  MultTrain* held = Placed(kTrainTraffic, 500);  // head at 590, 110 m before the entrance signal
  held->flags |= kTrainStarted;
  MultTrain* moving = MakeTrain(Cars(1), kTrainTraffic);
  moving->speed = 3;  // off the track: counts towards the total only
  ringAlarm = 0;
  UpdateTrainMonitor();
  EXPECT_EQ(ringAlarm.load(), 1);
  ASSERT_EQ(console.counters.size(), 1u);
  EXPECT_EQ(console.counters[0].total, 4u);
  EXPECT_EQ(console.counters[0].moving, 0u);
  EXPECT_EQ(console.counters[0].waiting, 1u);  // the driver; the held traffic train has started
  EXPECT_EQ(console.counters[0].atSignal, 2u);
  EXPECT_EQ(console.refreshedRows, (std::vector<const MultTrain*>{driver, held}));
  EXPECT_TRUE(Events().empty());  // the driver stands

  held->flags &= ~kTrainStarted;
  driver->speed = 0.5f;
  UpdateTrainMonitor();
  EXPECT_EQ(console.counters[1].moving, 1u);
  EXPECT_EQ(console.counters[1].waiting, 1u);  // the traffic train not started, which is not watched
  EXPECT_EQ(console.counters[1].atSignal, 1u);
  EXPECT_EQ(ringAlarm.load(), 1);  // the driver sees the entrance signal too
  EXPECT_TRUE(Events().empty());   // more than 100 m before it
  TrainTakeOffTrack(*driver);
  UpdateTrainMonitor();
  EXPECT_EQ(ringAlarm.load(), 0);
  (void)standing;
}

}  // namespace
