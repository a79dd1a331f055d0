// Track queries over the loaded node and item tables.
#include "route/track/track_queries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_sections.h"

namespace {

constexpr double kPi = std::numbers::pi;
// World x is stored negated, which is why RebaseX and RebaseZ subtract the tiles in opposite
// orders when they shift a point by this size.
constexpr float kTileSize = 2048.0f;
constexpr float kLocationReach = 2.6f;   // metres from a probe that count as on the track
constexpr float kLocationProbeStep = 5.0f;
constexpr float kEndProbeInset = 0.01f;  // probes "at" a section's end lie this far inside it
// Applied to x and z separately, so the area FindJunctionAt accepts is a square around the
// junction, not a circle.
constexpr float kJunctionReach = 0.3f;
constexpr double kStationReachSq = 2.5e9;  // 50,000 m
constexpr std::uint32_t kPostLimit = 2;     // speed post flags
// FindNextSpeedLimit takes a post with this bit or kPostLimit, whereas FindNextMilepost and
// TrackItemFacesTrain look at kPostLimit alone.
constexpr std::uint32_t kPostLimitOnly = 8;
constexpr std::uint32_t kPostPassengerOnly = 32;
constexpr std::uint32_t kPostFreightOnly = 64;

// A walk that meets no answer on a track that loops back on itself ends after
// this many node steps with its "not found" result.
std::uint64_t WalkStepLimit() { return 2ull * trackNodeCount; }

// The section record of a vector section, or null for an id in neither table.
const TrackSection* SectionOrNull(const TrVectorSection& section) {
  const std::uint32_t id = section.sectionId;
  // Ids below firstRouteSectionId index the global table and the rest index the route table from
  // zero: with a first route id of 40000, id 40003 is route entry 3. Testing this first also keeps
  // the unsigned subtraction below from wrapping.
  if (id < firstRouteSectionId) return id < globalSectionCount ? &globalSections[id] : nullptr;
  const std::uint32_t index = id - firstRouteSectionId;
  return index < routeSectionCount ? &routeSections[index] : nullptr;
}

// An id in neither table counts as zero length, so a walk crosses such a section without adding
// distance.
float SectionLengthOrZero(const TrVectorSection& section) {
  const TrackSection* record = SectionOrNull(section);
  return record ? record->length : 0.0f;
}

// Zero also means straight, so a section with an unknown id is never reported as a curve.
float SectionRadiusOrZero(const TrVectorSection& section) {
  const TrackSection* record = SectionOrNull(section);
  return record ? record->radius : 0.0f;
}

bool TileNear(std::int32_t tileX, std::int32_t tileZ, const WorldPosition& query) {
  // Accepts the query's tile and its eight neighbours, a coarse test made before any distance is
  // worked out.
  return std::abs(tileX - query.tileX) <= 1 && std::abs(tileZ - query.tileZ) <= 1;
}

// The query's x and z counted from another tile.
float RebaseX(const WorldPosition& query, std::int16_t tileX) { return query.x + kTileSize * (tileX - query.tileX); }
// A query at z 100 on tile 11 becomes 2148 counted from tile 10. For x the sign turns round: x 100
// on tile 10 becomes 2148 counted from tile 11.
float RebaseZ(const WorldPosition& query, std::int16_t tileZ) { return query.z + kTileSize * (query.tileZ - tileZ); }

// Takes the smaller of the stated count and the references really held, so callers may index
// itemRefs by it in either direction.
std::uint32_t ItemRefCount(const TDBNode* node) {
  return std::min<std::uint32_t>(node->itemRefCount, static_cast<std::uint32_t>(node->itemRefs.size()));
}

// Null stands both for an id beyond the table and for an empty slot, so callers test the result
// before using it.
TrackItem* ItemAt(std::uint32_t id) { return id < trackItems.size() ? trackItems[id].get() : nullptr; }

// The kind is checked before the downcast; a null item or another kind gives null, which lets
// callers filter with one test.
const SpeedPostItem* AsSpeedPost(const TrackItem* item) {
  return item && item->kind == kItemSpeedPost ? static_cast<const SpeedPostItem*>(item) : nullptr;
}

// Whether the walk runs toward its node's end, for a position's direction
// byte and a search side.
bool WalksTowardEnd(std::uint8_t direction, std::int8_t side) { return (direction == 0) == (side == kSideAhead); }

// The direction byte of a position that keeps its facing relative to the walk.
std::uint8_t FacingOnWalk(bool towardEnd, std::int8_t side) {
  // The inverse of WalksTowardEnd: a search ahead that runs toward the node's end gives 0, and a
  // search behind running the same way gives 1, since the position then faces away from the walk.
  const bool facesEnd = side == kSideAhead ? towardEnd : !towardEnd;
  return facesEnd ? 0 : 1;
}

// On a node 100 m long at offset 30 this is 70 toward the end and 30 toward the start.
float RestOfNode(const TDBNode* node, float offset, bool towardEnd) {
  return towardEnd ? node->length - offset : offset;
}

// Leaves a vector node at its end (towardEnd) or its start and passes the
// junctions as they are set; towardEnd becomes the walking direction on the
// node reached. Null at an end node or a pin that leads nowhere. When
// trailingAgainst is given, a junction entered from a branch that is not its
// selected one stops the step and sets it.
TDBNode* StepAsSet(TDBNode* node, bool& towardEnd, bool* trailingAgainst = nullptr) {
  // The flag names the side to leave by, 1 for the out pins and 0 for the in pins.
  // NextNodeThroughPin overwrites it with the side by which the node just reached is to be left.
  std::uint8_t travel = towardEnd ? 1 : 0;
  TDBNode* left = node;
  TDBNode* next = NextNodeThroughPin(node, travel);
  for (std::uint32_t passed = 0; next && next->type == kNodeJunction; ++passed) {
    if (passed > trackNodeCount) return nullptr;  // junctions linked in a ring
    // Flag 0 at a junction means it will be left by its in pin, so the walk came in from one of
    // the branches. Entered from the trunk, the selected branch is simply followed and there is
    // nothing to compare.
    if (travel == 0 && trailingAgainst) {
      const std::uint32_t selected = next->selectedBranch;
      if (selected >= next->outPins.size() || next->outPins[selected].node != left) {
        *trailingAgainst = true;
        // The null result alone would look like the end of the track; the flag set above tells the
        // caller that a junction stopped the step.
        return nullptr;
      }
    }
    // With junctions linked directly to each other, the next comparison must be with the junction
    // just passed, not with the vector node the step began on.
    left = next;
    next = NextNodeThroughPin(next, travel);
  }
  // towardEnd keeps its old value when the step fails, as it is written only for a node that is
  // returned.
  if (!next || next->type == kNodeEnd) return nullptr;
  towardEnd = travel != 0;
  return next;
}

bool PostFacesAgainstNode(const SpeedPostItem* post, TDBNode* node) {
  // The remainder folds the difference into -pi to pi, so full turns in either angle don't matter.
  // With a heading of 0, a post angle of pi/2 gives 0 and faces along the node, while -pi/2 gives
  // pi and faces against it.
  const double d = std::remainder(kPi / 2 - post->angle - TrackHeadingAt(node, post->offset), 2 * kPi);
  return std::fabs(d) > kPi / 2;
}

// Probes a point of a section and, when it lies within reach of the re-based
// query point, puts the position there.
bool ProbeLocation(TrackPosition& position, TDBNode* node, std::uint32_t sectionIndex, float nodeOffset, float s,
                   float queryX, float queryY, float queryZ, float reach) {
  const TrVectorSection& section = node->sections[sectionIndex];
  // The point is computed into a scratch position, because the caller's position still holds the
  // query and must survive a miss.
  TrackPosition probe{};
  // SectionPointAt re-bases the distance it is given when that lies outside the section, so it
  // gets a copy and s stays usable for the offsets below.
  float at = s;
  if (SectionPointAt(section, at, probe)) return false;
  const double dx = probe.position.x - queryX;
  const double dy = probe.position.y - queryY;
  const double dz = probe.position.z - queryZ;
  // Written as a negated comparison so that a distance that is not a number counts as a miss.
  if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < reach)) return false;
  // Just the node, section, offsets and point are filled in; direction, heading and radius remain
  // the caller's.
  position.node = node;
  position.sectionIndex = sectionIndex;
  position.sectionOffset = s;
  position.nodeOffset = nodeOffset + s;
  position.position.tileX = section.tileX;
  position.position.tileZ = section.tileZ;
  position.position.x = probe.position.x;
  position.position.y = probe.position.y;
  position.position.z = probe.position.z;
  return true;
}

