// The route-setting engine.
#include "dispatch/route_setting_engine.h"

#include <cmath>
#include <vector>

#include "dispatch/look_ahead.h"
#include "dispatch/movement_authority.h"
#include "dispatch/route_setting_net_link.h"
#include "dispatch/route_settings.h"
#include "dispatch/trains.h"
#include "platform/wide_format.h"
#include "route/data/route_data.h"
#include "route/data/route_points.h"
#include "route/msts/console_link.h"
#include "route/signals/signal_control.h"
#include "route/track/path_search.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"
#include "route/track/track_queries.h"

namespace {

constexpr std::int32_t kContinuityJunctionLimit = 32;
constexpr std::uint8_t kBothDirections = kSearchAlongNode | kSearchAgainstNode;
constexpr float kOccupationBehind_m = 40.0f;
constexpr float kOccupationMargin_m = 80.0f;
constexpr float kCloseApproachSeconds = 300.0f;
constexpr float kPartlySetCloseApproach_m = 200.0f;

// A walk over a track that loops back ends after this many nodes.
std::uint64_t WalkStepLimit() { return 2ull * trackNodeCount + 2; }

// Turns a direction byte into the travel flag the node walks take: direction 0 gives 1, toward the
// node's end, and any other gives 0.
std::uint8_t TravelOf(const TrackPosition& p) { return p.direction == 0 ? 1 : 0; }

bool OnTrack(const MultTrain& train) { return (train.flags & kTrainOnTrack) != 0; }

bool IsShuntingRoute(const QELTrainRoute* route) { return (route->flags & kTrainRouteShunting) != 0; }

// The train an occupancy link belongs to: the owner of a train's end, or
// the train whose car it is (car links have no owner).
const MultTrain* OccupantTrain(const OccupancyLink* link) {
  if (link->owner != nullptr) return static_cast<const MultTrain*>(link->owner);
  // Car links are matched by address, so the link must be the one in the node's list and not a
  // copy. The result is null when no listed train has it.
  for (const MultTrain* train = trainList; train != nullptr; train = train->next) {
    for (std::uint32_t i = 0; i < train->carCount; ++i) {
      if (train->cars[i] && &train->cars[i]->link == link) return train;
    }
  }
  return nullptr;
}

enum class ScanResult { Clear, Found, Blocked };

// The stretch from A (in its direction) up to B through the junctions as they
// lie: whether an occupant that `counts` stands on it, its offset along the
// node within the stretch (both bounds included). A missing next node is
// `ending`.
template <typename Counts>
ScanResult ScanStretch(const TrackPosition& a, const TrackPosition& b, ScanResult ending, Counts counts) {
  TDBNode* node = a.node;
  std::uint8_t travel = TravelOf(a);
  const std::uint64_t limit = WalkStepLimit();
  for (std::uint64_t steps = 0; steps < limit; ++steps) {
    if (node == nullptr) return ending;
    if (node->type == kNodeVector && node->occupants != nullptr) {
      const bool forward = travel != 0;
      float lo = 0;
      float hi = node->length;
      // Both cuts can fall on one node: travelling toward the end with A at 100 and B at 400 on
      // it, only occupants from 100 to 400 are looked at.
      if (node == a.node) (forward ? lo : hi) = a.nodeOffset;
      if (node == b.node) (forward ? hi : lo) = b.nodeOffset;
      for (const OccupancyLink* link = node->occupants; link != nullptr; link = link->next) {
        if (link->position == nullptr) continue;
        const float offset = link->position->nodeOffset;
        if (offset >= lo && offset <= hi && counts(*link, travel)) return ScanResult::Found;
      }
    }
    // Tested after the occupants, so B's own node is looked at before the stretch is called clear.
    if (node == b.node) return ScanResult::Clear;
    node = NextNodeThroughPin(node, travel);
  }
  return ScanResult::Clear;
}

// Whatever stands between the two points counts, the asking train's own cars included, because no
// train is compared here.
bool DestinationTrackTaken(const QELRoutePoint& to) {
  return ScanStretch(to.point1, to.point2, ScanResult::Clear,
                     [](const OccupancyLink&, std::uint8_t) { return true; }) == ScanResult::Found;
}

// Another train's car running against the walk from A.
bool OpposingLineTaken(const TrackPosition& a, const TrackPosition& b, const MultTrain* train) {
  const std::uint8_t w = TravelOf(a);
  return ScanStretch(a, b, ScanResult::Clear, [train, w](const OccupancyLink& link, std::uint8_t) {
           const MultTrain* other = OccupantTrain(&link);
           if (other == nullptr || other == train) return false;
           // The way the car's train runs, from the car's direction and the leading end. With w =
           // 1, a car of direction 1 gives f = 0 and opposes; if its tail leads, f becomes 1 and
           // it does not.
           std::uint8_t f = link.position->direction == 0 ? 1 : 0;
           if ((other->flags & kTrainTailLeads) != 0) f ^= 1;
           return f != w;
         }) == ScanResult::Found;
}

// Another driven or traffic train between A and the route's entry, or no way there.
bool ApproachBlocked(const TrackPosition& a, const TrackPosition& b, const MultTrain* train) {
  // A track that ends before the entry returns Blocked, and the comparison with Clear treats that
  // like a train in the way. Trains of other types than player and traffic do not hold the route
  // back.
  return ScanStretch(a, b, ScanResult::Blocked, [train](const OccupancyLink& link, std::uint8_t) {
           const MultTrain* other = OccupantTrain(&link);
           return other != nullptr && other != train &&
                  (other->type == kTrainPlayer || other->type == kTrainTraffic);
         }) != ScanResult::Clear;
}

// Whether a car of a train other than `train` stands on the node.
bool OtherTrainOnNode(const TDBNode& node, const MultTrain* train) {
  for (const OccupancyLink* link = node.occupants; link != nullptr; link = link->next) {
    // An occupant whose train is not found gives null, so it counts as another train as long as
    // train itself is not null.
    if (OccupantTrain(link) != train) return true;
  }
  return false;
}

std::uint32_t PointCount(const QELTrainRoutePath& path) {
  return std::min<std::uint32_t>(path.pointCount, static_cast<std::uint32_t>(path.points.size()));
}

// Point k of a run over the path (from the last backwards when reversed).
const TrackPosition& RunPoint(const QELTrainRoutePath& path, bool reversed, std::uint32_t k) {
  // In a reversed run over 4 points, k = 0 gives index 3 and k = 3 gives index 0. k must stay
  // below PointCount, or the unsigned subtraction wraps around.
  return path.points[reversed ? PointCount(path) - 1 - k : k];
}

// Covers the run's points from `from` up to but not including `to`. Junctions that already lie
// right are not switched again, so repeating a call after a failed attempt does no harm to them.
void ThrowPoints(const QELTrainRoutePath& path, bool reversed, std::uint32_t from, std::uint32_t to,
                 const MultTrain* train) {
  for (std::uint32_t k = from; k < to && k < PointCount(path); ++k) {
    const TrackPosition& point = RunPoint(path, reversed, k);
    if (point.node != nullptr && point.node->selectedBranch != point.sectionIndex)
      SwitchJunction(point.node, static_cast<std::int32_t>(point.sectionIndex), train);
  }
}

// The points must be thrown before this call, because SetTrainPath follows the junctions as they
// lie. It returns nothing and drops the old path first, so a path being there afterwards means the
// new authority was built. The target is a copy because its direction byte is overwritten with the
// leading end.
bool GiveAuthority(const MultRouteSetting& setting, TrackPosition target) {
  target.direction = setting.tailLeads;
  SetTrainPath(*setting.train, target, true, true, true);
  return setting.train->path != nullptr;
}

// The state is written before the message goes out, so the message is sent from a setting that
// already has its new state.
void SetState(MultRouteSetting& setting, std::uint8_t state) {
  setting.state = state;
  RouteSettingNet().SendRouteSettingState(setting);
}

// A shunting route, or one to a shunting point, may lead onto track where other stock stands, so
// only its junctions are tested for occupation.
bool OccupantTestOn(const MultRouteSetting& setting) {
  return (setting.to->flags & kRoutePointShunting) == 0 && !IsShuntingRoute(setting.route);
}

// Whether a listed setting has the point as its destination.
bool SettingEndsAt(const QELRoutePoint* point) {
  for (const MultRouteSetting* s = routeSettings; s != nullptr; s = s->next) {
    if (s->to == point) return true;
  }
  return false;
}

// The route's far end (end) and the next route point beyond it (beyond, moved
// there); null when there is none.
const QELRoutePoint* PointBeyondRoute(const MultRouteSetting& setting, TrackPosition& end, TrackPosition& beyond) {
  GetTrainRouteEndPosition(end, setting.route, setting.reversed, 1);
  // The search moves its start position, so it works on a copy and `end` stays at the route's far
  // end for the caller.
  beyond = end;
  return FindNextRoutePointAhead(beyond, 0, 0);
}

// The paths of the route in the array's order.
template <typename Visit>
void ForEachRoutePath(const QELTrainRoute* route, Visit visit) {
  for (std::uint32_t i = 0; i < trainRoutePaths.count; ++i) {
    QELTrainRoutePath* path = trainRoutePaths.items[i];
    // The visitor returns true to stop and false to try the next path, so earlier paths in the
    // array are preferred.
    if (path != nullptr && path->route == route && visit(*path)) return;
  }
}

// A train's routes are set in order. An earlier setting that is waiting or only partly set holds
// the later ones back, and so does one with holdNext. One that has become passed is deleted at the
// end of the same ProcessRouteSettings run and no longer holds anything in the next.
bool MayGoOn(const MultRouteSetting& setting) {
  const MultRouteSetting* earlier = PrevTrainRouteSetting(&setting);
  return earlier == nullptr || ((earlier->state == kRouteSettingSet || earlier->state == kRouteSettingOccupied) &&
                                earlier->holdNext == 0);
}

// Tests the line beyond, then the approach, then tries each path as a whole, and at last, for a
// composite route, in part. A test that fails just returns: the setting stays waiting and is tried
// again on the next run of ProcessRouteSettings.
void ProcessWaiting(MultRouteSetting& s) {
  if (!MayGoOn(s)) return;
  MultTrain& train = *s.train;
  const MultRouteSetting* earlier = PrevTrainRouteSetting(&s);

  if ((s.to->flags & kRoutePointCheckOpposing) != 0) {
    // A train coming the other way on the line beyond the route: set for, or on it.
    TrackPosition end, beyond;
    // A setting that ends at the next point beyond would bring a train toward this route. When no
    // such point exists, only the occupants of the track beyond can hold the route back.
    if (const QELRoutePoint* next = PointBeyondRoute(s, end, beyond)) {
      if (SettingEndsAt(next)) return;
    } else {
      GetPositionBeyondRoute(beyond, s.route, s.reversed, 0);
    }
    if (OpposingLineTaken(end, beyond, &train)) return;
  }

  if (s.from->type == kRoutePointExit && !IsShuntingRoute(s.route)) {
    TrackPosition a;
    // With no earlier setting the look starts at the train's tail in the way it runs, so the
    // direction is turned when the tail leads. Otherwise it starts where the earlier route will
    // have brought the train.
    if (earlier == nullptr) {
      a = train.tail;
      if (s.tailLeads != 0) a.direction ^= 1;
    } else {
      GetTrainRouteEndPosition(a, earlier->route, earlier->reversed, 1);
      // Its whole node is looked at.
      if (a.node != nullptr) a.nodeOffset = a.direction == 0 ? 0.0f : a.node->length;
    }
    if (ApproachBlocked(a, s.from->point1, &train)) return;
  }

  const bool occupants = OccupantTestOn(s);
  ForEachRoutePath(s.route, [&](QELTrainRoutePath& path) {
    std::uint16_t index = 0;
    // A full test takes all points or none, so the stored order serves for a reversed setting as
    // well.
    if (!CheckTrainRoutePathFree(path, false, false, occupants, &train, index, nullptr)) return false;
    ThrowPoints(path, false, 0, PointCount(path), &train);
    TrackPosition target;
    GetPositionBeyondRoute(target, s.route, s.reversed, 1);
    // If no authority can be built, the setting stays waiting although its points are thrown.
    if (GiveAuthority(s, target)) {
      s.path = &path;
      SetState(s, kRouteSettingSet);
    }
    return true;  // the trial ends at the first free path
  });

  // Only composite routes may be set piece by piece; the others wait until a whole path is free.
  if (s.state == kRouteSettingSet || (s.route->flags & kTrainRouteComposite) == 0) return;
  ForEachRoutePath(s.route, [&](QELTrainRoutePath& path) {
    // The check starts at pointsSet and moves it when it succeeds. It is zeroed for each path so
    // that a trial on one path cannot make the next skip its first junctions.
    s.pointsSet = 0;
    TrackPosition target;
    if (!CheckTrainRoutePathFree(path, s.reversed != 0, true, occupants, &train, s.pointsSet, &target)) return false;
    // A run that met no route point gives no place to stop at.
    if (target.node == nullptr) return false;
    ThrowPoints(path, s.reversed != 0, 0, s.pointsSet, &train);
    if (GiveAuthority(s, target)) {
      s.path = &path;
      SetState(s, kRouteSettingPartlySet);
    }
    return true;
  });
}

// Carries a partly set route on from the first point not yet set. The authority keeps its first
// target until all points are thrown; only then is it built anew to the end of the route.
void ProcessPartlySet(MultRouteSetting& s) {
  if (s.path == nullptr) return;
  // The check moves pointsSet, so the old value is kept to throw just the new points. With 6
  // points, 2 set and the way free to 4, points 2 and 3 are thrown and the setting stays partly
  // set.
  const std::uint16_t first = s.pointsSet;
  TrackPosition scratch;
  if (!CheckTrainRoutePathFree(*s.path, s.reversed != 0, true, OccupantTestOn(s), s.train, s.pointsSet, &scratch))
    return;
  ThrowPoints(*s.path, s.reversed != 0, first, s.pointsSet, s.train);
  if (s.pointsSet < PointCount(*s.path)) return;
  TrackPosition target;
  GetPositionBeyondRoute(target, s.route, s.reversed, 1);
  if (GiveAuthority(s, target)) SetState(s, kRouteSettingSet);
}

// Whether the train stands on the route: a junction of the path within 40 m
// of either end of the train, or the train between two of its junctions.
bool RouteOccupied(const MultRouteSetting& s) {
  QELTrainRoutePath& path = *s.path;
  const MultTrain& train = *s.train;
  TrackPosition t = train.tail;
  // Starting 40 m behind the tail lets one forward walk cover the stretch behind the train, the
  // train itself and the stretch before it.
  MoveTrackPosition(t, -kOccupationBehind_m, kLockNone);
  if (t.node == nullptr) return false;

  std::uint8_t forward = TravelOf(t);
  std::uint8_t backward = t.direction;
  // Catches a train standing between two junctions of the path when both are too far away for the
  // distance walk below.
  const TDBNode* ahead = FindNextNodeOfType(t.node, forward, kNodeJunction, false);
  const TDBNode* behind = FindNextNodeOfType(t.node, backward, kNodeJunction, false);
  if (ahead != nullptr && behind != nullptr && FindTrainRoutePathPoint(path, ahead) != nullptr &&
      FindTrainRoutePathPoint(path, behind) != nullptr)
    return true;

  // The margin is 80 m because the walk starts 40 m behind the tail: a head offset of 200 gives a
  // limit of 280, which ends 40 m beyond the head.
  const float limit = TrainGetHeadOffset(train) + kOccupationMargin_m;
  std::uint8_t travel = TravelOf(t);
  TDBNode* node = t.node;
  float sum = 0;
  if (node->type == kNodeVector) sum = travel != 0 ? node->length - t.nodeOffset : t.nodeOffset;
  const std::uint64_t steps = WalkStepLimit();
  // sum is the distance to the far side of the current node, so it is tested before stepping on.
  // With a limit of 280, a junction 150 m away is looked at; a 200 m node after it makes the sum
  // 350 and ends the walk.
  for (std::uint64_t k = 0; k < steps && sum <= limit; ++k) {
    node = NextNodeThroughPin(node, travel);
    if (node == nullptr) return false;
    if (node->type == kNodeJunction) {
      if (FindTrainRoutePathPoint(path, node) != nullptr) return true;
    } else if (node->type == kNodeVector) {
      sum += node->length;
    }
  }
  return false;
}

void ProcessSetOrOccupied(MultRouteSetting& s) {
  if (s.path == nullptr) return;
  for (const TrackPosition& point : s.path->points) {
    // Junctions the train no longer holds are skipped, so they may be thrown for another route
    // without upsetting this one. A held junction that lies otherwise than the path needs sends
    // the setting back to waiting, to look for a path afresh.
    if (point.node == nullptr || !TrainHoldsJunction(*s.train, point.node)) continue;
    if (point.node->selectedBranch != point.sectionIndex) {
      s.path = nullptr;
      s.pointsSet = 0;
      SetState(s, kRouteSettingWaiting);
      return;
    }
  }
  // The state goes from set to occupied to passed, one step a run. A train that has not yet
  // reached a set route is not on it either, so only a setting that was occupied can become
  // passed.
  const bool occupied = RouteOccupied(s);
  if (s.state == kRouteSettingSet && occupied)
    SetState(s, kRouteSettingOccupied);
  else if (s.state == kRouteSettingOccupied && !occupied)
    SetState(s, kRouteSettingPassed);
}

bool Ask(std::u16string_view question, std::u16string_view caption) {
  return Console().MessageBox(question, caption, mb::kYesNo | mb::kIconQuestion) == mb::kIdYes;
}

}  // namespace

