// The dispatcher client's thread: connection and login, the reads, the
// flush of SendQueue to the one socket, and its start and end from the GUI
// thread.
#include "net/dispatcher_client.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "dispatch/session_state.h"
#include "net/dispatcher_client_reader.h"
#include "net/joined_route.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/received_messages.h"
#include "net/network_wake.h"
#include "net/session_messages.h"
#include "net/wire_format.h"
#include "platform/tick.h"
#include "platform/utf16.h"
#include "route/msts/console_link.h"
#include "route/signals/signal_control.h"

namespace {

constexpr char kDefaultPort[] = "800";
constexpr std::uint32_t kSyncComplete = 5;

enum class StartOutcome { Connected, Failed, InvalidAddressType };

// What the GUI thread's waits look at: messages arriving, and whether the
// connection stands (connected, and the server has not closed it).
struct Arrivals {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t count = 0;
  bool live = false;
};
Arrivals arrivals;

void NoteArrival() {
  {
    std::lock_guard<std::mutex> lock(arrivals.mutex);
    ++arrivals.count;
  }
  arrivals.changed.notify_all();
}

void SetConnectionLive(bool live) {
  {
    std::lock_guard<std::mutex> lock(arrivals.mutex);
    arrivals.live = live;
  }
  arrivals.changed.notify_all();
}

// The client thread's lines reach the log on the GUI thread, in order.
void LogLater(std::u16string line) {
  Console().PostToGui([line = std::move(line)] { Console().LogLine(line, 0); });
}

struct FreePackage {
  void operator()(NetPackage* package) const { NetPackageFree(package, kFreePackage); }
};

struct ClientThread {
  ClientThread(std::uint32_t serialNumber, ServerAddress server, std::vector<std::uint8_t> loginBytes)
      : serial(serialNumber), address(std::move(server)), login(std::move(loginBytes)) {}

  const std::uint32_t serial;  // the connection's number: junction states of an older one are dropped
  const ServerAddress address;
  const std::vector<std::uint8_t> login;

  asio::io_context context;
  asio::ip::tcp::resolver resolver{context};
  asio::ip::tcp::socket socket{context};
  asio::steady_timer deadline{context};
  asio::steady_timer timer{context};
  std::thread thread;
  std::promise<StartOutcome> started;  // the start event: connected, or failed
  std::promise<void> ended;

  // Guards the descriptor against a shutdown from the GUI thread while this
  // thread closes it (the number would be reused at once).
  std::mutex descriptorMutex;
  int descriptor = -1;

