// Route data records: stations shared by name, look-ups in list order, copies,
// display texts in the shared buffer, and the train route id counter.
#include "route/data/route_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "route/track/track_nodes.h"
#include "support/test_support.h"

namespace {

using testsupport::U16;

// The route data is global: every test starts and ends with it empty.
class RouteDataTest : public ::testing::Test {
 protected:
  // NewRecordsAreZeroedAndAppended expects exact counts and list positions, so records left over
  // from another test would break it.
  void SetUp() override { ClearRouteData(); }
  void TearDown() override {
    ClearRouteData();
    // The junction defaults get a call of their own because ClearJunctionDefaultsEmptiesTheTable
    // fills that table directly. Without it, a failure in that test could leak entries into the
    // next one.
    ClearJunctionDefaults();
  }

  // The station is looked up through GetRouteStation, so points built with the same station text
  // hold the same station pointer. The record belongs to routePoints; the returned pointer is good
  // until the list drops it.
  static QELRoutePoint* Point(const char* station, const char* name, std::uint8_t type) {
    QELRoutePoint* point = NewRoutePoint(routePoints, true);
    point->type = type;
    point->name = U16(name);
    point->station = GetRouteStation(U16(station));
    return point;
  }

  // Ids are given by hand instead of being drawn from NextRecordId, which lets tests set up
  // duplicate ids and id 0. The station comes from the start point alone: with a null start the
  // route has no station, whatever its end is.
  static QELTrainRoute* Route(std::uint32_t id, QELRoutePoint* start, QELRoutePoint* end, const char* name = "") {
    QELTrainRoute* route = NewTrainRoute(trainRoutes, true);
    route->id = id;
    route->name = U16(name);
    route->start = start;
    route->end = end;
    route->station = start != nullptr ? start->station : nullptr;
    return route;
  }

  // A null route is allowed, for tests that look at the points alone.
  static QELTrainRoutePath* Path(QELTrainRoute* route, std::int32_t priority = 0) {
    QELTrainRoutePath* path = NewTrainRoutePath(trainRoutePaths, true);
    path->route = route;
    path->priority = priority;
    return path;
  }

  // For a position on a junction, sectionIndex carries the branch number. Direction, offset and
  // flags keep their defaults, so two such positions differ in node and branch only.
  static TrackPosition Junction(TDBNode* node, std::uint32_t branch) {
    TrackPosition position;
    position.node = node;
    position.sectionIndex = branch;
    return position;
  }

