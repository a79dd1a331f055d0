// Route points and train-route paths on the track.
#include "route/data/route_points.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "platform/utf16.h"
#include "platform/wide_format.h"
#include "route/data/route_data.h"
#include "route/msts/route_data_modified.h"
#include "route/msts/world_position.h"
#include "route/track/path_search.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_path.h"

// Keeps route points findable along the track and turns a path between two of them into an ordered
// list of junctions. SetPathPointsFromTrPath fills that list, ValidateTrainRoutePath walks it and
// sets the directions that TrainRoutePathUsesJunction reads, and the position functions use its
// first or last junction to tell which end of a route point a train reaches. Searches along the
// track read this snapshot instead of routePoints, so the live list can change during a search.
// Positions store direction as the inverse of the walk's travel flag: direction 0 gives travel 1.
RoutePointSnapshot routePointSnapshot;

// Takes the other snapshot's list through Items(), which releases the other lock before this one
// is taken. Two snapshots assigned to each other at the same time therefore cannot deadlock. Both
// sides then share one immutable list.
RoutePointSnapshot& RoutePointSnapshot::operator=(const RoutePointSnapshot& other) {
  if (this == &other) return *this;
  std::shared_ptr<const List> items = other.Items();
  std::lock_guard<std::mutex> lock(mutex_);
  items_ = std::move(items);
  return *this;
}

// Builds the copy before locking, so a reader waits only for the pointer exchange. Pointers are
// copied, not route points: a change inside a point shows at once, while an added or removed point
// shows only after another Take. An empty list is stored as null, which readers must accept.
void RoutePointSnapshot::Take(const PointerArray<QELRoutePoint>& list) {
  std::shared_ptr<const List> items;
  if (list.items != nullptr && list.count != 0) items = std::make_shared<const List>(list.items, list.items + list.count);
  std::lock_guard<std::mutex> lock(mutex_);
  items_ = std::move(items);
}

void RoutePointSnapshot::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.reset();
}

// The returned reference keeps the list alive after a later Take or Reset. It does not keep the
// route points themselves alive.
std::shared_ptr<const RoutePointSnapshot::List> RoutePointSnapshot::Items() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_;
}

void TakeRoutePointSnapshot() { routePointSnapshot.Take(routePoints); }

namespace {

// Path points and junction lists keep their count beside the vector; never
// read past either.
std::uint32_t PointsOf(const QELTrainRoutePath& path) {
  return std::min<std::uint32_t>(path.pointCount, static_cast<std::uint32_t>(path.points.size()));
}

std::uint32_t JunctionsOf(const QELRoutePoint* point) {
  if (point == nullptr) return 0;
  return std::min<std::uint32_t>(point->junctionCount, static_cast<std::uint32_t>(point->junctions.size()));
}

bool IsStationTrack(const QELRoutePoint* point) { return point->type == kRoutePointStationTrack; }

// Needs path.route and its start to be non-null; callers check both first.
const TrackPosition& PathStart(const QELTrainRoutePath& path) {
  return path.startAtPoint2 != 0 ? path.route->start->point2 : path.route->start->point1;
}

std::uint8_t Not(std::uint8_t flag) { return flag == 0 ? 1 : 0; }

// Metres from an offset along a vector node to the node's end the walk runs to.
float RestOfNode(const TDBNode* node, float nodeOffset, std::uint8_t travel) {
  // On a 100 m node at offset 30 this gives 70 for travel 1 and 30 for travel 0. FromEntry gives
  // the other part, 30 and 70.
  return travel != 0 ? node->length - nodeOffset : nodeOffset;
}

// Metres from the end of a node where a walk enters it to an offset on it.
float FromEntry(const TDBNode* node, float nodeOffset, std::uint8_t travel) {
  return travel != 0 ? nodeOffset : node->length - nodeOffset;
}

// Nodes a walk of the search may step through before it gives up: twice the
// table, so that any way through the track is walked to its end while a loop
// without what is sought still ends.
std::uint64_t WalkLimit() { return 2 * std::uint64_t{trackNodeCount}; }

// The next vector node from node in the travel direction, junctions passed as
// they are set; null at an end of track or once steps (counted across calls)
// reaches the walk limit.
TDBNode* NextVectorNode(TDBNode* node, std::uint8_t& travel, std::uint64_t& steps) {
  // A caller that passes the same steps variable again continues the same budget, so several calls
  // together stay within one walk limit.
  while (node != nullptr && node->type != kNodeEnd && steps < WalkLimit()) {
    node = NextNodeThroughPin(node, travel);
    ++steps;
    if (node != nullptr && node->type == kNodeVector) return node;
  }
  return nullptr;
}

// Removes every occurrence of pattern, compared ignoring case, scanning left
// to right over the text as it was.
std::u16string RemoveAllNoCase(std::u16string_view text, std::u16string_view pattern) {
  // An empty pattern would match everywhere without advancing i, and the loop would not end. Text
  // joined by a removal is not scanned again: taking "ab" out of "aabb" leaves "ab".
  if (pattern.empty()) return std::u16string(text);
  std::u16string result;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= pattern.size() && platform::EqualsNoCase(text.substr(i, pattern.size()), pattern)) {
      i += pattern.size();
    } else {
      result.push_back(text[i++]);
    }
  }
  return result;
}

