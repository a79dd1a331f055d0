// Station markers: one entry per station name of the route's platform items,
// at the mean position of those items and weighted by their number; built
// once the track database and the signal units are loaded, freed when the
// route closes. The console draws the names at the markers and the train
// routes editor offers them as stations.
#pragma once

#include <cstdint>
#include <string>

#include "route/msts/world_position.h"

struct PlatformItem;

struct StationMarker {
  std::uint32_t platformCount = 0;  // platform items averaged into the marker
  WorldPosition position;           // mean of their "tritemrdata" world points
  std::u16string name;              // as the first item writes it; empty only before the first item
  StationMarker* next = nullptr;
};

// The list in the order the station names first occur in the item table;
// null when empty. Its markers are made with new and owned by the list.
extern StationMarker* stationMarkers;

// A marker with every field zero.
void StationInit(StationMarker* marker);
// Frees the name and, when freeItself is set, the marker (made with new).
void StationFree(StationMarker* marker, bool freeItself);

// Every existing platform item (kind 4 sidings not counted) of the item
// table, in id order, added with AddPlatformToStation.
void BuildStationList(StationMarker** head);
// Adds the item to the marker of its station name (compared without regard to
// case), appending a marker when there is none. Items without a station name
// are skipped.
void AddPlatformToStation(const PlatformItem* item, StationMarker** head);
// Destroys the markers one by one until the head is null.
void FreeStationList(StationMarker** head);
