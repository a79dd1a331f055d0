// Route points and train-route paths on the track: path points built from a
// TrPath and checked against the track, the search for route points ahead,
// arrival and end positions of train routes, and the station-track points
// generated from platform items; on the sample route (its layout is in
// sample/README.md) and on small graphs in memory.
#include "route/data/route_points.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "route/data/route_data.h"
#include "route/msts/route_data_modified.h"
#include "route/track/path_search.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_path.h"
#include "route/track_fixture.h"
#include "support/test_support.h"

namespace {

using testfixture::At;
using testfixture::BranchOf;
using testfixture::EndOf;
using testfixture::StartOf;
using testfixture::TrackFixture;
using testsupport::U16;

// TrackPositionAtNode goes first and the junction fields are set after it, so they hold whatever
// it writes. In a junction point sectionIndex is the branch and direction tells how the junction
// is passed: facing, from its stem, or trailing, from a branch.
TrackPosition JunctionPoint(TDBNode* junction, std::uint32_t branch, std::uint8_t pass = kPathFacing) {
  TrackPosition p;
  TrackPositionAtNode(p, junction);
  p.flags = kPathNodeJunction;
  p.sectionIndex = branch;
  p.direction = pass;
  return p;
}

// Leaves the route data, its snapshot and the modified flag empty around a test.
class RouteDataTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // The snapshot is separate from the point list, so clearing the list alone would leave the old
  // points to be found by the next search. The modified flag must start at 0 because tests check
  // that adding station tracks sets it to 1.
  static void Reset() {
    ClearRouteData();
    routePointSnapshot = {};
    routeDataModified = 0;
  }

  // The junctions given here are the ones a train-route path lists at this point's end, ahead of
  // or after those found in between. The count is taken from the record after the move. point2
  // stays empty, as an exit has one position.
  static QELRoutePoint* Exit(const char* name, const TrackPosition& at, std::vector<TrackPosition> junctions = {},
                             const char* station = "Central") {
    QELRoutePoint* p = NewRoutePoint(routePoints, true);
    p->type = kRoutePointExit;
    p->name = U16(name);
    p->station = GetRouteStation(U16(station));
    p->point1 = at;
    p->junctions = std::move(junctions);
    p->junctionCount = static_cast<std::uint32_t>(p->junctions.size());
    return p;
  }
  // A station track has two ends and no junctions of its own. Which of them is the near or the far
  // end depends on the direction a train comes from, not on the order given here.
  static QELRoutePoint* StationTrack(const char* name, const TrackPosition& end1, const TrackPosition& end2) {
    QELRoutePoint* p = NewRoutePoint(routePoints, true);
    p->type = kRoutePointStationTrack;
    p->name = U16(name);
    p->station = GetRouteStation(u"Central");
    p->point1 = end1;
    p->point2 = end2;
    return p;
  }
  // start must not be null, since the station is read from it; end is only stored. The new record
  // is already in the list with id 0 when the number is drawn, so the first route after a clearing
  // gets 1.
  static QELTrainRoute* Route(QELRoutePoint* start, QELRoutePoint* end) {
    QELTrainRoute* r = NewTrainRoute(trainRoutes, true);
    r->id = trainRoutes.NextRecordId();
    r->start = start;
    r->end = end;
    r->station = start->station;
    return r;
  }
  // against and atPoint2 choose how the path leaves its start: against the stored direction of the
  // point, and from point2 instead of point1. They matter most for station tracks, which can be
  // left at either end.
  static QELTrainRoutePath* Path(QELTrainRoute* route, std::vector<TrackPosition> points, std::uint8_t against = 0,
                                 std::uint8_t atPoint2 = 0) {
    QELTrainRoutePath* p = NewTrainRoutePath(trainRoutePaths, true);
    p->route = route;
    p->points = std::move(points);
    p->pointCount = static_cast<std::uint32_t>(p->points.size());
    p->startAgainst = against;
    p->startAtPoint2 = atPoint2;
    return p;
  }
};

// ---------------------------------------------------------------------------
// Arrays of positions and path points built from a TrPath

TEST(GrowTrackPositionArrayTest, KeepsTheOldRecordsFirstAndZeroesTheNew) {
  std::vector<TrackPosition> a(2);
  a[0].nodeOffset = 1;
  a[1].nodeOffset = 2;
  std::uint32_t count = 2;
  // The third argument is the number of records to add, not the new size, and count is updated in
  // place: 2 + 3 = 5.
  GrowTrackPositionArray(a, count, 3, true);
  ASSERT_EQ(count, 5u);
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0].nodeOffset, 1);
  EXPECT_EQ(a[1].nodeOffset, 2);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(a[i].nodeOffset, 0) << i;

  std::vector<TrackPosition> empty;
  count = 0;
  // Growing an empty array by nothing is a valid call and must leave it empty.
  GrowTrackPositionArray(empty, count, 0, false);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(empty.empty());
}

class SetPathPointsTest : public RouteDataTest {
 protected:
  void SetUp() override {
    RouteDataTest::SetUp();
    // The vector gets its full size before any pointer into it is taken. Resizing it later would
    // invalidate the node pointers in the stored junctions.
    nodes.resize(12);
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
      nodes[i].id = i + 1;
      nodes[i].type = kNodeJunction;
    }
    // With these two points a list built afresh begins with J1 and J2 and ends with J9, so
    // whatever stands between them in the expected lists came from the source or from kept points.
    QELRoutePoint* start = Exit("A", {}, {JunctionPoint(J(1), 0), JunctionPoint(J(2), 1)});
    QELRoutePoint* end = Exit("B", {}, {JunctionPoint(J(9), 2, kPathTrailing)});
    // Stored junctions carry distances of their own; the path points replace them.
    for (TrackPosition& p : start->junctions) p.nodeOffset = 77;
    route = Route(start, end);
    path = Path(route, {});
    InitTrPath(&source, 4);
  }
  void TearDown() override {
    // The 0 leaves the TrPath record itself alone, since it is a member of the fixture. A record
    // obtained from FindPath is destroyed with kDestroyPathRecord instead.
    DestroyTrPath(&source, 0);
    RouteDataTest::TearDown();
  }
  // Node ids start at 1 and vector positions at 0.
  TDBNode* J(std::uint32_t id) { return &nodes[id - 1]; }
  // Distances are set after appending, as the path search does: the first
  // node of a found path lies at its distance from the start position.
  void AddJunction(std::uint32_t id, std::uint32_t branch, float distance, std::uint8_t pass = kPathFacing) {
    TrPathNode n;
    n.position = JunctionPoint(J(id), branch, pass);
    TrPathAppend(source, n)->distance = distance;
  }
  // A vector node on the found path, with no junction. It must not turn up among the path points.
  void AddVectorPoint(float distance) {
    TrPathNode n;
    n.position.flags = kPathNodeVector;
    TrPathAppend(source, n)->distance = distance;
  }
  // "J5b1@100": the point's node id, branch and offset along node.
  std::vector<std::string> Points() const {
    std::vector<std::string> out;
    // Checked on every call, so each test that lists its points also checks that the count matches
    // the array.
    EXPECT_EQ(path->pointCount, path->points.size());
    for (const TrackPosition& p : path->points) {
      // A point without a node prints as J0. The offset is cut to whole metres, which loses
      // nothing for the distances used here.
      out.push_back("J" + std::to_string(p.node ? p.node->id : 0) + "b" + std::to_string(p.sectionIndex) + "@" +
                    std::to_string(static_cast<int>(p.nodeOffset)));
    }
    return out;
  }
  std::vector<TDBNode> nodes;
  QELTrainRoute* route = nullptr;
  QELTrainRoutePath* path = nullptr;
  TrPath source;
};