std::u16string TrimControls(std::u16string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && text[begin] <= 32) ++begin;
  while (end > begin && text[end - 1] <= 32) --end;
  return std::u16string(text.substr(begin, end - begin));
}

void SetFromItem(TrackPosition& p, const PlatformItem& item) {
  p.node = item.node;
  p.nodeOffset = item.offset;
  p.position = ItemLocation(item);
}

// The platform or siding item with that id, or null.
const PlatformItem* PlatformOrSiding(std::uint32_t id) {
  // The id must lie within both the item count and the vector, and the kind is tested before the
  // cast because only platform and siding items are treated as PlatformItem.
  if (id >= trackItemCount || id >= trackItems.size()) return nullptr;
  const TrackItem* item = trackItems[id].get();
  if (item == nullptr || (item->kind != kItemPlatform && item->kind != kItemSiding)) return nullptr;
  return static_cast<const PlatformItem*>(item);
}

}  // namespace

void GrowTrackPositionArray(std::vector<TrackPosition>& array, std::uint32_t& count, std::uint32_t extra, bool zero) {
  const std::uint32_t newCount = count + extra;
  std::vector<TrackPosition> grown(newCount);
  // The new count is part of the minimum so that a sum that wraps round cannot copy past the
  // smaller vector.
  const std::size_t kept = std::min<std::size_t>({count, array.size(), newCount});
  std::copy_n(array.begin(), kept, grown.begin());
  if (zero) std::fill(array.begin(), array.end(), TrackPosition{});
  array.swap(grown);
  count = newCount;
}

// Lays the points out as start junctions, source junctions, end junctions. With keep 0 the list is
// rebuilt and startAgainst is stored; a positive keep retains that many leading points, and a
// negative or too large one retains all of them. Retained points take the place of the start
// junctions, and the source and end junctions are appended after them.
void SetPathPointsFromTrPath(QELTrainRoutePath& path, TrPath* source, std::int32_t keep, std::uint8_t startAgainst) {
  const QELRoutePoint* start = path.route != nullptr ? path.route->start : nullptr;
  const QELRoutePoint* end = path.route != nullptr ? path.route->end : nullptr;
  const std::uint32_t k1 = JunctionsOf(start);
  const std::uint32_t k2 = JunctionsOf(end);
  // This is an upper bound, since source nodes that are not junctions are counted too. With one
  // start junction, five source nodes of which two are further junctions, and one end junction,
  // room is made for 7 points and the final resize leaves 4.
  std::uint32_t n = (source != nullptr ? static_cast<std::uint32_t>(TrPathCount(*source)) : 0) + k1 + k2;

  std::uint32_t pointCount = PointsOf(path);
  std::uint32_t kept = 0;
  if (keep != 0) {
    kept = (keep < 0 || static_cast<std::uint32_t>(keep) > pointCount) ? pointCount : static_cast<std::uint32_t>(keep);
    n += kept;
  } else {
    path.startAgainst = startAgainst;
  }
  if (n == 0) {
    ClearTrainRoutePathPoints(path);
    return;
  }
  if (n > pointCount) GrowTrackPositionArray(path.points, pointCount, n - pointCount, false);
  if (path.points.size() < n) path.points.resize(n);
  std::vector<TrackPosition>& points = path.points;

  // A keep that comes to 0 points (an empty path) rebuilds from the start.
  std::uint32_t i = kept;
  if (kept == 0) {
    for (std::uint32_t k = 0; k < k1; ++k) {
      points[k] = start->junctions[k];
      points[k].nodeOffset = 0;
    }
    i = k1;
  }

  float last = 0;
  if (source != nullptr) {
    bool first = true;
    for (const TrPathNode* node = TrPathFirst(*source); node != nullptr; node = node->next, first = false) {
      // A source that begins on the last junction already listed only
      // chooses its branch.
      if (first && i > 0 && node->position.node == points[i - 1].node) {
        // The node is skipped whatever its direction, so the junction is not listed twice. Its
        // branch is taken over only with direction 0; otherwise the section index already listed
        // stays.
        if (node->position.direction == 0) points[i - 1].sectionIndex = node->position.sectionIndex;
        continue;
      }
      if (node->position.flags != kPathNodeJunction) continue;
      points[i] = node->position;
      // In path points nodeOffset holds the distance along the source path, not an offset on the
      // node. Start junctions get 0, and end junctions repeat the distance of the last source
      // junction, or 0 when the source added none.
      points[i].nodeOffset = node->distance;
      last = node->distance;
      ++i;
    }
  }
  for (std::uint32_t k = 0; k < k2; ++k) {
    points[i] = end->junctions[k];
    points[i].nodeOffset = last;
    ++i;
  }
  points.resize(i);
  path.pointCount = i;
}

