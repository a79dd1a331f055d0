// Path search over the track database and the extension of a path along the
// track as the junctions lie.
#include "route/track/path_search.h"

#include <vector>

#include "route/msts/pointer_array.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"

namespace {

constexpr std::int32_t kDefaultJunctionLimit = 64;

bool IsFacingJunctionNode(const TrPathNode* n) {
  return n->position.flags == kPathNodeJunction && n->position.direction == kPathFacing;
}

// The path a search builds: appended to and cut back at its end only, with
// its tail and its node count (the search depth) kept here so that neither
// needs a walk of the list. Slots are given back as nodes go, so the search
// never needs more room than it was created with.
class SearchPath {
 public:
  explicit SearchPath(TrPath& path) : path_(path) {}

  TrPathNode* tail() const { return tail_; }
  std::uint32_t depth() const { return depth_; }

  TrPathNode* Append() {
    tail_ = tail_ != nullptr ? TrPathInsertAfter(path_, TrPathNode{}, tail_) : TrPathAppendEmpty(path_);
    ++depth_;
    return tail_;
  }
  void RemoveTail() {
    if (tail_ == nullptr) return;
    TrPathNode* removed = tail_;
    tail_ = removed->prev;
    TrPathRemoveNode(path_, removed);
    TrPathGiveBackSlot(path_, removed);
    --depth_;
  }
  void CutBackTo(const TrPathNode* node) {
    while (tail_ != nullptr && tail_ != node) RemoveTail();
  }
  TrPathNode* LastFacing() const {
    for (TrPathNode* n = tail_; n != nullptr; n = n->prev) {
      if (IsFacingJunctionNode(n)) return n;
    }
    return nullptr;
  }

 private:
  TrPath& path_;
  TrPathNode* tail_ = nullptr;
  std::uint32_t depth_ = 0;
};

// The branch by which a walk that left `left` toward its end (or its start)
// arrives at a junction. On a reversing loop both branches lead to the same
// node; only the end it was left by tells them apart.
std::uint32_t ArrivalBranch(TDBNode* junction, TDBNode* left, bool leftTowardEnd) {
  const std::uint16_t metAt = leftTowardEnd ? 0 : 1;  // the pin's direction value
  for (std::uint32_t b = 0; b < junction->outPinCount && b < junction->outPins.size(); ++b) {
    if (junction->outPins[b].node == left && junction->outPins[b].direction == metAt) return b;
  }
  return JunctionBranchTo(junction, 1, left);
}

// The branch tried after `branch` at a facing junction: main route first,
// then 0, 1, 2, ... without the main route.
std::uint32_t NextBranch(std::uint32_t branch, std::uint32_t mainRoute) {
  if (branch == mainRoute) return mainRoute == 0 ? 1 : 0;
  std::uint32_t next = branch + 1;
  if (next == mainRoute) ++next;
  return next;
}

// The search by junction count behind the depth-first one: the depth-first
// walk expands a facing junction once per direction, so a junction first
// met by a way that runs into the limit is never tried again by a shorter
// one. Breadth-first over (junction, way it is entered) pairs, each marked
// once, it finds a path through the fewest junctions, recorded as the
// depth-first search records its paths.
class JunctionCountSearch {
 public:
  JunctionCountSearch(const TrackPosition& start, const TrackPosition& target, std::uint32_t limit)
      : start_(start), target_(target), limit_(limit) {
    // Marks of earlier searches count as unmarked: no table-sized clearing
    // for a search that meets a few junctions.
    const std::size_t size = 2ull * trackNodeCount;
    if (entered_.size() != size || ++generation_ == 0) {
      entered_.assign(size, 0);
      generation_ = 1;
    }
  }

