// The generators of the train routes editor on the sample route: station
// tracks near exits for a radius, routes between chosen points with their
// first paths, and the missing or broken paths of chosen routes, each with
// the counts it reports.
#include "console/state/route_generators.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/state/train_routes_editing.h"
#include "sample_route_world.h"

namespace {

using testworld::SampleRouteWorld;

// The sample route without its route data: the stations start empty.
class RouteGeneratorsTest : public SampleRouteWorld {
 protected:
  // Passing false makes the base skip LoadQelDb, so the counts in these tests start at zero.
  RouteGeneratorsTest() : SampleRouteWorld(false) {}

  // Points and routes added straight to the route data reach the editor's lists through this call,
  // so it comes after adding them and before Select. An empty name lists the points of more than
  // one station.
  void ChooseStation(const std::u16string& name) {
    editor_.stationText = name;
    editor_.StationChanged();
  }
  // Replaces the whole selection: every row is cleared first, and the last record given becomes
  // the current row. A failed ASSERT here leaves only this helper, not the calling test.
  template <typename Record>
  static void Select(EditorList<Record>& list, const std::vector<const Record*>& records) {
    for (EditorRow<Record>& row : list.rows) row.selected = false;
    for (const Record* record : records) {
      const std::int32_t row = list.RowOf(record);
      // Keeps a negative row, meaning the record is not listed, from turning into a huge index in
      // the cast below.
      ASSERT_GE(row, 0);
      list.rows[static_cast<std::size_t>(row)].selected = true;
      list.current = row;
    }
  }
  // Reads the route data rather than the editor's list, in stored order. Every station track must
  // have a station, since it is dereferenced without a check.
  std::vector<std::u16string> TrackNames(const char16_t* station) const {
    std::vector<std::u16string> names;
    for (std::uint32_t i = 0; i < routePoints.count; ++i) {
      const QELRoutePoint* point = routePoints.items[i];
      if (point->type == kRoutePointStationTrack && point->station->name == station) names.push_back(point->name);
    }
    return names;
  }

  TrainRoutesEditor editor_;
};

TEST_F(RouteGeneratorsTest, StationTracksNearChosenExitsForTheRadiusGiven) {
  QELRoutePoint* south = AddPoint(u"Central", u"South", kRoutePointExit, At(2, 550));
  AddPoint(u"Central", u"North", kRoutePointExit, At(7, 100));
  ChooseStation(u"Central");
  std::optional<std::u16string> noAnswer;
  // A valid radius is passed, so only the missing choice of an exit can stop the call.
  AddStationTracksNearExits(editor_, std::u16string(u"1500"));
  EXPECT_TRUE(routePoints.count == 2 && console_.boxes.empty()) << "no exit chosen, nothing asked";
  EXPECT_FALSE(CanAddStationTracks(editor_));

  Select(editor_.exits, {south});
  ASSERT_TRUE(CanAddStationTracks(editor_));
  // An answer that must add no track. A missing answer, zero and a negative number end silently,
  // while text that does not parse brings up a box; "1,5" is such text because the comma is no
  // decimal separator here.
  struct Refused {
    std::optional<std::u16string> answer;
    std::u16string box;
  };
  for (const Refused& r : {Refused{std::nullopt, u""}, Refused{u"0", u""}, Refused{u"-5", u""},
                           Refused{u"1,5", u"'1,5' is not a valid floating point value"},
                           Refused{u"abc", u"'abc' is not a valid floating point value"}}) {
    AddStationTracksNearExits(editor_, r.answer);
    EXPECT_EQ(routePoints.count, 2u);
    // No box at all is read as an empty text, so silent and reported refusals share one check, and
    // back() is not called on an empty list.
    EXPECT_EQ(BoxTexts().empty() ? u"" : BoxTexts().back(), r.box);
    console_.boxes.clear();
  }
  EXPECT_EQ(routeDataModified, 0);

  // Platform 1 lies 10 m beyond the exit, platform 2 and the goods siding further.
  AddStationTracksNearExits(editor_, std::u16string(u" 200.5 "));
  // The blanks around 200.5 are accepted, and this radius reaches the two platforms but not the
  // goods siding.
  EXPECT_EQ(TrackNames(u"Central"), (std::vector<std::u16string>{u"1", u"2"}));
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"Добавлено 2 путей"}));
  EXPECT_EQ(console_.boxes[0].caption, u"Добавление путей");
  EXPECT_EQ(editor_.tracks.rows.size(), 2u) << "the lists show them";
  EXPECT_EQ(routeDataModified, 1);

  console_.boxes.clear();
  Select(editor_.exits, {south});
  AddStationTracksNearExits(editor_, std::u16string(u"550"));
  EXPECT_EQ(TrackNames(u"Central"), (std::vector<std::u16string>{u"1", u"2", u"Goods"}));
  // A radius of 550 covers all three tracks, but only Goods is new, so the box counts 1 rather
  // than 3.
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"Добавлено 1 путей"})) << "the tracks it has stay single";
}

