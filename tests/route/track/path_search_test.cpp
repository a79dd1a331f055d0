// Path search and path extension on small graphs in memory (branch order,
// junction limit, direction mask, dead ends, a ring of track) and, on a real
// route, that every path found is walked along the track to its target.
#include "route/track/path_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "route/track/track_nodes.h"
#include "route/track_fixture.h"
#include "support/test_support.h"

namespace {

using testfixture::BranchOf;
using testfixture::EndOf;
using testfixture::StartOf;
using testfixture::TrackFixture;

// "J3f0": junction node 3 passed facing by branch 0 ("t": trailing);
// "V4@50+": a point on node 4 at 50 m running along the node ("-": against).
std::string Describe(const TrPathNode& n) {
  const TrackPosition& p = n.position;
  const std::string id = p.node ? std::to_string(p.node->id) : "?";
  if (p.flags == kPathNodeJunction) {
    return "J" + id + (p.direction == kPathFacing ? "f" : "t") + std::to_string(p.sectionIndex);
  }
  return "V" + id + "@" + std::to_string(static_cast<int>(std::lround(p.nodeOffset))) + (p.direction == 0 ? "+" : "-");
}

std::vector<std::string> Describe(TrPath& path) {
  std::vector<std::string> out;
  for (const TrPathNode* n = TrPathFirst(path); n; n = n->next) out.push_back(Describe(*n));
  return out;
}

std::vector<float> Distances(TrPath& path) {
  std::vector<float> out;
  for (const TrPathNode* n = TrPathFirst(path); n; n = n->next) out.push_back(n->distance);
  return out;
}

TrPathNode Point(const TrackPosition& p) {
  TrPathNode n;
  n.position = p;
  n.position.flags = kPathNodeVector;
  return n;
}

TrPathNode JunctionPass(TDBNode* junction, std::uint32_t branch, std::uint8_t pass) {
  TrPathNode n;
  TrackPositionAtNode(n.position, junction);
  n.position.flags = kPathNodeJunction;
  n.position.sectionIndex = branch;
  n.position.direction = pass;
  return n;
}

// E1 - V2 - J3 (trunk; three branches, main route 1)
//   J3 branch 0 - V4 - J8 branch 0
//   J3 branch 1 - V5 - J9 branch 0; J9 trunk - V11 - E12; J9 branch 1 - V13 - E14
//   J3 branch 2 - V6 - J8 branch 1
//   J8 trunk - V10 - E15
// Every vector node is 100 m long.
class PathSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::uint32_t s100 = f.Straight(100);
    e1 = f.End();
    v2 = f.Vector({s100});
    j3 = f.Junction(3, 1);
    v4 = f.Vector({s100});
    v5 = f.Vector({s100});
    v6 = f.Vector({s100});
    const std::uint32_t e7 = f.End();  // not linked: it keeps the ids as drawn above
    j8 = f.Junction(2, 0);
    j9 = f.Junction(2, 0);
    v10 = f.Vector({s100});
    v11 = f.Vector({s100});
    const std::uint32_t e12 = f.End();
    const std::uint32_t v13 = f.Vector({s100});
    const std::uint32_t e14 = f.End();
    const std::uint32_t e15 = f.End();
    f.Connect(StartOf(e1), StartOf(v2));
    f.Connect(EndOf(v2), StartOf(j3));
    f.Connect(BranchOf(j3, 0), StartOf(v4));
    f.Connect(EndOf(v4), BranchOf(j8, 0));
    f.Connect(BranchOf(j3, 1), StartOf(v5));
    f.Connect(EndOf(v5), BranchOf(j9, 0));
    f.Connect(StartOf(j9), StartOf(v11));
    f.Connect(EndOf(v11), StartOf(e12));
    f.Connect(BranchOf(j9, 1), StartOf(v13));
    f.Connect(EndOf(v13), StartOf(e14));
    f.Connect(BranchOf(j3, 2), StartOf(v6));
    f.Connect(EndOf(v6), BranchOf(j8, 1));
    f.Connect(StartOf(j8), StartOf(v10));
    f.Connect(EndOf(v10), StartOf(e15));
    (void)e7;
    f.Build();
  }

  TDBNode* N(std::uint32_t id) const { return f.Node(id); }
  void SetMainRoute(std::uint32_t junction, std::uint32_t branch) {
    N(junction)->mainRoute = branch;
    N(junction)->selectedBranch = branch;
  }

  // A path holding the given nodes.
  TrPath Holding(const std::vector<TrPathNode>& nodes) {
    TrPath path;
    InitTrPath(&path, 2);
    for (const TrPathNode& n : nodes) TrPathAppend(path, n);
    UpdateTrPathDistances(path);
    return path;
  }

  TrackFixture f;
  std::uint32_t e1, v2, j3, v4, v5, v6, j8, j9, v10, v11;
};

