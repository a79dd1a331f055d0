// The station markers of the loaded route and the running mean that places them.
#include "route/signals/station_markers.h"

#include <string>
#include <unordered_map>

#include "platform/utf16.h"
#include "route/track/track_items.h"

StationMarker* stationMarkers = nullptr;

void StationInit(StationMarker* marker) {
  if (marker) *marker = StationMarker{};
}

void StationFree(StationMarker* marker, bool freeItself) {
  if (!marker) return;
  marker->name.clear();
  marker->name.shrink_to_fit();
  if (freeItself) delete marker;
}

namespace {

// The item's world point averaged into the marker (the first item names it).
void AddToMarker(const PlatformItem& item, StationMarker& marker) {
  const WorldPosition point = ItemLocation(item);
  if (marker.name.empty()) {
    marker.position = point;
    marker.name = item.station;
    marker.platformCount = 1;
    return;
  }
  // The mean moves by a share of the difference, which stays a small offset
  // however far the route reaches across tiles.
  ++marker.platformCount;
  WorldPosition difference;
  PositionDifference(difference, point, marker.position);
  WorldPosition share;
  ScalePosition(share, difference, 1.0 / static_cast<double>(marker.platformCount));
  ShiftPosition(marker.position, marker.position, share);
  NormalizePosition(marker.position);
}

}  // namespace

void BuildStationList(StationMarker** head) {
  if (!head) return;
  // Markers by their case-folded name, the list's own order kept.
  std::unordered_map<std::u16string, StationMarker*> byName;
  StationMarker** tail = head;
  for (StationMarker* marker = *head; marker; marker = marker->next) {
    byName.emplace(platform::ToLowerCopy(marker->name), marker);
    tail = &marker->next;
  }
  std::u16string key;
  for (const auto& item : trackItems) {
    if (!item || item->kind != kItemPlatform) continue;
    const auto& platform = static_cast<const PlatformItem&>(*item);
    if (platform.station.empty()) continue;
    key = platform.station;
    platform::ToLowerInPlace(key.data(), key.size());
    StationMarker*& marker = byName[key];
    if (!marker) {
      marker = new StationMarker;
      StationInit(marker);
      *tail = marker;
      tail = &marker->next;
    }
    AddToMarker(platform, *marker);
  }
}

void AddPlatformToStation(const PlatformItem* item, StationMarker** head) {
  if (!item || !head || item->station.empty()) return;
  StationMarker** link = head;
  StationMarker* marker = *head;
  while (marker && !platform::EqualsNoCase(marker->name, item->station)) {
    link = &marker->next;
    marker = marker->next;
  }
  if (!marker) {
    marker = new StationMarker;
    StationInit(marker);
    *link = marker;
  }
  AddToMarker(*item, *marker);
}

void FreeStationList(StationMarker** head) {
  if (!head) return;
  while (StationMarker* marker = *head) {
    *head = marker->next;
    StationFree(marker, true);
  }
}
