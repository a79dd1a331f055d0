// The server thread: the listener, the thread messages, the routing of
// SendQueue, and its start and stop from the GUI thread.
#include "net/game_server.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "dispatch/session_state.h"
#include "net/ban_list.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/network_wake.h"
#include "net/player_connection.h"
#include "net/players.h"
#include "net/train_positions.h"
#include "platform/tick.h"
#include "route/msts/console_link.h"

namespace {

// Runs the server on one thread with its own io_context, which accepts connections, routes queued
// packages to players and drops connections that are slow to log in. An accepted socket becomes a
// pending player; promotion moves it to the active list, and retirement takes it off again for the
// GUI thread to finish. Other threads post work here, so the handlers run one after another, while
// PlayerListLock guards the lists against threads that read them directly. The GUI thread launches
// the thread, waits for its listener, and later stops and joins it before freeing what it used.
constexpr std::uint32_t kFlushPeriodMs = 500;
constexpr int kListenBacklog = 128;
constexpr auto kStartWait = std::chrono::milliseconds(10 * 500);
constexpr auto kStopWait = std::chrono::milliseconds(15000);
constexpr std::uint32_t kKindLookupWaitMs = 1000;

// The context is declared first because the acceptor and the timer are built on it and must be
// destroyed before it. The thread works on this object through a raw pointer, so it must be joined
// before the object goes.
struct ServerThread {
  asio::io_context context;
  asio::ip::tcp::acceptor acceptor{context};
  asio::steady_timer timer{context};
  std::thread thread;
  std::promise<bool> started;
  std::promise<void> ended;
};

// The GUI thread's handle of the running server thread.
std::unique_ptr<ServerThread> server;
// Where the other threads post their work; null while no server thread runs.
std::mutex postMutex;
// Guarded by postMutex. It is set once the listener is up and cleared before the thread ends, so a
// post cannot reach a context that is already destroyed.
ServerThread* postTarget = nullptr;

template <typename Work>
void PostToServer(Work work) {
  // Without a running server the work is silently dropped. asio::post only queues, so the work
  // itself never runs under this mutex.
  std::lock_guard<std::mutex> lock(postMutex);
  if (postTarget != nullptr) asio::post(postTarget->context, std::move(work));
}

// The player list stays locked for the whole flush, but the queue's semaphore is held only while
// one package is unlinked, so other threads can go on appending during routing. Packages appended
// meanwhile are sent in the same flush.
void FlushSendQueue() {
  PlayerListLock players;
  for (;;) {
    sendQueueSemaphore->Wait();
    NetPackage* package = SendQueue;
    if (package != nullptr) QueueUnlink(package, SendQueue);
    sendQueueSemaphore->Release();
    if (package == nullptr) break;
    RoutePackage(*package);
    NetPackageFree(package, kFreePackage);
  }
}

// A pending record is deleted on this thread; its connection's thread is
// joined without the semaphore, which that thread may be waiting for.
void DeletePendingRecord(Player* player) { delete player; }

void CloseStalePendingPlayers() {
  std::vector<Player*> stale;
  {
    PlayerListLock players;
    // The unsigned difference stays right when the tick count wraps: accepted at 0xFFFFFF00 and
    // now 0x100 gives 0x200, that is 512 ms.
    const std::uint32_t now = platform::GetTickCount();
    for (Player* player = pendingPlayers; player != nullptr;) {
      // Taken before DetachPlayer can change the record's links.
      Player* next = player->next;
      // A record whose id is no longer 0 is left alone, whatever its age.
      if (player->id == 0 && now - player->acceptTick > kLoginTimeoutMs) {
        DetachPlayer(player, pendingPlayers);
        stale.push_back(player);
      }
      player = next;
    }
  }
  for (Player* player : stale) DeletePendingRecord(player);
}

void ArmTimer(ServerThread& state) {
  state.timer.expires_after(std::chrono::milliseconds(kFlushPeriodMs));
  state.timer.async_wait([&state](const asio::error_code& error) {
    // A cancelled wait arrives here with an error and ends the chain.
    if (error) return;
    FlushSendQueue();
    CloseStalePendingPlayers();
    // Armed again only after the work is done, so flushes never overlap and the period is 500 ms
    // plus the time they take.
    ArmTimer(state);
  });
}

void CloseAtOnce(asio::ip::tcp::socket& socket) {
  asio::error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

void HandleAccepted(asio::ip::tcp::socket socket) {
  if (driverQueueOpen.load() == 0 && dispatcherQueueOpen.load() == 0) {
    // The refusal is the bare two-byte type, low byte first, with no length after it. MSG_DONTWAIT
    // keeps a slow peer from holding up the server thread, and MSG_NOSIGNAL keeps a broken
    // connection from raising SIGPIPE.
    const std::uint8_t refusal[2] = {MsgLoginRefusedClosed & 0xFF, MsgLoginRefusedClosed >> 8};
    ::send(socket.native_handle(), refusal, sizeof refusal, MSG_DONTWAIT | MSG_NOSIGNAL);
    CloseAtOnce(socket);
    return;
  }
  asio::error_code error;
  const asio::ip::tcp::endpoint peer = socket.remote_endpoint(error);
  if (error || !peer.address().is_v4()) {
    CloseAtOnce(socket);
    return;
  }
  const asio::ip::address_v4::bytes_type octets = peer.address().to_v4().to_bytes();
  const std::uint32_t address = std::uint32_t{octets[0]} | std::uint32_t{octets[1]} << 8 |
                                std::uint32_t{octets[2]} << 16 | std::uint32_t{octets[3]} << 24;
  if (AddressBanned(address)) {
    CloseAtOnce(socket);
    return;
  }
  PlayerListLock players;
  if (CountPlayers(pendingPlayers) >= kMaxPendingPlayers) {
    players.Unlock();
    CloseAtOnce(socket);
    return;
  }
  auto* player = new Player;
  // One connection id serves as both serial and socket; the socket field is therefore not the
  // system's descriptor.
  const std::uint32_t id = NewConnectionId();
  player->kind = kPlayerKindUnknown;
  player->isNew = 1;
  player->serial = id;
  player->socket = id;
  player->ipv4Address = address;
  player->port = htons(peer.port());
  player->acceptTick = platform::GetTickCount();
  // release() gives the descriptor up to the connection, so the local asio socket no longer closes
  // it on return.
  player->connection = std::make_unique<PlayerConnection>(id, socket.release(), player);
  // Listed before Start, so that work posted under this serial finds the record.
  AppendPlayer(player, pendingPlayers);
  player->connection->Start();
}

void AcceptNext(ServerThread& state) {
  state.acceptor.async_accept([&state](const asio::error_code& error, asio::ip::tcp::socket socket) {
    if (!state.acceptor.is_open()) return;
    // Accept failures (a peer that reset at once, no descriptor left) are ignored.
    if (!error) HandleAccepted(std::move(socket));
    AcceptNext(state);
  });
}

bool InitListener(ServerThread& state) {
  asio::error_code error;
  const asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v4(), static_cast<unsigned short>(serverPort.load()));
  state.acceptor.open(endpoint.protocol(), error);
  // Lets the port be bound again while connections of an earlier run still linger in TIME_WAIT.
  if (!error) state.acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
  if (!error) state.acceptor.bind(endpoint, error);
  if (!error) state.acceptor.listen(kListenBacklog, error);
  if (error) {
    asio::error_code ignored;
    state.acceptor.close(ignored);
    return false;
  }
  PlayerListLock players;
  // Positions left from an earlier run would otherwise steer the routing near trains.
  FreeTrainPositions(trainPositions);
  return true;
}

// Every pending record goes at once; the active ones are retired for the GUI
// thread, which finishes them once this thread has ended.
void CloseListener(ServerThread& state) {
  asio::error_code ignored;
  state.acceptor.close(ignored);
  state.timer.cancel();
  Player* pending = nullptr;
  {
    PlayerListLock players;
    // The whole list is taken over under the lock and deleted after it is released.
    pending = pendingPlayers;
    pendingPlayers = nullptr;
    while (activePlayers != nullptr) RetirePlayer(activePlayers, activePlayers);
    FreeTrainPositions(trainPositions);
  }
  while (Player* player = pending) {
    pending = player->next;
    player->next = nullptr;
    DeletePendingRecord(player);
  }
}

void ServerThreadProc(ServerThread* state) {
  if (!InitListener(*state)) {
    // The flags are settled before the promise, because LaunchServerThread reads serverStarted as
    // soon as its wait ends.
    serverStarted = 0;
    serverThreadActive = 0;
    state->started.set_value(false);
    state->ended.set_value();
    return;
  }
  serverStarted = 1;
  {
    std::lock_guard<std::mutex> lock(postMutex);
    postTarget = state;
  }
  // The wake only posts the flush, so a thread that wakes the server does not itself route
  // packages or wait for the player list.
  SetNetworkWake([state] { asio::post(state->context, FlushSendQueue); });
  ArmTimer(*state);
  AcceptNext(*state);
  state->started.set_value(true);
  // The timer and the outstanding accept keep run() going until a posted stop ends it.
  state->context.run();
  // The wake and the post target are withdrawn before the lists are torn down. Work already posted
  // but not yet run is discarded with the context.
  SetNetworkWake({});
  {
    std::lock_guard<std::mutex> lock(postMutex);
    postTarget = nullptr;
  }
  CloseListener(*state);
  serverStarted = 0;
  serverThreadActive = 0;
  state->ended.set_value();
}

// The server off again after a failed start.
void ServerOff() {
  serverOn = 0;
  serverThreadActive = 0;
  serverStarted = 0;
}

}  // namespace