// Puts the position on the first probe of the node within reach of its point.
bool LocateOnNode(TrackPosition& position, TDBNode* node, float reach) {
  if (!node || node->type != kNodeVector) return false;
  const WorldPosition query = position.position;
  const auto count = static_cast<std::uint32_t>(node->sections.size());
  float accumulated = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const TrVectorSection& section = node->sections[i];
    const TrackSection* record = SectionOrNull(section);
    // Without this section's length the node offsets of the sections after it can't be known, so
    // the node is given up.
    if (!record) return false;
    const float length = record->length;
    if (TileNear(section.WFNameX, section.WFNameZ, query)) {
      const float qx = RebaseX(query, section.tileX);
      const float qz = RebaseZ(query, section.tileZ);
      const double dx = section.X - qx;
      const double dy = section.Y - query.y;
      const double dz = section.Z - qz;
      // No point of a section lies farther from its start than the section is long, so a start
      // beyond that, plus 0.1 m of slack, rules out the section without probing. A 20 m section is
      // probed when its start is within 20.1 m.
      if (std::sqrt(dx * dx + dy * dy + dz * dz) <= length + 0.1) {
        // Counted, not summed: a float sum stops growing on a very long section.
        for (std::uint64_t probe = 0;; ++probe) {
          const double s = static_cast<double>(probe) * kLocationProbeStep;
          // A 12 m section is probed at 0, 5 and 10 m; the start of the following section is that
          // section's own first probe.
          if (!(s < length)) break;
          if (ProbeLocation(position, node, i, accumulated, static_cast<float>(s), qx, query.y, qz, reach)) return true;
        }
        // The far end of a dead end is not reached by the probes above.
        const bool last = i + 1 == count;
        // Only the out side needs this extra probe, since a dead end at the node's start is met by
        // the first probe of section 0. The inset is needed because SectionPointAt treats a
        // distance equal to the length as outside.
        if (last && !node->outPins.empty() && node->outPins[0].node && node->outPins[0].node->type == kNodeEnd &&
            ProbeLocation(position, node, i, accumulated, length - kEndProbeInset, qx, query.y, qz, reach)) {
          return true;
        }
      }
    }
    accumulated += length;
  }
  return false;
}

}  // namespace