  // Fills the empty path and returns the direction that reached the target
  // (0 or 1), or -1.
  int Run(TrPath& path, std::uint8_t directionMask) {
    for (std::uint8_t d = 0; d < 2; ++d) {
      if (!(directionMask & (1u << d))) continue;
      const std::uint8_t travel = d == 0 ? 1 : 0;
      if (start_.node->type == kNodeJunction) {
        Enter(kNone, start_.node, travel, start_.node, travel, 0, d);
      } else if (Follow(kNone, start_.node, travel, start_.node, travel, 0, d)) {
        return Finish(path);
      }
    }
    for (std::size_t i = 0; i < states_.size(); ++i) {
      const State s = states_[i];
      if (s.travel == 1) {
        for (std::uint32_t branch = s.junction->mainRoute; branch < s.junction->outPinCount;
             branch = NextBranch(branch, s.junction->mainRoute)) {
          std::uint8_t travel = 1;
          TDBNode* next = NextNodeThroughBranch(s.junction, travel, branch);
          if (Follow(static_cast<std::int32_t>(i), next, travel, s.junction, 1, branch, s.direction)) return Finish(path);
        }
      } else {
        std::uint8_t travel = 0;
        TDBNode* next = NextNodeThroughPin(s.junction, travel);
        if (Follow(static_cast<std::int32_t>(i), next, travel, s.junction, 0, s.branch, s.direction)) return Finish(path);
      }
    }
    return -1;
  }

 private:
  static constexpr std::int32_t kNone = -1;

  struct State {
    TDBNode* junction = nullptr;
    std::uint8_t travel = 0;       // 1: entered at the trunk (facing)
    std::uint32_t branch = 0;      // trailing: the branch arrived by
    float distance = 0;            // from the start
    std::int32_t parent = kNone;   // the junction before it on the way
    std::uint32_t parentBranch = 0;  // the branch a facing parent was left by
    std::int32_t lastFacing = kNone;  // the nearest facing junction on the way, itself included
    std::uint32_t count = 0;       // junctions recorded up to it
    std::uint8_t direction = 0;    // the start's direction byte on this way
  };

  // Walks on from a junction state (or the start) until the next junction,
  // the target or the end of the track. True when it reaches the target.
  bool Follow(std::int32_t from, TDBNode* current, std::uint8_t travel, TDBNode* previous,
              std::uint8_t previousTravel, std::uint32_t branchLeft, std::uint8_t direction) {
    const std::int32_t lastFacing = from == kNone ? kNone : states_[from].lastFacing;
    double run = 0;
    bool onStartNode = from == kNone;
    for (std::uint64_t steps = 0; current != nullptr && steps <= 2ull * trackNodeCount + 1; ++steps) {
      if (current == target_.node) {
        found_ = from;
        foundBranch_ = branchLeft;
        foundDirection_ = direction;
        return true;
      }
      if (current->type == kNodeJunction) {
        // Back into the last facing junction from a branch: passed without
        // a record, as the depth-first search passes it.
        if (travel == 0 && lastFacing != kNone && states_[lastFacing].junction == current) {
          previous = current;
          previousTravel = travel;
          current = NextNodeThroughPin(current, travel);
          continue;
        }
        const float before = from == kNone ? 0 : states_[from].distance;
        Enter(from, current, travel, previous, previousTravel, static_cast<float>(before + run), direction, branchLeft);
        return false;
      }
      if (current->type == kNodeEnd) return false;
      if (onStartNode && current == start_.node) {
        run += travel == 1 ? current->length - start_.nodeOffset : start_.nodeOffset;
      } else {
        run += current->length;
      }
      onStartNode = false;
      previous = current;
      previousTravel = travel;
      current = NextNodeThroughPin(current, travel);
    }
    return false;
  }