// GUI thread. Returns false without a message when a server is already running; the other failures
// show a box and leave the server off.
bool LaunchServerThread() {
  if (serverThreadActive.load() != 0 || server) return false;
  {
    PlayerListLock players;
    for (Player* player = activePlayers; player != nullptr; player = player->next) {
      player->changed = 1;
      player->flags |= kPlayerRefresh;
    }
  }
  // Set before the thread starts, since a failing thread clears serverThreadActive itself and a
  // later store would undo that.
  serverThreadActive = 1;
  serverOn = 1;
  auto state = std::make_unique<ServerThread>();
  std::future<bool> started = state->started.get_future();
  try {
    state->thread = std::thread(ServerThreadProc, state.get());
  } catch (const std::system_error&) {
    ServerOff();
    Console().MessageBox(u"Failed to start server thread", u"Error", mb::kIconError);
    return false;
  }
  // get() is reached only when the result is ready, so a thread that is late cannot block here
  // beyond the 5 s.
  const bool listening = started.wait_for(kStartWait) == std::future_status::ready && started.get();
  if (!listening || serverStarted.load() == 0) {
    // A listener that came up late is stopped with the thread.
    asio::post(state->context, [context = &state->context] { context->stop(); });
    // A thread that has already failed is joined at once; a late one meets the posted stop when it
    // reaches run().
    state->thread.join();
    FinishRetiredPlayers();
    ServerOff();
    Console().MessageBox(u"Failed to initialize server thread", u"Error", mb::kIconError);
    return false;
  }
  server = std::move(state);
  return true;
}

