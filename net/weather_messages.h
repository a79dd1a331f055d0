// The weather messages: an area as MSTS-style text for the drivers'
// simulators, its deletion, and its position as it drifts.
//
//   0x4634  u32 area id; u8 deleted; Str32Opt text (deleted: u32 0 only).      deleted: 15 bytes
//           saved form, binary: u32 id; u16 start mode; u16 fade-in mode; f32
//           x, z, radius, direction, speed; i16 tile x, tile z; start time and
//           end time, 8 units each (16 bytes, zero-padded, no terminator);
//           two u32 reserved (0); f32 fade radius; Str16Opt name (in UTF-16);
//           Str16Opt environment; fade-in time, 8 units; f32 air temperature,
//           adhesion, precipitation density; Str16Opt sound inside, outside;
//           i32 fog distance; u32 two fog colours; u8 precipitation kind.
//                                                                  131 bytes + the four texts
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

void WriteSavedWeatherArea(WireWriter& writer, const MultWeatherArea& area);
// Fills the saved fields of an area made by WeatherAreaInit; its link stays.
bool ReadSavedWeatherArea(WireReader& body, MultWeatherArea& area);

struct WeatherAreaMoveMsg {
  std::uint32_t id = 0;
  std::int16_t tileX = 0;
  std::int16_t tileZ = 0;
  float x = 0;
  float z = 0;
};
bool ReadWeatherAreaMove(WireReader& body, WeatherAreaMoveMsg& message);
