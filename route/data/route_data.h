// The route's own data: stations, route points, train routes and their paths
// through the junctions, held in four global owning lists in creation order;
// the table of default junction positions; and the small operations that
// create, find, copy, name and free the records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "route/msts/pointer_array.h"
#include "route/track/track_position.h"

struct TDBNode;

// Route point types.
inline constexpr std::uint8_t kRoutePointExit = 1;
inline constexpr std::uint8_t kRoutePointStationTrack = 2;

// Route point flags: bits 0-2 for an exit, bit 3 for a station track.
inline constexpr std::uint32_t kRoutePointWrongWay = 1;
inline constexpr std::uint32_t kRoutePointCheckOpposing = 2;
inline constexpr std::uint32_t kRoutePointShunting = 4;
inline constexpr std::uint32_t kRoutePointPassengerPlatform = 8;

// Train route flags.
inline constexpr std::uint32_t kTrainRouteMainLine = 1;
inline constexpr std::uint32_t kTrainRouteOneWay = 2;
inline constexpr std::uint32_t kTrainRouteShunting = 4;
inline constexpr std::uint32_t kTrainRouteComposite = 8;

// Created on demand for a name and then shared, case-insensitively, by every
// point and route of that name.
struct QELRouteStation {
  std::u16string name;  // never empty
};

// Pointers to other records are shared references, never owned.
struct QELRoutePoint {
  std::uint8_t type = 0;  // kRoutePointExit or kRoutePointStationTrack
  std::u16string name;
  QELRouteStation* station = nullptr;
  std::uint32_t flags = 0;
  TrackPosition point1;  // a station track's first end
  TrackPosition point2;  // a station track's second end; zero for an exit
  // Junctions the point needs, each on a junction node with the branch in
  // its section index field. junctionCount == junctions.size().
  std::vector<TrackPosition> junctions;
  std::uint32_t junctionCount = 0;
  float trackLength = 0;  // metres point1 to point2; -1 unknown; set by the file reader
};

struct QELTrainRoute {
  std::uint32_t id = 0;        // unique, from trainRoutes.NextRecordId(); at least 1
  std::u16string name;         // empty when unnamed
  QELRoutePoint* start = nullptr;
  QELRoutePoint* end = nullptr;
  QELRouteStation* station = nullptr;  // start and end are points of it
  std::uint32_t flags = 0;
};

struct QELTrainRoutePath {
  std::u16string name;  // empty when unnamed
  std::int32_t priority = 0;
  QELTrainRoute* route = nullptr;
  std::uint8_t broken = 0;         // set by the file reader
  std::uint8_t startAgainst = 0;   // leaves its start against the start node's direction
  std::uint8_t startAtPoint2 = 0;  // starts from the start point's point2
  std::uint32_t pointCount = 0;    // == points.size()
  // Junctions in travel order, each with the branch in its section index field.
  std::vector<TrackPosition> points;
};

struct JunctionDefault {
  std::uint32_t nodeIndex = 0;  // 0-based index into the track node table
  std::uint32_t branch = 0;
};

// Sorted by ascending node index with no index twice; junctionDefaultCount ==
// junctionDefaults.size().
extern std::vector<JunctionDefault> junctionDefaults;
extern std::uint32_t junctionDefaultCount;

// The route data file writes names between double quotes without escaping
// them, so a name holding one could not be read back: every place where a
// name is entered refuses it with kNameQuoteRefusal, and saving refuses such
// a name.
bool NameHoldsQuote(std::u16string_view name);
inline constexpr std::u16string_view kNameQuoteRefusal = u"Название не может содержать кавычки (\")";

// Owning lists, in creation order; every search follows list order.
extern PointerArray<QELRouteStation> routeStations;
extern PointerArray<QELRoutePoint> routePoints;
extern PointerArray<QELTrainRoute> trainRoutes;
extern PointerArray<QELTrainRoutePath> trainRoutePaths;

// Empties the four lists and restarts the train route id counter, so that ids
// handed out after a session's load continue after the ids it read. Called
// when a session's route data is loaded and when the session closes.
void ClearRouteData();
// Empties (and frees) the junction default table.
void ClearJunctionDefaults();

// Append a new record to list and return it. Records always start zeroed;
// zero is kept for the callers' form.
QELRouteStation* NewRouteStation(PointerArray<QELRouteStation>& list, bool zero);
QELRoutePoint* NewRoutePoint(PointerArray<QELRoutePoint>& list, bool zero);
QELTrainRoute* NewTrainRoute(PointerArray<QELTrainRoute>& list, bool zero);
QELTrainRoutePath* NewTrainRoutePath(PointerArray<QELTrainRoutePath>& list, bool zero);

// The station of routeStations with that name (ignoring case), appended
// with a copy of the name when there is none; null for an empty name.
QELRouteStation* GetRouteStation(std::u16string_view name);
// Null for an empty name or no match; null entries are skipped.
QELRouteStation* FindRouteStationInList(const PointerArray<QELRouteStation>& list, std::u16string_view name);

// The first point of routePoints of that station and name (ignoring case),
// of either type; null for a null station, an empty name or no match.
QELRoutePoint* FindRoutePoint(const QELRouteStation* station, std::u16string_view name);
// Null for id 0 or no match; null entries are skipped.
QELTrainRoute* FindTrainRouteById(const PointerArray<QELTrainRoute>& list, std::uint32_t id);
// The first route of trainRoutes with that id (any id for 0) whose station
// has that name ignoring case (any station for an empty name).
QELTrainRoute* FindTrainRoute(std::uint32_t id, std::u16string_view stationName);
// The n-th (from 0) path of the route in trainRoutePaths order; null when it
// has fewer.
QELTrainRoutePath* GetTrainRoutePath(const QELTrainRoute* route, std::uint32_t n);
// The path's place among its own route's paths; -1 when not in the list.
std::int32_t GetTrainRoutePathIndex(const QELTrainRoutePath* path);
// The first point of the path on that node; null when none.
TrackPosition* FindTrainRoutePathPoint(QELTrainRoutePath& path, const TDBNode* node);

// Frees the points of the path: points empty, pointCount 0.
void ClearTrainRoutePathPoints(QELTrainRoutePath& path);

// Copies that share the station, start, end and route references and belong
// to no list.
std::unique_ptr<QELRoutePoint> CopyRoutePoint(const QELRoutePoint& point);
std::unique_ptr<QELTrainRoute> CopyTrainRoute(const QELTrainRoute& route);
std::unique_ptr<QELTrainRoutePath> CopyTrainRoutePath(const QELTrainRoutePath& path);

// Display texts. A record's own name is returned as a view of it; otherwise
// the text is built in one buffer (per thread) that both functions share and
// the next call of either overwrites: copy it at once.
// The route's name, else "start => end" (reversed: "end => start"); a missing
// point shows as an empty name.
std::u16string_view GetTrainRouteDisplayName(const QELTrainRoute* route, bool reversed);
// The path's name, else its priority in decimal.
std::u16string_view GetTrainRoutePathDisplayName(const QELTrainRoutePath* path);

// Same point count and, point by point, the same node and branch.
bool TrainRoutePathsEqual(const QELTrainRoutePath& a, const QELTrainRoutePath& b);
