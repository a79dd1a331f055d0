// The route's own data records, their lists and the junction default table.
#include "route/data/route_data.h"

#include "platform/utf16.h"
#include "platform/wide_format.h"

std::vector<JunctionDefault> junctionDefaults;
std::uint32_t junctionDefaultCount = 0;

PointerArray<QELRouteStation> routeStations(true);
PointerArray<QELRoutePoint> routePoints(true);
PointerArray<QELTrainRoute> trainRoutes(true);
PointerArray<QELTrainRoutePath> trainRoutePaths(true);

namespace {

// Shared by both display-name functions.
thread_local std::u16string displayText;

template <typename T>
T* AppendNew(PointerArray<T>& list) {
  // The unique_ptr keeps ownership until Insert has returned, so an exception there doesn't leak
  // the record. After that release leaves it to the list.
  auto record = std::make_unique<T>();
  list.Insert(record.get(), -1);
  return record.release();
}

}  // namespace

bool NameHoldsQuote(std::u16string_view name) { return name.find(u'"') != std::u16string_view::npos; }

// The lists own their records, so pointers to stations, points, routes or paths kept elsewhere
// dangle after this call.
void ClearRouteData() {
  routeStations.Clear();
  routePoints.Clear();
  trainRoutes.Clear();
  trainRoutePaths.Clear();
  // Clear keeps the counter; a new session's ids must follow its own file.
  trainRoutes.nextId = 0;
}

void ClearJunctionDefaults() {
  junctionDefaults.clear();
  // clear alone keeps the capacity; this asks for the memory back.
  junctionDefaults.shrink_to_fit();
  junctionDefaultCount = 0;
}

QELRouteStation* NewRouteStation(PointerArray<QELRouteStation>& list, bool zero) { return AppendNew(list); }
QELRoutePoint* NewRoutePoint(PointerArray<QELRoutePoint>& list, bool zero) { return AppendNew(list); }
QELTrainRoute* NewTrainRoute(PointerArray<QELTrainRoute>& list, bool zero) { return AppendNew(list); }
QELTrainRoutePath* NewTrainRoutePath(PointerArray<QELTrainRoutePath>& list, bool zero) { return AppendNew(list); }

// The first spelling wins: after "Abc" is created, asking for "ABC" returns the same record, still
// named "Abc".
QELRouteStation* GetRouteStation(std::u16string_view name) {
  if (name.empty()) return nullptr;
  if (QELRouteStation* station = FindRouteStationInList(routeStations, name)) return station;
  QELRouteStation* station = NewRouteStation(routeStations, true);
  station->name = name;
  return station;
}

QELRouteStation* FindRouteStationInList(const PointerArray<QELRouteStation>& list, std::u16string_view name) {
  if (name.empty()) return nullptr;
  for (std::uint32_t i = 0; i < list.count; ++i) {
    QELRouteStation* station = list.items[i];
    if (station != nullptr && platform::EqualsNoCase(station->name, name)) return station;
  }
  return nullptr;
}

// The station is matched by address, the name by text. An equally named station from another list
// finds nothing.
QELRoutePoint* FindRoutePoint(const QELRouteStation* station, std::u16string_view name) {
  if (station == nullptr || name.empty()) return nullptr;
  for (std::uint32_t i = 0; i < routePoints.count; ++i) {
    QELRoutePoint* point = routePoints.items[i];
    if (point != nullptr && point->station == station && platform::EqualsNoCase(point->name, name)) return point;
  }
  return nullptr;
}

QELTrainRoute* FindTrainRouteById(const PointerArray<QELTrainRoute>& list, std::uint32_t id) {
  if (id == 0) return nullptr;
  for (std::uint32_t i = 0; i < list.count; ++i) {
    QELTrainRoute* route = list.items[i];
    if (route != nullptr && route->id == id) return route;
  }
  return nullptr;
}

// With id 0 and an empty name this returns the first route that isn't null. A route without a
// station can match only when the name is empty.
QELTrainRoute* FindTrainRoute(std::uint32_t id, std::u16string_view stationName) {
  for (std::uint32_t i = 0; i < trainRoutes.count; ++i) {
    QELTrainRoute* route = trainRoutes.items[i];
    if (route == nullptr || (id != 0 && route->id != id)) continue;
    if (stationName.empty()) return route;
    if (route->station != nullptr && platform::EqualsNoCase(route->station->name, stationName)) return route;
  }
  return nullptr;
}

