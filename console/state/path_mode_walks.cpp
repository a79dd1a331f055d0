// The path mode's walks ahead of a train.
#include "console/state/path_mode_walks.h"

#include "console/state/console_picking_state.h"
#include "dispatch/trains.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"
#include "route/track/track_queries.h"

namespace {

constexpr int kPathWalkNodeLimit = 200;
constexpr float kPathHitDistance_m = 10.0f;

const TrPin* Pin(const std::vector<TrPin>& pins, std::uint32_t index) {
  return index < pins.size() ? &pins[index] : nullptr;
}

// A car (not a train's end) on the node strictly inside (lo, hi) and, with
// a limit, on the walk's origin side of it.
bool CarWithin(const TDBNode& node, float lo, float hi, std::uint8_t d, const float* limit) {
  for (const OccupancyLink* link = node.occupants; link != nullptr; link = link->next) {
    if (link->owner != nullptr || link->position == nullptr) continue;
    const float offset = link->position->nodeOffset;
    if (offset <= lo || offset >= hi) continue;
    if (limit == nullptr || (d != 0 ? offset < *limit : offset > *limit)) return true;
  }
  return false;
}

// The branch by which a walk that left `from` (with travel flag fromTravel)
// arrives at the junction; the junction's branch count when none does. On a
// reversing loop both branches lead to the same node: the pin's end tells them apart.
std::uint32_t ArrivalBranch(const TDBNode& junction, const TDBNode* from, std::uint8_t fromTravel) {
  const std::uint16_t metAt = fromTravel != 0 ? 0 : 1;
  for (std::uint32_t b = 0; b < junction.outPinCount && b < junction.outPins.size(); ++b) {
    if (junction.outPins[b].node == from && junction.outPins[b].direction == metAt) return b;
  }
  return junction.outPinCount;
}

}  // namespace

float NearestPointOnNode(const WorldPosition& m, TDBNode* node, TrackPosition& hit) {
  hit = TrackPosition{};
  hit.position = m;  // radius 0: the finest probe step
  return DistanceFromTrack(hit, node, 0, node->length);
}

bool WalkToNextJunction(TrackPosition& position, bool stopAtCar, const TDBNode* stopNode) {
  TDBNode* node = position.node;
  std::uint8_t d = position.direction == 0 ? 1 : 0;
  std::uint16_t lastLinkDirection = 0;
  // Bounded by the node table, so that a loop without junctions ends.
  for (std::uint32_t step = 0; node != nullptr && step <= 2 * trackNodeCount + 1; ++step) {
    const bool first = step == 0;
    if (node == stopNode || node->type == kNodeEnd) return false;
    const TrPin* link = nullptr;
    if (node->type == kNodeJunction) {
      if (!first) {
        TrackPosition at;
        TrackPositionAtNode(at, node);
        at.direction = lastLinkDirection != 0 ? 0 : 1;
        position = at;
        return true;
      }
      link = d != 0 ? Pin(node->outPins, node->selectedBranch) : Pin(node->inPins, 0);
    } else if (node->type == kNodeVector) {
      if (stopAtCar) {
        float lo = 0;
        float hi = node->length;
        if (first) (d != 0 ? lo : hi) = position.nodeOffset;
        if (CarWithin(*node, lo, hi, d, nullptr)) return false;
      }
      link = Pin(d != 0 ? node->outPins : node->inPins, 0);
    } else {
      return false;
    }
    if (link == nullptr || link->node == nullptr) return false;
    lastLinkDirection = link->direction;
    d = link->direction != 0 ? 1 : 0;
    node = link->node;
  }
  return false;
}

bool HitTestTrainPath(const MultTrain& train, const WorldPosition& m, TrackPosition& out, std::uint8_t fromTail) {
  const TrackPosition& start = fromTail != 0 ? train.tail : train.head;
  const TrackPosition& cursor = consoleEditState.cursorPosition;
  std::uint8_t d = fromTail != 0 ? start.direction : (start.direction == 0 ? 1 : 0);
  float best = kPathHitDistance_m;
  bool found = false;
  TDBNode* node = start.node;
  const TDBNode* previous = nullptr;
  std::uint8_t previousTravel = 0;
  for (int n = 0; n < kPathWalkNodeLimit && node != nullptr; ++n) {
    const bool first = n == 0;
    if (node->type == kNodeJunction && d == 0 && !first &&
        ArrivalBranch(*node, previous, previousTravel) != node->selectedBranch)
      break;
    if (node->type == kNodeVector) {
      float lo = 0;
      float hi = node->length;
      if (first) (d != 0 ? lo : hi) = start.nodeOffset;
      if (node == cursor.node) (d != 0 ? hi : lo) = cursor.nodeOffset;
      TrackPosition hit;
      const float distance = NearestPointOnNode(m, node, hit);
      if (distance >= 0 && distance < best && !CarWithin(*node, lo, hi, d, &hit.nodeOffset)) {
        best = distance;
        out = hit;
        found = true;
      }
    }
    if (node == cursor.node) break;
    previous = node;
    previousTravel = d;
    node = NextNodeThroughPin(node, d);
  }
  return found;
}