TEST_F(SetPathPointsTest, StartJunctionsThenTheSourcesThenTheEndsWithDistances) {
  AddJunction(5, 0, 100);
  AddVectorPoint(180);
  AddJunction(6, 1, 250, kPathTrailing);
  SetPathPointsFromTrPath(*path, &source, 0, 1);
  // J1 and J2 come from the start point with their 77 replaced by 0. The vector node at 180 is
  // dropped, J5 and J6 keep the source's distances, and the end's J9 takes 250, where the source
  // ends.
  EXPECT_EQ(Points(), (std::vector<std::string>{"J1b0@0", "J2b1@0", "J5b0@100", "J6b1@250", "J9b2@250"}));
  EXPECT_EQ(path->startAgainst, 1);
  EXPECT_EQ(path->points[3].direction, kPathTrailing);
  EXPECT_EQ(path->points[3].flags, kPathNodeJunction);
}

TEST_F(SetPathPointsTest, KeptPointsStayAndTheRestFollowThem) {
  path->points = {JunctionPoint(J(1), 0), JunctionPoint(J(2), 1), JunctionPoint(J(3), 0),
                  JunctionPoint(J(4), 0), JunctionPoint(J(7), 0), JunctionPoint(J(8), 0)};
  path->pointCount = 6;
  path->points[2].sectionIndex = 4;  // changed by an editor, and kept
  path->points[2].nodeOffset = 33;
  AddJunction(5, 0, 100);
  AddJunction(6, 1, 250);
  // keep 3 holds on to J1, J2 and the edited J3 with its branch 4 and offset 33. J4, J7 and J8 go,
  // and J5, J6 and the end's J9 follow. The start's junctions are not added again, because they
  // are among the kept points.
  SetPathPointsFromTrPath(*path, &source, 3, 1);
  EXPECT_EQ(Points(), (std::vector<std::string>{"J1b0@0", "J2b1@0", "J3b4@33", "J5b0@100", "J6b1@250", "J9b2@250"}));
  EXPECT_EQ(path->startAgainst, 0) << "only keep 0 takes the direction";

  // keep beyond the count, or negative, keeps every point.
  SetPathPointsFromTrPath(*path, nullptr, -1, 0);
  // All six points stay, J9 among them, and the end's junction is appended once more, which makes
  // 7. Without a source there is no distance to give it, so it gets 0.
  EXPECT_EQ(path->pointCount, 7u);
  EXPECT_EQ(Points().back(), "J9b2@0");
}

TEST_F(SetPathPointsTest, KeepingPointsOfAnEmptyPathStartsAtTheStartPoint) {
  // Nothing can be kept of an empty path, so the list is built from the start's junctions just as
  // with keep 0. The direction is the difference: 0 is passed, but the 1 set before stays.
  for (const std::int32_t keep : {-1, 4}) {
    SCOPED_TRACE(keep);
    ClearTrainRoutePathPoints(*path);
    path->startAgainst = 1;
    // The source is emptied for each round; otherwise J5 would be in it twice the second time.
    DestroyTrPath(&source, 0);
    InitTrPath(&source, 4);
    AddJunction(5, 0, 100);
    SetPathPointsFromTrPath(*path, &source, keep, 0);
    EXPECT_EQ(Points(), (std::vector<std::string>{"J1b0@0", "J2b1@0", "J5b0@100", "J9b2@100"}));
    EXPECT_EQ(path->startAgainst, 1) << "only keep 0 takes the direction";
  }
}

TEST_F(SetPathPointsTest, ASourceStartingOnTheLastJunctionOnlySetsItsBranch) {
  path->points = {JunctionPoint(J(1), 0), JunctionPoint(J(2), 1), JunctionPoint(J(3), 0)};
  path->pointCount = 3;
  // The last kept point is already J3, so listing this node too would double it. Only its branch
  // is taken over: J3b0 becomes J3b2.
  AddJunction(3, 2, 0);  // facing: gives its branch
  AddJunction(5, 1, 90);
  SetPathPointsFromTrPath(*path, &source, 3, 0);
  EXPECT_EQ(Points(), (std::vector<std::string>{"J1b0@0", "J2b1@0", "J3b2@0", "J5b1@90", "J9b2@90"}));

  // A trailing first node on that junction adds nothing and changes nothing.
  TrPath trailing;
  InitTrPath(&trailing, 2);
  TrPathNode n;
  // keep 4 drops J9, so the last kept point is J5 with branch 1. A junction passed trailing is
  // entered from a branch and has none to choose, so the 7 is ignored. The end's J9 then gets this
  // node's distance, 0.
  n.position = JunctionPoint(J(5), 7, kPathTrailing);
  TrPathAppend(trailing, n);
  SetPathPointsFromTrPath(*path, &trailing, 4, 0);
  EXPECT_EQ(Points(), (std::vector<std::string>{"J1b0@0", "J2b1@0", "J3b2@0", "J5b1@90", "J9b2@0"}));
  DestroyTrPath(&trailing, 0);

  // With keep 0 the start point's last junction takes the source's branch.
  TrPath fromStart;
  InitTrPath(&fromStart, 2);
  n.position = JunctionPoint(J(2), 0, kPathFacing);
  TrPathAppend(fromStart, n);
  // The merge applies to the start's own junctions as well: J2 is stored with branch 1, and the
  // path list shows it with 0, which is the way the found path goes.
  SetPathPointsFromTrPath(*path, &fromStart, 0, 0);
  EXPECT_EQ(Points(), (std::vector<std::string>{"J1b0@0", "J2b0@0", "J9b2@0"}));
  DestroyTrPath(&fromStart, 0);
}

TEST_F(SetPathPointsTest, NothingToListFreesThePoints) {
  path->points = {JunctionPoint(J(1), 0)};
  path->pointCount = 1;
  // Without a route there is neither a start nor an end to take junctions from, and the source is
  // null as well. The old point goes, yet the direction is still taken, because keep is 0.
  path->route = nullptr;
  SetPathPointsFromTrPath(*path, nullptr, 0, 1);
  EXPECT_EQ(path->pointCount, 0u);
  EXPECT_TRUE(path->points.empty());
  EXPECT_EQ(path->startAgainst, 1);
}

