// The session's weather areas: list, id counter, drift and sending, and the
// route's environment files.
#include "dispatch/weather_areas.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dispatch/weather_net_link.h"
#include "platform/files.h"
#include "route/msts/console_link.h"
#include "route/msts/world_position.h"

MultWeatherArea* weatherAreas = nullptr;
std::uint32_t weatherAreaIdCounter = 1;
std::vector<std::u16string> weatherEnvFiles;

namespace {

constexpr float kDegreesToRadians = 0.017453292519943295f;
constexpr float kHalfTile_m = 1024.0f;

// A double quote would end the name's token in the area text early, and a
// control character the line.
bool EnvNameSendable(std::u16string_view name) {
  // Units from 0x80 up pass, so accented and non-Latin names stay on offer.
  return std::none_of(name.begin(), name.end(), [](char16_t c) { return c == u'"' || c < 0x20 || c == 0x7F; });
}

}  // namespace

// Resets next as well, so calling this on a listed record would cut off the areas behind it.
void WeatherAreaInit(MultWeatherArea& area) { area = MultWeatherArea{}; }

void WeatherAreaFree(MultWeatherArea* area, bool deleteRecord) {
  if (area == nullptr) return;
  if (deleteRecord) {
    delete area;
    return;
  }
  // A kept record is not unlinked: next and the numeric fields stay as they were.
  area->environment.clear();
  area->soundInternal.clear();
  area->soundExternal.clear();
  area->name.clear();
}

MultWeatherArea* AppendWeatherArea(MultWeatherArea* area, MultWeatherArea*& head) {
  if (area == nullptr) return nullptr;
  // The new last record must end the list; a leftover next would chain stale records behind it.
  area->next = nullptr;
  // link addresses the pointer to change, the head or some record's next, so an empty list needs
  // no case of its own.
  MultWeatherArea** link = &head;
  while (*link != nullptr) link = &(*link)->next;
  *link = area;
  return area;
}

void RemoveWeatherArea(MultWeatherArea* area, MultWeatherArea*& head) {
  for (MultWeatherArea** link = &head; *link != nullptr; link = &(*link)->next) {
    // The record is neither freed nor altered, so it passes back to the caller, with its own next
    // still set.
    if (*link == area) {
      *link = area->next;
      return;
    }
  }
}

MultWeatherArea* GetWeatherAreaByIndex(MultWeatherArea* head, std::int32_t index) {
  if (index < 0) return nullptr;
  MultWeatherArea* area = head;
  // Index 2 takes two steps from the head; running out of records first leaves null.
  for (; area != nullptr && index > 0; --index) area = area->next;
  return area;
}

bool WeatherAreaListed(const MultWeatherArea* area, const MultWeatherArea* head) {
  // Only addresses are compared and area itself is not read.
  for (const MultWeatherArea* a = head; a != nullptr; a = a->next) {
    if (a == area) return true;
  }
  return false;
}

MultWeatherArea* GetWeatherAreas() { return weatherAreas; }

void FreeWeatherAreaList(MultWeatherArea*& head) {
  while (head != nullptr) {
    // Read before the delete, since the record's next goes with it.
    MultWeatherArea* next = head->next;
    WeatherAreaFree(head, true);
    head = next;
  }
}

void ClearWeatherAreas() {
  // The console lets go of the areas before they are freed.
  MultWeatherArea* gone = weatherAreas;
  weatherAreas = nullptr;
  Console().WeatherAreasChanged();
  FreeWeatherAreaList(gone);
}

// Takes ownership. With the counter at 3, an area of id 7 moves it to 8, while id 2 leaves it at
// 3.
void AddWeatherArea(MultWeatherArea* area) {
  if (area == nullptr) return;
  // New areas must not take a restored area's id; past the last id the counter stays there.
  if (area->id >= weatherAreaIdCounter)
    weatherAreaIdCounter = area->id == std::numeric_limits<std::uint32_t>::max() ? area->id : area->id + 1;
  AppendWeatherArea(area, weatherAreas);
  Console().WeatherAreasChanged();
  if (IsWeatherAreaPlaced(*area)) WeatherNet().SendWeatherArea(*area, false, 0);
}

bool IsWeatherAreaPlaced(const MultWeatherArea& area) {
  // For a local area all four zeros mean not yet placed, so one at exactly that spot is neither
  // sent nor moved.
  return area.startMode != kWeatherStartArea || area.tileX != 0 || area.tileZ != 0 || area.x != 0 || area.z != 0;
}

bool WeatherMovementValid(float speed, float direction) {
  // Bounds are inclusive and apply to magnitudes: a speed of -1000 passes and drifts against the
  // heading.
  return std::isfinite(speed) && std::isfinite(direction) && std::fabs(speed) <= kMaxWeatherSpeed_mps &&
         std::fabs(direction) <= kMaxWeatherDirection_deg;
}

void SendWeatherAreaUpdate(const MultWeatherArea& area, bool full) {
  if (!IsWeatherAreaPlaced(area)) return;
  if (full) WeatherNet().SendWeatherArea(area, false, 0);
  WeatherNet().SendWeatherAreaPosition(area);
}

void SendAllWeatherAreas(std::uint32_t socket) {
  for (const MultWeatherArea* area = weatherAreas; area != nullptr; area = area->next) {
    if (IsWeatherAreaPlaced(*area)) WeatherNet().SendWeatherArea(*area, false, socket);
  }
}

void MoveWeatherAreas(float dt) {
  for (MultWeatherArea* area = weatherAreas; area != nullptr; area = area->next) {
    // Written as !(dt > 0) so that a NaN time step is skipped along with zero and negative ones.
    if (area->startMode != kWeatherStartArea || !(dt > 0) || !IsWeatherAreaPlaced(*area) || area->speed == 0)
      continue;
    if (!WeatherMovementValid(area->speed, area->direction)) continue;
    // At heading 90, speed 10 and dt 0.5, x changes by -5 and z by practically nothing.
    const float a = area->direction * kDegreesToRadians;
    // The stored x is negated: a heading of 90 (east) makes it smaller.
    area->x += -area->speed * std::sin(a) * dt;
    area->z += area->speed * std::cos(a) * dt;
    // Exactly 1024 m still belongs to the tile; only beyond it are tile and offsets recomputed
    // together.
    if (std::fabs(area->x) > kHalfTile_m || std::fabs(area->z) > kHalfTile_m) {
      WorldPosition p;
      p.tileX = area->tileX;
      p.tileZ = area->tileZ;
      p.x = area->x;
      p.z = area->z;
      NormalizePosition(p);
      area->tileX = p.tileX;
      area->tileZ = p.tileZ;
      area->x = p.x;
      area->z = p.z;
    }
    // Sent for every area that moved, even when its tile stayed the same.
    WeatherNet().SendWeatherAreaPosition(*area);
  }
}

void ListEnvFiles(const std::u16string& routeFolder) {
  weatherEnvFiles.clear();
  // The folder name is appended directly, so routeFolder must already end in a separator.
  for (const platform::DirectoryEntry& entry : platform::ListDirectory(routeFolder + u"ENVFILES", u"*env")) {
    if (!entry.isDirectory && EnvNameSendable(entry.name)) weatherEnvFiles.push_back(entry.name);
  }
}
