// Track positions: the 28-byte saved form, node-to-node steps with the lock
// modes, moves across sections and nodes (the exact ends of nodes, junctions
// met facing and trailing, reversing loops), section points and headings.
#include "route/track/track_position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "route/track/track_nodes.h"
#include "route/track/track_sections.h"
#include "route/track_fixture.h"
#include "support/test_support.h"

namespace {

using testfixture::At;
using testfixture::BranchOf;
using testfixture::EndOf;
using testfixture::LoadedRoute;
using testfixture::StartOf;
using testfixture::TrackFixture;

constexpr float kPi = std::numbers::pi_v<float>;

// E1 - V2 (straight 100, curve R 200 +0.25 rad, straight 50) - J3 trunk;
// J3 branch 0 -> V4 (straight 80) -> E5; J3 branch 1 -> V6 met at its end
// (straights 60, 40), whose start leads to E7.
struct LineWithJunction {
  TrackFixture f;
  std::uint32_t e1, v2, j3, v4, e5, v6, e7;
  LineWithJunction() {
    const std::uint32_t s100 = f.Straight(100), c50 = f.Curve(200, 0.25f), s50 = f.Straight(50);
    const std::uint32_t s80 = f.Straight(80), s60 = f.Straight(60), s40 = f.Straight(40);
    e1 = f.End(At(0, 0));
    v2 = f.Vector({s100, c50, s50}, At(0, 0), 0);
    j3 = f.Junction(2, 0, At(-30, 240));
    v4 = f.Vector({s80});
    e5 = f.End();
    v6 = f.Vector({s60, s40});
    e7 = f.End();
    f.Connect(StartOf(e1), StartOf(v2));
    f.Connect(EndOf(v2), StartOf(j3));
    f.Connect(BranchOf(j3, 0), StartOf(v4));
    f.Connect(EndOf(v4), StartOf(e5));
    f.Connect(BranchOf(j3, 1), EndOf(v6));
    f.Connect(StartOf(v6), StartOf(e7));
    f.Build();
  }
  TDBNode* N(std::uint32_t id) const { return f.Node(id); }
};

TEST(CompactTrackPositionTest, GoldenBytesAndPaddingLeftAlone) {
  CompactTrackPosition c;
  c.nodeId = 0x01020304;
  c.nodeOffset = 1.5f;  // 0x3FC00000
  c.direction = 1;
  c.tileX = -2;
  c.tileZ = 0x1234;
  c.x = -100.0f;  // 0xC2C80000
  c.y = 0.25f;    // 0x3E800000
  c.z = 2.0f;     // 0x40000000
  std::vector<std::uint8_t> bytes(CompactTrackPosition::kSize, 0xAA);
  c.WriteTo(bytes.data());
  const std::vector<std::uint8_t> golden = {0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0xC0, 0x3F, 0x01, 0xAA,
                                            0xFE, 0xFF, 0x34, 0x12, 0xAA, 0xAA, 0x00, 0x00, 0xC8, 0xC2,
                                            0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x40};
  EXPECT_EQ(bytes, golden);
  const CompactTrackPosition back = CompactTrackPosition::ReadFrom(golden.data());
  EXPECT_EQ(back.nodeId, c.nodeId);
  EXPECT_EQ(back.nodeOffset, c.nodeOffset);
  EXPECT_EQ(back.direction, c.direction);
  EXPECT_EQ(back.tileX, c.tileX);
  EXPECT_EQ(back.tileZ, c.tileZ);
  EXPECT_EQ(back.x, c.x);
  EXPECT_EQ(back.y, c.y);
  EXPECT_EQ(back.z, c.z);
}

TEST(TrackPositionTest, SaveLoadAndRebase) {
  LineWithJunction g;
  TrackPosition p = g.f.PositionOn(g.v6, 75, 1);
  CompactTrackPosition c;
  SaveTrackPosition(c, p);
  EXPECT_EQ(c.nodeId, g.v6);
  EXPECT_EQ(c.nodeOffset, 75);
  EXPECT_EQ(c.direction, 1);
  EXPECT_EQ(c.x, p.position.x);
  EXPECT_EQ(c.z, p.position.z);

  TrackPosition loaded;
  loaded.sectionIndex = 7;
  loaded.sectionOffset = 3;
  LoadTrackPosition(loaded, c);
  EXPECT_EQ(loaded.node, g.N(g.v6));
  EXPECT_EQ(loaded.nodeOffset, 75);
  EXPECT_EQ(loaded.direction, 1);
  EXPECT_EQ(loaded.sectionIndex, 7u);  // left as it was
  EXPECT_EQ(loaded.sectionOffset, 3);
  ASSERT_TRUE(RebaseTrackPosition(loaded));
  EXPECT_EQ(loaded.sectionIndex, 1u);
  EXPECT_FLOAT_EQ(loaded.sectionOffset, 15);
  EXPECT_FLOAT_EQ(loaded.nodeOffset, 75);
  EXPECT_EQ(loaded.direction, 1);
  EXPECT_FLOAT_EQ(loaded.sectionLength, 40);

  TrackPosition none;
  SaveTrackPosition(c, none);
  EXPECT_EQ(c.nodeId, 0u);
  for (std::uint32_t id : {0u, trackNodeCount + 1}) {
    c.nodeId = id;
    LoadTrackPosition(loaded, c);
    EXPECT_EQ(loaded.node, nullptr) << id;
  }
  c.nodeId = trackNodeCount;
  LoadTrackPosition(loaded, c);
  EXPECT_EQ(loaded.node, &trackNodes.back());
  EXPECT_FALSE(RebaseTrackPosition(none));
}

// A position exactly at a node's end (offset equal to the node's length)
// lies on the end point of the node's last section, whichever way it faces
// and whatever follows the node: a dead end, a junction, a node met at its
// end. An offset that is not finite has no place on the node.
TEST(TrackPositionTest, AnOffsetAtTheNodesEndRebasesOntoTheEndOfItsLastSection) {
  LineWithJunction g;
  constexpr float kAtEnd = -1;  // the node's length
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    std::uint32_t node;
    std::uint8_t direction;
    float offset;
    bool rebases;
  } cases[] = {
      {g.v2, 0, kAtEnd, true}, {g.v2, 1, kAtEnd, true},  // a facing junction at its end
      {g.v4, 0, kAtEnd, true}, {g.v4, 1, kAtEnd, true},  // a dead end
      {g.v6, 0, kAtEnd, true}, {g.v6, 1, kAtEnd, true},  // met at its end by a junction's branch
      {g.v2, 0, kNaN, false},  {g.v2, 0, kInf, false},   {g.v2, 1, -kInf, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    TDBNode* node = g.N(c.node);
    TrackPosition p;
    p.node = node;
    p.direction = c.direction;
    p.nodeOffset = c.offset == kAtEnd ? node->length : c.offset;
    const std::string what = "case " + std::to_string(i);
    ASSERT_EQ(RebaseTrackPosition(p), c.rebases) << what;
    if (!c.rebases) continue;
    const std::uint32_t last = static_cast<std::uint32_t>(node->sections.size()) - 1;
    EXPECT_EQ(p.node, node) << what;
    EXPECT_EQ(p.direction, c.direction) << what;
    EXPECT_EQ(p.sectionIndex, last) << what;
    EXPECT_EQ(p.nodeOffset, node->length) << what;
    EXPECT_EQ(p.sectionOffset, GetSectionOf(node->sections[last])->length) << what;
    TrackPosition end;
    float d = -0.0f;  // the very end
    ASSERT_FALSE(SectionPointAt(node->sections[last], d, end));
    EXPECT_EQ(p.position.x, end.position.x) << what;
    EXPECT_EQ(p.position.z, end.position.z) << what;
    EXPECT_EQ(p.heading, end.heading) << what;
  }
}

TEST(TrackPositionTest, PositionAtNodeTakesTheFirstSectionsRecord) {
  LineWithJunction g;
  TrackPosition p;
  p.nodeOffset = 9;
  TrackPositionAtNode(p, g.N(g.j3));
  EXPECT_EQ(p.node, g.N(g.j3));
  EXPECT_EQ(p.position.x, -30);
  EXPECT_EQ(p.position.z, 240);
  EXPECT_EQ(p.nodeOffset, 9);  // nothing else is written
}

TEST(SectionPointAtTest, RebasesOutsideAndComputesInside) {
  LineWithJunction g;
  const TrVectorSection& straight = g.N(g.v2)->sections[0];  // 100 m from (0, 0) heading north
  struct Case {
    float d;
    bool outside;
    float after;
  } cases[] = {
      {100, true, 0}, {130, true, 30}, {-130, true, -30}, {-30, false, 70}, {-0.0f, false, 100}, {0, false, 0},
  };
  for (const Case& c : cases) {
    TrackPosition p;
    float d = c.d;
    EXPECT_EQ(SectionPointAt(straight, d, p), c.outside) << c.d;
    EXPECT_FLOAT_EQ(d, c.after) << c.d;
    EXPECT_EQ(p.sectionLength, 100);
    if (!c.outside) {
      EXPECT_FLOAT_EQ(p.position.z, c.after) << c.d;
    }
  }

  // On the curve the point lies on the chord turned by half the angle so far.
  const TrVectorSection& curve = g.N(g.v2)->sections[1];
  TrackPosition p;
  float d = 20;
  ASSERT_FALSE(SectionPointAt(curve, d, p));
  const double a = 20.0 / 200.0;
  const double chord = 2 * 200 * std::sin(a / 2);
  EXPECT_NEAR(p.position.x, -chord * std::sin(a / 2), 1e-4);  // x negated: the curve turns east
  EXPECT_NEAR(p.position.z, 100 + chord * std::cos(a / 2), 1e-4);
  EXPECT_NEAR(p.heading, a, 1e-6);
  EXPECT_EQ(p.radius, 200);
}

TEST(MoveTrackPositionTest, WithinANodeAndExactEnds) {
  LineWithJunction g;
  TrackPosition p = g.f.PositionOn(g.v2, 10);
  ASSERT_TRUE(MoveTrackPosition(p, 110, kLockNone));
  EXPECT_EQ(p.node, g.N(g.v2));
  EXPECT_EQ(p.sectionIndex, 1u);
  EXPECT_FLOAT_EQ(p.sectionOffset, 20);
  EXPECT_FLOAT_EQ(p.nodeOffset, 120);
  EXPECT_EQ(p.flags, 1u);  // a curve with a positive angle
  EXPECT_EQ(p.radius, 200);
  EXPECT_NEAR(p.heading, 0.1, 1e-6);

  // Exactly at the far end: on into the next node at offset 0 (facing J3 by branch 0).
  p = g.f.PositionOn(g.v2, 160);
  ASSERT_TRUE(MoveTrackPosition(p, 40, kLockNone));
  EXPECT_EQ(p.node, g.N(g.v4));
  EXPECT_EQ(p.sectionIndex, 0u);
  EXPECT_EQ(p.sectionOffset, 0);
  EXPECT_EQ(p.nodeOffset, 0);
  EXPECT_EQ(p.direction, 0);
  EXPECT_EQ(p.flags, 0u);

  // Exactly at the far end, into a node met at its end: its end, not one section short.
  g.N(g.j3)->selectedBranch = 1;
  p = g.f.PositionOn(g.v2, 160);
  ASSERT_TRUE(MoveTrackPosition(p, 40, kLockNone));
  EXPECT_EQ(p.node, g.N(g.v6));
  EXPECT_EQ(p.direction, 1);
  EXPECT_EQ(p.sectionIndex, 1u);
  EXPECT_FLOAT_EQ(p.sectionOffset, 40);
  EXPECT_FLOAT_EQ(p.nodeOffset, 100);
  // Moving that position by 0 keeps its place and facing: it is equally the
  // end of V2, facing V6.
  ASSERT_TRUE(MoveTrackPosition(p, 0, kLockNone));
  EXPECT_EQ(p.node, g.N(g.v2));
  EXPECT_EQ(p.direction, 0);
  EXPECT_FLOAT_EQ(p.nodeOffset, 200);
  TrackPosition v2End;
  float atEnd = -0.0f;
  ASSERT_FALSE(SectionPointAt(g.N(g.v2)->sections[2], atEnd, v2End));
  EXPECT_EQ(p.position.x, v2End.position.x);
  EXPECT_EQ(p.position.z, v2End.position.z);

  // Exactly at the start of a node: stays on it at offset 0.
  p = g.f.PositionOn(g.v4, 30);
  ASSERT_TRUE(MoveTrackPosition(p, -30, kLockNone));
  EXPECT_EQ(p.node, g.N(g.v4));
  EXPECT_EQ(p.nodeOffset, 0);
  p = g.f.PositionOn(g.v2, 130, 1);  // facing against the node
  ASSERT_TRUE(MoveTrackPosition(p, 130, kLockNone));
  EXPECT_EQ(p.node, g.N(g.v2));
  EXPECT_EQ(p.nodeOffset, 0);
}

TEST(MoveTrackPositionTest, IntoANodeMetAtItsEndFlipsTheDirection) {
  LineWithJunction g;
  g.N(g.j3)->selectedBranch = 1;
  TrackPosition p = g.f.PositionOn(g.v2, 180);
  ASSERT_TRUE(MoveTrackPosition(p, 50, kLockNone));
  EXPECT_EQ(p.node, g.N(g.v6));
  EXPECT_EQ(p.direction, 1);
  EXPECT_EQ(p.sectionIndex, 1u);
  EXPECT_FLOAT_EQ(p.sectionOffset, 10);
  EXPECT_FLOAT_EQ(p.nodeOffset, 70);
  // And back the same way: the trailing junction is passed by its trunk.
  ASSERT_TRUE(MoveTrackPosition(p, -50, kLockNone));
  EXPECT_EQ(p.node, g.N(g.v2));
  EXPECT_EQ(p.direction, 0);
  EXPECT_NEAR(p.nodeOffset, 180, 1e-4);
}

TEST(MoveTrackPositionTest, ZeroRefreshesTheDerivedFields) {
  LineWithJunction g;
  const TrackPosition good = g.f.PositionOn(g.v2, 125);
  TrackPosition p = good;
  p.position = WorldPosition{};
  p.heading = p.radius = p.sectionLength = 0;
  p.flags = 0;
  ASSERT_TRUE(MoveTrackPosition(p, 0, kLockNone));
  EXPECT_EQ(p.position.x, good.position.x);
  EXPECT_EQ(p.position.z, good.position.z);
  EXPECT_EQ(p.heading, good.heading);
  EXPECT_EQ(p.radius, 200);
  EXPECT_EQ(p.sectionLength, 50);
  EXPECT_EQ(p.flags, 1u);
  EXPECT_FLOAT_EQ(p.nodeOffset, 125);
}

TEST(MoveTrackPositionTest, FailuresKeepWhatWasReached) {
  LineWithJunction g;
  TrackPosition off;
  EXPECT_FALSE(MoveTrackPosition(off, 1, kLockNone));

  // Exactly at the far end of a dead end: the step beyond fails.
  TrackPosition p = g.f.PositionOn(g.v4, 0);
  EXPECT_FALSE(MoveTrackPosition(p, 80, kLockNone));
  EXPECT_EQ(p.node, g.N(g.v4));
  EXPECT_EQ(p.nodeOffset, 0);

  // Across a junction into a dead end: the node entered stays written.
  g.N(g.j3)->selectedBranch = 1;
  p = g.f.PositionOn(g.v2, 150);
  const TrackPosition before = p;
  EXPECT_FALSE(MoveTrackPosition(p, 200, kLockNone));
  EXPECT_EQ(p.node, g.N(g.v6));
  EXPECT_EQ(p.sectionIndex, 0u);
  EXPECT_EQ(p.nodeOffset, before.nodeOffset);
  EXPECT_EQ(p.position.x, before.position.x);

  // A junction whose set branch leads nowhere.
  g.N(g.j3)->selectedBranch = 5;
  p = g.f.PositionOn(g.v2, 150);
  EXPECT_FALSE(MoveTrackPosition(p, 100, kLockNone));
  EXPECT_EQ(p.node, g.N(g.v2));
}

// Every field that a move writes, for a move that must have written none.
void ExpectSamePosition(const TrackPosition& a, const TrackPosition& b, const std::string& what) {
  EXPECT_EQ(a.node, b.node) << what;
  EXPECT_EQ(a.sectionIndex, b.sectionIndex) << what;
  EXPECT_EQ(a.sectionOffset, b.sectionOffset) << what;
  EXPECT_EQ(a.sectionLength, b.sectionLength) << what;
  EXPECT_EQ(a.nodeOffset, b.nodeOffset) << what;
  EXPECT_EQ(a.direction, b.direction) << what;
  EXPECT_EQ(a.flags, b.flags) << what;
  EXPECT_EQ(a.position.tileX, b.position.tileX) << what;
  EXPECT_EQ(a.position.tileZ, b.position.tileZ) << what;
  EXPECT_EQ(a.position.x, b.position.x) << what;
  EXPECT_EQ(a.position.y, b.position.y) << what;
  EXPECT_EQ(a.position.z, b.position.z) << what;
  EXPECT_EQ(a.heading, b.heading) << what;
  EXPECT_EQ(a.radius, b.radius) << what;
}

// Distances come from peers. On a ring of 200 m (400 m of track with its
// spurs) a move that is not finite or longer than all the track is refused
// before it changes anything, although the ring would take it round and round.
TEST(MoveTrackPositionTest, RefusesADistanceThatNoTrackHolds) {
  TrackFixture f;
  const testfixture::Ring ring = testfixture::BuildRing(f);
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float distance;
    bool moves;
  } cases[] = {
      {kNaN, false},   {kInf, false},    {-kInf, false}, {1e30f, false}, {-1e30f, false},
      {400.5f, false}, {-400.5f, false}, {400, true},    {-400, true},   {399, true},
  };
  for (const Case& c : cases) {
    for (std::uint32_t j : {ring.j1, ring.j2}) f.Node(j)->locked = 0;
    TrackPosition p = f.PositionOn(ring.vb, 10);
    const TrackPosition before = p;
    const std::string what = "distance " + std::to_string(c.distance);
    ASSERT_EQ(MoveTrackPosition(p, c.distance, kLockSet), c.moves) << what;
    if (c.moves) {
      EXPECT_EQ(p.node, f.Node(ring.vb)) << what;
      EXPECT_NEAR(p.nodeOffset, c.distance == 399 ? 9 : 10, 1e-3) << what;
      continue;
    }
    ExpectSamePosition(p, before, what);
    for (std::uint32_t j : {ring.j1, ring.j2}) EXPECT_EQ(static_cast<std::uint8_t>(f.Node(j)->locked), 0) << what;
  }

