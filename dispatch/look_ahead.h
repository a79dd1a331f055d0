// What lies ahead of a train and the limits in force: the look-ahead to the
// signal ahead (aspect, distance, allowed speed), the next speed post and
// the end of the track; the closing of path-opened signals a train passes;
// the post limit under a driven train; the overspeed and closed-signal
// tests; whether a train holds a junction; and the speed limits by curve
// radius that TRAFFIC trains obey.
#pragma once

#include <array>
#include <cstdint>

struct MultTrain;
struct TDBNode;

struct CurveSpeedLimit {
  float radius = 0;  // metres
  float speed = 0;   // m/s
};
inline constexpr std::size_t kCurveSpeedLimitRows = 10;
inline constexpr float kNoCurveLimit = 1000.0f;  // m/s

// Filled when the program starts.
extern std::array<CurveSpeedLimit, kCurveSpeedLimitRows> CurveSpeedLimits;
void FillCurveSpeedLimits();
// The speed of the last row whose radius is greater than |radius| (route
// sections have signed radii); kNoCurveLimit when none is.
float CurveSpeedLimitFor(float radius);

// Walks up to 8000 m ahead of the leading end (the tail when it leads; for a
// PLAYER train also when it runs backward) for the signal ahead, whose chain
// of next units is followed up to 1500 m, the next speed post and the end of
// the track. Items within this tick's step (dt in seconds) count as passed
// and set the limits in force.
void TrainScanAhead(MultTrain& train, const float* dt);
// Closes the units opened for a path whose heads lie under the train.
void TrainPassItems(MultTrain& train, float dt);
// The post limit in force from the posts under a driven train: the one
// nearest to the leading end wins.
void TrainCurrentSpeedLimit(MultTrain& train);
// The first limit the speed is above: the post limit, the signal limit,
// the maximum velocity, in this order.
bool TrainIsOverspeed(const MultTrain& train, float* limit);
// Whether a closed signal stands within 800 m ahead: true at once for a
// closed entrance signal (flag 8 set). The nearest closed NORMAL one
// becomes the signal ahead when it is nearer than the one recorded.
bool TrainStopSignalAhead(MultTrain& train);
// Whether the train's authority still to run passes the junction, or one of
// its ends stands within twice the junction's clearance of it on a branch.
bool TrainHoldsJunction(const MultTrain& train, const TDBNode* junction);
