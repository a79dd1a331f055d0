// The weather messages: an area as MSTS-style text for the drivers'
// simulators, its deletion, and its position as it drifts.
//
//   0x4634  u32 area id; u8 deleted; Str32Opt text (deleted: u32 0 only).      deleted: 15 bytes
//           (The saved session's weather record is binary and has a form of its own.)
//   0x4635  u32 area id; i16 tile x; i16 tile z; f32 x (stored, negated);
//           f32 z.                                                             22 bytes
#pragma once

#include <cstdint>
#include <string>

struct MultWeatherArea;
class WeatherNetLink;
class WireWriter;
class WireReader;

// The area's blocks, each beginning with CR LF: environment (when set),
// startmode, the local area's radius, fade radius, position and drift or the
// global change's time range, fadeinmode, fadein (when set), air
// temperature, adhesion and precipitation density (when set), the two sounds
// (when set), fog (when its distance is above 0) and changeweathertype.
std::u16string MakeWeatherAreaText(const MultWeatherArea& area);

void WriteWeatherArea(WireWriter& writer, const MultWeatherArea& area, bool deleted);
void WriteWeatherAreaMove(WireWriter& writer, const MultWeatherArea& area);
// Server only; neither wakes. The area to socket, or every ready player when 0.
void SendWeatherArea(const MultWeatherArea& area, bool deleted, std::uint32_t socket);
// To every ready player.
void SendWeatherAreaPosition(const MultWeatherArea& area);

// The weather areas' link to these builders, which the session installs.
WeatherNetLink& NetworkWeatherLink();

struct WeatherAreaMsg {
  std::uint32_t id = 0;
  std::uint8_t deleted = 0;
  std::u16string text;
};
bool ReadWeatherArea(WireReader& body, WeatherAreaMsg& message);

struct WeatherAreaMoveMsg {
  std::uint32_t id = 0;
  std::int16_t tileX = 0;
  std::int16_t tileZ = 0;
  float x = 0;
  float z = 0;
};
bool ReadWeatherAreaMove(WireReader& body, WeatherAreaMoveMsg& message);
