// The game server: one server thread (an Asio io_context of its own) that
// owns the listening socket, accepts connections, changes the player lists
// and routes SendQueue into the addressed players' out-queues every 500 ms
// and whenever a builder wakes it; one thread per player connection
// (player_connection.h). The GUI thread starts and stops it.
//
// Work for the server thread is posted to it in place of the system's thread
// messages; each names its player by a key that is never reused (the record's
// serial, his player id or his connection id), so that work about a record
// that has gone does nothing.
#pragma once

#include <cstdint>

struct NetPackage;
struct Player;
struct WorldPosition;

// GUI thread. False, silently, while a server thread exists; false after
// "Failed to start server thread" or "Failed to initialize server thread"
// (the port could not be bound) with the server off again. Players already
// in the active list (a loaded saved session) are flagged changed and refresh.
bool LaunchServerThread();
// GUI thread: ends the server thread (waiting for it), removes every player
// and frees both queues. The queues are freed also when no server ran.
void StopServerThread();

// The thread messages, from any thread. Each does nothing once the server has
// stopped or when its player is not there any more.
// The pending record with this serial leaves (a failed or closed login).
void PostDropPending(std::uint32_t serial);
// The pending record with this serial joins the active list, changed and logged in.
void PostPromotePending(std::uint32_t serial);
// The active player with this id is removed.
void PostKickPlayer(std::uint32_t playerId);
// The active player holding this connection has all his startup data.
void PostPlayerReady(std::uint32_t socket);

// The routing of one framed package to the active players by its mode; the
// caller holds the player semaphore (the server thread's flush).
void RoutePackage(const NetPackage& package);
// Copies the package into the player's out-queue (an unbounded wait: its
// holder only unlinks one package) and asks his thread to write it.
void SendToPlayer(Player& player, const NetPackage& package);
// True only for the types relayed near a train (0x4617, 0x4639, 0x463A,
// 0x463C, 0x463D): the position of the train that the first body u32 names,
// from the train-position list (the player semaphore held).
bool GetMessageTrainPosition(const NetPackage& package, WorldPosition& position);
// The kind of the player holding that connection, 0 when none or when the
// player semaphore is not had within 1000 ms.
std::uint16_t GetPlayerKindBySocket(std::uint32_t socket, Player* list);

// Connections that have not logged in within this time are closed, and no
// more than this many wait at once: further connections are closed at once.
inline constexpr std::uint32_t kLoginTimeoutMs = 10000;
inline constexpr std::uint32_t kMaxPendingPlayers = 64;
