// Giving, measuring and releasing a train's movement authority.
#include "dispatch/movement_authority.h"

#include <algorithm>

#include "dispatch/route_setting_engine.h"
#include "dispatch/session_state.h"
#include "dispatch/train_net_link.h"
#include "dispatch/trains.h"
#include "route/signals/signal_net_link.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_path.h"
#include "route/track/track_position.h"

namespace {

// Stored in pathLength when a train has no authority. Readers test for a length above zero, so 0
// and -1 both count as none.
constexpr float kNoPath = -1.0f;
constexpr std::uint32_t kPathFirstRoom = 2;

// A track that loops back without reaching the target ends the walk too.
std::uint64_t WalkStepLimit() { return 2ull * trackNodeCount + 2; }

// Each signal unit of a head on the node within [lo, hi] (inclusive) that
// faces a walk toward the node's end (towardEnd) or its start.
template <typename Visit>
void ForEachFacingSignal(const TDBNode& node, bool towardEnd, float lo, float hi, Visit visit) {
  // The count is capped by the list's real size, so a larger itemRefCount cannot read past its
  // end.
  const std::uint32_t refs = std::min<std::uint32_t>(node.itemRefCount, static_cast<std::uint32_t>(node.itemRefs.size()));
  for (std::uint32_t i = 0; i < refs; ++i) {
    const std::uint32_t id = node.itemRefs[i];
    if (id >= trackItems.size() || !trackItems[id] || trackItems[id]->kind != kItemSignal) continue;
    const auto& head = static_cast<const SignalItem&>(*trackItems[id]);
    if (head.offset < lo || head.offset > hi) continue;
    // A head with direction 0 faces a walk toward the node's end, and one with any other value a
    // walk toward its start.
    if ((head.direction != 0) == towardEnd) continue;
    if (head.signalUnit != nullptr) visit(*head.signalUnit);
  }
}

// The mode is written before the update and the message, so both work on a unit that already has
// its new mode.
void SetUnitMode(SignalUnit& unit, float mode, bool notify) {
  unit.controlMode = mode;
  UpdateSignalUnit(&unit);
  if (notify) SendTrainSignalUnit(&unit);
}

// The leading end of a train running as the target says, and its travel flag.
TrackPosition LeadingEnd(const MultTrain& train, const TrackPosition& target, std::uint8_t& travel) {
  if (target.direction == 0) {
    travel = train.head.direction == 0 ? 1 : 0;
    return train.head;
  }
  // The tail runs against its own direction byte: a tail with direction 0 that leads travels with
  // flag 0, toward the node's start.
  travel = train.tail.direction;
  return train.tail;
}

// A trial walk made before anything is built or opened. The travel flag is a copy, so the caller's
// own walk still starts with the flag of the leading end.
bool TargetAhead(TDBNode* node, std::uint8_t travel, const TDBNode* targetNode) {
  const std::uint64_t limit = WalkStepLimit();
  for (std::uint64_t steps = 0; node != nullptr && steps < limit; ++steps) {
    if (node == targetNode) return true;
    node = NextNodeThroughPin(node, travel);
  }
  return false;
}

// The kind goes into the position's flags, where ReleaseTrainPath later reads it to tell junction
// points from vector points.
TrPathNode PathPoint(const TrackPosition& position, std::uint32_t kind, float distance) {
  TrPathNode node;
  node.position = position;
  node.position.flags = kind;
  node.distance = distance;
  return node;
}

}  // namespace

void SendTrainSignalUnit(const SignalUnit* unit) {
  SignalNetLink& net = SignalNet();
  if (serverOn.load() != 0) net.SendSignalUnitAll(unit);
  net.SendSignalUnitState(unit, 0);
}

