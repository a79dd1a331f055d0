// The dispatcher client's reader over a socket pair: the server's side is
// written from the protocol's byte layouts, and what reaches ReceiveQueue
// (or the junction callback) is checked package by package.
#include "net/dispatcher_client_reader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "dispatch/session_state.h"
#include "net/loopback_client.h"
#include "net/net_package.h"

namespace {

using loopback::BodyWriter;
using loopback::Bytes;
using loopback::Framed;

// Holds copies of a package's fields, so a test can go on comparing them after the packages
// themselves are freed.
struct Queued {
  std::uint32_t type = 0;
  Bytes body;
  std::uint32_t mode = 0;
};

std::vector<Queued> TakeReceiveQueue() {
  std::vector<Queued> queued;
  // The walk takes no semaphore: Read() runs the reader on the test's own thread, so nothing is
  // appended meanwhile.
  for (const NetPackage* p = ReceiveQueue; p != nullptr; p = p->next) {
    queued.push_back({p->type, Bytes(p->payload.data, p->payload.data + p->payload.capacity), p->mode});
  }
  // Freeing comes after the copying, because the loop reads the packages' own payloads. It also
  // means that a later call in the same test sees only what was queued since.
  FreeNetQueues();
  return queued;
}

std::vector<std::uint32_t> Types(const std::vector<Queued>& queued) {
  std::vector<std::uint32_t> types;
  for (const Queued& q : queued) types.push_back(q.type);
  return types;
}

// The login reply as the server writes it: unframed, from its type on.
Bytes LoginReply(std::u16string_view title, std::u16string_view routeId, std::uint32_t nodes = 40,
                 std::uint32_t items = 12) {
  // Both length fields count units without the closing zero unit, which is written all the same.
  // The part before the route block takes 8 + 2n bytes, so 10 for the title "T".
  BodyWriter reply;
  reply.U16(0x4600).U16(100).U16(static_cast<std::uint16_t>(title.size())).Units(title).U16(0);
  reply.U8(2).U8(1).U16(static_cast<std::uint16_t>(routeId.size())).Units(routeId).U16(0).U32(nodes).U32(items);
  return reply.bytes;
}

// Must stay equal to the tail of LoginReply, default counts included, since tests compare the
// queued 0x4502 body with it byte for byte. It takes 14 + 2n bytes: 16 for "r", 24 for "route".
Bytes RouteBlock(std::u16string_view routeId, std::uint32_t nodes = 40, std::uint32_t items = 12) {
  BodyWriter block;
  block.U8(2).U8(1).U16(static_cast<std::uint16_t>(routeId.size())).Units(routeId).U16(0).U32(nodes).U32(items);
  return block.bytes;
}

// The reader gets sockets_[0] and the test writes the server's side into sockets_[1]. Mostly one
// thread does both, so a test must put a whole message, or a close, into the pair before it calls
// Read(), which would otherwise wait forever.
class DspReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets_), 0);
    // The queues and the two state variables are globals that outlive a test, so they are reset
    // both before and after each one.
    FreeNetQueues();
    dispatcherAdmitted = 0;
    syncState = 0;
  }
  void TearDown() override {
    if (sockets_[0] >= 0) ::close(sockets_[0]);
    if (sockets_[1] >= 0) ::close(sockets_[1]);
    FreeNetQueues();
    dispatcherAdmitted = 0;
    syncState = 0;
  }
  void ServerSends(const Bytes& bytes) {
    // Nobody reads during this call, so the bytes must fit into the socket's buffer; a larger
    // message needs a writer thread. MSG_NOSIGNAL turns a closed peer into a failed assertion
    // instead of a SIGPIPE that ends the process.
    ASSERT_EQ(::send(sockets_[1], bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void ServerCloses() {
    ::close(sockets_[1]);
    // Keeps TearDown from closing the same number a second time, when it might already belong to
    // another descriptor.
    sockets_[1] = -1;
  }
  // Takes one message off the stream, which may queue two packages, one or none. Junction states
  // gather in junctions_, and reason_ keeps its text between calls unless a test clears it.
  DspReadResult Read() {
    return DspReceiveMessage(sockets_[0], [this](const JunctionStateMsg& state) { junctions_.push_back(state); },
                             &reason_);
  }

  int sockets_[2] = {-1, -1};
  std::vector<JunctionStateMsg> junctions_;
  std::u16string reason_;
};

TEST_F(DspReader, TheLoginReplyBecomesTheTitleAndTheRouteBlock) {
  ServerSends(LoginReply(u"Маршрут: Sample\r\nСезон: Лето", u"sampleline"));
  EXPECT_EQ(Read(), DspReadResult::Read);
  EXPECT_EQ(syncState.load(), 1u);
  const std::vector<Queued> queued = TakeReceiveQueue();
  ASSERT_EQ(Types(queued), (std::vector<std::uint32_t>{0x4501, 0x4502}));
  // The title's units with their zero unit, and the route block byte for byte.
  BodyWriter title;
  title.Units(u"Маршрут: Sample\r\nСезон: Лето").U16(0);
  EXPECT_EQ(queued[0].body, title.bytes);
  EXPECT_EQ(queued[1].body, RouteBlock(u"sampleline"));
  for (const Queued& q : queued) EXPECT_EQ(q.mode, static_cast<std::uint32_t>(AddrAll));
}

TEST_F(DspReader, AnEmptyTitleQueuesTheRouteBlockAloneAndTheStreamStaysInStep) {
  // An empty title still has its zero unit on the wire. If the reader left that unit unread, the
  // route block and the 0x4608 frame behind it would both be misread.
  Bytes bytes = LoginReply(u"", u"r");
  const Bytes end = Framed(0x4608, {});
  bytes.insert(bytes.end(), end.begin(), end.end());
  ServerSends(bytes);
  EXPECT_EQ(Read(), DspReadResult::Read);
  dispatcherAdmitted = 1;
  EXPECT_EQ(Read(), DspReadResult::Read);
  const std::vector<Queued> queued = TakeReceiveQueue();
  ASSERT_EQ(Types(queued), (std::vector<std::uint32_t>{0x4502, 0x4608}));
  EXPECT_EQ(queued[0].body, RouteBlock(u"r"));
}

// The first 0x4600 is the unframed login reply; the second, framed, begins the startup data.
TEST_F(DspReader, TheSessionMessageAfterTheLoginReplyIsTheStartupBegin) {
  Bytes bytes = LoginReply(u"T", u"r");
  for (const Bytes& frame : {Framed(0x4600, {}), Framed(0x460D, BodyWriter().F32(43200.0f).bytes),
                             Framed(0x4608, {})}) {
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  ServerSends(bytes);
  ASSERT_EQ(Read(), DspReadResult::Read);
  syncState = 2;  // the route was checked
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Read(), DspReadResult::Read) << i;
  const std::vector<Queued> queued = TakeReceiveQueue();
  // Four reads give five packages, as the login reply makes two. The framed 0x4600 is queued as
  // 0x4503, while the other two frames keep their types.
  ASSERT_EQ(Types(queued), (std::vector<std::uint32_t>{0x4501, 0x4502, 0x4503, 0x460D, 0x4608}));
  EXPECT_TRUE(queued[2].body.empty());
  EXPECT_EQ(queued[3].body, BodyWriter().F32(43200.0f).bytes);
  EXPECT_TRUE(queued[4].body.empty());
}

TEST_F(DspReader, RefusalsAreQueuedWithEmptyBodiesAndTheStartupRefusalIsReadAsAFrame) {
  BodyWriter refusals;  // bare: the type alone
  // These four take two bytes each and carry no length. A reader that expected a frame after
  // 0x4701 would take the next two types for its length, 0x47044702.
  for (const std::uint16_t code : {0x4701, 0x4702, 0x4704, 0x4705}) refusals.U16(code);
  Bytes bytes = refusals.bytes;
  for (const Bytes& frame : {Framed(0x4703, {}), Framed(0x4616, BodyWriter().U8(1).bytes)}) {
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  ServerSends(bytes);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(Read(), DspReadResult::Read) << i;
  const std::vector<Queued> queued = TakeReceiveQueue();
  ASSERT_EQ(Types(queued), (std::vector<std::uint32_t>{0x4701, 0x4702, 0x4704, 0x4705, 0x4703, 0x4616}));
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(queued[i].body.empty()) << i;
  EXPECT_EQ(queued[5].body, Bytes{1});
}

TEST_F(DspReader, AJunctionStateNeverReachesTheQueueButTheContainerDoes) {
  const Bytes state = BodyWriter().U32(7).U32(1).U8(1).bytes;
  // The container's body is itself a framed 0x460A record, 6 + 9 = 15 bytes. It must be queued
  // whole, inner header included, and its node 3 must not reach the callback.
  const Bytes container = Framed(0x460A, BodyWriter().U32(3).U32(0).U8(0).bytes);
  Bytes bytes = Framed(0x460A, state);
  const Bytes states = Framed(0x4609, container);
  bytes.insert(bytes.end(), states.begin(), states.end());
  ServerSends(bytes);
  ASSERT_EQ(Read(), DspReadResult::Read);
  ASSERT_EQ(Read(), DspReadResult::Read);
  ASSERT_EQ(junctions_.size(), 1u);
  EXPECT_EQ(junctions_[0].nodeIndex, 7u);
  EXPECT_EQ(junctions_[0].branch, 1u);
  EXPECT_EQ(junctions_[0].locked, 1);
  const std::vector<Queued> queued = TakeReceiveQueue();
  ASSERT_EQ(Types(queued), (std::vector<std::uint32_t>{0x4609}));
  EXPECT_EQ(queued[0].body, container);
}

// An empty container is a header alone: nothing to apply, and the next message is read in step.
TEST_F(DspReader, AHeaderWithoutBodyIsPassedOver) {
  // The length counts the 6-byte header, so an empty frame says 6. Read() still reports success
  // here but queues nothing, unlike an empty 0x4608, which is queued.
  Bytes bytes = Framed(0x4609, {});
  const Bytes clock = Framed(0x460D, BodyWriter().F32(1.0f).bytes);
  bytes.insert(bytes.end(), clock.begin(), clock.end());
  ServerSends(bytes);
  ASSERT_EQ(Read(), DspReadResult::Read);
  ASSERT_EQ(Read(), DspReadResult::Read);
  EXPECT_EQ(Types(TakeReceiveQueue()), (std::vector<std::uint32_t>{0x460D}));
}

TEST_F(DspReader, ALengthOutsideTheFramesEndsTheConnection) {
  // 0 and 5 are shorter than the header itself, and the other two exceed the maximum. Only the
  // header is sent and the socket stays open, so the refusal has to come from the length alone:
  // waiting for a body would hang the test.
  for (const std::uint32_t length : {0u, 5u, kMaxServerMessageLength + 1, 0xFFFFFFFFu}) {
    // Without this, the text left by the previous length would satisfy the check for 0x4603.
    reason_.clear();
    ServerSends(BodyWriter().U16(0x4603).U32(length).bytes);
    EXPECT_EQ(Read(), DspReadResult::ConnectionEnds) << length;
    EXPECT_NE(reason_.find(u"0x4603"), std::u16string::npos) << length;
  }
  EXPECT_TRUE(TakeReceiveQueue().empty());
}

TEST_F(DspReader, AFrameTornByTheCloseEndsTheConnectionAndQueuesNothing) {
  Bytes torn = Framed(0x4618, BodyWriter().U32(1).U16(2).F32(0).U8(0).bytes);
  // The header announces 17 bytes and 14 arrive, so the reader has 8 of the body's 11 when the
  // close ends its wait.
  torn.resize(torn.size() - 3);
  ServerSends(torn);
  ServerCloses();
  EXPECT_EQ(Read(), DspReadResult::ConnectionEnds);
  // A close in the middle of a frame gives no reason text, whereas a bad length does.
  EXPECT_TRUE(reason_.empty());
  EXPECT_TRUE(TakeReceiveQueue().empty());
}

TEST_F(DspReader, ALoginReplyTornInItsRouteBlockKeepsOnlyTheTitle) {
  Bytes reply = LoginReply(u"T", u"route");
  // Leaves 19 of the route block's 24 bytes, cutting into the node count. The title before it is
  // complete and is already queued when the block fails.
  reply.resize(reply.size() - 5);
  ServerSends(reply);
  ServerCloses();
  EXPECT_EQ(Read(), DspReadResult::ConnectionEnds);
  EXPECT_EQ(Types(TakeReceiveQueue()), (std::vector<std::uint32_t>{0x4501}));
}

// A body arriving in pieces is read whole (the reads have no time-out).
TEST_F(DspReader, ABodyThatArrivesSlowlyIsReadWhole) {
  Bytes body(300000);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes frame = Framed(0x4607, body);
  // The writing needs its own thread so that Read() can drain the socket meanwhile. The 300006
  // bytes go out as four pieces of 65536 and one of 37862.
  std::thread writer([&] {
    for (std::size_t at = 0; at < frame.size(); at += 65536) {
      const std::size_t n = std::min<std::size_t>(65536, frame.size() - at);
      ::send(sockets_[1], frame.data() + at, n, MSG_NOSIGNAL);
      // The pause lets the reader run dry between pieces, so it has to resume a partly filled
      // body.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  EXPECT_EQ(Read(), DspReadResult::Read);
  // The thread uses frame and the socket by reference, so it must end before the test leaves this
  // scope.
  writer.join();
  const std::vector<Queued> queued = TakeReceiveQueue();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].body, body);
}

}  // namespace
