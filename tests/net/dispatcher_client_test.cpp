// The dispatcher client's thread against a listening socket of the test,
// which plays the server from the protocol's byte layouts: the address
// split, the connection and its login, the log lines, the flush of
// SendQueue whatever the addressing, the reads into ReceiveQueue, the
// server's close, the junction states held until the startup data is
// complete, and the cooperative end.
#include "net/dispatcher_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/session_state.h"
#include "net/loopback_client.h"
#include "net/message_send.h"
#include "net/net_package.h"
#include "net/network_wake.h"
#include "platform/utf16.h"
#include "route/track_fixture.h"
#include "support/fake_console.h"
#include "support/test_listener.h"
#include "support/test_support.h"

namespace {

using loopback::BodyWriter;
using loopback::Bytes;
using loopback::Framed;
using Clock = std::chrono::steady_clock;

Bytes LoginReply() {
  BodyWriter reply;
  reply.U16(0x4600).U16(100).U16(1).Units(u"T").U16(0);
  reply.U8(1).U8(0).U16(1).Units(u"r").U16(0).U32(40).U32(12);
  return reply.bytes;
}

std::vector<std::uint32_t> ReceivedTypes() {
  std::vector<std::uint32_t> types;
  receiveQueueSemaphore->Wait();
  for (const NetPackage* p = ReceiveQueue; p != nullptr; p = p->next) types.push_back(p->type);
  receiveQueueSemaphore->Release();
  return types;
}

using testsupport::TestListener;

class DspClient : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSessionSemaphores();
    syncState = 0;
    dispatcherAdmitted = 0;
  }
  void TearDown() override {
    DspDisconnect();
    console_.RunPosted();
    syncState = 0;
    dispatcherAdmitted = 0;
  }
  // Connected and logged in as nickname; the test's server has read the login.
  void Connect(std::u16string_view nickname = u"abc") {
    ASSERT_TRUE(DspConnect(listener_.Address(), nickname));
    ASSERT_TRUE(listener_.Accept());
    const std::optional<Bytes> login = listener_.Read(6 + 2 + 2 + 2 * (nickname.substr(0, 15).size() + 1));
    ASSERT_TRUE(login.has_value());
    login_ = *login;
  }
  // Waits on the client thread until the receive queue holds count packages.
  bool ReceivedAtLeast(std::size_t count, int timeoutMs = 3000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ReceivedTypes().size() < count) {
      if (Clock::now() > deadline) return false;
      DspWaitOnClientThread(100);
    }
    return true;
  }

  testsupport::FakeConsole console_;
  TestListener listener_;
  Bytes login_;
};

TEST(ServerAddressSplit, TheLastColonBeforeAnySlashStartsThePort) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
  };
  for (const Case& c : {Case{"server", "server", "800"}, Case{"server:1234", "server", "1234"},
                        Case{"127.0.0.1:8000", "127.0.0.1", "8000"}, Case{"a:1\\b", "a:1\\b", "800"},
                        Case{"a:1/b", "a:1/b", "800"}, Case{"a\\b:9", "a\\b", "9"}, Case{"a:b:c", "a:b", "c"},
                        Case{"::1:800", "::1", "800"}, Case{"", "", "800"}, Case{"host:", "host", ""}}) {
    const ServerAddress address = SplitServerAddress(c.text);
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
  }
}

TEST_F(DspClient, ConnectsSendsTheLoginAndLogsIt) {
  Connect(u"abc");
  const Bytes golden = {0x00, 0x45, 0x12, 0x00, 0x00, 0x00, 0x64, 0x00, 0x03, 0x00,
                        'a',  0x00, 'b',  0x00, 'c',  0x00, 0x00, 0x00};
  EXPECT_EQ(login_, golden);
  EXPECT_EQ(clientConnected.load(), 1);
  EXPECT_EQ(clientMode.load(), 1);
  const std::u16string address = platform::FromUtf8(listener_.Address());
  EXPECT_EQ(console_.logLines,
            (std::vector<std::u16string>{u"Connecting to server " + address + u"...", u"Server connected"}));
  DspDisconnect();
  EXPECT_TRUE(listener_.SeesClose());
  EXPECT_EQ(clientConnected.load(), 0);
  EXPECT_EQ(clientMode.load(), 0);
}

