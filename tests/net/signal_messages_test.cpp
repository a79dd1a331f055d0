// The junction, signal head and signal unit builders: bytes, addressing by
// role, the builder conditions and the wake of the network thread; the
// startup containers and the readers.
#include "net/signal_messages.h"
#include "route/signals/signal_net_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dispatch/session_state.h"
#include "message_test_support.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/network_wake.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"

namespace {

using namespace msgtest;

// Checks which packages the junction and signal senders put in the send queue for a server, a
// client or no session at all, down to single bytes. A test typically picks a role, calls a
// sender, drains the queue with TakeSendQueue and looks at type, address mode, target, bytes and
// the count of wakes. The builders read process-wide arrays of units, nodes and items, so the
// fixtures fill these in SetUp and empty them in TearDown. One derived fixture adds a fully wired
// signal head, another a small route for the containers that list a route's junctions or heads.
class SignalMessagesTest : public MessageTest {
 protected:
  // Three default units give the tests valid places 0 to 2. signalUnitCount is set by hand and has
  // to match the vector's size.
  void SetUp() override {
    MessageTest::SetUp();
    SetSignalNetLink(&NetworkSignalLink());
    signalUnits.assign(3, SignalUnit{});
    signalUnitCount = 3;
  }
  // The link and the units are process-wide and would otherwise carry over into the next test. The
  // base class goes last here because its SetUp went first.
  void TearDown() override {
    SetSignalNetLink(nullptr);
    signalUnits.clear();
    signalUnitCount = 0;
    MessageTest::TearDown();
  }
};

TEST_F(SignalMessagesTest, JunctionStateBytesAndAddressing) {
  TDBNode junction;
  junction.id = 5;
  junction.type = kNodeJunction;
  junction.selectedBranch = 1;
  junction.locked = 1;
  // Low byte first: type 0x460A, then length 15 (6 header bytes, 4 for the index, 4 for the
  // branch, 1 for the lock), then the values. Node id 5 goes out as index 4, one less than the id.
  const Bytes expected{0x0A, 0x46, 0x0F, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1};

  struct Case {
    Role role;
    std::uint32_t except;
    std::uint32_t mode;
    std::uint32_t target;
  };
  // On a server the second argument names a socket to leave out: 0 leaves out nobody, while 42
  // turns the address into all but 42.
  const Case cases[] = {
      {Role::kServer, 0, AddrAll, 0},
      {Role::kServer, 42, AddrAllBut, 42},
      {Role::kClient, 0, AddrSocket, 0},  // to the server
      {Role::kClient, 42, AddrSocket, 0},  // a client never relays: the socket to skip is ignored
  };
  for (const Case& c : cases) {
    SetRole(c.role);
    // The counter runs on from case to case, so it is cleared before the send to make the check
    // for exactly one wake hold.
    wakes = 0;
    SendJunctionState(&junction, c.except);
    const auto queued = TakeSendQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].type, MsgJunctionState);
    EXPECT_EQ(queued[0].mode, c.mode) << c.except;
    EXPECT_EQ(queued[0].target, c.target);
    EXPECT_EQ(queued[0].bytes, expected);
    EXPECT_EQ(wakes, 1);
  }
}

// No role is set before the calls, so they run with the one the base fixture starts with. A
// message that is not built must leave neither a package nor a wake behind.
TEST_F(SignalMessagesTest, NothingIsBuiltOutsideASession) {
  TDBNode junction;
  junction.id = 1;
  SignalItem head;
  SendJunctionState(&junction, 0);
  SendSignalState(&head);
  SendSignalUnitState(&signalUnits[0], 0);
  SendSignalUnitAll(&signalUnits[0]);
  EXPECT_EQ(SendQueue, nullptr);
  EXPECT_EQ(wakes, 0);
}

// Adds one head wired to a type and to unit 1, with a different value in nearly every field, so
// that a swapped or misplaced field shows up in the bytes.
class SignalHeadTest : public SignalMessagesTest {
 protected:
  void SetUp() override {
    SignalMessagesTest::SetUp();
    // Draw state 0 has semaphore position -1 and draw state 1 has 45, so a 45 in the record proves
    // that the head's own draw state picked the entry.
    type.drawStates.resize(2);
    type.drawStates[0].semaphorePos = -1;
    type.drawStates[1].semaphorePos = 45;
    type.drawStateCount = 2;
    signalUnits[1].controlMode = kSignalModeAutomatic;
    // Two different low bytes make the byte order visible: 0x0102 must go out as 02 01 00 00.
    head.id = 0x0102;
    head.headIndex = 0x0102;
    head.signalType = &type;
    head.signalUnit = &signalUnits[1];
    head.aspectState = 7.0f;
    head.drawState = 1.0f;
    head.speedLimit = -1.0f;
  }
  SignalType type;
  SignalItem head;
};

