// Junction and signal control: throwing junctions, received junction states
// and their hand-over to the GUI thread, the signal menu's commands, signal
// types switched as a whole, a unit's defaults, the edit dialog's fields and
// the head information text, with the packages each change queues.
#include "route/signals/signal_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/session_state.h"
#include "net/net_package.h"
#include "net/signal_messages.h"
#include "route/msts/route_data_modified.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_net_link.h"
#include "route/signals/signal_script_harness.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track_fixture.h"
#include "support/fake_console.h"
#include "support/test_support.h"

namespace {

using testfixture::BranchOf;
using testfixture::EndOf;
using testfixture::StartOf;
using testfixture::TrackFixture;
using testsupport::U16;
using testsupport::U8;

// ---- what the send queue holds ----

struct Sent {
  // The low 16 bits of the package's type, so that it compares directly with message numbers such
  // as 0x460A.
  std::uint32_t type = 0;
  std::uint32_t mode = 0;
  // Its meaning follows the mode: the client left out for AddrAllBut, the kind of player for
  // AddrKind.
  std::uint32_t target = 0;
  std::vector<std::uint8_t> bytes;
};

// Drains the send queue: the packages are copied in list order and the queue is then freed, so
// each call returns what was queued since the last one. Tests also call it just to discard what an
// earlier step sent.
std::vector<Sent> TakeSent() {
  std::vector<Sent> sent;
  for (const NetPackage* p = SendQueue; p; p = p->next) {
    // The payload is copied over its whole capacity, not up to a used length, so the size checks
    // in the tests hold only if buffers are allocated to the exact size of the message.
    sent.push_back({p->type & 0xFFFF, p->mode, p->target,
                    std::vector<std::uint8_t>(p->payload.data, p->payload.data + p->payload.capacity)});
  }
  // Must follow the loop, which still reads the packages through the list's own pointers.
  FreeNetQueues();
  return sent;
}

// For tests where the kind and order of the messages matter but not their contents.
std::vector<std::uint32_t> Types(const std::vector<Sent>& sent) {
  std::vector<std::uint32_t> types;
  for (const Sent& s : sent) types.push_back(s.type);
  return types;
}

// Little-endian message bytes written field by field.
class Frame {
 public:
  // Every message begins with a two-byte type and a four-byte length. The length is written as
  // zero here, and Bytes() fills it in once the fields are known.
  explicit Frame(std::uint16_t type) { U16(type).U32(0); }
  Frame& U8(std::uint8_t v) { bytes_.push_back(v); return *this; }
  // Low byte first: 0x460A becomes 0A 46. U32 builds on this and so sends its low half first.
  Frame& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  Frame& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  // Copies the bit pattern instead of converting the value: 1.0f becomes 00 00 80 3F.
  Frame& F32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
  }
  // The length counts the whole message including its own six-byte header. A junction state has 6
  // + 4 + 4 + 1 = 15 bytes, so bytes 2 to 5 read 0F 00 00 00. The length is patched into a copy,
  // which leaves the frame itself unchanged.
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> bytes = bytes_;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) bytes[2 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    return bytes;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

using Messages = std::vector<std::vector<std::uint8_t>>;

std::vector<std::uint8_t> JunctionStateBytes(std::uint32_t index, std::uint32_t branch, std::uint8_t locked) {
  return Frame(0x460A).U32(index).U32(branch).U8(locked).Bytes();
}

// 6 + 4 + 2 + 4 + 1 = 17 bytes. The index is the unit's place as SignalUnitIndex gives it, and the
// mode travels as a float.
std::vector<std::uint8_t> UnitStateBytes(std::int32_t index, std::uint16_t aspect, float mode, std::uint8_t manual) {
  return Frame(0x4618).U32(static_cast<std::uint32_t>(index)).U16(aspect).F32(mode).U8(manual).Bytes();
}

// The head as 0x460C carries it: the semaphore position is that of the draw
// state it shows, -1 for a dark head.
std::vector<std::uint8_t> HeadStateBytes(const SignalItem& head) {
  // Stays -1 for a head without type and for a draw state its type lacks, not just for a dark
  // head.
  std::int16_t semaphore = -1;
  const auto drawState = static_cast<std::int32_t>(head.drawState);
  // The sign is tested first, because -1 cast to unsigned would be a huge index. A "home" head
  // with draw state 2 gives position 13; draw state 5 on a type with a single draw state gives -1.
  if (head.signalType && drawState >= 0 && static_cast<std::uint32_t>(drawState) < head.signalType->drawStates.size())
    semaphore = static_cast<std::int16_t>(head.signalType->drawStates[drawState].semaphorePos);
  // 6 + 4 + 2 + 5 * 4 = 32 bytes. The values come from the head as it stands now, so this checks
  // the encoding; that the head holds the right values needs expectations of its own.
  return Frame(0x460C)
      .U32(head.id)
      .U16(static_cast<std::uint16_t>(semaphore))
      .F32(head.aspectState)
      .F32(head.drawState)
      .U32(0)
      .F32(head.signalUnit ? head.signalUnit->controlMode : 0.0f)
      .F32(head.speedLimit)
      .Bytes();
}

// A running server's session flags, restored afterwards.
class ServerSession {
 public:
  // Exactly one of the two flags is set, which decides whether the code under test acts as the
  // server or as a dispatcher's client. The queues are emptied first so that leftovers of an
  // earlier test are not counted.
  explicit ServerSession(bool dispatcherClient = false) {
    CreateSessionSemaphores();
    FreeNetQueues();
    serverOn = dispatcherClient ? 0 : 1;
    clientConnected = dispatcherClient ? 1 : 0;
    SetSignalNetLink(&NetworkSignalLink());
  }
  // Sets both flags to 0 whatever they were before, so two sessions must not overlap; tests that
  // need several let one end before the next begins.
  ~ServerSession() {
    SetSignalNetLink(nullptr);
    FreeNetQueues();
    serverOn = 0;
    clientConnected = 0;
  }
};

// ---- signal types, heads and units in memory ----

constexpr std::uint32_t kStop = 0, kStopAndProceed = 1, kRestricting = 2, kApproach1 = 3, kClear1 = 6, kClear2 = 7;

// The values index signalTypes, so their order must match the list in TypeSpecs(). kNoType is no
// index: Build turns it into a null type.
enum TypeIndex : int { kHome, kHomeNoClear, kDist, kStopOnly, kProceedOnly, kRestrictOnly, kNoType = -1 };

struct TypeSpec {
  const char16_t* name;
  // The function type. A unit's main type is the lowest number among its heads, so 1 (NORMAL) wins
  // over 3 (DISTANCE).
  std::uint16_t fnType;
  // Each entry holds the aspect, the index of the draw state that shows it, and a speed limit in
  // m/s, with -1 for none.
  std::vector<SignalAspectEntry> aspects;
  // An aspect entry refers to a draw state by its position in this list.
  std::vector<const char16_t*> drawStates;
};

// Speed limits are stored in m/s, so 40 km/h is about 11.11; the head information text turns it
// back into 40.
const float k40KmH = 40.0f / 3.6f;

// The gaps are deliberate test material: "home_nc" lacks CLEAR_1, "proceedonly" lacks STOP and
// "restronly" lacks both STOP and STOP_AND_PROCEED. "stoponly" shows STOP with draw state 1, so a
// fallback to STOP cannot be mistaken for a plain draw state 0.
const std::vector<TypeSpec>& TypeSpecs() {
  static const std::vector<TypeSpec> specs{
      {u"home", 1, {{kStop, 0, -1}, {kStopAndProceed, 1, -1}, {kClear1, 2, k40KmH}}, {u"red", u"white", u"green"}},
      {u"home_nc", 1, {{kStop, 0, -1}, {kStopAndProceed, 1, -1}}, {u"red", u"white"}},
      {u"dist", 3, {{kStop, 0, -1}, {kApproach1, 1, -1}, {kClear1, 2, -1}, {kClear2, 3, 25}},
       {u"warn", u"approach", u"clear", u"clear2"}},
      {u"stoponly", 2, {{kStop, 1, -1}}, {u"dark", u"stop"}},
      {u"proceedonly", 5, {{kStopAndProceed, 0, -1}}, {u"proceed"}},
      {u"restronly", 4, {{kRestricting, 0, -1}}, {u"restr"}},
  };
  return specs;
}

class SignalWorld : public ::testing::Test {
 protected:
  // Rebuilds the global type table from the specs before each test, since tests change type flags
  // and attach scripts.
  void SetUp() override {
    signalTypes.clear();
    for (const TypeSpec& spec : TypeSpecs()) {
      // This reference holds only until the next emplace_back. Pointers that last are taken in
      // Build, after the table has its final size.
      SignalType& type = signalTypes.emplace_back();
      type.name = spec.name;
      type.fnType = spec.fnType;
      type.aspects = spec.aspects;
      type.aspectCount = static_cast<std::uint32_t>(spec.aspects.size());
      // Distinct semaphore positions, so that 0x460C shows which draw state a head has.
      for (const char16_t* name : spec.drawStates) {
        SignalDrawState& drawState = type.drawStates.emplace_back();
        drawState.name = name;
        // The size already includes the new entry, so positions run 11, 12, 13 and so on. They
        // differ from the index and from the -1 of a dark head, but they repeat from type to type.
        drawState.semaphorePos = 10 + static_cast<std::int32_t>(type.drawStates.size());
      }
      type.drawStateCount = static_cast<std::uint32_t>(type.drawStates.size());
    }
    signalTypeCount = static_cast<std::uint32_t>(signalTypes.size());
    routeDataModified = 0;
  }

  // Clears the globals while the heads, which the fixture owns, still exist; the units hold plain
  // pointers to them.
  void TearDown() override {
    signalUnits.clear();
    signalData.clear();
    signalUnitCount = 0;
    signalTypes.clear();
    signalTypeCount = 0;
    routeDataModified = 0;
  }

  // Units of heads of these types (kNoType: a head without type); head ids
  // count from 0 over all units.
  void Build(const std::vector<std::vector<int>>& units) {
    // Both tables get their full size before any address is taken, because heads and data entries
    // keep pointers to the units. Growing the tables inside the loop could leave those pointers
    // dangling.
    signalUnits.assign(units.size(), SignalUnit{});
    signalData.assign(units.size(), SignalData{});
    signalUnitCount = static_cast<std::uint32_t>(units.size());
    for (std::size_t u = 0; u < units.size(); ++u) {
      SignalUnit& unit = signalUnits[u];
      for (int typeIndex : units[u]) {
        // Each head is allocated on its own, so the address stored in its unit stays valid when
        // heads_ grows.
        auto& head = heads_.emplace_back(std::make_unique<SignalItem>());
        head->kind = kItemSignal;
        // heads_ is not cleared here, so a second Build in the same test would continue the
        // numbering instead of starting again at 0.
        head->id = static_cast<std::uint32_t>(heads_.size() - 1);
        head->headIndex = head->id;
        head->signalType = typeIndex == kNoType ? nullptr : &signalTypes[typeIndex];
        head->signalUnit = &unit;
        head->speedLimit = -1;
        // Keeps the lowest function type: heads of types 3 and 1 give a main type of 1. A head
        // without type has no say.
        if (head->signalType && head->signalType->fnType < unit.mainFunctionType)
          unit.mainFunctionType = head->signalType->fnType;
        unit.heads[unit.headCount++] = head.get();
      }
      // Ties entry u to unit u, so a test can reach the same signal through either table.
      signalData[u].unit = &unit;
    }
  }

  SignalUnit& Unit(std::size_t i) { return signalUnits[i]; }
  SignalItem& Head(const SignalUnit& unit, std::uint32_t i) { return *unit.heads[i]; }

  // Every head's 0x460C in head order, then the unit's 0x4618.
  std::vector<std::vector<std::uint8_t>> UnitAllBytes(const SignalUnit& unit) {
    // Describes the unit at the moment of the call, so it has to be called after the command whose
    // messages it is compared with.
    std::vector<std::vector<std::uint8_t>> bytes;
    for (std::uint32_t i = 0; i < unit.headCount; ++i) bytes.push_back(HeadStateBytes(*unit.heads[i]));
    bytes.push_back(UnitStateBytes(SignalUnitIndex(&unit), unit.aspect, unit.controlMode, unit.manual));
    return bytes;
  }

  // Drops mode and target; tests that care about the addressing check those fields separately.
  static std::vector<std::vector<std::uint8_t>> Bytes(const std::vector<Sent>& sent) {
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const Sent& s : sent) bytes.push_back(s.bytes);
    return bytes;
  }

 private:
  // Owns the heads; units hold plain pointers to them.
  std::vector<std::unique_ptr<SignalItem>> heads_;
};

