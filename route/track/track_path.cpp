// Track paths: the node list in its own storage, its growth and splicing,
// and the cumulative distances along it.
#include "route/track/track_path.h"

#include <cmath>
#include <functional>

#include "route/track/track_nodes.h"

namespace {

constexpr std::uint32_t kInsertGrowth = 8;
constexpr std::uint32_t kSpliceSpare = 512;

bool IsJunctionNode(const TrPathNode& n) { return n.position.node != nullptr && n.position.node->type == kNodeJunction; }

bool Contains(TrPath& path, const TrPathNode* node) {
  if (node == nullptr) return false;
  for (const TrPathNode* n = TrPathFirst(path); n != nullptr; n = n->next) {
    if (n == node) return true;
  }
  return false;
}

// A fresh slot, zeroed and unlinked; the caller has made sure one is spare.
TrPathNode* TakeSlot(TrPath& path) {
  TrPathNode* slot = &path.storage[path.slotsUsed];
  ++path.slotsUsed;
  --path.slotsSpare;
  *slot = TrPathNode{};
  return slot;
}

// Makes the nodes, in this order, the list in new storage with `spare` free
// slots behind it: list position i lands in slot i.
void LayOut(TrPath& path, std::vector<TrPathNode> list, std::uint32_t spare) {
  const auto count = static_cast<std::uint32_t>(list.size());
  list.resize(count + spare);
  for (std::uint32_t i = 0; i < count; ++i) {
    list[i].prev = i > 0 ? &list[i - 1] : nullptr;
    list[i].next = i + 1 < count ? &list[i + 1] : nullptr;
  }
  path.storage = std::move(list);
  path.slotsUsed = count;
  path.slotsSpare = spare;
}

void Grow(TrPath& path, std::uint32_t spare) {
  std::vector<TrPathNode> list;
  for (const TrPathNode* n = TrPathFirst(path); n != nullptr; n = n->next) list.push_back(*n);
  LayOut(path, std::move(list), spare);
}

// The node at a list position after a growth (list order is slot order then).
TrPathNode* AfterGrowth(TrPath& path, std::int32_t listIndex) {
  return listIndex >= 0 ? &path.storage[static_cast<std::uint32_t>(listIndex)] : nullptr;
}

// Moves the contents of `from` into slot 0, which the list's first node has
// left; from's neighbours are relinked to slot 0.
void MoveIntoFirstSlot(TrPath& path, TrPathNode* from) {
  TrPathNode* first = &path.storage[0];
  *first = *from;
  first->prev = nullptr;
  if (first->next != nullptr) first->next->prev = first;
  *from = TrPathNode{};
}

// The node behind the pin of a junction that a path passes (the trunk, or the
// out pin of the path node's branch), and where the junction lies along it.
// A pin of direction 1 meets its node at the start: the step through it
// enters the node there, with travel flag 1. On a reversing loop both ends of
// the node meet the same junction, so only the pin tells them apart.
struct NodeBehindPin {
  TDBNode* node = nullptr;
  float junctionOffset = -1;  // no node behind the pin: as OffsetToNeighbour has it
};

NodeBehindPin BehindPassedPin(const TrackPosition& junction, bool byBranch) {
  std::uint8_t travel = byBranch ? 1 : 0;
  TDBNode* node = NextNodeThroughBranch(junction.node, travel, junction.sectionIndex);
  if (node == nullptr) return {};
  return {node, travel != 0 ? 0.0f : node->length};
}

void MakeEmpty(TrPath& path) {
  path.slotsSpare += path.slotsUsed;
  path.slotsUsed = 0;
  for (TrPathNode& n : path.storage) n = TrPathNode{};
}

}  // namespace

TrPath* InitTrPath(TrPath* path, std::uint32_t n) {
  path->storage.assign(n, TrPathNode{});
  path->slotsUsed = 0;
  path->slotsSpare = n;
  return path;
}

TrPath* InitTrPathEmpty(TrPath* path) {
  path->storage.clear();
  path->storage.shrink_to_fit();
  path->slotsUsed = 0;
  path->slotsSpare = 0;
  return path;
}

void DestroyTrPath(TrPath* path, std::uint32_t flags) {
  if (path == nullptr) return;
  InitTrPathEmpty(path);
  if (flags & kDestroyPathRecord) delete path;
}

