// The route-setting messages between the server and the dispatchers: a
// setting whole, its result, its deletion and its state. A setting names its
// train route by the route's id, its station's name and the tile pair of its
// start point, so that a receiver with the same route data finds the same route.
//
//   0x450B  u32 setting id; u32 train id; u32 train route id; Str16Opt station
//           name; i16 tile x, i16 tile z of the route's start point; u8
//           reversed; u8 holds the next; u8 tail leads; f32 approach distance;
//           i32 priority; u8 state; u16 path number (1-based among the route's
//           paths, 0 none); u16 points set.              40 bytes, + 2n + 2 for a station name
//           Also the route-setting record of a saved session.
//   0x450C  u32 the requester's setting id; u32 the server's (0 none); u8 ok;
//           Str16Opt error text.
//   0x450D  u32 setting id.                                                  10 bytes
//   0x450E  u32 setting id; u8 state; u16 path number; i32 priority; f32
//           approach distance; u16 points set.                               23 bytes
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct MultRouteSetting;
class RouteSettingNetLink;
class WireWriter;
class WireReader;

// One framed 0x450B record at the writer's position (network and saved session).
void WriteRouteSetting(const MultRouteSetting& setting, WireWriter& writer);
void WriteRouteSettingDelete(WireWriter& writer, std::uint32_t settingId);
// 0x450B, or 0x450D when deleted; both roles; to socket when non-zero, else
// every ready player but except when non-zero, else the dispatchers. No wake.
void SendRouteSetting(const MultRouteSetting& setting, std::uint32_t socket, std::uint32_t except, bool deleted);

// Builds a setting from a 0x450B body: the values read, its train route
// (found by id and station name, and its start point on the tile read), its
// train, its path and its two route points. A route or train that is not
// there refuses the setting: state 255 and errorText says what was missing.
// False, with errorText empty, when the body itself is malformed.
bool ReadRouteSetting(MultRouteSetting& setting, WireReader& body, std::u16string& errorText);

void WriteRouteSettingResult(WireWriter& writer, const MultRouteSetting* setting, std::uint32_t requesterId,
                             bool ok, std::u16string_view text);
// 0x450C to socket; both roles; no wake.
void SendRouteSettingResult(const MultRouteSetting* setting, std::uint32_t requesterId, std::uint32_t socket,
                            bool ok, std::u16string_view text);
struct RouteSettingResultMsg {
  std::uint32_t requesterId = 0;
  std::uint32_t serverId = 0;
  std::uint8_t ok = 0;
  std::u16string text;
};
bool ReadRouteSettingResult(WireReader& body, RouteSettingResultMsg& message);

bool ReadRouteSettingDelete(WireReader& body, std::uint32_t& settingId);

void WriteRouteSettingState(WireWriter& writer, const MultRouteSetting& setting);
// 0x450E to the dispatchers; both roles; no wake.
void SendRouteSettingState(const MultRouteSetting& setting);
struct RouteSettingStateMsg {
  std::uint32_t id = 0;
  std::uint8_t state = 0;
  std::uint16_t pathNumber = 0;
  std::int32_t priority = 0;
  float approachDistance = 0;
  std::uint16_t pointsSet = 0;
};
bool ReadRouteSettingState(WireReader& body, RouteSettingStateMsg& message);
// Applies a read 0x450E to its setting. full (a dispatcher client taking the
// server's state): state, path (looked up by its number; none when the route
// has no such path), priority, distance and points set. Otherwise (the server
// taking a dispatcher's change): the priority only.
void ReadRouteSettingUpdate(MultRouteSetting& setting, const RouteSettingStateMsg& message, bool full);

// The route settings' link to these builders, which the session installs.
RouteSettingNetLink& NetworkRouteSettingLink();
