// Signal units: building them from the signal items of the track database,
// linking each to the next unit ahead (and again at a thrown junction), the
// per-tick script runs and the route's extent for the first view.
#include "route/signals/signal_units.h"

#include <algorithm>
#include <cstdint>
#include <numbers>
#include <queue>
#include <vector>

#include "route/msts/console_link.h"
#include "route/msts/world_position.h"
#include "route/signals/signal_block_state.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_net_link.h"
#include "route/signals/signal_script_interpreter.h"
#include "route/signals/station_markers.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"
#include "route/track/track_queries.h"

std::vector<SignalUnit> signalUnits;
std::uint32_t signalUnitCount = 0;
std::vector<SignalData> signalData;

namespace {

// The walks that each head's "block_state" and "route_set" last made, kept
// between runs: the heads of unit u from headWalkBase[u] on, made when the
// units are built. A head added afterwards, or put in another's place, walks
// every time.
struct KeptHeadWalks {
  const SignalItem* head = nullptr;
  SignalHeadWalks walks;
};
std::vector<KeptHeadWalks> headWalks;
std::vector<std::uint32_t> headWalkBase;

constexpr std::uint32_t kUnitGrowth = 256;
constexpr float kNextSignalReach = 50000.0f;  // metres
constexpr float kBackToBackShift = 20.0f;     // metres, for drawing the other-way head
constexpr float kAngleProbe = 5.0f;           // metres

SignalItem* SignalAt(std::uint32_t itemId) {
  if (itemId >= trackItems.size()) return nullptr;
  TrackItem* item = trackItems[itemId].get();
  return item && item->kind == kItemSignal ? static_cast<SignalItem*>(item) : nullptr;
}

bool SamePlace(const SignalItem* a, const SignalItem* b) {
  return a->offset == b->offset && a->direction == b->direction;
}

std::uint32_t HeadCountOf(const SignalUnit& unit) { return std::min(unit.headCount, kMaxSignalUnitHeads); }

void KeepHeadWalks() {
  headWalkBase.assign(signalUnitCount + 1, 0);
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) headWalkBase[u + 1] = headWalkBase[u] + HeadCountOf(signalUnits[u]);
  headWalks.assign(headWalkBase[signalUnitCount], KeptHeadWalks{});
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
    for (std::uint32_t h = 0; h < HeadCountOf(signalUnits[u]); ++h) {
      KeptHeadWalks& kept = headWalks[headWalkBase[u] + h];
      kept.head = signalUnits[u].heads[h];
      // A "block_state" and a "route_set" of a few nodes each, as most heads have.
      kept.walks.Reserve(2, 8);
    }
  }
}

void DropHeadWalks() {
  std::vector<KeptHeadWalks>().swap(headWalks);
  std::vector<std::uint32_t>().swap(headWalkBase);
}

SignalHeadWalks* WalksOfHead(std::int32_t unitIndex, std::uint32_t slot, const SignalItem* head) {
  if (unitIndex < 0 || static_cast<std::size_t>(unitIndex) + 1 >= headWalkBase.size()) return nullptr;
  const std::uint32_t index = headWalkBase[static_cast<std::size_t>(unitIndex)] + slot;
  if (index >= headWalkBase[static_cast<std::size_t>(unitIndex) + 1]) return nullptr;
  KeptHeadWalks& kept = headWalks[index];
  return kept.head == head ? &kept.walks : nullptr;
}

// The tick waits on memory more than on the scripts: the heads lie scattered
// over the heap, and so do the nodes their kept walks look at. The units a
// few places ahead are fetched while this one runs: first their records, then
// their heads and kept ways, then, when those are in, the nodes on the ways.
constexpr std::uint32_t kFetchUnitsAhead = 16;
constexpr std::uint32_t kFetchHeadsAhead = 8;
constexpr std::uint32_t kFetchNodesAhead = 4;

// A unit's own fields and its first heads, and its head count and links at the record's end.
void PrefetchUnit(std::uint32_t u) {
  if (u >= signalUnitCount) return;
  const SignalUnit& unit = signalUnits[u];
  __builtin_prefetch(&unit.controlMode);
  __builtin_prefetch(unit.heads.begin());
  __builtin_prefetch(&unit.headCount);
  __builtin_prefetch(&unit.next);
}