// ---- junctions ----

// An end, a vector to the trunk of a two-way junction, a vector and an end
// on each branch. The junction is node 3 (index 2), vector 2 is index 1.
class JunctionWorld : public ::testing::Test {
 protected:
  // Nodes are numbered in the order of creation, so the junction must stay the third one made and
  // the approach vector the second: a test below uses index 1 as a node that is no junction.
  void SetUp() override {
    const std::uint32_t s = track_.Straight(100);
    const std::uint32_t southEnd = track_.End();
    const std::uint32_t approach = track_.Vector({s});
    junctionId_ = track_.Junction(2);
    const std::uint32_t road0 = track_.Vector({s});
    const std::uint32_t road1 = track_.Vector({s});
    const std::uint32_t end0 = track_.End();
    const std::uint32_t end1 = track_.End();
    track_.Connect(StartOf(southEnd), StartOf(approach));
    track_.Connect(EndOf(approach), StartOf(junctionId_));
    track_.Connect(BranchOf(junctionId_, 0), StartOf(road0));
    track_.Connect(BranchOf(junctionId_, 1), StartOf(road1));
    track_.Connect(EndOf(road0), StartOf(end0));
    track_.Connect(EndOf(road1), StartOf(end1));
    track_.Build();
    junction_ = track_.Node(junctionId_);
    // A known starting point: the first alternating throw must lead to branch 1.
    junction_->selectedBranch = 0;
  }
  // The query is global and may capture a test's locals by reference, so it must not outlive the
  // test.
  void TearDown() override { SetJunctionHoldQuery(nullptr); }

