// Laying, putting on and taking off the track, moving and re-laying trains.
#include "dispatch/train_movement.h"

#include <cmath>

#include "dispatch/movement_authority.h"
#include "dispatch/route_setting_engine.h"
#include "dispatch/train_net_link.h"
#include "dispatch/trains.h"
#include "route/data/route_points.h"
#include "route/msts/route_context.h"
#include "route/msts/world_position.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_path.h"
#include "route/track/track_position.h"
#include "route/track/track_queries.h"

namespace {

constexpr double kNearPointSq = 10.24 * 10.24;
constexpr float kUnlockBeyond_m = 5.0f;
constexpr float kDirectionSpeed = 0.2f;  // m/s: slower, the leading end stays as it was
constexpr float kProbeReach_m = 100000.0f;
// Ends that touch are one point reached by moves of their own, whose float
// offsets may differ in the last digits: so near still counts as touching.
constexpr float kTouching_m = 0.005f;

// target := from moved by distance, only when the move succeeds (a failed
// move leaves a position half-walked).
bool MoveInto(TrackPosition& target, const TrackPosition& from, double distance, std::int32_t lockMode) {
  TrackPosition moved = from;
  if (!MoveTrackPosition(moved, static_cast<float>(distance), lockMode)) return false;
  target = moved;
  return true;
}

bool OnTrack(const MultTrain& train) { return (train.flags & kTrainOnTrack) != 0; }

// Links follow their positions only while the train is on the track.
void Follow(const MultTrain& train, OccupancyLink& link) {
  if (OnTrack(train)) RelinkWhenMoved(link);
}

// How far ahead of from, the way it faces and through the junctions as set,
// the point of to lies, when within reach; sameWay tells whether the walk
// passes it the way to faces.
bool DistanceAhead(const TrackPosition& from, const TrackPosition& to, float reach, float& distance, bool& sameWay) {
  TDBNode* node = from.node;
  std::uint8_t travel = from.direction == 0 ? 1 : 0;
  float walked = 0;
  const std::uint64_t stepLimit = 2ull * trackNodeCount + 2;
  for (std::uint64_t steps = 0; node != nullptr && steps < stepLimit && walked <= reach; ++steps) {
    if (node->type == kNodeVector) {
      const bool towardEnd = travel != 0;
      const float entry = steps == 0 ? from.nodeOffset : (towardEnd ? 0 : node->length);
      const float ahead = towardEnd ? to.nodeOffset - entry : entry - to.nodeOffset;
      if (node == to.node && ahead >= 0 && walked + ahead <= reach) {
        distance = walked + ahead;
        sameWay = towardEnd == (to.direction == 0);
        return true;
      }
      walked += towardEnd ? node->length - entry : entry;
    }
    node = NextNodeThroughPin(node, travel);
  }
  return false;
}

// Whether a train laid with its tail at tail and of that length stands clear
// of the other trains: no end, car or trailing junction set against it
// ahead within its length (ends within kTouching_m of its own touch them),
// and its tail not within another train, whose links may all lie outside a
// short train.
bool StandsClear(const MultTrain& train, const TrackPosition& tail, float length) {
  TrackPosition from = tail;
  if (!MoveTrackPosition(from, kTouching_m, kLockNone)) return false;  // the track ends at its tail
  float distance = 0;
  if (DistanceToNextOccupant(from, kSideAhead, distance, length - 2 * kTouching_m) != kOccupantNone) return false;
  for (const MultTrain* other = trainList; other != nullptr; other = other->next) {
    if (other == &train || !OnTrack(*other) || other->carCount == 0) continue;
    const float otherLength = TrainGetHeadOffset(*other);
    bool sameWay = false;
    if (!DistanceAhead(other->tail, tail, otherLength, distance, sameWay)) continue;
    // The same way, its body runs on over the other's; the other way, back over it.
    if (sameWay ? distance < otherLength - kTouching_m : distance > kTouching_m) return false;
  }
  return true;
}

}  // namespace