// Closed units run nothing: nothing of theirs is fetched.
bool RunsScripts(const SignalUnit& unit) { return unit.controlMode > kSignalModeClosed; }

void PrefetchHeads(std::uint32_t u) {
  if (u >= signalUnitCount || !RunsScripts(signalUnits[u])) return;
  const SignalUnit& unit = signalUnits[u];
  const std::uint32_t count = HeadCountOf(unit);
  for (std::uint32_t h = 0; h < count; ++h) {
    const char* head = reinterpret_cast<const char*>(unit.heads[h]);
    for (std::size_t at = 0; at < sizeof(SignalItem); at += 64) __builtin_prefetch(head + at);
  }
  if (u + 1 < headWalkBase.size()) {
    for (std::uint32_t i = headWalkBase[u]; i < headWalkBase[u + 1]; ++i) headWalks[i].walks.PrefetchWays();
  }
}

void PrefetchWalkNodes(std::uint32_t u) {
  if (u >= signalUnitCount || u + 1 >= headWalkBase.size() || !RunsScripts(signalUnits[u])) return;
  for (std::uint32_t i = headWalkBase[u]; i < headWalkBase[u + 1]; ++i) headWalks[i].walks.PrefetchNodes();
}

// A head raises its unit's aspect to its state, truncated.
void RaiseAspect(SignalUnit& unit, const SignalItem& head) {
  if (head.aspectState > static_cast<float>(unit.aspect))
    unit.aspect = static_cast<std::uint16_t>(ScriptInt(head.aspectState));
}

// The item drawn on the other side of a post, moved along its own way so that
// the two sprites do not cover each other.
void MoveBackToBackHead(SignalItem& item) {
  TrackPosition position{};
  position.position = ItemLocation(item);
  if (!FindTrackLocationOnNode(position, item.node, 0)) return;
  position.direction = item.direction == 0 ? 1 : 0;
  if (!MoveTrackPosition(position, kBackToBackShift, kLockNone)) return;
  item.rTileX = position.position.tileX;
  item.rTileZ = position.position.tileZ;
  item.rX = position.position.x;
  item.rY = position.position.y;
  item.rZ = position.position.z;
}

// Makes the units of one vector node, widening the route extent by its sections.
void BuildUnitsOfNode(TDBNode& node, RouteExtent& extent) {
  const std::uint32_t refs = std::min<std::uint32_t>(node.itemRefCount, static_cast<std::uint32_t>(node.itemRefs.size()));
  for (std::uint32_t i = 0; i < refs; ++i) {
    SignalItem* first = SignalAt(node.itemRefs[i]);
    if (!first) continue;
    bool member = false;
    for (std::uint32_t k = 0; k < i && !member; ++k) {
      const SignalItem* earlier = SignalAt(node.itemRefs[k]);
      member = earlier && SamePlace(earlier, first);
    }
    if (member) continue;

    // Units move while the array grows: hold the index.
    std::uint32_t index = 0;
    auto startUnit = [&index]() {
      const float number = static_cast<float>(signalUnitCount);
      AllocSignalUnit();
      index = signalUnitCount - 1;
      SignalUnit& unit = signalUnits[index];
      unit.mainFunctionType = 5;
      unit.aspect = 0;
      unit.controlMode = kSignalModeClosed;
      unit.distance = number;
    };
    startUnit();
    for (std::uint32_t j = i; j < refs; ++j) {
      SignalItem* head = SignalAt(node.itemRefs[j]);
      if (!head || !SamePlace(head, first)) continue;
      // A head array holds 32: more heads at one place go on in a further unit.
      if (signalUnits[index].headCount >= kMaxSignalUnitHeads) startUnit();
      SignalUnit& unit = signalUnits[index];
      AddSignalUnitHead(&unit, head, node.itemRefs[j]);
      if (head->signalType) unit.mainFunctionType = std::min(unit.mainFunctionType, head->signalType->fnType);
    }

    for (std::uint32_t j = i + 1; j < refs; ++j) {
      SignalItem* other = SignalAt(node.itemRefs[j]);
      if (other && other->offset == first->offset && other->direction != first->direction) {
        MoveBackToBackHead(*other);
        break;
      }
    }
  }

  for (const TrVectorSection& section : node.sections) {
    const WorldPosition point = SectionLocation(section);
    if (extent.empty) {
      extent.topLeft = point;
      extent.bottomRight = point;
      extent.empty = false;
    } else {
      ExtendBoundsTopLeft(extent.topLeft, point);
      ExtendBoundsBottomRight(extent.bottomRight, point);
    }
  }
}