  // Node ids count from 1, but the messages and SetJunctionState use the zero-based index.
  std::uint32_t index() const { return junctionId_ - 1; }

  TrackFixture track_;
  std::uint32_t junctionId_ = 0;
  TDBNode* junction_ = nullptr;
};

// The steps run on from one another: starting at branch 0, three times -1 gives 1, 0, 1. Branch 5
// then falls back to 0, and so does -7, so of the negative values tried just -1 alternates.
TEST_F(JunctionWorld, ThrowingCyclesOrSetsTheBranchAndAlwaysSendsTheState) {
  ServerSession session;
  ASSERT_EQ(junction_->outPinCount, 2u);
  struct Step {
    std::int32_t branch;
    std::uint32_t selected;
  };
  // -1 alternates; a branch the junction lacks sets 0; the same branch is sent again.
  for (const Step& step : std::vector<Step>{{-1, 1}, {-1, 0}, {-1, 1}, {5, 0}, {1, 1}, {1, 1}, {-7, 0}}) {
    SwitchJunction(junction_, step.branch, nullptr);
    EXPECT_EQ(junction_->selectedBranch, step.selected) << step.branch;
    // Draining after each step makes the count of one apply to that throw alone, including the one
    // that repeats branch 1 and changes nothing.
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u) << step.branch;
    EXPECT_EQ(sent[0].bytes.size(), 15u);
    EXPECT_EQ(sent[0].mode, static_cast<std::uint32_t>(AddrAll));
    EXPECT_EQ(sent[0].bytes, JunctionStateBytes(index(), step.selected, 0)) << step.branch;
  }
}

TEST_F(JunctionWorld, ALockedOrHeldJunctionStaysAsItIs) {
  ServerSession session;
  int trainA = 0, trainB = 0;
  // The addresses of two ints stand in for trains. They serve as identities to compare and are not
  // dereferenced by the query below.
  const auto* holder = reinterpret_cast<const MultTrain*>(&trainA);
  const auto* other = reinterpret_cast<const MultTrain*>(&trainB);
  EXPECT_FALSE(NodeOccupiedByOtherTrain(junction_, nullptr)) << "no train layer: nothing holds it";

  junction_->locked = 1;
  SwitchJunction(junction_, -1, nullptr);
  EXPECT_EQ(junction_->selectedBranch, 0u);
  EXPECT_TRUE(TakeSent().empty());
  junction_->locked = 0;

  // Models a junction held by one train: the answer is true unless the train to be ignored is the
  // holder itself.
  SetJunctionHoldQuery([&](const TDBNode* j, const MultTrain* ignore) { return j == junction_ && ignore != holder; });
  EXPECT_TRUE(NodeOccupiedByOtherTrain(junction_, other));
  SwitchJunction(junction_, 1, other);
  // A throw on behalf of no train is refused as well, since null is not the holder.
  SwitchJunction(junction_, 1, nullptr);
  EXPECT_EQ(junction_->selectedBranch, 0u);
  EXPECT_TRUE(TakeSent().empty());

  // Passing the holder makes the query answer false, so its own occupancy does not block it.
  SwitchJunction(junction_, 1, holder);
  EXPECT_EQ(junction_->selectedBranch, 1u) << "the holding train may throw it";
  EXPECT_EQ(Types(TakeSent()), std::vector<std::uint32_t>{0x460A});
}