  // A position whose own offset is not finite moves nowhere either.
  TrackPosition p = f.PositionOn(ring.vb, 10);
  p.sectionOffset = kNaN;
  EXPECT_FALSE(MoveTrackPosition(p, 1, kLockNone));
}

// Two vector nodes without length linked into a ring: a move by 0 finds no
// section that holds it. The walk gives up after twice the node count of
// node steps and leaves the position as it was.
TEST(MoveTrackPositionTest, AWalkOfMoreNodeStepsThanTwiceTheNodeCountFails) {
  TrackFixture f;
  const std::uint32_t zero = f.Straight(0);
  const std::uint32_t a = f.Vector({zero}), b = f.Vector({zero});
  f.Connect(EndOf(a), StartOf(b));
  f.Connect(EndOf(b), StartOf(a));
  f.Build();
  for (const float distance : {0.0f, -0.0f}) {
    TrackPosition p;
    p.node = f.Node(a);
    p.sectionLength = 7;  // anything a real move would overwrite
    const TrackPosition before = p;
    EXPECT_FALSE(MoveTrackPosition(p, distance, kLockNone));
    ExpectSamePosition(p, before, "distance " + std::to_string(distance));
  }
}

// Six nodes of 200 sections each, straights of 7.3 m and curves of 3 m,
// linked end to start, end to end and start to start, so that the walk
// flips its direction on the way: moves of 4 to 5 km and back come back to
// where they started within a tenth of a millimetre.
TEST(MoveTrackPositionTest, RoundTripsOfFiveKilometresComeBackWithinATenthOfAMillimetre) {
  TrackFixture f;
  const std::uint32_t straight = f.Straight(7.3f), curve = f.Curve(300, 0.01f);
  std::vector<std::uint32_t> sections;
  for (int i = 0; i < 100; ++i) sections.insert(sections.end(), {straight, curve});
  const std::uint32_t west = f.End();
  std::vector<std::uint32_t> v;
  for (int i = 0; i < 6; ++i) v.push_back(f.Vector(sections, At(100.0f * i, 0)));
  const std::uint32_t east = f.End();
  f.Connect(StartOf(west), StartOf(v[0]));
  f.Connect(EndOf(v[0]), StartOf(v[1]));
  f.Connect(EndOf(v[1]), EndOf(v[2]));
  f.Connect(StartOf(v[2]), StartOf(v[3]));
  f.Connect(EndOf(v[3]), StartOf(v[4]));
  f.Connect(EndOf(v[4]), EndOf(v[5]));
  f.Connect(StartOf(v[5]), StartOf(east));
  f.Build();
  struct Case {
    std::size_t node;
    float offset;
    std::uint8_t direction;
    float distance;
  } cases[] = {
      {0, 517.3f, 0, 5000}, {0, 21.9f, 0, 4500}, {1, 3.33f, 0, 4000}, {5, 400.1f, 0, 5000},
      {5, 1000.7f, 1, -4700}, {2, 999.9f, 1, 4021.5f}, {0, 1011.1f, 1, -4999},
  };
  for (const Case& c : cases) {
    const TrackPosition start = f.PositionOn(v[c.node], c.offset, c.direction);
    TrackPosition p = start;
    const std::string what = "node " + std::to_string(c.node) + " at " + std::to_string(c.offset);
    ASSERT_TRUE(MoveTrackPosition(p, c.distance, kLockNone)) << what;
    EXPECT_NE(p.node, start.node) << what;
    ASSERT_TRUE(MoveTrackPosition(p, -c.distance, kLockNone)) << what;
    EXPECT_EQ(p.node, start.node) << what;
    EXPECT_EQ(p.direction, start.direction) << what;
    EXPECT_NEAR(p.nodeOffset, start.nodeOffset, 1e-4) << what;
    EXPECT_NEAR(p.position.x, start.position.x, 1e-4) << what;
    EXPECT_NEAR(p.position.z, start.position.z, 1e-4) << what;
  }
}

