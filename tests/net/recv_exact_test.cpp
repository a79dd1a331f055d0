// RecvExact over a loopback TCP connection.
#include "net/recv_exact.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// A connected pair of loopback TCP sockets.
class TcpPair {
 public:
  // The port stays 0 in the bind, so the kernel picks a free one; getsockname then writes it into
  // address, which is what connect dials. Failures are recorded with ADD_FAILURE, because the
  // ASSERT macros return from the function and cannot be used in a constructor.
  TcpPair() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no loopback listener";
      if (listener >= 0) close(listener);
      return;
    }
    sender_ = socket(AF_INET, SOCK_STREAM, 0);
    // The listener's backlog completes the handshake, so connect returns before accept is called
    // and one thread can do both.
    if (connect(sender_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "no connect";
    receiver_ = accept(listener, nullptr, nullptr);
    close(listener);
  }
  ~TcpPair() {
    CloseSender();
    if (receiver_ >= 0) close(receiver_);
  }
  int receiver() const { return receiver_; }
  // MSG_NOSIGNAL turns a write to a closed peer into an error result instead of a SIGPIPE that
  // would end the test program.
  void Send(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(send(sender_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void CloseSender() {
    if (sender_ >= 0) close(sender_);
    // The destructor calls CloseSender again, and the -1 keeps it from closing a descriptor number
    // that may by then belong to something else.
    sender_ = -1;
  }

 private:
  int sender_ = -1;
  int receiver_ = -1;
};

using Clock = std::chrono::steady_clock;

TEST(RecvExact, ZeroBytesAreThereAtOnce) {
  TcpPair pair;
  std::uint8_t byte = 0xEE;
  EXPECT_TRUE(RecvExact(pair.receiver(), &byte, 0, 0));
  // A length of 0 has to be answered before the descriptor or the buffer is looked at, since both
  // are invalid here.
  EXPECT_TRUE(RecvExact(-1, nullptr, 0, 200));
  EXPECT_EQ(byte, 0xEE);
}

TEST(RecvExact, SilentSocketTimesOutNotBeforeTheTimeout) {
  TcpPair pair;
  std::uint8_t bytes[2];
  // The 99 shows that the count is written even when nothing arrives.
  std::uint32_t received = 99;
  const auto start = Clock::now();
  EXPECT_FALSE(RecvExact(pair.receiver(), bytes, 2, 200, &received));
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(200));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  EXPECT_EQ(received, 0u);  // nothing consumed: the stream is still in step
}

TEST(RecvExact, TornFrameReportsWhatWasConsumed) {
  TcpPair pair;
  pair.Send({0x03, 0x46, 0x20});  // half of a frame header, then silence
  std::uint8_t header[6] = {};
  std::uint32_t received = 0;
  EXPECT_FALSE(RecvExact(pair.receiver(), header, 6, 100, &received));
  EXPECT_EQ(received, 3u);
  EXPECT_EQ(header[2], 0x20);

  pair.Send({0, 0, 0});
  // The count is per call: 3 again, not the 6 bytes of the whole header.
  EXPECT_TRUE(RecvExact(pair.receiver(), header, 3, 100, &received));
  EXPECT_EQ(received, 3u);
}

TEST(RecvExact, GathersBytesThatArriveInPieces) {
  TcpPair pair;
  std::thread writer([&] {
    pair.Send({1, 2});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pair.Send({3});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pair.Send({4, 5, 6, 7});  // one byte more than is asked for
  });
  std::uint8_t bytes[6] = {};
  // A time-out of 0 means no limit; the last piece comes only after about 60 ms.
  EXPECT_TRUE(RecvExact(pair.receiver(), bytes, 6, 0));
  writer.join();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 6), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
  // The extra byte is the start of the next read.
  std::uint8_t next = 0;
  EXPECT_TRUE(RecvExact(pair.receiver(), &next, 1, 1000));
  EXPECT_EQ(next, 7);
}

TEST(RecvExact, ClosedPeerFails) {
  {
    TcpPair pair;
    pair.Send({1, 2});
    // The two bytes sent stay readable after the close; the end of the stream comes behind them,
    // with 2 of 4 bytes gathered.
    pair.CloseSender();
    std::uint8_t bytes[4];
    EXPECT_FALSE(RecvExact(pair.receiver(), bytes, 4, 0));  // without a time-out too: the close ends the wait
  }
  {
    TcpPair pair;
    pair.CloseSender();
    std::uint8_t byte;
    EXPECT_FALSE(RecvExact(pair.receiver(), &byte, 1, 200));
  }
  std::uint8_t byte;
  EXPECT_FALSE(RecvExact(-1, &byte, 1, 0));
}

TEST(RecvExact, ShutdownEndsAWaitWithoutTimeout) {
  TcpPair pair;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A shutdown wakes the blocked receive and leaves the descriptor open, so pair still closes it
    // once.
    shutdown(pair.receiver(), SHUT_RDWR);
  });
  std::uint8_t byte;
  EXPECT_FALSE(RecvExact(pair.receiver(), &byte, 1, 0));
  stopper.join();
}

TEST(RecvExact, ReadsAnAsioSocket) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  asio::ip::tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  asio::ip::tcp::socket server = acceptor.accept();

  const std::uint8_t frame[] = {0x08, 0x46, 0x06, 0x00, 0x00, 0x00};
  asio::write(client, asio::buffer(frame));
  std::uint8_t bytes[6] = {};
  std::uint32_t received = 0;
  EXPECT_TRUE(RecvExact(server, bytes, 6, 1000, &received));
  EXPECT_EQ(received, 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 6), std::vector<std::uint8_t>(frame, frame + 6));
  EXPECT_FALSE(server.non_blocking());  // the socket's own mode is left as it was

  client.close();
  EXPECT_FALSE(RecvExact(server, bytes, 1, 1000));
  server.close();
  // A closed asio socket has to fail at once, since a time-out of 0 would otherwise wait without
  // end.
  EXPECT_FALSE(RecvExact(server, bytes, 1, 0));
}

}  // namespace
