// "block_state" and "route_set": the walks from a head to the next signal of
// the mask on small graphs in memory (occupants in and out of the block,
// shunting that sees only trains' ends, facing and trailing junctions,
// direction records, lines that loop back) and on the sample route, where the
// home signals' scripts follow a test train and a thrown junction.
#include "route/signals/signal_block_state.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_script_compiler.h"
#include "route/signals/signal_script_interpreter.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_queries.h"
#include "route/track_fixture.h"
#include "support/fake_console.h"
#include "support/test_support.h"

namespace {

using testfixture::BranchOf;
using testfixture::EndOf;
using testfixture::StartOf;
using testfixture::TrackFixture;

constexpr std::uint16_t kNormal = 1;
constexpr std::uint16_t kShunting = 2;
constexpr std::uint16_t kDistance = 3;
constexpr std::uint16_t kRepeater = 4;
constexpr std::uint16_t kInfo = 5;

// A train (or, with no cars, a record that owns links but no cars).
struct TestTrain : OccupancyOwner {
  std::uint32_t cars = 3;
};

std::uint32_t TestCarCount(const OccupancyOwner& owner) { return static_cast<const TestTrain&>(owner).cars; }

// A train end or a car standing on a node, listed there for its lifetime.
class Occupant {
 public:
  Occupant(TDBNode* node, float offset, TestTrain* owner) {
    position_.node = node;
    position_.nodeOffset = offset;
    link_.owner = owner;
    link_.position = &position_;
    RelinkOccupancy(&link_);
  }
  ~Occupant() {
    position_.node = nullptr;
    RelinkOccupancy(&link_);
  }
  Occupant(const Occupant&) = delete;
  Occupant& operator=(const Occupant&) = delete;

 private:
  TrackPosition position_;
  OccupancyLink link_;
};

class BlockStateTest : public ::testing::Test {
 protected:
  void SetUp() override { SetOccupancyOwnerCarCount(TestCarCount); }
  void TearDown() override {
    SetOccupancyOwnerCarCount(nullptr);
    shuntingAutoModeOff = 0;
    trackItems.clear();
    trackItemCount = 0;
  }

  SignalType* Type(std::uint16_t fnType) {
    auto& type = types_.emplace_back(std::make_unique<SignalType>());
    type->fnType = fnType;
    return type.get();
  }
  // type: a function type, or 0 for a signal item without a signal type.
  SignalItem* Signal(std::uint32_t node, float offset, std::uint32_t direction, std::uint16_t type = kNormal) {
    auto item = std::make_unique<SignalItem>();
    SignalItem* s = item.get();
    s->kind = kItemSignal;
    s->id = static_cast<std::uint32_t>(trackItems.size());
    s->offset = offset;
    s->direction = direction;
    s->node = f.Node(node);
    s->signalType = type != 0 ? Type(type) : nullptr;
    trackItems.push_back(std::move(item));
    trackItemCount = static_cast<std::uint32_t>(trackItems.size());
    TDBNode* n = f.Node(node);
    n->itemRefs.push_back(s->id);
    n->itemRefCount = static_cast<std::uint32_t>(n->itemRefs.size());
    return s;
  }
  void Route(SignalItem* head, std::uint32_t junction, std::uint32_t branch) {
    head->dirs.push_back({f.Node(junction), 0, branch, 0});
    head->dirCount = static_cast<std::uint32_t>(head->dirs.size());
  }
  void Throw(std::uint32_t junction, std::uint32_t branch) { f.Node(junction)->selectedBranch = branch; }
  Occupant& Occupy(std::uint32_t node, float offset, TestTrain* owner) {
    return occupants_.emplace_back(f.Node(node), offset, owner);
  }