  // Records a junction reached for the first time this way within the limit.
  void Enter(std::int32_t from, TDBNode* junction, std::uint8_t travel, TDBNode* previous, std::uint8_t previousTravel,
             float distance, std::uint8_t direction, std::uint32_t parentBranch = 0) {
    const std::uint32_t index = TrackNodeIndex(junction);
    if (index >= trackNodeCount) return;
    const std::uint32_t count = from == kNone ? 1 : states_[from].count + 1;
    if (count >= limit_) return;
    std::uint32_t& entered = entered_[2ull * index + travel];
    if (entered == generation_) return;
    entered = generation_;
    State s;
    s.junction = junction;
    s.travel = travel;
    s.branch = travel == 1 ? 0 : ArrivalBranch(junction, previous, previousTravel == 1);
    s.distance = distance;
    s.parent = from;
    s.parentBranch = parentBranch;
    s.count = count;
    s.direction = direction;
    s.lastFacing = travel == 1 ? static_cast<std::int32_t>(states_.size()) : (from == kNone ? kNone : states_[from].lastFacing);
    states_.push_back(s);
  }

  int Finish(TrPath& path) {
    std::vector<std::int32_t> way;
    for (std::int32_t i = found_; i != kNone; i = states_[i].parent) way.push_back(i);
    for (auto it = way.rbegin(); it != way.rend(); ++it) {
      const State& s = states_[*it];
      const bool last = it + 1 == way.rend();
      TrPathNode* n = TrPathAppendEmpty(path);
      TrackPositionAtNode(n->position, s.junction);
      n->position.flags = kPathNodeJunction;
      n->position.direction = s.travel == 1 ? kPathFacing : kPathTrailing;
      n->position.sectionIndex = s.travel == 1 ? (last ? foundBranch_ : states_[*(it + 1)].parentBranch) : s.branch;
      n->distance = s.distance;
    }
    return foundDirection_;
  }

  const TrackPosition& start_;
  const TrackPosition& target_;
  std::uint32_t limit_;
  // Per node and way entered: the search that marked it. Per thread, as the
  // route-point search of the train-graph writer searches too.
  static thread_local std::vector<std::uint32_t> entered_;
  static thread_local std::uint32_t generation_;
  std::vector<State> states_;  // in the order reached: by junction count
  std::int32_t found_ = kNone;
  std::uint32_t foundBranch_ = 0;
  std::uint8_t foundDirection_ = 0;
};

thread_local std::vector<std::uint32_t> JunctionCountSearch::entered_;
thread_local std::uint32_t JunctionCountSearch::generation_ = 0;

}  // namespace

