// Movement authorities on the sample route with its real signal units: a
// train on the south approach given an authority through the south and north
// points opens exactly the closed units facing it on the way, leaves
// automatic and hand-set units alone, and on release closes only those
// within the path length left; the path's nodes and distances, what is sent,
// the tail-leading case, a target that can't be reached and one behind.
#include "dispatch/movement_authority.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dispatch/look_ahead.h"
#include "dispatch/session_state.h"
#include "dispatch/train_movement.h"
#include "dispatch/train_world.h"
#include "dispatch/trains.h"
#include "route/signals/signal_units.h"
#include "route/signals/station_markers.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_path.h"
#include "support/test_support.h"

namespace {

using trainworld::Cars;
using trainworld::MakeTrain;

constexpr float kSouthApproach_m = 624.533f;

class SampleAuthorityTest : public trainworld::TrainTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(route_.loaded());
    ASSERT_TRUE(BuildSignalUnits());
  }
  void TearDown() override {
    TrainTest::TearDown();
    FreeStationList(&stationMarkers);
    FreeSignalUnits();
  }

  static TDBNode* Node(std::uint32_t id) { return &trackNodes.at(id - 1); }
  static TrackPosition On(std::uint32_t node, float offset, std::uint8_t direction = 0) {
    TrackPosition p;
    p.node = Node(node);
    p.nodeOffset = offset;
    p.direction = direction;
    EXPECT_TRUE(RebaseTrackPosition(p));
    return p;
  }
  // The unit of the signal item with this id (the sample's item table).
  static SignalUnit& Unit(std::uint32_t item) { return *static_cast<SignalItem*>(trackItems.at(item).get())->signalUnit; }
  static std::string Modes() {
    std::string modes;
    for (std::uint32_t item : {3, 5, 7, 10, 11, 14, 15, 18}) modes += std::to_string(static_cast<int>(Unit(item).controlMode));
    return modes;
  }
  // Three 30 m cars (90 m) facing north on the south approach, tail at 100.
  MultTrain* TrainOnTheApproach(std::uint16_t type = kTrainStatic) {
    MultTrain* train = MakeTrain(Cars(3, {.length = 30}), type);
    EXPECT_TRUE(TrainPlaceAtReset(*train, On(2, 100)));
    EXPECT_TRUE(TrainPutOnTrack(*train));
    return train;
  }

  testfixture::LoadedRoute route_{testsupport::SampleMstsFolder(), u"ROUTES\\SampleLine\\", u"sampleline"};
};

// Units by their first item, in the order of Modes(): 3 distant and 5 home on
// the approach, 7 and 10 on platform 1 road (7 faces south), 11 and 14 on
// platform 2 road, 15 and 18 on the north throat (15 faces south).
TEST_F(SampleAuthorityTest, OpensTheClosedUnitsFacingTheTrainUpToTheTarget) {
  MultTrain* train = TrainOnTheApproach();
  EXPECT_EQ(Modes(), "00000000");
  SetTrainPath(*train, On(7, 100), true, false, false);
  EXPECT_EQ(Modes(), "11010000") << "through the south points' main branch to platform 1 road";

  ASSERT_TRUE(train->path);
  TrPath& path = *train->path;
  ASSERT_EQ(TrPathCount(path), 4);
  const TrPathNode* first = TrPathFirst(path);
  const TrPathNode* south = first->next;
  const TrPathNode* north = south->next;
  const TrPathNode* last = north->next;
  EXPECT_EQ(first->position.flags, kPathNodeVector);
  EXPECT_NEAR(first->position.nodeOffset, 190, 1e-3);
  EXPECT_EQ(south->position.flags, kPathNodeJunction);
  EXPECT_EQ(south->position.node, Node(3));
  EXPECT_EQ(south->position.sectionIndex, 1u);
  EXPECT_EQ(south->position.direction, kPathFacing);
  EXPECT_NEAR(south->distance, kSouthApproach_m - 190, 1e-2);
  EXPECT_EQ(north->position.node, Node(6));
  EXPECT_EQ(north->position.sectionIndex, 0u);
  EXPECT_EQ(north->position.direction, kPathTrailing);
  EXPECT_NEAR(north->distance, kSouthApproach_m - 190 + 250, 1e-2);
  EXPECT_EQ(last->position.node, Node(7));
  EXPECT_EQ(last->position.direction, 0);
  EXPECT_NEAR(last->distance, kSouthApproach_m - 190 + 250 + 100, 1e-2);
  EXPECT_NEAR(train->pathLength, last->distance, 1e-3);
  EXPECT_EQ(train->flags & kTrainTailLeads, 0u);

  TrackPosition end;
  GetTrainPathEnd(*train, end);
  EXPECT_EQ(end.node, Node(7));
  EXPECT_NEAR(end.nodeOffset, 100, 1e-2);
  EXPECT_EQ(end.direction, 0);
  EXPECT_TRUE(TrainHoldsJunction(*train, Node(6))) << "the north points lie on the authority ahead";
  EXPECT_FALSE(TrainHoldsJunction(*train, Node(8)));
}

TEST_F(SampleAuthorityTest, AutomaticAndHandSetUnitsStayAsTheyAre) {
  MultTrain* train = TrainOnTheApproach();
  Unit(5).controlMode = kSignalModeAutomatic;
  Unit(10).manual = 1;
  SetTrainPath(*train, On(7, 100), true, false, false);
  EXPECT_EQ(Modes(), "12000000");
  ReleaseTrainPath(*train, false);
  EXPECT_EQ(Modes(), "02000000");
  EXPECT_EQ(Unit(10).manual, 1);
}