bool FindTrackLocationOnNode(TrackPosition& position, TDBNode* node, float tolerance) {
  return LocateOnNode(position, node, kLocationReach + tolerance);
}

// The tolerance is added to the basic reach, so 1 m accepts track within 3.6 m, whereas
// FindTrackLocationWithin takes the whole reach as given.
bool FindTrackLocation(TrackPosition& position, float tolerance) {
  return FindTrackLocationWithin(position, kLocationReach + tolerance);
}

bool FindTrackLocationWithin(TrackPosition& position, float reach) {
  const std::uint32_t count = std::min<std::uint32_t>(trackNodeCount, static_cast<std::uint32_t>(trackNodes.size()));
  for (std::uint32_t i = 0; i < count; ++i) {
    // Nodes are tried in table order and the first hit wins, even if a later node lies nearer. A
    // miss leaves the position unchanged, so each node is tested against the same query.
    if (LocateOnNode(position, &trackNodes[i], reach)) return true;
  }
  return false;
}

bool FindJunctionAt(TrackPosition& position) {
  const WorldPosition& p = position.position;
  const std::uint32_t count = std::min<std::uint32_t>(trackNodeCount, static_cast<std::uint32_t>(trackNodes.size()));
  for (std::uint32_t i = 0; i < count; ++i) {
    TDBNode& node = trackNodes[i];
    if (node.type != kNodeJunction || node.sections.empty()) continue;
    const TrVectorSection& location = node.sections[0];
    // Coordinates are compared without re-basing, which is valid because both tiles must be equal.
    // Height plays no part.
    if (location.tileX == p.tileX && location.tileZ == p.tileZ && std::fabs(location.X - p.x) < kJunctionReach &&
        std::fabs(location.Z - p.z) < kJunctionReach) {
      // The node is the one field written; the section index and offsets still describe where the
      // position was before.
      position.node = &node;
      return true;
    }
  }
  return false;
}

