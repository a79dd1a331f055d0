// The console's train edit modes on the sample route: placing a train (the
// tail snapping to the track behind the pointer, laying and picking it up,
// saving, starting, cancelling), the trains under the pointer, the path mode
// (the junctions ahead, the point ahead that a right click finds, the route
// menu, the commit), and the walks ahead of a train.
#include "console/state/console_edit_modes.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/state/console_picking_state.h"
#include "console/state/path_mode_walks.h"
#include "dispatch/weather_areas.h"
#include "net/message_ids.h"
#include "sample_trains_world.h"

namespace {

using Types = std::vector<std::uint32_t>;
using Changes = std::vector<TrainsWindowChange>;

// Junctions by node id (README of sample/): J3 main route 1, J6 main 0.
constexpr std::uint32_t kJ3 = 3, kJ6 = 6;

WorldPosition Beside(const TrackPosition& on, float metres) {
  WorldPosition p = on.position;
  p.x += metres;  // nodes 4 and 7 run north: x is across them, the platform 2 road 4.5 m off at +x
  NormalizePosition(p);
  return p;
}

class TrainEditModesTest : public testworld::SampleTrainsWorld {
 protected:
  void SetUp() override {
    SampleTrainsWorld::SetUp();
    for (TDBNode& node : trackNodes)
      if (node.type == kNodeJunction) node.selectedBranch = node.mainRoute;
    ConsoleEditHooks hooks;
    hooks.centreViewOn = [this](const WorldPosition& p) { centred_.push_back(p); };
    hooks.editEnded = [this] { ++ended_; };
    hooks.editStarted = [this](bool placing) { started_.push_back(placing); };
    hooks.trainsWindow = [this](TrainsWindowChange change) { windows_.push_back(change); };
    hooks.showRouteMenu = [this](bool deleteVisible) { routeMenus_.push_back(deleteVisible); };
    SetConsoleEditHooks(std::move(hooks));
    TrainCommandHooks commands;
    commands.showTrainMenu = [this](const TrainMenuItems&) { ++trainMenus_; };
    SetTrainCommandHooks(std::move(commands));
  }

  // Signal units are left out: they are picked by tests of their own.
  static bool Hover(const WorldPosition& m, double scale, bool ctrl = false) {
    PickingSwitches switches;
    switches.btSig = false;
    return UpdateHoverAt(m, scale, switches, ctrl);
  }
  static const WorldPosition& Car0(const MultTrain& train) { return train.cars[0]->position.position; }