// Checks that the listed junctions are exactly those met when walking from the start by the listed
// branches. It also writes each point's direction, so a call changes the path, and a failed check
// leaves the points before the mismatch updated.
bool ValidateTrainRoutePath(QELTrainRoutePath& path) {
  if (path.route == nullptr || path.route->start == nullptr || path.route->end == nullptr) return false;
  const QELRoutePoint* end = path.route->end;
  TrackPosition s = PathStart(path);
  std::uint8_t travel = Not(path.startAgainst);

  const std::uint32_t count = PointsOf(path);
  if (count == 0) {
    // A path without points is valid when a search finds any connection. The result is discarded,
    // so the path stays without points.
    std::unique_ptr<TrPath> found = FindPath(s, end->point1, 8, kSearchAlongNode | kSearchAgainstNode);
    return found != nullptr;
  }

  TDBNode* n = FindNextNodeOfType(s.node, travel, kNodeJunction, false);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i > 0) {
      const TrackPosition& previous = path.points[i - 1];
      // The branch chosen at the previous junction decides the way on. A node there that is not a
      // junction is passed until the next junction, which must be the one listed.
      n = NextNodeThroughBranch(previous.node, travel, previous.sectionIndex);
      if (n != nullptr && n->type != kNodeJunction) n = FindNextNodeOfType(n, travel, kNodeJunction, false);
    }
    if (n == nullptr || path.points[i].node != n) return false;
    path.points[i].direction = travel != 0 ? kPathFacing : kPathTrailing;
  }
  const TrackPosition& lastPoint = path.points[count - 1];
  // Only one step is taken after the last junction, so the end point must lie on the node directly
  // behind it. Any junction nearer to the end has to be in the list.
  const TDBNode* reached = NextNodeThroughBranch(lastPoint.node, travel, lastPoint.sectionIndex);
  return reached != nullptr && (reached == end->point1.node || reached == end->point2.node);
}

// With points, a junction counts only when it is passed facing, so the directions must be up to
// date; one passed trailing gives false. Without points the track is followed from the start and
// any junction met counts, whatever its direction.
bool TrainRoutePathUsesJunction(const QELTrainRoutePath& path, const TDBNode* junction) {
  const std::uint32_t count = PointsOf(path);
  if (count != 0) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (path.points[i].node == junction && path.points[i].direction == kPathFacing) return true;
    }
    return false;
  }
  if (path.route == nullptr || path.route->start == nullptr || junction == nullptr) return false;
  TDBNode* node = PathStart(path).node;
  std::uint8_t travel = Not(path.startAgainst);
  // The start node itself is tested first, then up to 127 junctions after it. The bound ends the
  // walk on a closed loop.
  for (int tests = 0; tests < 128 && node != nullptr; ++tests) {
    if (node == junction) return true;
    node = FindNextNodeOfType(node, travel, kNodeJunction, false);
  }
  return false;
}