// Finds the probe nearest to the position in the horizontal plane, between two offsets along the
// node given in either order. The position's radius serves as an input, the probe spacing, and -1
// means nothing could be measured.
float DistanceFromTrack(TrackPosition& position, TDBNode* node, float from, float to) {
  if (!node || node->type != kNodeVector) return -1;
  const float radiusIn = position.radius;
  // A radius of 0 gives probes every 0.2 m and one of 300 gives probes every 5 m, so the step
  // can't be zero and stall the loop.
  const double step = std::clamp(radiusIn, 0.2f, 5.0f);
  if (to < from) std::swap(from, to);
  const WorldPosition query = position.position;
  const auto count = static_cast<std::uint32_t>(node->sections.size());

  std::uint32_t i = 0;
  double sectionStart = 0;
  for (; i < count; ++i) {
    const float length = GetSectionOf(node->sections[i])->length;
    // An offset exactly on a boundary picks the earlier section: with sections of 50 and 30 m, a
    // start at 50 stays in the first one, at its end.
    if (sectionStart + length >= from) break;
    sectionStart += length;
  }
  if (i == count) return -1;
  double length = GetSectionOf(node->sections[i])->length;
  // The probes of a section are counted from where they start in it: a
  // float sum of steps stops growing on a very long section.
  double first = from - sectionStart;
  std::uint64_t probe = 0;
  double s = first;
  bool endProbed = false;
  // SectionPointAt would count the exact end as outside, so the probe moves just inside it and the
  // end is marked as done.
  if (s == length) {
    s = length - kEndProbeInset;
    endProbed = true;
  }

  bool found = false;
  double bestDistance = 0;
  std::uint32_t bestSection = 0;
  float bestS = 0;
  double bestStart = 0;
  auto nextSection = [&] {
    // The length of the section being left has to be added before it is replaced below, or the
    // later offsets would be wrong.
    sectionStart += length;
    first = 0;
    probe = 0;
    s = 0;
    endProbed = false;
    if (++i < count) length = GetSectionOf(node->sections[i])->length;
  };
  while (i < count && sectionStart + s <= to) {
    const TrVectorSection& section = node->sections[i];
    // The whole section is skipped, but its length is still counted, so node offsets stay right
    // for the sections after it.
    if (!TileNear(section.tileX, section.tileZ, query)) {
      nextSection();
      continue;
    }
    TrackPosition probePoint{};
    float at = static_cast<float>(s);
    if (!SectionPointAt(section, at, probePoint)) {
      const double dx = probePoint.position.x - RebaseX(query, section.tileX);
      const double dz = probePoint.position.z - RebaseZ(query, section.tileZ);
      const double distance = std::sqrt(dx * dx + dz * dz);
      // The strict comparison keeps the earliest of equally near probes.
      if (!found || distance < bestDistance) {
        found = true;
        bestDistance = distance;
        bestSection = i;
        bestS = static_cast<float>(s);
        bestStart = sectionStart;
      }
    }
    // When less than a step is left, the end is probed once before moving on. A 12 m section with
    // a 5 m step is probed at 0, 5, 10 and 11.99; the next step gives 15, which passes the end and
    // starts the next section.
    if (length - s < step && !endProbed) {
      s = length - kEndProbeInset;
      endProbed = true;
    } else {
      s = first + static_cast<double>(++probe) * step;
    }
    if (s >= length) nextSection();
  }
  if (!found) return -1;

  const TrVectorSection& section = node->sections[bestSection];
  float at = bestS;
  // The best point is computed again, this time into the caller's position, which also fills its
  // heading, pitch and roll. The search itself used scratch positions.
  SectionPointAt(section, at, position);
  position.position.tileX = section.tileX;
  position.position.tileZ = section.tileZ;
  // The point is counted from the section's tile, so that tile must be stored before the pair is
  // normalized.
  NormalizeTileCoords(position.position.tileX, position.position.tileZ, position.position.x, position.position.z);
  position.node = node;
  position.sectionIndex = bestSection;
  position.sectionOffset = bestS;
  position.nodeOffset = static_cast<float>(bestStart + bestS);
  // SectionPointAt has put the track's radius here; the caller's probe spacing is put back so that
  // the next call steps the same way.
  position.radius = radiusIn;
  return static_cast<float>(bestDistance);
}

