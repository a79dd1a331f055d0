// Track paths: the node list in its storage (growth keeps the list intact),
// removal, splicing, the search for a junction's nodes, and distances.
#include "route/track/track_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "route/track/track_nodes.h"
#include "route/track_fixture.h"
#include "support/test_support.h"

namespace {

using testfixture::BranchOf;
using testfixture::EndOf;
using testfixture::StartOf;
using testfixture::TrackFixture;

// The tags in list order, checking the back links on the way.
std::vector<float> Tags(TrPath& path) {
  std::vector<float> tags;
  const TrPathNode* prev = nullptr;
  for (const TrPathNode* n = TrPathFirst(path); n != nullptr; n = n->next) {
    EXPECT_EQ(n->prev, prev);
    tags.push_back(n->position.sectionOffset);
    prev = n;
  }
  EXPECT_EQ(TrPathTail(path), prev);
  return tags;
}

// A vector point told apart by a tag in its section offset, which the
// distance updates leave alone.
TrPathNode Node(float tag) {
  TrPathNode n;
  n.position.flags = kPathNodeVector;
  n.position.sectionOffset = tag;
  return n;
}

TEST(TrPathTest, InitAppendAndQueries) {
  TrPath path;
  InitTrPath(&path, 4);
  EXPECT_EQ(path.slotsUsed, 0u);
  EXPECT_EQ(path.slotsSpare, 4u);
  EXPECT_EQ(TrPathCount(path), 0);
  EXPECT_EQ(TrPathTail(path), nullptr);
  EXPECT_EQ(TrPathFirst(path), nullptr);

  TrPathNode* a = TrPathAppend(path, Node(1));
  TrPathNode* b = TrPathAppend(path, Node(2));
  TrPathNode* e = TrPathAppendEmpty(path);
  EXPECT_EQ(a, &path.storage[0]);
  EXPECT_EQ(TrPathCount(path), 3);
  EXPECT_EQ(TrPathIndexOf(path, b), 1);
  EXPECT_EQ(TrPathNodeIndex(path, e), 2);
  EXPECT_EQ(TrPathNodeIndex(path, nullptr), -1);
  EXPECT_EQ(e->position.flags, 0u);
  EXPECT_EQ(e->position.node, nullptr);
  TrPathNode foreign;
  EXPECT_EQ(TrPathIndexOf(path, &foreign), -1);
  EXPECT_EQ(TrPathNodeIndex(path, &foreign), -1);
  EXPECT_EQ(Tags(path), (std::vector<float>{1, 2, 0}));

  TrPath empty;
  InitTrPathEmpty(&empty);
  EXPECT_EQ(TrPathCount(empty), 0);
  EXPECT_EQ(TrPathInsertAfter(empty, Node(1), a), nullptr);  // no storage and an after given
  EXPECT_EQ(TrPathInsertAfter(path, Node(1), &foreign), nullptr);
  TrPathNode* grown = TrPathAppend(empty, Node(5));  // grows from nothing
  EXPECT_EQ(grown, &empty.storage[0]);
  EXPECT_EQ(Tags(empty), (std::vector<float>{5}));

  TrPath* owned = InitTrPath(new TrPath, 2);
  TrPathAppend(*owned, Node(1));
  DestroyTrPath(owned, kDestroyPathRecord);
  DestroyTrPath(&path, 0);
  EXPECT_TRUE(path.storage.empty());
}

TEST(TrPathTest, PushFrontOnFullStorageGrowsByEight) {
  TrPath path;
  InitTrPath(&path, 2);
  TrPathAppend(path, Node(1));
  TrPathAppend(path, Node(2));
  TrPathPushFront(path, Node(0));
  EXPECT_EQ(path.storage.size(), 10u);
  EXPECT_EQ(path.slotsUsed, 3u);
  EXPECT_EQ(path.slotsSpare, 7u);
  EXPECT_EQ(Tags(path), (std::vector<float>{0, 1, 2}));
  // Backwards from the last node through every node to the new first one.
  std::vector<float> back;
  for (const TrPathNode* n = TrPathTail(path); n != nullptr; n = n->prev) back.push_back(n->position.sectionOffset);
  EXPECT_EQ(back, (std::vector<float>{2, 1, 0}));
  EXPECT_EQ(TrPathFirst(path)->next->position.sectionOffset, 1);

  // A null after pushes to the front and returns the first node.
  EXPECT_EQ(TrPathInsertAfter(path, Node(-1), nullptr), &path.storage[0]);
  EXPECT_EQ(Tags(path), (std::vector<float>{-1, 0, 1, 2}));
}

TEST(TrPathTest, GrowthKeepsTheListInOrder) {
  TrPath path;
  InitTrPath(&path, 1);
  TrPathAppend(path, Node(0));
  std::vector<float> expected{0};
  // Insertions at changing places, each copied from a node of the path itself.
  for (int i = 1; i < 40; ++i) {
    TrPathNode* after = TrPathFirst(path);
    for (int k = 0; k < i / 2; ++k) after = after->next;
    const std::int32_t at = TrPathIndexOf(path, after);
    TrPathNode source = Node(static_cast<float>(i));
    TrPathNode* inserted = TrPathInsertAfter(path, source, after);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(TrPathIndexOf(path, inserted), at + 1);
    expected.insert(expected.begin() + at + 1, static_cast<float>(i));
  }
  EXPECT_EQ(Tags(path), expected);
  EXPECT_EQ(path.slotsUsed + path.slotsSpare, path.storage.size());
  // A node copied from the path itself survives the growth it causes.
  while (path.slotsSpare > 0) TrPathAppend(path, Node(99));
  TrPathNode* copied = TrPathAppend(path, *TrPathFirst(path));
  EXPECT_EQ(copied->position.sectionOffset, 0);
}

TEST(TrPathTest, RemoveNodes) {
  TrPath path;
  InitTrPath(&path, 4);
  TrPathNode* only = TrPathAppend(path, Node(1));
  EXPECT_EQ(TrPathRemoveNode(path, only), nullptr);
  EXPECT_EQ(TrPathCount(path), 0);
  EXPECT_EQ(path.slotsUsed, 0u);
  EXPECT_EQ(path.slotsSpare, 4u);

  TrPathAppend(path, Node(1));
  TrPathNode* second = TrPathAppend(path, Node(2));
  TrPathAppend(path, Node(3));
  TrPathNode* slot0 = TrPathFirst(path);
  EXPECT_EQ(TrPathRemoveNode(path, slot0), slot0);  // the second moved into slot 0
  EXPECT_EQ(slot0->position.sectionOffset, 2);
  EXPECT_EQ(Tags(path), (std::vector<float>{2, 3}));
  EXPECT_EQ(TrPathRemoveNode(path, second), nullptr);  // its slot no longer in the list

  // Removing the last node and giving its slot back reuses the slot.
  TrPathNode* last = TrPathTail(path);
  const std::int32_t slot = TrPathNodeIndex(path, last);
  EXPECT_EQ(TrPathRemoveNode(path, last), nullptr);
  EXPECT_TRUE(TrPathGiveBackSlot(path, last));
  EXPECT_FALSE(TrPathGiveBackSlot(path, last));  // not the last slot in use any more
  EXPECT_EQ(TrPathNodeIndex(path, TrPathAppend(path, Node(4))), slot);
  EXPECT_EQ(Tags(path), (std::vector<float>{2, 4}));
  EXPECT_FALSE(TrPathGiveBackSlot(path, TrPathTail(path)));  // still linked
}

std::vector<TrPathNode> Chain(std::initializer_list<float> tags) {
  std::vector<TrPathNode> chain;
  for (float t : tags) chain.push_back(Node(t));
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i].next = &chain[i + 1];
  return chain;
}

