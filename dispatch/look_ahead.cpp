// The look-ahead of trains and the speed limits in force.
#include "dispatch/look_ahead.h"

#include <algorithm>
#include <cmath>

#include "dispatch/trains.h"
#include "route/msts/route_context.h"
#include "route/signals/signal_net_link.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_path.h"
#include "route/track/track_position.h"
#include "route/track/track_queries.h"
#include "route/track/track_sections.h"

// All zero until FillCurveSpeedLimits runs; no row matches then, and CurveSpeedLimitFor gives
// kNoCurveLimit.
std::array<CurveSpeedLimit, kCurveSpeedLimitRows> CurveSpeedLimits{};

namespace {

// Tested before each node is entered, so items of the last node may lie farther away.
constexpr float kScanReach_m = 8000.0f;
constexpr float kSignalChainReach_m = 1500.0f;
constexpr float kStopSignalReach_m = 800.0f;
constexpr float kTrackEndUrgency = 1000000.0f;  // a track end right at the leading end
constexpr std::uint16_t kSignalFnNormal = 1;
constexpr std::uint32_t kAspectStopAndProceed = 1;
constexpr float kNone = -1.0f;

// A walk on a track that loops back ends by its distance bound; nodes
// without length (junctions) are bounded by their number.
std::uint64_t WalkStepLimit() { return 4ull * trackNodeCount + 4; }

// The stored count is capped by the list's real size, so an index below the result is valid.
std::uint32_t ItemRefCount(const TDBNode& node) {
  return std::min<std::uint32_t>(node.itemRefCount, static_cast<std::uint32_t>(node.itemRefs.size()));
}

// Null for an id out of range and for an empty slot, so callers must test the result.
const TrackItem* ItemAt(std::uint32_t id) { return id < trackItems.size() ? trackItems[id].get() : nullptr; }

// A post whose limit is 0 stands for the route's temporary restriction.
float PostLimitInForce(float limit) { return limit == 0 ? tempRestrictedSpeed : limit; }

// The position a walk over the items under a train starts from: its tail
// end, or its head end turned round when it runs backward.
TrackPosition RearOfTravel(const MultTrain& train) {
  // A standing train counts as running forward.
  if (train.speed >= 0) return train.tail;
  TrackPosition p = train.head;
  p.direction ^= 1;
  return p;
}

// The first item of each group of a kind facing the way the train runs,
// from its rear end up to its length (the length itself too when inclusive),
// nearest the rear first; visit gets the walk's position on the item's node.
template <typename Visit>
void ForEachItemUnder(const MultTrain& train, std::int32_t kind, bool inclusive, Visit visit) {
  const float length = TrainGetHeadOffset(train);
  if (!(length > 0)) return;
  TrackPosition p = RearOfTravel(train);
  // Carried from one search to the next, as it is compared with the train's whole length.
  float distance = 0;
  // The number of rounds is bounded by the number of items, so a search that keeps finding items
  // still ends.
  for (std::uint64_t k = 0; k <= trackItemCount; ++k) {
    TrackItem* found[kFoundItemsMax] = {};
    if (!FindNextTrackItem(p, kSideAhead, kind, found, distance, length)) break;
    if (inclusive ? distance > length : !(distance < length)) break;
    visit(*found[0], p);
    // The next search starts from the item just visited; without this step it would begin at the
    // old place again.
    p.nodeOffset = found[0]->offset;
  }
}

// The clearance of a junction's shape, 0 when its shape is unknown (the
// renderer asks too, and must not see the lookup's exception).
float JunctionClearance(const TDBNode& junction) {
  if (junction.sections.empty()) return 0;
  const std::uint32_t id = junction.sections[0].shapeId;
  // Ids below firstRouteTrackPathId index the global shapes, the others the route's own list,
  // counted from that id: with a first id of 30000, id 30002 is entry 2.
  if (id < firstRouteTrackPathId) return id < globalShapes.size() ? globalShapes[id].clearanceDist : 0.0f;
  const std::uint32_t index = id - firstRouteTrackPathId;
  return index < routeTrackPaths.size() ? routeTrackPaths[index].clearanceDist : 0.0f;
}

// What the look-ahead keeps while it walks.
struct Scan {
  MultTrain& train;
  float step;     // items nearer count as passed this tick
  float v;        // speed in the way of the walk
  float urgency;  // of the restriction recorded
};

// Takes the aspect and speed of the head with the highest state, the first one on a tie. When no
// head is above 0, the aspect is 0 and there is no speed. A unit within this tick's step sets the
// limit in force; one farther off competes to be the restriction ahead.
void EvaluateSignalUnit(Scan& scan, const SignalUnit& unit, float distance) {
  std::int32_t best = 0;
  std::uint32_t aspect = 0;
  float speed = kNone;
  for (std::uint32_t i = 0; i < unit.headCount && i < kMaxSignalUnitHeads; ++i) {
    const SignalItem* head = unit.heads[i];
    if (head == nullptr) continue;
    const auto state = static_cast<std::int32_t>(head->aspectState);
    if (state > best) {
      best = state;
      aspect = static_cast<std::uint32_t>(state);
      speed = head->speedLimit;
    }
  }
  MultTrain& train = scan.train;
  if (distance <= scan.step) {
    // A missing speed stays negative here, which TrainIsOverspeed reads as no signal limit.
    train.signalLimit = PostLimitInForce(speed);
    return;
  }
  // With a negative step a distance of 0 can get this far; it must not reach the division.
  if (!(distance > 0)) return;
  // Urgency is the speed to lose per metre. At 20 m/s, a limit of 10 in 500 m gives 0.02 and a
  // stop in 800 m gives 0.025, so the farther stop replaces the limit. The first unit is recorded
  // whatever its urgency.
  const float u = speed < 0 ? 0.0f : (scan.v - speed) / distance;
  if (u > scan.urgency || train.signalDistance < 0) {
    train.signalAspect = aspect;
    train.signalDistance = distance;
    train.signalSpeed = speed;
    if (speed >= 0) scan.urgency = u;
  }
}

// The signal ahead and the units it leads to, up to 1500 m.
void EvaluateSignalChain(Scan& scan, const SignalItem& head, float distance) {
  const SignalUnit* unit = head.signalUnit;
  // The first unit lies at the distance given, and each later one adds its own distance from the
  // unit before. Units of another function type are not evaluated, but their distances still
  // count. The count bound ends a chain that links back to itself.
  for (std::uint64_t k = 0; unit != nullptr && k <= signalUnitCount; ++k, unit = unit->next) {
    if (k > 0) distance += unit->distance;
    if (!(distance < kSignalChainReach_m)) break;
    if (unit->mainFunctionType == kSignalFnNormal) EvaluateSignalUnit(scan, *unit, distance);
  }
}

}  // namespace