// Also valid with no server running: it then just clears the flags, finishes retired players and
// empties the queues.
void StopServerThread() {
  if (server) {
    serverOn = 0;
    asio::post(server->context, [context = &server->context] { context->stop(); });
    // The thread ends cooperatively: its player threads stop at a shutdown of
    // their sockets, so the wait is bounded in practice; it is never killed.
    std::future<void> ended = server->ended.get_future();
    // Running out of time only logs a line; the join below then waits without limit.
    if (ended.wait_for(kStopWait) != std::future_status::ready) {
      Console().LogLine(u"Waiting for the server thread to end", 0);
    }
    server->thread.join();
    server.reset();
  }
  serverThreadActive = 0;
  serverOn = 0;
  serverStarted = 0;
  // Must follow the join, because the ending thread retires the active players in CloseListener.
  FinishRetiredPlayers();
  FreeNetQueues();
}

// The serial is looked up when the work runs, so a record that has gone by then is simply not
// found. Deleting joins the connection's thread, which is why it happens on the server thread and
// outside the lock.
void PostDropPending(std::uint32_t serial) {
  PostToServer([serial] {
    Player* dropped = nullptr;
    {
      PlayerListLock players;
      dropped = FindPlayerBySerial(serial, pendingPlayers);
      if (dropped != nullptr) DetachPlayer(dropped, pendingPlayers);
    }
    if (dropped != nullptr) DeletePendingRecord(dropped);
  });
}

void PostPromotePending(std::uint32_t serial) {
  PostToServer([serial] {
    PlayerListLock players;
    Player* player = FindPlayerBySerial(serial, pendingPlayers);
    if (player == nullptr) return;
    // Both list changes happen under one lock, so no other holder of it sees the player in neither
    // list. The player is not ready yet, so broadcasts pass it by until PostPlayerReady.
    DetachPlayer(player, pendingPlayers);
    AppendPlayer(player, activePlayers);
    player->changed = 1;
    player->loggedIn = 1;
  });
}

