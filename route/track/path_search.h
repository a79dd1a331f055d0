// Path search through the junctions of the loaded track database: a
// depth-first walk over the branches of the facing junctions (main route
// first, bounded by a number of junctions) from one track position to
// another, with a search by junction count behind it for what that walk
// misses, and the extension of an existing path along the track as the
// junctions lie.
#pragma once

#include <cstdint>
#include <memory>

#include "route/track/track_path.h"

struct TrackPosition;

// Direction mask bits of FindPath.
inline constexpr std::uint8_t kSearchAlongNode = 1;    // toward the start node's end (tried first)
inline constexpr std::uint8_t kSearchAgainstNode = 2;  // toward its start

// The first path found, in depth-first order, from start to target through
// fewer than junctionLimit junctions (< 1: 64; a start on a junction counts
// that junction and raises the limit by one); when that order finds none
// (it tries a facing junction once per direction), a path through the fewest
// junctions under the limit; null when there is none. The path holds the
// junctions passed, each with its branch, facing or trailing pass and
// distance from the start; it is empty when both lie on one node. On success
// (other than on one node) the start's direction byte becomes the direction
// that succeeded. mask 0 searches both directions.
std::unique_ptr<TrPath> FindPath(TrackPosition& start, const TrackPosition& target, std::int32_t junctionLimit,
                                 std::uint8_t directionMask);

// Extends the path behind one of its nodes along the track, facing junctions
// taken by their main route (mainRoute set) or as they are set, until the
// walk meets the path again, reaches the target's node (target may be null)
// or the end of the track. The nodes that lay between the start node and the
// point met are replaced. A walk that meets none of these within twice the
// node count of vector nodes leaves the path unchanged.
void ExtendTrPath(TrPath& path, TrPathNode* start, std::uint8_t mainRoute, const TrackPosition* target);
