// The session, login and control messages: the two logins, the unframed
// login reply and the local packages a dispatcher client splits it into,
// the startup begin and end, the refusals, the game clock and the pause.
//
//   0x4500  u16 protocol version 100; Str16 nickname (1 to 15 units).     2n + 12 bytes
//   0x4600  driver login: the body of 0x4500.
//           login reply, unframed: u16 0x4600; u16 version 100; Str16 title;
//           the route block.
//           startup begin: header only, 6 bytes.
//           saved session's file header: u16 0x4600; u32 length of the whole
//           file; u16 version (108 written).                               8 bytes
//   route block: u8 season; u8 weather; Str16 route id; u32 track node count;
//           u32 track item count.
//   0x4501  local: the title's n + 1 units (zero included), no count.
//   0x4502  local: the route block.
//   0x4503, 0x4612  local, empty bodies.
//   0x4608  header only, 6 bytes, both ways.
//   0x4701, 0x4702, 0x4704, 0x4705  bare u16 type, 2 bytes.
//   0x4703  header only, 6 bytes.
//   0x460D  f32 game clock (s).                                             10 bytes
//   0x4616  u8 paused.                                                      7 bytes
//           (The saved session's signal unit record shares the id.)
//   0x4615  saved session only: Str32 the session's .trk path (route
//           folder, backslash, .trk file).                                  2n + 12 bytes
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct NetPackage;
class WireWriter;
class WireReader;

inline constexpr std::uint32_t kMaxNicknameUnits = 15;

// A login's nickname is cut to 15 units.
void WriteDispatcherLogin(WireWriter& writer, std::u16string_view nickname);
void WriteDriverLogin(WireWriter& writer, std::u16string_view nickname);

struct LoginMsg {
  std::uint16_t version = 0;
  std::u16string nickname;
};
// The body of 0x4500 or of a driver's 0x4600. version is filled whenever the
// body holds it, so that the caller can apply the refusals in their order;
// false when the nickname is missing, empty or longer than 15 units.
bool ReadLogin(WireReader& body, LoginMsg& message);

struct RouteInfoMsg {
  std::uint8_t season = 0;
  std::uint8_t weather = 0;
  std::u16string routeId;
  std::uint32_t nodeCount = 0;
  std::uint32_t itemCount = 0;
};

// "Маршрут: " with the display name (the route id when it has none),
// "\r\nСезон: " and the word of the season index (empty outside 0 to 3).
std::u16string MakeServerTitle(std::u16string_view displayName, std::u16string_view routeId,
                               std::uint8_t season);
// The title and route block of the open route: its season, weather, route
// id and the counts of the loaded track database.
std::u16string MakeRouteSeasonText();
RouteInfoMsg CurrentRouteInfo();

void WriteRouteInfo(WireWriter& writer, const RouteInfoMsg& info);
bool ReadRouteInfo(WireReader& body, RouteInfoMsg& info);

// The login reply, without frame, from its type on.
void WriteLoginReply(WireWriter& writer, std::u16string_view title, const RouteInfoMsg& info);
struct LoginReplyMsg {
  std::uint16_t version = 0;
  std::u16string title;
  RouteInfoMsg route;
};
// Reads a login reply after its u16 type.
bool ReadLoginReply(WireReader& reply, LoginReplyMsg& message);

// The local packages of a dispatcher client for ReceiveQueue (bodies only, AddrAll).
std::unique_ptr<NetPackage> MakeServerTitlePackage(std::u16string_view title);
std::unique_ptr<NetPackage> MakeRouteInfoPackage(const RouteInfoMsg& info);
// An empty body: startup begin and end, server down, a refusal.
std::unique_ptr<NetPackage> MakeEmptyLocalPackage(std::uint32_t type);
// The title of 0x4501: its units up to the zero unit.
bool ReadServerTitle(WireReader& body, std::u16string& title);

// Written directly to a connecting player's socket.
void WriteLoginRefusal(WireWriter& writer, std::uint16_t code);
void WriteStartupRefused(WireWriter& writer);

void WriteStartupBegin(WireWriter& writer);
void WriteStartupEnd(WireWriter& writer);
// Startup data, server only, AddrSocket socket. The end wakes the server
// thread; the begin does not.
void SendStartupBegin(std::uint32_t socket);
void SendStartupEnd(std::uint32_t socket);

// 0x460D with gameClock; server only; to socket, or every ready player when
// 0; does not wake.
void WriteGameClock(WireWriter& writer, float seconds);
void SendGameClock(std::uint32_t socket = 0);
bool ReadGameClock(WireReader& body, float& seconds);

// 0x4616; server only; to socket, or every ready player when 0; wakes.
void WritePause(WireWriter& writer, bool paused);
void SendPauseState(bool paused, std::uint32_t socket);
bool ReadPause(WireReader& body, std::uint8_t& paused);

// The saved session's file: its header, version and route name record.
inline constexpr std::uint16_t kSavedSessionVersion = 108;
inline constexpr std::uint32_t kSavedSessionHeaderBytes = 8;
// Writes the header with a reserved length (filled in by EndRecord at the
// returned start once the file is complete) and the version.
std::uint32_t WriteSavedSessionHeader(WireWriter& writer);
// Over the whole file: its type must be 0x4600 and its length the file's
// size. The reader is then at the first record.
bool ReadSavedSessionHeader(WireReader& file, std::uint16_t& version);
void WriteRouteNameRecord(WireWriter& writer, std::u16string_view trkPath);
bool ReadRouteNameRecord(WireReader& body, std::u16string& trkPath);
