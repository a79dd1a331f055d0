// Track positions: the saved form, node-to-node steps through pins and
// junctions, moves by a signed distance, points and headings in sections.
#include "route/track/track_position.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "platform/little_endian.h"
#include "route/track/track_nodes.h"
#include "route/track/track_sections.h"

namespace {

using platform::GetF32;
using platform::GetU16;
using platform::GetU32;
using platform::PutF32;
using platform::PutU16;
using platform::PutU32;

constexpr float kPi = std::numbers::pi_v<float>;

const TrPin* PinAt(const std::vector<TrPin>& pins, std::uint32_t count, std::uint32_t index) {
  if (index >= count || index >= pins.size()) return nullptr;
  return &pins[index];
}
const TrPin* InPin(const TDBNode& node, std::uint32_t index) { return PinAt(node.inPins, node.inPinCount, index); }
const TrPin* OutPin(const TDBNode& node, std::uint32_t index) { return PinAt(node.outPins, node.outPinCount, index); }

std::uint32_t SectionCountOf(const TDBNode& node) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(node.sectionCount, node.sections.size()));
}

float FoldAngle(float a) {
  if (a > kPi) return a - 2 * kPi;
  if (a < -kPi) return a + 2 * kPi;
  return a;
}

// The leaving pin of a step: junctions by branch (entered at the trunk) or trunk.
TDBNode* LeaveBy(const TrPin* pin, std::uint8_t& travelFlag) {
  if (pin == nullptr) return nullptr;
  travelFlag = pin->direction != 0 ? 1 : 0;
  return pin->node;
}

// SectionPointAt on a distance held in double: the walks carry their
// remaining distance this way so that thousands of sections passed add no
// rounding of their own. With endInside, a distance equal to the section's
// length is its end point rather than the start of the next one.
bool PointInSection(const TrVectorSection& section, double& distance, TrackPosition& position, bool endInside = false) {
  const TrackSection* ts = GetSectionOf(section);
  const float length = ts->length;
  position.sectionLength = length;
  if (distance > length || (distance == length && !endInside)) {
    distance -= length;
    return true;
  }
  // A remaining distance of -0 is what is left when a move ends exactly at
  // the far end of a node entered at its end: it lies before the section's
  // end, so it has to count as negative.
  if (std::signbit(distance)) {
    distance += length;
    if (distance < 0) return true;
  }
  const double t = length > 0 ? std::min(1.0, distance / length) : 0.0;
  const double a = ts->angle * t;
  const double r = ts->radius;
  double u, v;
  if (r == 0) {
    u = -std::sin(a) * length * t;
    v = std::cos(a) * length * t;
  } else {
    v = r * std::sin(std::fabs(a));
    u = r * (1 - std::cos(a));
    if (a > 0) u = -u;
  }
  const double ay = section.AY;
  position.position.x = static_cast<float>(section.X + u * std::cos(ay) - v * std::sin(ay));
  position.position.y = static_cast<float>(section.Y - v * std::sin(static_cast<double>(section.AX)));
  position.position.z = static_cast<float>(section.Z + u * std::sin(ay) + v * std::cos(ay));
  position.heading = static_cast<float>(ay + a);
  position.pitch = section.AX;
  position.roll = section.AZ;
  position.radius = ts->radius;
  return false;
}

// The lengths of sections 0 .. index-1, summed as NodeLength sums, so that a
// node's end is its length.
float LengthBefore(const TDBNode& node, std::uint32_t index) {
  float before = 0;
  for (std::uint32_t i = 0; i < index; ++i) before += GetSectionOf(node.sections[i])->length;
  return before;
}

// The length of the vector nodes of the table together, summed only until
// it reaches the cap, so that an ordinary move looks at a few nodes.
// Junctions and end nodes have no length of their own.
double TrackLengthUpTo(double cap) {
  const std::uint32_t count = std::min<std::uint32_t>(trackNodeCount, static_cast<std::uint32_t>(trackNodes.size()));
  double total = 0;
  for (std::uint32_t i = 0; i < count && total < cap; ++i) total += trackNodes[i].length;
  return total;
}

// A walk that takes more node steps than this has gone round a ring (or met
// track without length) without getting anywhere.
std::uint64_t NodeStepLimit() { return 2ull * trackNodeCount; }

}  // namespace

