// The player messages: train operations allowed, chat, the helper links,
// the forwarded message to a train's driver and the player positions.
//
//   0x4504  u8 value.                                                         7 bytes
//   0x4611  u32 n; n units and a zero unit (also for n = 0); u32 0.           2n + 16 bytes
//   0x461F  u16 sub-code, then
//           1 (S to a helper): Name32 driver; u32 driver's IPv4; u16 a; u32 b;
//             u32 train id; u32 train number; u16 train type.                 60 bytes
//           2 (S to the helped driver): u8 made; u32 helper's id; Name32
//             helper; u32 helper's IPv4; u32 tick at sending.                 53 bytes
//           3 (S to the helper): u8 0.                                        9 bytes
//           4 (driver to S): u32 helper's id; u16 a; u32 b; u32 train id.     22 bytes
//   0x4623  u32 sub-code; with sub-code 2: u32 train id, then a body this
//           system does not read; forwarded whole.
//   0x462D  driver to S: u32 train id; u32 v; WorldPosition first; second.    46 bytes
//           relayed: u32 player id; u32 v; first; second; Name32.             78 bytes
//           startup state: u32 player id; u32 reported train id; u32 v;
//           first; second; Name32.                                            82 bytes
//   0x462E  the startup state form, to the player it describes.               82 bytes
//   0x4614  saved session only, a player: u32 id; u32 kind; Name32; u8 new; u8
//           in game; u32 flags; u32 IPv4; u32 port; u32 id of the helped player
//           (0 none); u32 reported train id; u32 reported value; first
//           position; second position.                                        104 bytes
//           Older versions: a 12-byte name below 101 and 24 bytes to 107; no
//           kind before 103 (a driver); no helped id before 104; no report
//           and positions before 105.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "route/msts/world_position.h"

struct Player;
class WireWriter;
class WireReader;

void WriteTrainOpsAllowed(WireWriter& writer, std::uint8_t value);
// 0x4504; server only; AddrSocket; does not wake.
void SendPlayerFlag(std::uint8_t value, std::uint32_t socket);
bool ReadTrainOpsAllowed(WireReader& body, std::uint8_t& value);

void WriteChat(WireWriter& writer, std::u16string_view text);
// The longest chat text: its message (16 + 2n bytes) is then 10240 bytes,
// the most a player's program is held to.
inline constexpr std::size_t kMaxChatUnits = 5112;
// 0x4611; server only; to the player with that id (looked up under the
// player semaphore, going on after 500 ms; nothing when he has no socket),
// or to every ready player for id 0. Wakes. A longer text is cut to
// kMaxChatUnits (a surrogate pair is kept whole or left out).
void SendChatMessage(std::uint32_t playerId, std::u16string_view text);
bool ReadChat(WireReader& body, std::u16string& text);

inline constexpr std::uint16_t kLinkInfo = 1;
inline constexpr std::uint16_t kLinkMade = 2;
inline constexpr std::uint16_t kLinkRemoved = 3;
inline constexpr std::uint16_t kLinkRequest = 4;

// The fields of 0x461F; which are used depends on subCode.
struct PlayerLinkMsg {
  std::uint16_t subCode = 0;
  std::u16string name;            // 1: the driver's; 2: the helper's
  std::uint32_t ipv4Address = 0;  // 1, 2
  std::uint16_t a = 0;            // 1, 4: relayed unchanged
  std::uint32_t b = 0;            // 1, 4
  std::uint32_t trainId = 0;      // 1, 4
  std::uint32_t trainNumber = 0;  // 1
  std::uint16_t trainType = 0;    // 1
  std::uint8_t made = 0;          // 2; 3 carries 0
  std::uint32_t playerId = 0;     // 2: the helper's; 4: the helper's asked about
  std::uint32_t tick = 0;         // 2
};
void WritePlayerLinkInfo(WireWriter& writer, const Player& driver, std::uint16_t a, std::uint32_t b,
                         std::uint32_t trainId, std::uint32_t trainNumber, std::uint16_t trainType);