// ---------------------------------------------------------------------------
// The sample route: exits South (node 2, 550 m, facing north) and North
// (node 7, 100 m, facing south) of the station Central, and its station
// tracks generated from the platform items around South.

class SampleLineRoutePointsTest : public RouteDataTest {
 protected:
  void SetUp() override {
    RouteDataTest::SetUp();
    // The tests need route files that may not be present. Skipping returns from SetUp early, so
    // the pointers stay null; TearDown still runs and copes with an empty route.
    if (!std::filesystem::exists(testsupport::SampleMstsFolder() / "ROUTES" / "SampleLine" / "SampleLine.tdb")) {
      GTEST_SKIP() << "sample route absent";
    }
    route = std::make_unique<testfixture::LoadedRoute>(testsupport::SampleMstsFolder(), u"ROUTES\\SampleLine\\",
                                                       u"sampleline");
    ASSERT_TRUE(route->loaded());
    j3 = Node(3);
    j6 = Node(6);
    j8 = Node(8);
    j12 = Node(12);
    // South stores junction 3 with branch 1, which leads to track 1. Some tests rely on a found
    // path to track 2 overriding this.
    south = Exit("South", On(2, 550, 0), {JunctionPoint(j3, 1)});
    north = Exit("North", On(7, 100, 1));
    // The exits were added first and hold places 0 and 1, so the two generated tracks are at 2 and
    // 3.
    ASSERT_EQ(AddStationTrackRoutePoints(south, 400), 2);
    track1 = routePoints.Get(2);
    track2 = routePoints.Get(3);
    // Taken after all four points exist, because the search ahead sees the snapshot and not the
    // list.
    TakeRoutePointSnapshot();
  }
  void TearDown() override {
    // The points hold pointers to track nodes, so they are cleared before the loaded route goes
    // away.
    RouteDataTest::TearDown();
    route.reset();
  }
  static TDBNode* Node(std::uint32_t id) { return &trackNodes[id - 1]; }
  static float Length(std::uint32_t id) { return Node(id)->length; }
  // Node, offset and direction are given, and RebaseTrackPosition must accept them. A failure
  // prints the node and the offset, since many calls in the tables would otherwise look alike.
  static TrackPosition On(std::uint32_t node, float offset, std::uint8_t direction = 0) {
    TrackPosition p{};
    p.node = Node(node);
    p.nodeOffset = offset;
    p.direction = direction;
    EXPECT_TRUE(RebaseTrackPosition(p)) << node << " " << offset;
    return p;
  }

  std::unique_ptr<testfixture::LoadedRoute> route;
  TDBNode *j3 = nullptr, *j6 = nullptr, *j8 = nullptr, *j12 = nullptr;
  QELRoutePoint *south = nullptr, *north = nullptr, *track1 = nullptr, *track2 = nullptr;
};

TEST_F(SampleLineRoutePointsTest, StationTracksComeFromThePlatformPairsAroundTheExit) {
  ASSERT_NE(track1, nullptr);
  ASSERT_NE(track2, nullptr);
  EXPECT_EQ(routeDataModified, 1);
  // Each track comes from a pair of items: track 1 lies on node 4 from 60 to 210 m, taken from
  // items 8 and 9. Its world coordinates are compared with the items exactly, so they are copied
  // and not calculated from the offsets.
  struct Expected {
    const QELRoutePoint* point;
    const char16_t* name;
    std::uint32_t node;
    float offset1, offset2;
    std::uint32_t item1, item2;
  };
  for (const Expected& e : {Expected{track1, u"1", 4, 60, 210, 8, 9}, Expected{track2, u"2", 5, 70, 190, 12, 13}}) {
    SCOPED_TRACE(platform::ToUtf8(e.name));
    EXPECT_EQ(e.point->type, kRoutePointStationTrack);
    EXPECT_EQ(e.point->name, e.name);
    EXPECT_EQ(e.point->station, south->station);
    EXPECT_EQ(e.point->flags, 0u);
    EXPECT_EQ(e.point->junctionCount, 0u);
    EXPECT_EQ(e.point->trackLength, 0);
    EXPECT_EQ(e.point->point1.node, Node(e.node));
    EXPECT_EQ(e.point->point2.node, Node(e.node));
    EXPECT_FLOAT_EQ(e.point->point1.nodeOffset, e.offset1);
    EXPECT_FLOAT_EQ(e.point->point2.nodeOffset, e.offset2);
    EXPECT_EQ(e.point->point1.direction, 0);
    EXPECT_EQ(e.point->point2.direction, 0);
    const TrackItem& item1 = *trackItems[e.item1];
    const TrackItem& item2 = *trackItems[e.item2];
    EXPECT_EQ(e.point->point1.position.x, item1.rX);
    EXPECT_EQ(e.point->point1.position.z, item1.rZ);
    EXPECT_EQ(e.point->point1.position.tileZ, item1.rTileZ);
    EXPECT_EQ(e.point->point2.position.x, item2.rX);
    EXPECT_EQ(e.point->point2.position.y, item2.rY);
  }
  // Known names add nothing; a wider circle takes in the goods siding.
  EXPECT_EQ(AddStationTrackRoutePoints(south, 400), 0);
  EXPECT_EQ(AddStationTrackRoutePoints(south, 700), 1);
  ASSERT_EQ(routePoints.count, 5u);
  EXPECT_EQ(routePoints.Get(4)->name, u"Goods");
  EXPECT_EQ(routePoints.Get(4)->point1.node, Node(9));
}