  // pointCount is stored beside the vector and has to match its size. It is read from path.points
  // after the move, because the parameter no longer holds the points by then.
  static void SetPoints(QELTrainRoutePath& path, std::vector<TrackPosition> points) {
    path.points = std::move(points);
    path.pointCount = static_cast<std::uint32_t>(path.points.size());
  }
};

// Both values of the second argument are tried: either way the record lands at the end of the list
// with its fields zero or null.
TEST_F(RouteDataTest, NewRecordsAreZeroedAndAppended) {
  QELRoutePoint* first = NewRoutePoint(routePoints, true);
  QELRoutePoint* second = NewRoutePoint(routePoints, false);
  ASSERT_EQ(routePoints.count, 2u);
  EXPECT_EQ(routePoints.Get(0), first);
  EXPECT_EQ(routePoints.Get(1), second);
  EXPECT_EQ(second->type, 0);
  EXPECT_EQ(second->station, nullptr);
  EXPECT_EQ(second->point1.node, nullptr);
  EXPECT_EQ(second->junctionCount, 0u);
  EXPECT_TRUE(second->junctions.empty());
  EXPECT_EQ(second->trackLength, 0.0f);

  QELTrainRoutePath* path = NewTrainRoutePath(trainRoutePaths, true);
  EXPECT_EQ(path->route, nullptr);
  EXPECT_EQ(path->pointCount, 0u);
  EXPECT_EQ(NewTrainRoute(trainRoutes, true)->id, 0u);
}

// An empty name means no station: the look-up gives null and must not create a record, hence the
// count of 0 right after it.
TEST_F(RouteDataTest, StationsAreSharedIgnoringCase) {
  EXPECT_EQ(GetRouteStation(u""), nullptr);
  EXPECT_EQ(routeStations.count, 0u);

  QELRouteStation* moscow = GetRouteStation(U16("Москва-Сортировочная"));
  // Ё lies outside the contiguous Unicode range А to Я, and its small letter is 0x50 away instead
  // of 0x20. Case folding that handles only the main range would pass the Moscow variants and fail
  // here.
  QELRouteStation* yolkino = GetRouteStation(U16("Ёлкино"));
  ASSERT_NE(moscow, nullptr);
  ASSERT_NE(yolkino, moscow);
  EXPECT_EQ(moscow->name, U16("Москва-Сортировочная"));
  for (const char* variant : {"москва-сортировочная", "МОСКВА-СОРТИРОВОЧНАЯ", "мОсКвА-сОрТиРоВоЧнАя"}) {
    EXPECT_EQ(GetRouteStation(U16(variant)), moscow) << variant;
  }
  EXPECT_EQ(GetRouteStation(U16("ёлкино")), yolkino);
  EXPECT_EQ(routeStations.count, 2u);
  EXPECT_EQ(moscow->name, U16("Москва-Сортировочная"));  // the first spelling stays

  // Names are kept whole, however long.
  const std::u16string longName(300, u'Ж');
  EXPECT_EQ(GetRouteStation(longName)->name, longName);

  // This list is searched on its own. A null entry is stepped over, an empty name does not match
  // it, and the Moscow station is not found although routeStations holds it.
  PointerArray<QELRouteStation> withGaps(false);
  withGaps.Insert(nullptr, -1);
  withGaps.Insert(yolkino, -1);
  EXPECT_EQ(FindRouteStationInList(withGaps, U16("ЁЛКИНО")), yolkino);
  EXPECT_EQ(FindRouteStationInList(withGaps, u""), nullptr);
  EXPECT_EQ(FindRouteStationInList(withGaps, U16("Москва-Сортировочная")), nullptr);
}

// Two points of one station have names that differ only in case, so either spelling matches both
// and the earlier in the list wins. Both parts of the key count: "Ч2" exists, but at the other
// station, so asking for it at this one gives null. A null station matches nothing.
TEST_F(RouteDataTest, FindRoutePointTakesTheFirstOfStationAndName) {
  QELRoutePoint* exit = Point("Лесная", "Ч1", kRoutePointExit);
  QELRoutePoint* track = Point("Лесная", "ч1", kRoutePointStationTrack);
  QELRoutePoint* elsewhere = Point("Полевая", "Ч2", kRoutePointExit);
  QELRouteStation* lesnaya = exit->station;

  EXPECT_EQ(FindRoutePoint(lesnaya, U16("ч1")), exit);
  EXPECT_EQ(FindRoutePoint(lesnaya, U16("Ч1")), exit);
  EXPECT_NE(track, exit);
  EXPECT_EQ(FindRoutePoint(elsewhere->station, U16("ч2")), elsewhere);
  EXPECT_EQ(FindRoutePoint(lesnaya, U16("Ч2")), nullptr);
  EXPECT_EQ(FindRoutePoint(lesnaya, u""), nullptr);
  EXPECT_EQ(FindRoutePoint(nullptr, U16("Ч1")), nullptr);
}

TEST_F(RouteDataTest, FindTrainRoutes) {
  QELRoutePoint* a = Point("Лесная", "A", kRoutePointExit);
  QELRoutePoint* b = Point("Лесная", "B", kRoutePointStationTrack);
  QELRoutePoint* c = Point("Полевая", "C", kRoutePointExit);
  // A record with id 0 exists, yet FindTrainRouteById must not return it: 0 counts as "no id"
  // there.
  QELTrainRoute* zero = Route(0, a, b);
  QELTrainRoute* five = Route(5, a, b);
  QELTrainRoute* fiveElsewhere = Route(5, c, c);
  QELTrainRoute* noStation = Route(9, nullptr, nullptr);

  EXPECT_EQ(FindTrainRouteById(trainRoutes, 0), nullptr);
  EXPECT_EQ(FindTrainRouteById(trainRoutes, 5), five);
  EXPECT_EQ(FindTrainRouteById(trainRoutes, 9), noStation);
  EXPECT_EQ(FindTrainRouteById(trainRoutes, 6), nullptr);

  // FindTrainRoute reads id 0 as any id and an empty station as any station, and takes the first
  // route that meets both. So {0, "полевая"} skips two routes of the other station and yields
  // fiveElsewhere, while {5, ""} stops at five. A route without a station matches only when none
  // is asked for: {9, "Лесная"} is null, {9, ""} is noStation.
  struct Case {
    std::uint32_t id;
    const char* station;
    QELTrainRoute* expected;
  };
  const Case cases[] = {
      {0, "", zero},         {5, "", five},           {5, "ПОЛЕВАЯ", fiveElsewhere}, {0, "полевая", fiveElsewhere},
      {5, "лесная", five},   {9, "Лесная", nullptr},  {9, "", noStation},           {7, "", nullptr},
      {0, "Заречная", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindTrainRoute(c.id, U16(c.station)), c.expected) << c.id << " " << c.station;
  }
}

// The paths of the two routes are interleaved as p0, q0, q1, p1. An index counts the paths of one
// route only, so p1, fourth in the list, has index 1. GetTrainRoutePath and GetTrainRoutePathIndex
// must agree on this count.
TEST_F(RouteDataTest, PathsAreCountedPerRoute) {
  QELRoutePoint* a = Point("Лесная", "A", kRoutePointExit);
  QELTrainRoute* first = Route(1, a, a);
  QELTrainRoute* second = Route(2, a, a);
  QELTrainRoute* bare = Route(3, a, a);
  QELTrainRoutePath* p0 = Path(first);
  QELTrainRoutePath* q0 = Path(second);
  QELTrainRoutePath* q1 = Path(second);
  QELTrainRoutePath* p1 = Path(first);

  EXPECT_EQ(GetTrainRoutePath(first, 0), p0);
  EXPECT_EQ(GetTrainRoutePath(first, 1), p1);
  EXPECT_EQ(GetTrainRoutePath(first, 2), nullptr);
  EXPECT_EQ(GetTrainRoutePath(second, 1), q1);
  EXPECT_EQ(GetTrainRoutePath(bare, 0), nullptr);
  EXPECT_EQ(GetTrainRoutePath(nullptr, 0), nullptr);

  EXPECT_EQ(GetTrainRoutePathIndex(p0), 0);
  EXPECT_EQ(GetTrainRoutePathIndex(p1), 1);
  EXPECT_EQ(GetTrainRoutePathIndex(q0), 0);
  EXPECT_EQ(GetTrainRoutePathIndex(q1), 1);
  // This path names a real route but was never put into trainRoutePaths. Being in the list
  // decides, so its index is -1 and not a position after the route's own paths.
  QELTrainRoutePath outside;
  outside.route = first;
  EXPECT_EQ(GetTrainRoutePathIndex(&outside), -1);
  EXPECT_EQ(GetTrainRoutePathIndex(nullptr), -1);

  // Removal frees the record and closes the gap in the count.
  trainRoutePaths.Remove(p0);
  // p1 moves from index 1 to 0, so an index kept across a removal may mean another path. p0 must
  // not be used any more.
  EXPECT_EQ(GetTrainRoutePath(first, 0), p1);
  EXPECT_EQ(GetTrainRoutePathIndex(p1), 0);
}

// nodes[0] occurs twice, with branches 1 and 2, and the earlier point is returned. The result
// points into path->points, so it does not survive a change of that vector. An empty path gives
// null, and clearing twice is allowed.
TEST_F(RouteDataTest, PathPointsByNodeAndClearing) {
  TDBNode nodes[3];
  QELTrainRoutePath* path = Path(nullptr);
  EXPECT_EQ(FindTrainRoutePathPoint(*path, &nodes[0]), nullptr);
  SetPoints(*path, {Junction(&nodes[0], 1), Junction(&nodes[1], 0), Junction(&nodes[0], 2)});
  EXPECT_EQ(FindTrainRoutePathPoint(*path, &nodes[0]), &path->points[0]);
  EXPECT_EQ(FindTrainRoutePathPoint(*path, &nodes[1]), &path->points[1]);
  EXPECT_EQ(FindTrainRoutePathPoint(*path, &nodes[2]), nullptr);

  ClearTrainRoutePathPoints(*path);
  EXPECT_EQ(path->pointCount, 0u);
  EXPECT_TRUE(path->points.empty());
  ClearTrainRoutePathPoints(*path);
  EXPECT_EQ(path->pointCount, 0u);
}

// Copies own their names and arrays, but stations, routes, points and nodes stay shared by
// pointer. A deep copy of those would break the look-ups that compare pointers.
TEST_F(RouteDataTest, CopiesDuplicateOwnedDataAndShareReferences) {
  TDBNode nodes[2];
  QELRoutePoint* point = Point("Лесная", "Ч1", kRoutePointExit);
  point->flags = kRoutePointWrongWay | kRoutePointShunting;
  point->point1.nodeOffset = 12.5f;
  point->junctions = {Junction(&nodes[0], 1), Junction(&nodes[1], 2)};
  point->junctionCount = 2;
  point->trackLength = -1.0f;
  QELTrainRoute* route = Route(4, point, point, "Главный");
  route->flags = kTrainRouteMainLine;
  QELTrainRoutePath* path = Path(route, 3);
  path->name = U16("Обход");
  path->startAgainst = 1;
  SetPoints(*path, {Junction(&nodes[1], 0)});

  {
    // The copy lives only in this block. The checks after it therefore show that neither editing
    // nor destroying the copy reaches the original's junctions or name.
    std::unique_ptr<QELRoutePoint> copy = CopyRoutePoint(*point);
    EXPECT_EQ(copy->name, point->name);
    EXPECT_EQ(copy->station, point->station);
    EXPECT_EQ(copy->flags, point->flags);
    EXPECT_EQ(copy->point1.nodeOffset, 12.5f);
    EXPECT_EQ(copy->trackLength, -1.0f);
    ASSERT_EQ(copy->junctionCount, 2u);
    EXPECT_NE(copy->junctions.data(), point->junctions.data());
    EXPECT_EQ(copy->junctions[1].node, &nodes[1]);
    copy->junctions[0].sectionIndex = 7;
    copy->name = u"x";
  }
  EXPECT_EQ(point->junctions[0].sectionIndex, 1u);
  EXPECT_EQ(point->name, U16("Ч1"));
  // Copying must not register the copy: routePoints still holds one record, and the caller owns
  // the new one through the unique_ptr. IndexOf giving -1 shows the same for the route copy.
  EXPECT_EQ(routePoints.count, 1u);

  std::unique_ptr<QELTrainRoute> routeCopy = CopyTrainRoute(*route);
  EXPECT_EQ(routeCopy->id, 4u);
  EXPECT_EQ(routeCopy->name, U16("Главный"));
  EXPECT_EQ(routeCopy->start, point);
  EXPECT_EQ(routeCopy->station, point->station);
  EXPECT_EQ(routeCopy->flags, kTrainRouteMainLine);
  EXPECT_EQ(trainRoutes.IndexOf(routeCopy.get()), -1);

  std::unique_ptr<QELTrainRoutePath> pathCopy = CopyTrainRoutePath(*path);
  EXPECT_EQ(pathCopy->route, route);
  EXPECT_EQ(pathCopy->priority, 3);
  EXPECT_EQ(pathCopy->startAgainst, 1);
  EXPECT_TRUE(TrainRoutePathsEqual(*pathCopy, *path));
  EXPECT_NE(pathCopy->points.data(), path->points.data());
  // The copy is destroyed before the original's points are read again, which would go wrong if
  // both shared one array.
  pathCopy.reset();
  EXPECT_EQ(path->points[0].node, &nodes[1]);

  QELTrainRoutePath* empty = Path(route);
  std::unique_ptr<QELTrainRoutePath> emptyCopy = CopyTrainRoutePath(*empty);
  EXPECT_EQ(emptyCopy->pointCount, 0u);
  EXPECT_TRUE(emptyCopy->points.empty());
}

// A name of its own wins and ignores the reversed flag. Without one, the text is built from the
// start and end names, swapped when reversed. A missing end leaves its side blank but keeps the
// arrow, so the text still tells which end is absent.
TEST_F(RouteDataTest, RouteDisplayNames) {
  QELRoutePoint* a = Point("Лесная", "Вход Ч", kRoutePointExit);
  QELRoutePoint* b = Point("Лесная", "Путь 2", kRoutePointStationTrack);
  QELTrainRoute* unnamed = Route(1, a, b);
  QELTrainRoute* named = Route(2, a, b, "Приём на 2");
  QELTrainRoute* noEnd = Route(3, a, nullptr);

  EXPECT_EQ(GetTrainRouteDisplayName(unnamed, false), U16("Вход Ч => Путь 2"));
  EXPECT_EQ(GetTrainRouteDisplayName(unnamed, true), U16("Путь 2 => Вход Ч"));
  for (const bool reversed : {false, true}) {
    const std::u16string_view text = GetTrainRouteDisplayName(named, reversed);
    EXPECT_EQ(text, U16("Приём на 2"));
    // The returned view borrows the record's string, so it goes stale when the route is renamed or
    // freed.
    EXPECT_EQ(text.data(), named->name.data());  // the record's own name, not a copy
  }
  EXPECT_EQ(GetTrainRouteDisplayName(noEnd, false), U16("Вход Ч => "));
  EXPECT_EQ(GetTrainRouteDisplayName(noEnd, true), U16(" => Вход Ч"));
  EXPECT_EQ(GetTrainRouteDisplayName(nullptr, false), u"");

  // Texts are whole, beyond the editors' name limit.
  a->name.assign(200, u'Щ');
  // The expected text is 200 letters plus the 10 of " => Путь 2", which a fixed buffer sized for
  // short names would cut off.
  EXPECT_EQ(GetTrainRouteDisplayName(unnamed, false), a->name + U16(" => Путь 2"));
}

TEST_F(RouteDataTest, PathDisplayNamesShareTheRouteBuffer) {
  QELRoutePoint* a = Point("Лесная", "A", kRoutePointExit);
  QELRoutePoint* b = Point("Лесная", "B", kRoutePointExit);
  QELTrainRoute* route = Route(1, a, b);

  struct Case {
    std::int32_t priority;
    const char* name;
    const char* expected;
  };
  // The priority stands in as a decimal number only while the path has no name: -2 gives "-2" for
  // the unnamed path and "Через парк" for the named one.
  const Case cases[] = {{-2, "", "-2"}, {0, "", "0"}, {17, "", "17"}, {-2, "Через парк", "Через парк"}};
  for (const Case& c : cases) {
    QELTrainRoutePath* path = Path(route, c.priority);
    path->name = U16(c.name);
    EXPECT_EQ(GetTrainRoutePathDisplayName(path), U16(c.expected)) << c.priority;
  }
  EXPECT_EQ(GetTrainRoutePathDisplayName(nullptr), u"");

  // This text has to be checked before the next display call, because the path text goes into the
  // same storage. Afterwards routeText still has its old length over changed characters. Code that
  // needs both texts at once must copy the first.
  const std::u16string_view routeText = GetTrainRouteDisplayName(route, false);
  EXPECT_EQ(routeText, u"A => B");
  // Index 0 is the path made by the first table row, so the expected text is its priority, -2.
  const std::u16string_view pathText = GetTrainRoutePathDisplayName(GetTrainRoutePath(route, 0));
  EXPECT_EQ(pathText, u"-2");
  EXPECT_EQ(pathText.data(), routeText.data());  // the one buffer, overwritten
}

TEST_F(RouteDataTest, PathsEqualCompareNodesAndBranchesOnly) {
  TDBNode nodes[2];
  QELTrainRoutePath a, b;
  EXPECT_TRUE(TrainRoutePathsEqual(a, b));

  struct Case {
    std::vector<TrackPosition> left, right;
    bool equal;
  };
  // Direction, offset and flags are all set to values Junction does not give, so a comparison that
  // took in one of them would fail the first case.
  TrackPosition otherFields = Junction(&nodes[0], 1);
  otherFields.direction = 1;
  otherFields.nodeOffset = 250.0f;
  otherFields.flags = 2;
  const Case cases[] = {
      {{Junction(&nodes[0], 1)}, {otherFields}, true},
      {{Junction(&nodes[0], 1)}, {Junction(&nodes[0], 0)}, false},
      {{Junction(&nodes[0], 1)}, {Junction(&nodes[1], 1)}, false},
      {{Junction(&nodes[0], 1)}, {Junction(&nodes[0], 1), Junction(&nodes[1], 0)}, false},
      {{Junction(&nodes[0], 1), Junction(&nodes[1], 0)}, {Junction(&nodes[0], 1), Junction(&nodes[1], 0)}, true},
      {{}, {Junction(&nodes[0], 1)}, false},
  };
  // Each pair is compared both ways round. The case with one point against two, equal as far as
  // the shorter goes, would pass in one direction if the counts were not compared.
  for (const Case& c : cases) {
    SetPoints(a, c.left);
    SetPoints(b, c.right);
    EXPECT_EQ(TrainRoutePathsEqual(a, b), c.equal) << c.left.size() << " " << c.right.size();
    EXPECT_EQ(TrainRoutePathsEqual(b, a), c.equal);
  }
}

TEST_F(RouteDataTest, IdsFollowTheLoadedSession) {
  QELRoutePoint* a = Point("Лесная", "A", kRoutePointExit);
  Route(3, a, a);
  Route(7, a, a);
  // The counter continues after the highest id in the list, 7, and then moves by itself: the
  // second call gives 9 although no record took 8.
  EXPECT_EQ(trainRoutes.NextRecordId(), 8u);
  EXPECT_EQ(trainRoutes.NextRecordId(), 9u);

  // A removal never lowers the counter within a session.
  trainRoutes.Delete(1);
  EXPECT_EQ(trainRoutes.NextRecordId(), 10u);

  // The next session's file holds ids up to 20: new ids continue after them.
  ClearRouteData();
  EXPECT_EQ(routeStations.count, 0u);
  EXPECT_EQ(routePoints.count, 0u);
  EXPECT_EQ(trainRoutes.count, 0u);
  EXPECT_EQ(trainRoutePaths.count, 0u);
  QELRoutePoint* b = Point("Полевая", "B", kRoutePointExit);
  Route(20, b, b);
  Route(10, b, b);
  // Id 20 is added before 10, so the highest id counts and not the last one. Had the counter
  // survived the clearing, it would have given 11 here, and later numbers could have met the
  // loaded 20.
  EXPECT_EQ(trainRoutes.NextRecordId(), 21u);

  // A session without train routes starts at 1.
  ClearRouteData();
  EXPECT_EQ(trainRoutes.NextRecordId(), 1u);
}

TEST_F(RouteDataTest, ClearJunctionDefaultsEmptiesTheTable) {
  // The table and its count are separate variables, so both are filled here and both must be
  // reset.
  junctionDefaults = {{7, 1}, {12, 2}};
  junctionDefaultCount = 2;
  ClearJunctionDefaults();
  EXPECT_TRUE(junctionDefaults.empty());
  EXPECT_EQ(junctionDefaultCount, 0u);
}

}  // namespace
