// The console's edit modes on the sample route: a weather area's placement
// with its begin, commit and cancel; the route point and route path modes
// with their begin and end, the path built for an empty or broken path, the
// junction clicks that refit an edited path, the Ctrl click that searches it
// the other way; and the highlights.
#include "console/state/console_edit_modes.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "console/state/console_picking_state.h"
#include "dispatch/weather_areas.h"
#include "sample_route_world.h"
#include "support/weather_support.h"

namespace {

using testworld::SampleRouteWorld;

class ConsoleEditModesTest : public SampleRouteWorld {
 protected:
  void SetUp() override {
    SampleRouteWorld::SetUp();
    ConsoleEditHooks hooks;
    hooks.centreViewOn = [this](const WorldPosition& p) { centred_.push_back(p); };
    hooks.editEnded = [this] { ++ended_; };
    hooks.weatherPlacementBegun = [this] { ++weatherBegun_; };
    hooks.weatherPlacementEnded = [this](bool showWindow) { weatherEnded_.push_back(showWindow); };
    SetConsoleEditHooks(std::move(hooks));
    for (TDBNode& node : trackNodes)
      if (node.type == kNodeJunction) node.selectedBranch = node.mainRoute;
  }
  // A copy of a route's first path, as the routes editor edits it.
  static std::unique_ptr<QELTrainRoutePath> FirstPathCopy(std::uint32_t routeId) {
    return CopyTrainRoutePath(*PathsOf(Route(routeId)).front());
  }

