// The junction, signal head and signal unit builders: bytes, addressing by
// role, the builder conditions and the wake of the network thread.
#include "net/signal_messages.h"
#include "route/signals/signal_net_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dispatch/session_state.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/network_wake.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Queued {
  std::uint32_t type;
  std::uint32_t mode;
  std::uint32_t target;
  Bytes bytes;
};

enum class Role { kNone, kServer, kClient };

class SignalMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSessionSemaphores();
    FreeNetQueues();
    SetRole(Role::kNone);
    SetNetworkWake([this] { wakes.fetch_add(1); });
    SetSignalNetLink(&NetworkSignalLink());
    signalUnits.assign(3, SignalUnit{});
    signalUnitCount = 3;
  }
  void TearDown() override {
    FreeNetQueues();
    SetRole(Role::kNone);
    SetNetworkWake({});
    SetSignalNetLink(nullptr);
    signalUnits.clear();
    signalUnitCount = 0;
  }

  static void SetRole(Role role) {
    serverOn = role == Role::kServer ? 1 : 0;
    clientConnected = role == Role::kClient ? 1 : 0;
  }

  static std::vector<Queued> TakeSendQueue() {
    std::vector<Queued> queued;
    for (const NetPackage* p = SendQueue; p != nullptr; p = p->next) {
      queued.push_back({p->type, p->mode, p->target, Bytes(p->payload.data, p->payload.data + p->payload.capacity)});
    }
    FreeNetQueues();
    return queued;
  }

  std::atomic<int> wakes{0};
};

TEST_F(SignalMessagesTest, JunctionStateBytesAndAddressing) {
  TDBNode junction;
  junction.id = 5;
  junction.type = kNodeJunction;
  junction.selectedBranch = 1;
  junction.locked = 1;
  const Bytes expected{0x0A, 0x46, 0x0F, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1};

  struct Case {
    Role role;
    std::uint32_t except;
    std::uint32_t mode;
    std::uint32_t target;
  };
  const Case cases[] = {
      {Role::kServer, 0, AddrAll, 0},
      {Role::kServer, 42, AddrAllBut, 42},
      {Role::kClient, 0, AddrSocket, 0},  // to the server
      {Role::kClient, 42, AddrSocket, 0},  // a client never relays: the socket to skip is ignored
  };
  for (const Case& c : cases) {
    SetRole(c.role);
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

class SignalHeadTest : public SignalMessagesTest {
 protected:
  void SetUp() override {
    SignalMessagesTest::SetUp();
    type.drawStates.resize(2);
    type.drawStates[0].semaphorePos = -1;
    type.drawStates[1].semaphorePos = 45;
    type.drawStateCount = 2;
    signalUnits[1].controlMode = kSignalModeAutomatic;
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
  const float drawStates[] = {-1.0f, 2.0f, 1e9f};  // dark, beyond the type's draw states
  for (float drawState : drawStates) {
    head.drawState = drawState;
    SendSignalState(&head);
  }
  head.drawState = 1.0f;
  head.signalType = nullptr;
  SendSignalState(&head);
  const auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 4u);
  for (const Queued& q : queued) {
    ASSERT_EQ(q.bytes.size(), 32u);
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
  const Bytes expected{0x18, 0x46, 0x11, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 0x80, 0x3F, 1};

  struct Case {
    Role role;
    std::uint32_t socket;
    std::uint32_t mode;
    std::uint32_t target;
  };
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

TEST_F(SignalMessagesTest, UnitOutsideTheArrayCarriesMinusOne) {
  SetRole(Role::kServer);
  SignalUnit stray;
  SendSignalUnitState(&stray, 0);
  const auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(Bytes(queued[0].bytes.begin() + 6, queued[0].bytes.begin() + 10), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SignalMessagesTest, UnitAllSendsHeadsInOrderThenTheUnit) {
  SignalItem first, second;
  first.headIndex = 11;
  second.headIndex = 12;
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

  SetRole(Role::kClient);
  wakes = 0;
  SendSignalUnitAll(&unit);
  queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].type, MsgSignalUnitState);
  EXPECT_EQ(queued[0].mode, AddrSocket);
  EXPECT_EQ(wakes, 1);
}

TEST_F(SignalMessagesTest, ScriptTickSendsOnlyWhatChanged) {
  SignalType type;  // no compiled code: a run leaves the head as it is
  type.fnType = 0;
  SignalItem head;
  head.signalType = &type;
  head.aspectState = 3.0f;
  head.headIndex = 4;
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
  EXPECT_EQ(queued[0].bytes, (Bytes{0x18, 0x46, 0x11, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0x40, 0}));

  wakes = 0;
  UpdateAllSignalUnits();  // nothing changed
  EXPECT_EQ(SendQueue, nullptr);
  EXPECT_EQ(wakes, 0);

  SetRole(Role::kNone);  // the server is off: the change is made, nothing is built
  unit.aspect = 0;
  UpdateAllSignalUnits();
  EXPECT_EQ(unit.aspect, 3);
  EXPECT_EQ(SendQueue, nullptr);
  EXPECT_EQ(wakes, 0);
}

TEST_F(SignalMessagesTest, BuildersOnManyThreadsLoseNothing) {
  SetRole(Role::kServer);
  constexpr int kThreads = 4;
  constexpr std::uint32_t kEach = 300;
  std::vector<TDBNode> junctions(kThreads);
  for (int t = 0; t < kThreads; ++t) junctions[t].id = static_cast<std::uint32_t>(t + 1);

  std::atomic<bool> producing{true};
  std::uint32_t drained = 0;
  std::vector<std::uint32_t> perJunction(kThreads, 0);
  std::thread drainer([&] {
    // Takes packages off the head as a flush would, while the builders append.
    for (;;) {
      const bool last = !producing.load();
      sendQueueSemaphore->Wait();
      while (NetPackage* p = SendQueue) {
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
    builders.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < kEach; ++i) SendJunctionState(&junctions[t], 0);
    });
  }
  for (std::thread& builder : builders) builder.join();
  producing = false;
  drainer.join();
  EXPECT_EQ(drained, kThreads * kEach);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(perJunction[t], kEach) << t;
  EXPECT_EQ(wakes, static_cast<int>(kThreads * kEach));
}

TEST_F(SignalMessagesTest, WithoutAnInstalledWakeThePackageWaits) {
  SetNetworkWake({});
  SetRole(Role::kServer);
  TDBNode junction;
  junction.id = 1;
  SendJunctionState(&junction, 0);
  EXPECT_NE(SendQueue, nullptr);
  EXPECT_EQ(wakes, 0);
}

}  // namespace