TEST(MoveTrackPositionTest, TrailingJunctionByLockMode) {
  struct Case {
    std::int32_t lockMode;
    std::uint8_t lockedBefore;
    std::uint32_t branchAfter;
    std::uint8_t lockedAfter;
  } cases[] = {
      {kLockNone, 1, 1, 1},  // passed whatever its setting, left alone
      {kLockSet, 0, 0, 1},   // thrown to the branch the walk comes from, locked
      {kLockClear, 1, 1, 0}, // unlocked, setting left alone
  };
  for (const Case& c : cases) {
    LineWithJunction g;
    TDBNode* j = g.N(g.j3);
    j->selectedBranch = 1;
    j->locked = c.lockedBefore;
    TrackPosition p = g.f.PositionOn(g.v4, 10);
    ASSERT_TRUE(MoveTrackPosition(p, -20, c.lockMode)) << c.lockMode;
    EXPECT_EQ(p.node, g.N(g.v2)) << c.lockMode;
    EXPECT_EQ(p.direction, 0);
    EXPECT_EQ(p.sectionIndex, 2u);
    EXPECT_FLOAT_EQ(p.nodeOffset, 190);
    EXPECT_EQ(static_cast<std::uint32_t>(j->selectedBranch), c.branchAfter) << c.lockMode;
    EXPECT_EQ(static_cast<std::uint8_t>(j->locked), c.lockedAfter) << c.lockMode;
  }
}