TEST_F(PathSearchTest, FacingJunctionsAreTriedMainRouteFirstThenInBranchOrder) {
  struct Case {
    std::uint32_t mainRoute;
    std::uint32_t targetNode;
    std::vector<std::string> path;
  } cases[] = {
      {0, 10, {"J3f0", "J8t0"}},
      {2, 10, {"J3f2", "J8t1"}},
      // The main route ends behind J9, which the result leaves out; then
      // branch 0 comes before branch 2.
      {1, 10, {"J3f0", "J8t0"}},
      {1, 11, {"J3f1", "J9t0"}},
      {0, 11, {"J3f1", "J9t0"}},  // past the dead end behind J8
      {2, 11, {"J3f1", "J9t0"}},
  };
  for (const Case& c : cases) {
    SetMainRoute(j3, c.mainRoute);
    TrackPosition start = f.PositionOn(v2, 40);
    const TrackPosition target = f.PositionOn(c.targetNode, 30);
    auto path = FindPath(start, target, 32, 0);
    ASSERT_NE(path, nullptr) << c.mainRoute << " " << c.targetNode;
    EXPECT_EQ(Describe(*path), c.path) << c.mainRoute << " " << c.targetNode;
    EXPECT_EQ(Distances(*path), (std::vector<float>{60, 160})) << c.mainRoute << " " << c.targetNode;
    EXPECT_EQ(start.direction, 0);
    EXPECT_EQ(N(j3)->selectedBranch, c.mainRoute);  // the search sets no junction
  }
}

TEST_F(PathSearchTest, JunctionLimit) {
  SetMainRoute(j3, 0);
  struct Case {
    bool fromJunction;
    std::int32_t limit;
    bool found;
  } cases[] = {
      {false, 2, false},  // two junctions need a limit of three
      {false, 3, true},
      {false, 0, true},  // 64
      {false, -5, true},
      {true, 2, true},   // the start's junction counts and raises the limit
      {true, 1, false},
  };
  for (const Case& c : cases) {
    TrackPosition start = f.PositionOn(v2, 40);
    if (c.fromJunction) TrackPositionAtNode(start, N(j3));
    auto path = FindPath(start, f.PositionOn(v10, 30), c.limit, 0);
    EXPECT_EQ(path != nullptr, c.found) << c.fromJunction << " " << c.limit;
    if (path) {
      EXPECT_EQ(Describe(*path), (std::vector<std::string>{"J3f0", "J8t0"}));
    }
  }
}

TEST_F(PathSearchTest, DirectionMask) {
  struct Case {
    std::uint32_t targetNode;
    std::uint8_t mask;
    bool found;
    std::uint8_t direction;
    std::vector<std::string> path;
  } cases[] = {
      {10, kSearchAlongNode, true, 0, {"J8t0"}},
      {10, kSearchAgainstNode, false, 5, {}},
      {2, kSearchAlongNode, false, 5, {}},
      {2, kSearchAgainstNode, true, 1, {"J3t0"}},
      {2, 0, true, 1, {"J3t0"}},
      {10, 0, true, 0, {"J8t0"}},
  };
  for (const Case& c : cases) {
    TrackPosition start = f.PositionOn(v4, 50);
    start.direction = 5;
    auto path = FindPath(start, f.PositionOn(c.targetNode, 30), 32, c.mask);
    ASSERT_EQ(path != nullptr, c.found) << c.targetNode << " " << int(c.mask);
    EXPECT_EQ(start.direction, c.direction) << c.targetNode << " " << int(c.mask);
    if (path) {
      EXPECT_EQ(Describe(*path), c.path);
    }
  }
}