// The angle of the unit's sprite: the heading of the track a little behind
// its first head, turned to the way the head faces.
float DisplayAngle(const SignalItem& head) {
  TrackPosition position{};
  position.node = head.node;
  MoveTrackPosition(position, head.offset, kLockNone);
  position.direction = head.direction == 0 ? 1 : 0;
  MoveTrackPosition(position, kAngleProbe, kLockNone);
  double angle = position.heading * 180.0 / std::numbers::pi - 180.0;
  if (head.direction != 0) angle += 180.0;
  return static_cast<float>(angle);
}

// Runs every head of the unit. Heads of the main function type, and with
// shownAsNormal those of types shown as normal, raise the aspect; with send
// the heads whose shown values changed are queued to the players.
void RunUnitScripts(SignalUnit& unit, bool shownAsNormal, bool send) {
  unit.aspect = 0;
  if (unit.next) unit.next->prev = &unit;
  const std::int32_t unitIndex = SignalUnitIndex(&unit);
  const std::uint32_t count = HeadCountOf(unit);
  for (std::uint32_t i = 0; i < count; ++i) {
    SignalItem* head = unit.heads[i];
    if (!head) continue;
    const float state = head->aspectState;
    const float drawState = head->drawState;
    const std::uint16_t semaphore = head->semaphorePosition;
    const float speedLimit = head->speedLimit;
    head->enabled = unit.controlMode;
    RunSignalScript(head, unit.next, &unit, WalksOfHead(unitIndex, i, head));
    const SignalType* type = head->signalType;
    if (type && (type->fnType == unit.mainFunctionType || (shownAsNormal && (type->flags & kSignalTypeShownAsNormal))))
      RaiseAspect(unit, *head);
    if (send && (head->aspectState != state || head->drawState != drawState ||
                 head->semaphorePosition != semaphore || head->speedLimit != speedLimit)) {
      SignalNet().SendSignalState(head);
    }
  }
}

// One way of the relinking walk: where it goes on, how far from the junction.
struct RelinkStep {
  double distance = 0;
  std::uint32_t order = 0;  // among ways of one distance, the one reached first goes first
  TDBNode* node = nullptr;
  std::uint8_t travel = 0;  // 1 toward the node's end
};

struct FartherStep {
  bool operator()(const RelinkStep& a, const RelinkStep& b) const {
    return a.distance != b.distance ? a.distance > b.distance : a.order > b.order;
  }
};

const TrPin* PinOf(const std::vector<TrPin>& pins, std::uint32_t count, std::uint32_t index) {
  return index < count && index < pins.size() ? &pins[index] : nullptr;
}

// The signal nearest the walk's entry on a vector node that faces trains
// running back toward where the walk came from.
SignalItem* SignalFacingBack(const TDBNode& node, std::uint8_t travel) {
  const std::uint32_t refs = std::min<std::uint32_t>(node.itemRefCount, static_cast<std::uint32_t>(node.itemRefs.size()));
  for (std::uint32_t n = 0; n < refs; ++n) {
    SignalItem* item = SignalAt(node.itemRefs[travel ? n : refs - 1 - n]);
    if (item && (item->direction != 0) == (travel != 0)) return item;
  }
  return nullptr;
}

void Relink(SignalUnit* unit) {
  if (!unit) return;
  unit->next = FindNextSignalUnit(unit);
  if (unit->next) unit->next->prev = unit;
}

}  // namespace

SignalHeadArray::SignalHeadArray(const SignalHeadArray& other) { *this = other; }

SignalHeadArray& SignalHeadArray::operator=(const SignalHeadArray& other) {
  if (this == &other) return *this;
  slots_.reset();
  room_ = 0;
  if (other.room_ > 0) {
    Grow(other.room_);
    std::copy(other.slots_.get(), other.slots_.get() + other.room_, slots_.get());
  }
  return *this;
}