void PostKickPlayer(std::uint32_t playerId) {
  PostToServer([playerId] {
    bool retired = false;
    {
      PlayerListLock players;
      playerListInUse = 1;
      if (Player* player = FindPlayerById(playerId, activePlayers)) {
        RetirePlayer(player, activePlayers);
        retired = true;
      }
      playerListInUse = 0;
    }
    // Posted only when a player was really retired; an unknown id causes no GUI work.
    if (retired) Console().PostToGui(FinishRetiredPlayers);
  });
}

void PostPlayerReady(std::uint32_t socket) {
  // Socket 0 would match a player that has no connection.
  if (socket == 0) return;
  PostToServer([socket] {
    PlayerListLock players;
    if (Player* player = FindPlayerBySocket(socket, activePlayers)) player->ready = 1;
  });
}

void SendToPlayer(Player& player, const NetPackage& package) {
  if (!player.connection) return;
  // Each recipient gets a copy of its own, because FlushSendQueue frees the original right after
  // routing.
  auto* copy = new NetPackage;
  NetPackageCopy(copy, &package);
  player.connection->Append(copy);
}

bool GetMessageTrainPosition(const NetPackage& package, WorldPosition& position) {
  if (!IsRelayedNearTrain(package.type)) return false;
  const ByteBuffer& bytes = package.payload;
  // The payload here starts with the 6-byte header, so the train id is in bytes 6 to 9, low byte
  // first, and at least 10 bytes are needed.
  if (bytes.capacity < kFrameHeaderSize + 4) return false;
  const std::uint8_t* id = bytes.data + kFrameHeaderSize;
  const std::uint32_t trainId = std::uint32_t{id[0]} | std::uint32_t{id[1]} << 8 | std::uint32_t{id[2]} << 16 |
                                std::uint32_t{id[3]} << 24;
  const PosStack* entry = FindTrainPosition(trainId, trainPositions);
  // With no known position the message goes to nobody, and position is left as it was.
  if (entry == nullptr) return false;
  position = entry->position;
  return true;
}

// The caller must hold the player list, as FlushSendQueue does, since both the players and the
// train positions are read here.
void RoutePackage(const NetPackage& package) {
  if (activePlayers == nullptr) return;
  auto reachable = [](const Player* player) { return player->socket != 0 && player->ready != 0; };
  switch (package.mode) {
    // The one mode that does not ask for ready, so a player can be addressed directly before
    // broadcasts reach it.
    case AddrSocket:
      // Target 0 is nobody: a player without a connection holds socket 0.
      if (Player* player = FindPlayerBySocket(package.target, activePlayers)) SendToPlayer(*player, package);
      return;
    case AddrAllBut:
      for (Player* player = activePlayers; player != nullptr; player = player->next) {
        if (reachable(player) && player->socket != package.target) SendToPlayer(*player, package);
      }
      return;
    case AddrKind:
      for (Player* player = activePlayers; player != nullptr; player = player->next) {
        if (reachable(player) && player->kind == package.target) SendToPlayer(*player, package);
      }
      return;
    // The target is the socket to leave out, as with AddrAllBut. Squared distances are compared,
    // which saves the root: a radius of 2000 admits up to 4000000, the edge included.
    case AddrNearTrain: {
      WorldPosition train;
      if (!GetMessageTrainPosition(package, train)) return;
      const double radius = package.radius;
      for (Player* player = activePlayers; player != nullptr; player = player->next) {
        if (reachable(player) && player->socket != package.target &&
            PlaneDistanceSq(player->firstPosition, train) <= radius * radius) {
          SendToPlayer(*player, package);
        }
      }
      return;
    }
    // AddrAll and any mode not listed above go to every reachable player.
    default:
      for (Player* player = activePlayers; player != nullptr; player = player->next) {
        if (reachable(player)) SendToPlayer(*player, package);
      }
      return;
  }
}

std::uint16_t GetPlayerKindBySocket(std::uint32_t socket, Player* list) {
  // A wait that times out skips the look-up: it cannot walk the list unguarded.
  if (playerSemaphore == nullptr || !playerSemaphore->Wait(kKindLookupWaitMs)) return 0;
  const Player* player = FindPlayerBySocket(socket, list);
  // Copied before the release, after which another thread may delete the record. 0 also stands for
  // an unknown socket.
  const std::uint16_t kind = player != nullptr ? static_cast<std::uint16_t>(player->kind) : 0;
  playerSemaphore->Release();
  return kind;
}
