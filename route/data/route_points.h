// Route points and train-route paths on the track: the junction points of a
// path built from a TrPath and checked against the track, the search for the
// next route point ahead of a position, where a train stands after a route,
// and the station-track route points generated around an exit.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "route/msts/pointer_array.h"
#include "route/track/track_position.h"

struct QELRoutePoint;
struct QELTrainRoute;
struct QELTrainRoutePath;
struct TDBNode;
struct TrPath;

// The flags word of a search result that tells where it lies: which
// position of the route point (kRoutePointAt1, kRoutePointAt2), or that the
// point does not lie on the node reached.
inline constexpr std::uint32_t kRoutePointAt1 = 0;
inline constexpr std::uint32_t kRoutePointAt2 = 1;
inline constexpr std::uint32_t kRoutePointNotReached = 0xFFFFFFFFu;

// The route point list that the search for route points ahead reads, never
// the live list: taken after the route data file is read and when the train
// routes editor closes, emptied when the route data is cleared. It keeps its
// own copy of the pointers, so routePoints may grow and move its storage
// meanwhile, and is swapped under a lock for the train-graph writer thread,
// which searches while the GUI thread retakes it. The records stay the list's.
class RoutePointSnapshot {
 public:
  using List = std::vector<QELRoutePoint*>;

  RoutePointSnapshot() = default;
  // Takes the other snapshot's list; `routePointSnapshot = {}` empties it.
  RoutePointSnapshot& operator=(const RoutePointSnapshot& other);

  void Take(const PointerArray<QELRoutePoint>& list);
  void Reset();
  // The list as it stands now; it stays valid however the snapshot changes.
  std::shared_ptr<const List> Items() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const List> items_;  // null when empty
};
extern RoutePointSnapshot routePointSnapshot;

// routePointSnapshot := the route points of routePoints.
void TakeRoutePointSnapshot();

// The array becomes count + extra records, the old ones first; with zero set
// the old storage is wiped before it goes. A new count of 0 empties it.
void GrowTrackPositionArray(std::vector<TrackPosition>& array, std::uint32_t& count, std::uint32_t extra, bool zero);

// Rebuilds the points of the path: the start point's junctions, the junction
// nodes of source (may be null), the end point's junctions; or, with keep
// not 0, the first keep points (all of them for keep < 0) and then the
// source's and the end point's junctions; keeping from a path without points
// starts with the start point's junctions too. keep 0 also sets startAgainst.
void SetPathPointsFromTrPath(QELTrainRoutePath& path, TrPath* source, std::int32_t keep, std::uint8_t startAgainst);

// Whether the points lead from the route's start point to its end point,
// passing every junction on the way; sets each matched point's direction
// byte (0 facing, 1 trailing).
bool ValidateTrainRoutePath(QELTrainRoutePath& path);

// Whether the path passes the junction facing (trailing passes don't count).
bool TrainRoutePathUsesJunction(const QELTrainRoutePath& path, const TDBNode* junction);

// The nearest route point of routePointSnapshot ahead of the position, or
// null (the position then stays). maxDistance <= 0: no limit; it is tested
// only after nodes without a hit. The position becomes the point found: its
// sectionLength the distance, its direction the way of travel there, its
// flags which end (kRoutePointAt1/2). A station track is reported at its far
// end when all of it lies ahead, unless nearFlag asks for the end met first.
QELRoutePoint* FindNextRoutePointAhead(TrackPosition& position, float maxDistance, std::uint8_t nearFlag);

// The position of the route point as reached from a path point: for a
// station track the end reached last (far 1) or first (far 0); flags
// kRoutePointNotReached when the point is not on the node reached.
void GetRoutePointPositionFrom(TrackPosition& position, const QELRoutePoint* point, const TrackPosition& junctionPoint,
                               std::uint8_t far);

// Where a train arrives at the point along the path (its last point; when
// reversed its first, passed the other way). Without path points: point1 as
// stored.
void GetRoutePointArrivalPosition(TrackPosition& position, const QELRoutePoint* point, const QELTrainRoutePath* path,
                                  std::uint8_t reversed, std::uint8_t far);

// Where a train stands when it has run the route (reversed: from its end to
// its start), along the route's first path.
void GetTrainRouteEndPosition(TrackPosition& position, const QELTrainRoute* route, std::uint8_t reversed,
                              std::uint8_t far);

// How far a movement authority for the route extends: the arrival at a
// station track; from an exit, the next route point ahead, else near the far
// end of the track node ahead.
void GetPositionBeyondRoute(TrackPosition& position, const QELTrainRoute* route, std::uint8_t reversed,
                            std::uint8_t far);

// Adds a station-track route point of the exit's station for every pair of
// linked platform or siding items within radius metres of the exit whose
// name (less the station's name) the station has no point of yet. Returns
// how many it added.
std::int32_t AddStationTrackRoutePoints(QELRoutePoint* exit, float radius);