TEST(MoveTrackPositionTest, FacingJunctionBySelectedBranchInEveryMode) {
  struct Case {
    std::int32_t lockMode;
    std::uint8_t lockedAfter;
  } cases[] = {{kLockNone, 1}, {kLockSet, 1}, {kLockClear, 0}};
  for (const Case& c : cases) {
    for (std::uint32_t branch : {0u, 1u}) {
      LineWithJunction g;
      TDBNode* j = g.N(g.j3);
      j->selectedBranch = branch;
      j->locked = c.lockMode == kLockSet ? 0 : 1;
      TrackPosition p = g.f.PositionOn(g.v2, 190);
      ASSERT_TRUE(MoveTrackPosition(p, 20, c.lockMode));
      EXPECT_EQ(p.node, g.N(branch == 0 ? g.v4 : g.v6)) << c.lockMode;
      EXPECT_EQ(static_cast<std::uint32_t>(j->selectedBranch), branch);
      EXPECT_EQ(static_cast<std::uint8_t>(j->locked), c.lockedAfter) << c.lockMode;
    }
  }
}

// A reversing loop: V1 -> J2 trunk; both branches of J2 lead to the loop L3,
// branch 0 to its start, branch 1 to its end.
struct ReversingLoop {
  TrackFixture f;
  std::uint32_t e0, v1, j2, l3;
  ReversingLoop() {
    const std::uint32_t s = f.Straight(50), c = f.Curve(100, 2 * kPi);
    e0 = f.End();
    v1 = f.Vector({s});
    j2 = f.Junction(2, 0);
    l3 = f.Vector({s, c, s});
    f.Connect(StartOf(e0), StartOf(v1));
    f.Connect(EndOf(v1), StartOf(j2));
    f.Connect(BranchOf(j2, 0), StartOf(l3));
    f.Connect(BranchOf(j2, 1), EndOf(l3));
    f.Build();
  }
};