std::unique_ptr<TrPath> FindPath(TrackPosition& start, const TrackPosition& target, std::int32_t junctionLimit,
                                 std::uint8_t directionMask) {
  if (start.node == nullptr || target.node == nullptr) return nullptr;
  std::uint32_t limit = static_cast<std::uint32_t>(junctionLimit < 1 ? kDefaultJunctionLimit : junctionLimit);
  if (start.node->type == kNodeJunction) ++limit;
  auto path = std::make_unique<TrPath>();
  InitTrPath(path.get(), limit + 2);
  if (start.node == target.node) return path;
  if (directionMask == 0) directionMask = kSearchAlongNode | kSearchAgainstNode;
  // The search can only have missed a path when a pin that leads nowhere
  // ended it, or when the limit cut it short and a facing junction that it
  // had expanded came again by a way through fewer junctions.
  bool limitHit = false, expandedTooDeep = false, pinCut = false;

  for (std::uint8_t d = 0; d < 2; ++d) {
    if (!(directionMask & (1u << d))) continue;
    SearchPath built(*path);
    std::uint8_t travel = d == 0 ? 1 : 0;
    float run = 0;  // metres since the last junction
    TDBNode* current = start.node;
    TDBNode* previous = start.node;
    std::uint8_t previousTravel = travel;  // the way `previous` was left
    bool onStartNode = true;
    std::uint32_t vectorSteps = 0;  // since the last junction: vector nodes linked in a ring end the walk
    PointerArray<TDBNode> expanded(false);
    std::vector<std::uint32_t> expandedDepth;  // the depth each was expanded at

    // Drops the nodes behind the last facing node and goes back to its
    // junction to try its next branch; false when there is none.
    auto backToLastFacing = [&](bool removeTail) {
      if (removeTail) built.RemoveTail();
      TrPathNode* facing = built.LastFacing();
      if (facing == nullptr) return false;
      built.CutBackTo(facing);
      current = facing->position.node;
      travel = 1;
      run = 0;
      return true;
    };

    while (current != nullptr) {
      if (current == target.node) {
        start.direction = d;
        return path;
      }
      if (current->type == kNodeJunction) {
        onStartNode = false;
        vectorSteps = 0;
        TrPathNode* facing = built.LastFacing();
        const bool atLastFacing = facing != nullptr && facing->position.node == current;
        if (built.depth() < limit) {
          if (!atLastFacing) {
            const float before = built.tail() != nullptr ? built.tail()->distance : 0;
            TrPathNode* n = built.Append();
            TrackPositionAtNode(n->position, current);
            n->position.flags = kPathNodeJunction;
            n->position.direction = travel == 1 ? kPathFacing : kPathTrailing;
            n->distance = run + before;
            if (travel == 1) {
              n->position.sectionIndex = current->mainRoute;
              const std::int32_t index = expanded.IndexOf(current);
              if (index >= 0) {
                n->position.sectionIndex = current->outPinCount + 1;  // exhausted at once
                expandedTooDeep = expandedTooDeep || built.depth() < expandedDepth[static_cast<std::size_t>(index)];
              } else {
                expanded.Insert(current, -1);
                expandedDepth.push_back(built.depth());
              }
              facing = n;
            } else {
              n->position.sectionIndex = ArrivalBranch(current, previous, previousTravel == 1);
            }
          } else if (travel == 1) {
            // Back at the last facing junction's trunk: after a backtrack
            // nothing lies behind it, after a ring of track the junctions
            // recorded round it are dropped, as for a dead end.
            built.CutBackTo(facing);
            facing->position.sectionIndex = NextBranch(facing->position.sectionIndex, current->mainRoute);
          }
        }
        // A pass that records nothing (back into the last facing junction
        // from a branch) keeps the metres run, or the distances of the nodes
        // behind it would miss the loop.
        if (!(atLastFacing && travel == 0)) run = 0;
        previous = current;
        previousTravel = travel;
        const bool exhausted = travel == 1 && facing != nullptr && facing->position.sectionIndex >= current->outPinCount;
        limitHit = limitHit || built.depth() >= limit;
        if (exhausted || built.depth() >= limit) {
          if (!backToLastFacing(true)) break;
          continue;
        }
        current = travel == 1 ? NextNodeThroughBranch(current, travel, facing->position.sectionIndex)
                              : NextNodeThroughPin(current, travel);
        continue;
      }
      if (current->type == kNodeEnd || ++vectorSteps > trackNodeCount + 1) {
        if (!backToLastFacing(false)) break;
        continue;
      }
      if (onStartNode && current == start.node) {
        run += travel == 1 ? current->length - start.nodeOffset : start.nodeOffset;
      } else {
        run += current->length;
      }
      onStartNode = false;
      previous = current;
      previousTravel = travel;
      current = NextNodeThroughPin(current, travel);
    }
    pinCut = pinCut || current == nullptr;
    built.CutBackTo(nullptr);
  }
  // Nothing in depth-first order: a path through fewer junctions than the
  // limit may still exist behind a junction expanded first by a way that the
  // limit cut short.
  if (!pinCut && !(limitHit && expandedTooDeep)) return nullptr;
  JunctionCountSearch byCount(start, target, limit);
  const int direction = byCount.Run(*path, directionMask);
  if (direction < 0) return nullptr;
  start.direction = static_cast<std::uint8_t>(direction);
  return path;
}