TEST(TrPathTest, SpliceCases) {
  struct Case {
    const char* name;
    int after;   // list position, -1 for null
    int before;  // list position, -1 for null
    std::vector<float> expected;
  } cases[] = {
      {"both null: only the chain", -1, -1, {7, 8}},
      {"between two nodes", 0, 3, {1, 7, 8, 4}},
      {"after with a null before ends with the chain", 1, -1, {1, 2, 7, 8}},
      {"null after puts the chain in front of before", -1, 0, {7, 8, 1, 2, 3, 4}},
      {"null after drops what lies in front of before", -1, 2, {7, 8, 3, 4}},
      {"nothing dropped", 1, 2, {1, 2, 7, 8, 3, 4}},
  };
  for (const Case& c : cases) {
    for (std::uint32_t room : {4u, 6u, 20u}) {  // full, just enough, plenty
      TrPath path;
      InitTrPath(&path, room);
      std::vector<TrPathNode*> nodes;
      for (float t : {1, 2, 3, 4}) nodes.push_back(TrPathAppend(path, Node(t)));
      std::vector<TrPathNode> chain = Chain({7, 8});
      ASSERT_TRUE(TrPathSplice(path, &chain[0], c.after >= 0 ? nodes[c.after] : nullptr,
                               c.before >= 0 ? nodes[c.before] : nullptr))
          << c.name;
      EXPECT_EQ(Tags(path), c.expected) << c.name << " room " << room;
      EXPECT_EQ(path.slotsUsed + path.slotsSpare, path.storage.size());
      if (room == 4) {
        EXPECT_EQ(path.slotsSpare, 512u) << c.name;
      }
      EXPECT_EQ(chain[0].next, &chain[1]);  // the chain stays as it was
    }
  }

  TrPath path;
  InitTrPath(&path, 8);
  std::vector<TrPathNode*> nodes;
  for (float t : {1, 2, 3}) nodes.push_back(TrPathAppend(path, Node(t)));
  std::vector<TrPathNode> chain = Chain({7});
  TrPathNode foreign;
  EXPECT_FALSE(TrPathSplice(path, &chain[0], nodes[2], nodes[1]));  // before in front of after
  EXPECT_FALSE(TrPathSplice(path, &chain[0], &foreign, nullptr));
  EXPECT_EQ(Tags(path), (std::vector<float>{1, 2, 3}));
  // An empty chain just drops the nodes in between; an empty path takes a chain.
  EXPECT_TRUE(TrPathSplice(path, nullptr, nodes[0], nodes[2]));
  EXPECT_EQ(Tags(path), (std::vector<float>{1, 3}));
  EXPECT_TRUE(TrPathSplice(path, nullptr, nullptr, nullptr));
  EXPECT_EQ(TrPathCount(path), 0);
  EXPECT_TRUE(TrPathSplice(path, &chain[0], nullptr, nullptr));
  EXPECT_EQ(Tags(path), (std::vector<float>{7}));
  // A chain taken from the path's own nodes.
  TrPathAppend(path, Node(8));
  EXPECT_TRUE(TrPathSplice(path, TrPathFirst(path), TrPathTail(path), nullptr));
  EXPECT_EQ(Tags(path), (std::vector<float>{7, 8, 7, 8}));
}

