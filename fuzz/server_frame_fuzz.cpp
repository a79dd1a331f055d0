// Fuzz target of the server's handling of what a player sends: the input's
// first byte picks the sender (its value modulo 6: a connection that has not
// logged in yet; the driver Ivan, who drives the express; Petr, who helps
// him; the dispatcher Disp, allowed to operate trains; the dispatcher Watch;
// Ivan before he is in the game), and the rest is what arrives on his socket.
// It is read by the player thread's own entry point (ReceivePlayerMessage,
// frame by frame, at most 16), then the GUI thread's part runs: the work the
// thread posted and the received-message handler (ProcessNetPackages, the
// server's column). Every input starts from the same world, the sample
// session with BuildSampleSituation's situation, loaded from its saved file.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dispatch/session_state.h"
#include "fuzz/fuzz_support.h"
#include "net/net_package.h"
#include "net/player_connection.h"
#include "net/player_links.h"
#include "net/player_login.h"
#include "net/players.h"
#include "net/received_messages.h"
#include "platform/tick.h"
#include "session/saved_sessions.h"

namespace {

constexpr std::uint32_t kMaxFramesAnInput = 16;
constexpr std::uint32_t kLoopbackAddress = 0x0100007F;
// The connection ids of the remembered players: their id plus this.
constexpr std::uint32_t kSocketBase = 100;

std::u16string baseFile;

// The players of the saved situation, back in the game with their
// connections' ids (the sender gets his real connection later).
void Rejoin() {
  PlayerListLock players;
  for (Player* player = activePlayers; player != nullptr; player = player->next) {
    player->flags &= ~kPlayerLeft;
    player->inGame = 1;
    player->ready = 1;
    player->socket = kSocketBase + player->id;
  }
  RefreshDrivenTrains();
}

void Restore() {
  fuzzsupport::ClearSituation();
  FreeNetQueues();
  if (!LoadSituation(baseFile)) fuzzsupport::Fail("the saved situation does not load");
  serverOn = 1;
  driverQueueOpen = 1;
  dispatcherQueueOpen = 1;
  playerListInUse = 0;
  Rejoin();
}

// The record whose connection reads the input; a new pending one for a
// connection that has not logged in.
Player* Sender(std::uint8_t pick) {
  const std::uint32_t role = pick % 6;
  if (role == 0) {
    auto* player = new Player;
    player->kind = kPlayerKindUnknown;
    player->isNew = 1;
    player->ipv4Address = kLoopbackAddress;
    player->acceptTick = platform::GetTickCount();
    PlayerListLock players;
    AppendPlayer(player, pendingPlayers);
    return player;
  }
  static constexpr std::uint32_t kIds[] = {0, 1, 2, 3, 4, 1};
  Player* player = FindPlayerById(kIds[role], activePlayers);
  if (player == nullptr) fuzzsupport::Fail("a player of the saved situation is missing");
  if (role == 5) player->inGame = 0;
  return player;
}

bool Unread(int descriptor) {
  int waiting = 0;
  return descriptor >= 0 && ioctl(descriptor, FIONREAD, &waiting) == 0 && waiting > 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  baseFile = fuzzsupport::OpenSampleSituation();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Restore();
  Player* sender = Sender(data[0]);

  // The peer's bytes wait whole in the socket, and its end is shut: a frame
  // cut short fails at once rather than after the body's wait.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) fuzzsupport::Fail("no socket pair");
  for (std::size_t sent = 1; sent < size;) {
    const ssize_t n = send(ends[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) fuzzsupport::Fail("the input does not fit the socket");
    sent += static_cast<std::size_t>(n);
  }
  shutdown(ends[1], SHUT_WR);

  PlayerConnection* connection = nullptr;
  {
    PlayerListLock players;
    const std::uint32_t id = NewConnectionId();
    sender->connection = std::make_unique<PlayerConnection>(id, ends[0], sender);
    sender->socket = id;
    if (sender->kind == kPlayerKindUnknown) sender->serial = id;
    connection = sender->connection.get();
    connection->loggedIn = sender->kind != kPlayerKindUnknown;
  }
  for (std::uint32_t frame = 0; frame < kMaxFramesAnInput && Unread(connection->Descriptor()); ++frame) {
    if (ReceivePlayerMessage(*connection) == ReceiveResult::ConnectionEnds) break;
  }

  fuzzsupport::RunPostedWork();
  ProcessNetPackages();
  fuzzsupport::RunPostedWork();

  // Whatever the server would have sent, and the records with their
  // connections, gone: the next input starts afresh.
  FreeNetQueues();
  fuzzsupport::ClearSituation();
  close(ends[1]);
  return 0;
}
