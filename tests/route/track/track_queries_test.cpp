// Track queries on small graphs in memory: locations and junctions under a
// point, distances from the track, the nearest station, occupants, track
// items, speed posts, mileposts and curves along the track, and walks on a
// ring of track that must end.
#include "route/track/track_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>

#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track_fixture.h"
#include "support/test_support.h"

namespace {

using testfixture::At;
using testfixture::BranchOf;
using testfixture::EndOf;
using testfixture::StartOf;
using testfixture::TrackFixture;

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

struct TestTrain : OccupancyOwner {};

// E1 - V2 (50 + 50 m, north from the origin) - J3 (trunk; main route 0)
//   J3 branch 0 - V4 (straight 50, curve 50, straight 100) - E5
//   J3 branch 1 - V6 (curve 50, straight 50) - E7
// V8: 100 m parallel to V2, 2 m west of it, between E9 and E10.
class TrackQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::uint32_t s50 = f.Straight(50);
    const std::uint32_t s100 = f.Straight(100);
    const std::uint32_t curve = f.Curve(500, 0.1f);
    e1 = f.End(At(0, 0));
    v2 = f.Vector({s50, s50}, At(0, 0));
    j3 = f.Junction(2, 0, At(0, 100));
    v4 = f.Vector({s50, curve, s100}, At(0, 100));
    e5 = f.End();
    v6 = f.Vector({curve, s50}, At(0, 100), 0.5f);
    e7 = f.End();
    v8 = f.Vector({s100}, At(2, 0));  // x is stored negated: 2 m west
    e9 = f.End(At(2, 0));
    e10 = f.End(At(2, 100));
    f.Connect(StartOf(e1), StartOf(v2));
    f.Connect(EndOf(v2), StartOf(j3));
    f.Connect(BranchOf(j3, 0), StartOf(v4));
    f.Connect(EndOf(v4), StartOf(e5));
    f.Connect(BranchOf(j3, 1), StartOf(v6));
    f.Connect(EndOf(v6), StartOf(e7));
    f.Connect(StartOf(e9), StartOf(v8));
    f.Connect(EndOf(v8), StartOf(e10));
    f.Build();
  }
  void TearDown() override {
    trackItems.clear();
    trackItemCount = 0;
  }

  TDBNode* N(std::uint32_t id) const { return f.Node(id); }

  template <typename T>
  T* AddItem(std::uint32_t kind, std::uint32_t node, float offset) {
    auto item = std::make_unique<T>();
    item->kind = kind;
    item->id = static_cast<std::uint32_t>(trackItems.size());
    item->offset = offset;
    T* raw = item.get();
    trackItems.push_back(std::move(item));
    trackItemCount = static_cast<std::uint32_t>(trackItems.size());
    TDBNode* n = N(node);
    n->itemRefs.push_back(raw->id);
    n->itemRefCount = static_cast<std::uint32_t>(n->itemRefs.size());
    return raw;
  }
  SignalItem* AddSignal(std::uint32_t node, float offset, std::uint32_t direction) {
    SignalItem* s = AddItem<SignalItem>(kItemSignal, node, offset);
    s->direction = direction;
    return s;
  }
  // angle pi/2 faces along a node heading north, -pi/2 against it.
  SpeedPostItem* AddPost(std::uint32_t node, float offset, std::uint32_t flags, float angle) {
    SpeedPostItem* p = AddItem<SpeedPostItem>(kItemSpeedPost, node, offset);
    p->flags = flags;
    p->angle = angle;
    return p;
  }
  TrackPosition Query(float x, float z, std::int16_t tileX = 0, std::int16_t tileZ = 0) const {
    TrackPosition p{};
    p.position = At(x, z, tileX, tileZ);
    return p;
  }

  TrackFixture f;
  std::uint32_t e1, v2, j3, v4, e5, v6, e7, v8, e9, e10;
};

