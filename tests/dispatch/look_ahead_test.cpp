// The look-ahead of trains on a long straight line in memory with signals
// and speed posts placed by each test: the signal ahead and the chain behind
// it up to 1500 m, signals and posts passed this tick, the track's end, the
// tail leading; the post limit under a driven train, closing the signals a
// train passes, the overspeed and closed-signal tests, holding a junction,
// and the speed limits by curve radius with signed radii.
#include "dispatch/look_ahead.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "dispatch/movement_authority.h"
#include "dispatch/train_movement.h"
#include "dispatch/train_world.h"
#include "dispatch/trains.h"
#include "route/msts/route_context.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_queries.h"
#include "route/track/track_sections.h"

namespace {

using testfixture::EndOf;
using testfixture::StartOf;
using trainworld::Cars;
using trainworld::MakeTrain;

constexpr std::uint16_t kNormal = 1;
constexpr std::uint16_t kDistant = 3;
constexpr float kClear2 = 7, kApproach1 = 3, kStopAndProceed = 1;

// E1 - V2 - E3: 1000 m straight north, a left-hand curve of 250 m radius
// written with a negative radius, then 1900 m straight.
class LookAheadTest : public trainworld::TrainTest {
 protected:
  void SetUp() override {
    const std::uint32_t s100 = f.Straight(100);
    const std::uint32_t curve = f.Curve(-250, -0.4f);
    std::vector<std::uint32_t> sections(10, s100);
    sections.push_back(curve);
    sections.insert(sections.end(), 19, s100);
    const std::uint32_t e1 = f.End();
    v2 = f.Vector(sections);
    const std::uint32_t e3 = f.End();
    f.Connect(StartOf(e1), StartOf(v2));
    f.Connect(EndOf(v2), StartOf(e3));
    f.Build();
    items = std::make_unique<trainworld::TrackItems>();
    tempRestrictedSpeed = 5;
  }
  void TearDown() override {
    TrainTest::TearDown();
    items.reset();
  }

  TDBNode* Line() { return f.Node(v2); }
  // Two 20 m cars, 40 m long, tail at `tail` facing north.
  MultTrain* Train(float tail, float speed = 20, std::uint16_t type = kTrainTraffic) {
    MultTrain* train = MakeTrain(Cars(2), type);
    EXPECT_TRUE(TrainPlaceAtReset(*train, f.PositionOn(v2, tail)));
    EXPECT_TRUE(TrainPutOnTrack(*train));
    train->speed = speed;
    return train;
  }
  static void Scan(MultTrain& train, float dt = 0.5f) { TrainScanAhead(train, &dt); }