// Walks node by node from position and returns the nearest route point ahead, or null with
// position unchanged. On success position becomes the reported end: sectionLength holds the
// distance from the starting place, direction the inverse of travel, and flags 0 for point1 or 1
// for point2. A maxDistance of 0 or less means no distance limit.
QELRoutePoint* FindNextRoutePointAhead(TrackPosition& position, float maxDistance, std::uint8_t nearFlag) {
  // Held for the whole search: a retake meanwhile neither frees nor mixes lists.
  const std::shared_ptr<const RoutePointSnapshot::List> snapshot = routePointSnapshot.Items();
  QELRoutePoint* const* const items = snapshot != nullptr ? snapshot->data() : nullptr;
  const std::uint32_t itemCount = snapshot != nullptr ? static_cast<std::uint32_t>(snapshot->size()) : 0;

  std::uint8_t travel = position.direction == 0 ? 1 : 0;
  TDBNode* node = position.node;
  float walked = 0;
  bool firstNode = true;
  QELRoutePoint* best = nullptr;
  std::uint32_t bestEnd = 0;
  float bestDistance = 0;

  // A line that closes into a loop without a route point must still end.
  const std::uint64_t nodeLimit = WalkLimit();
  for (std::uint64_t visited = 0; best == nullptr; ++visited) {
    if (node == nullptr || visited >= nodeLimit) return nullptr;
    bestDistance = node->length;
    for (std::uint32_t r = 0; r < itemCount; ++r) {
      QELRoutePoint* point = items[r];
      if (point == nullptr) continue;
      if (node->type == kNodeVector) {
        const std::uint32_t ends = IsStationTrack(point) ? 2 : 1;
        for (std::uint32_t j = 0; j < ends; ++j) {
          const TrackPosition& p = j == 0 ? point->point1 : point->point2;
          if (p.node != node) continue;
          float d;
          if (firstNode) {
            // From offset 40 with travel 1, a point at 100 passes and gives 60 m; with travel 0 it
            // is behind and skipped.
            if ((position.nodeOffset > p.nodeOffset) == (travel != 0)) continue;  // behind
            d = std::fabs(position.nodeOffset - p.nodeOffset);
          } else {
            d = FromEntry(node, p.nodeOffset, travel);
          }
          // A distance of 0 is refused, so a search started exactly on a route point finds the
          // next one. GetPositionBeyondRoute depends on this.
          if (d > 0 && d < bestDistance) {
            best = point;
            bestEnd = j;
            bestDistance = d;
          }
        }
      } else if (!firstNode && point->point1.node == node) {
        best = point;
        bestEnd = 0;
        bestDistance = 0;
        break;
      }
    }
    if (best != nullptr) break;
    if (node->type == kNodeVector) {
      walked += firstNode ? RestOfNode(node, position.nodeOffset, travel) : node->length;
      // The limit is tested only on leaving a node without a route point. With a limit of 100, a
      // point 250 m along the current node is still returned.
      if (maxDistance > 0 && walked > maxDistance) return nullptr;
    }
    node = NextNodeThroughPin(node, travel);
    firstNode = false;
  }

  const TrackPosition& nearEnd = bestEnd == 0 ? best->point1 : best->point2;
  TrackPosition result = nearEnd;
  result.sectionLength = walked + bestDistance;
  result.direction = Not(travel);
  result.flags = bestEnd;

  if (IsStationTrack(best)) {
    const std::uint32_t farIndex = 1 - bestEnd;
    const TrackPosition& farEnd = farIndex == 0 ? best->point1 : best->point2;
    if (farEnd.node == node) {
      // With the usual station track (both direction bytes point from
      // point1 to point2) the far end is reported when the whole track lies
      // ahead, the near end when the position stands between the ends. With
      // nearFlag the end met first is kept.
      const bool nearAgrees = (nearEnd.direction != 0) != (travel != 0);
      // Take ends at 100 and 300 with direction bytes 0, and travel 1. From 50 the near end is
      // point1, so point2 is reported at 50 + 200 = 250 m. From 200 the near end is point2, which
      // is kept at 100 m.
      if (nearFlag == 0 && nearAgrees != (bestEnd == 1)) {
        result = farEnd;
        result.sectionLength = walked + bestDistance + std::fabs(nearEnd.nodeOffset - farEnd.nodeOffset);
        result.direction = Not(travel);
        result.flags = farIndex;
      }
    } else {
      // When the ends lie on different nodes, track adds up the rest of the near node and each
      // whole vector node passed. The far end's distance from its node's entry completes the sum.
      // If it is not met within eight vector nodes, the near end stays the result.
      float track = node->type == kNodeVector ? RestOfNode(node, nearEnd.nodeOffset, travel) : 0;
      std::uint8_t walkTravel = travel;
      TDBNode* next = node;
      std::uint64_t steps = 0;
      for (int k = 0; k < 8; ++k) {
        next = NextVectorNode(next, walkTravel, steps);
        if (next == nullptr) break;
        if (next == farEnd.node) {
          result = farEnd;
          result.sectionLength = walked + bestDistance + track + FromEntry(next, farEnd.nodeOffset, walkTravel);
          result.direction = Not(walkTravel);
          result.flags = farIndex;
          break;
        }
        track += next->length;
      }
    }
  }
  position = result;
  return best;
}