  std::vector<WorldPosition> centred_;
  int ended_ = 0;
  int weatherBegun_ = 0;
  std::vector<bool> weatherEnded_;  // whether the weather window was to come back
  testsupport::RecordingWeatherNet weatherNet_;
  testsupport::WeatherListScope weatherList_;
};

// A local area in the session's list, placed when tileX is not 0.
MultWeatherArea& ListedArea(std::uint32_t id, std::int16_t tileX = 0, float x = 0, float z = 0) {
  auto* area = new MultWeatherArea;
  area->id = id;
  area->tileX = tileX;
  area->x = x;
  area->z = z;
  return *AppendWeatherArea(area, weatherAreas);
}

WorldPosition Spot(std::int16_t tileX, std::int16_t tileZ, float x, float z) {
  WorldPosition p;
  p.tileX = tileX;
  p.tileZ = tileZ;
  p.x = x;
  p.z = z;
  return p;
}

TEST_F(ConsoleEditModesTest, ARoutePointEditStartsAtItsFirstPositionAndEndsWithItsCursor) {
  QELRoutePoint placed = *Point(u"Central", u"South");
  consoleEditState.highlightedRoutePoint = &placed;
  BeginEditRoutePoint(&placed);
  EXPECT_EQ(consoleEditState.editedRoutePoint, &placed);
  EXPECT_EQ(consoleEditState.highlightedRoutePoint, nullptr);
  EXPECT_EQ(consoleEditState.cursorPosition.node, placed.point1.node);
  EXPECT_EQ(consoleEditState.savedPosition.nodeOffset, placed.point1.nodeOffset);
  ASSERT_EQ(centred_.size(), 1u);
  EXPECT_EQ(centred_[0].z, placed.point1.position.z);

  QELRoutePoint unplaced;
  unplaced.type = kRoutePointExit;
  BeginEditRoutePoint(&unplaced);
  EXPECT_EQ(ended_, 2) << "each begin ends the mode before";
  EXPECT_EQ(centred_.size(), 1u) << "nothing to centre on";
  EXPECT_EQ(consoleEditState.cursorPosition.node, nullptr);

  consoleEditState.cursorPosition = placed.point1;
  consoleEditState.hoveredRoutePoint = &unplaced;
  consoleEditState.hoveredPointPosition = &unplaced.point1;
  CancelConsoleEdit();
  EXPECT_EQ(consoleEditState.editedRoutePoint, nullptr);
  EXPECT_EQ(consoleEditState.cursorPosition.node, nullptr) << "the cursor went with the point";
  EXPECT_EQ(consoleEditState.hoveredRoutePoint, nullptr);
  EXPECT_EQ(consoleEditState.hoveredPointPosition, nullptr);
}

TEST_F(ConsoleEditModesTest, AnEmptyOrBrokenPathIsBuiltWhenItsEditBegins) {
  struct Case {
    const char* what;
    std::uint32_t route;
    bool empty, broken, atPoint2;
    std::string junctions;
  };
  for (const Case& c : {Case{"empty", 1, true, false, false, "J3/1"}, Case{"broken", 4, false, true, true, "J6/0"},
                        Case{"through two junctions", 3, true, false, false, "J3/1 J6/0"}}) {
    std::unique_ptr<QELTrainRoutePath> path = FirstPathCopy(c.route);
    if (c.empty) ClearTrainRoutePathPoints(*path);
    if (c.broken) path->points[0].sectionIndex = 1;  // now comes from the other platform
    path->broken = c.broken ? 1 : 0;
    path->startAtPoint2 = c.atPoint2 ? 1 : 0;
    BeginEditTrainRoutePath(path.get());
    EXPECT_EQ(consoleEditState.editedRoutePath, path.get()) << c.what;
    EXPECT_EQ(Junctions(*path), c.junctions) << c.what;
    EXPECT_EQ(path->broken, 0) << c.what;
    EXPECT_EQ(path->startAtPoint2, 0) << c.what << ": built from the start point's first position";
    EXPECT_TRUE(ValidateTrainRoutePath(*path)) << c.what;
    CancelConsoleEdit();
  }
  EXPECT_EQ(centred_.size(), 3u);

  // A sound path is edited as it stands.
  std::unique_ptr<QELTrainRoutePath> sound = FirstPathCopy(3);
  sound->points[1].sectionIndex = 1;  // not validated here
  BeginEditTrainRoutePath(sound.get());
  EXPECT_EQ(Junctions(*sound), "J3/1 J6/1");
}

TEST_F(ConsoleEditModesTest, AJunctionClickRefitsThePathBehindTheJunctionOrClearsIt) {
  // South => North through platform 1; thrown at J3 it runs through platform 2.
  std::unique_ptr<QELTrainRoutePath> through = FirstPathCopy(3);
  BeginEditTrainRoutePath(through.get());
  consoleEditState.hoveredJunction = Node(3);
  ASSERT_TRUE(LeftClickAt());
  EXPECT_EQ(Node(3)->selectedBranch, 0u);
  EXPECT_EQ(Junctions(*through), "J3/0 J6/1");
  EXPECT_EQ(through->broken, 0);
  EXPECT_EQ(through->points[1].direction, 1) << "J6 passed trailing";

  // J6 is passed trailing: the click leaves the path and the junction alone.
  consoleEditState.hoveredJunction = Node(6);
  const std::uint32_t j6 = Node(6)->selectedBranch;
  EXPECT_TRUE(LeftClickAt());
  EXPECT_EQ(Node(6)->selectedBranch, j6);
  EXPECT_EQ(Junctions(*through), "J3/0 J6/1");

  // North => Goods; thrown on from its main route to the goods spur, no way leads to the goods siding.
  std::unique_ptr<QELTrainRoutePath> goods = FirstPathCopy(5);
  BeginEditTrainRoutePath(goods.get());
  consoleEditState.hoveredJunction = Node(8);
  EXPECT_TRUE(LeftClickAt());
  EXPECT_EQ(Node(8)->selectedBranch, 2u);
  EXPECT_TRUE(goods->points.empty()) << "no refit: the points are cleared";
}

TEST_F(ConsoleEditModesTest, AJunctionClickOnAPathWithoutPointsFollowsTheWayTheJunctionsLie) {
  // 1 => North has J6 passed trailing only; an empty path of South => 1 has no junction yet.
  std::unique_ptr<QELTrainRoutePath> path = FirstPathCopy(3);
  ClearTrainRoutePathPoints(*path);
  path->broken = 0;
  consoleEditState.editedRoutePath = path.get();
  consoleEditState.hoveredJunction = Node(3);
  ASSERT_TRUE(LeftClickAt());
  EXPECT_EQ(Node(3)->selectedBranch, 0u);
  EXPECT_EQ(Junctions(*path), "J3/0 J6/1");
  EXPECT_EQ(path->broken, 0);
  EXPECT_EQ(Node(6)->selectedBranch, 1u) << "J6 set to the way found";
}

TEST_F(ConsoleEditModesTest, ACtrlClickSearchesThePathLeavingTheOtherWay) {
  // 1 => South, its path emptied and set to leave along its start track.
  std::unique_ptr<QELTrainRoutePath> path = FirstPathCopy(7);
  ClearTrainRoutePathPoints(*path);
  path->startAgainst = 0;
  path->broken = 1;
  consoleEditState.editedRoutePath = path.get();
  EXPECT_FALSE(LeftClickAt(false));
  EXPECT_TRUE(path->points.empty()) << "without Ctrl nothing is searched";

  EXPECT_FALSE(LeftClickAt(true)) << "the click goes on and nothing else uses it";
  EXPECT_EQ(path->startAgainst, 1);
  EXPECT_EQ(Junctions(*path), "J3/1");
  EXPECT_EQ(path->broken, 0);
  EXPECT_TRUE(ValidateTrainRoutePath(*path));

  // Leaving along its track, the way round the balloon loop leads back south.
  LeftClickAt(true);
  EXPECT_EQ(path->startAgainst, 0);
  EXPECT_GT(path->points.size(), 1u);
}

TEST_F(ConsoleEditModesTest, HighlightsRedrawOnlyWhenTheyChange) {
  QELRoutePoint* south = Point(u"Central", u"South");
  QELTrainRoutePath* path = PathsOf(Route(1)).front();
  const int before = console_.draws;
  SetHighlightedRoutePoint(south);
  SetHighlightedRoutePoint(south);
  SetHighlightedRoutePath(path);
  SetHighlightedRoutePath(path);
  EXPECT_EQ(console_.draws - before, 2);
  EXPECT_EQ(consoleEditState.highlightedRoutePoint, south);
  EXPECT_EQ(consoleEditState.highlightedRoutePath, path);
  SetHighlightedRoutePath(nullptr);
  EXPECT_EQ(consoleEditState.highlightedRoutePath, nullptr);
}

// ---- the weather area placement ----

TEST_F(ConsoleEditModesTest, ANewAreaPlacedOnTheMapIsSentWholeThenAMovedOneByItsPosition) {
  MultWeatherArea& area = ListedArea(4);
  BeginPlaceWeatherArea(&area);
  EXPECT_EQ(consoleEditState.placingWeatherArea, &area);
  EXPECT_TRUE(WeatherCursorUnset(consoleEditState.cursorPosition));
  EXPECT_EQ(weatherBegun_, 1);
  EXPECT_TRUE(centred_.empty()) << "an unplaced area has no place to show";

  UpdateHoverAt(Spot(-1, 0, 40, 500), 10, PickingSwitches{});
  ASSERT_TRUE(LeftClickAt());
  EXPECT_EQ(area.x, 0) << "stored only by the commit";
  CommitConsoleEdit(false);
  EXPECT_EQ(area.tileX, -1);
  EXPECT_EQ(area.tileZ, 0);
  EXPECT_EQ(area.x, 40);
  EXPECT_EQ(area.z, 500);
  EXPECT_EQ(weatherNet_.Take(), (std::vector<std::string>{"Area 4 deleted 0 socket 0", "Move 4 -1 0 40 500"}));
  EXPECT_EQ(consoleEditState.placingWeatherArea, nullptr);
  EXPECT_EQ(weatherEnded_, std::vector<bool>{true});

  // Placed again: it starts where it is, the view centred there; once moved
  // only its position goes.
  BeginPlaceWeatherArea(&area);
  ASSERT_EQ(centred_.size(), 1u);
  EXPECT_EQ(centred_[0].z, 500);
  EXPECT_EQ(consoleEditState.cursorPosition.position.x, 40);
  UpdateHoverAt(Spot(-1, 0, 40, 510), 10, PickingSwitches{});
  ASSERT_TRUE(LeftClickAt());  // picked up
  UpdateHoverAt(Spot(-1, 1, -20, -900), 10, PickingSwitches{});
  ASSERT_TRUE(LeftClickAt());  // put down
  CommitConsoleEdit(false);
  EXPECT_EQ(area.tileZ, 1);
  EXPECT_EQ(weatherNet_.Take(), std::vector<std::string>{"Move 4 -1 1 -20 -900"});
}

TEST_F(ConsoleEditModesTest, APlacementWithoutACursorOrCancelledStoresAndSendsNothing) {
  MultWeatherArea& area = ListedArea(5, 3, 100, 200);
  BeginPlaceWeatherArea(&area);
  UpdateHoverAt(Spot(3, 0, 100, 200), 10, PickingSwitches{});
  ASSERT_TRUE(LeftClickAt());  // picked up: no cursor
  CommitConsoleEdit(false);
  EXPECT_EQ(area.tileX, 3);
  EXPECT_EQ(area.x, 100);

  BeginPlaceWeatherArea(&area);
  UpdateHoverAt(Spot(3, 0, 100, 200), 10, PickingSwitches{});
  ASSERT_TRUE(LeftClickAt());
  UpdateHoverAt(Spot(2, 0, 0, 0), 10, PickingSwitches{});
  ASSERT_TRUE(LeftClickAt());
  CancelConsoleEdit();
  EXPECT_EQ(area.tileX, 3);
  EXPECT_TRUE(weatherNet_.sent.empty());
  EXPECT_EQ(weatherEnded_, (std::vector<bool>{true, true}));
  EXPECT_EQ(weatherBegun_, 2);
}

TEST_F(ConsoleEditModesTest, APlacementWhoseAreaLeavesTheListEndsWithoutTheWindow) {
  MultWeatherArea& area = ListedArea(6);
  BeginPlaceWeatherArea(&area);
  EndPlacementOfUnlistedWeatherArea();
  EXPECT_EQ(consoleEditState.placingWeatherArea, &area) << "still listed";
  EXPECT_TRUE(weatherEnded_.empty());

  ClearWeatherAreas();  // the console's link is the fake's, which does not end it
  EndPlacementOfUnlistedWeatherArea();
  EXPECT_EQ(consoleEditState.placingWeatherArea, nullptr);
  EXPECT_EQ(consoleEditState.hoveredWeatherArea, nullptr);
  EXPECT_EQ(weatherEnded_, std::vector<bool>{false});
  EXPECT_EQ(ended_, 2) << "the begin's cancel and this end hide the edit buttons";
}

}  // namespace