void FillCurveSpeedLimits() {
  // The rows must stay in falling order of radius, because the lookup lets the last match win.
  CurveSpeedLimits = {{{6000, 75}, {5000, 55}, {3500, 45}, {2500, 38}, {2000, 32},
                       {1500, 28}, {1000, 25}, {600, 17}, {300, 11}, {200, 7}}};
}

float CurveSpeedLimitFor(float radius) {
  // The sign of the radius does not matter. A radius of 1200 is below the rows from 6000 down to
  // 1500, so the last of these gives 28; one of 6000 or more matches none and has no curve limit.
  const float r = std::fabs(radius);
  float speed = kNoCurveLimit;
  for (const CurveSpeedLimit& row : CurveSpeedLimits) {
    if (row.radius > r) speed = row.speed;
  }
  return speed;
}

// Walks the track node by node from the leading end and fills in the next signal restriction and
// the next speed post. The walk ends when both are found, at the track's end or at its bounds.
// Limits in force change only when an item lies within this tick's step.
void TrainScanAhead(MultTrain& train, const float* dtIn) {
  const float dt = dtIn != nullptr ? *dtIn : 0.0f;
  const bool player = train.type == kTrainPlayer;
  const bool tailLeads = (train.flags & kTrainTailLeads) != 0;
  // A player's train also looks backward when its speed is negative; for the others the flag alone
  // decides.
  const bool reverse = player ? (train.speed < 0 || tailLeads) : tailLeads;
  const float span = player ? 2 * dt : dt;
  // The step is the way covered in the span: at 20 m/s with 0.5 m/s² over 0.1 s, (0.05 + 20) * 0.1
  // = 2.005 m. For a walk from the tail, step and speed change sign, so that they are positive
  // along the walk.
  Scan scan{train, (train.currentAcceleration * span + train.speed) * span, train.speed, 0};
  TrackPosition p = train.head;
  if (reverse) {
    p = train.tail;
    p.direction ^= 1;
    scan.step = -scan.step;
    scan.v = -scan.v;
  }
  // Negative distances mean that nothing was found. postLimit and signalLimit are not reset, since
  // a limit passed earlier stays in force.
  train.signalAspect = 0;
  train.signalDistance = kNone;
  train.signalSpeed = kNone;
  train.nextPostLimit = kNone;
  train.postDistance = kNone;

  float walked = 0;
  bool signalFound = false;
  bool postFound = false;
  TDBNode* node = p.node;
  std::uint8_t travel = p.direction == 0 ? 1 : 0;
  const std::uint64_t limit = WalkStepLimit();
  for (std::uint64_t steps = 0; node != nullptr && steps < limit && walked < kScanReach_m; ++steps) {
    if (signalFound && postFound) break;
    const bool first = steps == 0;
    if (node->type == kNodeVector) {
      const bool towardEnd = travel != 0;
      const std::uint32_t refs = ItemRefCount(*node);
      for (std::uint32_t n = 0; n < refs; ++n) {
        // The references are taken in the order of travel, which gives the nearest item first as
        // long as they are stored by rising offset.
        const TrackItem* item = ItemAt(node->itemRefs[towardEnd ? n : refs - 1 - n]);
        if (item == nullptr) continue;
        float distance;
        if (first) {
          // On the first node, items behind the leading end are left out; one exactly at it counts
          // with distance 0.
          if (towardEnd ? item->offset < p.nodeOffset : item->offset > p.nodeOffset) continue;
          distance = std::fabs(item->offset - p.nodeOffset);
        } else {
          distance = walked + (towardEnd ? item->offset : node->length - item->offset);
        }
        if (item->kind == kItemSignal && !signalFound) {
          const auto& head = static_cast<const SignalItem&>(*item);
          // A signal with direction 0 applies to travel toward the node's end. The first one that
          // applies ends the search for signals, as the units behind it are reached through its
          // chain.
          if ((head.direction == 0) != towardEnd) continue;
          signalFound = true;
          EvaluateSignalChain(scan, head, distance);
        } else if (item->kind == kItemSpeedPost && !postFound) {
          const auto* post = static_cast<const SpeedPostItem*>(item);
          if (!TrackItemFacesTrain(post, train.service, node, travel)) continue;
          // A post reached within this step takes effect now and the search goes on, so of several
          // the farthest wins. The first post beyond the step becomes the next one.
          if (distance <= scan.step) {
            train.postLimit = PostLimitInForce(post->speed);
          } else {
            postFound = true;
            train.nextPostLimit = post->speed;
            train.postDistance = distance;
          }
        }
      }
      // The first node adds only what lies ahead of the train: 300 m for a node of 500 m entered
      // at offset 200 toward its end.
      walked += first ? (towardEnd ? node->length - p.nodeOffset : p.nodeOffset) : node->length;
    } else if (node->type != kNodeJunction) {
      walked += node->length;
    }
    // Also updates travel to the way the next node is run through.
    TDBNode* next = NextNodeThroughPin(node, travel);
    if (next == nullptr) {
      // The track ends: a stop at its end.
      const float u = walked > 0 ? scan.v / walked : kTrackEndUrgency;
      if (u > scan.urgency || train.signalDistance < 0) {
        train.signalAspect = 0;
        train.signalDistance = walked;
        train.signalSpeed = 0;
      }
      break;
    }
    node = next;
  }
}

