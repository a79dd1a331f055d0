// The walks of the console's path mode along the track ahead of a train:
// from junction to junction (the junctions the pointer may hover), and to the
// point of the track nearest the pointer (where the path may end). Both stop
// at another car in the way, and neither goes past the node of the path's
// present end.
#pragma once

#include <cstdint>

#include "route/msts/world_position.h"

struct MultTrain;
struct TDBNode;
struct TrackPosition;

// The point of the whole vector node nearest m, written into hit; its plane
// distance, or -1.
float NearestPointOnNode(const WorldPosition& m, TDBNode* node, TrackPosition& hit);

// Moves the position on to the next junction the way it faces (junctions
// left by their selected branch or trunk): the position becomes that
// junction's (its node and its own world point, direction 0 when it was
// entered at its trunk, 1 from a branch). False, with the position as it
// was, at an end of the track, a missing link, at stopNode, or (stopAtCar) at
// a car standing on a node in the way.
bool WalkToNextJunction(TrackPosition& position, bool stopAtCar, const TDBNode* stopNode);

// The point of the track ahead of the train nearest m and nearer than 10 m:
// walked from the head end the way it faces (fromTail 0) or from the tail
// end the other way (fromTail 1), through junctions as they are set (a
// trailing junction set against the walk ends it), up to and including the
// node of the console's cursor position, and at most 200 nodes. A point that
// a car hides (a car between the walk's origin and the point on its node) is
// not taken. Written into out; false when none was found.
bool HitTestTrainPath(const MultTrain& train, const WorldPosition& m, TrackPosition& out, std::uint8_t fromTail);