TEST_F(PathSearchTest, StartAndTargetOnOneNode) {
  TrackPosition start = f.PositionOn(v2, 40);
  start.direction = 5;
  auto path = FindPath(start, f.PositionOn(v2, 10), 32, kSearchAlongNode);  // behind the start
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(TrPathCount(*path), 0);
  EXPECT_EQ(start.direction, 5);

  TrackPosition nowhere{};
  EXPECT_EQ(FindPath(nowhere, f.PositionOn(v2, 10), 32, 0), nullptr);
  EXPECT_EQ(FindPath(start, nowhere, 32, 0), nullptr);
}

// The ring of track_queries_test: J1 branch 0 - VA - J2 branch 0; J2 trunk -
// VB - J1 trunk; each junction's branch 1 leads to a spur and an end node.
// From S on V1 (100 m, a dead end behind it) to the target node VT. The
// points A's main route runs through the trailing points T1, T2 and T3 to M,
// its branch 1 straight to M; from M the line runs on facing through X and
// trailing through C1 and C2 to VT. Eight junctions by the main route, five
// by branch 1. The depth-first search runs into the limit on the main route
// after it has expanded X there, and then counts X as tried when branch 1
// reaches it; the search by junction count finds the five.
class PathBehindAnExpandedJunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::uint32_t s100 = f.Straight(100);
    auto vector = [&] { return f.Vector({s100}); };
    auto deadEnd = [&](testfixture::PinEnd from) {
      const std::uint32_t spur = vector();
      f.Connect(from, StartOf(spur));
      f.Connect(EndOf(spur), StartOf(f.End()));
    };
    v1 = vector();
    f.Connect(StartOf(v1), StartOf(f.End()));
    a = f.Junction(2);
    f.Connect(EndOf(v1), StartOf(a));
    // The main route: three trailing points, each with a spur on branch 1.
    std::uint32_t way = vector();
    f.Connect(BranchOf(a, 0), StartOf(way));
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t t = f.Junction(2);
      f.Connect(EndOf(way), BranchOf(t, 0));
      deadEnd(BranchOf(t, 1));
      way = vector();
      f.Connect(StartOf(t), StartOf(way));
      trailing.push_back(t);
    }
    m = f.Junction(2);
    f.Connect(EndOf(way), BranchOf(m, 0));
    const std::uint32_t direct = vector();
    f.Connect(BranchOf(a, 1), StartOf(direct));
    f.Connect(EndOf(direct), BranchOf(m, 1));
    const std::uint32_t vm = vector();
    f.Connect(StartOf(m), StartOf(vm));
    x = f.Junction(2);
    f.Connect(EndOf(vm), StartOf(x));
    deadEnd(BranchOf(x, 1));
    way = vector();
    f.Connect(BranchOf(x, 0), StartOf(way));
    for (std::uint32_t* c : {&c1, &c2}) {
      *c = f.Junction(2);
      f.Connect(EndOf(way), BranchOf(*c, 0));
      deadEnd(BranchOf(*c, 1));
      way = vector();
      f.Connect(StartOf(*c), StartOf(way));
    }
    vt = way;
    f.Connect(EndOf(vt), StartOf(f.End()));
    f.Build();
  }
  std::string J(std::uint32_t id, const char* pass) const { return "J" + std::to_string(id) + pass; }

  TrackFixture f;
  std::uint32_t v1 = 0, a = 0, m = 0, x = 0, c1 = 0, c2 = 0, vt = 0;
  std::vector<std::uint32_t> trailing;
};