// Runs over the points from index on, and succeeds when all are free, with index set to the count.
// With partial it also succeeds when something blocks after a route point was met; index then
// tells how many points may be thrown, and position where to stop. On failure index is unchanged.
bool CheckTrainRoutePathFree(QELTrainRoutePath& path, bool reversed, bool partial, bool checkOccupants,
                             const MultTrain* train, std::uint16_t& index, TrackPosition* position) {
  const std::uint32_t count = PointCount(path);
  bool reached = false;
  std::uint16_t reachedIndex = 0;
  for (std::uint32_t k = index; k < count; ++k) {
    const TrackPosition& point = RunPoint(path, reversed, k);
    TDBNode* junction = point.node;
    bool blocks = junction == nullptr || junction->locked != 0 || NodeOccupiedByOtherTrain(junction, train);
    // The last point is left out because the track beyond it no longer lies between two junctions
    // of the path.
    if (!blocks && k + 1 < count && (checkOccupants || partial)) {
      // The track beyond the junction the way the run passes it.
      std::uint8_t travel = (point.direction != 0) == reversed ? 1 : 0;
      // A point with direction 0 gives travel 1 in a forward run and 0 in a reversed one; any
      // other direction gives the opposite.
      const TDBNode* beyond = NextNodeThroughBranch(junction, travel, point.sectionIndex);
      if (beyond == nullptr || beyond->type != kNodeVector) return false;
      if (checkOccupants && OtherTrainOnNode(*beyond, train)) blocks = true;
      if (!blocks && partial) {
        for (std::uint32_t i = 0; i < routePoints.count; ++i) {
          const QELRoutePoint* rp = routePoints.items[i];
          if (rp == nullptr) continue;
          // A station track has two ends and may be met at either, depending on the way of the
          // run. Other points are known by their first position alone.
          if (rp->point1.node != beyond && !(rp->type == kRoutePointStationTrack && rp->point2.node == beyond))
            continue;
          reached = true;
          // A count of points, not the index of one: a route point met beyond k = 1 allows points
          // 0 and 1 to be thrown. Each later find overwrites it, so the farthest route point
          // before the block wins.
          reachedIndex = static_cast<std::uint16_t>(k + 1);
          if (position != nullptr) {
            TrackPosition from = point;
            if (reversed) from.direction ^= 1;
            GetRoutePointPositionFrom(*position, rp, from, 1);
          }
          break;
        }
      }
    }
    if (blocks) {
      // With 5 points, a route point met after k = 1 and a block at k = 3, index becomes 2 and the
      // junction at k = 2 is left alone.
      if (partial && reached) {
        index = reachedIndex;
        return true;
      }
      return false;
    }
  }
  // In a partial run that met no route point, position has not been written, so callers must look
  // at its node before using it.
  index = static_cast<std::uint16_t>(count);
  return true;
}