// Gives Central four exits and two tracks, so that the tests have pairs with a way between them,
// such as South and Goods, and a pair without one, Siding and Spur.
class RouteGeneratorsWithTracks : public RouteGeneratorsTest {
 protected:
  // The base must load the route first, because At looks up its nodes. The station is chosen last
  // so that the lists hold all six points.
  void SetUp() override {
    RouteGeneratorsTest::SetUp();
    south_ = AddPoint(u"Central", u"South", kRoutePointExit, At(2, 550));
    north_ = AddPoint(u"Central", u"North", kRoutePointExit, At(7, 100));
    one_ = AddPoint(u"Central", u"1", kRoutePointStationTrack, At(4, 60), At(4, 210));
    goods_ = AddPoint(u"Central", u"Goods", kRoutePointStationTrack, At(9, 60), At(9, 180));
    // The goods siding and the goods spur: no way leads from one to the other.
    siding_ = AddPoint(u"Central", u"Siding", kRoutePointExit, At(9, 100));
    spur_ = AddPoint(u"Central", u"Spur", kRoutePointExit, At(14, 100));
    ChooseStation(u"Central");
  }
  // Writes each route as its name, its paths in brackets and a semicolon. A route without a path
  // has no brackets, as in "Siding => Spur; ".
  std::string RouteList() const {
    std::string text;
    for (std::uint32_t i = 0; i < trainRoutes.count; ++i) {
      const QELTrainRoute* route = trainRoutes.items[i];
      text += testsupport::U8(GetTrainRouteDisplayName(route, false));
      for (const QELTrainRoutePath* path : PathsOf(route)) text += " [" + Junctions(*path) + "]";
      text += "; ";
    }
    return text;
  }

  QELRoutePoint *south_, *north_, *one_, *goods_, *siding_, *spur_;
};

TEST_F(RouteGeneratorsWithTracks, RoutesFromEachChosenExitToEachChosenTrack) {
  Select(editor_.exits, {south_});
  Select(editor_.tracks, {one_, goods_});
  // Both pairs have a way, so both routes are added with a path each. The question comes first and
  // the report second.
  GenerateRoutesBetweenPoints(editor_);
  EXPECT_EQ(RouteList(), "South => 1 [J3/1]; South => Goods [J3/1 J6/0 J8/0]; ");
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_EQ(console_.boxes[0].text, u"Добавить только маршруты, для которых найден путь?");
  EXPECT_EQ(console_.boxes[0].caption, u"Генерация маршрутов");
  EXPECT_EQ(console_.boxes[0].flags, mb::kYesNo | mb::kIconQuestion);
  EXPECT_EQ(console_.boxes[1].text, u"Добавлено 2 маршрутов, 2 путей");
  EXPECT_EQ(console_.boxes[1].caption, u"Добавление маршрутов");
  EXPECT_EQ(trainRoutes.items[0]->id, 1u);
  EXPECT_EQ(trainRoutes.items[1]->id, 2u);
  EXPECT_EQ(trainRoutes.items[0]->station, south_->station);
  EXPECT_EQ(editor_.routes.rows.size(), 2u) << "the lists show them";
  EXPECT_EQ(consoleEditState.editedRoutePath, nullptr) << "no console edit stays";
  EXPECT_EQ(routeDataModified, 1);

  // Again: the routes are there, nothing is added and nothing reported.
  console_.boxes.clear();
  // The same choice is made again, so both pairs already have their routes.
  Select(editor_.exits, {south_});
  Select(editor_.tracks, {one_, goods_});
  GenerateRoutesBetweenPoints(editor_);
  EXPECT_EQ(trainRoutes.count, 2u);
  EXPECT_EQ(BoxTexts().size(), 1u) << "only the question";
}

TEST_F(RouteGeneratorsWithTracks, BetweenExitsAPairGetsOneRouteAndAWaylessPairOnlyWhenAsked) {
  Select(editor_.exits, {south_, north_});
  // With no track chosen, the exits are paired with each other. Two exits make one pair, so South
  // => North is created and North => South is not.
  GenerateRoutesBetweenPoints(editor_);
  EXPECT_EQ(RouteList(), "South => North [J3/1 J6/0]; ");
  EXPECT_EQ(BoxTexts().back(), u"Добавлено 1 маршрутов, 1 путей");

  console_.boxes.clear();
  // The only chosen pair has no way, so Yes leaves nothing to add and no report follows the
  // question.
  console_.answers = {mb::kIdYes};
  Select(editor_.exits, {siding_, spur_});
  GenerateRoutesBetweenPoints(editor_);
  EXPECT_EQ(trainRoutes.count, 1u) << "Yes: only routes with a path";
  EXPECT_EQ(BoxTexts().size(), 1u);

  console_.boxes.clear();
  // No keeps the route even without a path, so the report counts 1 route and 0 paths.
  console_.answers = {mb::kIdNo};
  Select(editor_.exits, {siding_, spur_});
  GenerateRoutesBetweenPoints(editor_);
  EXPECT_EQ(RouteList(), "South => North [J3/1 J6/0]; Siding => Spur; ");
  EXPECT_EQ(BoxTexts().back(), u"Добавлено 1 маршрутов, 0 путей");

  // A one-way route does not stand for its reverse.
  console_.boxes.clear();
  // Once South => North is one-way, the reverse direction is no longer served, and the same two
  // exits now yield a third route.
  trainRoutes.items[0]->flags = kTrainRouteOneWay;
  Select(editor_.exits, {north_, south_});
  GenerateRoutesBetweenPoints(editor_);
  EXPECT_EQ(trainRoutes.count, 3u);
  EXPECT_EQ(GetTrainRouteDisplayName(trainRoutes.items[2], false), u"North => South");

  // Points of two stations get no route.
  console_.boxes.clear();
  // The empty station name below lets exits of Central and Northfield be chosen together; since
  // their stations differ, the count stays at 3.
  QELRoutePoint* halt = AddPoint(u"Northfield", u"Approach", kRoutePointExit, At(11, 100));
  ChooseStation(u"");
  Select(editor_.exits, {south_, halt});
  GenerateRoutesBetweenPoints(editor_);
  EXPECT_EQ(trainRoutes.count, 3u);
}