TEST_F(PathBehindAnExpandedJunctionTest, FindsAPathThroughFewerJunctionsThanTheLimit) {
  const std::vector<std::string> byBranch1 = {J(a, "f1"), J(m, "t1"), J(x, "f0"), J(c1, "t0"), J(c2, "t0")};
  const std::vector<std::string> byMainRoute = {J(a, "f0"),  J(trailing[0], "t0"), J(trailing[1], "t0"),
                                                J(trailing[2], "t0"), J(m, "t0"), J(x, "f0"), J(c1, "t0"), J(c2, "t0")};
  struct Case {
    std::int32_t limit;
    std::uint8_t mask;
    std::vector<std::string> path;  // empty: none
    std::vector<float> distances;
  } cases[] = {
      {8, 0, byBranch1, {50, 150, 250, 350, 450}},
      {6, kSearchAlongNode, byBranch1, {50, 150, 250, 350, 450}},
      {5, 0, {}, {}},                  // five junctions need a limit of six
      {8, kSearchAgainstNode, {}, {}},  // the dead end behind S
      // Found by the depth-first search as before: the main route first.
      {9, 0, byMainRoute, {50, 150, 250, 350, 450, 550, 650, 750}},
      {0, 0, byMainRoute, {50, 150, 250, 350, 450, 550, 650, 750}},
  };
  for (const Case& c : cases) {
    TrackPosition start = f.PositionOn(v1, 50, 1);
    const std::string what = "limit " + std::to_string(c.limit) + " mask " + std::to_string(c.mask);
    auto path = FindPath(start, f.PositionOn(vt, 50), c.limit, c.mask);
    if (c.path.empty()) {
      EXPECT_EQ(path, nullptr) << what;
      continue;
    }
    ASSERT_NE(path, nullptr) << what;
    EXPECT_EQ(Describe(*path), c.path) << what;
    const std::vector<float> distances = Distances(*path);
    ASSERT_EQ(distances.size(), c.distances.size()) << what;
    for (std::size_t i = 0; i < distances.size(); ++i) EXPECT_NEAR(distances[i], c.distances[i], 1e-3) << what << " " << i;
    EXPECT_EQ(start.direction, 0) << what;
  }
}

class PathRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const testfixture::Ring ring = testfixture::BuildRing(f);
    j1 = ring.j1;
    j2 = ring.j2;
    va = ring.va;
    vb = ring.vb;
    spur1 = ring.spur1;
    spur2 = ring.spur2;
  }
  TrackFixture f;
  std::uint32_t j1, j2, va, vb, spur1, spur2;
};

TEST_F(PathRingTest, ComingRoundTheRingDropsWhatWasRecordedOnIt) {
  // Round the ring from J1's main route back to its trunk, then its spur:
  // the trailing pass of J2 on the way round is not part of the path.
  TrackPosition start = f.PositionOn(vb, 10);
  auto path = FindPath(start, f.PositionOn(spur1, 50), 32, 0);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(Describe(*path), (std::vector<std::string>{"J1f1"}));
  EXPECT_EQ(Distances(*path), (std::vector<float>{90}));
  EXPECT_EQ(start.direction, 0);

  // J2's spur: not along VB (J1 is exhausted after its spur), but against it.
  start = f.PositionOn(vb, 10);
  path = FindPath(start, f.PositionOn(spur2, 50), 32, 0);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(Describe(*path), (std::vector<std::string>{"J2f1"}));
  EXPECT_EQ(Distances(*path), (std::vector<float>{10}));
  EXPECT_EQ(start.direction, 1);
}

TEST_F(PathRingTest, ExtendingRoundARingWithoutEndLeavesThePath) {
  TrPath path;
  InitTrPath(&path, 2);
  TrPathAppend(path, Point(f.PositionOn(vb, 10)));
  ExtendTrPath(path, TrPathFirst(path), 0, nullptr);
  EXPECT_EQ(Describe(path), (std::vector<std::string>{"V4@10+"}));
  DestroyTrPath(&path, 0);
}

TEST_F(PathSearchTest, ExtendTrPathWalksAsTheJunctionsLie) {
  SetMainRoute(j3, 1);
  N(j3)->selectedBranch = 0;
  const TrackPosition s = f.PositionOn(v2, 40);
  const TrackPosition target = f.PositionOn(v10, 30);
  struct Case {
    std::uint8_t mainRoute;
    const TrackPosition* target;
    std::vector<std::string> path;
    std::vector<float> distances;
  } cases[] = {
      // Two branches of J3 lead to J8: a point half way along V4 tells them apart.
      {0, nullptr, {"V2@40+", "J3f0", "V4@50+", "J8t0", "V10@100+"}, {0, 60, 110, 160, 260}},
      {1, nullptr, {"V2@40+", "J3f1", "J9t0", "V11@100+"}, {0, 60, 160, 260}},
      {0, &target, {"V2@40+", "J3f0", "V4@50+", "J8t0", "V10@30+"}, {0, 60, 110, 160, 190}},
  };
  for (const Case& c : cases) {
    TrPath path = Holding({Point(s)});
    ExtendTrPath(path, TrPathFirst(path), c.mainRoute, c.target);
    EXPECT_EQ(Describe(path), c.path) << int(c.mainRoute);
    EXPECT_EQ(Distances(path), c.distances) << int(c.mainRoute);
    EXPECT_EQ(N(j3)->selectedBranch, 0u);
    DestroyTrPath(&path, 0);
  }
}