// Closes the open signals the train stands over. One exactly at the leading end is not yet passed.
// The mode must change before the unit is updated and sent, so that both work from the closed
// state; a unit no longer open is skipped and not sent again.
void TrainPassItems(MultTrain& train, float dt) {
  ForEachItemUnder(train, kItemSignal, false, [](TrackItem& item, const TrackPosition&) {
    SignalUnit* unit = static_cast<SignalItem&>(item).signalUnit;
    if (unit == nullptr || unit->controlMode != kSignalModeOpen) return;
    unit->controlMode = kSignalModeClosed;
    UpdateSignalUnit(unit);
    SignalNet().SendSignalUnitAll(unit);
  });
}

// The posts come from the rear forward and each one facing the train overwrites the limit, so the
// one nearest the leading end remains. Without such a post the old limit stays.
void TrainCurrentSpeedLimit(MultTrain& train) {
  ForEachItemUnder(train, kItemSpeedPost, true, [&train](TrackItem& item, const TrackPosition& at) {
    const auto* post = static_cast<const SpeedPostItem*>(&item);
    const std::uint8_t travel = at.direction == 0 ? 1 : 0;
    if (TrackItemFacesTrain(post, train.service, at.node, travel)) train.postLimit = PostLimitInForce(post->speed);
  });
}