TEST_F(DspClient, ALongNicknameIsSentCutToFifteenUnits) {
  Connect(u"abcdefghijklmnopqrst");
  loopback::BodyReader login(login_);
  EXPECT_EQ(login.U16(), 0x4500);
  EXPECT_EQ(login.U32(), 42u);
  EXPECT_EQ(login.U16(), 100);
  EXPECT_EQ(login.Str16(), u"abcdefghijklmno");
  EXPECT_EQ(login.Remaining(), 0u);
}

TEST_F(DspClient, AConnectionRefusedIsLoggedAndLeavesTheFlagsClear) {
  const std::string address = "127.0.0.1:" + std::to_string(loopback::FreePort());
  EXPECT_FALSE(DspConnect(address, u"abc"));
  EXPECT_EQ(console_.logLines.back(), u"Failed to connect to server");
  EXPECT_TRUE(console_.boxes.empty());
  EXPECT_EQ(clientConnected.load(), 0);
  EXPECT_EQ(clientMode.load(), 0);
  EXPECT_FALSE(DspWaitOnClientThread(1000));
}

TEST_F(DspClient, AnAddressWithoutIpv4IsAnInvalidAddressType) {
  EXPECT_FALSE(DspConnect("::1:800", u"abc"));
  ASSERT_EQ(console_.boxes.size(), 1u);
  EXPECT_EQ(console_.boxes[0].text, u"Invalid address type");
  EXPECT_EQ(console_.boxes[0].caption, u"Error");
  EXPECT_EQ(console_.boxes[0].flags, mb::kIconWarning);
  EXPECT_EQ(console_.logLines.back(), u"Failed to connect to server");
}

// A server whose backlog is full never completes the handshake: the
// connect gives up at its limit, and the start dialog has its answer.
TEST_F(DspClient, AConnectThatHangsGivesUpAtTheLimit) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  // One connection fills a backlog of 0; later handshakes are dropped.
  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const auto start = Clock::now();
  EXPECT_FALSE(DspConnect("127.0.0.1:" + std::to_string(ntohs(address.sin_port)), u"abc"));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(kConnectLimitMs - 100));
  EXPECT_LT(waited, std::chrono::milliseconds(kConnectLimitMs + 5000));
  EXPECT_EQ(console_.logLines.back(), u"Failed to connect to server");
  EXPECT_EQ(clientConnected.load(), 0);
  EXPECT_EQ(clientMode.load(), 0);
  ::close(filler);
  ::close(listener);
}

// Whatever a builder addressed goes to the one server, whole and in order,
// also a package larger than the socket takes at once.
TEST_F(DspClient, EveryQueuedPackageGoesToTheServerWhateverItsMode) {
  Connect();
  const Bytes large(3'000'000, 0x5A);
  const std::vector<std::pair<MessageAddress, Bytes>> sent = {
      {{AddrKind, kPlayerKindDispatcher}, BodyWriter().U32(1).bytes},
      {{AddrNearTrain, 7, 3000}, large},
      {ToServer(), BodyWriter().U8(9).bytes},
      {{AddrAllBut, 3}, BodyWriter().U16(5).bytes}};
  for (const auto& [address, body] : sent) {
    SendMessage(0x4618, address, Wake::Yes, [&body = body](WireWriter& writer) {
      const std::uint32_t record = writer.BeginRecord(0x4618);
      writer.PutBytes(body.data(), static_cast<std::uint32_t>(body.size()));
      writer.EndRecord(record);
    });
  }
  // The server reads late: the socket fills and the rest waits for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (const auto& [address, body] : sent) {
    const std::optional<Bytes> frame = listener_.Read(body.size() + 6, 10000);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(*frame, Framed(0x4618, body));
  }
  sendQueueSemaphore->Wait();
  EXPECT_EQ(SendQueue, nullptr);
  sendQueueSemaphore->Release();
}

// A package that wakes nobody goes out with the thread's next tick.
TEST_F(DspClient, APackageThatDoesNotWakeGoesOutWithinTheTick) {
  Connect();
  SendMessage(0x460D, ToServer(), Wake::No, [](WireWriter& writer) {
    const std::uint32_t record = writer.BeginRecord(0x460D);
    writer.PutF32(2.0f);
    writer.EndRecord(record);
  });
  const std::optional<Bytes> frame = listener_.Read(10, kClientFlushPeriodMs + 2000);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, Framed(0x460D, BodyWriter().F32(2.0f).bytes));
}