// V1 (100) -> J2 trunk; J2 branch 0 -> V3 (50) -> J4 trunk; J2 branch 1 ->
// V5 (80) met at its end.
struct Graph {
  TrackFixture f;
  std::uint32_t v1, j2, v3, j4, v5;
  Graph() {
    const std::uint32_t s100 = f.Straight(100), s50 = f.Straight(50), s80 = f.Straight(80);
    v1 = f.Vector({s100});
    j2 = f.Junction(2);
    v3 = f.Vector({s50});
    j4 = f.Junction(2);
    v5 = f.Vector({s80});
    f.Connect(EndOf(v1), StartOf(j2));
    f.Connect(BranchOf(j2, 0), StartOf(v3));
    f.Connect(EndOf(v3), StartOf(j4));
    f.Connect(BranchOf(j2, 1), EndOf(v5));
    f.Build();
  }
  TrPathNode Junction(std::uint32_t id, std::uint32_t branch, std::uint8_t direction) const {
    TrPathNode n;
    TrackPositionAtNode(n.position, f.Node(id));
    n.position.flags = kPathNodeJunction;
    n.position.sectionIndex = branch;
    n.position.direction = direction;
    return n;
  }
  TrPathNode Point(std::uint32_t id, float offset, std::uint8_t direction) const {
    TrPathNode n;
    n.position = f.PositionOn(id, offset, direction);
    n.position.flags = kPathNodeVector;
    return n;
  }
};