TEST_F(JunctionWorld, AReceivedStateIsAppliedAndRelayedToAllButItsSender) {
  ServerSession session;
  // No lock or occupancy test: the sender decided.
  junction_->locked = 1;
  // Claims that every node is held, so the change below proves that the query has no influence on
  // received states.
  SetJunctionHoldQuery([](const TDBNode*, const MultTrain*) { return true; });
  // The last argument names the sender; it comes back below as the target that AddrAllBut leaves
  // out.
  SetJunctionState(index(), 1, 0, 42);
  EXPECT_EQ(junction_->selectedBranch, 1u);
  EXPECT_EQ(junction_->locked, 0);
  std::vector<Sent> sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, JunctionStateBytes(index(), 1, 0));
  EXPECT_EQ(sent[0].mode, static_cast<std::uint32_t>(AddrAllBut));
  EXPECT_EQ(sent[0].target, 42u);

  SetJunctionState(index(), 1, 1, 0);
  EXPECT_EQ(junction_->locked, 1);
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, JunctionStateBytes(index(), 1, 1));

  // Ignored: a branch the junction lacks, a vector node, an index beyond the table.
  for (const auto& [nodeIndex, branch] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {index(), 2}, {index(), 0xFFFFFFFF}, {1, 0}, {trackNodeCount, 0}, {0xFFFFFFFF, 0}}) {
    // Each call asks for an unlocked junction while it is locked on branch 1, so a state wrongly
    // applied to it would show. For the other nodes it is the empty queue afterwards that shows
    // the call was dropped. The index 0xFFFFFFFF also catches a bounds test that adds one and
    // wraps to 0.
    SetJunctionState(nodeIndex, branch, 0, 0);
    EXPECT_EQ(junction_->selectedBranch, 1u) << nodeIndex << " " << branch;
    EXPECT_EQ(junction_->locked, 1);
  }
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(JunctionWorld, ADispatcherClientAppliesTheServersStateWithoutSendingIt) {
  ServerSession session(/*dispatcherClient=*/true);
  // Relaying is the server's part; a client that passed this on would send the server its own
  // state back.
  SetJunctionState(index(), 1, 1, 0);
  EXPECT_EQ(junction_->selectedBranch, 1u);
  EXPECT_EQ(junction_->locked, 1);
  EXPECT_TRUE(TakeSent().empty());
  // Its own throw goes to the server.
  junction_->locked = 0;
  // Unlike a received state, a local throw is sent in a client session too.
  SwitchJunction(junction_, 0, nullptr);
  const std::vector<Sent> sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, JunctionStateBytes(index(), 0, 0));
}