void SignalHeadArray::Grow(std::size_t needed) {
  const std::size_t room = std::max({needed, 2 * room_, std::size_t{2}});
  auto slots = std::make_unique<SignalItem*[]>(room);  // zeroed
  std::copy(slots_.get(), slots_.get() + room_, slots.get());
  slots_ = std::move(slots);
  room_ = room;
}

SignalUnit* AllocSignalUnit() {
  if (signalUnitCount >= signalUnits.size()) signalUnits.resize(signalUnits.size() + kUnitGrowth);
  SignalUnit* unit = &signalUnits[signalUnitCount++];
  *unit = SignalUnit{};
  return unit;
}

void AddSignalUnitHead(SignalUnit* unit, SignalItem* item, std::uint32_t itemId) {
  if (!unit || !item || unit->headCount >= kMaxSignalUnitHeads) return;
  unit->heads[unit->headCount++] = item;
  item->headIndex = itemId;
}

bool BuildSignalUnits() {
  FreeSignalUnits();

  std::vector<std::u16string> typeNames;
  typeNames.reserve(signalTypes.size());
  for (const SignalType& type : signalTypes) typeNames.push_back(type.name);
  Console().SetSignalTypeNames(typeNames);

  // A head of an earlier build must not keep pointing into a freed array.
  for (const auto& item : trackItems) {
    if (item && item->kind == kItemSignal) static_cast<SignalItem*>(item.get())->signalUnit = nullptr;
  }

  RouteExtent extent;
  const std::uint32_t nodeCount = std::min<std::uint32_t>(trackNodeCount, static_cast<std::uint32_t>(trackNodes.size()));
  // Room for a unit per signal reference, so that the array grows by its
  // steps without moving the units made before.
  std::size_t references = 0;
  for (std::uint32_t n = 0; n < nodeCount; ++n) {
    const TDBNode& node = trackNodes[n];
    if (node.type != kNodeVector) continue;
    const std::uint32_t refs = std::min<std::uint32_t>(node.itemRefCount, static_cast<std::uint32_t>(node.itemRefs.size()));
    for (std::uint32_t i = 0; i < refs; ++i) references += SignalAt(node.itemRefs[i]) ? 1 : 0;
  }
  signalUnits.reserve((references + kUnitGrowth - 1) / kUnitGrowth * kUnitGrowth);
  for (std::uint32_t n = 0; n < nodeCount; ++n) {
    if (trackNodes[n].type == kNodeVector) BuildUnitsOfNode(trackNodes[n], extent);
  }

  for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
    SignalUnit& unit = signalUnits[u];
    for (std::uint32_t h = 0; h < HeadCountOf(unit); ++h) unit.heads[h]->signalUnit = &unit;
  }
  signalData.assign(signalUnitCount, SignalData{});
  LinkAllSignalUnits();
  KeepHeadWalks();

  for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
    SignalUnit& unit = signalUnits[u];
    RunUnitScripts(unit, false, false);
    if (unit.headCount > 0) signalData[u].displayAngle = DisplayAngle(*unit.heads[0]);
    signalData[u].unit = &unit;
  }

  FreeStationList(&stationMarkers);
  BuildStationList(&stationMarkers);
  Console().SetInitialView(extent);
  return true;
}

void LinkAllSignalUnits() {
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) Relink(&signalUnits[u]);
}

SignalUnit* FindNextSignalUnit(SignalUnit* unit) {
  if (!unit || unit->headCount == 0 || !unit->heads[0]) return nullptr;
  const SignalItem& head = *unit->heads[0];
  if (!head.node || head.node->type != kNodeVector) return nullptr;
  TrackPosition position{};
  position.node = head.node;
  position.nodeOffset = head.offset;
  position.direction = head.direction != 0 ? 1 : 0;
  TrackItem* found[kFoundItemsMax] = {};
  float distance = 0;
  if (!FindNextTrackItem(position, kSideAhead, kItemSignal, found, distance, kNextSignalReach)) return nullptr;
  SignalUnit* next = found[0] ? static_cast<SignalItem*>(found[0])->signalUnit : nullptr;
  if (next) next->distance = distance;
  return next;
}