void CompactTrackPosition::WriteTo(std::uint8_t* bytes) const {
  PutU32(bytes + 0, nodeId);
  PutF32(bytes + 4, nodeOffset);
  bytes[8] = direction;
  PutU16(bytes + 10, static_cast<std::uint16_t>(tileX));
  PutU16(bytes + 12, static_cast<std::uint16_t>(tileZ));
  PutF32(bytes + 16, x);
  PutF32(bytes + 20, y);
  PutF32(bytes + 24, z);
}

CompactTrackPosition CompactTrackPosition::ReadFrom(const std::uint8_t* bytes) {
  CompactTrackPosition c;
  c.nodeId = GetU32(bytes + 0);
  c.nodeOffset = GetF32(bytes + 4);
  c.direction = bytes[8];
  c.tileX = static_cast<std::int16_t>(GetU16(bytes + 10));
  c.tileZ = static_cast<std::int16_t>(GetU16(bytes + 12));
  c.x = GetF32(bytes + 16);
  c.y = GetF32(bytes + 20);
  c.z = GetF32(bytes + 24);
  return c;
}

void SaveTrackPosition(CompactTrackPosition& compact, const TrackPosition& position) {
  compact.nodeId = position.node != nullptr ? position.node->id : 0;
  compact.nodeOffset = position.nodeOffset;
  compact.direction = position.direction;
  compact.tileX = position.position.tileX;
  compact.tileZ = position.position.tileZ;
  compact.x = position.position.x;
  compact.y = position.position.y;
  compact.z = position.position.z;
}

void LoadTrackPosition(TrackPosition& position, const CompactTrackPosition& compact) {
  const std::uint32_t id = compact.nodeId;
  position.node = id >= 1 && id <= trackNodeCount && id <= trackNodes.size() ? &trackNodes[id - 1] : nullptr;
  position.nodeOffset = compact.nodeOffset;
  position.direction = compact.direction;
  position.position.tileX = compact.tileX;
  position.position.tileZ = compact.tileZ;
  position.position.x = compact.x;
  position.position.y = compact.y;
  position.position.z = compact.z;
}

bool RebaseTrackPosition(TrackPosition& position) {
  if (position.node == nullptr) return false;
  const float offset = position.nodeOffset;
  TDBNode* node = position.node;
  const std::uint32_t count = SectionCountOf(*node);
  // The end point of the last section belongs to the node; a move there
  // would count it as the start of whatever follows.
  if (node->type == kNodeVector && count > 0 && offset == node->length && offset > 0) {
    const std::uint32_t last = count - 1;
    double d = GetSectionOf(node->sections[last])->length;
    if (PointInSection(node->sections[last], d, position, true)) return false;
    position.sectionIndex = last;
    position.sectionOffset = static_cast<float>(d);
    position.position.tileX = node->sections[last].tileX;
    position.position.tileZ = node->sections[last].tileZ;
    position.flags = GetSectionOf(node->sections[last])->angle > 0 ? 1 : 0;
    return true;
  }
  TrackPositionAtNode(position, node);
  position.sectionIndex = 0;
  position.sectionOffset = 0;
  position.nodeOffset = 0;
  // The move runs the way the position faces; the offset counts along the node.
  return MoveTrackPosition(position, position.direction == 0 ? offset : -offset, kLockNone);
}

std::uint32_t TrackNodeIndex(const TDBNode* node) {
  const std::uint32_t count = std::min<std::uint32_t>(trackNodeCount, static_cast<std::uint32_t>(trackNodes.size()));
  if (node == nullptr || count == 0) return trackNodeCount;
  if (node->id >= 1 && node->id <= count && &trackNodes[node->id - 1] == node) return node->id - 1;
  const std::less_equal<const TDBNode*> atOrBefore;
  if (atOrBefore(trackNodes.data(), node) && atOrBefore(node, &trackNodes[count - 1])) {
    return static_cast<std::uint32_t>(node - trackNodes.data());
  }
  return trackNodeCount;
}

void TrackPositionAtNode(TrackPosition& position, TDBNode* node) {
  position.node = node;
  if (node == nullptr || node->sections.empty()) return;
  position.position = SectionLocation(node->sections[0]);
}