// Leaves junctionPoint by its branch and tests whether the very next node carries an end of the
// point. If not, position still holds point1 but flags says not reached, so callers must look at
// flags before using it.
void GetRoutePointPositionFrom(TrackPosition& position, const QELRoutePoint* point, const TrackPosition& junctionPoint,
                               std::uint8_t far) {
  if (point == nullptr) {
    position = TrackPosition{};
    position.flags = kRoutePointNotReached;
    return;
  }
  position = point->point1;
  position.flags = kRoutePointAt1;
  std::uint8_t t = Not(junctionPoint.direction);
  const TDBNode* n = NextNodeThroughBranch(junctionPoint.node, t, junctionPoint.sectionIndex);
  const TrackPosition& p1 = point->point1;
  const TrackPosition& p2 = point->point2;

  if (!IsStationTrack(point)) {
    if (n != nullptr && n == p1.node) {
      position.direction = Not(t);
    } else {
      position.flags = kRoutePointNotReached;
    }
    return;
  }
  // X(p): the end wanted (the one reached last for far 1, first for far 0)
  // is the other one when p's direction byte agrees with the travel.
  auto x = [&](const TrackPosition& p) { return ((t != 0) != (p.direction != 0)) != (far == 0); };
  // Differing direction bytes mean that the offsets of the two end nodes run opposite ways, so
  // travel turns over between them. Arriving with travel 1 gives direction 0 at the end met, and 1
  // at the other end if the bytes differ.
  const std::uint8_t endsDiffer = (p1.direction != 0) != (p2.direction != 0) ? 1 : 0;
  if (n != nullptr && n == p1.node) {
    if (x(p1)) {
      position = p2;
      position.flags = kRoutePointAt2;
      position.direction = Not(t) ^ endsDiffer;
    } else {
      position.direction = Not(t);
    }
  } else if (n != nullptr && n == p2.node) {
    if (x(p2)) {
      position = p2;
      position.flags = kRoutePointAt2;
      position.direction = Not(t);
    } else {
      position.direction = Not(t) ^ endsDiffer;
    }
  } else {
    position.flags = kRoutePointNotReached;
  }
}

// The forward arrival is seen from the last path junction. The reversed one is seen from the
// first, with its direction turned round because it is then passed the other way. Without path
// points the arrival side is unknown, and point1 is returned as stored.
void GetRoutePointArrivalPosition(TrackPosition& position, const QELRoutePoint* point, const QELTrainRoutePath* path,
                                  std::uint8_t reversed, std::uint8_t far) {
  const std::uint32_t count = path != nullptr ? PointsOf(*path) : 0;
  if (count == 0) {
    if (point != nullptr) {
      position = point->point1;
    } else {
      position = TrackPosition{};
    }
    return;
  }
  TrackPosition j = reversed != 0 ? path->points[0] : path->points[count - 1];
  if (reversed != 0) j.direction = Not(j.direction);
  GetRoutePointPositionFrom(position, point, j, far);
}

