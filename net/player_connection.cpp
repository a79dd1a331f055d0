// A player's connection: its thread, its socket and its out-queue.
#include "net/player_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include "dispatch/session_state.h"
#include "net/game_server.h"
#include "net/net_package.h"
#include "net/player_login.h"
#include "net/players.h"
#include "platform/tick.h"

namespace {

// Serves one player's socket on a thread that runs an io_context, where reading, writing and the
// end of the connection are handled one after another. Incoming data goes round a loop: a one-shot
// wait fires, the bytes are peeked at, ReceivePlayerMessage consumes a message and the wait is
// armed again. Outgoing packages are queued under outQueueSemaphore_ by other threads, which then
// post a Flush; it writes until the queue is empty or the socket is full, and a wait for
// writability resumes it. OnClosed decides under the player lock what becomes of the record.
constexpr std::uint32_t kDirectSendRetryMs = 100;

std::atomic<std::uint32_t> lastConnectionId{0};

}  // namespace

std::uint32_t NewConnectionId() {
  // When the counter wraps from 0xFFFFFFFF to 0, that value is skipped, because a player's socket
  // of 0 means that he has no connection.
  std::uint32_t id = ++lastConnectionId;
  while (id == 0) id = ++lastConnectionId;
  return id;
}

PlayerConnection::PlayerConnection(std::uint32_t id, asio::ip::tcp::socket::native_handle_type descriptor,
                                   Player* ownerRecord)
    : owner(ownerRecord), id_(id), socket_(context_) {
  asio::error_code error;
  socket_.assign(asio::ip::tcp::v4(), descriptor, error);
  // The socket object did not take the descriptor, so it is closed here; descriptor_ stays -1,
  // which the later reads and sends test for.
  if (error) {
    ::close(descriptor);
  } else {
    descriptor_ = descriptor;
  }
}

PlayerConnection::~PlayerConnection() {
  // The thread is joined first, so that no handler still uses the socket or the queue while they
  // are taken down.
  Stop();
  Close();
  FreeOutQueue();
}

void PlayerConnection::Start() {
  if (thread_.joinable()) return;
  asio::post(context_, [this] { WaitReadable(); });
  thread_ = std::thread([this] {
    // Without the guard run() would return as soon as no wait is pending, for instance after
    // StopReading, and work posted later would not run.
    auto guard = asio::make_work_guard(context_);
    context_.run();
  });
}

void PlayerConnection::Post(std::function<void()> work) {
  asio::post(context_, [this, work = std::move(work)] {
    // Tested when the work runs, not when it is posted, so work still waiting at a Stop is
    // dropped.
    if (!stopping_.load()) work();
  });
}

void PlayerConnection::Append(NetPackage* package) {
  outQueueSemaphore_.Wait();
  QueueAppend(package, outQueue_, 0);
  outQueueSemaphore_.Release();
  Post([this] { Flush(); });
}

void PlayerConnection::Shutdown() {
  std::lock_guard<std::mutex> lock(descriptorMutex_);
  if (descriptor_ >= 0) ::shutdown(descriptor_, SHUT_RDWR);
}

void PlayerConnection::Stop() {
  // Set before the shutdown: the handlers which that wakes see the flag and return instead of
  // treating the end as the player's leaving.
  stopping_ = true;
  Shutdown();
  context_.stop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void PlayerConnection::Close() {
  std::lock_guard<std::mutex> lock(descriptorMutex_);
  if (descriptor_ < 0) return;
  asio::error_code ignored;
  socket_.close(ignored);
  descriptor_ = -1;
}

bool PlayerConnection::SendDirect(const std::vector<std::uint8_t>& bytes) {
  std::size_t sent = 0;
  // One wait serves the whole call. If 400 of 600 bytes go out and the next send would block, the
  // poll waits up to 100 ms and the other 200 are tried; a second block returns false.
  bool retried = false;
  while (sent < bytes.size() && descriptor_ >= 0) {
    const ssize_t n = ::send(descriptor_, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !retried) {
      retried = true;
      pollfd entry{descriptor_, POLLOUT, 0};
      ::poll(&entry, 1, static_cast<int>(kDirectSendRetryMs));
      continue;
    }
    return false;
  }
  return sent == bytes.size();
}

void PlayerConnection::Flush() {
  while (!sendWouldBlock_) {
    outQueueSemaphore_.Wait();
    // The head may be used after the release, since other threads append at the tail and packages
    // are unlinked on this thread.
    NetPackage* head = outQueue_;
    outQueueSemaphore_.Release();
    if (head == nullptr) return;
    // A closed socket or an empty payload skips the send, and the package is unlinked and freed
    // below.
    if (descriptor_ >= 0 && headSent_ < head->payload.capacity) {
      const ssize_t n = ::send(descriptor_, head->payload.data + headSent_, head->payload.capacity - headSent_,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        sendWouldBlock_ = true;
        WaitWritable();
        return;
      }
      // A failed send drops the package; the connection's close comes as a read event.
      if (n > 0) {
        headSent_ += static_cast<std::uint32_t>(n);
        // Of 1000 bytes with 600 taken, headSent_ becomes 600 and the next round sends from there;
        // the package stays at the head until the rest is out.
        if (headSent_ < head->payload.capacity) continue;
      }
    }
    headSent_ = 0;
    outQueueSemaphore_.Wait();
    QueueUnlink(head, outQueue_);
    outQueueSemaphore_.Release();
    NetPackageFree(head, kFreePackage);
  }
}

void PlayerConnection::FreeOutQueue() {
  outQueueSemaphore_.Wait();
  while (NetPackage* package = outQueue_) {
    QueueUnlink(package, outQueue_);
    NetPackageFree(package, kFreePackage);
  }
  outQueueSemaphore_.Release();
  headSent_ = 0;
}

void PlayerConnection::WaitWritable() {
  socket_.async_wait(asio::ip::tcp::socket::wait_write, [this](const asio::error_code& error) {
    // Cleared on an error too, or Flush would not enter its loop again.
    sendWouldBlock_ = false;
    if (error || stopping_.load()) return;
    Flush();
  });
}

void PlayerConnection::WaitReadable() {
  if (!reading_ || descriptor_ < 0 || stopping_.load()) return;
  socket_.async_wait(asio::ip::tcp::socket::wait_read, [this](const asio::error_code& error) {
    if (error || stopping_.load()) return;
    OnReadable();
  });
}

void PlayerConnection::OnReadable() {
  std::uint8_t probe = 0;
  // Peeking leaves the byte in the stream for the frame reader. A result of 0 means the peer has
  // closed; a wake without data just arms the wait again.
  const ssize_t n = ::recv(descriptor_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    OnClosed();
    return;
  }
  if (n > 0) {
    if (ReceivePlayerMessage(*this) == ReceiveResult::ConnectionEnds) {
      OnClosed();
      return;
    }
  }
  WaitReadable();
}

void PlayerConnection::OnClosed() {
  reading_ = false;
  Shutdown();
  PlayerListLock lock;
  Player* player = owner;
  // After a reconnect the record may hold another connection; then this one closes its socket and
  // leaves the record alone.
  if (player == nullptr || player->connection.get() != this) {
    Close();
    return;
  }
  if (player->inGame != 0) {
    // He keeps his record and may come back.
    Close();
    FreeOutQueue();
    // This flag later lets his MsgStartupEnd be accepted as a request to be admitted again.
    player->flags |= kPlayerLeft;
    player->ready = 0;
    player->socket = 0;
    return;
  }
  if (!loggedIn) {
    PostDropPending(player->serial);
  } else {
    PostKickPlayer(player->id);
  }
  player->socket = 0;
}