TEST(MoveTrackPositionTest, ReversingLoopLocksTheBranchComeFrom) {
  ReversingLoop g;
  TDBNode* j = g.f.Node(g.j2);
  const float loop = g.f.Node(g.l3)->length;
  // Out by branch 0, round the loop, back in by branch 1: both lead back to L3.
  TrackPosition p = g.f.PositionOn(g.l3, loop - 10);
  ASSERT_TRUE(MoveTrackPosition(p, 20, kLockSet));
  EXPECT_EQ(p.node, g.f.Node(g.v1));
  EXPECT_EQ(p.direction, 1);
  EXPECT_FLOAT_EQ(p.nodeOffset, 40);
  EXPECT_EQ(static_cast<std::uint32_t>(j->selectedBranch), 1u);
  EXPECT_EQ(static_cast<std::uint8_t>(j->locked), 1);

  // The other way round the loop arrives by branch 0.
  j->selectedBranch = 1;
  j->locked = 0;
  p = g.f.PositionOn(g.l3, 10, 1);
  ASSERT_TRUE(MoveTrackPosition(p, 20, kLockSet));
  EXPECT_EQ(p.node, g.f.Node(g.v1));
  EXPECT_EQ(static_cast<std::uint32_t>(j->selectedBranch), 0u);

  // A whole trip: in by the set branch, round, out by the trunk facing back.
  j->selectedBranch = 0;
  p = g.f.PositionOn(g.v1, 40);
  ASSERT_TRUE(MoveTrackPosition(p, 20 + loop, kLockSet));
  EXPECT_EQ(p.node, g.f.Node(g.v1));
  EXPECT_EQ(p.direction, 1);
  EXPECT_NEAR(p.nodeOffset, 40, 1e-3);
  EXPECT_EQ(static_cast<std::uint32_t>(j->selectedBranch), 1u);
}

TEST(GetNextVectorNodeTest, StepsAndFailures) {
  LineWithJunction g;
  std::uint8_t direction = 0;
  float distance = 5;
  std::uint32_t section = 99;
  // Out of V2 at its end, facing J3 set to branch 1: V6 met at its end.
  g.N(g.j3)->selectedBranch = 1;
  EXPECT_EQ(GetNextVectorNode(g.N(g.v2), +1, 1, direction, distance, section, kLockNone), g.N(g.v6));
  EXPECT_EQ(direction, 1);
  EXPECT_EQ(distance, -5);
  EXPECT_EQ(section, 1u);
  // Moving backwards into V6 (travel sense 0) keeps the direction: no negation.
  direction = 0;
  distance = 5;
  EXPECT_EQ(GetNextVectorNode(g.N(g.v2), +1, 0, direction, distance, section, kLockNone), g.N(g.v6));
  EXPECT_EQ(direction, 0);
  EXPECT_EQ(distance, 5);
  EXPECT_EQ(section, 1u);

  section = 99;
  EXPECT_EQ(GetNextVectorNode(g.N(g.e1), +1, 1, direction, distance, section, kLockNone), nullptr);
  EXPECT_EQ(GetNextVectorNode(g.N(g.v2), -1, 1, direction, distance, section, kLockNone), nullptr);  // end node
  EXPECT_EQ(section, 99u);
  EXPECT_EQ(GetNextVectorNode(nullptr, +1, 1, direction, distance, section, kLockNone), nullptr);

  // A node without pins, or a next node without sections, fails the step.
  TDBNode bare;
  bare.type = kNodeVector;
  EXPECT_EQ(GetNextVectorNode(&bare, +1, 1, direction, distance, section, kLockNone), nullptr);
  g.N(g.j3)->selectedBranch = 0;
  g.N(g.v4)->sections.clear();
  EXPECT_EQ(GetNextVectorNode(g.N(g.v2), +1, 1, direction, distance, section, kLockNone), nullptr);
  // A trailing junction without a trunk.
  g.N(g.j3)->inPins.clear();
  EXPECT_EQ(GetNextVectorNode(g.N(g.v6), +1, 0, direction, distance, section, kLockNone), nullptr);
}

TEST(GetNextVectorNodeTest, VectorLinkedStraightToVector) {
  TrackFixture f;
  const std::uint32_t s = f.Straight(10);
  const std::uint32_t a = f.Vector({s}), b = f.Vector({s, s});
  f.Connect(EndOf(a), EndOf(b));
  f.Build();
  TrackPosition p = f.PositionOn(a, 5);
  ASSERT_TRUE(MoveTrackPosition(p, 8, kLockNone));
  EXPECT_EQ(p.node, f.Node(b));
  EXPECT_EQ(p.direction, 1);
  EXPECT_FLOAT_EQ(p.nodeOffset, 17);
}