// The signals reach the network only through their link: a fake one sees the
// throw; with none installed nothing is queued even while a server runs.
TEST_F(JunctionWorld, AThrowGoesThroughTheInstalledLinkOnly) {
  struct FakeLink final : SignalNetLink {
    std::vector<std::pair<const TDBNode*, std::uint32_t>> junctions;
    bool client = false;
    // Records the client to leave out: 0 for a local throw, the sender's number for a relayed
    // state.
    void SendJunctionState(const TDBNode* j, std::uint32_t except) override { junctions.emplace_back(j, except); }
    bool InDispatcherClientSession() override { return client; }
  } fake;
  // Declared after the fake and so destroyed before it: the session's destructor removes the link
  // while the fake still exists.
  ServerSession session;
  // Replaces the network link the session has just installed, so the send queue must stay empty
  // although a server is running.
  SetSignalNetLink(&fake);
  SwitchJunction(junction_, 1, nullptr);
  SetJunctionState(index(), 0, 0, 42);
  fake.client = true;
  SetJunctionState(index(), 1, 0, 42);  // a dispatcher client relays nothing
  EXPECT_EQ(junction_->selectedBranch, 1u);
  using Call = std::pair<const TDBNode*, std::uint32_t>;
  // Three changes but two calls: the last state arrived in a client session, so it was applied and
  // not relayed.
  EXPECT_EQ(fake.junctions, (std::vector<Call>{{junction_, 0u}, {junction_, 42u}}));
  EXPECT_TRUE(TakeSent().empty());

  SetSignalNetLink(nullptr);
  // Without a link the throw still takes effect; it is just not reported to anyone.
  SwitchJunction(junction_, 0, nullptr);
  EXPECT_EQ(junction_->selectedBranch, 0u);
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(JunctionWorld, StatesFromANetworkThreadAreAppliedOnTheGuiThreadInOrder) {
  ServerSession session;
  testsupport::FakeConsole gui;  // keeps the posted work until the test runs it
  // Posts from a real second thread. The third state names a branch the junction lacks, which can
  // be found out only when the work is run.
  std::thread network([this] {
    PostJunctionState(index(), 1, 0, 3);
    PostJunctionState(index(), 0, 1, 4);
    PostJunctionState(index(), 7, 0, 5);  // no such branch: ignored when applied
    PostJunctionState(index(), 1, 0, 6);
  });
  // Joining first means all four posts are complete and the checks below do not race with the
  // other thread.
  network.join();
  EXPECT_EQ(junction_->selectedBranch, 0u) << "nothing is applied on the posting thread";
  EXPECT_EQ(junction_->locked, 0);
  EXPECT_TRUE(TakeSent().empty());

  // Counts work items, not changes: the invalid state was queued too and is dropped when it is
  // run.
  EXPECT_EQ(gui.RunPosted(), 4u);
  EXPECT_EQ(junction_->selectedBranch, 1u);
  EXPECT_EQ(junction_->locked, 0);
  const std::vector<Sent> sent = TakeSent();
  // Each package carries the state at the time it was applied, not the final one. The first and
  // third have equal bytes, and their targets 3 and 6 tell them apart.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].bytes, JunctionStateBytes(index(), 1, 0));
  EXPECT_EQ(sent[0].target, 3u);
  EXPECT_EQ(sent[1].bytes, JunctionStateBytes(index(), 0, 1));
  EXPECT_EQ(sent[1].target, 4u);
  EXPECT_EQ(sent[2].bytes, JunctionStateBytes(index(), 1, 0));
  EXPECT_EQ(sent[2].target, 6u);
}

// The sample route's home signal on node 2 (heads 5 and 6) leads through
// junction 3 (index 2) to the platform 1 road (head 10) by branch 1 and to
// the platform 2 road (head 14) by branch 0.
TEST(JunctionRelink, ThrowingOrReceivingAJunctionRelinksTheSignalBeforeIt) {
  const std::filesystem::path msts = testsupport::SampleMstsFolder();
  testfixture::LoadedRoute route(msts, u"ROUTES\\SampleLine\\", u"sampleline");
  ASSERT_TRUE(route.loaded());
  ASSERT_TRUE(BuildSignalUnits());
  // The cast is unchecked, so the id must be that of a signal head.
  auto unitOfHead = [](std::uint32_t id) { return static_cast<SignalItem*>(trackItems.at(id).get())->signalUnit; };
  // Returned as 64 bits so that -1, for no next signal, cannot coincide with any 32-bit head id.
  auto nextHeadOf = [](const SignalUnit* unit) -> std::int64_t {
    return unit->next ? static_cast<std::int64_t>(unit->next->heads[0]->id) : -1;
  };
  SignalUnit* home = unitOfHead(5);
  ASSERT_NE(home, nullptr);
  TDBNode* junction = &trackNodes.at(2);
  ASSERT_EQ(junction->type, kNodeJunction);
  // The expectations depend on the sample route starting on branch 1; from there the alternating
  // throw goes to 0.
  ASSERT_EQ(junction->selectedBranch, 1u);
  EXPECT_EQ(nextHeadOf(home), 10);

  SwitchJunction(junction, -1, nullptr);
  EXPECT_EQ(junction->selectedBranch, 0u);
  EXPECT_EQ(nextHeadOf(home), 14);
  // The link is made in both directions: the signal ahead must know the home signal as its
  // predecessor.
  EXPECT_EQ(unitOfHead(14)->prev, home);

  // A state received from the network must relink the signals just as a local throw does.
  SetJunctionState(2, 1, 0, 0);
  EXPECT_EQ(nextHeadOf(home), 10);
  FreeSignalUnits();
}

// ---- the signal menu ----

TEST_F(SignalWorld, OpenAndAutomaticItemsSwitchTheModeAndATickedItemCloses) {
  // The tick flags are those of the menu items as shown, passed in separately from the unit's
  // mode.
  struct Case {
    const char* title;
    float before;
    std::uint32_t command;
    bool openTicked, automaticTicked;
    float after;
  };
  // Modes are 0 closed, 1 open and 2 automatic. Choosing a ticked item closes the unit, while an
  // unticked one selects its mode. The exception is the third row: the open item leaves an
  // automatic unit automatic.
  const std::vector<Case> cases{
      {"open a closed unit", 0, kSignalCommandOpen, false, false, 1},
      {"close an open unit", 1, kSignalCommandOpen, true, false, 0},
      {"open item on an automatic unit", 2, kSignalCommandOpen, false, true, 2},
      {"automate a closed unit", 0, kSignalCommandAutomatic, false, false, 2},
      {"automate an open unit", 1, kSignalCommandAutomatic, true, false, 2},
      {"close an automatic unit", 2, kSignalCommandAutomatic, false, true, 0},
  };
  Build({{kHome, kDist}});
  SignalUnit& unit = Unit(0);
  for (const Case& c : cases) {
    ServerSession session;
    unit.controlMode = c.before;
    // Starts from an aspect and a manual flag that a command has to change, so that one left
    // untouched is noticed.
    unit.aspect = kClear1;
    unit.manual = 1;
    SetSignalUnitMode(&unit, c.command, c.openTicked, c.automaticTicked);
    EXPECT_EQ(unit.controlMode, c.after) << c.title;
    EXPECT_EQ(unit.manual, 0) << c.title;
    const std::vector<Sent> sent = TakeSent();
    if (c.after == 0) {
      // Closed: shows STOP_AND_PROCEED, sent with the heads, then the unit once more.
      EXPECT_EQ(unit.aspect, kStopAndProceed) << c.title;
      EXPECT_EQ(Head(unit, 0).aspectState, static_cast<float>(kStopAndProceed));
      EXPECT_EQ(Head(unit, 0).drawState, 1.0f);
      // The distant head is no main head, so it goes dark although the home head is lit.
      EXPECT_EQ(Head(unit, 1).drawState, -1.0f);
      // Closing queues five packages in all: two heads and the unit for the aspect, then the unit
      // again, addressed to the dispatchers.
      std::vector<std::vector<std::uint8_t>> expected = UnitAllBytes(unit);
      expected.push_back(UnitStateBytes(0, kStopAndProceed, 0, 0));
      EXPECT_EQ(Bytes(sent), expected) << c.title;
      EXPECT_EQ(sent.back().mode, static_cast<std::uint32_t>(AddrKind));
      EXPECT_EQ(sent.back().target, kPlayerKindDispatcher);
    } else {
      EXPECT_EQ(unit.aspect, kClear1) << "the scripts decide at the next tick: " << c.title;
      EXPECT_EQ(Bytes(sent), Messages{UnitStateBytes(0, kClear1, c.after, 0)}) << c.title;
    }
  }
  ServerSession session;
  SetSignalUnitMode(nullptr, kSignalCommandOpen, false, false);
  // An unknown command is ignored like a missing unit, and nothing is sent for either.
  SetSignalUnitMode(&unit, 3, false, false);
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(SignalWorld, ChoosingAnAspectClosesTheUnitAndLightsItsFirstMainHeadThatKnowsIt) {
  // Main type NORMAL: the first NORMAL head lacks CLEAR_1, the second has it,
  // the third would have it too; the DISTANCE head knows it but is no main head.
  Build({{kNoType, kHomeNoClear, kHome, kHome, kDist}});
  SignalUnit& unit = Unit(0);
  unit.controlMode = kSignalModeOpen;
  for (std::uint32_t i = 0; i < unit.headCount; ++i) {
    // Starting values that differ from the outcome: 4 is not CLEAR_1 and draw state 0 is not dark,
    // so touched and untouched heads can be told apart.
    Head(unit, i).aspectState = 4;
    Head(unit, i).drawState = 0;
  }
  ServerSession session;
  SetSignalUnitAspect(&unit, kClear1, 1);
  EXPECT_EQ(unit.controlMode, kSignalModeClosed);
  EXPECT_EQ(unit.manual, 1);
  EXPECT_EQ(unit.aspect, kClear1);
  EXPECT_EQ(Head(unit, 2).aspectState, static_cast<float>(kClear1));
  EXPECT_EQ(Head(unit, 2).drawState, 2.0f);
  // The limit comes from the head type's entry for the aspect, replacing the -1 set by Build.
  EXPECT_FLOAT_EQ(Head(unit, 2).speedLimit, k40KmH);
  for (std::uint32_t i : {1u, 3u, 4u}) {
    EXPECT_EQ(Head(unit, i).drawState, -1.0f) << "dark: head " << i;
    EXPECT_EQ(Head(unit, i).aspectState, 4.0f) << "its state stays: head " << i;
  }
  EXPECT_EQ(Head(unit, 0).drawState, 0.0f) << "a head without type is passed over";
  EXPECT_EQ(Head(unit, 0).aspectState, 4.0f);
  const std::vector<Sent> sent = TakeSent();
  // All five heads are sent, including the one without type, and the unit comes last.
  ASSERT_EQ(Types(sent), (std::vector<std::uint32_t>{0x460C, 0x460C, 0x460C, 0x460C, 0x460C, 0x4618}));
  // Stops before the last package, which is the unit's and has another size.
  for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i].bytes.size(), 32u);
    EXPECT_EQ(sent[i].mode, static_cast<std::uint32_t>(AddrAll));
  }
  EXPECT_EQ(sent.back().bytes.size(), 17u);
  EXPECT_EQ(Bytes(sent), UnitAllBytes(unit));
}

