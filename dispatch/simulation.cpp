// The simulation step of the trains.
#include "dispatch/simulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dispatch/game_clock.h"
#include "dispatch/look_ahead.h"
#include "dispatch/net_receive_link.h"
#include "dispatch/session_state.h"
#include "dispatch/train_events.h"
#include "dispatch/train_monitor.h"
#include "dispatch/train_movement.h"
#include "dispatch/train_net_link.h"
#include "dispatch/train_split_couple.h"
#include "dispatch/trains.h"
#include "route/msts/console_link.h"
#include "route/track/track_position.h"
#include "route/track/track_queries.h"

namespace {

constexpr std::uint32_t kAspectStopAndProceed = 1;
constexpr float kStopShort_m = 10.0f;          // before a post's or a signal's stop, or another train
constexpr float kJunctionStopShort_m = 40.0f;  // before a trailing junction set against the train
constexpr float kObstacleReach_m = 1000.0f;
constexpr float kCoupleWithin_m = 0.25f;
constexpr float kCreepSpeed = 0.1f;            // m/s up to a train to couple to
constexpr float kCoupleSearchBeyond_m = 100.0f;
constexpr float kCurveReach_m = 3000.0f;
constexpr std::uint32_t kMaxCurves = 10000;  // every curve within the reach, even of the shortest sections
constexpr float kGentlestBrake = 0.7f;         // of the deceleration: braking starts no earlier
constexpr float kGravity = 10.0f;
constexpr float kLooseRestSpeed = 0.002f;
constexpr float kLooseStaticAfter_s = 30.0f;
constexpr float kPlayerPoweredAfter_s = 480.0f;
constexpr float kPlayerColdAfter_s = 1200.0f;
constexpr float kOverspeedHigh = 15.0f;        // m/s above the limit
constexpr float kOverspeedMedium = 5.55f;
constexpr float kOverspeedLow = 2.0f;
constexpr float kMsToKmh = 3.6f;

bool Started(const MultTrain& train) { return (train.flags & kTrainStarted) != 0; }
bool TailLeads(const MultTrain& train) { return (train.flags & kTrainTailLeads) != 0; }
bool TimeElapsed(float dt) { return std::isfinite(dt) && dt > 0; }
float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

// The restrictions a TRAFFIC train obeys: speeds to be reached at distances
// ahead. One already reached lowers the target speed; of those ahead the
// most urgent to brake for is kept.
struct Restrictions {
  float v;       // speed in the leading direction
  float target;  // T
  bool chosen = false;
  float speed = 0, distance = 0, urgency = 0;

  void Add(float s, float d) {
    if (!(d > 0)) {
      if (s < target) target = s;
      return;
    }
    const float u = (v - s) / d;
    if (u > 0 && (!chosen || u > urgency)) {
      chosen = true;
      speed = s;
      distance = d;
      urgency = u;
    }
  }
};

float TargetSpeed(MultTrain& train, float dt) {
  if (!Started(train)) return 0;
  TrainScanAhead(train, &dt);
  float target = train.maxVelocity;
  if (train.postLimit > 0 && train.postLimit < target) target = train.postLimit;
  if (train.signalLimit > 0 && train.signalLimit < target) target = train.signalLimit;
  return target;
}

// Another train or car ahead: stop short of it, creep up to couple, or
// couple when it is touched. A standing train looks the way it leads: were
// it to look only while it moves, a train held short of another would start,
// see it, stop again, and so inch up to it and couple unasked.
void AddObstacle(MultTrain& train, Restrictions& r) {
  if (train.speed == 0 && !(r.target > 0)) return;  // it stays anyway
  const bool forward = train.speed != 0 ? train.speed > 0 : !TailLeads(train);
  float distance = 0;
  const std::int32_t found = DistanceToNextOccupant(forward ? train.head : train.tail,
                                                    forward ? kSideAhead : kSideBehind, distance, kObstacleReach_m);
  if (found == kOccupantNone) return;
  if (found == kOccupantJunctionAgainst) {
    r.Add(0, distance - kJunctionStopShort_m);
    return;
  }
  if (distance >= kCoupleWithin_m) {
    if ((train.flags & kTrainCouplingAllowed) != 0)
      r.Add(kCreepSpeed, distance);
    else
      r.Add(0, distance - kStopShort_m);
    return;
  }
  OccupancyLink& own = forward ? train.headLink : train.tailLink;
  float reach = 0;
  const OccupancyLink* other = FindNextOccupant(&own, reach, forward ? 0 : 1, distance + kCoupleSearchBeyond_m);
  if (other != nullptr && other->owner != nullptr && other->owner != &train) {
    auto& b = *static_cast<MultTrain*>(other->owner);
    if (other == &b.headLink || other == &b.tailLink) {
      TrainCouple(train, b, forward, other == &b.headLink, 0);
      train.flags &= ~(kTrainStarted | kTrainCouplingAllowed);
    }
  }
  r.Add(0, 0);
}

// The curves from the rear end on in the way of travel, up to 3000 m beyond
// car 0; those still under the train limit the target speed at once.
void AddCurves(const MultTrain& train, Restrictions& r) {
  const MultWagon* car0 = TrainGetCar(train, 0);
  if (car0 == nullptr) return;
  const bool tailLeads = TailLeads(train);
  TrackPosition p = tailLeads ? train.head : train.tail;
  const std::int8_t side = tailLeads ? kSideBehind : kSideAhead;
  const auto offset = static_cast<float>(car0->offset);
  const float reach = offset + kCurveReach_m;
  float walked = 0;
  for (std::uint32_t k = 0; k < kMaxCurves && FindNextCurve(p, side, walked, reach); ++k)
    r.Add(CurveSpeedLimitFor(p.radius), walked - offset);
}

}  // namespace

