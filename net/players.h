// Player: a connected or remembered participant of a server session, a
// driver or a dispatcher; the active and pending lists that hold the records,
// their lookups, and the removal of a record with its links and rows.
//
// Every field that more than one thread reads or writes (all but the
// connection's own state) is guarded by playerSemaphore, and so are both
// lists. A record leaves its list under the semaphore; the rest of its
// removal (its trains and helpers, its rows, his thread) is finished on the
// GUI thread, which owns the trains.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/net_package.h"
#include "route/msts/world_position.h"

class PlayerConnection;

inline constexpr std::uint32_t kPlayerKindDriver = 0;
// A connection that has not logged in yet.
inline constexpr std::uint32_t kPlayerKindUnknown = 255;

// Player flags.
inline constexpr std::uint32_t kPlayerBanned = 0x1;
inline constexpr std::uint32_t kPlayerLeft = 0x2;
inline constexpr std::uint32_t kPlayerAdmit = 0x4;
inline constexpr std::uint32_t kPlayerRejoined = 0x8;
inline constexpr std::uint32_t kPlayerRefresh = 0x10;
inline constexpr std::uint32_t kPlayerPositionKnown = 0x100;
inline constexpr std::uint32_t kPlayerTrainOpsAllowed = 0x200;

inline constexpr std::uint32_t kPlayerNameUnits = 15;

struct Player {
  Player();
  ~Player();
  Player(Player&&) noexcept;
  Player& operator=(Player&&) noexcept;

  std::array<char16_t, 16> name{};      // at most 15 units, zero-terminated
  std::uint32_t kind = kPlayerKindDriver;  // 0 driver, 1 dispatcher; 255 until he logs in
  std::uint8_t isNew = 0;               // connected and not yet admitted
  std::uint8_t changed = 0;             // ProcessPlayerStates has work for him
  std::uint8_t inGame = 0;              // admitted and given the startup data
  std::uint8_t ready = 0;               // has the whole startup data: receives the ordinary traffic
  std::uint8_t loggedIn = 0;            // has passed the login
  std::uint8_t mayRequestStartup = 0;   // a request for the startup data will be granted once
  Player* helpedPlayer = nullptr;       // the driver he helps
  WorldPosition secondPosition;         // as last reported
  WorldPosition firstPosition;          // as last reported; the radius addressing measures from it
  std::uint32_t reportedTrainId = 0;    // of his last position report
  std::uint32_t reportedValue = 0;      // the second u32 of his last position report (his car index)
  std::uint32_t flags = 0;
  std::uint32_t socket = 0;             // the id of the connection he holds, 0 when none
  std::uint32_t id = 0;                 // 1 + the highest id of both lists at his login; 0 for a temporary record
  std::uint32_t lastActivity = 0;       // tick of his last message
  std::uint32_t loginTick = 0;          // tick of his login
  std::uint32_t ipv4Address = 0;        // first octet in the low byte
  std::uint32_t port = 0;               // the peer's port in network byte order, as the socket address holds it
  // Never-reused key of the record for the work posted about it (the id of
  // the connection it was made for; 0 for a record not made at a connection).
  std::uint32_t serial = 0;
  std::uint32_t acceptTick = 0;         // when his connection was accepted
  // The ids of the trains he drives, as the GUI thread last saw them: the
  // permission gate reads them on his connection's thread.
  std::vector<std::uint32_t> drivenTrains;
  // His socket, the thread that owns it and his out-queue; none for a
  // remembered player whose connection has gone.
  std::unique_ptr<PlayerConnection> connection;
  Player* next = nullptr;               // next record of his list
};

// The name up to its terminator.
std::u16string_view PlayerName(const Player& player);
// Stores at most 15 units, zero-terminated.
void SetPlayerName(Player& player, std::u16string_view name);

// The logged-in and remembered players, and the connections that have not
// logged in; both guarded by playerSemaphore.
extern Player* activePlayers;
extern Player* pendingPlayers;

// Holds playerSemaphore for a scope (a wait without bound); nothing outside
// a session, which has no semaphore and no other thread.
class PlayerListLock {
 public:
  PlayerListLock();
  ~PlayerListLock() { Unlock(); }
  void Unlock();
  PlayerListLock(const PlayerListLock&) = delete;
  PlayerListLock& operator=(const PlayerListLock&) = delete;

 private:
  bool held_ = false;
};

// Set while a player record is being removed or a player menu command runs:
// the GUI thread's player work (the states, the renderer, the handler of
// received messages) skips its turn.
extern std::atomic<std::uint8_t> playerListInUse;

void AppendPlayer(Player* player, Player*& list);
// A fresh record appended to the list (a remembered player of a saved
// session): it has no connection, and so no thread, until he comes back.
Player* NewPlayerInList(Player*& list);
// Takes the record out of the list; false when it is not there.
bool DetachPlayer(Player* player, Player*& list);
std::uint32_t CountPlayers(const Player* list);

// Null for socket or id 0 or no match.
Player* FindPlayerBySocket(std::uint32_t socket, Player* list);
Player* FindPlayerById(std::uint32_t id, Player* list);
Player* FindPlayerBySerial(std::uint32_t serial, Player* list);
// Exact, case-sensitive.
Player* FindPlayerByName(std::u16string_view name, Player* list);

// Players of the list whose helped player is this one.
std::uint32_t CountPlayerHelpers(const Player* player, const Player* list);
// Trains whose driver he is (GUI thread).
std::uint32_t CountPlayerTrains(const Player* player);

// "a.b.c.d:port".
std::u16string GetPlayerAddressString(const Player& player);
std::u16string FormatIpv4Address(std::uint32_t address);

// Records taken out of their list whose removal the GUI thread finishes;
// guarded by playerSemaphore.
extern Player* retiredPlayers;
// Detaches the player from the list into the retired records and shuts his
// connection down; the caller holds the semaphore.
void RetirePlayer(Player* player, Player*& list);
// GUI thread: finishes every retired record (DeletePlayerRecord each).
void FinishRetiredPlayers();

// GUI thread, the record out of every list and the semaphore not held:
// when he has an id and logged in, his rows go and his links are undone
// (UnlinkPlayer, under the semaphore); his connection's thread ends and his
// socket closes; the record is freed.
void DeletePlayerRecord(Player* player);
// GUI thread, without a server: removes every record of the list (the
// remembered players of a saved session or the last server run).
void RemovePlayers(Player*& list);

// Whether a driver plays: the players table has a row, and a driver of the
// active list is in the game and has not left. True when the semaphore could
// not be had within 2000 ms (the list cannot be looked at).
bool AnyParticipantsInGame();