TEST_F(SignalHeadTest, HeadStateBytesAsServer) {
  SetRole(Role::kServer);
  SendSignalState(&head);
  const auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].type, MsgSignalHeadState);
  EXPECT_EQ(queued[0].mode, AddrAll);
  EXPECT_EQ(queued[0].target, 0u);
  // The length 32 counts the header too: 6 + 4 (index) + 2 (semaphore position) + five 4-byte
  // values. The control mode comes from the head's unit and the semaphore position from its type,
  // not from the head itself.
  EXPECT_EQ(queued[0].bytes, (Bytes{0x0C, 0x46, 0x20, 0, 0, 0,      // header, length 32
                                    0x02, 0x01, 0, 0,                // signal item index
                                    45, 0,                           // semaphore position of draw state 1
                                    0, 0, 0xE0, 0x40,                // aspect 7.0
                                    0, 0, 0x80, 0x3F,                // draw state 1.0
                                    0, 0, 0, 0,                      // reserved
                                    0, 0, 0, 0x40,                   // the unit's control mode 2.0
                                    0, 0, 0x80, 0xBF}));             // speed limit -1.0
  EXPECT_EQ(wakes, 1);
}

TEST_F(SignalHeadTest, HeadWithoutADrawStateHasNoSemaphorePosition) {
  SetRole(Role::kServer);
  // With two draw states the valid indexes are 0 and 1. The value 2.0 is the first one past the
  // end, and 1e9 would reach far outside the vector if it were used as an index unchecked.
  const float drawStates[] = {-1.0f, 2.0f, 1e9f};  // dark, beyond the type's draw states
  for (float drawState : drawStates) {
    head.drawState = drawState;
    SendSignalState(&head);
  }
  // Back to a valid draw state, so that the missing type alone can account for the -1 in the
  // fourth package.
  head.drawState = 1.0f;
  head.signalType = nullptr;
  SendSignalState(&head);
  const auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 4u);
  for (const Queued& q : queued) {
    ASSERT_EQ(q.bytes.size(), 32u);
    // The semaphore position is a 16-bit value at offset 10, after 6 header bytes and 4 index
    // bytes. Two 0xFF bytes are -1.
    EXPECT_EQ(q.bytes[10], 0xFF);
    EXPECT_EQ(q.bytes[11], 0xFF);
  }
}

TEST_F(SignalHeadTest, HeadStateIsServerOnly) {
  SetRole(Role::kClient);
  SendSignalState(&head);
  EXPECT_EQ(SendQueue, nullptr);
  EXPECT_EQ(wakes, 0);
}

TEST_F(SignalMessagesTest, UnitStateBytesAndAddressing) {
  SignalUnit& unit = signalUnits[2];
  unit.aspect = 7;
  unit.controlMode = kSignalModeOpen;
  unit.manual = 1;
  // Length 17 is 6 header bytes, 4 for the unit's place in the array, 2 for the aspect, 4 for the
  // control mode as a float (1.0 is 00 00 80 3F) and 1 for the manual flag.
  const Bytes expected{0x18, 0x46, 0x11, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 0x80, 0x3F, 1};

  struct Case {
    Role role;
    std::uint32_t socket;
    std::uint32_t mode;
    std::uint32_t target;
  };
  // Here the number is the receiver, not a socket to skip as in SendJunctionState. On a server, 0
  // addresses the dispatchers as a kind of player.
  const Case cases[] = {
      {Role::kServer, 0, AddrKind, kPlayerKindDispatcher},
      {Role::kServer, 9, AddrSocket, 9},
      {Role::kClient, 0, AddrSocket, 0},
      {Role::kClient, 9, AddrSocket, 0},  // a client sends to its server whatever the socket
  };
  for (const Case& c : cases) {
    SetRole(c.role);
    wakes = 0;
    SendSignalUnitState(&unit, c.socket);
    const auto queued = TakeSendQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].type, MsgSignalUnitState);
    EXPECT_EQ(queued[0].mode, c.mode) << c.socket;
    EXPECT_EQ(queued[0].target, c.target);
    EXPECT_EQ(queued[0].bytes, expected);
    EXPECT_EQ(wakes, 1);
  }
}

