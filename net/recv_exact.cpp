// RecvExact over poll() and recv() calls that never block.
#include "net/recv_exact.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/tick.h"

namespace {

// Alternates poll and a non-blocking recv until n bytes are stored. received must be 0 on entry;
// it advances with each piece, so after a failure it still tells how much was taken from the
// stream.
bool ReceiveInto(int socket, std::uint8_t* destination, std::uint32_t n, std::uint32_t timeout_ms,
                 std::uint32_t& received) {
  if (n == 0) return true;
  if (destination == nullptr || socket < 0) return false;
  const std::uint32_t start = platform::GetTickCount();
  while (received < n) {
    int wait_ms = -1;
    if (timeout_ms != 0) {
      // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32
      // ms.
      const std::uint32_t elapsed = platform::GetTickCount() - start;
      // One millisecond past the time-out, so that failing means "more than timeout ms".
      const std::uint32_t left = elapsed > timeout_ms ? 0 : timeout_ms - elapsed + 1;
      // poll takes a signed int and waits without end on a negative one, so a large remainder is
      // capped. With a time-out of 500 and 200 ms gone, the wait is 301 ms.
      wait_ms = left > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(left);
    }
    pollfd entry{socket, POLLIN, 0};
    const int ready = poll(&entry, 1, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) {
      if (timeout_ms != 0 && platform::GetTickCount() - start > timeout_ms) return false;
      continue;
    }
    if ((entry.revents & POLLNVAL) != 0) return false;
    // Readable, closed or in error: recv tells which.
    const ssize_t got = recv(socket, destination + received, n - received, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (got > 0) {
      received += static_cast<std::uint32_t>(got);
    } else if (got == 0) {
      return false;  // the peer closed before all n bytes came
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      // The errors left over mean only that no data could be taken this time, so the loop polls
      // again unless the time is up.
      return false;
    } else if (timeout_ms != 0 && platform::GetTickCount() - start > timeout_ms) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool RecvExact(int socket, std::uint8_t* destination, std::uint32_t n, std::uint32_t timeout_ms,
               std::uint32_t* received) {
  std::uint32_t count = 0;
  const bool ok = ReceiveInto(socket, destination, n, timeout_ms, count);
  if (received != nullptr) *received = count;
  return ok;
}

bool RecvExact(asio::ip::tcp::socket& socket, std::uint8_t* destination, std::uint32_t n, std::uint32_t timeout_ms,
               std::uint32_t* received) {
  // A closed socket becomes -1, which ReceiveInto refuses unless n is 0.
  const int descriptor = socket.is_open() ? static_cast<int>(socket.native_handle()) : -1;
  return RecvExact(descriptor, destination, n, timeout_ms, received);
}