TrPathNode* TrPathFirst(TrPath& path) { return path.slotsUsed > 0 ? &path.storage[0] : nullptr; }

void TrPathPushFront(TrPath& path, const TrPathNode& node) {
  const TrPathNode copy = node;  // node may lie in this storage
  if (path.slotsSpare == 0) Grow(path, kInsertGrowth);
  TrPathNode* oldFirst = TrPathFirst(path);
  if (oldFirst == nullptr) {
    TrPathNode* first = TakeSlot(path);
    *first = copy;
    first->next = first->prev = nullptr;
  } else {
    TrPathNode* moved = TakeSlot(path);
    *moved = *oldFirst;
    if (moved->next != nullptr) moved->next->prev = moved;
    *oldFirst = copy;
    oldFirst->prev = nullptr;
    oldFirst->next = moved;
    moved->prev = oldFirst;
  }
  UpdateTrPathDistances(path);
}

TrPathNode* TrPathInsertAfter(TrPath& path, const TrPathNode& node, TrPathNode* after) {
  if (after == nullptr) {
    TrPathPushFront(path, node);
    return TrPathFirst(path);
  }
  if (path.storage.empty() || !Contains(path, after)) return nullptr;
  const TrPathNode copy = node;
  if (path.slotsSpare == 0) {
    const std::int32_t at = TrPathIndexOf(path, after);
    Grow(path, kInsertGrowth);
    after = AfterGrowth(path, at);
  }
  TrPathNode* inserted = TakeSlot(path);
  *inserted = copy;
  inserted->prev = after;
  inserted->next = after->next;
  if (after->next != nullptr) after->next->prev = inserted;
  after->next = inserted;
  return inserted;
}

TrPathNode* TrPathAppend(TrPath& path, const TrPathNode& node) {
  return TrPathInsertAfter(path, node, TrPathTail(path));
}

TrPathNode* TrPathAppendEmpty(TrPath& path) { return TrPathAppend(path, TrPathNode{}); }

TrPathNode* TrPathRemoveNode(TrPath& path, TrPathNode* node) {
  if (!Contains(path, node)) return nullptr;
  TrPathNode* next = node->next;
  if (node == &path.storage[0]) {
    if (next == nullptr) {
      MakeEmpty(path);
      return nullptr;
    }
    MoveIntoFirstSlot(path, next);
    return node;
  }
  node->prev->next = next;
  if (next != nullptr) next->prev = node->prev;
  node->next = node->prev = nullptr;
  return next;
}

bool TrPathGiveBackSlot(TrPath& path, const TrPathNode* removed) {
  if (path.slotsUsed <= 1 || removed != &path.storage[path.slotsUsed - 1] || Contains(path, removed)) return false;
  --path.slotsUsed;
  ++path.slotsSpare;
  return true;
}

std::int32_t TrPathIndexOf(TrPath& path, const TrPathNode* node) {
  std::int32_t i = 0;
  for (const TrPathNode* n = TrPathFirst(path); n != nullptr; n = n->next, ++i) {
    if (n == node) return i;
  }
  return -1;
}

std::int32_t TrPathCount(TrPath& path) {
  std::int32_t count = 0;
  for (const TrPathNode* n = TrPathFirst(path); n != nullptr; n = n->next) ++count;
  return count;
}

std::int32_t TrPathNodeIndex(TrPath& path, const TrPathNode* node) {
  if (node == nullptr || path.storage.empty()) return -1;
  const TrPathNode* begin = path.storage.data();
  const TrPathNode* end = begin + path.storage.size();
  if (std::less<const TrPathNode*>()(node, begin) || !std::less<const TrPathNode*>()(node, end)) return -1;
  return static_cast<std::int32_t>(node - begin);
}

TrPathNode* TrPathTail(TrPath& path) {
  TrPathNode* n = TrPathFirst(path);
  while (n != nullptr && n->next != nullptr) n = n->next;
  return n;
}

