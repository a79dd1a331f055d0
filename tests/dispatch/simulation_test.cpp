// The simulation step on a straight line with points at its end: a traffic
// train's target speed and braking (standstill, the path's end, a stop that
// needs more than the full deceleration, a junction set against it, creeping
// up to a train and coupling), a rolling car's friction and its rest, a
// driven train's overspeed and closed-signal events and its states, the
// train-position feed, the ring alarm and the counters; no step without
// elapsed time, and nothing that is not a number reaches a speed.
#include "dispatch/simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "dispatch/game_clock.h"
#include "dispatch/session_state.h"
#include "dispatch/train_events.h"
#include "dispatch/train_movement.h"
#include "dispatch/train_world.h"
#include "dispatch/trains.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_queries.h"

namespace {

using trainworld::Cars;
using trainworld::MakeTrain;

class SimulationTest : public trainworld::LineTest {
 protected:
  MultTrain* Traffic(float tail, float speed, bool started = true) {
    MultTrain* train = Placed(kTrainTraffic, line->v2, tail);
    train->speed = speed;
    if (started) train->flags |= kTrainStarted;
    return train;
  }
  static std::size_t Events(std::uint8_t type) {
    std::size_t n = 0;
    for (const TrainEvent* e = trainEvents.events; e != nullptr; e = e->next) n += e->type == type ? 1 : 0;
    return n;
  }
};

TEST_F(SimulationTest, ATrafficTrainNotStartedBrakesExactlyToAStandstill) {
  MultTrain* train = Traffic(100, 5, false);
  const float tail = train->tail.nodeOffset;
  float run = 0;
  for (int tick = 0; tick < 10; ++tick) {
    const float before = train->speed;
    SimulateTrains(0.5f);
    EXPECT_GE(train->speed, 0) << tick;
    if (before > 0) run += (before - std::min(before, 0.5f)) * 0.5f;
  }
  EXPECT_EQ(train->speed, 0.0f);
  EXPECT_EQ(train->currentAcceleration, 0.0f);
  EXPECT_NEAR(train->tail.nodeOffset - tail, run, 1e-3);
  // Standing, it is not sent again.
  net.sent.clear();
  SimulateTrains(0.5f);
  EXPECT_EQ(net.Count("Position"), 0u);
}

TEST_F(SimulationTest, BrakesJustInTimeForThePathsEnd) {
  MultTrain* train = Traffic(100, 20);
  train->pathLength = 500;  // need -0.4: not yet
  SimulateTrains(0.5f);
  EXPECT_FLOAT_EQ(train->currentAcceleration, 0);
  EXPECT_FLOAT_EQ(train->speed, 20);
  EXPECT_FLOAT_EQ(train->pathLength, 490);
  EXPECT_NEAR(train->tail.nodeOffset, 110, 1e-3);
  train->pathLength = 250;  // need -0.8
  SimulateTrains(0.5f);
  EXPECT_FLOAT_EQ(train->currentAcceleration, -0.8f);
  EXPECT_FLOAT_EQ(train->speed, 19.6f);
  train->pathLength = 50;  // need -4: the full deceleration
  SimulateTrains(0.5f);
  EXPECT_FLOAT_EQ(train->currentAcceleration, -1.0f);
  // Passing the end stops the start and drops the length.
  train->pathLength = 1;
  SimulateTrains(0.5f);
  EXPECT_EQ(train->flags & kTrainStarted, 0u);
  EXPECT_EQ(train->pathLength, -1);
}

TEST_F(SimulationTest, RunsAtTheLowerOfItsLimitsAndSpeedsUpToIt) {
  MultTrain* train = Traffic(100, 0);
  train->postLimit = 10;
  train->signalLimit = 8;
  for (int tick = 0; tick < 40; ++tick) SimulateTrains(0.5f);
  EXPECT_FLOAT_EQ(train->speed, 8);
  train->signalLimit = -1;
  SimulateTrains(0.5f);
  EXPECT_FLOAT_EQ(train->speed, 8.25f);
  EXPECT_FLOAT_EQ(train->currentAcceleration, 0.5f);
}

TEST_F(SimulationTest, AJunctionSetAgainstTheTrainThirtyMetresAheadStopsItAtOnce) {
  // On the branch set aside, running south toward the points, which lie on the other branch.
  f.Node(line->j3)->selectedBranch = 0;
  MultTrain* train = Placed(kTrainTraffic, line->v6, 120, 1);
  ASSERT_NEAR(train->head.nodeOffset, 30, 1e-3);
  train->flags |= kTrainStarted;
  train->speed = 4;
  SimulateTrains(0.5f);
  EXPECT_FLOAT_EQ(train->currentAcceleration, -1.0f);  // T = 0 at once
  EXPECT_FLOAT_EQ(train->speed, 3.5f);
}

TEST_F(SimulationTest, CreepsUpToATrainAndCouplesWithinAQuarterMetre) {
  MultTrain* b = Placed(kTrainStatic, line->v2, 400);
  MultTrain* a = Traffic(400 - 90 - 0.3f, 0.1f);
  a->flags |= kTrainCouplingAllowed;
  const std::uint32_t bId = b->id;
  bool coupled = false;
  for (int tick = 0; tick < 10 && !coupled; ++tick) {
    SimulateTrains(0.5f);
    coupled = FindTrainById(bId, trainList) == nullptr;
    if (!coupled) {
      EXPECT_LE(a->speed, 0.5f) << tick;
    }
  }
  ASSERT_TRUE(coupled);
  EXPECT_EQ(a->carCount, 6u);
  EXPECT_EQ(a->flags & (kTrainStarted | kTrainCouplingAllowed), 0u);
  // Without coupling allowed it stops 10 m short instead.
  MultTrain* c = Placed(kTrainStatic, line->v2, 800);
  MultTrain* d = Traffic(800 - 90 - 60, 5);
  // Held short of it, it stays: no inching up to it once it stands.
  for (int tick = 0; tick < 400; ++tick) SimulateTrains(0.5f);
  EXPECT_EQ(d->speed, 0);
  EXPECT_TRUE(FindTrainById(c->id, trainList) != nullptr);
  EXPECT_GT(c->tail.nodeOffset - d->head.nodeOffset, 0.25f);
  EXPECT_LE(c->tail.nodeOffset - d->head.nodeOffset, 10.0f);
}

TEST_F(SimulationTest, ALooseCarSlowsByItsFrictionAndRestsAsStatic) {
  MultTrain* car = MakeTrain(Cars(1, {.length = 14, .mass = 50000}), kTrainLoose);
  car->cars[0]->friction = {500, 0, 100, 0, 0};
  ASSERT_TRUE(TrainPlaceAtReset(*car, On(line->v2, 300)));
  ASSERT_TRUE(TrainPutOnTrack(*car));
  car->speed = 0.05f;
  SimulateTrains(0.5f);
  EXPECT_FLOAT_EQ(car->speed, 0.045f);
  car->speed = -0.05f;
  SimulateTrains(0.5f);
  EXPECT_FLOAT_EQ(car->speed, -0.045f);
  int ticks = 0;
  while (car->speed != 0 && ticks < 100) {
    SimulateTrains(0.5f);
    ++ticks;
  }
  EXPECT_EQ(ticks, 9);  // 0.045 m/s down by 0.005 a tick, the last step held at the rest
  net.sent.clear();
  for (int tick = 0; tick < 60; ++tick) SimulateTrains(0.5f);  // 30 s at rest: not yet
  EXPECT_EQ(car->type, kTrainLoose);
  SimulateTrains(0.5f);
  EXPECT_EQ(car->type, kTrainStatic);
  EXPECT_EQ(net.Count("Properties"), 1u);
  EXPECT_EQ(console.writtenRows.back(), car);
}

TEST_F(SimulationTest, ARollingTrainWithoutMassOrWithBrokenFrictionKeepsAFiniteSpeed) {
  MultTrain* light = MakeTrain(Cars(1, {.length = 14, .mass = 0}), kTrainLoose);
  ASSERT_TRUE(TrainPlaceAtReset(*light, On(line->v2, 300)));
  ASSERT_TRUE(TrainPutOnTrack(*light));
  light->speed = 1;
  MultTrain* broken = MakeTrain(Cars(1, {.length = 14}), kTrainLoose);
  broken->cars[0]->friction = {1, 0.5f, -1, 0, 0};  // a negative root
  ASSERT_TRUE(TrainPlaceAtReset(*broken, On(line->v2, 600)));
  ASSERT_TRUE(TrainPutOnTrack(*broken));
  broken->speed = 1;
  SimulateTrains(0.5f);
  EXPECT_FLOAT_EQ(light->speed, 1);
  EXPECT_TRUE(std::isfinite(broken->speed));
  EXPECT_TRUE(std::isfinite(broken->currentAcceleration));
  EXPECT_TRUE(std::isfinite(broken->tail.nodeOffset));
}

TEST_F(SimulationTest, NoStepWithoutElapsedTime) {
  MultTrain* traffic = Traffic(100, 10);
  MultTrain* loose = MakeTrain(Cars(1, {.length = 14}), kTrainLoose);
  ASSERT_TRUE(TrainPlaceAtReset(*loose, On(line->v2, 600)));
  ASSERT_TRUE(TrainPutOnTrack(*loose));
  loose->speed = 2;
  const float tail = traffic->tail.nodeOffset;
  for (float dt : {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()}) {
    SimulateTrains(dt);
    EXPECT_EQ(traffic->speed, 10) << dt;
    EXPECT_EQ(loose->speed, 2) << dt;
    EXPECT_EQ(traffic->tail.nodeOffset, tail) << dt;
  }
}

TEST_F(SimulationTest, ADriversOverspeedIsReportedByHowFarItIsOver) {
  struct Case {
    float over;
    bool reported;
    std::int16_t shownAfterTenSeconds;
    std::int16_t shownAfterAMinute;
  };
  for (const Case& c : {Case{2.0f, false, 0, 0}, Case{3, true, kEventHidden, 1}, Case{6, true, 2, 2},
                        Case{16, true, 3, 3}}) {
    ClearEvents();
    MultTrain* train = Placed(kTrainPlayer, line->v2, 100);
    train->number = 42;
    train->maxVelocity = 40;
    train->postLimit = 10;
    train->speed = 10 + c.over;
    SetGameClock(36000);
    for (int second = 0; second <= 10; ++second) {
      SimulateTrains(0.5f);
      SetGameClock(gameClock + 1);
    }
    const TrainEvent* event = FindEvent(kEventOverspeed, train->id, -1, -1, -1);
    ASSERT_EQ(event != nullptr, c.reported) << c.over;
    if (event != nullptr) {
      EXPECT_EQ(event->severity, c.shownAfterTenSeconds) << c.over;
      EXPECT_FLOAT_EQ(event->value, (10 + c.over) * 3.6f);
      EXPECT_EQ(event->trainNumber, 42u);
      for (int second = 11; second <= 60; ++second) {
        SimulateTrains(0.5f);
        SetGameClock(gameClock + 1);
      }
      EXPECT_EQ(event->severity, c.shownAfterAMinute) << c.over;
    }
    TrainDestroy(train, true);
  }
}

TEST_F(SimulationTest, ADriverPassingAClosedSignalRaisesItsEvents) {
  SignalItem* signal = items.Signal(f.Node(line->v2), 600, 0);
  ASSERT_NE(signal, nullptr);
  MultTrain* train = Placed(kTrainPlayer, line->v2, 400);  // head at 490
  train->speed = 20;
  train->maxVelocity = 40;
  float passedAt = -1;
  for (int tick = 0; tick < 12 && passedAt < 0; ++tick) {
    SimulateTrains(0.5f);
    if (Events(kEventSignalPassed) > 0) passedAt = 600 - train->head.nodeOffset;
    TrainMove(*train, 20 * 0.5f, 0);  // the driver's report
    SetGameClock(gameClock + 0.5f);
  }
  EXPECT_GE(passedAt, 0);
  EXPECT_LT(passedAt, 21.0f);
  EXPECT_GE(passedAt, 11.0f);
  EXPECT_EQ(Events(kEventSignalApproached), 1u);
  const TrainEvent* approached = FindEvent(kEventSignalApproached, train->id, -1, -1, -1);
  ASSERT_NE(approached, nullptr);
  EXPECT_EQ(approached->severity, 2);
  EXPECT_EQ(approached->limit, -1);
  // Neither is announced by the simulation.
  EXPECT_EQ(net.Count("Event"), 0u);
  ASSERT_FALSE(console.counters.empty());
  EXPECT_EQ(console.counters.back().atSignal, 1u);
}

TEST_F(SimulationTest, ADriversStandingTrainGoesPoweredThenCold) {
  MultTrain* train = Placed(kTrainPlayer, line->v2, 100);
  train->state = kTrainMoving;
  train->playerStandingTime = 0;
  for (int tick = 0; tick < 960; ++tick) SimulateTrains(0.5f);
  EXPECT_EQ(train->state, kTrainMoving);  // 480 s
  SimulateTrains(0.5f);
  EXPECT_EQ(train->state, kTrainPowered);
  for (int tick = 0; tick < 1439; ++tick) SimulateTrains(0.5f);
  EXPECT_EQ(train->state, kTrainPowered);  // 1200 s
  SimulateTrains(0.5f);
  EXPECT_EQ(train->state, kTrainCold);
  EXPECT_FLOAT_EQ(train->playerStandingTime, 1200.5f);
  EXPECT_EQ(net.Count("Properties"), 2u);
  // Moving again: moving, and the time starts anew.
  train->speed = 1;
  SimulateTrains(0.5f);
  EXPECT_EQ(train->state, kTrainMoving);
  EXPECT_EQ(train->playerStandingTime, 0);
}

TEST_F(SimulationTest, EntranceSignalRingsAndTheCountersAndThePositionFeed) {
  SignalItem* entrance = items.Signal(f.Node(line->v2), 700, 0);
  GetSignalData(entrance->signalUnit)->flags |= kSignalDataEntrance;
  MultTrain* held = Traffic(500, 0);  // head at 590: 110 m before it
  held->maxVelocity = 0;              // it stays where it is
  MultTrain* waiting = Traffic(100, 0, false);
  MultTrain* offTrack = MakeTrain(Cars(1), kTrainTraffic);
  MultTrain* stale = Placed(kTrainStatic, line->v4, 100);
  stale->flags |= kTrainRowStale;
  serverOn = 1;
  SimulateTrains(0.5f);
  EXPECT_EQ(ringAlarm.load(), 1);
  EXPECT_NE(held->flags & kTrainAtEntranceSignal, 0u);
  ASSERT_EQ(console.counters.size(), 1u);
  EXPECT_EQ(console.counters[0].total, 4u);
  EXPECT_EQ(console.counters[0].waiting, 1u);  // the traffic train not started
  EXPECT_EQ(console.counters[0].atSignal, 1u);
  EXPECT_EQ(console.counters[0].moving, 0u);
  EXPECT_EQ(net.Count("PosStack"), 3u);  // the trains on the track
  EXPECT_EQ(stale->flags & kTrainRowStale, 0u);
  EXPECT_EQ(console.writtenRows, (std::vector<const MultTrain*>{stale}));
  // The static train's row is not refreshed, the others' are.
  EXPECT_EQ(console.refreshedRows, (std::vector<const MultTrain*>{held, waiting}));
  (void)offTrack;
  // Without a train at the entrance signal the alarm is off again.
  TrainTakeOffTrack(*held);
  SimulateTrains(0.5f);
  EXPECT_EQ(ringAlarm.load(), 0);
  serverOn = 0;
  net.sent.clear();
  SimulateTrains(0.5f);
  EXPECT_EQ(net.Count("PosStack"), 0u);
}

}  // namespace