TEST_F(RouteGeneratorsWithTracks, PathsForChosenRoutesWithoutASoundOne) {
  QELTrainRoute* sound = AddRoute(south_, one_);
  // This path has no points, yet it counts as sound because it is not marked broken. The generator
  // must leave it as it is.
  QELTrainRoutePath* soundPath = NewTrainRoutePath(trainRoutePaths, true);
  soundPath->route = sound;
  soundPath->priority = 4;
  QELTrainRoute* bare = AddRoute(south_, goods_);
  QELTrainRoute* broken = AddRoute(south_, north_);
  // Takes index 1 in the path list, which puts the broken path at index 2, away from both ends, so
  // that its place can be checked after the repair.
  QELTrainRoutePath* before = NewTrainRoutePath(trainRoutePaths, true);  // another route's, before it
  before->route = sound;
  QELTrainRoutePath* brokenPath = NewTrainRoutePath(trainRoutePaths, true);
  brokenPath->route = broken;
  // The priority and name differ from those of a fresh path, so the checks can tell that the
  // repair carries them over.
  brokenPath->priority = 3;
  brokenPath->name = u"старый";
  brokenPath->broken = 1;
  QELTrainRoute* wayless = AddRoute(siding_, spur_);
  QELTrainRoute* waylessBroken = AddRoute(spur_, siding_);
  QELTrainRoutePath* stuck = NewTrainRoutePath(trainRoutePaths, true);
  stuck->route = waylessBroken;
  stuck->broken = 1;
  // The routes were added after SetUp filled the lists, so the station is chosen again to show
  // them.
  ChooseStation(u"Central");

  GenerateRoutePaths(editor_);
  EXPECT_TRUE(console_.boxes.empty()) << "nothing chosen";

  Select(editor_.routes, {sound, bare, broken, wayless, waylessBroken});
  GenerateRoutePaths(editor_);
  EXPECT_EQ(PathsOf(sound).size(), 2u) << "a route with a sound path is left alone";
  EXPECT_TRUE(soundPath->points.empty());
  ASSERT_EQ(PathsOf(bare).size(), 1u);
  EXPECT_EQ(Junctions(*PathsOf(bare)[0]), "J3/1 J6/0 J8/0");
  // A newly generated path starts at priority 1, while the repaired one below keeps its 3.
  EXPECT_EQ(PathsOf(bare)[0]->priority, 1);
  // The repaired copy takes the broken path's place.
  ASSERT_EQ(trainRoutePaths.items[2]->route, broken);
  // Read through the list and not through brokenPath, because a copy has replaced that record.
  const QELTrainRoutePath& repaired = *trainRoutePaths.items[2];
  EXPECT_EQ(Junctions(repaired), "J3/1 J6/0");
  EXPECT_EQ(repaired.broken, 0);
  EXPECT_EQ(repaired.name, u"старый");
  EXPECT_EQ(repaired.priority, 3);
  EXPECT_TRUE(PathsOf(wayless).empty());
  ASSERT_EQ(PathsOf(waylessBroken).size(), 1u);
  // A failed repair must leave the same object in the list, not a copy of it, hence the pointer
  // comparison.
  EXPECT_EQ(PathsOf(waylessBroken)[0], stuck) << "a path that stays broken stays as it was";
  EXPECT_EQ(stuck->broken, 1);
  // From the last chosen row up to the first.
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"Не удалось исправить путь Spur => Siding",
                                                     u"Не удалось сгенерировать путь Siding => Spur",
                                                     u"Сгенерировано 1 путей, исправлено 1"}));
  EXPECT_EQ(console_.boxes[0].caption, u"Ошибка размещения");
  EXPECT_EQ(console_.boxes[2].caption, u"Генерация путей");
  EXPECT_EQ(routeDataModified, 1);
}

}  // namespace