TDBNode* GetNextVectorNode(TDBNode* node, std::int8_t exitEnd, std::uint8_t travelSense, std::uint8_t& direction,
                           float& distance, std::uint32_t& sectionIndex, std::int32_t lockMode) {
  if (node == nullptr || node->type == kNodeEnd) return nullptr;
  const std::uint8_t entryDirection = direction;
  const TrPin* p = exitEnd > 0 ? OutPin(*node, 0) : InPin(*node, 0);
  if (p == nullptr || p->node == nullptr) return nullptr;
  TDBNode* m = p->node;
  if (m->type == kNodeEnd) return nullptr;

  const TrPin* q = p;  // a vector node linked straight to this one is the next node itself
  if (m->type == kNodeJunction) {
    if (p->direction == 1) {
      // Facing: always by the selected branch, whatever the lock mode.
      if (lockMode == kLockSet) m->locked = 1;
      if (lockMode == kLockClear) m->locked = 0;
      q = OutPin(*m, m->selectedBranch);
    } else {
      if (lockMode == kLockSet) {
        m->locked = 1;
        // On a reversing loop both branches lead back to this node; the one
        // that arrives at the end being left is the branch come from.
        const std::uint16_t arrival = exitEnd > 0 ? 0 : 1;
        for (std::uint32_t b = 0; b < m->outPinCount && b < m->outPins.size(); ++b) {
          if (m->outPins[b].node == node && m->outPins[b].direction == arrival) {
            m->selectedBranch = b;
            break;
          }
        }
      }
      if (lockMode == kLockClear) m->locked = 0;
      q = InPin(*m, 0);
    }
  } else if (m->type != kNodeVector) {
    return nullptr;
  }
  if (q == nullptr) return nullptr;

  direction = q->direction != travelSense ? 1 : 0;
  TDBNode* next = q->node;
  if (next == nullptr || next->type != kNodeVector) return nullptr;
  const std::uint32_t count = SectionCountOf(*next);
  if (count == 0) return nullptr;

  if (direction != entryDirection) distance = -distance;
  sectionIndex = direction == travelSense ? count - 1 : 0;
  return next;
}

TDBNode* NextNodeThroughPin(TDBNode* node, std::uint8_t& travelFlag) {
  if (node == nullptr) return nullptr;
  if (node->type == kNodeJunction && travelFlag != 0) return LeaveBy(OutPin(*node, node->selectedBranch), travelFlag);
  return LeaveBy(travelFlag != 0 ? OutPin(*node, 0) : InPin(*node, 0), travelFlag);
}

TDBNode* NextNodeThroughBranch(TDBNode* node, std::uint8_t& travelFlag, std::uint32_t branch) {
  if (node != nullptr && node->type == kNodeJunction && travelFlag != 0) return LeaveBy(OutPin(*node, branch), travelFlag);
  return NextNodeThroughPin(node, travelFlag);
}

TDBNode* FindNextNodeOfType(TDBNode* node, std::uint8_t& travelFlag, std::uint16_t type, bool mainRoute) {
  // Bounded by the table size: a loop without a node of the type ends too.
  for (std::uint32_t step = 0; node != nullptr && step < trackNodeCount; ++step) {
    if (node->type == kNodeEnd) return nullptr;
    TDBNode* next = mainRoute ? NextNodeThroughBranch(node, travelFlag, node->mainRoute) : NextNodeThroughPin(node, travelFlag);
    if (next == nullptr) return nullptr;
    if (next->type == type) return next;
    node = next;
  }
  return nullptr;
}

float OffsetToNeighbour(TDBNode* vectorNode, TDBNode* neighbour) {
  if (vectorNode == nullptr) return -1;
  const TrPin* out = OutPin(*vectorNode, 0);
  if (out != nullptr && out->node == neighbour) return vectorNode->length;
  const TrPin* in = InPin(*vectorNode, 0);
  if (in != nullptr && in->node == neighbour) return 0;
  return -1;
}

std::uint32_t JunctionBranchTo(TDBNode* junction, std::uint8_t travelFlag, TDBNode* target) {
  if (junction == nullptr || junction->type != kNodeJunction || travelFlag == 0) return 0;
  for (std::uint32_t b = 0; b < junction->outPinCount && b < junction->outPins.size(); ++b) {
    if (junction->outPins[b].node == target) return b;
  }
  return junction->mainRoute;
}

bool SectionPointAt(const TrVectorSection& section, float& distance, TrackPosition& position) {
  double d = distance;
  const bool outside = PointInSection(section, d, position);
  distance = static_cast<float>(d);
  return outside;
}

