// The station markers of the loaded route and the running mean that places them.
#include "route/signals/station_markers.h"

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

void BuildStationList(StationMarker** head) {
  for (const auto& item : trackItems) {
    if (item && item->kind == kItemPlatform) AddPlatformToStation(static_cast<const PlatformItem*>(item.get()), head);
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

  const WorldPosition point = ItemLocation(*item);
  if (marker->name.empty()) {
    marker->position = point;
    marker->name = item->station;
    marker->platformCount = 1;
    return;
  }
  // The mean moves by a share of the difference, which stays a small offset
  // however far the route reaches across tiles.
  ++marker->platformCount;
  WorldPosition difference;
  PositionDifference(difference, point, marker->position);
  WorldPosition share;
  ScalePosition(share, difference, 1.0 / static_cast<double>(marker->platformCount));
  ShiftPosition(marker->position, marker->position, share);
  NormalizePosition(marker->position);
}

void FreeStationList(StationMarker** head) {
  if (!head) return;
  while (StationMarker* marker = *head) {
    *head = marker->next;
    StationFree(marker, true);
  }
}