TEST_F(SampleLineRoutePointsTest, FindsTheNextRoutePointAhead) {
  // Used to build expected distances: from South the walk covers this rest of node 2, then 60 m
  // into node 4 to the near end of track 1, and 150 m more to its far end at 210.
  const float rest2 = Length(2) - 550;  // from South to junction 3
  struct Case {
    const char* what;
    TrackPosition from;
    std::uint8_t nearFlag;
    std::uint32_t j3Branch;
    const QELRoutePoint* found;
    std::uint32_t node;
    float offset;
    float distance;
    std::uint8_t direction;
    std::uint32_t end;
  };
  // From 140 on node 7 there are 10 m to its end at 150. The loop then runs over node 11, node 13
  // and node 11 again, and 50 m back down node 7 reach North at 100. The train returns the other
  // way round, hence direction 1 for this case.
  const float balloon = 10 + Length(11) + Length(13) + Length(11) + 50;
  const Case cases[] = {
      {"exit ahead", On(2, 100), 0, 1, south, 2, 550, 450, 0, 0},
      {"track 1 wholly ahead: its far end", On(2, 550), 0, 1, track1, 4, 210, rest2 + 60 + 150, 0, 1},
      {"track 1 wholly ahead, nearFlag: its near end", On(2, 550), 1, 1, track1, 4, 60, rest2 + 60, 0, 0},
      {"track 2 over the other branch", On(2, 550), 0, 0, track2, 5, 190, rest2 + 70 + 120, 0, 1},
      {"between the ends, facing point2", On(4, 100), 0, 1, track1, 4, 210, 110, 0, 1},
      {"between the ends, facing point1", On(4, 100, 1), 0, 1, track1, 4, 60, 40, 1, 0},
      {"into track 1 from its far side", On(7, 50, 1), 0, 1, track1, 4, 60, 50 + 40 + 150, 1, 0},
      {"exit North running south", On(7, 120, 1), 0, 1, north, 7, 100, 20, 1, 0},
      {"exit South running south", On(2, 600, 1), 0, 1, south, 2, 550, 50, 1, 0},
      {"round the balloon back to North", On(7, 140), 0, 1, north, 7, 100, balloon, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The walk follows the junctions as they are set, so the branch is chosen anew for each case:
    // 1 leads to track 1 and 0 to track 2.
    j3->selectedBranch = c.j3Branch;
    TrackPosition p = c.from;
    EXPECT_EQ(FindNextRoutePointAhead(p, 0, c.nearFlag), c.found);
    // The position passed in is overwritten with the hit. sectionLength then holds the distance
    // walked, direction the direction of travel there, and flags which end was reached: 1 for
    // point2.
    EXPECT_EQ(p.node, Node(c.node));
    EXPECT_FLOAT_EQ(p.nodeOffset, c.offset);
    EXPECT_NEAR(p.sectionLength, c.distance, 0.01);
    EXPECT_EQ(p.direction, c.direction);
    EXPECT_EQ(p.flags, c.end);
  }

  // Towards the south end there is nothing; the position stays.
  TrackPosition p = On(2, 500, 1);
  const TrackPosition before = p;
  EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), nullptr);
  EXPECT_EQ(p.nodeOffset, before.nodeOffset);
  EXPECT_EQ(p.sectionLength, before.sectionLength);
}

TEST_F(SampleLineRoutePointsTest, TheSearchReadsTheSnapshotOnly) {
  routePointSnapshot = {};
  TrackPosition p = On(2, 100);
  // routePoints still contains South, but the emptied snapshot hides it. p is unchanged after the
  // miss and serves for the second search.
  EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), nullptr);
  TakeRoutePointSnapshot();
  EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), south);
}