namespace {

// Where a neighbour of a path point lies along the point's node. A junction
// lies at the end that the pin passed there meets (leaving a facing pass by
// its branch or arriving at its trunk, a trailing pass the other way round);
// a pin of direction 1 meets the node at its start. On a reversing loop both
// ends meet one junction, so only the pin tells; where that pin leads to
// another node, the point's node's own pins decide.
float PlaceOnPointNode(const TrPathNode* neighbour, const TrPathNode* point) {
  const TrackPosition& at = neighbour->position;
  if (at.flags == kPathNodeVector) return at.nodeOffset;
  if (at.flags != kPathNodeJunction) return -1;
  const bool leaving = neighbour == point->prev;
  std::uint8_t travel = (at.direction == kPathFacing) == leaving ? 1 : 0;  // 1: through the branch's pin
  TDBNode* node = NextNodeThroughBranch(at.node, travel, at.sectionIndex);
  if (node != nullptr && node == point->position.node) return travel != 0 ? 0 : node->length;
  return OffsetToNeighbour(point->position.node, at.node);
}

// A point where the path turns back: both neighbours strictly on one side.
bool IsTurningPoint(const TrPathNode* point) {
  if (point->prev == nullptr || point->next == nullptr) return false;
  const float at = point->position.nodeOffset;
  const float a = PlaceOnPointNode(point->prev, point);
  const float b = PlaceOnPointNode(point->next, point);
  return (a > at && b > at) || (a < at && b < at);
}

// The nearest vector point of the path behind start that lies on node
// strictly ahead of entry and runs the walk's way or turns there.
TrPathNode* MetPointOnNode(TrPathNode* start, const TDBNode* node, bool towardEnd, float entry) {
  TrPathNode* met = nullptr;
  float metAhead = 0;
  for (TrPathNode* n = start->next; n != nullptr; n = n->next) {
    if (n->position.flags != kPathNodeVector || n->position.node != node) continue;
    const float ahead = towardEnd ? n->position.nodeOffset - entry : entry - n->position.nodeOffset;
    if (!(ahead > 0)) continue;
    const bool runsOurWay = (n->position.direction == 0) == towardEnd;
    if (!runsOurWay && !IsTurningPoint(n)) continue;
    if (met == nullptr || ahead < metAhead) {
      met = n;
      metAhead = ahead;
    }
  }
  return met;
}

TrPathNode* MetJunction(TrPathNode* start, const TDBNode* junction, std::uint8_t pass) {
  for (TrPathNode* n = start->next; n != nullptr; n = n->next) {
    if (n->position.flags == kPathNodeJunction && n->position.node == junction && n->position.direction == pass) return n;
  }
  return nullptr;
}

// Whether more than one branch of a facing junction leads, by main routes,
// to the same next junction: a point between them tells the branches apart.
bool BranchesMeetAt(TDBNode* facing, TDBNode* junction) {
  std::uint32_t leading = 0;
  for (std::uint32_t b = 0; b < facing->outPinCount; ++b) {
    std::uint8_t travel = 1;
    TDBNode* next = NextNodeThroughBranch(facing, travel, b);
    if (next != nullptr && next->type != kNodeJunction) next = FindNextNodeOfType(next, travel, kNodeJunction, true);
    if (next == junction) ++leading;
  }
  return leading > 1;
}

TrPathNode MiddlePointOf(TDBNode* node, bool towardEnd) {
  TrPathNode point;
  point.position.node = node;
  MoveTrackPosition(point.position, node->length / 2, kLockNone);
  point.position.direction = towardEnd ? 0 : 1;
  point.position.flags = kPathNodeVector;
  return point;
}

bool IsVectorLike(const TDBNode* node) { return node->type != kNodeJunction && node->type != kNodeEnd; }

}  // namespace