void DriveTrafficTrain(MultTrain& train, float dt) {
  const bool wasMoving = train.speed != 0;
  if (wasMoving) TrainPassItems(train, dt);
  Restrictions r{TailLeads(train) ? -train.speed : train.speed, TargetSpeed(train, dt)};
  const float v = r.v;

  if (train.nextPostLimit >= 0 && train.nextPostLimit <= v) r.Add(train.nextPostLimit, train.postDistance - kStopShort_m);
  const float signalSpeed = train.signalAspect == kAspectStopAndProceed ? 0.0f : train.signalSpeed;
  if (signalSpeed >= 0 && signalSpeed <= v) r.Add(signalSpeed, train.signalDistance - kStopShort_m);
  if (train.pathLength > 0) r.Add(0, train.pathLength);
  AddObstacle(train, r);
  if (v > 0) AddCurves(train, r);

  const float target = r.target;
  const float decel = train.deceleration;
  float a = 0;
  float vNext;
  if (v < 0) {
    a = decel;
    vNext = std::min(v + a * dt, 0.0f);
  } else {
    bool reachesTarget = false;
    if (v > target) {
      a = -decel;
      if (v + a * dt < target) {
        a = (target - v) / dt;
        reachesTarget = true;
      }
    } else if (v < target) {
      a = train.acceleration;
      if (v + a * dt > target) {
        a = (target - v) / dt;
        reachesTarget = true;
      }
    }
    if (r.chosen && r.speed >= 0 && r.speed < v) {
      const float need = (r.speed * r.speed - v * v) / (2 * r.distance);
      if (need < a && need < -kGentlestBrake * decel) {
        a = std::max(need, -decel);
        reachesTarget = false;
      }
    }
    // Reaching the target speed lands on it, without a rounding overshoot.
    vNext = reachesTarget ? target : v + a * dt;
  }
  a = FiniteOrZero(a);
  vNext = FiniteOrZero(vNext);

  if (train.pathLength >= 0) {
    train.pathLength -= vNext * dt;
    if (train.pathLength < 0) {
      train.flags &= ~kTrainStarted;
      train.pathLength = -1;
    }
  }
  if (TailLeads(train)) {
    a = -a;
    if (vNext != 0) vNext = -vNext;
  }
  train.speed = vNext;
  if (vNext == 0) a = 0;
  train.currentAcceleration = a;
  if (train.speed != 0 || wasMoving) {
    TrainMove(train, train.speed * dt, a);
    TrainNet().SendTrainPosition(train, 0, 0);
  }
}