TEST_F(SampleLineRoutePointsTest, ValidatesPathPointsAgainstTheTrack) {
  struct Case {
    const char* what;
    QELRoutePoint* from;
    QELRoutePoint* to;
    std::vector<TrackPosition> points;
    std::uint8_t against, atPoint2;
    bool valid;
    std::vector<std::uint8_t> directions;  // after the check; 9 = left as preset
  };
  // The check walks from the start and compares each junction it meets with the next listed point.
  // On a match it writes the direction of passing: 0 at j3 and 1 at j6 for South to North. It
  // stops at the first mismatch, so later points keep their 9, while those already matched stay
  // written even in an invalid path.
  const std::vector<Case> cases = {
      {"South to track 1", south, track1, {JunctionPoint(j3, 1)}, 0, 0, true, {0}},
      {"the branch leads to track 2", south, track1, {JunctionPoint(j3, 0)}, 0, 0, false, {0}},
      {"South to North", south, north, {JunctionPoint(j3, 1), JunctionPoint(j6, 0)}, 0, 0, true, {0, 1}},
      {"first point is not the first junction", south, north, {JunctionPoint(j6, 0)}, 0, 0, false, {9}},
      {"a junction skipped at the end", south, north, {JunctionPoint(j3, 1)}, 0, 0, false, {0}},
      {"a wrong junction after a right one", south, north, {JunctionPoint(j3, 1), JunctionPoint(j8, 1)}, 0, 0,
       false, {0, 9}},
      {"track 1 to South, leaving against", track1, south, {JunctionPoint(j3, 1)}, 1, 0, true, {1}},
      {"track 1 from point2 to North", track1, north, {JunctionPoint(j6, 0)}, 0, 1, true, {1}},
      {"track 1 to North from point1 leaving against", track1, north, {JunctionPoint(j6, 0)}, 1, 0, false, {9}},
      {"no points, connected", south, track1, {}, 0, 0, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QELTrainRoutePath* path = Path(Route(c.from, c.to), c.points, c.against, c.atPoint2);
    // 9 is no direction the check writes, so it marks the points that were not reached.
    for (TrackPosition& p : path->points) p.direction = 9;
    EXPECT_EQ(ValidateTrainRoutePath(*path), c.valid);
    std::vector<std::uint8_t> directions;
    for (const TrackPosition& p : path->points) directions.push_back(p.direction);
    EXPECT_EQ(directions, c.directions);
  }

  // Without points the end must be reachable on the track at all.
  QELRoutePoint* nowhere = Exit("Nowhere", TrackPosition{});
  QELTrainRoutePath* lost = Path(Route(south, nowhere), {});
  EXPECT_FALSE(ValidateTrainRoutePath(*lost));
}

TEST_F(SampleLineRoutePointsTest, PathPointsFromAFoundPathAreValid) {
  // South's junction says branch 1; the path found to track 2 takes branch 0.
  // (Main routes first, the search would reach track 2 round the balloon;
  // within two junctions it turns back at junction 3 to its branch 0.)
  TrackPosition from = south->point1;
  std::unique_ptr<TrPath> found = FindPath(from, track2->point1, 3, 3);
  ASSERT_NE(found, nullptr);
  QELTrainRoutePath* path = Path(Route(south, track2), {});
  SetPathPointsFromTrPath(*path, found.get(), 0, 0);
  // The start's J3 and the J3 of the found path become one point, with the found branch. Two
  // points, or branch 1, would make the path invalid.
  ASSERT_EQ(path->pointCount, 1u);
  EXPECT_EQ(path->points[0].node, j3);
  EXPECT_EQ(path->points[0].sectionIndex, 0u);
  EXPECT_TRUE(ValidateTrainRoutePath(*path));
  // The pointer is released first so that the unique_ptr does not destroy the record a second
  // time.
  DestroyTrPath(found.release(), kDestroyPathRecord);
}

TEST_F(SampleLineRoutePointsTest, APathUsesTheJunctionsItPassesFacing) {
  QELTrainRoutePath* withPoints =
      Path(Route(south, north), {JunctionPoint(j3, 1, kPathFacing), JunctionPoint(j6, 0, kPathTrailing)});
  // With points, a junction counts as used when it is listed as passed facing, because that is
  // where its setting decides the way.
  EXPECT_TRUE(TrainRoutePathUsesJunction(*withPoints, j3));
  EXPECT_FALSE(TrainRoutePathUsesJunction(*withPoints, j6)) << "passed trailing only";
  EXPECT_FALSE(TrainRoutePathUsesJunction(*withPoints, j8));

  // Without points the track is walked as the junctions are set.
  QELTrainRoutePath* northward = Path(Route(south, north), {});
  EXPECT_TRUE(TrainRoutePathUsesJunction(*northward, j3));
  EXPECT_TRUE(TrainRoutePathUsesJunction(*northward, j6));
  EXPECT_TRUE(TrainRoutePathUsesJunction(*northward, j12));
  // Leaving track 1 against its direction leads south over j3. j6 lies behind the start and must
  // not count.
  QELTrainRoutePath* southward = Path(Route(track1, south), {}, 1);
  EXPECT_TRUE(TrainRoutePathUsesJunction(*southward, j3));
  EXPECT_FALSE(TrainRoutePathUsesJunction(*southward, j6));

  QELTrainRoutePath* unrouted = Path(nullptr, {});
  EXPECT_FALSE(TrainRoutePathUsesJunction(*unrouted, j3));
}

TEST_F(SampleLineRoutePointsTest, PositionsOfRoutePointsReachedFromPathPoints) {
  struct Case {
    const char* what;
    const QELRoutePoint* point;
    TrackPosition from;
    std::uint8_t far;
    std::uint32_t node;
    float offset;
    std::uint8_t direction;
    std::uint32_t flags;
  };
  // A station track across junction 6 whose second end faces the other way.
  QELRoutePoint* across = StationTrack("X", On(4, 200, 0), On(7, 30, 1));
  // The position given is the last junction before the point, and the way out of it decides which
  // end is near. From j3 the train runs up node 4 and meets 60 before 210, so the far end is 210.
  // From j6 it runs down and meets 210 first, so the far end is 60 with direction 1. If the
  // junction does not lead to the point's node, point1 comes back as stored and is marked as not
  // reached.
  const Case cases[] = {
      {"track 1 from the south, far", track1, JunctionPoint(j3, 1), 1, 4, 210, 0, kRoutePointAt2},
      {"track 1 from the south, near", track1, JunctionPoint(j3, 1), 0, 4, 60, 0, kRoutePointAt1},
      {"track 1 from the north, far", track1, JunctionPoint(j6, 0), 1, 4, 60, 1, kRoutePointAt1},
      {"track 1 from the north, near", track1, JunctionPoint(j6, 0), 0, 4, 210, 1, kRoutePointAt2},
      {"track 2 not on the node reached", track2, JunctionPoint(j3, 1), 1, 5, 70, 0, kRoutePointNotReached},
      {"exit North left trailing", north, JunctionPoint(j6, 0, kPathTrailing), 1, 7, 100, 0, kRoutePointAt1},
      {"exit North not reached", north, JunctionPoint(j3, 1), 1, 7, 100, 1, kRoutePointNotReached},
      {"ends facing apart: inverted", across, JunctionPoint(j3, 1), 1, 7, 30, 1, kRoutePointAt2},
      // On point2's node the travel runs against point2's direction byte, so
      // the far end is point1 (turned, as the ends' bytes differ).
      {"reached at point2, far", across, JunctionPoint(j6, 0, kPathTrailing), 1, 4, 200, 1, kRoutePointAt1},
      {"reached at point2, near", across, JunctionPoint(j6, 0, kPathTrailing), 0, 7, 30, 0, kRoutePointAt2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackPosition p;
    GetRoutePointPositionFrom(p, c.point, c.from, c.far);
    EXPECT_EQ(p.node, Node(c.node));
    EXPECT_FLOAT_EQ(p.nodeOffset, c.offset);
    EXPECT_EQ(p.direction, c.direction);
    EXPECT_EQ(p.flags, c.flags);
  }
}

TEST_F(SampleLineRoutePointsTest, WhereATrainStandsAfterARoute) {
  // The path is found through trainRoutePaths by its route pointer, so the result of Path can be
  // dropped: the list keeps the record.
  QELTrainRoute* in = Route(south, track1);
  Path(in, {JunctionPoint(j3, 1)});
  QELTrainRoute* out = Route(track1, north);
  Path(out, {JunctionPoint(j6, 0, kPathTrailing)});
  // Left without a path on purpose. There is then no last junction to tell the side of arrival,
  // and point1 is returned unchanged even though the far end is asked for.
  QELTrainRoute* unpathed = Route(south, track2);

  struct Case {
    const char* what;
    const QELTrainRoute* route;
    std::uint8_t reversed, far;
    std::uint32_t node;
    float offset;
    std::uint8_t direction;
  };
  // Reversed asks for the position after running the route backwards, at its start point. For
  // South that is 550 on node 2 with direction 1, since the train now runs south. For a station
  // track, far chooses the end the train meets last.
  const Case cases[] = {
      {"into track 1, far end", in, 0, 1, 4, 210, 0},
      {"into track 1, near end", in, 0, 0, 4, 60, 0},
      {"back to South", in, 1, 1, 2, 550, 1},
      {"out to North", out, 0, 1, 7, 100, 0},
      {"back into track 1 from the north, far end", out, 1, 1, 4, 60, 1},
      {"back into track 1 from the north, near end", out, 1, 0, 4, 210, 1},
      {"no path: point1 as stored", unpathed, 0, 1, 5, 70, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackPosition p;
    GetTrainRouteEndPosition(p, c.route, c.reversed, c.far);
    EXPECT_EQ(p.node, Node(c.node));
    EXPECT_FLOAT_EQ(p.nodeOffset, c.offset);
    EXPECT_EQ(p.direction, c.direction);
  }
}

TEST_F(SampleLineRoutePointsTest, TheMovementAuthorityOfARouteEndsBeyondIt) {
  QELTrainRoute* in = Route(south, track1);
  Path(in, {JunctionPoint(j3, 1)});
  QELTrainRoute* out = Route(track1, north);
  Path(out, {JunctionPoint(j6, 0, kPathTrailing)});

  // A station track is the end itself, whatever lies beyond.
  TrackPosition p;
  GetPositionBeyondRoute(p, in, 0, 1);
  EXPECT_EQ(p.node, Node(4));
  // 210 is the far end of track 1, the same place GetTrainRouteEndPosition gives. North lies
  // further on but is not looked for.
  EXPECT_FLOAT_EQ(p.nodeOffset, 210);
  EXPECT_EQ(p.flags, kRoutePointAt2);

  // From an exit, the next route point: North again, round the balloon.
  GetPositionBeyondRoute(p, out, 0, 1);
  EXPECT_EQ(p.node, Node(7));
  EXPECT_FLOAT_EQ(p.nodeOffset, 100);
  EXPECT_EQ(p.direction, 1);
  // The walk starts at North itself, at 100 on node 7: 50 m to the node's end, the loop, and 50 m
  // back. North is found again because a point at distance 0 is not a hit.
  EXPECT_NEAR(p.sectionLength, 50 + Length(11) + Length(13) + Length(11) + 50, 0.01);

  // Back out at South nothing lies ahead: the start of node 2, facing along it.
  GetPositionBeyondRoute(p, in, 1, 1);
  // The position runs to the node's end in the direction of travel. Its direction is then turned
  // from 1 to 0, so it faces back into the node. The coordinates are those of the first section.
  EXPECT_EQ(p.node, Node(2));
  EXPECT_EQ(p.nodeOffset, 0);
  EXPECT_EQ(p.sectionIndex, 0u);
  EXPECT_EQ(p.direction, 0);
  EXPECT_EQ(p.position.x, Node(2)->sections[0].X);
  EXPECT_EQ(p.position.z, Node(2)->sections[0].Z);
}

// ---------------------------------------------------------------------------
// Small graphs in memory

// E1 - V2 (200 m) - J3 - V4 (100 m) - J5 - V6 (100 m) - E7, with spurs from the
// junctions' branch 1: J3 - V8 (50 m) - E9 and J5 - V10 (50 m) - E11.
class LineRoutePointsTest : public RouteDataTest {
 protected:
  void SetUp() override {
    RouteDataTest::SetUp();
    // The tests address nodes by number, such as 2, 4 and 6, and those numbers follow the order of
    // creation here. A node inserted in between would shift them all, so new ones belong at the
    // end.
    const std::uint32_t s100 = f.Straight(100), s50 = f.Straight(50);
    const std::uint32_t e1 = f.End(At(0, 0));
    const std::uint32_t v2 = f.Vector({s100, s100}, At(0, 0));
    const std::uint32_t j3 = f.Junction(2, 0, At(0, 200));
    const std::uint32_t v4 = f.Vector({s100}, At(0, 200));
    const std::uint32_t j5 = f.Junction(2, 0, At(0, 300));
    const std::uint32_t v6 = f.Vector({s100}, At(0, 300));
    const std::uint32_t e7 = f.End(At(0, 400));
    const std::uint32_t v8 = f.Vector({s50}, At(0, 200), 0.3f);
    const std::uint32_t e9 = f.End();
    const std::uint32_t v10 = f.Vector({s50}, At(0, 300), 0.3f);
    const std::uint32_t e11 = f.End();
    f.Connect(StartOf(e1), StartOf(v2));
    f.Connect(EndOf(v2), StartOf(j3));
    f.Connect(BranchOf(j3, 0), StartOf(v4));
    f.Connect(EndOf(v4), StartOf(j5));
    f.Connect(BranchOf(j5, 0), StartOf(v6));
    f.Connect(EndOf(v6), StartOf(e7));
    f.Connect(BranchOf(j3, 1), StartOf(v8));
    f.Connect(EndOf(v8), StartOf(e9));
    f.Connect(BranchOf(j5, 1), StartOf(v10));
    f.Connect(EndOf(v10), StartOf(e11));
    // Build comes after all nodes and connections are made, and before a test asks for positions
    // on them.
    f.Build();
  }
  TrackPosition On(std::uint32_t node, float offset, std::uint8_t direction = 0) {
    return f.PositionOn(node, offset, direction);
  }
  TrackFixture f;
};

TEST_F(LineRoutePointsTest, DistancesTiesAndTheLimit) {
  QELRoutePoint* at50 = Exit("At50", On(2, 50));
  QELRoutePoint* first = Exit("First", On(2, 120));
  QELRoutePoint* second = Exit("Second", On(2, 120));
  QELRoutePoint* far = Exit("Far", On(6, 50));
  TakeRoutePointSnapshot();

  // The distance has to be greater than 0. This is what lets a search continue from a point just
  // found without finding it again. One millimetre earlier, at 49.999, the same point is a hit.
  TrackPosition p = On(2, 50);
  EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), first) << "a point at the position itself is not found";
  p = On(2, 49.999f);
  EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), at50);
  EXPECT_NEAR(p.sectionLength, 0.001, 1e-4);

  p = On(2, 60);
  EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), first) << "of two at one distance the lower index";
  EXPECT_NEAR(p.sectionLength, 60, 1e-4);
  (void)second;

  // The limit is tested only after whole nodes without a hit.
  p = On(2, 10);
  // At50 is 40 m away, beyond the limit of 30, but on the node where the search begins, so it is
  // still returned.
  EXPECT_EQ(FindNextRoutePointAhead(p, 30, 0), at50);
  EXPECT_NEAR(p.sectionLength, 40, 1e-4);
  p = On(2, 130);
  // From 130 the rest of node 2 is 70 m, within 100, so node 4 is searched too. That brings the
  // walk to 170, over the limit, and it ends before node 6.
  EXPECT_EQ(FindNextRoutePointAhead(p, 100, 0), nullptr) << "walked 70 + 100 before node 6";
  EXPECT_EQ(p.nodeOffset, 130);
  p = On(2, 130);
  // The same 170 m walked do not exceed a limit of 170, so node 6 is still searched and Far is
  // found at 220 m.
  EXPECT_EQ(FindNextRoutePointAhead(p, 170, 0), far);
  EXPECT_NEAR(p.sectionLength, 70 + 100 + 50, 1e-3);
  EXPECT_EQ(p.node, f.Node(6));
}