void UpdateTrPathDistances(TrPath& path) {
  TrPathNode* p = TrPathFirst(path);
  if (p == nullptr) return;
  p->distance = 0;
  for (TrPathNode* c = p->next; c != nullptr; p = c, c = c->next) {
    const TrackPosition& pp = p->position;
    const TrackPosition& cp = c->position;
    float step;
    if (!IsJunctionNode(*p)) {
      if (!IsJunctionNode(*c)) {
        step = std::fabs(cp.nodeOffset - pp.nodeOffset);
      } else {
        // The path arrives at a junction passed facing at its trunk, else by its branch.
        const NodeBehindPin arrival = BehindPassedPin(cp, cp.direction != kPathFacing);
        step = std::fabs(arrival.junctionOffset - pp.nodeOffset);
      }
    } else {
      // It leaves a junction passed facing by its branch, else at its trunk.
      const NodeBehindPin departure = BehindPassedPin(pp, pp.direction == kPathFacing);
      if (IsJunctionNode(*c)) {
        step = departure.node != nullptr ? departure.node->length : 0;
      } else {
        step = std::fabs(departure.junctionOffset - cp.nodeOffset);
      }
    }
    c->distance = p->distance + step;
  }
}

bool TrPathSplice(TrPath& path, const TrPathNode* chain, TrPathNode* after, TrPathNode* before) {
  const std::int32_t afterAt = after != nullptr ? TrPathIndexOf(path, after) : -1;
  const std::int32_t beforeAt = before != nullptr ? TrPathIndexOf(path, before) : -1;
  if ((after != nullptr && afterAt < 0) || (before != nullptr && beforeAt <= afterAt)) return false;

  // The chain may lie anywhere, this storage included: copy it before growing.
  std::vector<TrPathNode> copies;
  for (const TrPathNode* n = chain; n != nullptr; n = n->next) copies.push_back(*n);
  const auto k = static_cast<std::uint32_t>(copies.size());
  if (path.slotsSpare < k) {
    // New storage holds the resulting list in order, with spare slots behind.
    std::vector<TrPathNode> list;
    for (const TrPathNode* n = after != nullptr ? TrPathFirst(path) : nullptr; n != nullptr; n = n->next) {
      list.push_back(*n);
      if (n == after) break;
    }
    list.insert(list.end(), copies.begin(), copies.end());
    for (const TrPathNode* n = before; n != nullptr; n = n->next) list.push_back(*n);
    LayOut(path, std::move(list), kSpliceSpare);
    UpdateTrPathDistances(path);
    return true;
  }

  // Unlink the nodes between after and before.
  if (after != nullptr) {
    after->next = before;
    if (before != nullptr) before->prev = after;
  } else if (before != nullptr) {
    before->prev = nullptr;
  }

  TrPathNode* first = TrPathFirst(path);
  TrPathNode* last = after;
  std::uint32_t i = 0;
  if (after == nullptr) {
    if (first == nullptr) {
      // Empty list: the chain's first copy takes slot 0 below.
    } else if (before == first) {
      if (k > 0) {
        // The first node stays behind the chain: it leaves slot 0.
        TrPathNode* moved = TakeSlot(path);
        *moved = *first;
        if (moved->next != nullptr) moved->next->prev = moved;
        before = moved;
      }
    } else if (k == 0) {
      // Everything in front of before leaves; before moves into slot 0.
      if (before == nullptr) {
        MakeEmpty(path);
        return true;
      }
      MoveIntoFirstSlot(path, before);
      before = nullptr;  // already linked behind slot 0
      last = nullptr;
    }
    if (k > 0) {
      TrPathNode* head = first != nullptr ? first : TakeSlot(path);
      *head = copies[0];
      head->prev = nullptr;
      head->next = nullptr;
      last = head;
      i = 1;
    }
  }
  for (; i < k; ++i) {
    TrPathNode* n = TakeSlot(path);
    *n = copies[i];
    n->prev = last;
    n->next = nullptr;
    last->next = n;
    last = n;
  }
  if (last != nullptr) {
    last->next = before;
    if (before != nullptr) before->prev = last;
  }
  UpdateTrPathDistances(path);
  return true;
}

TrPathNode* FindPathNodeAtJunction(TrPath& path, const TDBNode* junction, TrPathNode* start, std::uint32_t n,
                                   std::int16_t excludedDirection) {
  TrPathNode* node = start != nullptr ? start : TrPathTail(path);
  for (; node != nullptr; node = node->prev) {
    if (node->position.node != junction) continue;
    if (excludedDirection >= 0 && node->position.direction == excludedDirection) continue;
    if (n == 0) return node;
    --n;
  }
  return nullptr;
}