void ExtendTrPath(TrPath& path, TrPathNode* start, std::uint8_t mainRoute, const TrackPosition* target) {
  if (start == nullptr || TrPathIndexOf(path, start) < 0 || start->position.node == nullptr) return;
  std::vector<TrPathNode> added;
  TrPathNode* met = nullptr;
  TDBNode* lastFacing = nullptr;

  TDBNode* node = nullptr;
  bool towardEnd = true;
  float entry = 0;
  const TrackPosition& from = start->position;
  if (from.flags == kPathNodeJunction) {
    std::uint8_t travel = from.direction == kPathFacing ? 1 : 0;
    node = NextNodeThroughBranch(from.node, travel, from.sectionIndex);
    if (from.direction == kPathFacing) lastFacing = from.node;
    towardEnd = travel != 0;
    if (node != nullptr && !IsVectorLike(node)) node = nullptr;
    if (node != nullptr) entry = towardEnd ? 0 : node->length;
  } else {
    node = from.node;
    towardEnd = from.direction == 0;
    entry = from.nodeOffset;
  }
  if (node == nullptr) return;  // nothing beyond the start node to walk

  const std::uint64_t stepLimit = 2ull * trackNodeCount;
  for (std::uint64_t steps = 0; node != nullptr; ++steps) {
    if (steps > stepLimit) return;  // round a ring without meeting anything: left as it was
    if (target != nullptr && node == target->node) {
      TrPathNode end;
      end.position = *target;
      end.position.flags = target->node->type == kNodeJunction ? kPathNodeJunction : kPathNodeVector;
      added.push_back(end);
      break;
    }
    met = MetPointOnNode(start, node, towardEnd, entry);
    if (met != nullptr) break;

    std::uint8_t travel = towardEnd ? 1 : 0;
    TDBNode* next = NextNodeThroughPin(node, travel);
    if (next == nullptr) break;
    if (next->type == kNodeEnd) {
      TrPathNode end;
      TrackPositionAtNode(end.position, next);
      end.position.node = node;
      end.position.sectionIndex = node->sections.empty() ? 0 : static_cast<std::uint32_t>(node->sections.size()) - 1;
      end.position.nodeOffset = towardEnd ? node->length : 0;
      end.position.direction = towardEnd ? 0 : 1;
      end.position.flags = kPathNodeVector;
      added.push_back(end);
      break;
    }
    if (next->type == kNodeJunction) {
      TDBNode* junction = next;
      const bool facing = travel == 1;
      met = MetJunction(start, junction, facing ? kPathFacing : kPathTrailing);
      if (met != nullptr && !facing) met->position.sectionIndex = ArrivalBranch(junction, node, towardEnd);
      if (lastFacing != nullptr && BranchesMeetAt(lastFacing, junction)) added.push_back(MiddlePointOf(node, towardEnd));
      if (met != nullptr) break;
      TrPathNode pass;
      TrackPositionAtNode(pass.position, junction);
      pass.position.flags = kPathNodeJunction;
      if (facing) {
        pass.position.direction = kPathFacing;
        pass.position.sectionIndex = mainRoute ? junction->mainRoute : static_cast<std::uint32_t>(junction->selectedBranch);
        lastFacing = junction;
      } else {
        pass.position.direction = kPathTrailing;
        pass.position.sectionIndex = ArrivalBranch(junction, node, towardEnd);
        lastFacing = nullptr;
      }
      added.push_back(pass);
      next = NextNodeThroughBranch(junction, travel, pass.position.sectionIndex);
      if (next == nullptr || !IsVectorLike(next)) break;
    }
    // A vector node linked straight to another is walked on into it.
    node = next;
    towardEnd = travel != 0;
    entry = towardEnd ? 0 : node->length;
  }

  for (std::size_t i = 0; i < added.size(); ++i) {
    added[i].prev = nullptr;
    added[i].next = i + 1 < added.size() ? &added[i + 1] : nullptr;
  }
  TrPathSplice(path, added.empty() ? nullptr : added.data(), start, met);
}