TEST_F(LineRoutePointsTest, PointsOnJunctionsAndStationTracksAcrossNodes) {
  QELRoutePoint* onJunction = Exit("J5", JunctionPoint(f.Node(5), 0));
  QELRoutePoint* across = StationTrack("Across", On(2, 150), On(4, 40));
  QELRoutePoint* longer = StationTrack("Longer", On(2, 170), On(6, 30));
  TakeRoutePointSnapshot();

  // The near flag makes no difference for a track that spans several nodes: the far end is
  // returned either way. The 230 m are 140 to the near end, 50 to junction 3 and 40 on node 4.
  for (const std::uint8_t nearFlag : {0, 1}) {
    SCOPED_TRACE(nearFlag);
    TrackPosition p = On(2, 10);
    EXPECT_EQ(FindNextRoutePointAhead(p, 0, nearFlag), across);
    EXPECT_EQ(p.node, f.Node(4));
    EXPECT_EQ(p.flags, kRoutePointAt2);
    EXPECT_NEAR(p.sectionLength, 140 + 50 + 40, 1e-3);
    EXPECT_EQ(p.direction, 0);
  }

  TrackPosition p = On(2, 160);
  // From 160 the near end of "Longer" is 10 m ahead, while the end of "Across" on node 4 is 80 m
  // away. The nearest end decides the point, and only then is the walk carried on to its far end,
  // 170 m in all.
  EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), longer);
  EXPECT_EQ(p.node, f.Node(6));
  EXPECT_NEAR(p.sectionLength, 10 + 30 + 100 + 30, 1e-3);

  // The far end beyond a junction set the other way is not met.
  f.Node(3)->selectedBranch = 1;
  p = On(2, 10);
  // The walk for the far end follows the spur on branch 1 and misses node 4. The track is still
  // the result, reported at its near end 140 m away.
  EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), across);
  EXPECT_EQ(p.node, f.Node(2));
  EXPECT_EQ(p.flags, kRoutePointAt1);
  EXPECT_NEAR(p.sectionLength, 140, 1e-3);
  // Set back because the searches below run over junction 3 on its branch 0.
  f.Node(3)->selectedBranch = 0;

  // Running against the track from node 6: the end of "Longer" at 30 m comes
  // first, and its far end is sought back across two junctions.
  p = On(6, 40, 1);
  // The 170 m are 10 to the end at 30, 30 down to junction 5, 100 over node 4 and 30 on node 2.
  // Direction 1 and the flag for point1 show that the track is passed from its second end.
  EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), longer);
  EXPECT_EQ(p.node, f.Node(2));
  EXPECT_EQ(p.flags, kRoutePointAt1);
  EXPECT_EQ(p.direction, 1);
  EXPECT_NEAR(p.sectionLength, 10 + 30 + 100 + 30, 1e-3);

  // From behind that end, into junction 5 at a branch.
  p = On(6, 20, 1);
  // At 20 the end of "Longer" at 30 lies behind, so the exit placed on junction 5 itself is next,
  // after the 20 m left on node 6.
  EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), onJunction);
  EXPECT_EQ(p.node, f.Node(5));
  EXPECT_NEAR(p.sectionLength, 20, 1e-3);
  EXPECT_EQ(p.flags, kRoutePointAt1);
}