TEST_F(SignalWorld, AnAspectNoMainHeadKnowsIsShownByEveryHeadAsItsTypeCan) {
  // CLEAR_2: the NORMAL head lacks it; DISTANCE has it, the others fall back
  // to STOP, then STOP_AND_PROCEED, else keep their draw state.
  Build({{kHomeNoClear, kDist, kStopOnly, kProceedOnly, kRestrictOnly}});
  SignalUnit& unit = Unit(0);
  // 5 is beyond the draw states of every type used here, so a head that still has it was not given
  // a new one.
  for (std::uint32_t i = 0; i < unit.headCount; ++i) Head(unit, i).drawState = 5;
  ServerSession session;
  SetSignalUnitAspect(&unit, kClear2, 1);
  // In head order: STOP as 0, CLEAR_2 itself as 3, STOP as 1, STOP_AND_PROCEED as 0, and the last
  // head, which has none of these, keeps 5.
  const std::vector<float> drawStates{0, 3, 1, 0, 5};
  for (std::uint32_t i = 0; i < unit.headCount; ++i) {
    EXPECT_EQ(Head(unit, i).aspectState, static_cast<float>(kClear2)) << i;
    EXPECT_EQ(Head(unit, i).drawState, drawStates[i]) << i;
    // Even the DISTANCE head keeps -1, although its CLEAR_2 entry carries a limit of 25.
    EXPECT_EQ(Head(unit, i).speedLimit, -1.0f) << "the limit is not touched: " << i;
  }
  EXPECT_EQ(unit.aspect, kClear2);
  EXPECT_EQ(Bytes(TakeSent()), UnitAllBytes(unit));
}

TEST_F(SignalWorld, AReceivedUnitStateIsAppliedWithoutSendingIt) {
  Build({{kHome}, {kHome, kDist}});
  ServerSession session(/*dispatcherClient=*/true);
  // With sending turned off the heads are still lit from the aspect, so the client's picture
  // matches without an echo to the server.
  SetSignalUnitAspect(&Unit(1), kClear1, 1, /*send=*/false);
  EXPECT_EQ(Unit(1).aspect, kClear1);
  EXPECT_EQ(Unit(1).manual, 1);
  EXPECT_EQ(Head(Unit(1), 0).drawState, 2.0f);
  EXPECT_EQ(Unit(0).aspect, kStop) << "only the unit named changes";
  EXPECT_TRUE(TakeSent().empty());
  SetSignalUnitAspect(nullptr, kClear1, 1);
  EXPECT_TRUE(TakeSent().empty());

  // The client's own menu command goes to the server as the unit's state
  // alone: head states come from the server only.
  SetSignalUnitAspect(&Unit(0), kStopAndProceed, 1);
  const std::vector<Sent> sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, UnitStateBytes(0, kStopAndProceed, 0, 1));
  // Addressed to a single socket, where a server's head states go out with AddrAll.
  EXPECT_EQ(sent[0].mode, static_cast<std::uint32_t>(AddrSocket));
}

// ---- signal types as a whole ----

TEST_F(SignalWorld, SwitchingATypeSetsEveryUnitWithAHeadOfIt) {
  // 0: home only; 1: home with a distant head; 2: distant only.
  Build({{kHome}, {kHome, kDist}, {kDist}});
  // Gives the units aspects 2, 3 and 4, so a changed aspect or a mixed-up unit shows in the
  // messages.
  for (std::uint32_t i = 0; i < 3; ++i) Unit(i).aspect = static_cast<std::uint16_t>(i + 2);
  ServerSession session;
  SetSignalTypeMode(kDist, kSignalModeAutomatic, true);
  EXPECT_EQ(Unit(0).controlMode, kSignalModeClosed);
  EXPECT_EQ(Unit(1).controlMode, kSignalModeAutomatic) << "its main head is of another type";
  EXPECT_EQ(Unit(2).controlMode, kSignalModeAutomatic);
  EXPECT_EQ(Unit(1).aspect, 3) << "aspects are left to the next tick";
  EXPECT_TRUE(signalTypes[kDist].flags & kSignalTypeShownAsNormal);
  // One message per affected unit, in table order and without head states, since no aspect has
  // changed.
  EXPECT_EQ(Bytes(TakeSent()), (Messages{UnitStateBytes(1, 3, 2, 0), UnitStateBytes(2, 4, 2, 0)}));

  SetSignalTypeMode(kDist, kSignalModeOpen, false);
  EXPECT_FALSE(signalTypes[kDist].flags & kSignalTypeShownAsNormal);
  EXPECT_EQ(Unit(2).controlMode, kSignalModeOpen);
  TakeSent();

  // A NORMAL type's shown-as-normal flag never changes.
  SetSignalTypeMode(kHome, kSignalModeOpen, true);
  // Asking for the flag on a NORMAL type has no effect; the calls below show that an existing flag
  // is not removed either.
  EXPECT_EQ(signalTypes[kHome].flags, 0);
  signalTypes[kHome].flags = kSignalTypeShownAsNormal | kSignalTypeSemaphore;
  SetSignalTypeMode(kHome, kSignalModeClosed, false);
  EXPECT_EQ(signalTypes[kHome].flags, kSignalTypeShownAsNormal | kSignalTypeSemaphore);
  EXPECT_EQ(Unit(0).controlMode, kSignalModeClosed);
  EXPECT_EQ(Unit(1).controlMode, kSignalModeClosed);
  // Two calls, each switching the two units that have a home head.
  EXPECT_EQ(Types(TakeSent()), (std::vector<std::uint32_t>{0x4618, 0x4618, 0x4618, 0x4618}));

  // The first index past the table is ignored.
  SetSignalTypeMode(signalTypeCount, kSignalModeOpen, true);
  EXPECT_TRUE(TakeSent().empty());
}

