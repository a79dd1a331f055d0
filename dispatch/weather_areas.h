// MultWeatherArea: a local weather area on the route, or a global weather
// change on a time range; the session's list of them with the program's id
// counter, their drift on every server tick, their sending through the
// weather's network link, and the route's environment files that the
// weather editor offers. Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Drift bounds: a faster or stranger area would leave the tiles in a tick
// or lose its position; such an area does not move.
inline constexpr float kMaxWeatherSpeed_mps = 1000.0f;
inline constexpr float kMaxWeatherDirection_deg = 1000.0f;

// The session's areas in the order they were added, owned by the list (each
// made with new); the weather window shows them line by line.
extern MultWeatherArea* weatherAreas;
// The next id of an area added through the weather window: starts at 1 and
// is never reset while the program runs.
extern std::uint32_t weatherAreaIdCounter;
// The file names of the open route's ENVFILES folder, in listing order.
extern std::vector<std::u16string> weatherEnvFiles;

// A new record's values (every field 0 or empty, the two "not set" values).
void WeatherAreaInit(MultWeatherArea& area);
// Frees the names; deletes the record when asked.
void WeatherAreaFree(MultWeatherArea* area, bool deleteRecord);
// Links the area at the end of the list (as head when empty); null gives null.
MultWeatherArea* AppendWeatherArea(MultWeatherArea* area, MultWeatherArea*& head);
// Unlinks the area; nothing when it is not in the list.
void RemoveWeatherArea(MultWeatherArea* area, MultWeatherArea*& head);
// The area at a 0-based position, or null when the list is shorter.
MultWeatherArea* GetWeatherAreaByIndex(MultWeatherArea* head, std::int32_t index);
bool WeatherAreaListed(const MultWeatherArea* area, const MultWeatherArea* head);
// The session's list (the saved-session writer reads it).
MultWeatherArea* GetWeatherAreas();
// Frees every area; the head becomes null.
void FreeWeatherAreaList(MultWeatherArea*& head);
// The session closes (or a saved session replaces the areas): the list is
// emptied and the console told.
void ClearWeatherAreas();
// An area read from a saved session: the id counter moves above its id, it
// is appended and listed, and sent whole when it is placed.
void AddWeatherArea(MultWeatherArea* area);

// Global areas always are; a local one once its tile pair, x or z is not 0.
bool IsWeatherAreaPlaced(const MultWeatherArea& area);
// Whether the area may drift: a finite speed and direction within the bounds.
bool WeatherMovementValid(float speed, float direction);

// A placed area: whole when full (a newly placed one), then its position.
void SendWeatherAreaUpdate(const MultWeatherArea& area, bool full);
// Every placed area whole to one player (the startup data of a driver), in list order.
void SendAllWeatherAreas(std::uint32_t socket);

// The server tick's drift, dt the tick's game seconds: every placed local
// area with a speed moves along its heading (0 north, 90 east), is re-tiled
// once it leaves its tile and has its position sent.
void MoveWeatherAreas(float dt);

// The route folder's ENVFILES\*env file names into weatherEnvFiles; names
// that the area text could not carry (a double quote or a control
// character) are left out.
void ListEnvFiles(const std::u16string& routeFolder);