TEST(TrPathTest, DistancesAlongThePath) {
  Graph g;
  TrPath path;
  InitTrPath(&path, 8);
  TrPathAppend(path, g.Point(g.v1, 30, 0));
  TrPathAppend(path, g.Junction(g.j2, 0, kPathFacing));  // at V1's end: +70
  TrPathAppend(path, g.Junction(g.j4, 0, kPathFacing));  // the whole of V3: +50
  UpdateTrPathDistances(path);
  std::vector<float> d;
  for (const TrPathNode* n = TrPathFirst(path); n != nullptr; n = n->next) d.push_back(n->distance);
  EXPECT_EQ(d, (std::vector<float>{0, 70, 120}));

  // Facing out by branch 1 into V5 met at its end, turning back there.
  TrPath turn;
  InitTrPath(&turn, 2);
  TrPathAppend(turn, g.Point(g.v1, 30, 0));
  TrPathAppend(turn, g.Junction(g.j2, 1, kPathFacing));  // +70
  TrPathAppend(turn, g.Point(g.v5, 60, 1));              // from V5's end: +20
  TrPathAppend(turn, g.Point(g.v5, 70, 0));              // turned back: +10
  TrPathAppend(turn, g.Junction(g.j2, 1, kPathTrailing));  // arrives by branch 1 at V5's end: +10
  TrPathAppend(turn, g.Point(g.v1, 90, 1));              // out by the trunk at V1's end: +10
  TrPathPushFront(turn, g.Point(g.v1, 10, 0));           // recomputes: +20 in front
  d.clear();
  for (const TrPathNode* n = TrPathFirst(turn); n != nullptr; n = n->next) d.push_back(n->distance);
  EXPECT_EQ(d, (std::vector<float>{0, 20, 90, 110, 120, 130, 140}));
}

TEST(TrPathTest, FindPathNodeAtJunction) {
  Graph g;
  TrPath path;
  InitTrPath(&path, 8);
  TrPathNode* first = TrPathAppend(path, g.Junction(g.j2, 0, kPathFacing));
  TrPathAppend(path, g.Junction(g.j4, 0, kPathFacing));
  TrPathNode* trailing = TrPathAppend(path, g.Junction(g.j2, 1, kPathTrailing));
  TrPathNode* last = TrPathAppend(path, g.Junction(g.j2, 0, kPathFacing));
  TrPathAppend(path, g.Point(g.v1, 5, 0));
  const TDBNode* j2 = g.f.Node(g.j2);
  EXPECT_EQ(FindPathNodeAtJunction(path, j2, nullptr, 0, -1), last);
  EXPECT_EQ(FindPathNodeAtJunction(path, j2, nullptr, 1, -1), trailing);
  EXPECT_EQ(FindPathNodeAtJunction(path, j2, nullptr, 1, kPathTrailing), first);
  EXPECT_EQ(FindPathNodeAtJunction(path, j2, nullptr, 0, kPathFacing), trailing);
  EXPECT_EQ(FindPathNodeAtJunction(path, j2, trailing, 0, -1), trailing);  // the start counts
  EXPECT_EQ(FindPathNodeAtJunction(path, j2, nullptr, 3, -1), nullptr);
  EXPECT_EQ(FindPathNodeAtJunction(path, g.f.Node(g.v3), nullptr, 0, -1), nullptr);
}