  std::vector<WorldPosition> centred_;
  int ended_ = 0;
  std::vector<bool> started_;
  Changes windows_;
  std::vector<bool> routeMenus_;
  int trainMenus_ = 0;
};

TEST_F(TrainEditModesTest, PlacingATrainSnapsLaysPicksUpSavesAndStarts) {
  MultTrain* train = NewTrain(u"Sample Express", kTrainStatic);
  ASSERT_TRUE(BeginPlaceTrain(*train));
  EXPECT_EQ(started_, std::vector<bool>{true}) << "btStartTr shows too";
  EXPECT_EQ(windows_, Changes{TrainsWindowChange::HideForPlacing});
  EXPECT_TRUE(centred_.empty()) << "a train never laid has nowhere to be shown";

  // Committing with nowhere to lay it: the message, and the mode stays.
  CommitConsoleEdit(false);
  EXPECT_EQ(BoxTexts().back(), u"Train is not placed. Can't save this.");
  EXPECT_EQ(consoleEditState.placingTrain, train);

  // Within 10 m of a track the tail snaps car 0's offset behind the track point.
  const TrackPosition on = At(4, 200);
  ASSERT_TRUE(Hover(Beside(on, -6), 20));
  const TrackPosition cursor = consoleEditState.cursorPosition;
  ASSERT_EQ(cursor.node, Node(4));
  EXPECT_NEAR(cursor.nodeOffset, 200 - train->cars[0]->offset, 0.5);
  EXPECT_EQ(consoleEditState.hoveredJunction, nullptr) << "no junctions while a train is placed";
  Hover(Beside(At(4, 150), -12), 20);
  EXPECT_EQ(consoleEditState.cursorPosition.nodeOffset, cursor.nodeOffset) << "12 m off: the cursor stays";
  Hover(Beside(on, -6), 41);
  EXPECT_EQ(consoleEditState.cursorPosition.nodeOffset, cursor.nodeOffset) << "no snapping above scale 40";

  // A click on it lays it there; another picks it up again.
  Hover(Beside(on, -6), 20);
  ASSERT_TRUE(LeftClickAt());
  ASSERT_EQ(train->tail.node, Node(4));
  EXPECT_NEAR(Car0(*train).z, on.position.z, 0.5);
  EXPECT_EQ(train->flags & kTrainOnTrack, 0u);
  // Laid, it is hovered below scale 20 at car 0, and a right click opens its menu.
  Hover(Car0(*train), 10);
  EXPECT_EQ(consoleEditState.hoveredTrain, train);
  EXPECT_TRUE(RightClickAt(nullptr));
  EXPECT_EQ(trainMenus_, 1);
  EXPECT_EQ(consoleEditState.menuTrain, train);
  EXPECT_TRUE(LeftClickAt());
  EXPECT_EQ(train->tail.node, nullptr) << "picked up";
  EXPECT_FALSE(RightClickAt(nullptr, Beside(on, -30))) << "not near the train";

  // Saving keeps it laid, off the track; the mode ends and the trains window comes back.
  Hover(Beside(on, -6), 20);
  LeftClickAt();
  CommitConsoleEdit(false);
  EXPECT_EQ(consoleEditState.placingTrain, nullptr);
  EXPECT_EQ(train->tail.node, Node(4));
  EXPECT_EQ(train->flags & kTrainOnTrack, 0u);
  EXPECT_EQ(windows_.back(), TrainsWindowChange::ShowAfterPlacing);
  EXPECT_EQ(ended_, 1);

  // Placed again and started where another train stands: refused, the mode stays.
  MultTrain* blocker = NewTrain(u"Sample Shunter", kTrainStatic);
  ASSERT_TRUE(PutOn(*blocker, At(4, 190)));
  ASSERT_TRUE(BeginPlaceTrain(*train));
  EXPECT_FALSE(centred_.empty()) << "a train with a place is shown";
  CommitConsoleEdit(true);
  EXPECT_EQ(BoxTexts().back(), u"Can't place train in this location.");
  EXPECT_EQ(consoleEditState.placingTrain, train);
  TrainDestroy(blocker, true);
  CommitConsoleEdit(true);
  EXPECT_EQ(consoleEditState.placingTrain, nullptr);
  EXPECT_NE(train->flags & kTrainOnTrack, 0u);
}

TEST_F(TrainEditModesTest, ACancelledPlacementGoesBackAndAFailedLayLeavesTheTrainUnplaced) {
  MultTrain* train = NewTrain(u"Sample Shunter", kTrainStatic);
  const TrackPosition home = At(4, 100);
  ASSERT_TRUE(TrainPlaceAtReset(*train, home));
  ASSERT_TRUE(BeginPlaceTrain(*train));
  // Picked up and laid elsewhere, then cancelled: back where it was.
  Hover(Car0(*train), 10);
  ASSERT_TRUE(LeftClickAt());
  Hover(Beside(At(7, 75), 3), 20);
  ASSERT_TRUE(LeftClickAt());
  ASSERT_EQ(train->tail.node, Node(7));
  CancelConsoleEdit();
  EXPECT_EQ(consoleEditState.placingTrain, nullptr);
  EXPECT_EQ(train->tail.node, Node(4));
  EXPECT_FLOAT_EQ(train->tail.nodeOffset, home.nodeOffset);

  // Reversing the train being placed turns it about car 0 and turns the placement.
  ASSERT_TRUE(BeginPlaceTrain(*train));
  const WorldPosition car0 = Car0(*train);
  consoleEditState.menuTrain = train;
  ExecTrainCommand(kTrainReverse);
  EXPECT_EQ(consoleEditState.placementDirection, 1);
  EXPECT_EQ(train->tail.direction, 1);
  EXPECT_NEAR(Car0(*train).z, car0.z, 0.01);

  // A lay whose head would run off the south end: the train stays unplaced.
  Hover(Car0(*train), 10);
  ASSERT_TRUE(LeftClickAt());
  ASSERT_EQ(train->tail.node, nullptr);
  const float offset0 = static_cast<float>(train->cars[0]->offset);
  consoleEditState.cursorPosition = At(2, offset0 + 2, 1);
  TrackPosition car0At = consoleEditState.cursorPosition;
  ASSERT_TRUE(MoveTrackPosition(car0At, offset0, kLockNone));
  consoleEditState.pointerPosition = car0At.position;
  EXPECT_TRUE(LeftClickAt()) << "the pointer is on car 0";
  EXPECT_EQ(train->tail.node, nullptr);
  EXPECT_EQ(consoleEditState.placingTrain, train);

  // The train goes while it is placed: the mode ends, nothing is laid back.
  TrainDestroy(train, true);
  EXPECT_EQ(consoleEditState.placingTrain, nullptr);
  EXPECT_EQ(windows_.back(), TrainsWindowChange::ShowAfterPlacing);
}

TEST_F(TrainEditModesTest, TrainsOnTheTrackAreHoveredAtTheCarTheyShowTheirFrontAt) {
  MultTrain* train = NewTrain(u"Sample Express", kTrainTraffic);
  ASSERT_TRUE(PutOn(*train, At(4, 100)));
  MultTrain* unplaced = NewTrain(u"Sample Shunter", kTrainStatic);
  ASSERT_TRUE(TrainPlaceAtReset(*unplaced, At(7, 75)));
  // 5.12 m per unit of scale.
  EXPECT_TRUE(Hover(Beside(train->cars[0]->position, 50), 10));
  EXPECT_EQ(consoleEditState.hoveredTrain, train);
  Hover(Beside(train->cars[0]->position, 52), 10);
  EXPECT_EQ(consoleEditState.hoveredTrain, nullptr);
  Hover(Car0(*unplaced), 10);
  EXPECT_EQ(consoleEditState.hoveredTrain, nullptr) << "only trains on the track";
  Hover(Car0(*train), 101);
  EXPECT_EQ(consoleEditState.hoveredTrain, nullptr) << "not above scale 100";
  PickingSwitches hidden;
  hidden.btSig = false;
  hidden.btShowTrains = false;
  UpdateHoverAt(Car0(*train), 10, hidden);
  EXPECT_EQ(consoleEditState.hoveredTrain, nullptr) << "not while trains are hidden";
  // With its front shown at the last car it is picked there.
  train->flags |= kTrainFrontAtLastCar;
  const WorldPosition& last = train->cars[train->carCount - 1]->position.position;
  Hover(last, 2);
  EXPECT_EQ(consoleEditState.hoveredTrain, train);
  Hover(Car0(*train), 2);
  EXPECT_EQ(consoleEditState.hoveredTrain, nullptr);
  // A right click on it opens its menu.
  Hover(last, 2);
  EXPECT_TRUE(RightClickAt(nullptr));
  EXPECT_EQ(consoleEditState.menuTrain, train);
}

TEST_F(TrainEditModesTest, WalksToTheJunctionsAheadStopAtCarsEndsAndThePathsEnd) {
  TrackPosition walker = At(2, 500);
  ASSERT_TRUE(WalkToNextJunction(walker, true, nullptr));
  EXPECT_EQ(walker.node, Node(kJ3));
  EXPECT_EQ(walker.direction, 0) << "entered at its trunk";
  EXPECT_EQ(walker.position.z, SectionLocation(Node(kJ3)->sections[0]).z);
  ASSERT_TRUE(WalkToNextJunction(walker, true, nullptr));
  EXPECT_EQ(walker.node, Node(kJ6)) << "by J3's main branch and the platform 1 road";
  EXPECT_EQ(walker.direction, 1) << "entered from a branch";

  TrackPosition south = At(2, 500, 1);
  EXPECT_FALSE(WalkToNextJunction(south, true, nullptr)) << "the south end comes first";
  EXPECT_EQ(south.node, Node(2));
  TrackPosition stopped = At(2, 500);
  EXPECT_FALSE(WalkToNextJunction(stopped, true, Node(2)));
  MultTrain* car = NewTrain(u"Sample Shunter", kTrainStatic);
  ASSERT_TRUE(PutOn(*car, At(4, 100)));
  TrackPosition blocked = At(2, 500);
  ASSERT_TRUE(WalkToNextJunction(blocked, true, nullptr));
  EXPECT_FALSE(WalkToNextJunction(blocked, true, nullptr)) << "a car on the platform road";
  EXPECT_TRUE(WalkToNextJunction(blocked, false, nullptr));
}

TEST_F(TrainEditModesTest, PathModeHoversJunctionsAheadAndARightClickEndsThePathThere) {
  MultTrain* train = NewTrain(u"Sample Shunter", kTrainTraffic);
  ASSERT_TRUE(PutOn(*train, At(2, 500)));
  ASSERT_TRUE(BeginTrainPathMode(*train));
  EXPECT_EQ(started_, std::vector<bool>{false});
  EXPECT_EQ(windows_, Changes{TrainsWindowChange::HideForPath});
  EXPECT_EQ(centred_.size(), 1u);
  EXPECT_EQ(consoleEditState.cursorPosition.node, nullptr) << "no path yet";

  // The junctions ahead of its head are hovered; with Ctrl the walk goes from the tail, south.
  const WorldPosition j3 = SectionLocation(Node(kJ3)->sections[0]);
  EXPECT_TRUE(Hover(j3, 20));
  EXPECT_EQ(consoleEditState.hoveredJunction, Node(kJ3));
  EXPECT_FALSE(Hover(j3, 20, true));
  EXPECT_EQ(consoleEditState.hoveredJunction, nullptr);
  // A click on it throws it even though the path-mode train would hold it.
  Hover(j3, 20);
  ASSERT_TRUE(LeftClickAt());
  EXPECT_NE(Node(kJ3)->selectedBranch.load(), Node(kJ3)->mainRoute);
  Hover(j3, 20);
  LeftClickAt();

  // A right click beside the platform 1 road: the route menu for that point.
  const TrackPosition end = At(4, 200);
  ASSERT_TRUE(RightClickAt(nullptr, Beside(end, -4)));
  EXPECT_EQ(routeMenus_, std::vector<bool>{false}) << "nothing to delete yet";
  EXPECT_EQ(consoleEditState.savedPosition.node, Node(4));
  EXPECT_NEAR(consoleEditState.savedPosition.nodeOffset, 200, 0.5);
  EXPECT_EQ(consoleEditState.savedPosition.direction, 0) << "the head leads";
  RestoreCursorPosition();
  EXPECT_EQ(consoleEditState.cursorPosition.node, Node(4));
  // Past the path's end nothing is found; the junctions beyond it are not hovered.
  EXPECT_FALSE(RightClickAt(nullptr, Beside(At(7, 75), 2)));
  Hover(SectionLocation(Node(kJ6)->sections[0]), 20);
  EXPECT_EQ(consoleEditState.hoveredJunction, nullptr);
  ClearCursorPosition();
  EXPECT_TRUE(RightClickAt(nullptr, Beside(At(7, 75), 2)));
  EXPECT_EQ(consoleEditState.savedPosition.node, Node(7));
  RightClickAt(nullptr, Beside(end, -4));
  RestoreCursorPosition();
  ASSERT_TRUE(RightClickAt(nullptr, Beside(end, -4)));
  EXPECT_EQ(routeMenus_.back(), true);

  // Saving gives the train its path to the cursor and ends the mode.
  CommitConsoleEdit(false);
  EXPECT_EQ(consoleEditState.pathTrain, nullptr);
  ASSERT_NE(train->path, nullptr);
  EXPECT_NEAR(train->pathLength, 624.533 - 500 - TrainGetHeadOffset(*train) + 200, 1.0);
  EXPECT_EQ(ended_, 1);

  // In path mode again the cursor starts at the path's end; without a cursor the save drops the path.
  ASSERT_TRUE(BeginTrainPathMode(*train));
  EXPECT_EQ(consoleEditState.cursorPosition.node, Node(4));
  ClearCursorPosition();
  CommitConsoleEdit(false);
  EXPECT_EQ(train->path, nullptr);
  EXPECT_EQ(train->pathLength, -1);

  // A route point or weather area being edited ends when a train edit begins.
  QELRoutePoint point;
  BeginEditRoutePoint(&point);
  ASSERT_TRUE(BeginTrainPathMode(*train));
  EXPECT_EQ(consoleEditState.editedRoutePoint, nullptr);
  MultWeatherArea area;
  BeginPlaceWeatherArea(&area);
  EXPECT_EQ(consoleEditState.pathTrain, nullptr) << "a begin ends the mode before it";
  MultTrain* placed = NewTrain(u"Sample Shunter", kTrainStatic);
  ASSERT_TRUE(BeginPlaceTrain(*placed));
  EXPECT_EQ(consoleEditState.placingWeatherArea, nullptr);
  CancelConsoleEdit();

  // A cancelled path mode changes nothing; a placement is refused meanwhile.
  ASSERT_TRUE(BeginTrainPathMode(*train));
  MultTrain* other = NewTrain(u"Sample Shunter", kTrainStatic);
  EXPECT_FALSE(BeginPlaceTrain(*other));
  CancelConsoleEdit();
  EXPECT_EQ(consoleEditState.pathTrain, nullptr);
  EXPECT_EQ(train->path, nullptr);
}

TEST_F(TrainEditModesTest, TheClickedPointIsHiddenByCarsAndTrailingJunctionsSetAgainst) {
  MultTrain* train = NewTrain(u"Sample Shunter", kTrainTraffic);
  ASSERT_TRUE(PutOn(*train, At(2, 500)));
  TrackPosition hit;
  EXPECT_TRUE(HitTestTrainPath(*train, Beside(At(7, 75), 2), hit, 0));
  EXPECT_EQ(hit.node, Node(7));
  Node(kJ6)->selectedBranch = 1;
  EXPECT_FALSE(HitTestTrainPath(*train, Beside(At(7, 75), 2), hit, 0)) << "J6 is set to the other road";
  EXPECT_TRUE(HitTestTrainPath(*train, Beside(At(4, 200), -2), hit, 0));
  Node(kJ6)->selectedBranch = 0;
  MultTrain* other = NewTrain(u"Sample Shunter", kTrainStatic);
  ASSERT_TRUE(PutOn(*other, At(4, 100)));
  EXPECT_FALSE(HitTestTrainPath(*train, Beside(At(4, 200), -2), hit, 0)) << "behind the other train";
  EXPECT_TRUE(HitTestTrainPath(*train, Beside(At(4, 50), -2), hit, 0)) << "in front of it";
  EXPECT_FALSE(HitTestTrainPath(*train, Beside(At(4, 50), -12), hit, 0)) << "10 m at most";
  // From the tail: the walk goes south.
  EXPECT_TRUE(HitTestTrainPath(*train, Beside(At(2, 300), 2), hit, 1));
  EXPECT_FALSE(HitTestTrainPath(*train, Beside(At(4, 50), -2), hit, 1));
}

}  // namespace
