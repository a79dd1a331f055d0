// A train on the track: laid at a position (each car's centre is the tail
// end moved by the car's offset), put on the track (occupancy links,
// junction locks, the speed limit in force) and taken off again, moved by a
// distance, re-laid after a driver reports its tail end, and measured
// against its movement authority.
//
// The head end is placed differently by the operations that set it, as the
// drivers' side expects: TrainPlaceAt beyond car 0's head-side coupler,
// TrainPutOnTrack and the split at car 0's front face, TrainSyncCarPositions
// at car 0's front face plus the first coupler of a flipped car 0.
#pragma once

#include <cstdint>

struct MultTrain;
struct TrackPosition;
struct WorldPosition;
struct QELRoutePoint;

// The tail end := tail; the cars and the head follow unless it has no node
// (the train is then only remembered there). With reset the train's and the
// cars' speeds stop. False when a move runs off the track. Links nothing.
bool TrainPlaceAt(MultTrain& train, const TrackPosition& tail, bool reset);
bool TrainPlaceAtReset(MultTrain& train, const TrackPosition& tail);

// Whether car 0 lies within 10.24 m of the point. A train being placed
// (placingCursor: the console's cursor position, standing for its tail) is
// tested at the cursor moved by car 0's offset; any other train off the
// track is not near.
bool TrainIsNearPoint(const MultTrain& train, const WorldPosition& point,
                      const TrackPosition* placingCursor = nullptr);

// Refused (nothing changed) when the train was never laid, its head would lie
// beyond the track's end, or it would overlap another train or car (its tail
// within another train too) or stand across a trailing junction set against
// it; ends that touch, to within 5 mm of float rounding, are accepted.
// Otherwise links its cars and ends, locks the junctions under it, takes the
// speed limit of the nearest post behind it, and announces it.
bool TrainPutOnTrack(MultTrain& train);
void TrainTakeOffTrack(MultTrain& train);

// Moves both ends and the cars by a signed distance, the leading end locking
// and the trailing end unlocking the junctions they pass. Where an end can't
// move (the track ends) the train stops (speed 0) and keeps its old position
// whole; a non-finite distance is refused. False when it did not move as asked.
bool TrainMove(MultTrain& train, float distance, float acceleration);

// Re-lays the cars and the head end after the tail end was set.
void TrainSyncCarPositions(MultTrain& train);

// Recomputes the path length left from the leading end (-1 when the end of
// the authority is not on its node or the node beyond).
void TrainDistanceToPathEnd(MultTrain& train);

// The first route point within 100000 m of the tail end (fromTail) or of the
// head end turned round.
QELRoutePoint* TrainProbeFromEnd(const MultTrain& train, bool fromTail);
