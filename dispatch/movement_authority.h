// A train's movement authority: a track path from its leading end to a
// target along the junctions as they are set, with the path length left.
// Giving it opens the closed signal units on the way for the train (control
// mode 1.0); releasing it closes those still open for it. Units that run
// automatically or were set by hand are never touched.
//
// The path: a vector point at the leading end, a junction node for every
// junction passed (its branch, 0 facing or 1 trailing, its cumulative
// distance), and a vector point at the target facing the way of travel with
// the full length as its distance.
#pragma once

struct MultTrain;
struct TrackPosition;
struct SignalUnit;

// The target's direction byte says which end leads: 0 the head, 1 the tail.
// With build the train's old authority is released first and the new one
// built; without it only the signals on the way open. Nothing happens when
// the target is not on the way ahead as the junctions lie.
void SetTrainPath(MultTrain& train, const TrackPosition& target, bool build, bool notify, bool startTraffic);
// Drops the authority (its route settings too); the signals opened for it stay.
void CancelTrainPath(MultTrain& train);
// The end of the authority, its direction byte telling which end leads;
// out is untouched without a path length left.
void GetTrainPathEnd(const MultTrain& train, TrackPosition& out);
// Closes the units still open for the train within the path length left
// before the end, then drops the authority.
void ReleaseTrainPath(MultTrain& train, bool notify);

// A unit opened or closed for a train, as the players are told of it.
void SendTrainSignalUnit(const SignalUnit* unit);