  TrackFixture f;
  TestTrain train;
  std::vector<std::unique_ptr<SignalType>> types_;
  std::deque<Occupant> occupants_;  // listed on f's nodes: goes first
};

// E1 - V2 (200 m) - J3 trunk; J3 branch 0 - V4 (200 m) - E5, branch 1 - V6
// (200 m) - E7; J3 starts at branch 0.
class BlockLineTest : public BlockStateTest {
 protected:
  void SetUp() override {
    BlockStateTest::SetUp();
    const std::uint32_t s100 = f.Straight(100);
    e1 = f.End();
    v2 = f.Vector({s100, s100});
    j3 = f.Junction(2, 0);
    v4 = f.Vector({s100, s100});
    e5 = f.End();
    v6 = f.Vector({s100, s100});
    e7 = f.End();
    f.Connect(StartOf(e1), StartOf(v2));
    f.Connect(EndOf(v2), StartOf(j3));
    f.Connect(BranchOf(j3, 0), StartOf(v4));
    f.Connect(EndOf(v4), StartOf(e5));
    f.Connect(BranchOf(j3, 1), StartOf(v6));
    f.Connect(EndOf(v6), StartOf(e7));
    f.Build();
  }
  std::uint32_t e1, v2, j3, v4, e5, v6, e7;
};

TEST(SignalKindMaskTest, ArgumentAndOwnTypeGiveTheKindsThatEndTheWalk) {
  const std::uint32_t normal = 1u << kNormal;
  struct Case {
    std::uint16_t argument, fnType;
    std::uint32_t mask;
  } cases[] = {
      {0, kDistance, normal},
      {1, kDistance, normal | 1u << kDistance},
      {2, kDistance, 1u << kDistance},
      {2, kNormal, normal},
      {3, kNormal, 0xFFFF},
      {4, kRepeater, normal | 1u << kShunting | 1u << kDistance | 1u << kRepeater},
      {4, kNormal, normal},
      {4, 7, 0b111110},  // not beyond INFO
      {5, 7, 0b111110 | 1u << 7},
      {5, kShunting, normal | 1u << kShunting},
      {6, kDistance, normal},
      {0xFFFF, kDistance, normal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SignalKindMask(c.argument, c.fnType), c.mask) << c.argument << " for type " << c.fnType;
  }
}

TEST_F(BlockLineTest, OnlyTheTrackBetweenTheHeadAndTheNextSignalCounts) {
  const SignalItem& head = *Signal(v2, 50, 0);
  Signal(v2, 150, 0);
  EXPECT_EQ(SignalBlockState(head, 0, false), kBlockClear);
  struct Case {
    std::uint32_t node;
    float offset;
    std::uint32_t state;
  } cases[] = {
      {v2, 20, kBlockClear},      // behind the head
      {v2, 50, kBlockOccupied},   // at the head: the window is inclusive
      {v2, 100, kBlockOccupied},
      {v2, 150, kBlockOccupied},  // at the signal
      {v2, 170, kBlockClear},     // beyond it
      {v4, 10, kBlockClear},
  };
  for (const Case& c : cases) {
    Occupant occupant(f.Node(c.node), c.offset, &train);
    EXPECT_EQ(SignalBlockState(head, 0, false), c.state) << "node " << c.node << " at " << c.offset;
  }

  // A walk against the node: the head faces trains running toward E1.
  const SignalItem& back = *Signal(v2, 120, 1);
  Signal(v2, 30, 1);
  for (const Case& c : {Case{v2, 130, kBlockClear}, Case{v2, 120, kBlockOccupied}, Case{v2, 30, kBlockOccupied},
                        Case{v2, 29, kBlockClear}}) {
    Occupant occupant(f.Node(c.node), c.offset, &train);
    EXPECT_EQ(SignalBlockState(back, 0, false), c.state) << "against, at " << c.offset;
  }
}

TEST_F(BlockLineTest, TheMaskDecidesWhichSignalEndsTheBlock) {
  // On V2 beyond the head: a DISTANCE signal, a NORMAL one facing the other
  // way and an item with no signal type; the next NORMAL facing the walk is on V4.
  const SignalItem& head = *Signal(v2, 50, 0);
  Signal(v2, 100, 0, kDistance);
  Signal(v2, 110, 1, kNormal);
  Signal(v2, 120, 0, 0);
  Signal(v4, 100, 0, kNormal);
  Occupant occupant(f.Node(v2), 150, &train);
  EXPECT_EQ(SignalBlockState(head, 0, false), kBlockOccupied);
  EXPECT_EQ(SignalBlockState(head, 3, false), kBlockClear) << "any kind: the DISTANCE signal ends the block";
  EXPECT_EQ(SignalBlockState(head, 2, false), kBlockOccupied) << "the head's own type is NORMAL";
  Occupant far(f.Node(v4), 150, &train);  // beyond the NORMAL signal on V4
  EXPECT_EQ(SignalBlockState(head, 3, false), kBlockClear);
}

TEST_F(BlockLineTest, ShuntingSeesOnlyTrainsEnds) {
  const SignalItem& head = *Signal(v2, 50, 0);
  Signal(v4, 100, 0);
  TestTrain noCars;
  noCars.cars = 0;
  struct Case {
    TestTrain* owner;
    std::uint32_t plain, shunting;
  } cases[] = {
      {nullptr, kBlockOccupied, kBlockClear},  // a car
      {&noCars, kBlockOccupied, kBlockClear},
      {&train, kBlockOccupied, kBlockOccupied},
  };
  for (const Case& c : cases) {
    for (std::uint32_t node : {v2, v4}) {  // on the head's node, and on the signal's
      Occupant occupant(f.Node(node), 80, c.owner);
      EXPECT_EQ(SignalBlockState(head, 0, false), c.plain) << "node " << node;
      EXPECT_EQ(SignalBlockState(head, 0, true), c.shunting) << "node " << node;
    }
  }
  // A car and a train's end on one node: the end still counts behind the car.
  Occupant end(f.Node(v4), 70, &train);
  Occupant car(f.Node(v4), 60, nullptr);
  EXPECT_EQ(SignalBlockState(head, 0, true), kBlockOccupied);
}

TEST_F(BlockLineTest, FacingJunctionFollowsItsSelectedBranch) {
  SignalItem& head = *Signal(v2, 50, 0);
  Signal(v4, 100, 0);
  Signal(v6, 100, 0);
  {
    Occupant onBranch1(f.Node(v6), 50, &train);
    EXPECT_EQ(SignalBlockState(head, 0, false), kBlockClear);
    Throw(j3, 1);
    EXPECT_EQ(SignalBlockState(head, 0, false), kBlockOccupied);
    Throw(j3, 0);
  }

  // Without direction records the route is set as soon as the signal is found.
  EXPECT_EQ(SignalRouteState(head, 0), 1u);
  Throw(j3, 1);
  EXPECT_EQ(SignalRouteState(head, 0), 1u);

  // A record for branch 0: set only while J3 is there; at branch 1 the walk
  // goes past the signal on V6 to the end of the track with nothing matched.
  Route(&head, j3, 0);
  EXPECT_EQ(SignalRouteState(head, 0), 0u);
  Throw(j3, 0);
  EXPECT_EQ(SignalRouteState(head, 0), 1u);
  // Two records of one junction: only the one for its branch is found set.
  Route(&head, j3, 1);
  EXPECT_EQ(SignalRouteState(head, 0), 1u);
  Throw(j3, 1);
  EXPECT_EQ(SignalRouteState(head, 0), 1u);
}

TEST_F(BlockLineTest, RouteIsLookedForPastASignalWhenNoRecordMatchedYet) {
  // The next signal stands before the junction that the record names.
  SignalItem& head = *Signal(v2, 50, 0);
  Signal(v2, 150, 0);
  Route(&head, j3, 0);
  EXPECT_EQ(SignalRouteState(head, 0), 1u);
  Throw(j3, 1);
  EXPECT_EQ(SignalRouteState(head, 0), 0u);
}

TEST_F(BlockStateTest, RouteIsNotLookedForBeyondTheSecondSignal) {
  // E1 - V2 - V3 - J4 (branch 0 - V5 - E6, branch 1 - V7 - E8): the record's
  // junction lies beyond two signals, which is not the head's route (and a
  // walk to every end would cost every tick); a signal outside the mask does
  // not count as the second.
  const std::uint32_t s100 = f.Straight(100);
  const std::uint32_t e1 = f.End(), v2 = f.Vector({s100}), v3 = f.Vector({s100}), j4 = f.Junction(2, 0);
  const std::uint32_t v5 = f.Vector({s100}), e6 = f.End(), v7 = f.Vector({s100}), e8 = f.End();
  f.Connect(StartOf(e1), StartOf(v2));
  f.Connect(EndOf(v2), StartOf(v3));
  f.Connect(EndOf(v3), StartOf(j4));
  f.Connect(BranchOf(j4, 0), StartOf(v5));
  f.Connect(EndOf(v5), StartOf(e6));
  f.Connect(BranchOf(j4, 1), StartOf(v7));
  f.Connect(EndOf(v7), StartOf(e8));
  f.Build();
  SignalItem& head = *Signal(v2, 20, 0);
  Signal(v2, 80, 0);
  SignalItem& second = *Signal(v3, 50, 0, kDistance);
  Route(&head, j4, 0);
  EXPECT_EQ(SignalRouteState(head, 0), 1u);
  second.signalType->fnType = kNormal;
  EXPECT_EQ(SignalRouteState(head, 0), 0u);
}

TEST_F(BlockLineTest, TrailingJunctionSetAgainstTheWayObstructs) {
  // The head on V4 faces trains running back toward J3 and E1; no signal on the way.
  SignalItem& head = *Signal(v4, 150, 1);
  EXPECT_EQ(SignalBlockState(head, 0, false), kBlockClear) << "the end of the track ends the block";
  EXPECT_EQ(SignalRouteState(head, 0), 1u) << "track end, no records: 1";
  {
    Occupant onV2(f.Node(v2), 10, &train);
    EXPECT_EQ(SignalBlockState(head, 0, false), kBlockOccupied);
  }

  Throw(j3, 1);
  EXPECT_EQ(SignalBlockState(head, 0, false), kBlockJunctionObstructed);
  EXPECT_EQ(SignalRouteState(head, 0), 0u);
  // A train between the head and the junction does not hide the obstruction.
  Occupant inBlock(f.Node(v4), 100, &train);
  EXPECT_EQ(SignalBlockState(head, 0, false), kBlockJunctionObstructed);

  // A record of a junction the walk passes trailing counts when it is set.
  Route(&head, j3, 0);
  Throw(j3, 0);
  EXPECT_EQ(SignalRouteState(head, 0), 1u);
  Route(&head, j3, 1);  // can never be set together with the first
  EXPECT_EQ(SignalRouteState(head, 0), 1u);
}

// A head's kept walks answer as a fresh walk does while junctions are thrown
// and trains and cars come and go on the way; six masks take turns in the
// four walks a head keeps.
TEST_F(BlockLineTest, KeptWalksAnswerAsFreshWalksWhileTheTrackChanges) {
  SignalItem& facing = *Signal(v2, 50, 0);
  Route(&facing, j3, 1);
  Signal(v2, 100, 0, kDistance);
  Signal(v4, 100, 0);
  Signal(v6, 100, 0);
  const SignalItem& trailing = *Signal(v4, 150, 1);
  SignalHeadWalks facingWalks;
  SignalHeadWalks trailingWalks;
  TestTrain noCars;
  noCars.cars = 0;
  auto expectFresh = [&](const char* when) {
    for (bool shunting : {false, true}) {
      for (std::uint16_t mask = 0; mask < 6; ++mask) {
        EXPECT_EQ(SignalBlockState(facing, mask, shunting, &facingWalks), SignalBlockState(facing, mask, shunting))
            << when << ", mask " << mask << (shunting ? ", shunting" : "");
      }
      EXPECT_EQ(SignalBlockState(trailing, 0, shunting, &trailingWalks), SignalBlockState(trailing, 0, shunting))
          << when;
    }
    EXPECT_EQ(SignalRouteState(facing, 0, &facingWalks), SignalRouteState(facing, 0)) << when;
    EXPECT_EQ(SignalRouteState(trailing, 0, &trailingWalks), SignalRouteState(trailing, 0)) << when;
  };

  expectFresh("at first");
  expectFresh("asked again");
  EXPECT_EQ(SignalRouteState(facing, 0, &facingWalks), 0u);
  Throw(j3, 1);
  expectFresh("thrown to branch 1");
  EXPECT_EQ(SignalRouteState(facing, 0, &facingWalks), 1u);
  EXPECT_EQ(SignalBlockState(trailing, 0, false, &trailingWalks), kBlockJunctionObstructed);
  {
    Occupant onBranch1(f.Node(v6), 50, &train);
    expectFresh("a train on branch 1");
    EXPECT_EQ(SignalBlockState(facing, 0, false, &facingWalks), kBlockOccupied);
    Occupant car(f.Node(v2), 80, nullptr);
    expectFresh("and a car before the distant signal");
  }
  expectFresh("the train gone");
  Throw(j3, 0);
  expectFresh("thrown back");
  Occupant empty(f.Node(v4), 120, &noCars);
  expectFresh("a record without cars between the trailing head and the junction");
  EXPECT_EQ(SignalBlockState(trailing, 0, false, &trailingWalks), kBlockOccupied);
  EXPECT_EQ(SignalBlockState(trailing, 0, true, &trailingWalks), kBlockClear);
  Occupant behind(f.Node(v2), 20, &train);
  expectFresh("a train behind the facing head");
}

TEST_F(BlockLineTest, BlockToTheEndOfTheTrack) {
  SignalItem& head = *Signal(v2, 50, 0);
  EXPECT_EQ(SignalBlockState(head, 0, false), kBlockClear);
  Occupant onV4(f.Node(v4), 199, &train);
  EXPECT_EQ(SignalBlockState(head, 0, false), kBlockOccupied);
  EXPECT_EQ(SignalRouteState(head, 0), 1u);
  Route(&head, j3, 1);
  EXPECT_EQ(SignalRouteState(head, 0), 0u);
  Throw(j3, 1);
  EXPECT_EQ(SignalRouteState(head, 0), 1u);
  EXPECT_EQ(SignalBlockState(head, 0, false), kBlockClear) << "V4 is no longer in the block";
}

// What a script's calls hand to the walks: the mask argument, and the
// shunting flag of a head in SIGMODE_SHUNT while the automatic mode is on.
TEST_F(BlockLineTest, ScriptCallsPassTheirMaskAndTheShuntingFlag) {
  SignalItem& head = *Signal(v2, 50, 0);
  Signal(v2, 100, 0, kDistance);
  Signal(v4, 100, 0);
  Occupant car(f.Node(v2), 150, nullptr);
  auto run = [&](const char* call) {
    std::u16string body = platform::FromUtf8(std::string("extern float state; extern float block_state ();\r\n"
                                                         "extern float route_set ();\r\nstate = ") +
                                             call + ";\r\n");
    CompileSignalScript(body.data(), static_cast<std::uint32_t>(body.size()), *head.signalType);
    head.aspectState = 9;
    RunSignalScript(&head, nullptr, nullptr);
    return head.aspectState;
  };
  EXPECT_FLOAT_EQ(run("block_state ()"), 1);
  EXPECT_FLOAT_EQ(run("block_state (3)"), 0) << "the DISTANCE signal ends the block";
  head.signalMode = kSigModeShunt;
  EXPECT_FLOAT_EQ(run("block_state ()"), 0) << "a car alone does not occupy a shunting block";
  shuntingAutoModeOff = 1;
  EXPECT_FLOAT_EQ(run("block_state ()"), 1);
  shuntingAutoModeOff = 0;
  head.signalMode = kSigModeNormal;
  Route(&head, j3, 1);
  EXPECT_FLOAT_EQ(run("route_set ()"), 0);
  Throw(j3, 1);
  EXPECT_FLOAT_EQ(run("route_set ()"), 1);
}

// J1 branch 0 - VA - J2 branch 0, J2 trunk - VB - J1 trunk: a ring that the
// walks go round as long as both junctions stay at branch 0; each junction's
// branch 1 leads off the ring to an end node.
class BlockLoopTest : public BlockStateTest {
 protected:
  void SetUp() override {
    BlockStateTest::SetUp();
    const testfixture::Ring ring = testfixture::BuildRing(f);
    j1 = ring.j1;
    j2 = ring.j2;
    va = ring.va;
    vb = ring.vb;
    spur1 = ring.spur1;
    spur2 = ring.spur2;
  }
  std::uint32_t j1, j2, va, vb, spur1, spur2;
};

TEST_F(BlockLoopTest, WalksRoundALoopWithoutASignalEnd) {
  // The head is a DISTANCE signal: round the ring it never meets a NORMAL one
  // facing the walk (the one on VB faces the other way).
  SignalItem& head = *Signal(va, 50, 0, kDistance);
  Signal(vb, 50, 1, kNormal);
  Route(&head, j1, 0);
  Occupant occupant(f.Node(vb), 20, &train);
  EXPECT_EQ(SignalBlockState(head, 0, false), 0u);
  EXPECT_EQ(SignalBlockState(head, 0, true), 0u);
  EXPECT_EQ(SignalRouteState(head, 0), 0u);
  Route(&head, j2, 0);
  EXPECT_EQ(SignalRouteState(head, 0), 0u) << "records found set on the way do not make a result";

  // Off the ring at J1 the walk ends at the spur's end.
  Throw(j1, 1);
  EXPECT_EQ(SignalBlockState(head, 0, false), kBlockOccupied);
  EXPECT_EQ(SignalRouteState(head, 0), 1u) << "only the record for J2 branch 0 is set";
}

TEST_F(BlockLoopTest, WalkRoundTheLoopEndsAtTheHeadItself) {
  // With the head's own kind in the mask, the walk comes round to the head:
  // its block is the whole ring, the part of VA behind it included.
  const SignalItem& head = *Signal(va, 50, 0, kNormal);
  EXPECT_EQ(SignalBlockState(head, 0, false), kBlockClear);
  EXPECT_EQ(SignalRouteState(head, 0), 1u);
  Occupant behind(f.Node(va), 20, &train);
  EXPECT_EQ(SignalBlockState(head, 0, false), kBlockOccupied);
}

TEST_F(BlockLoopTest, RouteWalkGoesOnPastJunctionsWithoutARecord) {
  // Past the next signal the walk meets J2, which no record names, before J1.
  SignalItem& head = *Signal(va, 20, 0, kDistance);
  Signal(va, 50, 0, kNormal);
  Route(&head, j1, 0);
  EXPECT_EQ(SignalRouteState(head, 0), 1u);
  Throw(j1, 1);
  EXPECT_EQ(SignalRouteState(head, 0), 0u);
}

// The sample route (layout in sample/README.md): the home heads 5 and 6 on
// node 2 (routes J3 branch 1 and branch 0), the next homes 10 on platform
// road 4 and 14 on platform road 5, head 7 on node 4 facing south, head 18 on
// node 7 toward the balloon loop with its signal 27.
class SampleBlockTest : public BlockStateTest {
 protected:
  void SetUp() override {
    BlockStateTest::SetUp();
    const std::filesystem::path msts = testsupport::SampleMstsFolder();
    if (!std::filesystem::exists(msts / "ROUTES" / "SampleLine" / "SampleLine.tdb")) GTEST_SKIP() << "sample route absent";
    route_ = std::make_unique<testfixture::LoadedRoute>(msts, u"ROUTES\\SampleLine\\", u"sampleline");
    ASSERT_TRUE(route_->loaded());
  }
  void TearDown() override {
    sampleOccupants_.clear();
    FreeSignalUnits();
    route_.reset();
    SetOccupancyOwnerCarCount(nullptr);
  }