std::u16string FindNearestStationName(const WorldPosition& point) {
  const PlatformItem* nearest = nullptr;
  double best = kStationReachSq;
  for (const auto& item : trackItems) {
    if (!item || item->kind != kItemPlatform) continue;
    const auto* platform = static_cast<const PlatformItem*>(item.get());
    if (platform->station.empty()) continue;
    const double distance = PlaneDistanceSq(point, ItemLocation(*platform));
    // A platform exactly at the limit still counts, and of equally near ones the last in the table
    // wins.
    if (distance <= best) {
      best = distance;
      nearest = platform;
    }
  }
  return nearest ? nearest->station : std::u16string(u"Unknown location");
}

// Moves a link to the list of the node its position is on now. A link whose position is null or
// off the track is just taken out of its list.
void RelinkOccupancy(OccupancyLink* link) {
  if (!link) return;
  // The link remembers which node's list holds it. The position may already be on another node, so
  // unlinking has to go by this field.
  if (link->node) {
    if (link->prev) {
      link->prev->next = link->next;
    } else if (link->node->occupants == link) {
      // Without a previous link it may be the head of the list, which then has to pass to its
      // successor.
      link->node->occupants = link->next;
    }
    if (link->next) link->next->prev = link->prev;
  }
  link->next = nullptr;
  link->prev = nullptr;
  link->node = nullptr;
  TDBNode* node = link->position ? link->position->node : nullptr;
  if (!node) return;
  // New links go in at the front, so the list has no order by offset and the searches below must
  // look at all of it.
  link->next = node->occupants;
  if (node->occupants) node->occupants->prev = link;
  node->occupants = link;
  link->node = node;
}

OccupancyLink* FindNextOccupant(OccupancyLink* link, float& distance, std::uint8_t behind, float maximum) {
  // Set before the first return, so a failed search reports the maximum unless the walk runs out
  // of track sooner.
  distance = maximum;
  if (!link || !link->node || !link->position) return nullptr;
  TDBNode* node = link->node;
  const float start = link->position->nodeOffset;
  bool towardEnd = (link->position->direction == 0) != (behind != 0);
  float walked = 0;
  float best = maximum;
  const std::uint64_t stepLimit = WalkStepLimit();
  for (std::uint64_t steps = 0;; ++steps) {
    const bool first = steps == 0;
    OccupancyLink* found = nullptr;
    for (OccupancyLink* other = node->occupants; other; other = other->next) {
      if (other == link || !other->position) continue;
      const float offset = other->position->nodeOffset;
      float at;
      if (first) {
        const float ahead = towardEnd ? offset - start : start - offset;
        // Occupants level with the start are passed over as well as those behind it.
        if (!(ahead > 0)) continue;
        at = walked + ahead;
      } else {
        // On later nodes the distance counts from the end the walk came in by. From offset 30 on a
        // 100 m node, an occupant at offset 20 of the next node, entered at its start, is 70 + 20
        // = 90 m away.
        at = walked + (towardEnd ? offset : node->length - offset);
      }
      // Because best starts at the maximum, an occupant exactly that far away is not returned.
      if (at < best) {
        best = at;
        found = other;
      }
    }
    // Whole nodes are searched in walking order, so the nearest occupant on the first node with a
    // match is the nearest of all.
    if (found) {
      distance = best;
      return found;
    }
    walked += first ? RestOfNode(node, start, towardEnd) : node->length;
    if (maximum != 0 && maximum < walked) return nullptr;
    node = StepAsSet(node, towardEnd);
    if (!node) {
      // The way ends within the maximum, so the caller gets the distance to that end with the null
      // result.
      distance = walked;
      return nullptr;
    }
    if (!(walked < maximum) || steps >= stepLimit) return nullptr;
  }
}