// The record identifies a unit by its place in signalUnits. A unit that lives elsewhere has no
// place, yet its package is still sent, with index -1.
TEST_F(SignalMessagesTest, UnitOutsideTheArrayCarriesMinusOne) {
  SetRole(Role::kServer);
  SignalUnit stray;
  SendSignalUnitState(&stray, 0);
  const auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 1u);
  // Bytes 6 to 9 hold the index, right after the header.
  EXPECT_EQ(Bytes(queued[0].bytes.begin() + 6, queued[0].bytes.begin() + 10), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SignalMessagesTest, UnitAllSendsHeadsInOrderThenTheUnit) {
  SignalItem first, second;
  first.id = first.headIndex = 11;  // a unit's head: its index is its item id
  second.id = second.headIndex = 12;
  SignalUnit& unit = signalUnits[0];
  unit.heads[0] = &first;
  unit.heads[1] = &second;
  unit.headCount = 2;
  first.signalUnit = second.signalUnit = &unit;

  SetRole(Role::kServer);
  SendSignalUnitAll(&unit);
  auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0].type, MsgSignalHeadState);
  EXPECT_EQ(queued[0].bytes[6], 11);
  EXPECT_EQ(queued[1].type, MsgSignalHeadState);
  EXPECT_EQ(queued[1].bytes[6], 12);
  EXPECT_EQ(queued[2].type, MsgSignalUnitState);
  EXPECT_EQ(queued[2].mode, AddrKind);
  EXPECT_EQ(queued[2].target, kPlayerKindDispatcher);
  EXPECT_EQ(wakes, 3);

  // Head states are sent by a server only, so on a client the same call comes down to the unit's
  // own package, addressed to the server.
  SetRole(Role::kClient);
  wakes = 0;
  SendSignalUnitAll(&unit);
  queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].type, MsgSignalUnitState);
  EXPECT_EQ(queued[0].mode, AddrSocket);
  EXPECT_EQ(wakes, 1);
}

// Runs the script update three times: with a change on a server, without a change, and with a
// change outside a session. This pins down that packages follow changes and that the simulation
// does not depend on a session.
TEST_F(SignalMessagesTest, ScriptTickSendsOnlyWhatChanged) {
  SignalType type;  // no compiled code: a run leaves the head as it is
  type.fnType = 0;
  SignalItem head;
  head.signalType = &type;
  head.aspectState = 3.0f;
  head.id = head.headIndex = 4;
  SignalUnit& unit = signalUnits[1];
  unit.mainFunctionType = 0;
  unit.controlMode = kSignalModeAutomatic;
  unit.heads[0] = &head;
  unit.headCount = 1;
  head.signalUnit = &unit;

  SetRole(Role::kServer);
  UpdateAllSignalUnits();  // the unit's aspect rises from 0 to 3; the head is unchanged
  auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].type, MsgSignalUnitState);
  // Unit 1, aspect 3, control mode 2.0 (00 00 00 40) and manual 0. No head package comes with it,
  // because the head kept its aspect.
  EXPECT_EQ(queued[0].bytes, (Bytes{0x18, 0x46, 0x11, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0x40, 0}));

  wakes = 0;
  UpdateAllSignalUnits();  // nothing changed
  EXPECT_EQ(SendQueue, nullptr);
  EXPECT_EQ(wakes, 0);

  SetRole(Role::kNone);  // the server is off: the change is made, nothing is built
  // Setting the aspect back to 0 forces a change: the update raises it to the head's 3 again, this
  // time without a package.
  unit.aspect = 0;
  UpdateAllSignalUnits();
  EXPECT_EQ(unit.aspect, 3);
  EXPECT_EQ(SendQueue, nullptr);
  EXPECT_EQ(wakes, 0);
}