TEST_F(PathSearchTest, ExtendTrPathStopsWhereItMeetsThePath) {
  N(j3)->selectedBranch = 0;
  const TrPathNode s = Point(f.PositionOn(v2, 40));
  const TrPathNode ahead = Point(f.PositionOn(v4, 70));
  const TrPathNode backward = Point(f.PositionOn(v4, 70, 1));
  const TrPathNode x = Point(f.PositionOn(v10, 70));
  struct Case {
    const char* what;
    std::vector<TrPathNode> nodes;
    std::uint32_t startIndex;
    std::vector<std::string> path;
  } cases[] = {
      {"a point ahead running the same way", {s, ahead}, 0, {"V2@40+", "J3f0", "V4@70+"}},
      {"a point running the other way is passed", {s, backward}, 0, {"V2@40+", "J3f0", "V4@50+", "J8t0", "V10@100+"}},
      {"a turning point",
       {s, JunctionPass(N(j3), 0, kPathFacing), backward, JunctionPass(N(j3), 0, kPathTrailing)},
       1,
       {"V2@40+", "J3f0", "V4@70-", "J3t0"}},
      {"a point before the start is not met", {ahead, s}, 1, {"V4@70+", "V2@40+", "J3f0", "V4@50+", "J8t0", "V10@100+"}},
      // The junction met keeps its place; its branch is set to the one arrived by.
      {"a junction passed the same way", {s, JunctionPass(N(j8), 1, kPathTrailing), x}, 0,
       {"V2@40+", "J3f0", "V4@50+", "J8t0", "V10@70+"}},
      {"a junction passed the other way is not met", {s, JunctionPass(N(j8), 0, kPathFacing), x}, 0,
       {"V2@40+", "J3f0", "V4@50+", "J8t0", "V10@70+"}},
  };
  for (const Case& c : cases) {
    TrPath path = Holding(c.nodes);
    TrPathNode* start = TrPathFirst(path);
    for (std::uint32_t i = 0; i < c.startIndex; ++i) start = start->next;
    ExtendTrPath(path, start, 0, nullptr);
    EXPECT_EQ(Describe(path), c.path) << c.what;
    DestroyTrPath(&path, 0);
  }
}

TEST_F(PathSearchTest, ExtendTrPathFromAJunctionNode) {
  N(j3)->selectedBranch = 2;  // a facing node goes on by its own branch
  TrPath path = Holding({Point(f.PositionOn(v2, 40)), JunctionPass(N(j3), 0, kPathFacing)});
  ExtendTrPath(path, TrPathFirst(path)->next, 0, nullptr);
  EXPECT_EQ(Describe(path), (std::vector<std::string>{"V2@40+", "J3f0", "V4@50+", "J8t0", "V10@100+"}));
  DestroyTrPath(&path, 0);

  // A trailing node goes on through the trunk.
  path = Holding({Point(f.PositionOn(v4, 40, 1)), JunctionPass(N(j3), 0, kPathTrailing)});
  ExtendTrPath(path, TrPathFirst(path)->next, 0, nullptr);
  EXPECT_EQ(Describe(path), (std::vector<std::string>{"V4@40-", "J3t0", "V2@0-"}));
  DestroyTrPath(&path, 0);
}

// The positions half way along every vector node of the loaded route.
std::vector<TrackPosition> NodeMiddles() {
  std::vector<TrackPosition> positions;
  for (TDBNode& node : trackNodes) {
    if (node.type != kNodeVector) continue;
    TrackPosition p{};
    p.node = &node;
    p.nodeOffset = node.length / 2;
    EXPECT_TRUE(RebaseTrackPosition(p)) << node.id;
    positions.push_back(p);
  }
  return positions;
}