TEST_F(LineRoutePointsTest, TheSnapshotOutlivesTheListsGrowth) {
  QELRoutePoint* first = Exit("First", On(2, 120));
  TakeRoutePointSnapshot();
  // Growth is watched through the capacity, so the loop ends once the list has reallocated,
  // whatever its growth step is.
  const std::uint32_t capacity = routePoints.capacity;
  while (routePoints.capacity == capacity) Exit("Later", On(2, 60));  // the list's storage moves

  TrackPosition p = On(2, 50);
  // The added points at 60 are nearer than First at 120, but the snapshot was taken before them. A
  // caller that adds points must take a new one for them to be found.
  EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), first) << "points added since are not seen";
  TakeRoutePointSnapshot();
  // A hit overwrites the position, so it is set again before each search.
  p = On(2, 50);
  EXPECT_NE(FindNextRoutePointAhead(p, 0, 0), first);
  EXPECT_NEAR(p.sectionLength, 10, 1e-4);

  routePointSnapshot = {};
  p = On(2, 50);
  EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), nullptr);
}

TEST_F(LineRoutePointsTest, BeyondAnExitWithNothingAheadStopsShortOfTheNodesEnd) {
  QELRoutePoint* track = StationTrack("T", On(2, 20), On(2, 80));
  QELRoutePoint* exit = Exit("Out", On(6, 50, 0));
  QELTrainRoute* route = Route(track, exit);
  TakeRoutePointSnapshot();

  TrackPosition p;
  GetPositionBeyondRoute(p, route, 0, 1);
  EXPECT_EQ(p.node, f.Node(6));
  // Travel is along node 6, 100 m long, and nothing lies ahead. The position is put 0.1 m before
  // the node's end: 100 - 0.1 = 99.9, and z is 300 + 99.9 = 399.9.
  EXPECT_NEAR(p.nodeOffset, 99.9, 1e-4);
  EXPECT_EQ(p.direction, 0);
  EXPECT_NEAR(p.position.z, 399.9, 1e-3);
}

TEST(RoutePointLoopTest, ASearchRoundALoopWithoutPointsEnds) {
  // A ring V1 - J2 - V3 - J4 - V1 with spurs to end nodes; one route point on
  // a spur that the walk never reaches.
  TrackFixture f;
  const std::uint32_t s = f.Straight(100);
  const std::uint32_t v1 = f.Vector({s});
  const std::uint32_t j2 = f.Junction(2);
  const std::uint32_t v3 = f.Vector({s});
  const std::uint32_t j4 = f.Junction(2);
  const std::uint32_t spur = f.Vector({s});
  const std::uint32_t e6 = f.End();
  const std::uint32_t e7 = f.End();
  f.Connect(EndOf(v1), StartOf(j2));
  f.Connect(BranchOf(j2, 0), StartOf(v3));
  // v3 enters j4 at a branch and leaves by its stem to v1, so the ring closes. With j2 on branch 0
  // a walk never leaves it, and only a stop condition inside the search can end it.
  f.Connect(EndOf(v3), BranchOf(j4, 0));
  f.Connect(StartOf(j4), StartOf(v1));
  f.Connect(BranchOf(j2, 1), StartOf(spur));
  f.Connect(EndOf(spur), StartOf(e6));
  f.Connect(BranchOf(j4, 1), StartOf(e7));
  f.Build();

  // These are plain tests without the fixture, so the global route data is emptied by hand here
  // and again at the end.
  ClearRouteData();
  QELRoutePoint* point = NewRoutePoint(routePoints, true);
  point->type = kRoutePointExit;
  point->point1 = f.PositionOn(spur, 50);
  TakeRoutePointSnapshot();
  // Both ways round are tried, because the ring's junctions are passed facing in one direction and
  // trailing in the other.
  for (const std::uint8_t direction : {0, 1}) {
    TrackPosition p = f.PositionOn(v1, 50, direction);
    EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), nullptr) << int{direction};
  }
  // A station track whose far end lies on the spur: the walk for it goes
  // round the ring and gives up, and the near end stays the result.
  QELRoutePoint* track = NewRoutePoint(routePoints, true);
  track->type = kRoutePointStationTrack;
  track->point1 = f.PositionOn(v3, 30);
  track->point2 = f.PositionOn(spur, 70);
  TakeRoutePointSnapshot();
  TrackPosition p = f.PositionOn(v1, 50);
  EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), track);
  EXPECT_EQ(p.node, f.Node(v3));
  EXPECT_EQ(p.flags, kRoutePointAt1);
  // 50 m are left on v1, and the track's near end is 30 m into v3.
  EXPECT_NEAR(p.sectionLength, 80, 1e-3);

  // Switching j2 opens the spur, where the exit at 50 comes before the station track's end at 70.
  // The distance is 50 on v1 and 50 on the spur.
  f.Node(j2)->selectedBranch = 1;
  p = f.PositionOn(v1, 50);
  EXPECT_EQ(FindNextRoutePointAhead(p, 0, 0), point);
  EXPECT_NEAR(p.sectionLength, 100, 1e-3);
  ClearRouteData();
  routePointSnapshot = {};
}

