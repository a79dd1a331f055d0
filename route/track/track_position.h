// Positions on the track of the loaded route and the primitives that walk
// them: node to node through pins and junctions (with the lock modes trains
// use), moving by a signed distance across sections and nodes, the point and
// heading inside a section; and the 28-byte saved form of a position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "route/msts/world_position.h"

struct TDBNode;
struct TrVectorSection;

// A plain record: its owner zeroes it; a null node is off the track.
struct TrackPosition {
  WorldPosition position;        // the world point (x negated)
  std::uint32_t flags = 0;       // 1 when the section curves with a positive angle; path nodes keep their own values
  TDBNode* node = nullptr;       // the vector node (path nodes also hold junctions)
  std::uint32_t sectionIndex = 0;  // vector section under the position; a path node's junction branch
  float sectionOffset = 0;       // metres from the start of the section, in the node's direction
  float sectionLength = 0;
  float nodeOffset = 0;          // metres from the start of the node
  float radius = 0;              // 0 = straight
  float pitch = 0;               // AX of the section
  float heading = 0;             // AY plus the angle turned so far in the section
  float roll = 0;                // AZ of the section
  std::uint8_t direction = 0;    // 0 faces along its node (toward its out pins), 1 against it
};

// The saved form, a file format of 28 bytes written field by field.
struct CompactTrackPosition {
  std::uint32_t nodeId = 0;  // 0 = no node
  float nodeOffset = 0;
  std::uint8_t direction = 0;
  std::int16_t tileX = 0;
  std::int16_t tileZ = 0;
  float x = 0, y = 0, z = 0;

  static constexpr std::size_t kSize = 28;
  // Writes the 28 bytes; the padding bytes (9, 14 and 15) are left as they are.
  void WriteTo(std::uint8_t* bytes) const;
  static CompactTrackPosition ReadFrom(const std::uint8_t* bytes);
};

// Lock modes of a walk through a junction.
inline constexpr std::int32_t kLockNone = 0;
inline constexpr std::int32_t kLockSet = 1;    // leading end of a train
inline constexpr std::int32_t kLockClear = 3;  // trailing end of a train

void SaveTrackPosition(CompactTrackPosition& compact, const TrackPosition& position);
// Leaves the section index, offset in section and the other fields as they were.
void LoadTrackPosition(TrackPosition& position, const CompactTrackPosition& compact);
// Recomputes the section fields and world point of a position whose node,
// offset along node and direction are right (a loaded one): from the start of
// the node, moved along it by the offset; an offset equal to the node's length
// is the end of its last section. False when the node can't hold it.
bool RebaseTrackPosition(TrackPosition& position);
// The table index of a node of the loaded route; trackNodeCount for null or
// a node outside the table. Walks keep their marks per node by it.
std::uint32_t TrackNodeIndex(const TDBNode* node);
// node := node; world point := its first sections record. Nothing else.
void TrackPositionAtNode(TrackPosition& position, TDBNode* node);

// exitEnd +1 leaves by the out pin, -1 by the in pin; travelSense 1 when the
// move runs the way the position faces. Null when the walk can't go on.
TDBNode* GetNextVectorNode(TDBNode* node, std::int8_t exitEnd, std::uint8_t travelSense, std::uint8_t& direction,
                           float& distance, std::uint32_t& sectionIndex, std::int32_t lockMode);
TDBNode* NextNodeThroughPin(TDBNode* node, std::uint8_t& travelFlag);
TDBNode* NextNodeThroughBranch(TDBNode* node, std::uint8_t& travelFlag, std::uint32_t branch);
TDBNode* FindNextNodeOfType(TDBNode* node, std::uint8_t& travelFlag, std::uint16_t type, bool mainRoute);
float OffsetToNeighbour(TDBNode* vectorNode, TDBNode* neighbour);
std::uint32_t JunctionBranchTo(TDBNode* junction, std::uint8_t travelFlag, TDBNode* target);
// distance >= 0 moves the way the position faces. A distance that is not
// finite or longer than all the track together, or a walk of more node steps
// than twice the node count, fails and leaves the position as it was.
bool MoveTrackPosition(TrackPosition& position, float distance, std::int32_t lockMode);
// True when distance lies outside the section (it is then re-based for the
// neighbouring one); false after writing the point inside it.
bool SectionPointAt(const TrVectorSection& section, float& distance, TrackPosition& position);
float TrackHeadingAt(TDBNode* vectorNode, float nodeOffset);
// Does nothing for a distance that is not finite; walks no farther than all
// the track together, and at most twice the node count of node steps.
void UnlockJunctionsBehind(const TrackPosition& position, float distance);