// Four builders append 1200 packages while one thread removes them. A lost update of the queue's
// links would show as a wrong total or a wrong count for one junction.
TEST_F(SignalMessagesTest, BuildersOnManyThreadsLoseNothing) {
  SetRole(Role::kServer);
  constexpr int kThreads = 4;
  constexpr std::uint32_t kEach = 300;
  std::vector<TDBNode> junctions(kThreads);
  // Ids 1 to 4 go out as indexes 0 to 3, so byte 6 of a package tells which builder made it.
  for (int t = 0; t < kThreads; ++t) junctions[t].id = static_cast<std::uint32_t>(t + 1);

  std::atomic<bool> producing{true};
  std::uint32_t drained = 0;
  // The drainer alone writes these counters while the threads run. The test reads them after
  // joining it, so they need no lock.
  std::vector<std::uint32_t> perJunction(kThreads, 0);
  std::thread drainer([&] {
    // Takes packages off the head as a flush would, while the builders append.
    for (;;) {
      // The flag is read before the queue is emptied. If it is already false, the builders have
      // been joined and this pass sees their last packages; read afterwards, it could miss some
      // appended in between.
      const bool last = !producing.load();
      // The queue's head and links may be touched only while this semaphore is held, so it spans
      // the whole removal loop.
      sendQueueSemaphore->Wait();
      while (NetPackage* p = SendQueue) {
        // The package has to leave the list before it is freed, or the queue would still point at
        // it.
        QueueUnlink(p, SendQueue);
        EXPECT_EQ(p->payload.capacity, 15u);
        if (p->payload.capacity > 6 && p->payload.data[6] < kThreads) ++perJunction[p->payload.data[6]];
        ++drained;
        NetPackageFree(p, kFreePackage);
      }
      sendQueueSemaphore->Release();
      if (last) break;
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> builders;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop variable moves on while the thread
    // runs.
    builders.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < kEach; ++i) SendJunctionState(&junctions[t], 0);
    });
  }
  // The builders must be joined before the flag is cleared, since the drainer takes a cleared flag
  // to mean that nothing more will come.
  for (std::thread& builder : builders) builder.join();
  producing = false;
  drainer.join();
  EXPECT_EQ(drained, kThreads * kEach);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(perJunction[t], kEach) << t;
  EXPECT_EQ(wakes, static_cast<int>(kThreads * kEach));
}

TEST_F(SignalMessagesTest, WithoutAnInstalledWakeThePackageWaits) {
  // An empty wake replaces the fixture's counting one. Queuing must not depend on it: the package
  // still goes into the queue and the counter stays at 0.
  SetNetworkWake({});
  SetRole(Role::kServer);
  TDBNode junction;
  junction.id = 1;
  SendJunctionState(&junction, 0);
  EXPECT_NE(SendQueue, nullptr);
  EXPECT_EQ(wakes, 0);
}

// Mixes what the containers must list with what they must pass over: a vector node before two
// junctions, and a speed post between two signals.
class SignalContainersTest : public SignalMessagesTest {
 protected:
  void SetUp() override {
    SignalMessagesTest::SetUp();
    trackNodes.resize(3);
    // The node in slot i gets id i + 1, so the index on the wire equals the slot.
    for (std::uint32_t i = 0; i < 3; ++i) trackNodes[i].id = i + 1;
    trackNodes[0].type = kNodeVector;
    trackNodes[1].type = kNodeJunction;
    trackNodes[1].selectedBranch = 1;
    trackNodes[2].type = kNodeJunction;
    trackNodes[2].locked = 1;
    trackNodeCount = 3;
    trackItems.resize(4);
    // Slots 1 and 3 get signals; slot 0 stays an empty pointer that the container writer has to
    // pass over.
    for (std::uint32_t i : {1u, 3u}) {
      auto head = std::make_unique<SignalItem>();
      head->kind = kItemSignal;
      head->id = head->headIndex = i;
      head->aspectState = static_cast<float>(i);
      head->drawState = -1;
      head->speedLimit = -1;
      trackItems[i] = std::move(head);
    }
    auto post = std::make_unique<SpeedPostItem>();
    post->kind = kItemSpeedPost;
    trackItems[2] = std::move(post);
    trackItemCount = 4;
  }
  void TearDown() override {
    trackNodes.clear();
    trackNodeCount = 0;
    trackItems.clear();
    trackItemCount = 0;
    SignalMessagesTest::TearDown();
  }
};

// Expected record of a head with neither type nor unit: semaphore position -1 and control mode
// closed stand in for what these would supply.
Bytes HeadRecord(std::uint32_t index, float aspect) {
  return Le().header(0x460C, 32).u32(index).i16(-1).f32(aspect).f32(-1).u32(0).f32(kSignalModeClosed).f32(-1);
}