// Checks a new setting and hands it to AddRouteSetting; points and signals are left to
// ProcessRouteSettings. noQuestion skips only the question about an occupied track, and the other
// tests still refuse. The train is stored in the setting before most of them, so a refused setting
// may carry one.
bool SetTrainRoute(MultRouteSetting* setting, std::uint32_t trainId, std::u16string& error, bool noQuestion,
                   bool fromServer) {
  if (setting == nullptr) return false;
  MultTrain* train = FindTrainById(trainId, trainList);
  if (train == nullptr) {
    error = u"Не найден поезд для задания маршрута";
    return false;
  }
  setting->train = train;
  if (setting->route == nullptr || setting->from == nullptr || setting->to == nullptr) {
    error = u"Неизвестная ошибка";
    return false;
  }
  const QELRoutePoint& to = *setting->to;
  const QELRoutePoint& from = *setting->from;

  if ((to.flags & kRoutePointCheckOpposing) != 0) {
    TrackPosition end, beyond;
    const QELRoutePoint* next = PointBeyondRoute(*setting, end, beyond);
    // Only settings are compared here. Trains already on the line do not refuse the request;
    // ProcessWaiting makes the route wait for them.
    if (next != nullptr && SettingEndsAt(next)) {
      error = u"На перегон задан маршрут встречному поезду";
      return false;
    }
  }
  // The question stands last in the condition, so the user is asked only when the track is really
  // taken and the answer matters.
  if (to.type == kRoutePointStationTrack && !IsShuntingRoute(setting->route) && !noQuestion &&
      DestinationTrackTaken(to) &&
      !Ask(u"Путь " + to.name + u" занят поездом. Все равно задать маршрут?", u"Задание маршрута")) {
    error = u"Путь занят";
    return false;
  }
  // A further route must be reachable from the end of the train's last one, within 32 junctions
  // and in either direction. A train without settings skips this test.
  if (const MultRouteSetting* last = FindTrainRouteSetting(trainId, -1)) {
    TrackPosition end;
    GetTrainRouteEndPosition(end, last->route, last->reversed, 1);
    TrackPosition start = end;
    bool connected = FindPath(start, from.point1, kContinuityJunctionLimit, kBothDirections) != nullptr;
    if (!connected && from.type == kRoutePointStationTrack) {
      // Set back to the route's end, so the second search does not depend on what the first did to
      // its start.
      start = end;
      connected = FindPath(start, from.point2, kContinuityJunctionLimit, kBothDirections) != nullptr;
    }
    if (!connected) {
      error = u"Не найден путь от предыдущей точки пути до нового маршрута";
      return false;
    }
  }
  if (AddRouteSetting(setting, fromServer)) return true;
  // The state in which the failed call left the setting tells a refusal by the server from a
  // missing answer.
  switch (setting->state) {
    case kRouteSettingRefused:
      error = u"Ошибка при задании маршрута на сервере";
      break;
    case kRouteSettingAwaitingServer:
      error = u"Сервер не ответил на запрос о задании маршрута";
      break;
    default:
      error = u"Неизвестная ошибка";
      break;
  }
  return false;
}