// Two vector nodes linked into a ring by two junctions, each with a spur to
// an end node on its other branch: walks round the ring never end by
// themselves.
class RingTest : public ::testing::Test {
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

TEST_F(TrackQueriesTest, FindTrackLocationTakesTheFirstNodeInReach) {
  // 1.5 m from V2, 0.5 m from V8: V2 comes first in the table.
  TrackPosition p = Query(1.5f, 37);
  ASSERT_TRUE(FindTrackLocation(p, 0));
  EXPECT_EQ(p.node, N(v2));
  EXPECT_EQ(p.sectionIndex, 0u);
  EXPECT_FLOAT_EQ(p.sectionOffset, 35);
  EXPECT_FLOAT_EQ(p.nodeOffset, 35);
  EXPECT_FLOAT_EQ(p.position.x, 0);
  EXPECT_FLOAT_EQ(p.position.z, 35);

  // In the second section the offset along the node counts the first.
  p = Query(0, 62);
  ASSERT_TRUE(FindTrackLocation(p, 0));
  EXPECT_EQ(p.node, N(v2));
  EXPECT_EQ(p.sectionIndex, 1u);
  EXPECT_FLOAT_EQ(p.sectionOffset, 10);
  EXPECT_FLOAT_EQ(p.nodeOffset, 60);
}

TEST_F(TrackQueriesTest, FindTrackLocationReach) {
  struct Case {
    float x, z;
    std::int16_t tileX;
    float tolerance;
    bool found;
  } cases[] = {
      {-2.6f, 35, 0, 0, false},    // exactly 2.6 m from the probe
      {-2.6f, 35, 0, 0.5f, true},  // the tolerance widens the reach
      {0, 35, 5, 0, false},        // another tile
      {0, 35, 1, 0, false},        // a neighbouring tile, far in metres
  };
  for (const Case& c : cases) {
    TrackPosition p = Query(c.x, c.z, c.tileX);
    EXPECT_EQ(FindTrackLocation(p, c.tolerance), c.found) << c.x << " " << c.tileX << " " << c.tolerance;
  }
}

TEST_F(TrackQueriesTest, FindTrackLocationProbesTheFarEndOfADeadEnd) {
  // 4.98 m beyond the last 5 m probe of V4, which ends at an end node.
  const TrackPosition nearEnd = f.PositionOn(v4, 199.98f);
  TrackPosition p{};
  p.position = nearEnd.position;
  ASSERT_TRUE(FindTrackLocationOnNode(p, N(v4), 0));
  EXPECT_EQ(p.sectionIndex, 2u);
  EXPECT_NEAR(p.nodeOffset, 199.99f, 1e-3);
  EXPECT_NEAR(p.sectionOffset, 99.99f, 1e-3);

  // V2's far end leads to a junction: no extra probe there.
  TrackPosition q = Query(0, 99.98f);
  EXPECT_FALSE(FindTrackLocationOnNode(q, N(v2), 0));
  EXPECT_FALSE(FindTrackLocationOnNode(q, N(j3), 0));
}

TEST_F(TrackQueriesTest, FindJunctionAt) {
  struct Case {
    float x, y, z;
    std::int16_t tileX;
    bool found;
  } cases[] = {
      {0.29f, 0, 100.29f, 0, true},
      {0, 40, 100, 0, true},   // height ignored
      {0.3f, 0, 100, 0, false},  // exactly 0.3 m away
      {0, 0, 100, 1, false},   // same metres in another tile
  };
  for (const Case& c : cases) {
    TrackPosition p = Query(c.x, c.z, c.tileX);
    p.position.y = c.y;
    EXPECT_EQ(FindJunctionAt(p), c.found) << c.x << " " << c.y << " " << c.tileX;
    if (c.found) {
      EXPECT_EQ(p.node, N(j3));
    }
  }
}

TEST_F(TrackQueriesTest, DistanceFromTrackProbeStep) {
  struct Case {
    float step;
    float from, to;
    float offset;    // of the best probe
    float distance;
  } cases[] = {
      {10, 0, 100, 5, std::sqrt(13.0f)},    // clamped to 5 m: probes at 0, 5, 10
      {0, 0, 100, 7, 3},                     // 0.2 m probes reach the foot point
      {5, 60, 20, 20, std::sqrt(178.0f)},   // bounds swapped; the window starts at 20
      {5, 50, 100, 49.99f, std::sqrt(9 + 42.99f * 42.99f)},  // from on a section's end: probed just inside it
  };
  for (const Case& c : cases) {
    TrackPosition p = Query(3, 7, 0, 0);
    p.radius = c.step;
    const float d = DistanceFromTrack(p, N(v2), c.from, c.to);
    EXPECT_NEAR(d, c.distance, 1e-3) << c.step << " " << c.from;
    EXPECT_NEAR(p.nodeOffset, c.offset, 1e-3) << c.step << " " << c.from;
    EXPECT_EQ(p.node, N(v2));
    EXPECT_FLOAT_EQ(p.radius, c.step);  // the step comes back
    EXPECT_FLOAT_EQ(p.sectionLength, 50);
  }
}

TEST_F(TrackQueriesTest, DistanceFromTrackProbesTheEndOfEachSection) {
  // Nearest to V2's end at 100: the last probe of a section lies 0.01 m
  // inside its end when the step would pass it.
  TrackPosition p = Query(0, 130);
  p.radius = 4;
  EXPECT_NEAR(DistanceFromTrack(p, N(v2), 0, 100), 30.01f, 1e-3);
  EXPECT_EQ(p.sectionIndex, 1u);
  EXPECT_NEAR(p.sectionOffset, 49.99f, 1e-3);
  EXPECT_NEAR(p.nodeOffset, 99.99f, 1e-3);
}

TEST_F(TrackQueriesTest, DistanceFromTrackFindsNothing) {
  TrackPosition p = Query(0, 7);
  EXPECT_EQ(DistanceFromTrack(p, N(v2), 101, 120), -1);  // from beyond the node
  EXPECT_EQ(DistanceFromTrack(p, N(j3), 0, 10), -1);
  TrackPosition far = Query(0, 7, 3, 0);  // every section more than a tile away
  EXPECT_EQ(DistanceFromTrack(far, N(v2), 0, 100), -1);
  EXPECT_EQ(far.node, nullptr);
}

TEST(DistanceFromTrackTest, NormalisesTheTile) {
  // A node laid past its tile's edge; the point is given in the next tile.
  TrackFixture g;
  const std::uint32_t v = g.Vector({g.Straight(100)}, At(0, 1000));
  g.Build();
  TrackPosition p{};
  p.position = At(0, 1048 - 2048, 0, 1);
  EXPECT_NEAR(DistanceFromTrack(p, g.Node(v), 0, 100), 0, 1e-2);
  EXPECT_EQ(p.position.tileZ, 1);
  EXPECT_NEAR(p.position.z, 1048 - 2048, 1e-2);
  EXPECT_NEAR(p.nodeOffset, 48, 1e-2);
}

// The section readers take any finite length. On a section of thousands of
// kilometres the probes still step on: a float sum of 5 m steps stops
// growing at 2^27 m, one of 0.2 m steps at 2^22 m (4,194 km).
TEST(TrackQueriesLongSectionTest, ProbesEndOnAVeryLongSection) {
  TrackFixture g;
  constexpr float kLength = 134300000;  // beyond 2^27 m
  const std::uint32_t v = g.Vector({g.Straight(kLength)});
  g.Build();

  // A point on the track beyond 2^27 m: found by the probes counted up to it.
  TrackPosition p{};
  constexpr float kOn = 134217888;  // a float; the probe at 134,217,885 m rounds to it
  p.position = At(0, kOn);
  ASSERT_TRUE(FindTrackLocationOnNode(p, g.Node(v), 0));
  EXPECT_NEAR(p.nodeOffset, kOn, 16);

  // 0.2 m probes (step 0) between 4,194,300 and 4,194,500 m, 3 m beside the track.
  TrackPosition q{};
  q.position = At(3, 4194400);
  q.radius = 0;
  EXPECT_NEAR(DistanceFromTrack(q, g.Node(v), 4194300, 4194500), 3, 1e-3);
  EXPECT_NEAR(q.nodeOffset, 4194400, 0.5);
}

TEST_F(TrackQueriesTest, FindNearestStationName) {
  auto platform = [&](float z, const char16_t* station) {
    PlatformItem* p = AddItem<PlatformItem>(kItemPlatform, v2, 0);
    p->rZ = z;
    p->station = station;
    return p;
  };
  platform(100, u"Kirkby");
  platform(10, u"");        // no station name: skipped
  platform(-100, u"Ashby");  // as near as Kirkby, later: wins
  AddItem<PlatformItem>(kItemSiding, v2, 0)->station = u"Siding";
  EXPECT_EQ(FindNearestStationName(At(0, 0)), u"Ashby");
  EXPECT_EQ(FindNearestStationName(At(0, 60)), u"Kirkby");
  EXPECT_EQ(FindNearestStationName(At(0, 50101)), u"Unknown location");  // 50,001 m from Kirkby
}

TEST_F(TrackQueriesTest, RelinkOccupancyKeepsTheLists) {
  TestTrain train;
  TrackPosition a = f.PositionOn(v2, 10), b = f.PositionOn(v2, 20);
  OccupancyLink la{&train, &a}, lb{&train, &b};
  RelinkOccupancy(&la);
  RelinkOccupancy(&lb);
  EXPECT_EQ(N(v2)->occupants, &lb);  // new links go to the head
  EXPECT_EQ(lb.next, &la);
  EXPECT_EQ(la.prev, &lb);

  a = f.PositionOn(v4, 5);
  RelinkOccupancy(&la);
  EXPECT_EQ(la.node, N(v4));
  EXPECT_EQ(N(v4)->occupants, &la);
  EXPECT_EQ(N(v2)->occupants, &lb);
  EXPECT_EQ(lb.next, nullptr);

  b.node = nullptr;
  RelinkOccupancy(&lb);
  EXPECT_EQ(lb.node, nullptr);
  EXPECT_EQ(N(v2)->occupants, nullptr);
}

TEST_F(TrackQueriesTest, FindNextOccupant) {
  TestTrain self, other;
  TrackPosition head = f.PositionOn(v2, 20);
  TrackPosition behind = f.PositionOn(v2, 5), same = f.PositionOn(v2, 20), beyond = f.PositionOn(v4, 30);
  OccupancyLink lHead{&self, &head}, lBehind{&other, &behind}, lSame{&other, &same}, lBeyond{&other, &beyond};
  for (OccupancyLink* l : {&lHead, &lBehind, &lSame, &lBeyond}) RelinkOccupancy(l);

  float d = -1;
  EXPECT_EQ(FindNextOccupant(&lHead, d, 0, 1000), &lBeyond);  // the link at the same offset doesn't count
  EXPECT_FLOAT_EQ(d, 80 + 30);
  EXPECT_EQ(FindNextOccupant(&lHead, d, 1, 1000), &lBehind);
  EXPECT_FLOAT_EQ(d, 15);
  EXPECT_EQ(FindNextOccupant(&lHead, d, 0, 100), nullptr);
  EXPECT_FLOAT_EQ(d, 100);
  EXPECT_EQ(FindNextOccupant(&lHead, d, 0, 0), nullptr);

  // Back from V4 toward its start: through the junction's trunk onto V2,
  // entered at its end.
  EXPECT_EQ(FindNextOccupant(&lBeyond, d, 1, 1000), &lSame);  // ties keep the first of the list
  EXPECT_FLOAT_EQ(d, 30 + 80);

  // The junction set to the other branch: the track ends behind V6.
  N(j3)->selectedBranch = 1;
  EXPECT_EQ(FindNextOccupant(&lHead, d, 0, 1000), nullptr);
  EXPECT_FLOAT_EQ(d, 80 + 100);
}

TEST_F(TrackQueriesTest, DistanceToNextOccupant) {
  TestTrain other;
  TrackPosition onV4 = f.PositionOn(v4, 30);
  TrackPosition atStart = f.PositionOn(v2, 20);
  OccupancyLink l1{&other, &onV4}, l2{&other, &atStart};
  RelinkOccupancy(&l1);
  RelinkOccupancy(&l2);

  struct Case {
    std::uint32_t node;
    float offset;
    std::uint8_t direction;
    std::int8_t side;
    std::uint32_t branch;
    float maximum;
    std::int32_t result;
    float distance;
  } cases[] = {
      {v2, 20, 0, kSideAhead, 0, 1000, kOccupantFound, 110},   // the link at the own offset doesn't count
      {v2, 20, 1, kSideBehind, 0, 1000, kOccupantFound, 110},  // behind a position facing back
      {v2, 20, 0, kSideAhead, 0, 110, kOccupantFound, 110},    // exactly at the maximum
      {v2, 20, 0, kSideAhead, 0, 100, kOccupantNone, 110},
      {v2, 20, 0, kSideAhead, 1, 1000, kOccupantNone, 180},    // the track ends
      {v4, 20, 1, kSideAhead, 1, 1000, kOccupantJunctionAgainst, 20},  // trailing junction set to V6
      {v4, 20, 1, kSideAhead, 1, 10, kOccupantNone, 20},
      {v4, 20, 1, kSideAhead, 0, 1000, kOccupantFound, 100},
      {v4, 100, 1, kSideAhead, 1, 1000, kOccupantFound, 70},  // the occupant before the junction
      {v6, 10, 1, kSideAhead, 1, 1000, kOccupantFound, 10 + 80},
      {v2, 20, 0, kSideAhead, 0, 0, kOccupantNone, 0},
  };
  for (const Case& c : cases) {
    N(j3)->selectedBranch = c.branch;
    TrackPosition p = f.PositionOn(c.node, c.offset, c.direction);
    float d = -1;
    EXPECT_EQ(DistanceToNextOccupant(p, c.side, d, c.maximum), c.result) << c.node << " " << c.offset;
    EXPECT_FLOAT_EQ(d, c.distance) << c.node << " " << c.offset;
  }
}

TEST_F(TrackQueriesTest, FindNextTrackItemCollectsTheHeadsAtOneOffset) {
  SignalItem* a = AddSignal(v2, 30, 0);
  AddSignal(v2, 30, 1);  // faces the other way
  SignalItem* b = AddSignal(v2, 30, 0);
  AddPost(v2, 30, 2, kHalfPi);  // another kind at the same offset
  SignalItem* onV4 = AddSignal(v4, 10, 0);

  TrackPosition p = f.PositionOn(v2, 0);
  TrackItem* found[kFoundItemsMax] = {};
  float d = 0;
  ASSERT_TRUE(FindNextTrackItem(p, kSideAhead, kItemSignal, found, d, 0));
  EXPECT_EQ(found[0], a);
  EXPECT_EQ(found[1], b);
  EXPECT_EQ(found[2], nullptr);
  EXPECT_FLOAT_EQ(d, 30);

  // Items at exactly the position's offset are not found again; the walk
  // crosses the junction and is left where it entered V4.
  p.nodeOffset = 30;
  TrackItem* next[kFoundItemsMax] = {};
  ASSERT_TRUE(FindNextTrackItem(p, kSideAhead, kItemSignal, next, d, 0));
  EXPECT_EQ(next[0], onV4);
  EXPECT_FLOAT_EQ(d, 30 + 70 + 10);
  EXPECT_EQ(p.node, N(v4));
  EXPECT_FLOAT_EQ(p.nodeOffset, 0);

  // Looking behind a position facing along V4: the head facing back on V2.
  TrackPosition q = f.PositionOn(v4, 5);
  TrackItem* back[kFoundItemsMax] = {};
  float e = 0;
  ASSERT_TRUE(FindNextTrackItem(q, kSideBehind, kItemSignal, back, e, 0));
  EXPECT_EQ(back[0], trackItems[1].get());
  EXPECT_EQ(back[1], nullptr);
  EXPECT_FLOAT_EQ(e, 5 + 70);
  EXPECT_EQ(q.node, N(v2));
  EXPECT_EQ(q.direction, 0);  // still facing toward the junction
  EXPECT_FLOAT_EQ(q.nodeOffset, 100);

  // Any kind: the first item beyond, with the items of its kind there.
  TrackPosition r = f.PositionOn(v2, 0);
  TrackItem* any[kFoundItemsMax] = {};
  float g = 0;
  ASSERT_TRUE(FindNextTrackItem(r, kSideAhead, -1, any, g, 0));
  EXPECT_EQ(any[0], a);
  EXPECT_EQ(any[1], b);
  EXPECT_EQ(any[2], nullptr);
}

TEST_F(TrackQueriesTest, FindNextTrackItemLimits) {
  for (int i = 0; i < 40; ++i) AddSignal(v4, 10, 0);
  TrackPosition p = f.PositionOn(v2, 0);
  TrackItem* found[kFoundItemsMax + 1] = {};
  float d = 0;
  ASSERT_TRUE(FindNextTrackItem(p, kSideAhead, kItemSignal, found, d, 0));
  EXPECT_NE(found[kFoundItemsMax - 1], nullptr);
  EXPECT_EQ(found[kFoundItemsMax], nullptr);  // at most 32

  struct Case {
    float maximum;
    bool found;
  } cases[] = {{110, true}, {109, false}, {50, false}};
  for (const Case& c : cases) {
    TrackPosition q = f.PositionOn(v2, 0);
    TrackItem* items[kFoundItemsMax] = {};
    float e = 0;
    EXPECT_EQ(FindNextTrackItem(q, kSideAhead, kItemSignal, items, e, c.maximum), c.found) << c.maximum;
  }
  TrackPosition q = f.PositionOn(v2, 0);
  TrackItem* items[kFoundItemsMax] = {};
  float e = 0;
  EXPECT_FALSE(FindNextTrackItem(q, kSideAhead, kItemSpeedPost, items, e, 0));  // to the end of the track
}

// An item at the entry end of a node that the walk enters (offset 0 when it
// enters at the start, the node's length at the end) is found there, a
// signal by FindNextTrackItem and a speed limit by FindNextSpeedLimit.
TEST_F(TrackQueriesTest, ItemsAtTheEntryEndOfANodeEnteredAreFound) {
  struct Case {
    std::uint32_t startNode;
    float startOffset;
    std::int8_t side;
    std::uint32_t itemNode;
    float itemOffset;
    std::uint32_t signalDirection;  // faces the walk's search
    float postAngle;                // faces trains on the walk
    float distance;
  } cases[] = {
      {v2, 60, kSideAhead, v4, 0, 0, kHalfPi, 40},      // ahead into V4 at its start
      {v4, 30, kSideBehind, v2, 100, 1, -kHalfPi, 30},  // behind, into V2 at its end
      {v2, 60, kSideAhead, v6, 0, 0, kHalfPi, 40},      // through the junction's other branch
  };
  for (const Case& c : cases) {
    const std::string what = "item on node " + std::to_string(c.itemNode) + " at " + std::to_string(c.itemOffset);
    trackItems.clear();
    for (TDBNode& n : trackNodes) {
      n.itemRefs.clear();
      n.itemRefCount = 0;
    }
    N(j3)->selectedBranch = c.itemNode == v6 ? 1 : 0;
    SignalItem* signal = AddSignal(c.itemNode, c.itemOffset, c.signalDirection);
    SpeedPostItem* post = AddPost(c.itemNode, c.itemOffset, 2, c.postAngle);

    TrackPosition p = f.PositionOn(c.startNode, c.startOffset);
    TrackItem* found[kFoundItemsMax] = {};
    float d = 0;
    ASSERT_TRUE(FindNextTrackItem(p, c.side, kItemSignal, found, d, 0)) << what;
    EXPECT_EQ(found[0], signal) << what;
    EXPECT_FLOAT_EQ(d, c.distance) << what;
    EXPECT_EQ(p.node, N(c.itemNode)) << what;

    TrackPosition q = f.PositionOn(c.startNode, c.startOffset);
    float e = 0;
    EXPECT_EQ(FindNextSpeedLimit(q, c.side, 0, e, 0, kServiceOther), post) << what;
    EXPECT_FLOAT_EQ(e, c.distance) << what;
    EXPECT_EQ(q.node, N(c.itemNode)) << what;
    EXPECT_FLOAT_EQ(q.nodeOffset, c.itemOffset) << what;
  }
}

TEST(SpeedPostAppliesToTest, Services) {
  struct Case {
    std::uint32_t flags;
    std::uint16_t service;
    bool applies;
  } cases[] = {
      {2, kServiceOther, true},         {2, kServicePassenger, true},   {2, kServiceFreight, true},
      {2 | 32, kServiceOther, true},    {2 | 32, kServicePassenger, true}, {2 | 32, kServiceFreight, false},
      {2 | 64, kServicePassenger, false}, {2 | 64, kServiceFreight, true}, {2 | 32 | 64, kServicePassenger, false},
  };
  for (const Case& c : cases) {
    SpeedPostItem post;
    post.flags = c.flags;
    EXPECT_EQ(SpeedPostAppliesTo(&post, c.service), c.applies) << c.flags << " " << c.service;
  }
}

TEST_F(TrackQueriesTest, TrackItemFacesTrain) {
  struct Case {
    std::uint32_t flags;
    float angle;
    std::uint8_t against;
    std::uint16_t service;
    bool faces;
  } cases[] = {
      {2, kHalfPi, 1, 0, true},    // faces along the node, travel toward its end
      {2, kHalfPi, 0, 0, false},
      {2, -kHalfPi, 0, 0, true},   // faces against it
      {2, -kHalfPi, 1, 0, false},
      {2, 0, 1, 0, true},          // exactly a quarter turn off: along
      {2, 3 * kHalfPi, 0, 0, true},  // against, one whole turn on
      {8, kHalfPi, 1, 0, false},   // a limit without flag 2
      {2 | 64, kHalfPi, 1, kServicePassenger, false},
  };
  for (const Case& c : cases) {
    SpeedPostItem* post = AddPost(v2, 40, c.flags, c.angle);
    EXPECT_EQ(TrackItemFacesTrain(post, c.service, N(v2), c.against), c.faces) << c.flags << " " << c.angle;
  }
}

TEST_F(TrackQueriesTest, FindNextSpeedLimit) {
  SpeedPostItem* against20 = AddPost(v2, 20, 2, -kHalfPi);
  SpeedPostItem* along40 = AddPost(v2, 40, 2 | 64, kHalfPi);  // freight only
  SpeedPostItem* along60 = AddPost(v2, 60, 8, kHalfPi);
  AddPost(v2, 70, 0, kHalfPi);                                // a milepost
  SpeedPostItem* alongV4 = AddPost(v4, 10, 2, kHalfPi);

  struct Case {
    float offset;
    std::int8_t side;
    std::uint8_t oncoming;
    std::uint16_t service;
    float maximum;
    SpeedPostItem* post;
    float distance;
  } cases[] = {
      {10, kSideAhead, 0, 0, 0, along40, 30},
      {10, kSideAhead, 0, kServicePassenger, 0, along60, 50},
      {10, kSideAhead, 0, kServiceFreight, 0, along40, 30},
      {10, kSideAhead, 1, 0, 0, against20, 10},
      {60, kSideAhead, 0, 0, 0, alongV4, 50},  // the post at the position's offset is not taken
      {60, kSideAhead, 0, 0, 40, nullptr, 0},
      {60, kSideAhead, 1, 0, 0, nullptr, 0},
      {50, kSideBehind, 1, 0, 0, along40, 10},  // behind, oncoming: posts facing the position's way
      {50, kSideBehind, 0, 0, 0, against20, 30},
  };
  for (const Case& c : cases) {
    TrackPosition p = f.PositionOn(v2, c.offset);
    float d = -1;
    EXPECT_EQ(FindNextSpeedLimit(p, c.side, c.oncoming, d, c.maximum, c.service), c.post) << c.offset;
    if (c.post == nullptr) continue;
    EXPECT_FLOAT_EQ(d, c.distance) << c.offset;
    EXPECT_FLOAT_EQ(p.nodeOffset, c.post->offset);
    EXPECT_EQ(p.direction, 0);  // facing kept relative to the walk
  }
}

TEST_F(TrackQueriesTest, FindNextSpeedLimitTiesGoToTheLaterReference) {
  AddPost(v2, 40, 2, kHalfPi);
  SpeedPostItem* later = AddPost(v2, 40, 2, kHalfPi);
  TrackPosition p = f.PositionOn(v2, 0);
  float d = 0;
  EXPECT_EQ(FindNextSpeedLimit(p, kSideAhead, 0, d, 0, 0), later);
}

TEST_F(TrackQueriesTest, FindNextMilepost) {
  SpeedPostItem* m10 = AddPost(v2, 10, 0, 0);
  AddPost(v2, 30, 2, kHalfPi);  // a speed limit
  SpeedPostItem* m50 = AddPost(v2, 50, 8, 0);
  SpeedPostItem* m5 = AddPost(v4, 5, 0, 0);

  struct Case {
    float offset;
    std::uint8_t direction;
    std::int8_t side;
    float distanceIn;
    float maximum;
    SpeedPostItem* post;
    float distance;
  } cases[] = {
      {10, 0, kSideAhead, 5, 0, m50, 45},  // the distance accumulates; flag 8 alone is a milepost
      {60, 0, kSideAhead, 0, 0, m5, 45},
      {60, 0, kSideAhead, 0, 40, nullptr, 0},
      {60, 0, kSideAhead, 0, 40.5f, m5, 45},  // the maximum is tested before each node only
      {60, 0, kSideAhead, 45, 40, nullptr, 0},
      {60, 1, kSideAhead, 0, 0, m50, 10},  // toward the start: last reference first
      {60, 0, kSideBehind, 0, 0, m50, 10},
      {20, 1, kSideAhead, 0, 0, m10, 10},
      {10, 1, kSideAhead, 0, 0, nullptr, 0},  // strictly beyond; then the end of the track
  };
  for (const Case& c : cases) {
    TrackPosition p = f.PositionOn(v2, c.offset, c.direction);
    float d = c.distanceIn;
    EXPECT_EQ(FindNextMilepost(p, c.side, d, c.maximum), c.post) << c.offset << " " << c.maximum;
    if (c.post == nullptr) continue;
    EXPECT_FLOAT_EQ(d, c.distance) << c.offset;
    EXPECT_FLOAT_EQ(p.nodeOffset, c.post->offset);
    EXPECT_EQ(p.direction, c.direction);
  }
}

TEST_F(TrackQueriesTest, FindNextCurve) {
  TrackPosition p = f.PositionOn(v2, 20);
  float d = 0;
  ASSERT_TRUE(FindNextCurve(p, kSideAhead, d, 0));
  EXPECT_FLOAT_EQ(d, 30 + 50 + 50);
  EXPECT_EQ(p.node, N(v4));
  EXPECT_EQ(p.sectionIndex, 1u);
  EXPECT_FLOAT_EQ(p.sectionOffset, 0);
  EXPECT_FLOAT_EQ(p.radius, 500);
  EXPECT_EQ(p.direction, 0);

  // Distance 0 on a curved section reports it at once.
  float zero = 0;
  ASSERT_TRUE(FindNextCurve(p, kSideAhead, zero, 0));
  EXPECT_FLOAT_EQ(zero, 0.1f);

  // From the curve on: only straights to the end of the track.
  EXPECT_FALSE(FindNextCurve(p, kSideAhead, d, 0));

  // Back from V4's end toward the junction, facing back (side -1).
  TrackPosition q = f.PositionOn(v4, 180);
  float e = 0;
  ASSERT_TRUE(FindNextCurve(q, kSideBehind, e, 0));
  EXPECT_FLOAT_EQ(e, 80);
  EXPECT_EQ(q.sectionIndex, 1u);
  EXPECT_FLOAT_EQ(q.sectionOffset, 50);
  EXPECT_EQ(q.direction, 0);
}

TEST_F(TrackQueriesTest, FindNextCurveMaximum) {
  struct Case {
    std::uint32_t branch;
    float maximum;
    bool found;
  } cases[] = {
      {0, 130, true},
      {0, 129, false},  // the curve begins beyond the maximum
      {1, 80, true},    // V6 begins with a curve
      {1, 79, false},   // ... which lies beyond it: not reported across the junction either
  };
  for (const Case& c : cases) {
    N(j3)->selectedBranch = c.branch;
    TrackPosition p = f.PositionOn(v2, 20);
    float d = 0;
    EXPECT_EQ(FindNextCurve(p, kSideAhead, d, c.maximum), c.found) << c.branch << " " << c.maximum;
  }
}

TEST_F(RingTest, UnboundedWalksRoundARingEnd) {
  TrackPosition p = f.PositionOn(vb, 10);  // toward J1's trunk, round the ring
  TrackItem* found[kFoundItemsMax] = {};
  float d = 0;
  EXPECT_FALSE(FindNextTrackItem(p, kSideAhead, -1, found, d, 0));
  p = f.PositionOn(vb, 10);
  d = 0;
  EXPECT_EQ(FindNextSpeedLimit(p, kSideAhead, 0, d, 0, 0), nullptr);
  d = 0;
  EXPECT_EQ(FindNextMilepost(p, kSideAhead, d, 0), nullptr);
  d = 0;
  EXPECT_FALSE(FindNextCurve(p, kSideAhead, d, 0));

  // A link of the own train is not found round the ring either.
  TestTrain train;
  OccupancyLink self{&train, &p};
  RelinkOccupancy(&self);
  EXPECT_EQ(FindNextOccupant(&self, d, 0, 1e9f), nullptr);
  self.position->node = nullptr;
  RelinkOccupancy(&self);
}

// The sample route's layout and items are in sample/README.md.
class SampleLineQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testsupport::SampleMstsFolder() / "ROUTES" / "SampleLine" / "SampleLine.tdb")) {
      GTEST_SKIP() << "sample route absent";
    }
    route = std::make_unique<testfixture::LoadedRoute>(testsupport::SampleMstsFolder(), u"ROUTES\\SampleLine\\",
                                                       u"sampleline");
    ASSERT_TRUE(route->loaded());
  }
  static TrackPosition On(std::uint32_t node, float offset) {
    TrackPosition p{};
    p.node = &trackNodes[node - 1];
    p.nodeOffset = offset;
    EXPECT_TRUE(RebaseTrackPosition(p)) << node << " " << offset;
    return p;
  }
  static WorldPosition WorldOf(const TrackItem& item) { return ItemLocation(item); }
  std::unique_ptr<testfixture::LoadedRoute> route;
};