void WritePlayerLinkMade(WireWriter& writer, const Player& helper, bool made, std::uint32_t tick);
void WritePlayerLinkRemoved(WireWriter& writer);
void WritePlayerLinkRequest(WireWriter& writer, std::uint32_t helperId, std::uint16_t a, std::uint32_t b,
                            std::uint32_t trainId);
// Server only, each to a player with a socket; wake.
// Sub-code 2 with made to helped when given; then, when made is false or no
// helped is given, sub-code 3 to the helper.
void SendPlayerLink(const Player* helper, const Player* helped, bool made);
// Sub-code 1 to the helper about the driver he helps.
void SendPlayerLinkInfo(const Player& helper, const Player& driver, std::uint16_t a, std::uint32_t b,
                        std::uint32_t trainId, std::uint32_t trainNumber, std::uint16_t trainType);
// Any of the four sub-codes; false for another sub-code.
bool ReadPlayerLink(WireReader& body, PlayerLinkMsg& message);

inline constexpr std::uint32_t kToTrainDriverForward = 2;
// The sub-code, and for sub-code 2 the train id; the rest is not read.
bool ReadToTrainDriver(WireReader& body, std::uint32_t& subCode, std::uint32_t& trainId);

struct PlayerPositionMsg {
  std::uint32_t playerId = 0;  // relayed and startup forms
  std::uint32_t trainId = 0;   // the driver's report and the startup form
  std::uint32_t value = 0;
  WorldPosition first;
  WorldPosition second;
  std::u16string name;         // relayed and startup forms
};
// The three forms of 0x462D, told apart by who reads them, never by the id.
void WritePlayerPositionReport(WireWriter& writer, std::uint32_t trainId, std::uint32_t value,
                               const WorldPosition& first, const WorldPosition& second);
bool ReadPlayerPositionReport(WireReader& body, PlayerPositionMsg& message);
// The sender's stored report, as relayed to the others.
void WritePlayerPositionRelay(WireWriter& writer, const Player& sender);
// Server only; every ready player but the sender; wakes.
void SendPlayerPositionRelay(const Player& sender);
bool ReadPlayerPositionRelay(WireReader& body, PlayerPositionMsg& message);
// 0x462D, or 0x462E when own is set.
void WritePlayerState(WireWriter& writer, const Player& player, bool own);
// Server only; nothing unless the player has a socket and his position is
// known; 0x462E when socket is his own; to socket, or every ready player when
// 0. Wakes.
void SendPlayerState(const Player& player, std::uint32_t socket);
bool ReadPlayerState(WireReader& body, PlayerPositionMsg& message);

// The saved session's player record, written in the current version's form.
inline constexpr std::uint32_t kSaveVersionName24 = 101;
inline constexpr std::uint32_t kSaveVersionPlayerKind = 103;
inline constexpr std::uint32_t kSaveVersionHelper = 104;
inline constexpr std::uint32_t kSaveVersionPlayerReport = 105;
inline constexpr std::uint32_t kSaveVersionName32 = 108;
void WritePlayerRecord(WireWriter& writer, const Player& player);
struct PlayerRecordMsg {
  std::uint32_t id = 0;
  std::uint32_t kind = 0;
  std::u16string name;
  std::uint8_t isNew = 0;
  std::uint8_t inGame = 0;
  std::uint32_t flags = 0;
  std::uint32_t ipv4Address = 0;
  std::uint32_t port = 0;
  std::uint32_t helpedId = 0;
  std::uint32_t reportedTrainId = 0;
  std::uint32_t reportedValue = 0;
  WorldPosition first;
  WorldPosition second;
};
// The fields that the version holds; the others keep their zero values.
bool ReadPlayerRecord(WireReader& body, std::uint32_t version, PlayerRecordMsg& message);