// Paths over the sample route (sample/README.md), loaded for each test.
class SampleLineTrPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path msts = testsupport::SampleMstsFolder();
    if (!std::filesystem::exists(msts / "ROUTES" / "SampleLine" / "SampleLine.tdb")) GTEST_SKIP() << "sample route absent";
    route_ = std::make_unique<testfixture::LoadedRoute>(msts, u"ROUTES\\SampleLine\\", u"sampleline");
    ASSERT_TRUE(route_->loaded());
  }
  static TDBNode* NodeOf(std::uint32_t id) { return &trackNodes[id - 1]; }
  static TrPathNode Junction(std::uint32_t id, std::uint32_t branch, std::uint8_t direction) {
    TrPathNode n;
    TrackPositionAtNode(n.position, NodeOf(id));
    n.position.flags = kPathNodeJunction;
    n.position.sectionIndex = branch;
    n.position.direction = direction;
    return n;
  }
  static TrPathNode Point(std::uint32_t id, float offset, std::uint8_t direction) {
    TrPathNode n;
    n.position.node = NodeOf(id);
    n.position.nodeOffset = offset;
    n.position.direction = direction;
    EXPECT_TRUE(RebaseTrackPosition(n.position));
    n.position.flags = kPathNodeVector;
    return n;
  }
  // The distances after UpdateTrPathDistances over the nodes in this order.
  static std::vector<float> DistancesOf(const std::vector<TrPathNode>& nodes) {
    TrPath path;
    InitTrPath(&path, static_cast<std::uint32_t>(nodes.size()));
    for (const TrPathNode& n : nodes) TrPathAppend(path, n);
    UpdateTrPathDistances(path);
    std::vector<float> d;
    for (const TrPathNode* n = TrPathFirst(path); n != nullptr; n = n->next) d.push_back(n->distance);
    DestroyTrPath(&path, 0);
    return d;
  }

 private:
  std::unique_ptr<testfixture::LoadedRoute> route_;
};

// North from node 2 through the platform 1 road, and round the balloon loop
// (junction to junction).
TEST_F(SampleLineTrPathTest, Distances) {
  const std::vector<float> d =
      DistancesOf({Point(2, 600, 0), Junction(3, 1, kPathFacing), Junction(6, 0, kPathTrailing),
                   Junction(8, 1, kPathFacing), Junction(12, 0, kPathFacing), Junction(12, 1, kPathTrailing),
                   Point(11, 300, 1)});
  const float l2 = NodeOf(2)->length - 600, l4 = NodeOf(4)->length, l7 = NodeOf(7)->length,
              l11 = NodeOf(11)->length, l13 = NodeOf(13)->length;
  const std::vector<float> expected = {0,
                                       l2,
                                       l2 + l4,
                                       l2 + l4 + l7,
                                       l2 + l4 + l7 + l11,
                                       l2 + l4 + l7 + l11 + l13,
                                       l2 + l4 + l7 + l11 + l13 + (l11 - 300)};
  ASSERT_EQ(d.size(), expected.size());
  for (std::size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], expected[i], 1e-3) << i;
}

// Node 13 is linked at both ends to junction 12: its branch 0 meets the
// node's start, branch 1 its end. Points on the loop lie as far from the
// junction as the branch passed says, whichever way round the path runs.
TEST_F(SampleLineTrPathTest, DistancesRoundTheReversingLoop) {
  const float l11 = NodeOf(11)->length, l13 = NodeOf(13)->length;
  struct Case {
    const char* name;
    std::vector<TrPathNode> nodes;
    std::vector<float> expected;
  } cases[] = {
      // Out by branch 0 at the loop's start, back in by branch 1 at its end.
      {"clockwise",
       {Point(11, 300, 0), Junction(12, 0, kPathFacing), Point(13, 100, 0), Point(13, 700, 0),
        Junction(12, 1, kPathTrailing), Point(11, 300, 1)},
       {0, l11 - 300, l11 - 200, l11 + 400, l11 - 300 + l13, 2 * (l11 - 300) + l13}},
      // Out by branch 1 at the loop's end, back in by branch 0 at its start.
      {"anticlockwise",
       {Point(11, 300, 0), Junction(12, 1, kPathFacing), Point(13, 700, 1), Point(13, 100, 1),
        Junction(12, 0, kPathTrailing), Point(11, 300, 1)},
       {0, l11 - 300, l11 - 300 + (l13 - 700), l11 - 300 + (l13 - 100), l11 - 300 + l13, 2 * (l11 - 300) + l13}},
  };
  for (const Case& c : cases) {
    const std::vector<float> d = DistancesOf(c.nodes);
    ASSERT_EQ(d.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], c.expected[i], 1e-3) << c.name << " " << i;
  }
}

}  // namespace