// Asks or refuses first, then takes back the authority, then removes the setting. Nothing is
// changed until the questions are answered. For a train that is off the track or missing, the
// questions and the authority are skipped and the setting is simply removed.
bool CancelRouteSetting(MultRouteSetting* setting, std::u16string& error, bool force, bool send, bool fromServer) {
  if (!IsRouteSettingListed(setting)) return false;
  error.clear();
  MultTrain* train = setting->train;
  const bool onTrack = train != nullptr && OnTrack(*train);
  if (onTrack) {
    const float speed = std::fabs(train->speed);
    const float approach = setting->approachDistance;
    // The limit grows with speed: at 20 m/s the user is asked within 6000 m of the route. For a
    // standing train it is 0, so a route still ahead is cancelled without a question.
    if (setting->state == kRouteSettingSet && !force && approach <= speed * kCloseApproachSeconds &&
        !Ask(platform::FormatWide(u"Поезд в %0.0fм от маршрута. Все равно отменить?", approach), u"Отмена маршрута")) {
      error = u"Поезд слишком близко к маршруту";
      return false;
    }
    if (setting->state == kRouteSettingPartlySet && !force && train->speed != 0 &&
        approach < kPartlySetCloseApproach_m &&
        !Ask(u"Поезд движется и уже занял часть маршрута. Все равно отменить?", u"Отмена маршрута")) {
      error = u"Поезд слишком близко к маршруту";
      return false;
    }
    // Unlike the two questions above, this refusal does not look at force.
    if (setting->state == kRouteSettingOccupied) {
      error = u"Маршрут уже занят поездом";
      return false;
    }
  }
  if (onTrack && setting->state >= kRouteSettingSet && setting->state <= kRouteSettingPassed) {
    ReleaseTrainPath(*train, send);
    // The release took away the train's whole authority, so the part up to the end of the earlier
    // route must be given again.
    if (const MultRouteSetting* earlier = PrevTrainRouteSetting(setting)) {
      // The train runs the earlier route with its own leading end.
      TrackPosition target;
      GetPositionBeyondRoute(target, earlier->route, earlier->reversed, 1);
      target.direction = earlier->tailLeads;
      SetTrainPath(*train, target, true, send, true);
    }
  }
  // Without send the setting leaves only the local list and no removal is passed on.
  if (!send) {
    DeleteRouteSetting(setting, routeSettings);
    return true;
  }
  return RemoveRouteSetting(setting, fromServer);
}

