// The train monitor and the closed-signal watch it shares with the simulation.
#include "dispatch/train_monitor.h"

#include <cmath>

#include "dispatch/game_clock.h"
#include "dispatch/look_ahead.h"
#include "dispatch/session_state.h"
#include "dispatch/train_events.h"
#include "dispatch/trains.h"
#include "route/msts/console_link.h"

namespace {

constexpr float kMovingSpeed = 0.2f;
constexpr float kCreepSpeed = 0.1f;
constexpr float kApproachSignalReach_m = 100.0f;
constexpr float kApproachSignalFast = 10.0f;  // m/s: medium above it
constexpr float kMsToKmh = 3.6f;
constexpr float kNoLimit = -1.0f;
// The monitor's look-ahead step: a client has no tick of its own to step by.
constexpr float kMonitorStepSeconds = 1.0f;

}  // namespace

void TrainCounts::CountMotion(const MultTrain& train) {
  // Speed is signed, so its size is compared. A started TRAFFIC train at 0.2 m/s or less adds to
  // neither counter, so moving and waiting need not add up to the total.
  if (std::fabs(train.speed) > kMovingSpeed)
    ++moving;
  else if (train.type == kTrainPlayer || (train.type == kTrainTraffic && (train.flags & kTrainStarted) == 0))
    ++waiting;
}

bool WatchClosedSignalAhead(MultTrain& train, float stepSeconds) {
  const bool player = train.type == kTrainPlayer;
  if (!player && train.type != kTrainTraffic) return false;
  if (!TrainStopSignalAhead(train)) return false;
  const float speed = std::fabs(train.speed);
  const float distance = train.signalDistance;
  // A negative distance raises no event, and neither does a TRAFFIC train, though both still
  // return true below and so count as at a signal.
  if (player && speed > kCreepSpeed && distance >= 0 && distance < kApproachSignalReach_m) {
    const std::int16_t severity = speed > kApproachSignalFast ? 2 : 1;
    RegisterEvent(kEventSignalApproached, gameClockDay, train.id, train.number, -1, false, severity,
                  speed * kMsToKmh, kNoLimit);
    // At 12 m/s with a 1 s step the reach is 12 * 1 * 2 + 1 = 25 m: a signal 24 m ahead raises
    // this event on top of the approach event, one 30 m ahead only the approach.
    if (speed * stepSeconds * 2 + 1.0f > distance)
      RegisterEvent(kEventSignalPassed, gameClockDay, train.id, train.number, -1, false, 3, speed * kMsToKmh,
                    kNoLimit);
  }
  // The alarm is only ever set here, so the caller must clear it once before going through the
  // trains; clearing it per train would lose an earlier train's alarm.
  if ((train.flags & kTrainAtEntranceSignal) != 0) ringAlarm = 1;
  return true;
}

void UpdateTrainMonitor() {
  ringAlarm = 0;
  TrainCounts counts;
  ConsoleLink& console = Console();
  for (MultTrain* train = trainList; train != nullptr; train = train->next) {
    ++counts.total;
    // Trains off the track are already in the total but reach no other counter.
    if ((train->flags & kTrainOnTrack) == 0) continue;
    // A standing train is not scanned again, yet the watch below still runs for it.
    if (train->speed != 0) {
      const float step = kMonitorStepSeconds;
      TrainScanAhead(*train, &step);
    }
    if (WatchClosedSignalAhead(*train, kMonitorStepSeconds)) ++counts.atSignal;
    if (train->type != kTrainStatic) console.RefreshTrainRow(*train);
    counts.CountMotion(*train);
  }
  console.ShowTrainCounters(counts.total, counts.moving, counts.waiting, counts.atSignal);
}