TEST_F(SampleLineQueriesTest, EveryItemLiesOnTheTrackAtItsOffset) {
  int items = 0;
  for (TDBNode& node : trackNodes) {
    for (const std::uint32_t ref : node.itemRefs) {
      const TrackItem& item = *trackItems[ref];
      TrackPosition p{};
      p.position = WorldOf(item);
      p.radius = 0;  // 0.2 m probes
      EXPECT_NEAR(DistanceFromTrack(p, &node, 0, node.length), 0, 0.1) << "item " << item.id;
      EXPECT_NEAR(p.nodeOffset, item.offset, 0.2) << "item " << item.id;

      TrackPosition q{};
      q.position = WorldOf(item);
      ASSERT_TRUE(FindTrackLocation(q, 0)) << "item " << item.id;
      EXPECT_EQ(q.node, &node) << "item " << item.id;
      EXPECT_LT(std::fabs(q.nodeOffset - item.offset), 2.6f) << "item " << item.id;
      ++items;
    }
  }
  EXPECT_EQ(items, 34);
}

TEST_F(SampleLineQueriesTest, Stations) {
  EXPECT_EQ(FindNearestStationName(WorldOf(*trackItems[8])), u"Central");
  EXPECT_EQ(FindNearestStationName(WorldOf(*trackItems[29])), u"Northfield");
}

