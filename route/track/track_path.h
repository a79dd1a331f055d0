// Track paths: a route through the track database as an ordered, doubly
// linked list of path nodes (junctions with the branch taken and the way they
// are passed, and points on vector nodes) kept in storage that the path owns,
// with each node's cumulative distance from the first.
#pragma once

#include <cstdint>
#include <vector>

#include "route/track/track_position.h"

struct TDBNode;

// Node kinds, kept in the flags word of a path node's position.
inline constexpr std::uint32_t kPathNodeVector = 1;    // a point on a vector node
inline constexpr std::uint32_t kPathNodeJunction = 2;  // a junction pass

// Direction byte of a junction node.
inline constexpr std::uint8_t kPathFacing = 0;    // in at the trunk, out by the branch
inline constexpr std::uint8_t kPathTrailing = 1;  // in by the branch, out at the trunk

struct TrPathNode {
  TrPathNode* next = nullptr;
  TrPathNode* prev = nullptr;
  // Junction node: node = the junction, sectionIndex = the branch taken (or
  // arrived by, when trailing), world point at the junction's location,
  // direction kPathFacing or kPathTrailing. Vector point: a full position on
  // a vector node whose direction byte is the way the path runs there.
  TrackPosition position;
  float distance = 0;  // metres from the first node of the path
};

// The first node of the list always sits in slot 0; the others lie anywhere
// in the storage, linked by next and prev. Slots are handed out in order
// (slot slotsUsed is the next free one); a removed node keeps its slot until
// the storage grows, which copies the list in list order into fresh storage
// and so invalidates every node pointer. The list is empty when slotsUsed is 0.
struct TrPath {
  std::uint32_t slotsUsed = 0;
  std::uint32_t slotsSpare = 0;
  std::vector<TrPathNode> storage;  // slotsUsed + slotsSpare slots

  TrPath() = default;
  TrPath(TrPath&&) = default;
  TrPath& operator=(TrPath&&) = default;
  // A copy would link into the other path's storage.
  TrPath(const TrPath&) = delete;
  TrPath& operator=(const TrPath&) = delete;
};

// Bit 0 of DestroyTrPath's flags: also delete the record (made with new).
inline constexpr std::uint32_t kDestroyPathRecord = 1;

// Empty list with room for n zeroed nodes.
TrPath* InitTrPath(TrPath* path, std::uint32_t n);
// Empty list without storage.
TrPath* InitTrPathEmpty(TrPath* path);
void DestroyTrPath(TrPath* path, std::uint32_t flags);

// The first node (slot 0), or null for an empty path.
TrPathNode* TrPathFirst(TrPath& path);

// A copy of node becomes the first node; the old first node moves to a free
// slot behind it (pointers to it now see the new node). Grows by 8 slots when
// none is spare. Recomputes the distances.
void TrPathPushFront(TrPath& path, const TrPathNode& node);
// A copy of node behind after (null after: pushed to the front, the first
// node returned). Null when after is not in the list or the path has no
// storage. Grows by 8 slots when full; distances are not recomputed.
TrPathNode* TrPathInsertAfter(TrPath& path, const TrPathNode& node, TrPathNode* after);
TrPathNode* TrPathAppend(TrPath& path, const TrPathNode& node);
TrPathNode* TrPathAppendEmpty(TrPath& path);
// Unlinks node and returns the node that followed it (null when node is not
// in the list). Removing the first node moves the second's contents into
// slot 0, which is then returned; removing the only node empties the path.
TrPathNode* TrPathRemoveNode(TrPath& path, TrPathNode* node);
// For a caller that removes nodes from the end of a path it builds: gives the
// slot of a node it has just removed back when that slot is the last one in
// use (true), so that the next node reuses it.
bool TrPathGiveBackSlot(TrPath& path, const TrPathNode* removed);

std::int32_t TrPathIndexOf(TrPath& path, const TrPathNode* node);  // list position, -1 when absent
std::int32_t TrPathCount(TrPath& path);
std::int32_t TrPathNodeIndex(TrPath& path, const TrPathNode* node);  // slot, -1 for null or foreign
TrPathNode* TrPathTail(TrPath& path);

void UpdateTrPathDistances(TrPath& path);

// The list becomes its nodes through after, copies of the chain (linked by
// next; it stays the caller's and may lie anywhere), then before and the
// nodes behind it. A null after puts the chain first, a null before ends the
// list with it. Grows to the nodes needed plus 512 spare slots when the spare
// slots don't suffice. Recomputes the distances. False, changing nothing,
// when after or before is not in the list or before lies in front of after.
bool TrPathSplice(TrPath& path, const TrPathNode* chain, TrPathNode* after, TrPathNode* before);

// Walking back from start (null: the last node) through prev, the (n+1)-th
// node on that junction whose direction byte differs from excludedDirection
// (-1: any direction); null when there are fewer.
TrPathNode* FindPathNodeAtJunction(TrPath& path, const TDBNode* junction, TrPathNode* start, std::uint32_t n,
                                   std::int16_t excludedDirection);