  static SignalItem& Head(std::uint32_t id) { return *static_cast<SignalItem*>(trackItems.at(id).get()); }
  static TDBNode* SampleNode(std::uint32_t id) { return &trackNodes.at(id - 1); }
  void OccupySample(std::uint32_t node, float offset) { sampleOccupants_.emplace_back(SampleNode(node), offset, &train); }
  void Unoccupy() { sampleOccupants_.clear(); }

  std::unique_ptr<testfixture::LoadedRoute> route_;
  std::deque<Occupant> sampleOccupants_;
};

TEST_F(SampleBlockTest, HomeSignalsSeeTheirPlatformRoads) {
  struct Case {
    std::uint32_t node;
    float offset;
    std::uint32_t head5, head6;  // block states at J3 branch 1 (main)
  } cases[] = {
      {2, 590, kBlockClear, kBlockClear}, {2, 610, kBlockOccupied, kBlockOccupied},
      {4, 100, kBlockOccupied, kBlockOccupied}, {4, 226, kBlockClear, kBlockClear},
      {5, 100, kBlockClear, kBlockClear},
  };
  for (const Case& c : cases) {
    OccupySample(c.node, c.offset);
    EXPECT_EQ(SignalBlockState(Head(5), 0, false), c.head5) << c.node << " at " << c.offset;
    EXPECT_EQ(SignalBlockState(Head(6), 0, false), c.head6) << c.node << " at " << c.offset;
    Unoccupy();
  }
  EXPECT_EQ(SignalRouteState(Head(5), 0), 1u);
  EXPECT_EQ(SignalRouteState(Head(6), 0), 0u);

  SampleNode(3)->selectedBranch = 0;
  OccupySample(5, 100);
  EXPECT_EQ(SignalBlockState(Head(5), 0, false), kBlockOccupied);
  EXPECT_EQ(SignalRouteState(Head(5), 0), 0u);
  EXPECT_EQ(SignalRouteState(Head(6), 0), 1u);

  // Head 7 runs south through J3 from branch 1: obstructed while J3 is at 0.
  EXPECT_EQ(SignalBlockState(Head(7), 0, false), kBlockJunctionObstructed);
  EXPECT_EQ(SignalRouteState(Head(7), 0), 0u);
  SampleNode(3)->selectedBranch = 1;
  EXPECT_EQ(SignalBlockState(Head(7), 0, false), kBlockClear) << "to the south end, no signal facing south";
  EXPECT_EQ(SignalRouteState(Head(7), 0), 1u);
}

TEST_F(SampleBlockTest, BalloonPointsTurnTheBlockRoundTheLoop) {
  // Head 18 runs north to J12. At branch 0 its block ends at signal 27, 60 m
  // into the loop; at branch 1 the walk enters the loop at its far end, meets
  // 27 facing the other way and comes back down the north line to head 23.
  OccupySample(13, 100);
  EXPECT_EQ(SignalBlockState(Head(18), 0, false), kBlockClear);
  EXPECT_EQ(SignalRouteState(Head(18), 0), 1u);
  SampleNode(12)->selectedBranch = 1;
  EXPECT_EQ(SignalBlockState(Head(18), 0, false), kBlockOccupied);
  EXPECT_EQ(SignalRouteState(Head(18), 0), 1u);
  SampleNode(8)->selectedBranch = 0;  // to the goods siding, whose buffer ends the walk
  EXPECT_EQ(SignalRouteState(Head(18), 0), 0u);
}

// The scripts of the built units run with the walks: heads 5 and 6 on one
// post show what the occupation of their platform road and the points allow.
TEST_F(SampleBlockTest, HomeAspectsFollowATrainAndThrownPoints) {
  testsupport::FakeConsole console;
  ASSERT_TRUE(BuildSignalUnits());
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
    for (std::uint32_t h = 0; h < signalUnits[u].headCount; ++h) {
      const SignalItem& head = *signalUnits[u].heads[h];
      // Every scripted head ran: its draw state names one of its type's states.
      if (head.signalType != nullptr && head.signalType->script && head.signalType->script->codeWordCount > 0) {
        EXPECT_NE(std::u16string(DrawStateName(head)), u"NONE") << "head " << head.id;
      }
    }
  }
  auto settle = [] {
    for (std::uint32_t u = 0; u < signalUnitCount; ++u) signalUnits[u].controlMode = kSignalModeAutomatic;
    for (int pass = 0; pass < 3; ++pass) {
      for (std::uint32_t u = 0; u < signalUnitCount; ++u) UpdateSignalUnit(&signalUnits[u]);
    }
  };
  SignalItem& main = Head(5);
  SignalItem& diverging = Head(6);
  ASSERT_EQ(main.signalUnit, diverging.signalUnit);
  const float mainOccupied = (main.flags & 0x10) != 0 ? 3.0f : 0.0f;  // a number plate lets a train on at caution

  settle();
  EXPECT_GT(main.aspectState, 0.0f) << "clear road to platform 1";
  EXPECT_FLOAT_EQ(diverging.aspectState, 0.0f) << "J3 is not set for platform 2";

  OccupySample(4, 100);
  settle();
  EXPECT_FLOAT_EQ(main.aspectState, mainOccupied);
  Unoccupy();
  settle();
  EXPECT_GT(main.aspectState, 0.0f);

  SampleNode(3)->selectedBranch = 0;
  RelinkSignalsAtJunction(SampleNode(3));
  settle();
  EXPECT_FLOAT_EQ(main.aspectState, 0.0f);
  EXPECT_GT(diverging.aspectState, 0.0f) << "clear road to platform 2";
  OccupySample(5, 100);
  settle();
  EXPECT_FLOAT_EQ(diverging.aspectState, (diverging.flags & 0x10) != 0 ? 3.0f : 0.0f);
}

}  // namespace