// Counts n down over this route's own paths. In a list A1, B1, A2, asking route A for n = 1 passes
// A1, ignores B1 and returns A2.
QELTrainRoutePath* GetTrainRoutePath(const QELTrainRoute* route, std::uint32_t n) {
  if (route == nullptr) return nullptr;
  for (std::uint32_t i = 0; i < trainRoutePaths.count; ++i) {
    QELTrainRoutePath* path = trainRoutePaths.items[i];
    if (path == nullptr || path->route != route) continue;
    if (n == 0) return path;
    --n;
  }
  return nullptr;
}

// The inverse of GetTrainRoutePath: in the list A1, B1, A2 the path A2 has index 1. The path's
// route is read during the search, so the pointer must be to a live record even if it is not
// listed.
std::int32_t GetTrainRoutePathIndex(const QELTrainRoutePath* path) {
  if (path == nullptr) return -1;
  std::int32_t index = 0;
  for (std::uint32_t i = 0; i < trainRoutePaths.count; ++i) {
    const QELTrainRoutePath* other = trainRoutePaths.items[i];
    if (other == path) return index;
    if (other != nullptr && other->route == path->route) ++index;
  }
  return -1;
}

// Nodes are compared by address. The result points into the path's vector, so it is invalid once
// points is cleared or reallocated.
TrackPosition* FindTrainRoutePathPoint(QELTrainRoutePath& path, const TDBNode* node) {
  for (TrackPosition& point : path.points) {
    if (point.node == node) return &point;
  }
  return nullptr;
}

void ClearTrainRoutePathPoints(QELTrainRoutePath& path) {
  path.points.clear();
  path.points.shrink_to_fit();
  // Must change together with points, because TrainRoutePathsEqual indexes the vector up to this
  // count.
  path.pointCount = 0;
}

// Name and junctions are duplicated, but the station pointer is shared, so the copy is usable only
// while that station lives.
std::unique_ptr<QELRoutePoint> CopyRoutePoint(const QELRoutePoint& point) {
  return std::make_unique<QELRoutePoint>(point);
}

// The id is copied as well. Putting the copy into a list beside its source would leave two routes
// with one id, and FindTrainRouteById would return the earlier.
std::unique_ptr<QELTrainRoute> CopyTrainRoute(const QELTrainRoute& route) {
  return std::make_unique<QELTrainRoute>(route);
}

std::unique_ptr<QELTrainRoutePath> CopyTrainRoutePath(const QELTrainRoutePath& path) {
  return std::make_unique<QELTrainRoutePath>(path);
}

// An own name is returned whatever reversed says. An unnamed route from A to B gives "A => B", or
// "B => A" when reversed.
std::u16string_view GetTrainRouteDisplayName(const QELTrainRoute* route, bool reversed) {
  if (route == nullptr) return {};
  if (!route->name.empty()) return route->name;
  const QELRoutePoint* from = reversed ? route->end : route->start;
  const QELRoutePoint* to = reversed ? route->start : route->end;
  displayText.clear();
  if (from != nullptr) displayText += from->name;
  displayText += u" => ";
  if (to != nullptr) displayText += to->name;
  return displayText;
}

std::u16string_view GetTrainRoutePathDisplayName(const QELTrainRoutePath* path) {
  if (path == nullptr) return {};
  if (!path->name.empty()) return path->name;
  displayText.clear();  // reuses the buffer's storage, as the route texts do
  displayText += platform::FormatWide(u"%i", path->priority);
  return displayText;
}

// Order counts: the same junctions in another sequence are a different path. Name, priority, route
// and the start fields aren't compared, and two paths without points are equal.
bool TrainRoutePathsEqual(const QELTrainRoutePath& a, const QELTrainRoutePath& b) {
  if (a.pointCount != b.pointCount) return false;
  for (std::uint32_t i = 0; i < a.pointCount; ++i) {
    if (a.points[i].node != b.points[i].node || a.points[i].sectionIndex != b.points[i].sectionIndex) return false;
  }
  return true;
}