std::int32_t DistanceToNextOccupant(const TrackPosition& position, std::int8_t side, float& distance, float maximum) {
  distance = 0;
  TDBNode* node = position.node;
  if (!node) return kOccupantNone;
  bool towardEnd = WalksTowardEnd(position.direction, side);
  const std::uint64_t stepLimit = WalkStepLimit();
  for (std::uint64_t steps = 0;; ++steps) {
    if (distance >= maximum || steps > stepLimit) return kOccupantNone;
    const bool first = steps == 0;
    // Starts as the stretch left on this node and shrinks to the nearest occupant, so one addition
    // below serves both outcomes.
    float segment = first ? RestOfNode(node, position.nodeOffset, towardEnd) : node->length;
    bool found = false;
    for (const OccupancyLink* link = node->occupants; link; link = link->next) {
      if (!link->position) continue;
      const float offset = link->position->nodeOffset;
      if (first) {
        const float ahead = towardEnd ? offset - position.nodeOffset : position.nodeOffset - offset;
        if (!(ahead > 0)) continue;
        found = true;
        segment = std::min(segment, ahead);
      } else {
        found = true;
        segment = std::min(segment, towardEnd ? offset : node->length - offset);
      }
    }
    distance += segment;
    // Unlike in FindNextOccupant, an occupant exactly at the maximum counts.
    if (found) return distance <= maximum ? kOccupantFound : kOccupantNone;
    bool against = false;
    node = StepAsSet(node, towardEnd, &against);
    // The distance then reaches to the end of the last node walked, as junctions add no length.
    if (against) return distance <= maximum ? kOccupantJunctionAgainst : kOccupantNone;
    if (!node) return kOccupantNone;
  }
}

bool FindNextTrackItem(TrackPosition& position, std::int8_t side, std::int32_t kind,
                       TrackItem* found[kFoundItemsMax], float& distance, float maximum) {
  // The search moves the caller's position from node to node, even when it fails, and adds to the
  // distance passed in instead of clearing it.
  if (!position.node) return false;
  const std::uint64_t stepLimit = WalkStepLimit();
  for (std::uint64_t steps = 0;; ++steps) {
    TDBNode* node = position.node;
    const bool towardEnd = WalksTowardEnd(position.direction, side);
    const float offset = position.nodeOffset;
    // A signal counts only when it faces the way the search looks.
    auto matches = [&](const TrackItem* item, std::uint32_t itemKind) {
      if (item->kind != itemKind) return false;
      if (item->kind != kItemSignal) return true;
      // The position's direction is updated at each node crossing, so the comparison holds on the
      // node being searched, not just on the first.
      const bool sameWay = static_cast<const SignalItem*>(item)->direction == position.direction;
      return sameWay == (side == kSideAhead);
    };
    auto qualifies = [&](const TrackItem* item) {
      // A kind of -1 accepts all kinds, but signals must still pass the direction test.
      return item && matches(item, kind == -1 ? item->kind : static_cast<std::uint32_t>(kind));
    };
    // Strictly beyond the position on its own node; on a node entered later
    // from its entry end on, so that an item standing there is not passed.
    auto ahead = [&](const TrackItem* item) {
      if (steps > 0 && item->offset == offset) return true;
      return towardEnd ? item->offset > offset : item->offset < offset;
    };
    const std::uint32_t refs = ItemRefCount(node);
    const TrackItem* hit = nullptr;
    for (std::uint32_t n = 0; n < refs && !hit; ++n) {
      // The first match is taken as the nearest, which relies on the references being in order of
      // offset; walking toward the start reads them backwards.
      const TrackItem* item = ItemAt(node->itemRefs[towardEnd ? n : refs - 1 - n]);
      if (item && ahead(item) && qualifies(item)) hit = item;
    }
    if (hit) {
      const float beyond = towardEnd ? hit->offset - offset : offset - hit->offset;
      if (maximum != 0 && beyond + distance > maximum) return false;
      std::uint32_t stored = 0;
      for (std::uint32_t n = 0; n < refs && stored < kFoundItemsMax; ++n) {
        TrackItem* item = ItemAt(node->itemRefs[n]);
        // Gathers the items of the same kind at the same offset, in list order whichever way the
        // walk goes. Slots beyond the last one stored are not written.
        if (item && item->offset == hit->offset && matches(item, hit->kind)) found[stored++] = item;
      }
      // The position stays where the walk entered this node, or where it began; the item's own
      // offset tells where it stands.
      distance += beyond;
      return true;
    }
    if (steps >= stepLimit) return false;
    float carried = 0;
    TDBNode* next = GetNextVectorNode(node, towardEnd ? 1 : -1, side == kSideAhead ? 1 : 0, position.direction,
                                      carried, position.sectionIndex, kLockNone);
    // Uses the direction saved before the step, because GetNextVectorNode has already rewritten
    // the one in the position.
    distance += RestOfNode(node, offset, towardEnd);
    if (!next) return false;
    position.node = next;
    // Evaluated with the new direction, this puts the position at the end by which the walk enters
    // the node.
    position.nodeOffset = WalksTowardEnd(position.direction, side) ? 0 : next->length;
    if (maximum != 0 && distance > maximum) return false;
  }
}