  testfixture::TrackFixture f;
  std::uint32_t v2 = 0;
  std::unique_ptr<trainworld::TrackItems> items;
};

TEST_F(LookAheadTest, TheSignalAheadAndTheChainUpTo1500Metres) {
  // Head at 140: a clear signal (30 m/s) 200 m ahead, one at approach (10
  // m/s) 800 m further, a distant one between them, and one beyond 1500 m.
  SignalItem* clear = items->Signal(Line(), 340, 0, kNormal, kClear2, 30);
  items->Signal(Line(), 700, 0, kDistant, kApproach1, 1);
  items->Signal(Line(), 1140, 0, kNormal, kApproach1, 10);
  items->Signal(Line(), 1700, 0, kNormal, 0, 0);
  items->Signal(Line(), 200, 1, kNormal, kClear2, 50);  // faces the other way
  items->LinkUnits();
  MultTrain* train = Train(100);
  Scan(*train);
  // At 20 m/s the approach signal is the more urgent: (20 - 10) / 1000 against
  // (20 - 30) / 200.
  EXPECT_EQ(train->signalAspect, 3u);
  EXPECT_FLOAT_EQ(train->signalDistance, 1000);
  EXPECT_FLOAT_EQ(train->signalSpeed, 10);
  EXPECT_FLOAT_EQ(train->signalLimit, -1) << "nothing passed this tick";

  // At 40 m/s the clear signal is the more urgent: (40 - 30) / 200 against (40 - 10) / 1000.
  train->speed = 40;
  Scan(*train);
  EXPECT_FLOAT_EQ(train->signalDistance, 200);
  EXPECT_EQ(train->signalAspect, 7u);

  // The clear signal's head shows its best state: a second head at stop does not lower it.
  items->AddHead(clear, 0, 0);
  Scan(*train);
  EXPECT_EQ(train->signalAspect, 7u);
}

TEST_F(LookAheadTest, ASignalBeyond1500MetresIsMetButNotEvaluated) {
  items->Signal(Line(), 1740, 0, kNormal, kClear2, 30);
  items->LinkUnits();
  MultTrain* train = Train(100);
  Scan(*train);
  // Met: the walk looks no further for signals, and the track's end is the stop recorded.
  EXPECT_EQ(train->signalAspect, 0u);
  EXPECT_NEAR(train->signalDistance, 3000 - 140, 1e-2);
  EXPECT_FLOAT_EQ(train->signalSpeed, 0);
}

TEST_F(LookAheadTest, PassedThisTickAndAllStop) {
  struct Case {
    float aspect, limit;
    float signalLimit;
  };
  // A signal right at the head counts as passed: its limit is in force (the
  // temporary restriction for 0); a unit all at stop records no urgency.
  const Case cases[] = {{kApproach1, 12, 12}, {kApproach1, 0, 5}, {0, 0, -1}};
  for (const Case& c : cases) {
    items = std::make_unique<trainworld::TrackItems>();
    items->Signal(Line(), 140, 0, kNormal, c.aspect, c.limit);
    items->LinkUnits();
    MultTrain* train = Train(100, 0);
    Scan(*train);
    EXPECT_FLOAT_EQ(train->signalLimit, c.signalLimit) << c.aspect << " " << c.limit;
    EXPECT_NE(train->signalDistance, 0) << "a passed signal is not the signal ahead";
    TrainDestroy(train, true);
  }
  items = std::make_unique<trainworld::TrackItems>();
  items->Signal(Line(), 400, 0, kNormal, 0, -1);
  items->Post(Line(), 600, 20, true);  // found too: the walk ends before the track does
  items->LinkUnits();
  MultTrain* train = Train(100);
  Scan(*train);
  EXPECT_EQ(train->signalAspect, 0u);
  EXPECT_FLOAT_EQ(train->signalDistance, 260);
  EXPECT_FLOAT_EQ(train->signalSpeed, -1);
}

TEST_F(LookAheadTest, SpeedPosts) {
  items->Post(Line(), 145, 0, true);                     // passed this tick: the temporary restriction
  items->Post(Line(), 300, 25, false);                   // faces the other way
  items->Post(Line(), 350, 15, true, 2 | 64);            // freight trains only
  items->Post(Line(), 400, 22, true);                    // the next post
  items->Post(Line(), 500, 11, true);
  MultTrain* train = Train(100, 20);
  train->service = kServicePassenger;
  Scan(*train, 0.5f);  // a step of 10 m
  EXPECT_FLOAT_EQ(train->postLimit, 5);
  EXPECT_FLOAT_EQ(train->nextPostLimit, 22);
  EXPECT_FLOAT_EQ(train->postDistance, 260);
  train->service = kServiceFreight;
  Scan(*train, 0.5f);
  EXPECT_FLOAT_EQ(train->nextPostLimit, 15);
}

TEST_F(LookAheadTest, TheEndOfTheTrackAndTheTailLeading) {
  MultTrain* train = Train(2920, 10);
  const float end = Line()->length;
  EXPECT_NEAR(train->head.nodeOffset, end - 40, 1e-2);
  Scan(*train);
  EXPECT_EQ(train->signalAspect, 0u);
  EXPECT_NEAR(train->signalDistance, 40, 1e-2);
  EXPECT_FLOAT_EQ(train->signalSpeed, 0);

  // Running tail first, the scan looks behind the tail: a signal at approach
  // (5 m/s) 50 m behind is more urgent than the track's end there.
  items->Signal(Line(), train->tail.nodeOffset - 50, 1, kNormal, kApproach1, 5);
  items->LinkUnits();
  train->flags |= kTrainTailLeads;
  train->speed = -10;
  Scan(*train);
  EXPECT_NEAR(train->signalDistance, 50, 1e-2);
  EXPECT_EQ(train->signalAspect, 3u);
  // A driven train running backward looks behind even when its head leads.
  train->type = kTrainPlayer;
  train->flags &= ~kTrainTailLeads;
  Scan(*train);
  EXPECT_NEAR(train->signalDistance, 50, 1e-2);
}

TEST_F(LookAheadTest, ThePostLimitUnderADrivenTrainAndSignalsItPasses) {
  items->Post(Line(), 105, 12, true);
  items->Post(Line(), 125, 0, true);
  items->Post(Line(), 130, 30, false);  // faces the other way
  SignalItem* opened = items->Signal(Line(), 110, 0);
  SignalItem* automatic = items->Signal(Line(), 120, 0);
  SignalItem* ahead = items->Signal(Line(), 160, 0);
  for (SignalItem* s : {opened, ahead}) s->signalUnit->controlMode = kSignalModeOpen;
  automatic->signalUnit->controlMode = kSignalModeAutomatic;
  MultTrain* train = Train(100, 10, kTrainPlayer);
  TrainCurrentSpeedLimit(*train);
  EXPECT_FLOAT_EQ(train->postLimit, 5) << "the post nearest the leading end wins";
  TrainPassItems(*train, 0.5f);
  EXPECT_EQ(opened->signalUnit->controlMode, kSignalModeClosed);
  EXPECT_EQ(automatic->signalUnit->controlMode, kSignalModeAutomatic);
  EXPECT_EQ(ahead->signalUnit->controlMode, kSignalModeOpen);
  EXPECT_EQ(signalNet.sent, std::vector<std::string>{"All 0"});
}

TEST(Overspeed, ThePostLimitFirstThenTheSignalLimitThenTheMaximum) {
  struct Case {
    float post, signal, maximum, speed;
    bool over;
    float limit;
  };
  const Case cases[] = {{10, 5, 30, 7, true, 5}, {4, 5, 30, 7, true, 4}, {-1, -1, 30, 7, false, 0},
                        {-1, -1, 6, -7, true, 6}, {10, -1, 30, 10, false, 0}};
  for (const Case& c : cases) {
    MultTrain train;
    train.postLimit = c.post;
    train.signalLimit = c.signal;
    train.maxVelocity = c.maximum;
    train.speed = c.speed;
    float limit = 0;
    EXPECT_EQ(TrainIsOverspeed(train, &limit), c.over) << c.post << " " << c.signal << " " << c.speed;
    if (c.over) {
      EXPECT_FLOAT_EQ(limit, c.limit);
    }
  }
}

TEST_F(LookAheadTest, AClosedSignalAhead) {
  SignalItem* far = items->Signal(Line(), 840, 0, kDistant, kStopAndProceed, -1);
  SignalItem* near = items->Signal(Line(), 400, 0, kNormal, 0, -1);
  SignalItem* open = items->Signal(Line(), 300, 0, kNormal, kClear2, 30);
  items->LinkUnits();
  MultTrain* train = Train(100);
  train->flags |= kTrainStarted;
  train->signalDistance = -1;
  EXPECT_TRUE(TrainStopSignalAhead(*train));
  EXPECT_FLOAT_EQ(train->signalDistance, 260);
  EXPECT_EQ(train->signalAspect, 1u);
  EXPECT_EQ(train->flags & kTrainAtEntranceSignal, 0u);

  // A closed entrance signal 700 m ahead counts even when it isn't NORMAL.
  near->signalUnit->aspect = kClear2;
  GetSignalData(far->signalUnit)->flags |= kSignalDataEntrance;
  EXPECT_TRUE(TrainStopSignalAhead(*train));
  EXPECT_EQ(train->flags & kTrainAtEntranceSignal, kTrainAtEntranceSignal);
  (void)open;

  // A traffic train that isn't started asks nothing.
  train->flags &= ~kTrainStarted;
  EXPECT_FALSE(TrainStopSignalAhead(*train));
  EXPECT_EQ(train->flags & kTrainAtEntranceSignal, kTrainAtEntranceSignal) << "left as it was";
}

class HoldsJunctionTest : public trainworld::TrainTest {
 protected:
  void SetUp() override {
    line = std::make_unique<trainworld::Line>(f);
    globalShapes.at(f.Node(line->j3)->sections[0].shapeId).clearanceDist = 20;
  }
  testfixture::TrackFixture f;
  std::unique_ptr<trainworld::Line> line;
};

TEST_F(HoldsJunctionTest, AnEndWithinTwiceTheClearanceOnABranch) {
  struct Case {
    float tail;
    std::uint8_t direction;
    bool holds;
  };
  // 40 m trains on branch 0: facing the points with the head (direction 1,
  // head at tail - 40) or standing away from them with the tail.
  const Case cases[] = {{80, 1, true}, {81, 1, false}, {40, 0, true}, {40.5f, 0, false}};
  for (const Case& c : cases) {
    MultTrain* train = MakeTrain(Cars(2));
    ASSERT_TRUE(TrainPlaceAtReset(*train, f.PositionOn(line->v4, c.tail, c.direction)));
    ASSERT_TRUE(TrainPutOnTrack(*train));
    EXPECT_EQ(TrainHoldsJunction(*train, f.Node(line->j3)), c.holds) << c.tail << " " << int(c.direction);
    EXPECT_EQ(NodeOccupiedByOtherTrain(f.Node(line->j3), nullptr), c.holds);
    TrainDestroy(train, true);
  }
  // On the trunk side the points are not held this way.
  MultTrain* train = MakeTrain(Cars(2));
  ASSERT_TRUE(TrainPlaceAtReset(*train, f.PositionOn(line->v2, 950)));
  ASSERT_TRUE(TrainPutOnTrack(*train));
  EXPECT_FALSE(TrainHoldsJunction(*train, f.Node(line->j3)));
  TrainTakeOffTrack(*train);
  EXPECT_FALSE(TrainHoldsJunction(*train, f.Node(line->j3)));
}

TEST(CurveSpeedLimits, TheLastRowWhoseRadiusIsGreater) {
  FillCurveSpeedLimits();
  struct Case {
    float radius, speed;
  };
  const Case cases[] = {{6000, kNoCurveLimit}, {5999, 75}, {20000, kNoCurveLimit}, {250, 11}, {150, 7},
                        {200, 11}, {199, 7},  {-250, 11}, {-5999, 75}, {600, 25}, {599, 17}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(CurveSpeedLimitFor(c.radius), c.speed) << c.radius;
}

TEST_F(LookAheadTest, ALeftHandCurveAheadIsLimitedByItsRadius) {
  FillCurveSpeedLimits();
  MultTrain* train = Train(100);
  TrackPosition from = train->tail;
  float distance = 0;
  ASSERT_TRUE(FindNextCurve(from, kSideAhead, distance, TrainGetHeadOffset(*train) + 3000));
  EXPECT_FLOAT_EQ(from.radius, -250);
  EXPECT_NEAR(distance, 900, 1e-2);
  EXPECT_FLOAT_EQ(CurveSpeedLimitFor(from.radius), 11);
}

}  // namespace