bool MoveTrackPosition(TrackPosition& position, float distance, std::int32_t lockMode) {
  if (position.node == nullptr) return false;
  if (position.sectionIndex >= SectionCountOf(*position.node)) return false;
  // Distances and positions come from peers: a move that no track can hold
  // is refused before anything changes.
  double d = position.direction == 0 ? static_cast<double>(position.sectionOffset) + distance
                                     : static_cast<double>(position.sectionOffset) - distance;
  if (!std::isfinite(d)) return false;
  const double length = std::fabs(static_cast<double>(distance));
  if (length > position.node->length && TrackLengthUpTo(length) < length) return false;
  const TrackPosition before = position;
  std::uint64_t nodeSteps = 0;
  bool bounded = false;

  // Steps one section (or node) back (exit -1) or on (exit +1), writing the
  // node and section index into the position as the walk enters them.
  auto step = [&](std::int8_t exitEnd) {
    if (exitEnd < 0 && position.sectionIndex > 0) {
      --position.sectionIndex;
      return true;
    }
    if (exitEnd > 0 && position.sectionIndex + 1 < SectionCountOf(*position.node)) {
      ++position.sectionIndex;
      return true;
    }
    if (++nodeSteps > NodeStepLimit()) {
      bounded = true;
      return false;
    }
    // The move runs the way the position faces when it leaves by the end it
    // faces. For any non-zero distance that is (distance >= 0); a zero move
    // from exactly the end of a node has no sign of its own to tell it.
    const std::uint8_t travelSense = (exitEnd > 0) == (position.direction == 0) ? 1 : 0;
    float sense = 1;  // GetNextVectorNode negates it where the direction flips
    TDBNode* next = GetNextVectorNode(position.node, exitEnd, travelSense, position.direction, sense,
                                      position.sectionIndex, lockMode);
    if (next == nullptr) return false;
    if (sense < 0) d = -d;
    position.node = next;
    return true;
  };
  // A walk cut short by its bound leaves the position as it was.
  auto fail = [&] {
    if (bounded) position = before;
    return false;
  };

  if (std::signbit(d) && !step(-1)) return fail();
  while (PointInSection(position.node->sections[position.sectionIndex], d, position)) {
    if (!step(std::signbit(d) ? -1 : +1)) return fail();
  }

  const TDBNode& node = *position.node;
  const TrVectorSection& section = node.sections[position.sectionIndex];
  position.position.tileX = section.tileX;
  position.position.tileZ = section.tileZ;
  position.sectionOffset = static_cast<float>(d);
  position.nodeOffset = static_cast<float>(LengthBefore(node, position.sectionIndex) + d);
  position.flags = GetSectionOf(section)->angle > 0 ? 1 : 0;
  return true;
}

float TrackHeadingAt(TDBNode* vectorNode, float nodeOffset) {
  if (vectorNode == nullptr || vectorNode->type != kNodeVector) return 0;
  const std::uint32_t count = SectionCountOf(*vectorNode);
  float accumulated = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const TrVectorSection& s = vectorNode->sections[i];
    const TrackSection* ts = GetSectionOf(s);
    if (accumulated + ts->length > nodeOffset) {
      if (ts->angle == 0 || ts->length <= 0) return FoldAngle(s.AY);
      return FoldAngle(s.AY + (nodeOffset - accumulated) * ts->angle / ts->length);
    }
    accumulated += ts->length;
  }
  // Exactly at the end: the heading the last section ends with.
  if (count > 0 && (nodeOffset == accumulated || nodeOffset == vectorNode->length)) {
    const TrVectorSection& s = vectorNode->sections[count - 1];
    return FoldAngle(s.AY + GetSectionOf(s)->angle);
  }
  return 0;
}

void UnlockJunctionsBehind(const TrackPosition& position, float distance) {
  TDBNode* node = position.node;
  if (node == nullptr || !std::isfinite(distance)) return;
  // Round a ring the walk goes no farther than all the track together.
  double reach = distance;
  if (reach > node->length) reach = std::min(reach, TrackLengthUpTo(reach));
  std::uint8_t travelFlag = position.direction == 0 ? 1 : 0;
  double remaining = reach - (travelFlag != 0 ? node->length - position.nodeOffset : position.nodeOffset);
  for (std::uint64_t steps = 0; remaining >= 0 && steps <= NodeStepLimit(); ++steps) {
    TDBNode* next = NextNodeThroughPin(node, travelFlag);
    if (next == nullptr || next->type == kNodeEnd) return;
    if (next->type == kNodeJunction) {
      next->locked = 0;
      next = NextNodeThroughPin(next, travelFlag);
      if (next == nullptr || next->type == kNodeEnd) return;
    }
    if (remaining <= 0) return;  // the junction exactly at the distance was the last
    node = next;
    remaining -= node->length;
  }
}