bool TrainIsOverspeed(const MultTrain& train, float* limit) {
  const float v = std::fabs(train.speed);
  float found;
  // The first limit exceeded in this order is reported, not the lowest: at 25 with a post limit of
  // 20 and a signal limit of 10, the result is 20. Negative post and signal limits are not in
  // force.
  if (train.postLimit >= 0 && v > train.postLimit)
    found = train.postLimit;
  else if (train.signalLimit >= 0 && v > train.signalLimit)
    found = train.signalLimit;
  else if (v > train.maxVelocity)
    found = train.maxVelocity;
  else
    return false;
  if (limit != nullptr) *limit = found;
  return true;
}

bool TrainStopSignalAhead(MultTrain& train) {
  // A traffic train not yet started leaves here with its entrance flag unchanged.
  if (train.type == kTrainTraffic && (train.flags & kTrainStarted) == 0) return false;
  train.flags &= ~kTrainAtEntranceSignal;
  const bool tailLeads = (train.flags & kTrainTailLeads) != 0;
  TrackPosition p = tailLeads ? train.tail : train.head;
  const std::int8_t side = tailLeads ? kSideBehind : kSideAhead;
  float distance = 0;
  bool metNormal = false;
  for (std::uint64_t k = 0; k <= trackItemCount; ++k) {
    TrackItem* found[kFoundItemsMax] = {};
    if (!FindNextTrackItem(p, side, kItemSignal, found, distance, kStopSignalReach_m)) break;
    p.nodeOffset = found[0]->offset;
    const SignalUnit* unit = static_cast<SignalItem*>(found[0])->signalUnit;
    const SignalData* data = unit != nullptr ? GetSignalData(unit) : nullptr;
    // Only units showing stop or stop and proceed matter; the walk goes on past the others.
    if (data == nullptr || unit->aspect > kAspectStopAndProceed) continue;
    const bool normal = unit->mainFunctionType == kSignalFnNormal;
    // Only the first normal stop signal may replace the restriction on record, and only when it is
    // nearer or none is recorded.
    if (normal && !metNormal && (train.signalDistance <= 0 || distance < train.signalDistance)) {
      train.signalDistance = distance;
      train.signalAspect = kAspectStopAndProceed;
    }
    // An entrance signal ends the search whatever its function type. The walk goes on past a
    // normal stop signal because an entrance signal may still follow within the reach.
    if ((data->flags & kSignalDataEntrance) != 0) {
      train.flags |= kTrainAtEntranceSignal;
      return true;
    }
    if (normal) metNormal = true;
  }
  return metNormal;
}

bool TrainHoldsJunction(const MultTrain& train, const TDBNode* junction) {
  if (junction == nullptr) return false;
  if (train.path && train.pathLength > 0) {
    TrPath& path = *train.path;
    const TrPathNode* last = TrPathTail(path);
    // Path distances count from the path's start. With the last node at 5000 and a path length of
    // 1200, junctions from 3800 on are held and those before are passed.
    const float passedUpTo = last != nullptr ? last->distance - train.pathLength : 0.0f;
    for (const TrPathNode* n = TrPathFirst(path); n != nullptr; n = n->next) {
      if (n->position.flags == kPathNodeJunction && n->position.node == junction && n->distance >= passedUpTo)
        return true;
    }
  }
  // The positions of the train's ends are used only while it is on the track.
  if ((train.flags & kTrainOnTrack) == 0) return false;
  // An end standing close behind the junction on one of its branches.
  auto standsAtBranch = [junction](const TrackPosition& end, std::uint8_t travel) {
    TDBNode* beyond = NextNodeThroughPin(end.node, travel);
    // junction is not null here, so a null neighbour fails the first test and is never
    // dereferenced.
    if (beyond != junction || beyond->type != kNodeJunction || travel != 0) return false;
    // The gap runs from the train's end to the end of its node at the junction. With a clearance
    // of 5 m the junction is held up to 10 m away; with an unknown one, only at a gap of 0.
    const float gap = std::fabs(OffsetToNeighbour(end.node, beyond) - end.nodeOffset);
    return gap <= 2 * JunctionClearance(*beyond);
  };
  // Each end looks outward, the head ahead and the tail behind, hence the opposite direction
  // tests.
  return standsAtBranch(train.head, train.head.direction == 0 ? 1 : 0) ||
         standsAtBranch(train.tail, train.tail.direction != 0 ? 1 : 0);
}