void GetTrainRouteEndPosition(TrackPosition& position, const QELTrainRoute* route, std::uint8_t reversed,
                              std::uint8_t far) {
  if (route == nullptr) {
    position = TrackPosition{};
    return;
  }
  GetRoutePointArrivalPosition(position, reversed != 0 ? route->start : route->end, GetTrainRoutePath(route, 0),
                               reversed, far);
}

// Gives a place past the route's end to aim at: the next route point ahead, or else a place on the
// last node. A station track end is returned as it is, since the train stops there.
void GetPositionBeyondRoute(TrackPosition& position, const QELTrainRoute* route, std::uint8_t reversed,
                            std::uint8_t far) {
  TrackPosition t;
  GetTrainRouteEndPosition(t, route, reversed, far);
  position = t;
  const QELRoutePoint* e = route != nullptr ? (reversed != 0 ? route->start : route->end) : nullptr;
  if (e == nullptr || IsStationTrack(e)) return;

  TrackPosition ahead = t;
  if (FindNextRoutePointAhead(ahead, 0, 0) != nullptr) {
    position = ahead;
    return;
  }
  std::uint8_t travel = t.direction == 0 ? 1 : 0;
  TDBNode* v = t.node;
  if (v != nullptr && v->type != kNodeVector) v = NextNodeThroughPin(v, travel);
  if (v == nullptr || v->type != kNodeVector) return;
  position = TrackPosition{};
  TrackPositionAtNode(position, v);
  // Stops 0.1 m short of the node's end, so a 250 m node is entered by 249.9 m. A node of 0.1 m or
  // less is not moved along.
  if (travel != 0 && v->length > 0.1f) MoveTrackPosition(position, v->length - 0.1f, kLockNone);
}

// Turns linked pairs of platform or siding items near the exit into station track points of the
// exit's station, and returns how many were added. Only the first item of a pair is measured
// against the radius, in the plane from the exit's point1.
std::int32_t AddStationTrackRoutePoints(QELRoutePoint* exit, float radius) {
  if (exit == nullptr) return 0;
  const std::u16string stationName = exit->station != nullptr ? exit->station->name : std::u16string();
  const std::u16string stationAndBlank = stationName.empty() ? std::u16string() : stationName + u" ";
  const float radiusSq = radius * radius;
  std::int32_t added = 0;

  for (std::uint32_t id = 0; id < trackItemCount && id < trackItems.size(); ++id) {
    const PlatformItem* item = PlatformOrSiding(id);
    if (item == nullptr) continue;
    const PlatformItem* linked = PlatformOrSiding(item->linkedItem);
    if (linked == nullptr || item->node == nullptr || linked->node == nullptr) continue;
    if (PlaneDistanceSq(ItemLocation(*item), exit->point1.position) > radiusSq) continue;

    // The station name with its blank goes first, so that "North Ayr 2" at station "Ayr" becomes
    // "North 2" and not "North  2" with two blanks.
    std::u16string name = TrimControls(RemoveAllNoCase(RemoveAllNoCase(item->name, stationAndBlank), stationName));
    // A platform named as its station leaves nothing, and the file cannot
    // read a point without a name. Its name then carries nothing the station
    // does not, so the pair's lower item number names it: one point a pair.
    if (name.empty()) name = platform::FormatWide(u"%u", std::min(id, item->linkedItem));
    bool known = false;
    // Each pair comes up twice, once from either item, and this test drops the second when both
    // give the same name. It also keeps a repeated call from adding the same tracks again.
    for (std::uint32_t r = 0; r < routePoints.count && !known; ++r) {
      const QELRoutePoint* existing = routePoints.items[r];
      known = existing != nullptr && existing->station == exit->station && existing->name == name;
    }
    if (known) continue;

    QELRoutePoint* point = NewRoutePoint(routePoints, true);
    point->type = kRoutePointStationTrack;
    point->station = exit->station;
    point->name = name;
    SetFromItem(point->point1, *item);
    SetFromItem(point->point2, *linked);
    // Both bytes point from point1 to point2: items at 300 and 100 give 1, at 100 and 300 give 0.
    // FindNextRoutePointAhead and GetRoutePointPositionFrom rely on this to choose between the
    // ends.
    const std::uint8_t direction = linked->offset < item->offset ? 1 : 0;
    point->point1.direction = direction;
    point->point2.direction = direction;
    MarkRouteDataModified();
    ++added;
  }
  return added;
}