bool TrainPlaceAt(MultTrain& train, const TrackPosition& tail, bool reset) {
  if (reset) train.speed = 0;
  train.tail = tail;
  if (tail.node == nullptr) return true;
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    MultWagon& car = *train.cars[i];
    if (!MoveInto(car.position, train.tail, car.offset, kLockNone)) return false;
    if (reset) {
      car.speed = 0;
      car.acceleration = 0;
    }
  }
  const MultWagon* car0 = TrainGetCar(train, 0);
  const double reach = car0 != nullptr ? car0->offset + HeadSideCoupler(*car0) + car0->length * 0.5 : 0.0;
  return MoveInto(train.head, train.tail, reach, kLockNone);
}

bool TrainPlaceAtReset(MultTrain& train, const TrackPosition& tail) { return TrainPlaceAt(train, tail, true); }

bool TrainIsNearPoint(const MultTrain& train, const WorldPosition& point, const TrackPosition* placingCursor) {
  const MultWagon* car0 = TrainGetCar(train, 0);
  if (car0 == nullptr) return false;
  WorldPosition test;
  if (train.tail.node != nullptr) {
    test = car0->position.position;
  } else if (placingCursor != nullptr) {
    TrackPosition at;
    if (!MoveInto(at, *placingCursor, car0->offset, kLockNone)) return false;
    test = at.position;
  } else {
    return false;
  }
  return PlaneDistanceSq(test, point) <= kNearPointSq;
}

bool TrainPutOnTrack(MultTrain& train) {
  const MultWagon* car0 = TrainGetCar(train, 0);
  if (car0 == nullptr || car0->position.node == nullptr) return false;
  const float length = TrainGetHeadOffset(train);
  if (!StandsClear(train, train.tail, length)) return false;
  // A train whose head would lie beyond the end of the track stays off it.
  TrackPosition head = train.tail;
  if (!MoveTrackPosition(head, length, kLockNone)) return false;

  for (std::uint32_t i = 0; i < train.carCount; ++i) RelinkOccupancy(&train.cars[i]->link);
  RelinkOccupancy(&train.tailLink);
  head = train.tail;
  MoveTrackPosition(head, length, kLockSet);
  train.head = head;
  RelinkOccupancy(&train.headLink);

  train.postLimit = routeSpeedLimit;
  TrackPosition behind = train.tail;
  float postDistance = 0;
  if (const SpeedPostItem* post = FindNextSpeedLimit(behind, kSideBehind, 1, postDistance, 0, train.service))
    train.postLimit = post->speed;

  if (train.type == kTrainTraffic && train.speed != 0) train.flags |= kTrainStarted;
  train.flags |= kTrainOnTrack;
  TrainNetLink& net = TrainNet();
  net.SendTrainPlaced(train, 0);
  net.SendTrainPosition(train, 0, 0);
  return true;
}

void TrainTakeOffTrack(MultTrain& train) {
  if (train.tail.node == nullptr) return;
  const MultWagon* car0 = TrainGetCar(train, 0);
  const double reach = car0 != nullptr ? car0->offset + car0->coupler2Length : 0.0;
  TrackPosition front = train.tail;
  if (MoveTrackPosition(front, static_cast<float>(reach), kLockClear))
    UnlockJunctionsBehind(front, static_cast<float>(reach) + kUnlockBeyond_m);

  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    MultWagon& car = *train.cars[i];
    UnlinkOccupancy(car.link);
    car.flags &= ~kCarDerailed;
  }
  UnlinkOccupancy(train.tailLink);
  UnlinkOccupancy(train.headLink);
  ReleaseTrainPath(train, false);
  train.speed = 0;
  train.flags &= ~(kTrainOnTrack | kTrainStarted);
  TrainNet().SendTrainRemoved(train, 0);
  CancelTrainRouteSettings(train, false);
}