// ---- defaults ----

TEST_F(SignalWorld, DefaultsOpenOrAutomateOrCloseTheUnitWithItsDefaultAspect) {
  // The script reports CLEAR_1 with draw state 2 whatever the track ahead is like, so an aspect of
  // 6 on the unit can be traced to the script having run.
  scripttest::LoadScriptBytes(scripttest::ScriptFile(
      "home", "extern float state; extern float draw_state; state = SIGASP_CLEAR_1; draw_state = 2;\r\n"));
  ASSERT_NE(signalTypes[kHome].script, nullptr);
  Build({{kHome, kDist}});
  SignalUnit& unit = Unit(0);
  SignalData& entry = signalData[0];
  ServerSession session;

  entry.flags = kSignalDataEntrance | kSignalDataDefaultOpen;
  // Set beforehand so that the closed default further down can be seen to clear it.
  unit.manual = 1;
  SetSignalStateFromFlags(&entry);
  EXPECT_EQ(unit.controlMode, kSignalModeOpen);
  // The aspect is there right after the call, without waiting for a tick.
  EXPECT_EQ(unit.aspect, kClear1) << "the script's aspect";
  EXPECT_EQ(Head(unit, 0).drawState, 2.0f);

  entry.flags = kSignalDataDefaultAutomatic;
  SetSignalStateFromFlags(&entry);
  EXPECT_EQ(unit.controlMode, kSignalModeAutomatic);
  EXPECT_EQ(unit.aspect, kClear1);
  EXPECT_TRUE(TakeSent().empty()) << "an open or automatic default sends nothing";

  // With neither default flag the unit is closed; the entrance flag plays no part in choosing the
  // mode.
  entry.flags = kSignalDataEntrance;
  entry.defaultAspect = kStop;
  SetSignalStateFromFlags(&entry);
  EXPECT_EQ(unit.controlMode, kSignalModeClosed);
  EXPECT_EQ(unit.aspect, kStop);
  EXPECT_EQ(unit.manual, 0);
  EXPECT_EQ(Head(unit, 0).aspectState, 0.0f);
  EXPECT_EQ(Head(unit, 0).drawState, 0.0f);
  // Unlike the other two defaults, closing goes out to the clients with every head and the unit.
  EXPECT_EQ(Bytes(TakeSent()), UnitAllBytes(unit));

  // An entry that no unit belongs to; it must be passed over even though its flags ask for an open
  // signal.
  SignalData orphan;
  orphan.flags = kSignalDataDefaultOpen;
  SetSignalStateFromFlags(&orphan);
  SetSignalStateFromFlags(nullptr);
  EXPECT_EQ(unit.controlMode, kSignalModeClosed);
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(SignalWorld, TheEditFieldsShowTheEntryAndApplyingStoresIt) {
  Build({{kHome}});
  SignalUnit& unit = Unit(0);
  SignalData& entry = signalData[0];
  struct Case {
    std::uint32_t flags;
    std::uint32_t defaultAspect;
    std::uint16_t unitAspect;
    SignalDefaultMode mode;
    std::int32_t aspect;
  };
  // The list's aspect is the stored default for open and automatic entries, but the unit's current
  // one for closed entries: the third row stores 3 and shows 6. With both mode flags set, open
  // wins. An aspect the list lacks gives -1, nothing chosen.
  for (const Case& c : std::vector<Case>{
           {kSignalDataEntrance | kSignalDataDefaultOpen, 3, 6, SignalDefaultMode::Open, 3},
           {kSignalDataDefaultAutomatic, 7, 6, SignalDefaultMode::Automatic, 7},
           {0, 3, 6, SignalDefaultMode::Closed, 6},  // closed by default: what it shows now
           {kSignalDataDefaultOpen | kSignalDataDefaultAutomatic, 2, 6, SignalDefaultMode::Open, 2},
           {0, 0, 9, SignalDefaultMode::Closed, -1},  // FAILED is no item of the list
       }) {
    entry.flags = c.flags;
    entry.defaultAspect = c.defaultAspect;
    entry.name = u"Ч1";
    unit.aspect = c.unitAspect;
    const SignalEditFields fields = SignalEditFieldsOf(entry);
    EXPECT_EQ(fields.name, u"Ч1");
    EXPECT_EQ(fields.entrance, (c.flags & kSignalDataEntrance) != 0) << c.flags;
    EXPECT_EQ(fields.mode, c.mode) << c.flags;
    EXPECT_EQ(fields.aspect, c.aspect) << c.flags;
  }

  ServerSession session;
  // 0x80 stands for a bit the dialog does not edit; it must survive while the entrance and mode
  // flags are rewritten.
  entry.flags = 0x80 | kSignalDataEntrance | kSignalDataDefaultAutomatic;
  ApplySignalEdit(entry, {u"", false, SignalDefaultMode::Closed, static_cast<std::int32_t>(kClear1)});
  EXPECT_EQ(routeDataModified, 1);
  EXPECT_EQ(entry.name, u"");
  EXPECT_EQ(entry.flags, 0x80u) << "other bits are kept";
  EXPECT_EQ(entry.defaultAspect, kClear1);
  // Applying an edit does more than store it: the unit takes on the new default at once, down to
  // the head's draw state.
  EXPECT_EQ(unit.controlMode, kSignalModeClosed);
  EXPECT_EQ(unit.aspect, kClear1);
  EXPECT_EQ(Head(unit, 0).drawState, 2.0f);

  // An aspect of -1 means nothing was chosen and must not be stored as a huge unsigned number.
  ApplySignalEdit(entry, {u"Н2", true, SignalDefaultMode::Open, -1});
  EXPECT_EQ(entry.name, u"Н2");
  EXPECT_EQ(entry.flags, 0x80u | kSignalDataEntrance | kSignalDataDefaultOpen);
  EXPECT_EQ(entry.defaultAspect, kStop) << "nothing chosen stores STOP";
  EXPECT_EQ(unit.controlMode, kSignalModeOpen);
}

// ---- position and information ----

TEST_F(SignalWorld, AUnitIsAtAPositionWithinTwentyCentimetresOnItsTile) {
  Build({{kHome, kDist}, {}});
  // Just this head is given a position: the unit's place is that of its first head.
  SignalItem& head = Head(Unit(0), 0);
  head.rTileX = -5;
  head.rTileZ = 7;
  struct Case {
    std::int16_t tileX, tileZ;
    double x, y, z;
    bool at;
  };
  // At the tile's origin the differences are exact, so the bound itself is tested.
  head.rX = 0;
  head.rY = 0;
  head.rZ = 0;
  // The bound is inclusive and applies to each axis by itself: 0.2 on all three is about 0.35 m
  // away in a straight line and still matches. Another tile never matches, even with equal
  // coordinates.
  for (const Case& c : std::vector<Case>{{-5, 7, 0, 0, 0, true},
                                          {-5, 7, 0.2, -0.2, 0.2, true},
                                          {-5, 7, -0.21, 0, 0, false},
                                          {-5, 7, 0, 0.21, 0, false},
                                          {-5, 7, 0, 0, -0.21, false},
                                          {-4, 7, 0, 0, 0, false},
                                          {-5, 6, 0, 0, 0, false}}) {
    EXPECT_EQ(SignalUnitAtPosition(&Unit(0), c.tileX, c.tileZ, c.x, c.y, c.z), c.at)
        << c.tileX << " " << c.tileZ << " " << c.x << " " << c.y << " " << c.z;
  }
  // Far from the origin an f32 is some 0.06 mm off the decimals of the file:
  // a unit 0.2 m from its stored place on one axis is still there.
  head.rX = -1357.9876f;
  head.rY = 43.2109f;
  head.rZ = 1876.5432f;
  // The misses are 0.21 m off on one axis, so the allowance for rounding must stay well below one
  // centimetre.
  for (const Case& c : std::vector<Case>{{-5, 7, -1357.9876, 43.2109, 1876.5432, true},
                                          {-5, 7, -1357.7876, 43.2109, 1876.5432, true},
                                          {-5, 7, -1358.1876, 43.2109, 1876.5432, true},
                                          {-5, 7, -1357.9876, 43.4109, 1876.5432, true},
                                          {-5, 7, -1357.9876, 43.2109, 1876.3432, true},
                                          {-5, 7, -1357.9876, 43.2109, 1876.7432, true},
                                          {-5, 7, -1357.7776, 43.2109, 1876.5432, false},
                                          {-5, 7, -1357.9876, 43.2109, 1876.7532, false}}) {
    EXPECT_EQ(SignalUnitAtPosition(&Unit(0), c.tileX, c.tileZ, c.x, c.y, c.z), c.at)
        << std::setprecision(10) << c.x << " " << c.y << " " << c.z;
  }
  EXPECT_FALSE(SignalUnitAtPosition(&Unit(1), 0, 0, 0, 0, 0)) << "a unit without heads";
  EXPECT_FALSE(SignalUnitAtPosition(nullptr, -5, 7, 0, 0, 0));
}

TEST_F(SignalWorld, TheHeadInfoListsEveryHeadWithTypeAspectDrawStateAndLimit) {
  Build({{kHome, kDist}, {kNoType, kNoType}});
  SignalItem& home = Head(Unit(0), 0);
  // Fractions are cut off, not rounded: 6.7 reads as aspect 6, CLEAR_1, and the draw state 2.9 as
  // 2, "green".
  home.aspectState = 6.7f;
  home.drawState = 2.9f;
  home.speedLimit = k40KmH;
  SignalItem& dist = Head(Unit(0), 1);
  dist.aspectState = 3;
  dist.drawState = -1;
  // A negative limit leaves the Limit part out of the line.
  dist.speedLimit = -1;
  EXPECT_EQ(U8(SignalHeadInfoText(&Unit(0))),
            "Сигнал состоит из 2 сигнальных голов типов:\r\n"
            "home, тип NORMAL,Asp CLEAR_1, DS 2(green), Limit 40\r\n"
            "dist, тип DISTANCE,Asp APPROACH_1, DS -1(NONE)\r\n");
  // States a server sent may be any float.
  Head(Unit(1), 1).aspectState = std::numeric_limits<float>::quiet_NaN();
  // Casting NaN or 1e20 straight to an integer is undefined in C++. The text expects NaN to read
  // as 0, hence STOP, and 1e20 to be held at the largest 32-bit integer.
  Head(Unit(1), 1).drawState = 1e20f;
  // Heads without type still get a line each, with name and type left empty and NONE for the draw
  // state.
  EXPECT_EQ(U8(SignalHeadInfoText(&Unit(1))),
            "Сигнал состоит из 2 сигнальных голов типов:\r\n"
            ", тип ,Asp STOP, DS 0(NONE)\r\n"
            ", тип ,Asp STOP, DS 2147483647(NONE)\r\n");
  EXPECT_EQ(SignalHeadInfoText(nullptr), u"");
}

}  // namespace
