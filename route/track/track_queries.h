// Questions asked of the loaded track database: the track position under a
// world point, the junction at a point, the distance of a point from a
// stretch of track, the nearest station, the next train or car along the
// track (through the occupant lists of the vector nodes), and the next track
// item, speed-limit post, milepost or curve in a direction. Every walk follows
// the junctions as they are set and changes none of them.
#pragma once

#include <cstdint>
#include <string>

#include "route/track/track_position.h"

struct TDBNode;
struct TrackItem;
struct SpeedPostItem;

// The base of the record an occupancy link belongs to (a train). The queries
// only compare owners by identity, so it asks nothing of the record.
struct OccupancyOwner {};

// How a train end or a car is listed on the vector node it stands on. A
// node's list head is TDBNode::occupants; new links go to the head.
struct OccupancyLink {
  OccupancyOwner* owner = nullptr;      // null for a car
  TrackPosition* position = nullptr;    // the position the link follows
  TDBNode* node = nullptr;              // the node whose list holds the link; null when in none
  OccupancyLink* next = nullptr;
  OccupancyLink* prev = nullptr;
};

// Signed search sides.
inline constexpr std::int8_t kSideAhead = 1;
inline constexpr std::int8_t kSideBehind = -1;

// Train services a speed post may be limited to.
inline constexpr std::uint16_t kServiceOther = 0;
inline constexpr std::uint16_t kServicePassenger = 1;
inline constexpr std::uint16_t kServiceFreight = 2;

// Results of DistanceToNextOccupant.
inline constexpr std::int32_t kOccupantNone = 0;
inline constexpr std::int32_t kOccupantFound = 1;
inline constexpr std::int32_t kOccupantJunctionAgainst = 2;

inline constexpr std::uint32_t kFoundItemsMax = 32;

// Puts the position, whose world point is given, on the first vector node in
// table order that passes within 2.6 m + tolerance of the point.
bool FindTrackLocation(TrackPosition& position, float tolerance);
// The same for a probe within reach metres of the point.
bool FindTrackLocationWithin(TrackPosition& position, float reach);
bool FindTrackLocationOnNode(TrackPosition& position, TDBNode* node, float tolerance);

// node := the first junction whose location has the position's tile pair and
// lies strictly within 0.3 m of its x and of its z (height ignored).
bool FindJunctionAt(TrackPosition& position);

// The smallest plane distance from the position's world point to the node
// between two offsets along it, or -1. The probe step is passed in the
// position's radius field (clamped to 0.2 .. 5 m); on success the position
// becomes the nearest probe (its radius field keeps the value passed in).
// Section ids in neither table throw the section lookup's text.
float DistanceFromTrack(TrackPosition& position, TDBNode* node, float from, float to);

// The station name of the nearest platform item within 50,000 m, else
// "Unknown location".
std::u16string FindNearestStationName(const WorldPosition& point);

// Moves the link to the head of the occupant list of the node its position
// now lies on (out of every list when the position has no node).
void RelinkOccupancy(OccupancyLink* link);

// The next link along the track from one of a train's own links, searching
// the way the link's position faces (behind 0) or the other way (behind 1),
// within a maximum (0 finds nothing). distance: to the link found, else the
// maximum (or the distance walked when the track ended first).
OccupancyLink* FindNextOccupant(OccupancyLink* link, float& distance, std::uint8_t behind, float maximum);

// kOccupantFound when an occupant lies within the maximum, kOccupantJunctionAgainst
// when a trailing junction set to another branch comes first, else kOccupantNone.
std::int32_t DistanceToNextOccupant(const TrackPosition& position, std::int8_t side, float& distance, float maximum);

// The next item of a kind (-1 any) on the side; every item of that kind at the
// same offset on that node goes into found (zeroed by the caller), at most 32.
// distance accumulates; maximum 0 = none. The position is left on the item's
// node at the offset where the walk entered it.
bool FindNextTrackItem(TrackPosition& position, std::int8_t side, std::int32_t kind,
                       TrackItem* found[kFoundItemsMax], float& distance, float maximum);

bool SpeedPostAppliesTo(const SpeedPostItem* post, std::uint16_t service);

// The next speed-limit post facing the walk (oncoming 0) or facing it
// (oncoming 1); the position moves to the post. maximum 0 = none.
SpeedPostItem* FindNextSpeedLimit(TrackPosition& position, std::int8_t side, std::uint8_t oncoming, float& distance,
                                  float maximum, std::uint16_t service);

// The next milepost; distance accumulates; maximum 0 = none.
SpeedPostItem* FindNextMilepost(TrackPosition& position, std::int8_t side, float& distance, float maximum);

// Whether a speed-limit post on a node counts for a train and its service:
// a post facing along its node counts for against 1, one facing against it
// for against 0 (callers pass their travel flag, 1 = toward the node's end).
bool TrackItemFacesTrain(const SpeedPostItem* post, std::uint16_t service, TDBNode* node, std::uint8_t against);

// The next curved section on the side; distance accumulates (0 on a curved
// section reports 0.1 at once); maximum 0 = none. The position takes the
// section's node, index, offset in section, radius and the walk's facing.
bool FindNextCurve(TrackPosition& position, std::int8_t side, float& distance, float maximum);