TEST(TrackWalkTest, NeighbourQueries) {
  LineWithJunction g;
  TDBNode* j = g.N(g.j3);
  j->selectedBranch = 1;
  struct PinCase {
    TDBNode* from;
    std::uint8_t flag;
    TDBNode* to;
    std::uint8_t flagAfter;
  } pins[] = {
      {g.N(g.v2), 1, j, 1},          // out pin: the junction's trunk
      {g.N(g.v2), 0, g.N(g.e1), 1},  // in pin
      {j, 1, g.N(g.v6), 0},          // selected branch: V6 met at its end
      {j, 0, g.N(g.v2), 0},          // trunk
  };
  for (const PinCase& c : pins) {
    std::uint8_t flag = c.flag;
    EXPECT_EQ(NextNodeThroughPin(c.from, flag), c.to);
    EXPECT_EQ(flag, c.flagAfter);
  }
  std::uint8_t flag = 0;
  EXPECT_EQ(NextNodeThroughPin(g.N(g.e1), flag), g.N(g.v2));  // an end node's in pin
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(NextNodeThroughPin(g.N(g.e5), flag), nullptr);  // no out pins: flag unchanged
  EXPECT_EQ(flag, 1);

  flag = 1;
  EXPECT_EQ(NextNodeThroughBranch(j, flag, 0), g.N(g.v4));
  EXPECT_EQ(flag, 1);
  flag = 1;
  EXPECT_EQ(NextNodeThroughBranch(j, flag, 2), nullptr);
  EXPECT_EQ(flag, 1);
  flag = 0;
  EXPECT_EQ(NextNodeThroughBranch(j, flag, 0), g.N(g.v2));  // entered from a branch: the trunk
  flag = 1;
  EXPECT_EQ(NextNodeThroughBranch(g.N(g.v2), flag, 5), j);  // not a junction: its pin

  EXPECT_EQ(OffsetToNeighbour(g.N(g.v2), j), 200);
  EXPECT_EQ(OffsetToNeighbour(g.N(g.v2), g.N(g.e1)), 0);
  EXPECT_EQ(OffsetToNeighbour(g.N(g.v2), g.N(g.v4)), -1);
  EXPECT_EQ(OffsetToNeighbour(g.N(g.v6), j), 100);

  EXPECT_EQ(JunctionBranchTo(j, 1, g.N(g.v6)), 1u);
  EXPECT_EQ(JunctionBranchTo(j, 1, g.N(g.v2)), 0u);  // none: the main route
  EXPECT_EQ(JunctionBranchTo(j, 0, g.N(g.v6)), 0u);
  EXPECT_EQ(JunctionBranchTo(g.N(g.v2), 1, j), 0u);
}

TEST(TrackWalkTest, FindNextNodeOfType) {
  LineWithJunction g;
  TDBNode* j = g.N(g.j3);
  j->selectedBranch = 1;
  std::uint8_t flag = 1;
  EXPECT_EQ(FindNextNodeOfType(g.N(g.v2), flag, kNodeJunction, false), j);
  flag = 1;
  EXPECT_EQ(FindNextNodeOfType(g.N(g.v2), flag, kNodeEnd, false), g.N(g.e7));  // by the selected branch
  flag = 1;
  EXPECT_EQ(FindNextNodeOfType(g.N(g.v2), flag, kNodeEnd, true), g.N(g.e5));  // by the main route
  flag = 0;
  EXPECT_EQ(FindNextNodeOfType(g.N(g.e1), flag, kNodeVector, false), nullptr);  // never leaves an end node
  flag = 1;
  EXPECT_EQ(FindNextNodeOfType(g.N(g.v4), flag, kNodeJunction, false), nullptr);  // the end node stops it

  // A ring without a junction: bounded by the table size.
  TrackFixture f;
  const std::uint32_t s = f.Straight(10);
  const std::uint32_t a = f.Vector({s}), b = f.Vector({s});
  f.Connect(EndOf(a), StartOf(b));
  f.Connect(EndOf(b), StartOf(a));
  f.Build();
  flag = 1;
  EXPECT_EQ(FindNextNodeOfType(f.Node(a), flag, kNodeJunction, false), nullptr);
}

TEST(TrackHeadingAtTest, InterpolatesFoldsAndEnds) {
  TrackFixture f;
  const std::uint32_t s = f.Straight(10), c = f.Curve(100, 0.5f);
  const std::uint32_t v = f.Vector({s, c}, At(0, 0), 3.0f);
  f.Build();
  TDBNode* n = f.Node(v);
  EXPECT_FLOAT_EQ(TrackHeadingAt(n, 5), 3.0f);
  EXPECT_FLOAT_EQ(TrackHeadingAt(n, 35), 3.25f - 2 * kPi);  // folded into [-pi, pi]
  EXPECT_FLOAT_EQ(TrackHeadingAt(n, n->length), 3.5f - 2 * kPi);
  EXPECT_EQ(TrackHeadingAt(n, n->length + 1), 0);
  EXPECT_EQ(TrackHeadingAt(nullptr, 1), 0);
}

TEST(UnlockJunctionsBehindTest, ClearsWithinTheDistance) {
  // V1 (100) - J2 - V3 (50) - J4 - V5 (20); the position at 60 on V1 facing along.
  TrackFixture f;
  const std::uint32_t s100 = f.Straight(100), s50 = f.Straight(50), s20 = f.Straight(20);
  const std::uint32_t v1 = f.Vector({s100}), j2 = f.Junction(2), v3 = f.Vector({s50}), j4 = f.Junction(2),
                      v5 = f.Vector({s20});
  f.Connect(EndOf(v1), StartOf(j2));
  f.Connect(BranchOf(j2, 0), StartOf(v3));
  f.Connect(EndOf(v3), BranchOf(j4, 1));
  f.Connect(StartOf(j4), StartOf(v5));
  f.Build();
  struct Case {
    float distance;
    std::uint8_t j2Locked, j4Locked;
  } cases[] = {{39, 1, 1}, {40, 0, 1}, {89, 0, 1}, {90, 0, 0}, {500, 0, 0}};
  for (const Case& c : cases) {
    f.Node(j2)->locked = 1;
    f.Node(j4)->locked = 1;
    const TrackPosition p = f.PositionOn(v1, 60);
    UnlockJunctionsBehind(p, c.distance);
    EXPECT_EQ(static_cast<std::uint8_t>(f.Node(j2)->locked), c.j2Locked) << c.distance;
    EXPECT_EQ(static_cast<std::uint8_t>(f.Node(j4)->locked), c.j4Locked) << c.distance;
  }
  // Facing against the node the walk runs toward its start: nothing there.
  f.Node(j2)->locked = 1;
  UnlockJunctionsBehind(f.PositionOn(v1, 60, 1), 500);
  EXPECT_EQ(static_cast<std::uint8_t>(f.Node(j2)->locked), 1);
}

