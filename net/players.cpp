// The player records, their lists and the removal of a record.
#include "net/players.h"

#include <utility>

#include "dispatch/session_state.h"
#include "dispatch/trains.h"
#include "net/net_package.h"
#include "net/player_connection.h"
#include "net/player_links.h"
#include "net/player_tables.h"
#include "platform/wide_format.h"

Player* activePlayers = nullptr;
Player* pendingPlayers = nullptr;
Player* retiredPlayers = nullptr;
std::atomic<std::uint8_t> playerListInUse{0};

namespace {

constexpr std::uint32_t kParticipantsWaitMs = 2000;

}  // namespace

PlayerListLock::PlayerListLock() {
  // held_ keeps the outcome of the wait, so only a semaphore really taken is given back.
  if (playerSemaphore != nullptr) held_ = playerSemaphore->Wait();
}

void PlayerListLock::Unlock() {
  // Clearing held_ lets a caller unlock early: the destructor's second call then releases nothing.
  if (held_) playerSemaphore->Release();
  held_ = false;
}

// These four are defined here because the header only declares PlayerConnection, and the
// unique_ptr needs the complete type to destroy one.
Player::Player() = default;
Player::~Player() = default;
// The move copies next and helpedPlayer as plain pointers and leaves them set in the source; no
// list or helper is redirected to the new record.
Player::Player(Player&&) noexcept = default;
Player& Player::operator=(Player&&) noexcept = default;

std::u16string_view PlayerName(const Player& player) {
  std::size_t length = 0;
  while (length < player.name.size() && player.name[length] != u'\0') ++length;
  return {player.name.data(), length};
}

void SetPlayerName(Player& player, std::u16string_view name) {
  // Clearing all 16 units first leaves a zero after the longest name, 15 units. The view must not
  // point into this same record's name, which is wiped before the copy.
  player.name.fill(u'\0');
  const std::size_t length = name.size() < kPlayerNameUnits ? name.size() : kPlayerNameUnits;
  for (std::size_t i = 0; i < length; ++i) player.name[i] = name[i];
}

// The record must be in no list: its next is cut here, which would drop whatever followed it.
void AppendPlayer(Player* player, Player*& list) {
  player->next = nullptr;
  // slot points at the link to fill, so an empty list needs no case of its own.
  Player** slot = &list;
  while (*slot != nullptr) slot = &(*slot)->next;
  *slot = player;
}

Player* NewPlayerInList(Player*& list) {
  auto* player = new Player;
  AppendPlayer(player, list);
  return player;
}

bool DetachPlayer(Player* player, Player*& list) {
  for (Player** slot = &list; *slot != nullptr; slot = &(*slot)->next) {
    if (*slot == player) {
      *slot = player->next;
      player->next = nullptr;
      return true;
    }
  }
  return false;
}

std::uint32_t CountPlayers(const Player* list) {
  std::uint32_t count = 0;
  for (; list != nullptr; list = list->next) ++count;
  return count;
}

Player* FindPlayerBySocket(std::uint32_t socket, Player* list) {
  // Records without a connection all hold socket 0; without this test the first of them would
  // match.
  if (socket == 0) return nullptr;
  for (Player* player = list; player != nullptr; player = player->next) {
    if (player->socket == socket) return player;
  }
  return nullptr;
}

Player* FindPlayerById(std::uint32_t id, Player* list) {
  if (id == 0) return nullptr;
  for (Player* player = list; player != nullptr; player = player->next) {
    if (player->id == id) return player;
  }
  return nullptr;
}

Player* FindPlayerBySerial(std::uint32_t serial, Player* list) {
  if (serial == 0) return nullptr;
  for (Player* player = list; player != nullptr; player = player->next) {
    if (player->serial == serial) return player;
  }
  return nullptr;
}

Player* FindPlayerByName(std::u16string_view name, Player* list) {
  for (Player* player = list; player != nullptr; player = player->next) {
    if (PlayerName(*player) == name) return player;
  }
  return nullptr;
}