TEST_F(SignalContainersTest, BuildersByteForByte) {
  SignalUnit& unit = signalUnits[1];
  unit.aspect = 4;
  unit.controlMode = kSignalModeAutomatic;
  // A case holds a name, the message type, the writer, the expected bytes and a check that reads
  // the body back. Container lengths include the nested records with their headers: 36 is 6 + 2 *
  // 15 and 70 is 6 + 2 * 32.
  CheckBuilderCases({
      {"junction state", MsgJunctionState, [](WireWriter& w) { WriteJunctionState(w, trackNodes[1]); },
       Le().header(0x460A, 15).u32(1).u32(1).u8(0),
       [](WireReader& body) {
         JunctionStateMsg read;
         EXPECT_TRUE(ReadJunctionState(body, read));
         EXPECT_EQ(read.nodeIndex, 1u);
         EXPECT_EQ(read.branch, 1u);
         EXPECT_EQ(read.locked, 0);
       }},
      {"junction states, junction nodes in node order", MsgJunctionStates,
       [](WireWriter& w) { WriteJunctionStates(w); },
       Le().header(0x4609, 36)
           .header(0x460A, 15).u32(1).u32(1).u8(0)
           .header(0x460A, 15).u32(2).u32(0).u8(1),
       [](WireReader& body) {
         std::vector<JunctionStateMsg> read;
         EXPECT_TRUE(ReadJunctionStates(body, read));
         // Two records for three nodes: the vector node in slot 0 is left out, and the junctions
         // keep their indexes 1 and 2.
         ASSERT_EQ(read.size(), 2u);
         EXPECT_EQ(read[0].nodeIndex, 1u);
         EXPECT_EQ(read[1].nodeIndex, 2u);
         EXPECT_EQ(read[1].locked, 1);
       }},
      {"signal head state", MsgSignalHeadState,
       [](WireWriter& w) { WriteSignalHeadState(w, static_cast<const SignalItem&>(*trackItems[3])); },
       HeadRecord(3, 3.0f),
       [](WireReader& body) {
         SignalHeadStateMsg read;
         EXPECT_TRUE(ReadSignalHeadState(body, read));
         EXPECT_EQ(read.itemIndex, 3u);
         EXPECT_EQ(read.semaphorePosition, -1);
         EXPECT_EQ(read.aspect, 3.0f);
         EXPECT_EQ(read.drawState, -1.0f);
         EXPECT_EQ(read.controlMode, kSignalModeClosed);
         EXPECT_EQ(read.speedLimit, -1.0f);
       }},
      {"signal heads, signal items in item order", MsgSignalHeads, [](WireWriter& w) { WriteSignalHeads(w); },
       Le().header(0x460B, 70).bytes(HeadRecord(1, 1.0f)).bytes(HeadRecord(3, 3.0f)),
       [](WireReader& body) {
         std::vector<SignalHeadStateMsg> read;
         EXPECT_TRUE(ReadSignalHeads(body, read));
         ASSERT_EQ(read.size(), 2u);
         EXPECT_EQ(read[0].itemIndex, 1u);
         EXPECT_EQ(read[1].itemIndex, 3u);
       }},
      {"signal unit state", MsgSignalUnitState, [&](WireWriter& w) { WriteSignalUnitState(w, unit); },
       Le().header(0x4618, 17).i32(1).u16(4).f32(kSignalModeAutomatic).u8(0),
       [](WireReader& body) {
         SignalUnitStateMsg read;
         EXPECT_TRUE(ReadSignalUnitState(body, read));
         EXPECT_EQ(read.unitIndex, 1);
         EXPECT_EQ(read.aspect, 4);
         EXPECT_EQ(read.controlMode, kSignalModeAutomatic);
       }},
  });
}

// A signal item that joined no unit (no vector node lists it, or more than
// 32 heads stand at its place) has no head index; its record still names its
// own item, not item 0.
TEST_F(SignalContainersTest, AHeadOutsideEveryUnitNamesItsOwnItem) {
  // The bytes expected below still carry 3 for this head, so its item id has to supply the index.
  static_cast<SignalItem&>(*trackItems[3]).headIndex = 0;
  EXPECT_EQ(Written([](WireWriter& w) { WriteSignalHeads(w); }),
            Bytes(Le().header(0x460B, 70).bytes(HeadRecord(1, 1.0f)).bytes(HeadRecord(3, 3.0f))));
}

TEST_F(SignalContainersTest, StartupContainersGoToOnePlayer) {
  // Called once without a role and then as a client; neither may queue a container.
  SendJunctionStates(4);
  SetRole(Role::kClient);
  SendJunctionStates(4);
  SendSignalHeads(4);
  EXPECT_EQ(SendQueue, nullptr);

  SetRole(Role::kServer);
  SendJunctionStates(4);
  SendSignalHeads(4);
  const auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].type, MsgJunctionStates);
  EXPECT_EQ(queued[0].mode, AddrSocket);
  EXPECT_EQ(queued[0].target, 4u);
  EXPECT_EQ(queued[0].bytes.size(), 36u);
  EXPECT_EQ(queued[1].type, MsgSignalHeads);
  EXPECT_EQ(queued[1].bytes.size(), 70u);
  EXPECT_EQ(wakes, 0);  // the startup sequence wakes the thread itself

  trackNodes.clear();  // a route without junctions: the container alone
  // The length 6 counts the header itself, so a container without records is still a complete
  // message.
  EXPECT_EQ(Written([](WireWriter& w) { WriteJunctionStates(w); }), (Bytes{0x09, 0x46, 6, 0, 0, 0}));
}

}  // namespace