// One walk from the leading end measures the path, records its junctions and opens the signals.
// With build, the old path is released before the target is looked for, so a target out of reach
// leaves the train without a path, which the route-setting engine reads as failure.
void SetTrainPath(MultTrain& train, const TrackPosition& target, bool build, bool notify, bool startTraffic) {
  if (build && train.path) ReleaseTrainPath(train, notify);
  if (target.node == nullptr) return;
  std::uint8_t travel = 0;
  const TrackPosition leading = LeadingEnd(train, target, travel);
  if (!TargetAhead(leading.node, travel, target.node)) return;

  if (build) {
    train.pathLength = 0;
    train.path = std::make_unique<TrPath>();
    InitTrPath(train.path.get(), kPathFirstRoom);
    TrPathPushFront(*train.path, PathPoint(leading, kPathNodeVector, 0));
  }
  TDBNode* node = leading.node;
  const std::uint64_t limit = WalkStepLimit();
  for (std::uint64_t steps = 0; node != nullptr && steps < limit; ++steps) {
    if (node->type == kNodeVector) {
      const bool towardEnd = travel != 0;
      float lo = 0;
      float hi = node->length;
      // Only part of the first and last node counts. Going toward the end from offset 120 on a 500
      // m node gives 120 to 500, or 380 m; with the target at 300 on the same node it gives 120 to
      // 300, or 180 m.
      if (steps == 0) (towardEnd ? lo : hi) = leading.nodeOffset;
      const bool atTarget = node == target.node;
      if (atTarget) (towardEnd ? hi : lo) = target.nodeOffset;
      if (build) {
        train.pathLength += hi - lo;
        if (atTarget) {
          TrPathNode last = PathPoint(target, kPathNodeVector, train.pathLength);
          last.position.direction = towardEnd ? 0 : 1;
          TrPathAppend(*train.path, last);
        }
      }
      ForEachFacingSignal(*node, towardEnd, lo, hi, [notify](SignalUnit& unit) {
        if (unit.controlMode == kSignalModeClosed && unit.manual == 0) SetUnitMode(unit, kSignalModeOpen, notify);
      });
      if (atTarget) break;
    } else if (node->type == kNodeJunction && build) {
      // The branch is recorded as it lies now, so a later release can retrace the path even if the
      // junction has been thrown since. Junctions add no length of their own.
      TrackPosition at;
      TrackPositionAtNode(at, node);
      at.sectionIndex = node->selectedBranch;
      at.direction = travel != 0 ? kPathFacing : kPathTrailing;
      TrPathAppend(*train.path, PathPoint(at, kPathNodeJunction, train.pathLength));
    }
    node = NextNodeThroughPin(node, travel);
  }

  // Without build the walk has only opened signals; the leading-end flag and the train's run state
  // stay as they were.
  if (!build) return;
  if (target.direction != 0)
    train.flags |= kTrainTailLeads;
  else
    train.flags &= ~kTrainTailLeads;
  if (notify) TrainNet().SendTrainPathState(train, 0);
  if (train.type == kTrainTraffic && startTraffic && (train.flags & kTrainStarted) == 0) {
    train.flags |= kTrainStarted;
    TrainNet().SendTrainRunStop(train.id, 1);
  }
}

// The settings go first because cancelling one can release the path and build another for an
// earlier setting. Dropping the path afterwards removes that one too.
void CancelTrainPath(MultTrain& train) {
  CancelTrainRouteSettings(train, true);
  train.pathLength = kNoPath;
  train.path.reset();
  TrainNet().SendTrainPathState(train, 0);
}

void GetTrainPathEnd(const MultTrain& train, TrackPosition& out) {
  if (!(train.pathLength > 0)) return;
  const bool tailLeads = (train.flags & kTrainTailLeads) != 0;
  TrackPosition end = tailLeads ? train.tail : train.head;
  if (MoveTrackPosition(end, tailLeads ? -train.pathLength : train.pathLength, kLockNone)) out = end;
  out.direction = tailLeads ? 1 : 0;
}

// Works backwards from the target over the length still left, so signals the train has already
// passed lie outside the walk. The path is dropped in every case, even when no signal could be
// looked at.
void ReleaseTrainPath(MultTrain& train, bool notify) {
  if (train.path && train.pathLength > 0) {
    float r = train.pathLength;
    auto close = [notify](SignalUnit& unit) {
      if (unit.controlMode == kSignalModeOpen) SetUnitMode(unit, kSignalModeClosed, notify);
    };
    // From the target back, r metres: on the target's node the r metres
    // before it (less when the node ends), then node by node through the
    // junctions the path passed.
    const TrPathNode* point = TrPathTail(*train.path);
    const TDBNode* node = point != nullptr ? point->position.node : nullptr;
    if (node != nullptr && node->type == kNodeVector && point->position.flags == kPathNodeVector) {
      std::uint8_t d = point->position.direction;
      const float offset = point->position.nodeOffset;
      // With the target at offset 300 and direction 0, r = 120 covers 180 to 300 and ends the
      // walk; r = 450 covers 0 to 300 and leaves 150 m for the nodes before.
      float lo = d == 0 ? std::max(0.0f, offset - r) : offset;
      float hi = d == 0 ? offset : std::min(node->length, offset + r);
      ForEachFacingSignal(*node, d == 0, lo, hi, close);
      r -= hi - lo;
      for (point = point->prev; point != nullptr && r > 0; point = point->prev) {
        // A vector point before the target is the path's start: all of the
        // path lies behind the walk by then.
        if (point->position.flags != kPathNodeJunction) break;
        d = point->position.direction;
        // SetTrainPath stored the opposite of the train's travel flag here, so using it as a
        // travel flag leads back toward the train.
        const TDBNode* through = NextNodeThroughBranch(point->position.node, d, point->position.sectionIndex);
        if (through == nullptr || through->type != kNodeVector) break;
        const float length = through->length;
        if (length <= r) {
          lo = 0;
          hi = length;
        } else {
          // The last node is covered only in part, from the side where the backward walk enters.
          // With 400 m of node, r = 150 and d = 0, that is 250 to 400.
          lo = d == 0 ? length - r : 0;
          hi = d == 0 ? length : r;
        }
        ForEachFacingSignal(*through, d == 0, lo, hi, close);
        r -= hi - lo;
      }
    }
  }
  train.path.reset();
  train.pathLength = kNoPath;
}