void RollLooseTrain(MultTrain& train, float dt) {
  const float v = std::fabs(train.speed);
  const bool wasMoving = v != 0;
  float gravity = 0, resistance = 0, mass = 0;
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    const MultWagon* car = train.cars[i].get();
    if (car == nullptr) continue;
    const float pitch = car->position.pitch;
    if (pitch != 0) {
      const float pull = car->mass * std::sin(pitch) * kGravity;
      gravity += car->position.direction == 0 ? pull : -pull;  // toward the train's head end
    }
    resistance += CarLooseResistance(*car, v);
    mass += car->mass;
  }
  if (std::fabs(gravity) > resistance) {
    gravity -= std::copysign(resistance, gravity);
    resistance = 0;
  } else {
    resistance -= std::fabs(gravity);
    gravity = 0;
  }
  float a = 0;
  if (mass > 0) {
    if (gravity != 0) {
      a = gravity / mass;
    } else {
      a = std::min(resistance / mass, v / dt);
      if (train.speed >= 0) a = -a;
    }
  }
  a = FiniteOrZero(a);
  train.speed = FiniteOrZero(train.speed + a * dt);
  if (std::fabs(train.speed) < kLooseRestSpeed) train.speed = 0;
  if (train.speed != 0 || wasMoving) {
    TrainMove(train, train.speed * dt, a);
    TrainNet().SendTrainPosition(train, 0, 0);
    train.looseStandingTime = 0;
    return;
  }
  train.looseStandingTime += dt;
  if (train.looseStandingTime > kLooseStaticAfter_s) {
    TrainSetType(train, kTrainStatic);
    Console().WriteTrainRow(train);
    TrainNet().SendTrainProperties(train);
  }
}

void WatchPlayerTrain(MultTrain& train, float dt) {
  if (train.speed == 0) {
    // The standing time runs on through the state changes.
    train.playerStandingTime += dt;
    if (train.state == kTrainMoving && train.playerStandingTime > kPlayerPoweredAfter_s) {
      train.state = kTrainPowered;
      TrainNet().SendTrainProperties(train);
    }
    if (train.state == kTrainPowered && train.playerStandingTime > kPlayerColdAfter_s) {
      train.state = kTrainCold;
      TrainNet().SendTrainProperties(train);
    }
    return;
  }
  if (train.state != kTrainMoving) {
    train.state = kTrainMoving;
    TrainNet().SendTrainProperties(train);
  }
  train.playerStandingTime = 0;
  TrainScanAhead(train, &dt);
  TrainPassItems(train, dt);
  if (train.pathLength >= 0) TrainDistanceToPathEnd(train);
  float limit = 0;
  if (!TrainIsOverspeed(train, &limit)) return;
  const float v = std::fabs(train.speed);
  const std::int16_t severity = v > limit + kOverspeedHigh ? 3 : v > limit + kOverspeedMedium ? 2 : v > limit + kOverspeedLow ? 1 : 0;
  if (severity != 0)
    RegisterEvent(kEventOverspeed, gameClockDay, train.id, train.number, -1, true, severity, v * kMsToKmh,
                  limit * kMsToKmh);
}

void SimulateTrains(float dt) {
  NetReceive().ProcessNetPackages();
  ringAlarm = 0;
  const bool drive = TimeElapsed(dt);
  TrainCounts counts;
  ConsoleLink& console = Console();
  TrainNetLink& net = TrainNet();
  // A coupling destroys the absorbed train: the next one is taken only after
  // the rule, from the train that stays.
  for (MultTrain* train = trainList; train != nullptr; train = train->next) {
    ++counts.total;
    if ((train->flags & kTrainRowStale) != 0) {
      console.WriteTrainRow(*train);
      train->flags &= ~kTrainRowStale;
    }
    if ((train->flags & kTrainOnTrack) == 0) continue;
    switch (train->type) {
      case kTrainTraffic:
        if (drive) DriveTrafficTrain(*train, dt);
        break;
      case kTrainLoose:
        if (drive) RollLooseTrain(*train, dt);
        break;
      case kTrainPlayer:
        WatchPlayerTrain(*train, dt);
        break;
      default:
        break;
    }

    if (train->pathLength >= 0 && train->speed != 0) net.SendTrainPathState(*train, 0);
    if (serverOn.load() != 0) net.UpdateTrainPosition(*train);
    if (WatchClosedSignalAhead(*train, dt)) ++counts.atSignal;
    if (train->type != kTrainStatic) console.RefreshTrainRow(*train);
    counts.CountMotion(*train);
  }
  console.ShowTrainCounters(counts.total, counts.moving, counts.waiting, counts.atSignal);
}