TEST_F(SampleAuthorityTest, ReleasingClosesOnlyTheUnitsWithinThePathLengthLeft) {
  struct Case {
    float left;  // metres before the end
    const char* modes;
  };
  // 150 m before the end: the north throat's 100 m and 50 m of platform 1 road,
  // where unit 10 stands 25 m before the points.
  const Case cases[] = {{150, "11000000"}, {20, "11010000"}, {-1, "11010000"}, {2000, "00000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    MultTrain* train = TrainOnTheApproach();
    SetTrainPath(*train, On(7, 100), true, false, false);
    train->pathLength = c.left;
    ReleaseTrainPath(*train, false);
    EXPECT_EQ(Modes(), c.modes);
    EXPECT_FALSE(train->path);
    EXPECT_FLOAT_EQ(train->pathLength, -1);
    TrainDestroy(train, true);
    for (std::uint32_t item : {3, 5, 10}) Unit(item).controlMode = kSignalModeClosed;
  }
}

TEST_F(SampleAuthorityTest, WhatIsSent) {
  serverOn = 1;
  MultTrain* train = TrainOnTheApproach(kTrainTraffic);
  net.sent.clear();
  SetTrainPath(*train, On(7, 100), true, true, true);
  const auto index = [](std::uint32_t item) { return std::to_string(SignalUnitIndex(&Unit(item))); };
  EXPECT_EQ(signalNet.sent, (std::vector<std::string>{"All " + index(3), "State " + index(3), "All " + index(5),
                                                      "State " + index(5), "All " + index(10), "State " + index(10)}));
  EXPECT_EQ(net.sent, (std::vector<std::string>{"PathState 1 0 0", "RunStop 1 1 0"}));
  EXPECT_EQ(train->flags & kTrainStarted, kTrainStarted);

  // A new authority releases the old one first, telling of the units it closes.
  serverOn = 0;
  signalNet.sent.clear();
  net.sent.clear();
  SetTrainPath(*train, On(7, 100), true, true, true);
  EXPECT_EQ(signalNet.sent.size(), 6u) << "three closed, three opened, their states only without a server";
  EXPECT_EQ(signalNet.sent[0], "State " + index(10));
  EXPECT_EQ(net.sent, std::vector<std::string>{"PathState 1 0 0"}) << "already started";

  // Cancelling leaves the units open.
  net.sent.clear();
  CancelTrainPath(*train);
  EXPECT_FALSE(train->path);
  EXPECT_FLOAT_EQ(train->pathLength, -1);
  EXPECT_EQ(Modes(), "11010000");
  EXPECT_EQ(net.sent, std::vector<std::string>{"PathState 1 0 0"});
}

TEST_F(SampleAuthorityTest, WithoutBuildOnlyTheSignalsOpen) {
  MultTrain* train = TrainOnTheApproach(kTrainTraffic);
  SetTrainPath(*train, On(7, 100), false, false, true);
  EXPECT_EQ(Modes(), "11010000");
  EXPECT_FALSE(train->path);
  EXPECT_FLOAT_EQ(train->pathLength, -1);
  EXPECT_EQ(train->flags & kTrainStarted, 0u);
  EXPECT_TRUE(net.sent.size() == 2u) << "only the placing";
}

TEST_F(SampleAuthorityTest, TargetsNotAheadAndBehind) {
  MultTrain* train = TrainOnTheApproach();
  // The goods siding lies off the three-way points' main branch: the walk
  // round the balloon loop and back south never meets it.
  SetTrainPath(*train, On(9, 100), true, false, false);
  EXPECT_FALSE(train->path);
  EXPECT_EQ(Modes(), "00000000");

  // Behind the head on its own node: reached at once, with a negative length.
  SetTrainPath(*train, On(2, 150), true, false, false);
  ASSERT_TRUE(train->path);
  EXPECT_EQ(TrPathCount(*train->path), 2);
  EXPECT_NEAR(train->pathLength, -40, 1e-3);
  EXPECT_EQ(Modes(), "00000000");
  ReleaseTrainPath(*train, false);

  SetTrainPath(*train, TrackPosition{}, true, false, false);
  EXPECT_FALSE(train->path);
}

TEST_F(SampleAuthorityTest, TheTailLeadsToATargetOfDirectionOne) {
  // On platform 1 road facing north, tail at 100; the target lies behind on the approach.
  MultTrain* train = MakeTrain(Cars(3, {.length = 30}));
  ASSERT_TRUE(TrainPlaceAtReset(*train, On(4, 100)));
  ASSERT_TRUE(TrainPutOnTrack(*train));
  TrackPosition target = On(2, 300);
  target.direction = 1;
  SetTrainPath(*train, target, true, false, false);
  ASSERT_TRUE(train->path);
  EXPECT_EQ(train->flags & kTrainTailLeads, kTrainTailLeads);
  EXPECT_NEAR(train->pathLength, 100 + kSouthApproach_m - 300, 1e-2);
  EXPECT_EQ(Modes(), "00100000") << "only unit 7 faces a train running south";
  TrackPosition end;
  GetTrainPathEnd(*train, end);
  EXPECT_EQ(end.node, Node(2));
  EXPECT_NEAR(end.nodeOffset, 300, 1e-2);
  EXPECT_EQ(end.direction, 1);
}

}  // namespace
