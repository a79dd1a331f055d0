// Player: a connected or remembered participant of a server session, a
// driver or a dispatcher, and the list of logged-in players. The fields are
// those the messages read, in the record's order.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "route/msts/world_position.h"

inline constexpr std::uint32_t kPlayerKindDriver = 0;

// Player flags.
inline constexpr std::uint32_t kPlayerBanned = 0x1;
inline constexpr std::uint32_t kPlayerLeft = 0x2;
inline constexpr std::uint32_t kPlayerAdmit = 0x4;
inline constexpr std::uint32_t kPlayerRejoined = 0x8;
inline constexpr std::uint32_t kPlayerRefresh = 0x10;
inline constexpr std::uint32_t kPlayerPositionKnown = 0x100;
inline constexpr std::uint32_t kPlayerTrainOpsAllowed = 0x200;

struct Player {
  std::array<char16_t, 16> name{};      // at most 15 units, zero-terminated
  std::uint32_t kind = 0;               // 0 driver, 1 dispatcher; 255 until his thread runs
  std::uint8_t ready = 0;               // has the whole startup data: receives the ordinary traffic
  std::uint8_t mayRequestStartup = 0;   // a request for the startup data will be granted once
  Player* helpedPlayer = nullptr;       // the driver he helps
  WorldPosition secondPosition;         // as last reported
  WorldPosition firstPosition;          // as last reported; the radius addressing measures from it
  std::uint32_t reportedTrainId = 0;    // of his last position report
  std::uint32_t reportedValue = 0;      // the second u32 of his last position report, relayed unchanged
  std::uint32_t flags = 0;
  std::uint32_t socket = 0;             // his connection's id, 0 when none
  std::uint32_t id = 0;
  std::uint32_t ipv4Address = 0;        // first octet in the low byte
  Player* next = nullptr;               // next record of his list
};

// The name up to its terminator.
std::u16string_view PlayerName(const Player& player);

// The logged-in and remembered players, guarded by playerSemaphore.
extern Player* activePlayers;

// Null for id 0 or no match.
Player* FindPlayerById(std::uint32_t id, Player* list);