bool SpeedPostAppliesTo(const SpeedPostItem* post, std::uint16_t service) {
  // Other services skip the flag tests. For the rest, each flag turns away services but its own,
  // and a post with neither flag applies to them all.
  if (service == kServiceOther) return true;
  if ((post->flags & kPostPassengerOnly) && service != kServicePassenger) return false;
  if ((post->flags & kPostFreightOnly) && service != kServiceFreight) return false;
  return true;
}

SpeedPostItem* FindNextSpeedLimit(TrackPosition& position, std::int8_t side, std::uint8_t oncoming, float& distance,
                                  float maximum, std::uint16_t service) {
  // The distance starts from zero here and, like the position, is written again only when a post
  // is found.
  distance = 0;
  TDBNode* node = position.node;
  if (!node) return nullptr;
  bool towardEnd = WalksTowardEnd(position.direction, side);
  float current = position.nodeOffset;
  float walked = 0;
  const std::uint64_t stepLimit = WalkStepLimit();
  for (std::uint64_t steps = 0;; ++steps) {
    // The maximum is tested as a node is begun, not for each post: with a maximum of 100 and 60 m
    // walked, a post 70 m into the node is returned with a distance of 130.
    if ((maximum != 0 && walked >= maximum) || steps > stepLimit) return nullptr;
    const bool first = steps == 0;
    SpeedPostItem* best = nullptr;
    float bestAhead = node->length;
    const std::uint32_t refs = ItemRefCount(node);
    for (std::uint32_t n = 0; n < refs; ++n) {
      auto* post = const_cast<SpeedPostItem*>(AsSpeedPost(ItemAt(node->itemRefs[n])));
      if (!post || !(post->flags & (kPostLimit | kPostLimitOnly))) continue;
      const float ahead = towardEnd ? post->offset - current : current - post->offset;
      // Strictly beyond the position; on later nodes from the entry end on.
      if (first ? !(ahead > 0) : !(ahead >= 0)) continue;
      // All references are compared, so their order doesn't matter; of posts at the same distance
      // the last one qualifying is kept.
      if (!(ahead <= bestAhead)) continue;
      if (service != kServiceOther && !SpeedPostAppliesTo(post, service)) continue;
      // oncoming 0 wants the posts that face the walk, 1 those that face it.
      const bool facesWalk = PostFacesAgainstNode(post, node) != towardEnd;
      // Walking toward the end, a post that doesn't face against the node makes facesWalk true and
      // is kept when oncoming is 0.
      if (facesWalk == (oncoming == 0)) {
        best = post;
        bestAhead = ahead;
      }
    }
    if (best) {
      // Node, offset and direction are all that is set; RebaseTrackPosition can derive the section
      // fields and world point from them.
      position.node = node;
      position.nodeOffset = best->offset;
      position.direction = FacingOnWalk(towardEnd, side);
      distance = walked + bestAhead;
      return best;
    }
    walked += RestOfNode(node, current, towardEnd);
    node = StepAsSet(node, towardEnd);
    if (!node) return nullptr;
    current = towardEnd ? 0 : node->length;
  }
}