std::uint32_t CountPlayerHelpers(const Player* player, const Player* list) {
  std::uint32_t count = 0;
  for (; list != nullptr; list = list->next) {
    // Null must count nothing, or every record that helps nobody would match it.
    if (player != nullptr && list->helpedPlayer == player) ++count;
  }
  return count;
}

std::uint32_t CountPlayerTrains(const Player* player) {
  std::uint32_t count = 0;
  for (const MultTrain* train = trainList; train != nullptr; train = train->next) {
    if (player != nullptr && train->driver == player) ++count;
  }
  return count;
}

std::u16string FormatIpv4Address(std::uint32_t address) {
  // The first octet is the low byte: 0x0100007F gives 127.0.0.1.
  return platform::FormatWide(u"%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF,
                              address >> 24);
}

// The two port bytes are swapped for display: a stored 0x5000 becomes 0x0050, shown as 80.
std::u16string GetPlayerAddressString(const Player& player) {
  // The port is kept as the socket address holds it, in network byte order.
  const std::uint32_t port = ((player.port & 0xFF) << 8) | ((player.port >> 8) & 0xFF);
  return FormatIpv4Address(player.ipv4Address) + platform::FormatWide(u":%u", port);
}

void RetirePlayer(Player* player, Player*& list) {
  // A record no longer in the list is left alone, so a second call cannot append it to the retired
  // records twice.
  if (!DetachPlayer(player, list)) return;
  if (player->connection) player->connection->Shutdown();
  AppendPlayer(player, retiredPlayers);
}

void FinishRetiredPlayers() {
  if (playerSemaphore == nullptr) return;
  playerSemaphore->Wait();
  // The whole chain is taken in one step and deleted after the release, since DeletePlayerRecord
  // waits for the semaphore itself.
  Player* retired = retiredPlayers;
  retiredPlayers = nullptr;
  playerSemaphore->Release();
  while (Player* player = retired) {
    // The successor is read before the record is freed.
    retired = player->next;
    player->next = nullptr;
    DeletePlayerRecord(player);
  }
}

void DeletePlayerRecord(Player* player) {
  if (player == nullptr) return;
  if (player->id != 0 && player->loggedIn != 0) {
    RemovePlayerRows(player->id);
    PlayersWindow().RowsChanged();
    // Raised before the wait, so that ProcessNetPackages leaves link requests and driver messages
    // queued meanwhile.
    playerListInUse = 1;
    if (playerSemaphore != nullptr) playerSemaphore->Wait();
    // The links are undone while the record still exists, because helpers and trains refer to it
    // by pointer.
    UnlinkPlayer(player);
    if (playerSemaphore != nullptr) playerSemaphore->Release();
    playerListInUse = 0;
  }
  // His thread ends and his socket closes with the connection; nothing of
  // the record is used by another thread any more.
  delete player;
}

void RemovePlayers(Player*& list) {
  while (Player* player = list) {
    // The head moves on first, as the record must be out of the list when it is deleted.
    list = player->next;
    player->next = nullptr;
    DeletePlayerRecord(player);
  }
}

bool AnyParticipantsInGame() {
  if (serverStarted.load() == 0 || playerTables.tables[kPlayersTable].empty()) return false;
  // The wait is bounded, unlike PlayerListLock's, and a list that cannot be read counts as having
  // a driver in the game.
  if (playerSemaphore == nullptr || !playerSemaphore->Wait(kParticipantsWaitMs)) return true;
  bool playing = false;
  for (const Player* player = activePlayers; player != nullptr && !playing; player = player->next) {
    // Flags 0x102 include kPlayerLeft and do not count; 0x100 alone does. The first match ends the
    // loop, and the semaphore is released on the one path out.
    playing = player->kind == kPlayerKindDriver && player->inGame != 0 && (player->flags & kPlayerLeft) == 0;
  }
  playerSemaphore->Release();
  return playing;
}