// Round a ring with both junctions locked, from 10 m along VB toward J1: a
// distance that is not finite unlocks nothing; a huge one ends after the
// track has been walked once.
TEST(UnlockJunctionsBehindTest, RefusesANonFiniteDistanceAndEndsRoundARing) {
  TrackFixture f;
  const testfixture::Ring ring = testfixture::BuildRing(f);
  struct Case {
    float distance;
    std::uint8_t j1Locked, j2Locked;
  } cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 1, 1},
      {std::numeric_limits<float>::infinity(), 1, 1},
      {-std::numeric_limits<float>::infinity(), 1, 1},
      {1e30f, 0, 0},
      {150, 0, 1},
  };
  for (const Case& c : cases) {
    f.Node(ring.j1)->locked = 1;
    f.Node(ring.j2)->locked = 1;
    UnlockJunctionsBehind(f.PositionOn(ring.vb, 10), c.distance);
    EXPECT_EQ(static_cast<std::uint8_t>(f.Node(ring.j1)->locked), c.j1Locked) << c.distance;
    EXPECT_EQ(static_cast<std::uint8_t>(f.Node(ring.j2)->locked), c.j2Locked) << c.distance;
  }
}

double Distance3(const WorldPosition& a, const WorldPosition& b) {
  const double dy = a.y - b.y;
  return std::sqrt(PlaneDistanceSq(a, b) + dy * dy);
}

// From positions spread over every vector node of a real route, a move
// forward and back by the same distance returns to the start.
TEST(MoveTrackPositionTest, RealRouteForwardAndBackReturns) {
  const std::filesystem::path folder = testsupport::Dk24Folder();
  if (folder.empty()) GTEST_SKIP() << "dk24test fixture absent";
  LoadedRoute route(folder, u"ROUTES\\OR_DK24TEST\\", u"dk24test");
  ASSERT_TRUE(route.loaded());

  std::vector<TDBNode*> vectors;
  for (TDBNode& n : trackNodes) {
    if (n.type == kNodeVector && n.length > 0.1f) vectors.push_back(&n);
  }
  ASSERT_FALSE(vectors.empty());
  std::mt19937 random(24);
  int crossings = 0;
  for (int i = 0; i < 1000; ++i) {
    TDBNode* node = vectors[i % vectors.size()];
    TrackPosition start;
    start.node = node;
    start.nodeOffset = std::uniform_real_distribution<float>(0.01f, node->length - 0.01f)(random);
    start.direction = static_cast<std::uint8_t>(random() % 2);
    ASSERT_TRUE(RebaseTrackPosition(start)) << node->id;
    float d = std::uniform_real_distribution<float>(1, 400)(random);

    // Set the junctions ahead as a train's leading end would, so that the
    // trailing ones passed can be retraced facing: a forward move in lock
    // mode 1 (trying the other way, then shorter moves, at the ends of the track).
    TrackPosition ahead;
    for (;; d /= 2) {
      ahead = start;
      if (MoveTrackPosition(ahead, d, kLockSet)) break;
      start.direction ^= 1;
      ahead = start;
      if (MoveTrackPosition(ahead, d, kLockSet)) break;
    }
    for (TDBNode& n : trackNodes) n.locked = 0;

    TrackPosition p = start;
    ASSERT_TRUE(MoveTrackPosition(p, d, kLockNone));
    EXPECT_EQ(p.node, ahead.node);
    EXPECT_EQ(p.nodeOffset, ahead.nodeOffset);
    if (p.node != start.node) ++crossings;
    ASSERT_TRUE(MoveTrackPosition(p, -d, kLockNone)) << "node " << node->id << " d " << d;
    EXPECT_LT(Distance3(p.position, start.position), 1e-3) << "node " << node->id << " d " << d;
    if (p.node == start.node) {
      EXPECT_NEAR(p.nodeOffset, start.nodeOffset, 1e-3) << "node " << node->id << " d " << d;
      EXPECT_EQ(p.direction, start.direction);
    }
  }
  EXPECT_GT(crossings, 300);  // the moves do cross nodes and junctions
}

// Every vector node's end, facing either way, rebases onto that node.
TEST(TrackPositionTest, RealRouteNodeEndsRebaseOntoTheirNodes) {
  const std::filesystem::path folder = testsupport::Dk24Folder();
  if (folder.empty()) GTEST_SKIP() << "dk24test fixture absent";
  LoadedRoute route(folder, u"ROUTES\\OR_DK24TEST\\", u"dk24test");
  ASSERT_TRUE(route.loaded());
  int ends = 0;
  for (TDBNode& node : trackNodes) {
    if (node.type != kNodeVector || node.sections.empty() || !(node.length > 0)) continue;
    for (std::uint8_t direction : {0, 1}) {
      TrackPosition p;
      p.node = &node;
      p.nodeOffset = node.length;
      p.direction = direction;
      ASSERT_TRUE(RebaseTrackPosition(p)) << "node " << node.id << " direction " << int{direction};
      EXPECT_EQ(p.node, &node) << node.id;
      EXPECT_EQ(p.nodeOffset, node.length) << node.id;
      EXPECT_EQ(p.sectionIndex + 1, node.sections.size()) << node.id;
      ++ends;
    }
  }
  EXPECT_EQ(ends, 130);
}