SpeedPostItem* FindNextMilepost(TrackPosition& position, std::int8_t side, float& distance, float maximum) {
  TDBNode* node = position.node;
  if (!node) return nullptr;
  bool towardEnd = WalksTowardEnd(position.direction, side);
  float current = position.nodeOffset;
  const std::uint64_t stepLimit = WalkStepLimit();
  for (std::uint64_t steps = 0;; ++steps) {
    // The distance adds to what the caller passed in, and the maximum applies to that running
    // total.
    if ((maximum > 0 && distance >= maximum) || steps > stepLimit) return nullptr;
    const bool first = steps == 0;
    const std::uint32_t refs = ItemRefCount(node);
    for (std::uint32_t n = 0; n < refs; ++n) {
      auto* post = const_cast<SpeedPostItem*>(AsSpeedPost(ItemAt(node->itemRefs[towardEnd ? n : refs - 1 - n])));
      // A speed post item without the limit bit is what counts as a milepost here.
      if (!post || (post->flags & kPostLimit)) continue;
      const float ahead = towardEnd ? post->offset - current : current - post->offset;
      // Later nodes are entered at an end, so the posts on them lie ahead and need no test.
      if (first && !(ahead > 0)) continue;
      position.node = node;
      position.nodeOffset = post->offset;
      position.direction = FacingOnWalk(towardEnd, side);
      distance += ahead;
      return post;
    }
    distance += RestOfNode(node, current, towardEnd);
    node = StepAsSet(node, towardEnd);
    if (!node) return nullptr;
    current = towardEnd ? 0 : node->length;
  }
}

bool TrackItemFacesTrain(const SpeedPostItem* post, std::uint16_t service, TDBNode* node, std::uint8_t against) {
  if (!post || !(post->flags & kPostLimit)) return false;
  // With against 0 the post has to face against the node; with any other value it has to face
  // along it.
  if (PostFacesAgainstNode(post, node) == (against != 0)) return false;
  return SpeedPostAppliesTo(post, service);
}

bool FindNextCurve(TrackPosition& position, std::int8_t side, float& distance, float maximum) {
  TDBNode* node = position.node;
  if (!node) return false;
  bool towardEnd = WalksTowardEnd(position.direction, side);
  std::uint32_t index = position.sectionIndex;
  if (index >= node->sections.size()) return false;
  // A distance of 0 asks about the section the position stands on as well. The 0.1 reported for it
  // keeps a repeated call with the same distance from returning this curve again.
  if (distance == 0) {
    const float radius = SectionRadiusOrZero(node->sections[index]);
    if (radius != 0) {
      distance = 0.1f;
      position.radius = radius;
      return true;
    }
  }
  float offset = position.sectionOffset;
  std::uint64_t steps = 0;
  const std::uint64_t stepLimit = WalkStepLimit();
  for (;;) {
    if (maximum != 0 && distance >= maximum) return false;
    const float length = SectionLengthOrZero(node->sections[index]);
    // From 5 m into a 20 m section this adds 15 toward the end or 5 toward the start. Later
    // sections begin at their entry end, so their full length is added.
    distance += towardEnd ? length - offset : offset;
    const auto count = static_cast<std::uint32_t>(node->sections.size());
    if (towardEnd ? index + 1 < count : index > 0) {
      index = towardEnd ? index + 1 : index - 1;
    } else {
      // A node without sections is crossed as if it had no length.
      do {
        node = StepAsSet(node, towardEnd);
        // The limit is checked inside this loop too, since a ring of nodes without sections would
        // otherwise never leave it.
        if (!node || ++steps > stepLimit) return false;
      } while (node->sections.empty());
      // The loop above ends only on a node with sections, so the subtraction can't wrap.
      index = towardEnd ? 0 : static_cast<std::uint32_t>(node->sections.size()) - 1;
    }
    offset = towardEnd ? 0 : SectionLengthOrZero(node->sections[index]);
    // Also after a crossing: a curve beyond the maximum is never reported.
    if (maximum != 0 && distance > maximum) return false;
    const float radius = SectionRadiusOrZero(node->sections[index]);
    if (radius != 0) {
      // The position changes only when a curve is found, while the distance has grown even if the
      // search fails. The node offset is not updated.
      position.node = node;
      position.sectionIndex = index;
      position.sectionOffset = offset;
      position.radius = radius;
      position.direction = FacingOnWalk(towardEnd, side);
      return true;
    }
  }
}