TEST_F(DspClient, WhatTheServerSendsIsQueuedAndItsCloseIsTheServerDown) {
  Connect();
  listener_.Send(LoginReply());
  ASSERT_TRUE(ReceivedAtLeast(2));
  EXPECT_EQ(syncState.load(), 1u);
  EXPECT_TRUE(DspWaitOnClientThread(1));
  listener_.CloseConnection();
  ASSERT_TRUE(ReceivedAtLeast(3));
  EXPECT_EQ(ReceivedTypes(), (std::vector<std::uint32_t>{0x4501, 0x4502, 0x4612}));
  // The connection has gone: a wait returns at once, and the queues wait for
  // the GUI thread until the disconnect empties them.
  const auto before = Clock::now();
  EXPECT_FALSE(DspWaitOnClientThread(5000));
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(2500));
  EXPECT_EQ(clientConnected.load(), 1);
  DspDisconnect();
  EXPECT_EQ(ReceiveQueue, nullptr);
}

TEST_F(DspClient, AWaitEndsWhenAMessageArrives) {
  Connect();
  std::thread server([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    listener_.Send(Framed(0x4616, BodyWriter().U8(1).bytes));
  });
  const auto before = Clock::now();
  EXPECT_TRUE(DspWaitOnClientThread(10000));
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(5000));
  server.join();
}

// The startup data's container of every junction is applied from the
// receive queue; a single state that came after it waits for the end of
// the startup data, then applies in order; one of an ended connection never.
TEST_F(DspClient, JunctionStatesApplyOnTheGuiThreadOnceTheStartupDataIsComplete) {
  testfixture::TrackFixture track;
  const std::uint32_t straight = track.Straight(100);
  const std::uint32_t junction = track.Junction(2);
  const std::uint32_t a = track.Vector({straight});
  const std::uint32_t b = track.Vector({straight});
  track.Connect(testfixture::BranchOf(junction, 0), testfixture::StartOf(a));
  track.Connect(testfixture::BranchOf(junction, 1), testfixture::StartOf(b));
  track.Build();
  const TDBNode* node = track.Node(junction);
  const std::uint32_t index = junction - 1;
  auto state = [index](std::uint32_t branch) { return Framed(0x460A, BodyWriter().U32(index).U32(branch).U8(0).bytes); };

  Connect();
  listener_.Send(state(1));
  listener_.Send(Framed(0x4616, BodyWriter().U8(0).bytes));
  ASSERT_TRUE(ReceivedAtLeast(1));
  console_.RunPosted();
  EXPECT_EQ(node->selectedBranch, 0u);

  syncState = 5;
  DspReleaseHeldJunctionStates();
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (node->selectedBranch != 1 && Clock::now() < deadline) {
    console_.RunPosted();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(node->selectedBranch, 1u);

  listener_.Send(state(0));
  listener_.Send(Framed(0x4616, BodyWriter().U8(1).bytes));
  ASSERT_TRUE(ReceivedAtLeast(2));
  console_.RunPosted();
  EXPECT_EQ(node->selectedBranch, 0u);

  listener_.Send(state(1));
  listener_.Send(Framed(0x4616, BodyWriter().U8(0).bytes));
  ASSERT_TRUE(ReceivedAtLeast(3));
  DspDisconnect();
  console_.RunPosted();
  EXPECT_EQ(node->selectedBranch, 0u);
}

// A read waiting for the rest of a message is woken by the disconnect.
TEST_F(DspClient, DisconnectEndsAReadThatWaitsForTheRestOfAMessage) {
  Connect();
  Bytes partial = BodyWriter().U16(0x4607).U32(1006).bytes;
  partial.resize(partial.size() + 10, 0);
  listener_.Send(partial);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  DspDisconnect();
  EXPECT_EQ(clientConnected.load(), 0);
  EXPECT_EQ(ReceiveQueue, nullptr);
  EXPECT_TRUE(listener_.SeesClose());
}

TEST_F(DspClient, DisconnectWithoutAConnectionStillEmptiesBothQueues) {
  AppendToSendQueue(NewNetPackage(AddrAll, 0, 0x460D));
  AppendToReceiveQueue(NewNetPackage(AddrAll, 0, 0x460D));
  clientMode = 1;
  DspDisconnect();
  EXPECT_EQ(SendQueue, nullptr);
  EXPECT_EQ(ReceiveQueue, nullptr);
  EXPECT_EQ(clientMode.load(), 0);
  EXPECT_FALSE(DspWaitOnClientThread(1000));
}

}  // namespace