// Moves of up to 5 km (shorter where the track ends sooner: on this route
// mostly under 1 km) and back return within a tenth of a millimetre, across
// the real route's junctions.
TEST(MoveTrackPositionTest, RealRouteLongRoundTripsComeBackWithinATenthOfAMillimetre) {
  const std::filesystem::path folder = testsupport::Dk24Folder();
  if (folder.empty()) GTEST_SKIP() << "dk24test fixture absent";
  LoadedRoute route(folder, u"ROUTES\\OR_DK24TEST\\", u"dk24test");
  ASSERT_TRUE(route.loaded());
  std::vector<TDBNode*> vectors;
  for (TDBNode& n : trackNodes) {
    if (n.type == kNodeVector && n.length > 0.1f) vectors.push_back(&n);
  }
  std::mt19937 random(5);
  int longTrips = 0;
  for (int i = 0; i < 600; ++i) {
    TDBNode* node = vectors[i % vectors.size()];
    TrackPosition start;
    start.node = node;
    start.nodeOffset = std::uniform_real_distribution<float>(0.01f, node->length - 0.01f)(random);
    start.direction = static_cast<std::uint8_t>(random() % 2);
    ASSERT_TRUE(RebaseTrackPosition(start)) << node->id;
    // As far as a train's leading end can go, which sets the trailing
    // junctions for the way back.
    float d = std::uniform_real_distribution<float>(4000, 5000)(random);
    for (TrackPosition ahead = start; !MoveTrackPosition(ahead, d, kLockSet); ahead = start) d *= 0.9f;
    for (TDBNode& n : trackNodes) n.locked = 0;
    longTrips += d > 500;

    TrackPosition p = start;
    const std::string what = "node " + std::to_string(node->id) + " d " + std::to_string(d);
    ASSERT_TRUE(MoveTrackPosition(p, d, kLockNone)) << what;
    ASSERT_TRUE(MoveTrackPosition(p, -d, kLockNone)) << what;
    ASSERT_EQ(p.node, start.node) << what;
    EXPECT_EQ(p.direction, start.direction) << what;
    EXPECT_NEAR(p.nodeOffset, start.nodeOffset, 1e-4) << what;
    EXPECT_LT(Distance3(p.position, start.position), 1e-4) << what;
  }
  EXPECT_GT(longTrips, 40);  // the real route's stretches are short
}

bool SampleLinePresent() {
  return std::filesystem::exists(testsupport::SampleMstsFolder() / "ROUTES" / "SampleLine" / "SampleLine.tdb");
}

// The point where a vector section ends, on its own tile.
WorldPosition SectionEnd(const TrVectorSection& section, float& heading) {
  TrackPosition p;
  float d = -0.0f;  // the very end
  EXPECT_FALSE(SectionPointAt(section, d, p));
  p.position.tileX = section.tileX;
  p.position.tileZ = section.tileZ;
  heading = p.heading;
  return p.position;
}

WorldPosition SectionStart(const TrVectorSection& s) { return SectionLocation(s); }

// The sample's track was laid section by section by its own generator: every
// computed section end meets the next section's start, and a node's ends
// meet the junctions and end nodes its pins lead to.
TEST(SectionPointAtTest, SampleLineSectionsMeet) {
  if (!SampleLinePresent()) GTEST_SKIP() << "sample route absent";
  LoadedRoute route(testsupport::SampleMstsFolder(), u"ROUTES\\SampleLine\\", u"sampleline");
  ASSERT_TRUE(route.loaded());
  int checked = 0;
  for (TDBNode& n : trackNodes) {
    if (n.type != kNodeVector) continue;
    ASSERT_EQ(n.inPins.size(), 1u);
    EXPECT_LT(Distance3(SectionStart(n.sections[0]), SectionStart(n.inPins[0].node->sections[0])), 0.01) << n.id;
    for (std::size_t i = 0; i < n.sections.size(); ++i) {
      float heading = 0;
      const WorldPosition end = SectionEnd(n.sections[i], heading);
      const bool last = i + 1 == n.sections.size();
      const TrVectorSection& next = last ? n.outPins[0].node->sections[0] : n.sections[i + 1];
      EXPECT_LT(Distance3(end, SectionStart(next)), 0.01) << n.id << " section " << i;
      if (!last) {
        EXPECT_NEAR(std::remainder(heading - next.AY, 2 * kPi), 0, 1e-4) << n.id << " section " << i;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 20);
}

// The README's walk: northward from node 2 with every junction at its main
// route, round the balloon loop and back south onto node 11, in lock mode 1.
TEST(MoveTrackPositionTest, SampleLineRoundTheBalloon) {
  if (!SampleLinePresent()) GTEST_SKIP() << "sample route absent";
  LoadedRoute route(testsupport::SampleMstsFolder(), u"ROUTES\\SampleLine\\", u"sampleline");
  ASSERT_TRUE(route.loaded());
  auto node = [](std::uint32_t id) { return &trackNodes[id - 1]; };
  TrackPosition start;
  start.node = node(2);
  start.nodeOffset = 600;
  ASSERT_TRUE(RebaseTrackPosition(start));

  const float toJ3 = node(2)->length - 600;
  const float d = toJ3 + node(4)->length + node(7)->length + node(11)->length + node(13)->length + 100;
  TrackPosition p = start;
  ASSERT_TRUE(MoveTrackPosition(p, d, kLockSet));
  EXPECT_EQ(p.node, node(11));
  EXPECT_EQ(p.direction, 1);
  EXPECT_NEAR(p.nodeOffset, node(11)->length - 100, 0.01);
  const TrackPosition expected = [&] {
    TrackPosition q;
    q.node = node(11);
    q.nodeOffset = p.nodeOffset;
    q.direction = 1;
    EXPECT_TRUE(RebaseTrackPosition(q));
    return q;
  }();
  EXPECT_LT(Distance3(p.position, expected.position), 1e-3);
  EXPECT_NEAR(std::remainder(p.heading - expected.heading, 2 * kPi), 0, 1e-5);
  struct Junction {
    std::uint32_t id, branch;
  } junctions[] = {{3, 1}, {6, 0}, {8, 1}, {12, 1}};  // J12: the branch the loop came back by
  for (const Junction& j : junctions) {
    EXPECT_EQ(static_cast<std::uint32_t>(node(j.id)->selectedBranch), j.branch) << j.id;
    EXPECT_EQ(static_cast<std::uint8_t>(node(j.id)->locked), 1) << j.id;
  }

  // Unlocking behind the start clears the junctions within the distance only.
  UnlockJunctionsBehind(start, toJ3 + node(4)->length + node(7)->length + 1);
  for (std::uint32_t id : {3u, 6u, 8u}) EXPECT_EQ(static_cast<std::uint8_t>(node(id)->locked), 0) << id;
  EXPECT_EQ(static_cast<std::uint8_t>(node(12)->locked), 1);
}

}  // namespace