  // ---- the client thread's own ----
  bool startDone = false;
  bool wakeInstalled = false;
  bool reading = false;
  bool serverDownQueued = false;
  // The package being written, taken out of SendQueue, and its bytes sent so far.
  std::unique_ptr<NetPackage, FreePackage> sending;
  std::uint32_t sent = 0;
  bool sendWouldBlock = false;
  std::deque<JunctionStateMsg> heldJunctions;
};

// The handler's way to the client: the end of the connection, the route
// check of the login reply, and the waits of the blocking requests.
class ClientLink final : public DispatcherClientLink {
 public:
  void DspDisconnect() override { ::DspDisconnect(); }
  bool CheckRouteInfo(const RouteInfoMsg& info) override { return ::CheckRouteInfo(info); }
  bool WaitOnClientThread(std::uint32_t ms) override { return DspWaitOnClientThread(ms); }
};
ClientLink clientLink;

// The GUI thread's handle of the running client thread.
std::unique_ptr<ClientThread> client;
std::uint32_t lastSerial = 0;
// GUI thread: the connection whose junction states still apply.
std::uint32_t activeSerial = 0;

// ---- junction states ----

// GUI thread.
void ApplyJunctionState(const JunctionStateMsg& state) {
  SetJunctionState(state.nodeIndex, state.branch, state.locked, 0);
}

void ReleaseHeld(ClientThread& c) {
  if (syncState.load() != kSyncComplete) return;
  for (const JunctionStateMsg& state : c.heldJunctions) {
    Console().PostToGui([serial = c.serial, state] {
      if (serial == activeSerial) ApplyJunctionState(state);
    });
  }
  c.heldJunctions.clear();
}

void HandleJunctionState(ClientThread& c, const JunctionStateMsg& state) {
  c.heldJunctions.push_back(state);
  ReleaseHeld(c);
}

// ---- writing SendQueue ----

void Flush(ClientThread& c);

void WaitWritable(ClientThread& c) {
  c.socket.async_wait(asio::ip::tcp::socket::wait_write, [&c](const asio::error_code& error) {
    c.sendWouldBlock = false;
    if (!error) Flush(c);
  });
}

// Every package goes to the server whatever its mode, whole and in order: a
// package the socket takes in part is finished when it can take more.
void Flush(ClientThread& c) {
  while (!c.sendWouldBlock) {
    if (!c.sending) {
      if (!sendQueueSemaphore) return;
      sendQueueSemaphore->Wait();
      NetPackage* head = SendQueue;
      if (head != nullptr) QueueUnlink(head, SendQueue);
      sendQueueSemaphore->Release();
      if (head == nullptr) return;
      c.sending.reset(head);
      c.sent = 0;
    }
    const ByteBuffer& bytes = c.sending->payload;
    if (c.descriptor >= 0 && c.sent < bytes.capacity) {
      const ssize_t n =
          ::send(c.descriptor, bytes.data + c.sent, bytes.capacity - c.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        c.sendWouldBlock = true;
        WaitWritable(c);
        return;
      }
      // A failed send drops the package; the server's close comes as a read event.
      if (n > 0) {
        c.sent += static_cast<std::uint32_t>(n);
        if (c.sent < bytes.capacity) continue;
      }
    }
    c.sending.reset();
  }
}

// ---- reading ----

void ShutdownSocket(ClientThread& c, int how) {
  std::lock_guard<std::mutex> lock(c.descriptorMutex);
  if (c.descriptor >= 0) ::shutdown(c.descriptor, how);
}

// The server closed the connection (or its stream left its frames): the
// receiving side is shut down and the GUI thread learns it from the queue.
void QueueServerDown() { AppendToReceiveQueue(MakeEmptyLocalPackage(MsgServerDown)); }

void ConnectionClosed(ClientThread& c) {
  c.reading = false;
  ShutdownSocket(c, SHUT_RD);
  if (!c.serverDownQueued) {
    c.serverDownQueued = true;
    QueueServerDown();
  }
  SetConnectionLive(false);
}

void WaitReadable(ClientThread& c);

void OnReadable(ClientThread& c) {
  std::uint8_t probe = 0;
  const ssize_t n = ::recv(c.descriptor, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    ConnectionClosed(c);
    return;
  }
  if (n > 0) {
    std::u16string reason;
    const DspReadResult result =
        DspReceiveMessage(c.descriptor, [&c](const JunctionStateMsg& state) { HandleJunctionState(c, state); },
                          &reason);
    NoteArrival();
    ReleaseHeld(c);
    if (result == DspReadResult::ConnectionEnds) {
      // A read that our own disconnect ended needs no line.
      if (!reason.empty() && clientMode.load() != 0) LogLater(reason);
      ConnectionClosed(c);
      return;
    }
  }
  WaitReadable(c);
}

void WaitReadable(ClientThread& c) {
  if (!c.reading) return;
  c.socket.async_wait(asio::ip::tcp::socket::wait_read, [&c](const asio::error_code& error) {
    if (error) return;
    OnReadable(c);
  });
}

void ArmTimer(ClientThread& c) {
  c.timer.expires_after(std::chrono::milliseconds(kClientFlushPeriodMs));
  c.timer.async_wait([&c](const asio::error_code& error) {
    if (error) return;
    Flush(c);
    ReleaseHeld(c);
    ArmTimer(c);
  });
}

// ---- the connection ----

void DspCloseConnection(ClientThread& c) {
  std::lock_guard<std::mutex> lock(c.descriptorMutex);
  asio::error_code ignored;
  if (c.socket.is_open()) {
    c.socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    c.socket.close(ignored);
  }
  c.descriptor = -1;
}

void FinishStart(ClientThread& c, StartOutcome outcome) {
  if (c.startDone) return;
  c.startDone = true;
  c.deadline.cancel();
  if (outcome == StartOutcome::Connected) {
    clientConnected = 1;
    SetConnectionLive(true);
    SetNetworkWake([&c] { asio::post(c.context, [&c] { Flush(c); }); });
    c.wakeInstalled = true;
    c.reading = true;
    ArmTimer(c);
    WaitReadable(c);
  } else {
    c.resolver.cancel();
    DspCloseConnection(c);
    c.context.stop();
  }
  c.started.set_value(outcome);
}

// The login is the connection's first message; a fresh socket takes it at
// once, else it is waited for within the connect limit.
bool SendLogin(ClientThread& c, std::chrono::steady_clock::time_point limit) {
  std::size_t sent = 0;
  while (sent < c.login.size()) {
    const ssize_t n =
        ::send(c.descriptor, c.login.data() + sent, c.login.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd entry{c.descriptor, POLLOUT, 0};
      ::poll(&entry, 1, static_cast<int>(left));
      continue;
    }
    return false;
  }
  return true;
}

// Resolves, connects and sends the login, all within kConnectLimitMs.
void DspOpenConnection(ClientThread& c) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectLimitMs);
  c.deadline.expires_at(limit);
  c.deadline.async_wait([&c](const asio::error_code& error) {
    if (!error) FinishStart(c, StartOutcome::Failed);
  });
  // No AI_ADDRCONFIG: a machine whose only IPv4 address is the loopback
  // still reaches a server on it.
  c.resolver.async_resolve(
      c.address.host, c.address.port, asio::ip::tcp::resolver::flags(),
      [&c, limit](const asio::error_code& error, const asio::ip::tcp::resolver::results_type& results) {
        if (c.startDone) return;
        if (error) {
          FinishStart(c, StartOutcome::Failed);
          return;
        }
        std::optional<asio::ip::tcp::endpoint> first;
        for (const auto& entry : results) {
          if (entry.endpoint().address().is_v4()) {
            first = entry.endpoint();
            break;
          }
        }
        if (!first) {
          FinishStart(c, StartOutcome::InvalidAddressType);
          return;
        }
        c.socket.async_connect(*first, [&c, limit](const asio::error_code& connectError) {
          if (c.startDone) return;
          if (connectError) {
            FinishStart(c, StartOutcome::Failed);
            return;
          }
          {
            std::lock_guard<std::mutex> lock(c.descriptorMutex);
            c.descriptor = c.socket.native_handle();
          }
          FinishStart(c, SendLogin(c, limit) ? StartOutcome::Connected : StartOutcome::Failed);
        });
      });
}