bool TrainMove(MultTrain& train, float distance, float acceleration) {
  if (!std::isfinite(distance)) return false;
  bool moved = true;
  TrackPosition head = train.head;
  TrackPosition tail = train.tail;
  auto stop = [&] {
    train.speed = 0;
    distance = 0;
    acceleration = 0;
    moved = false;
  };
  // The leading end locks the junctions it enters, the trailing end unlocks
  // those it leaves. A train is never torn apart: when the second end can't
  // follow, both keep where they stood.
  TrackPosition& leading = distance >= 0 ? head : tail;
  TrackPosition& trailing = distance >= 0 ? tail : head;
  if (distance != 0) {
    if (!MoveTrackPosition(leading, distance, kLockSet)) {
      leading = distance >= 0 ? train.head : train.tail;
      stop();
    }
    if (!MoveTrackPosition(trailing, distance, kLockClear)) {
      head = train.head;
      tail = train.tail;
      stop();
    }
  }
  train.head = head;
  train.tail = tail;
  Follow(train, train.headLink);
  Follow(train, train.tailLink);

  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    MultWagon& car = *train.cars[i];
    car.speed = train.speed;
    car.acceleration = acceleration;
    if (distance == 0) continue;
    MoveInto(car.position, train.tail, car.offset, kLockNone);
    Follow(train, car.link);
  }
  return moved;
}

void TrainSyncCarPositions(MultTrain& train) {
  Follow(train, train.tailLink);
  if (train.carCount > 0) {
    MultWagon& last = *train.cars[train.carCount - 1];
    MoveInto(last.position, train.tail, last.offset, kLockNone);
    Follow(train, last.link);
    for (std::uint32_t i = train.carCount - 1; i-- > 0;) {
      MultWagon& car = *train.cars[i];
      const MultWagon& behind = *train.cars[i + 1];
      MoveInto(car.position, behind.position, car.offset - behind.offset, kLockNone);
      Follow(train, car.link);
    }
    const MultWagon& car0 = *train.cars[0];
    double reach = car0.length * 0.5;
    if ((car0.flags & kCarFlipped) != 0) reach += CouplerReach(car0.coupler1Length, car0.coupler1Rigid);
    MoveInto(train.head, car0.position, reach, kLockNone);
    Follow(train, train.headLink);
  }
  if (!train.path) {
    if (train.speed > kDirectionSpeed) train.flags &= ~kTrainTailLeads;
    if (train.speed < -kDirectionSpeed) train.flags |= kTrainTailLeads;
  }
}

void TrainDistanceToPathEnd(MultTrain& train) {
  if (!train.path) return;
  const bool tailLeads = (train.flags & kTrainTailLeads) != 0;
  const TrackPosition& end = tailLeads ? train.tail : train.head;
  const std::uint8_t travel = tailLeads ? end.direction : (end.direction == 0 ? 1 : 0);
  train.pathLength = -1;
  TrPathNode* last = TrPathTail(*train.path);
  if (last == nullptr || end.node == nullptr) return;
  if (last->position.node == end.node) {
    train.pathLength = travel != 0 ? last->position.nodeOffset - end.nodeOffset : end.nodeOffset - last->position.nodeOffset;
    return;
  }
  std::uint8_t beyondTravel = travel;
  TDBNode* beyond = NextNodeThroughPin(end.node, beyondTravel);
  if (beyond == nullptr || beyond->type != kNodeJunction) return;
  const TrPathNode* junction = FindPathNodeAtJunction(*train.path, beyond, last, 0, -1);
  if (junction == nullptr) return;
  const float rest = travel != 0 ? end.node->length - end.nodeOffset : end.nodeOffset;
  train.pathLength = (last->distance - junction->distance) + rest;
}

QELRoutePoint* TrainProbeFromEnd(const MultTrain& train, bool fromTail) {
  TrackPosition probe = fromTail ? train.tail : train.head;
  if (!fromTail) probe.direction ^= 1;
  return FindNextRoutePointAhead(probe, kProbeReach_m, 0);
}