TEST_F(SampleLineQueriesTest, WalksNorthFromTheSouthEnd) {
  // Signals: the distant, then both heads of the home signal, then the exit
  // of platform 1 beyond J3's main route (its head facing south is passed).
  TrackPosition p = On(2, 0);
  float d = 0;
  TrackItem* found[kFoundItemsMax] = {};
  ASSERT_TRUE(FindNextTrackItem(p, kSideAhead, kItemSignal, found, d, 0));
  EXPECT_EQ(found[0]->id, 3u);
  p.nodeOffset = found[0]->offset;
  TrackItem* home[kFoundItemsMax] = {};
  ASSERT_TRUE(FindNextTrackItem(p, kSideAhead, kItemSignal, home, d, 0));
  EXPECT_EQ(home[0]->id, 5u);
  EXPECT_EQ(home[1]->id, 6u);
  EXPECT_FLOAT_EQ(d, 600);
  p.nodeOffset = home[0]->offset;
  TrackItem* exit[kFoundItemsMax] = {};
  ASSERT_TRUE(FindNextTrackItem(p, kSideAhead, kItemSignal, exit, d, 0));
  EXPECT_EQ(exit[0]->id, 10u);
  EXPECT_NEAR(d, 624.533f + 225, 1e-2);

  // Speed limits facing northbound trains; the 60 km/h post faces south.
  struct Case {
    float offset;
    std::uint8_t oncoming;
    std::uint16_t service;
    std::uint32_t item;
    float distance;
  } cases[] = {
      {0, 0, kServiceOther, 1, 60},
      {60, 1, kServiceOther, 4, 500},
      {60, 0, kServiceOther, 24, 564.533f + 250 + 150 + 60},
      {60, 0, kServiceFreight, 25, 564.533f + 250 + 150 + 61},
  };
  for (const Case& c : cases) {
    TrackPosition q = On(2, c.offset);
    float e = -1;
    const SpeedPostItem* post = FindNextSpeedLimit(q, kSideAhead, c.oncoming, e, 0, c.service);
    ASSERT_NE(post, nullptr) << c.item;
    EXPECT_EQ(post->id, c.item);
    EXPECT_NEAR(e, c.distance, 1e-2) << c.item;
  }

  // Mileposts: 0.1 at 20 m, then 1 on the central north throat.
  TrackPosition m = On(2, 0);
  float md = 0;
  const SpeedPostItem* first = FindNextMilepost(m, kSideAhead, md, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->id, 0u);
  const SpeedPostItem* second = FindNextMilepost(m, kSideAhead, md, 0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->id, 17u);
  EXPECT_NEAR(md, 624.533f + 250 + 75, 1e-2);

  // The approach begins with a right-hand curve of 500 m.
  TrackPosition c = On(2, 0);
  float cd = 0;
  ASSERT_TRUE(FindNextCurve(c, kSideAhead, cd, 0));
  EXPECT_EQ(c.node, &trackNodes[1]);
  EXPECT_FLOAT_EQ(c.radius, 500);
}

}  // namespace