// The path is the walk along the track that the junctions give once they are
// set to its branches: the same junctions passed the same ways, at the same
// distances, ending at the target.
void ExpectWalkedToTarget(TrPath& path, const TrackPosition& start, const TrackPosition& target) {
  std::vector<std::uint32_t> saved;
  for (const TDBNode& n : trackNodes) saved.push_back(n.selectedBranch);
  for (const TrPathNode* n = TrPathFirst(path); n; n = n->next) {
    if (n->position.direction == kPathFacing) n->position.node->selectedBranch = n->position.sectionIndex;
  }
  TrPath walk;
  InitTrPath(&walk, 4);
  TrPathAppend(walk, Point(start));
  ExtendTrPath(walk, TrPathFirst(walk), 0, &target);
  for (std::size_t i = 0; i < trackNodes.size(); ++i) trackNodes[i].selectedBranch = saved[i];

  const std::string pair = std::to_string(start.node->id) + " -> " + std::to_string(target.node->id);
  const TrPathNode* tail = TrPathTail(walk);
  ASSERT_NE(tail, nullptr) << pair;
  EXPECT_EQ(tail->position.node, target.node) << pair;
  EXPECT_FLOAT_EQ(tail->position.nodeOffset, target.nodeOffset) << pair;
  std::vector<std::string> walked;
  std::vector<float> walkedDistances;
  for (const TrPathNode* n = TrPathFirst(walk); n; n = n->next) {
    if (n->position.flags != kPathNodeJunction) continue;
    walked.push_back(Describe(*n));
    walkedDistances.push_back(n->distance);
  }
  ASSERT_EQ(walked, Describe(path)) << pair;
  const std::vector<float> distances = Distances(path);
  for (std::size_t i = 0; i < distances.size(); ++i) {
    EXPECT_NEAR(walkedDistances[i], distances[i], 0.01f + distances[i] * 1e-5f) << pair << " junction " << i;
  }
  DestroyTrPath(&walk, 0);
}

// Every path FindPath finds is the walk along the track that the junctions
// give once they are set to the path's branches.
TEST(PathSearchRealRouteTest, EveryPathFoundIsWalkedToItsTarget) {
  const std::filesystem::path folder = testsupport::Dk24Folder();
  if (folder.empty()) GTEST_SKIP() << "dk24test fixture absent";
  testfixture::LoadedRoute route(folder, u"ROUTES\\OR_DK24TEST\\", u"dk24test");
  ASSERT_TRUE(route.loaded());

  const std::vector<TrackPosition> positions = NodeMiddles();
  int found = 0, throughJunctions = 0;
  for (const TrackPosition& from : positions) {
    for (const TrackPosition& target : positions) {
      if (from.node == target.node) continue;
      TrackPosition start = from;
      auto path = FindPath(start, target, 32, 0);
      if (!path) continue;
      ++found;
      throughJunctions += TrPathCount(*path) > 0;
      ExpectWalkedToTarget(*path, start, target);
    }
  }
  EXPECT_GT(throughJunctions, 100);
  RecordProperty("paths", found);
}

// Between every pair of node middles, at every limit from 2 to 16: once a
// path through k junctions is found at some limit, every limit above k finds
// one, and the one found at limit k + 1 is walked to its target.
TEST(PathSearchRealRouteTest, NoPathThroughFewerJunctionsThanTheLimitIsMissed) {
  const std::filesystem::path folder = testsupport::Dk24Folder();
  if (folder.empty()) GTEST_SKIP() << "dk24test fixture absent";
  testfixture::LoadedRoute route(folder, u"ROUTES\\OR_DK24TEST\\", u"dk24test");
  ASSERT_TRUE(route.loaded());

  constexpr std::int32_t kMaxLimit = 16;
  const std::vector<TrackPosition> positions = NodeMiddles();
  int joined = 0;
  for (const TrackPosition& from : positions) {
    for (const TrackPosition& target : positions) {
      if (from.node == target.node) continue;
      std::int32_t fewest = kMaxLimit;
      for (std::int32_t limit = 2; limit <= kMaxLimit; ++limit) {
        TrackPosition start = from;
        auto path = FindPath(start, target, limit, 0);
        if (path) fewest = std::min(fewest, TrPathCount(*path));
      }
      if (fewest == kMaxLimit) continue;
      ++joined;
      const std::string pair = std::to_string(from.node->id) + " -> " + std::to_string(target.node->id);
      for (std::int32_t limit = fewest + 1; limit <= kMaxLimit; ++limit) {
        TrackPosition start = from;
        auto path = FindPath(start, target, limit, 0);
        ASSERT_NE(path, nullptr) << pair << " limit " << limit << ": a path through " << fewest << " exists";
        EXPECT_LT(TrPathCount(*path), limit) << pair;
        if (limit == fewest + 1) ExpectWalkedToTarget(*path, start, target);
      }
    }
  }
  EXPECT_GT(joined, 100);
}