void DspThreadProc(ClientThread* c) {
  {
    auto guard = asio::make_work_guard(c->context);
    asio::post(c->context, [c] { DspOpenConnection(*c); });
    c->context.run();
  }
  if (!c->startDone) {
    c->startDone = true;
    c->started.set_value(StartOutcome::Failed);
  }
  if (c->wakeInstalled) SetNetworkWake({});
  DspCloseConnection(*c);
  c->sending.reset();
  clientConnected = 0;
  SetConnectionLive(false);
  c->ended.set_value();
}

std::vector<std::uint8_t> LoginBytes(std::u16string_view nickname) {
  ByteBuffer buffer;
  WireWriter writer(buffer);
  WriteDispatcherLogin(writer, nickname);
  writer.Finish();
  return std::vector<std::uint8_t>(buffer.data, buffer.data + buffer.capacity);
}

}  // namespace

ServerAddress SplitServerAddress(std::string_view address) {
  for (std::size_t i = address.size(); i-- > 0;) {
    const char c = address[i];
    if (c == '/' || c == '\\') break;
    if (c == ':') return {std::string(address.substr(0, i)), std::string(address.substr(i + 1))};
  }
  return {std::string(address), kDefaultPort};
}

bool DspConnect(std::string_view address, std::u16string_view nickname) {
  if (client) DspDisconnect();
  clientConnected = 0;
  dispatcherAdmitted = 0;
  clientMode = 1;
  FreeNetQueues();
  SetDispatcherClientLink(&clientLink);
  ConsoleLink& console = Console();
  console.LogLine(u"Connecting to server " + platform::FromWindows1251(address) + u"...", 0);

  if (++lastSerial == 0) ++lastSerial;
  auto thread = std::make_unique<ClientThread>(lastSerial, SplitServerAddress(address), LoginBytes(nickname));
  std::future<StartOutcome> started = thread->started.get_future();
  activeSerial = thread->serial;
  try {
    thread->thread = std::thread(DspThreadProc, thread.get());
  } catch (const std::system_error&) {
    activeSerial = 0;
    clientMode = 0;
    console.LogLine(u"Failed to start dispatcher thread", 0);
    return false;
  }
  // The thread decides within the connect limit.
  const StartOutcome outcome = started.get();
  if (outcome == StartOutcome::Connected && clientConnected.load() != 0) {
    client = std::move(thread);
    console.LogLine(u"Server connected", 0);
    return true;
  }
  thread->thread.join();
  activeSerial = 0;
  clientMode = 0;
  if (outcome == StartOutcome::InvalidAddressType) {
    console.MessageBox(u"Invalid address type", u"Error", mb::kIconWarning);
  }
  console.LogLine(u"Failed to connect to server", 0);
  return false;
}

void DspDisconnect() {
  if (client) {
    clientMode = 0;
    // A read in progress wakes and fails; the thread then ends its loop.
    ShutdownSocket(*client, SHUT_RDWR);
    client->context.stop();
    std::future<void> ended = client->ended.get_future();
    if (ended.wait_for(std::chrono::milliseconds(kDisconnectWaitMs)) != std::future_status::ready) {
      Console().LogLine(u"Waiting for the dispatcher client thread to end", 0);
    }
    client->thread.join();
    client.reset();
  }
  activeSerial = 0;
  FreeNetQueues();
  clientConnected = 0;
  clientMode = 0;
  SetConnectionLive(false);
}

bool DspWaitOnClientThread(std::uint32_t ms) {
  std::unique_lock<std::mutex> lock(arrivals.mutex);
  if (!arrivals.live) return false;
  const std::uint64_t seen = arrivals.count;
  arrivals.changed.wait_for(lock, std::chrono::milliseconds(ms),
                            [seen] { return arrivals.count != seen || !arrivals.live; });
  return arrivals.live;
}

void DspReleaseHeldJunctionStates() {
  if (!client) return;
  ClientThread* c = client.get();
  asio::post(c->context, [c] { ReleaseHeld(*c); });
}

void DspHandleServerFrame(std::span<const std::uint8_t> frame) {
  SetDispatcherClientLink(&clientLink);
  std::u16string reason;
  const DspReadResult result = DspReceiveFrame(frame, ApplyJunctionState, &reason);
  if (result == DspReadResult::ConnectionEnds) {
    if (!reason.empty()) Console().LogLine(reason, 0);
    QueueServerDown();
  }
  ProcessNetPackages();
}