void RelinkSignalsAtJunction(TDBNode* junction) {
  if (!junction || junction->type != kNodeJunction) return;
  // Only signals whose way ahead passes the junction from its trunk depend on
  // its setting: walk away from it on the trunk side, every branch of every
  // facing junction on the way, to the nearest signal facing back. What lies
  // beyond a node walked one way does not depend on the way that led there,
  // so each node and direction is walked once, by its shortest way (nearest
  // first), and the walk is linear in the track however the ways branch.
  std::vector<std::uint8_t> walked(2ull * trackNodeCount, 0);
  std::priority_queue<RelinkStep, std::vector<RelinkStep>, FartherStep> ways;
  std::uint32_t order = 0;
  auto through = [&](const TrPin* pin, double distance) {
    if (pin && pin->node && pin->node != junction) {
      ways.push({distance, order++, pin->node, static_cast<std::uint8_t>(pin->direction != 0)});
    }
  };
  through(PinOf(junction->inPins, junction->inPinCount, 0), 0);

  std::vector<SignalUnit*> found;
  while (!ways.empty()) {
    const RelinkStep step = ways.top();
    ways.pop();
    const std::uint32_t index = TrackNodeIndex(step.node);
    if (index >= trackNodeCount || walked[2ull * index + step.travel]) continue;
    walked[2ull * index + step.travel] = 1;
    TDBNode* node = step.node;
    if (node->type == kNodeVector) {
      if (SignalItem* signal = SignalFacingBack(*node, step.travel)) {
        if (signal->signalUnit) found.push_back(signal->signalUnit);
        continue;
      }
      const double distance = step.distance + node->length;
      if (distance > kNextSignalReach) continue;
      through(step.travel ? PinOf(node->outPins, node->outPinCount, 0) : PinOf(node->inPins, node->inPinCount, 0),
              distance);
    } else if (node->type == kNodeJunction) {
      if (step.travel) {
        for (std::uint32_t branch = 0; branch < node->outPinCount; ++branch) {
          through(PinOf(node->outPins, node->outPinCount, branch), step.distance);
        }
      } else {
        through(PinOf(node->inPins, node->inPinCount, 0), step.distance);
      }
    }
  }

  // In array order, as the links are first made: where several units link to
  // one, the last of them gives its distance, whatever the walk's order.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (SignalUnit* unit : found) Relink(unit);
}

void UpdateAllSignalUnits() {
  // A dispatcher client shows the server's states, also while it waits for
  // admission or after its connection dropped.
  if (SignalNet().MirrorsServerSignals()) return;
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
    PrefetchUnit(u + kFetchUnitsAhead);
    PrefetchHeads(u + kFetchHeadsAhead);
    PrefetchWalkNodes(u + kFetchNodesAhead);
    SignalUnit& unit = signalUnits[u];
    if (!RunsScripts(unit)) continue;
    const std::uint16_t aspect = unit.aspect;
    RunUnitScripts(unit, true, true);
    if (unit.aspect != aspect) SignalNet().SendSignalUnitState(&unit, 0);
  }
}

void UpdateSignalUnit(SignalUnit* unit) {
  if (unit) RunUnitScripts(*unit, false, false);
}

std::int32_t SignalUnitIndex(const SignalUnit* unit) {
  if (!unit || signalUnitCount == 0) return -1;
  const auto base = reinterpret_cast<std::uintptr_t>(signalUnits.data());
  const auto address = reinterpret_cast<std::uintptr_t>(unit);
  if (address < base) return -1;
  const std::uintptr_t offset = address - base;
  if (offset % sizeof(SignalUnit) != 0) return -1;
  const std::uintptr_t index = offset / sizeof(SignalUnit);
  return index < signalUnitCount ? static_cast<std::int32_t>(index) : -1;
}

SignalData* GetSignalData(const SignalUnit* unit) {
  const std::int32_t index = SignalUnitIndex(unit);
  if (index < 0 || static_cast<std::size_t>(index) >= signalData.size()) return nullptr;
  return &signalData[static_cast<std::size_t>(index)];
}

void FreeSignalUnits() {
  DropHeadWalks();
  std::vector<SignalUnit>().swap(signalUnits);
  signalUnitCount = 0;
  std::vector<SignalData>().swap(signalData);
}
