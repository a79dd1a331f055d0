// A test's own server on the loopback interface: one connection at a time
// on a port of its own, read and written from the protocol's byte layouts.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testsupport {

class TestListener {
 public:
  TestListener() : listener_(testsupport::ListenOnLoopback(port_)) {}
  ~TestListener() {
    CloseConnection();
    ::close(listener_);
  }
  std::uint16_t Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Waits for one peer and keeps its socket in connection_, which Read, Send and SeesClose then
  // use. False on a timeout or a failed accept.
  bool Accept(int timeoutMs = 3000) {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0) return false;
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
  }
  // Gives exactly n bytes or nothing: on timeout, end of file or error the bytes already taken are
  // dropped.
  std::optional<std::vector<std::uint8_t>> Read(std::size_t n, int timeoutMs = 3000) {
    std::vector<std::uint8_t> bytes;
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole read, so a peer that trickles bytes cannot extend it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (bytes.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd entry{connection_, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the deadline check above.
      if (::poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
      std::uint8_t chunk[65536];
      // Capped at what is still missing, so later bytes stay queued for the next Read. For n =
      // 70000 the first call takes at most 65536, leaving at least 4464.
      const ssize_t got = ::recv(connection_, chunk, std::min(sizeof chunk, n - bytes.size()), 0);
      if (got <= 0) return std::nullopt;
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
  }
  // The peer closed: a read gives end of file within the time.
  bool SeesClose(int timeoutMs = 3000) {
    pollfd entry{connection_, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0) return false;
    std::uint8_t byte;
    // Only an orderly close gives 0. Pending data gives 1 and loses that byte, so read everything
    // expected first.
    return ::recv(connection_, &byte, 1, 0) == 0;
  }
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would end
  // the test process.
  void Send(const std::vector<std::uint8_t>& bytes) { ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void CloseConnection() {
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
  }

 private:
  // Must stay declared before listener_: members initialise in this order, and ListenOnLoopback
  // writes the port here while listener_ is being initialised.
  std::uint16_t port_ = 0;
  int listener_ = -1;
  int connection_ = -1;
};

}  // namespace testsupport