// The sample route's layout is in sample/README.md.
class SampleLinePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testsupport::SampleMstsFolder() / "ROUTES" / "SampleLine" / "SampleLine.tdb")) {
      GTEST_SKIP() << "sample route absent";
    }
    route = std::make_unique<testfixture::LoadedRoute>(testsupport::SampleMstsFolder(), u"ROUTES\\SampleLine\\",
                                                       u"sampleline");
    ASSERT_TRUE(route->loaded());
  }
  static TrackPosition On(std::uint32_t node, float offset, std::uint8_t direction = 0) {
    TrackPosition p{};
    p.node = &trackNodes[node - 1];
    p.nodeOffset = offset;
    p.direction = direction;
    EXPECT_TRUE(RebaseTrackPosition(p)) << node << " " << offset;
    return p;
  }
  std::unique_ptr<testfixture::LoadedRoute> route;
};

TEST_F(SampleLinePathTest, FindPath) {
  struct Case {
    std::uint32_t fromNode;
    std::uint32_t toNode;
    std::vector<std::string> path;
    std::vector<float> distances;
  } cases[] = {
      {2, 13, {"J3f1", "J6t0", "J8f1", "J12f0"}, {524.533f, 774.533f, 924.533f, 1336.799f}},
      // Round the balloon and back south: the return through its points,
      // entered from a branch of the last facing junction, is not recorded.
      {11, 7, {"J12f0", "J8t1"}, {312.266f, 1574.147f}},
      // Main routes lead round the balloon and back to the south end; the
      // search backs out of it and the goods siding before the goods spur.
      {5, 14, {"J6t1", "J8f2"}, {150.531f, 300.531f}},
  };
  for (const Case& c : cases) {
    TrackPosition start = On(c.fromNode, 100);
    auto path = FindPath(start, On(c.toNode, 50), 32, kSearchAlongNode);
    ASSERT_NE(path, nullptr) << c.fromNode << " -> " << c.toNode;
    EXPECT_EQ(Describe(*path), c.path) << c.fromNode << " -> " << c.toNode;
    const std::vector<float> distances = Distances(*path);
    ASSERT_EQ(distances.size(), c.distances.size());
    for (std::size_t i = 0; i < distances.size(); ++i) EXPECT_NEAR(distances[i], c.distances[i], 1e-2) << i;
  }
}

TEST_F(SampleLinePathTest, ExtendTrPathRoundTheBalloon) {
  // The walk of sample/README.md with every junction at its main route;
  // points half way along tell apart the branches that meet again, and the
  // reversing loop's points are passed trailing by the branch arrived on.
  TrPath path;
  InitTrPath(&path, 2);
  TrPathAppend(path, Point(On(2, 100)));
  ExtendTrPath(path, TrPathFirst(path), 1, nullptr);
  EXPECT_EQ(Describe(path), (std::vector<std::string>{"V2@100+", "J3f1", "V4@125+", "J6t0", "J8f1", "J12f0", "V13@425+",
                                                      "J12t1", "J8t1", "J6f0", "V4@125-", "J3t1", "V2@0-"}));
  const float length = 524.533f + 250 + 150 + 412.266f + 849.615f + 412.266f + 150 + 250 + 624.533f;
  EXPECT_NEAR(TrPathTail(path)->distance, length, 1e-2);
  DestroyTrPath(&path, 0);
}

}  // namespace