// Platform and siding items placed by hand around an exit of the station "Main".
class StationTrackItemsTest : public RouteDataTest {
 protected:
  void SetUp() override {
    RouteDataTest::SetUp();
    const std::uint32_t s = f.Straight(200);
    node = f.Vector({s});
    f.Build();
    // Any items present are removed first, so that the ids given by Item start at 0 and match the
    // list positions.
    FreeTrackItems();
    exit = Exit("West", f.PositionOn(node, 100), {}, "Main");
  }
  void TearDown() override {
    FreeTrackItems();
    RouteDataTest::TearDown();
  }
  // A platform (or siding) item; x metres east of the exit.
  PlatformItem* Item(std::uint32_t kind, const char* name, std::uint32_t linked, float offset, float east,
                     bool onNode = true) {
    // The id is the place the item is about to take in trackItems. linked refers to such a place,
    // so the first item of a pair names one that does not exist yet.
    auto item = std::make_unique<PlatformItem>();
    PlatformItem* raw = item.get();
    item->kind = kind;
    item->id = static_cast<std::uint32_t>(trackItems.size());
    item->name = U16(name);
    item->station = u"Main";
    item->linkedItem = linked;
    item->offset = offset;
    item->node = onNode ? f.Node(node) : nullptr;
    const WorldPosition at = exit->point1.position;
    item->rTileX = at.tileX;
    item->rTileZ = at.tileZ;
    item->rX = at.x - east;
    // An arbitrary height that differs from the track's, so a test can tell that a point's y came
    // from the item.
    item->rY = 7;
    item->rZ = at.z;
    trackItems.push_back(std::move(item));
    // The count is a separate global and must follow each change of the list.
    trackItemCount = static_cast<std::uint32_t>(trackItems.size());
    return raw;
  }
  // Starts at 1 because the exit holds place 0, so the list shows what the generator added.
  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> out;
    for (std::uint32_t i = 1; i < routePoints.count; ++i) out.push_back(routePoints.Get(i)->name);
    return out;
  }
  TrackFixture f;
  std::uint32_t node = 0;
  QELRoutePoint* exit = nullptr;
};

TEST_F(StationTrackItemsTest, NamesLoseTheStationNameAndPairsGiveOnePoint) {
  Item(kItemPlatform, "Main 1", 1, 80, 10);     // 0
  Item(kItemPlatform, "main 1", 0, 20, 10);     // 1: the same pair from its other end
  Item(kItemSiding, "Main Main 2", 3, 10, 20);  // 2
  Item(kItemSiding, "x", 2, 30, 20);            // 3
  Item(kItemPlatform, " MAINline\t", 5, 0, 30); // 4: exactly at the radius
  Item(kItemPlatform, "y", 4, 5, 30);           // 5
  Item(kItemPlatform, "Zürich Main 3", 7, 1, 0);  // 6: kept as UTF-16
  Item(kItemPlatform, "z", 6, 2, 0);            // 7
  Item(kItemPlatform, "Far", 9, 0, 31);         // 8: outside the radius
  Item(kItemPlatform, "Far", 8, 0, 31);         // 9
  Item(kItemPlatform, "Unlinked", 99, 0, 0);    // 10: the other end isn't an item
  Item(kItemPlatform, "Lost", 12, 0, 0, false); // 11: without a node
  Item(kItemPlatform, "Lost end", 11, 0, 0);    // 12: its other end has no node
  Item(kItemPlatform, "Other", 14, 0, 0);       // 13
  trackItems.push_back(std::make_unique<TrackItem>());  // 14: a signal-less other kind
  trackItemCount = static_cast<std::uint32_t>(trackItems.size());

  // Seven names come from items 0 to 7. "Main 1" and "main 1" both give "1", so that pair adds one
  // point; the other three pairs carry two names each and add two. The station name goes wherever
  // it occurs, even inside "Zürich Main 3", along with outer blanks. Items 8 and 9 are 1 m too far
  // out, and items 10 to 13 lack a usable partner or a node.
  EXPECT_EQ(AddStationTrackRoutePoints(exit, 30), 7);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"1", u"2", u"x", u"line", u"y", u"Zürich 3", u"z"}))
      << "a pair whose ends carry different names gives a point per end";
  EXPECT_EQ(routeDataModified, 1);

  const QELRoutePoint* one = routePoints.Get(1);
  EXPECT_EQ(one->station, exit->station);
  // point1 comes from the item met first and point2 from its partner, in list order and not in
  // order of offset. Since 80 comes before 20 here, both directions are 1; for "2" the offsets are
  // 10 and 30, so they are 0.
  EXPECT_FLOAT_EQ(one->point1.nodeOffset, 80);
  EXPECT_FLOAT_EQ(one->point2.nodeOffset, 20);
  EXPECT_EQ(one->point1.direction, 1) << "point2 lies back along the node";
  EXPECT_EQ(one->point2.direction, 1);
  EXPECT_EQ(one->point1.position.y, 7);
  const QELRoutePoint* two = routePoints.Get(2);
  EXPECT_EQ(two->point1.direction, 0);
  EXPECT_EQ(two->point2.direction, 0);

  // Another station may have a point of the same name.
  QELRoutePoint* other = Exit("East", exit->point1, {}, "Other");
  EXPECT_EQ(AddStationTrackRoutePoints(exit, 30), 0);
  // Six items lie right at the exit, but only the Zürich pair is complete. The station is now
  // "Other", so "Main" is no longer cut and the name stays whole.
  EXPECT_EQ(AddStationTrackRoutePoints(other, 0.5f), 2) << "the Zürich pair's ends; the unlinked ones don't count";
  EXPECT_EQ(routePoints.Get(routePoints.count - 2)->name, u"Zürich Main 3");
}

// A name that is all station name would leave an empty one, which the route
// data file cannot read back.
TEST_F(StationTrackItemsTest, ATrackNamedAsItsStationIsNamedByItsItemNumber) {
  // With the station name cut off, these items have nothing left to be called, so an item number
  // takes the place of the name.
  Item(kItemPlatform, "Main", 1, 80, 10);       // 0
  Item(kItemPlatform, "main", 0, 20, 10);       // 1: the same pair from its other end
  Item(kItemSiding, "Main Main", 3, 10, 20);    // 2
  Item(kItemSiding, " MAIN\t", 2, 30, 20);      // 3
  Item(kItemPlatform, "Main 5", 5, 0, 0);       // 4: its other end alone is named as the station
  Item(kItemPlatform, "Main", 4, 5, 0);         // 5
  Item(kItemPlatform, "  ", 7, 40, 0);          // 6: no name at all
  Item(kItemPlatform, "", 6, 50, 0);            // 7

  // A pair shares the lower of its two numbers. Items 0 and 1 both come to "0" and give one point.
  // Item 5 becomes "4", not "5", which its partner "Main 5" already uses; under its own number it
  // would have been dropped as a duplicate.
  EXPECT_EQ(AddStationTrackRoutePoints(exit, 30), 5);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"0", u"2", u"5", u"4", u"6"}));
  const QELRoutePoint* first = FindRoutePoint(exit->station, u"0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->point2.nodeOffset, 20) << "item 1's end";
  // The numbers come out the same on each run while the items stay in place, so the points are
  // recognised and not added twice.
  EXPECT_EQ(AddStationTrackRoutePoints(exit, 30), 0);
}

}  // namespace
