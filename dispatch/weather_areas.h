// MultWeatherArea: a local weather area on the route, or a global weather
// change on a time range, as the session's weather list holds it.
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::uint16_t kWeatherStartArea = 0;    // "area": placed on the map
inline constexpr std::uint16_t kWeatherStartOnTime = 1;  // "ontime": on a time range
inline constexpr std::uint16_t kWeatherFadeInFade = 0;
inline constexpr std::uint16_t kWeatherFadeInRoll = 1;
inline constexpr float kAirTemperatureNotSet = -301.0f;
inline constexpr float kPrecipitationDensityNotSet = -1.0f;

// A new area has every field 0 or empty but the two "not set" values.
// An empty environment or sound name stands for none.
struct MultWeatherArea {
  std::uint32_t id = 0;
  std::uint16_t startMode = kWeatherStartArea;
  std::uint16_t fadeInMode = kWeatherFadeInFade;
  float x = 0;          // metres within the tile, stored negated
  float z = 0;
  float radius = 0;     // km
  float direction = 0;  // degrees, heading of the drift
  float speed = 0;      // m/s
  std::int16_t tileX = 0;
  std::int16_t tileZ = 0;
  std::u16string startTime;  // hh:mm:ss as entered, at most 15 units
  std::u16string endTime;
  float fadeRadius = 0;      // km
  std::string name;          // shown in the weather list, never sent
  std::u16string environment;  // a file of the route's ENVFILES; empty: keep the current one
  std::u16string fadeInTime;
  float airTemperature = kAirTemperatureNotSet;
  float adhesion = 0;                                        // 0: not set
  float precipitationDensity = kPrecipitationDensityNotSet;
  std::u16string soundInternal;
  std::u16string soundExternal;
  std::int32_t fogDistance = 0;  // 0: no fog change
  std::uint32_t fogColour1 = 0;
  std::uint32_t fogColour2 = 0;
  std::uint8_t precipitationKind = 0;  // 0 none, 1 snow, 2 rain
  MultWeatherArea* next = nullptr;
};