void CancelTrainRouteSettings(MultTrain& train, bool send) {
  // A dispatcher client's removal handles received messages while it waits,
  // which may change the list: the train's settings are looked up by id.
  std::vector<std::uint32_t> ids;
  // The ids are collected before the first cancellation, because each one may delete settings and
  // break a walk over the list.
  for (const MultRouteSetting* s = routeSettings; s != nullptr; s = s->next) {
    if (s->train == &train) ids.push_back(s->id);
  }
  std::u16string error;
  for (std::uint32_t id : ids) {
    MultRouteSetting* setting = FindRouteSetting(routeSettings, id);
    // force suppresses the questions, but an occupied setting of a train on the track is still
    // refused and stays in the list.
    if (setting != nullptr && setting->train == &train) CancelRouteSetting(setting, error, true, send, false);
  }
}

// Takes each complete setting one step on, then clears out the passed ones. Deleting waits for a
// second loop so that the first keeps valid links. A later setting can follow in the same run when
// the earlier one of its train was set before it in the list.
void ProcessRouteSettings() {
  for (MultRouteSetting* s = routeSettings; s != nullptr; s = s->next) {
    if (s->train == nullptr || s->route == nullptr || s->from == nullptr || s->to == nullptr) continue;
    switch (s->state) {
      case kRouteSettingWaiting:
        ProcessWaiting(*s);
        break;
      case kRouteSettingPartlySet:
        ProcessPartlySet(*s);
        break;
      case kRouteSettingSet:
      case kRouteSettingOccupied:
        ProcessSetOrOccupied(*s);
        break;
      default:
        break;
    }
  }
  // Their state-4 message has gone: the passed settings leave without a removal.
  for (MultRouteSetting* s = routeSettings; s != nullptr;) {
    // The call's result is taken as the next setting to look at, since the deleted one's own link
    // can no longer be read.
    s = s->state == kRouteSettingPassed ? DeleteRouteSetting(s, routeSettings) : s->next;
  }
}
