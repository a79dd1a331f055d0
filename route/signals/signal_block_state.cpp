// The walks behind "block_state" and "route_set".
#include "route/signals/signal_block_state.h"

#include <algorithm>

#include "route/signals/signal_config.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_queries.h"

namespace {

constexpr std::uint16_t kFnNormal = 1;
constexpr std::uint16_t kFnInfo = 5;
constexpr std::uint32_t kAnyFnType = 0xFFFF;

OccupancyOwnerCarCount ownerCarCount = nullptr;

std::uint32_t FnBit(std::uint32_t fnType) { return fnType < 32 ? 1u << fnType : 0u; }

const TrPin* PinAt(const std::vector<TrPin>& pins, std::uint32_t count, std::uint32_t index) {
  return index < count && index < pins.size() ? &pins[index] : nullptr;
}

const SignalItem* SignalAt(std::uint32_t id) {
  if (id >= trackItemCount || id >= trackItems.size()) return nullptr;
  const TrackItem* item = trackItems[id].get();
  if (item == nullptr || item->kind != kItemSignal) return nullptr;
  return static_cast<const SignalItem*>(item);
}

// How the walk leaves a junction, or why it stops there.
enum class JunctionExit { Leave, Obstructed, Nowhere };

using Walk = SignalHeadWalks::Walk;
using Step = SignalHeadWalks::Step;
using End = SignalHeadWalks::End;

// Longer ways (a line that loops back without a signal) are walked each time.
constexpr std::size_t kMaxKeptSteps = 4096;

// What one built-in does on the way; the walk asks it at each node.
struct WalkObserver {
  // On a vector node, once its signal search is done. True ends the walk
  // with `result`.
  virtual bool OnVectorNode(const TDBNode& node, bool towardEnd, float from, float to, bool windowed, bool hit,
                            std::uint32_t& result) = 0;
  // On entering a junction set to `selected`, before the walk leaves it.
  virtual bool OnJunction(const TDBNode& junction, std::uint32_t selected, std::uint32_t& result) = 0;
  virtual std::uint32_t AtTrackEnd() = 0;
  virtual std::uint32_t AtObstruction() = 0;

 protected:
  ~WalkObserver() = default;
};

JunctionExit LeaveJunction(const TDBNode& junction, std::uint32_t selected, const TDBNode* from, std::uint8_t& travel,
                           TDBNode*& next) {
  const TrPin* branch = PinAt(junction.outPins, junction.outPinCount, selected);
  const TrPin* exit = branch;
  if (travel == 0) {
    // Entered from a branch: it must be the one the junction is set for.
    if (branch == nullptr || branch->node != from) return JunctionExit::Obstructed;
    exit = PinAt(junction.inPins, junction.inPinCount, 0);
  }
  if (exit == nullptr || exit->node == nullptr) return JunctionExit::Nowhere;
  next = exit->node;
  travel = static_cast<std::uint8_t>(exit->direction);
  return JunctionExit::Leave;
}

// Writes the way of one walk into a kept walk, when there is one.
class WalkRecorder {
 public:
  explicit WalkRecorder(Walk* walk) : walk_(walk) {
    if (walk_) {
      walk_->kept = false;
      walk_->steps.clear();
    }
  }
  void Junction(const TDBNode& node, std::uint32_t selected) {
    Add({&node, 0, 0, selected, true, false, false});
  }
  void Vector(const TDBNode& node, float from, float to, bool towardEnd, bool windowed) {
    Add({&node, from, to, 0, false, towardEnd, windowed});
  }
  std::uint32_t Ends(End end, std::uint32_t result) {
    if (walk_ && !tooLong_) {
      walk_->end = end;
      walk_->result = result;
      walk_->kept = true;
    }
    return result;
  }

 private:
  void Add(const Step& step) {
    if (!walk_ || tooLong_) return;
    if (walk_->steps.size() >= kMaxKeptSteps) {
      tooLong_ = true;
      return;
    }
    walk_->steps.push_back(step);
  }

  Walk* walk_;
  bool tooLong_ = false;
};

// The walk from a head node by node to the next signal of the mask facing
// the same way, with the observer deciding what each node means.
std::uint32_t WalkFromHead(const SignalItem& head, std::uint32_t mask, WalkObserver& observer, WalkRecorder& record) {
  const TDBNode* node = head.node;
  if (node == nullptr || node->type != kNodeVector) return record.Ends(End::Limit, 0);
  std::uint8_t travel = head.direction == 0 ? 1 : 0;
  const TDBNode* previous = nullptr;
  // A track that loops back without a signal of the mask would never end.
  const std::uint64_t nodeLimit = 2ull * trackNodeCount;
  for (std::uint64_t visited = 0; visited < nodeLimit; ++visited) {
    std::uint32_t result = 0;
    if (node->type == kNodeEnd) return record.Ends(End::TrackEnd, observer.AtTrackEnd());
    if (node->type == kNodeJunction) {
      const std::uint32_t selected = node->selectedBranch;
      record.Junction(*node, selected);
      if (observer.OnJunction(*node, selected, result)) return record.Ends(End::Signal, result);
      TDBNode* next = nullptr;
      switch (LeaveJunction(*node, selected, previous, travel, next)) {
        case JunctionExit::Obstructed:
          return record.Ends(End::Obstructed, observer.AtObstruction());
        case JunctionExit::Nowhere:
          return record.Ends(End::TrackEnd, observer.AtTrackEnd());
        case JunctionExit::Leave:
          break;
      }
      previous = node;
      node = next;
      continue;
    }

    const bool towardEnd = travel != 0;
    const bool headNode = visited == 0;
    const float beyondEnd = node->length + 1.0f;
    const float from = headNode ? head.offset : (towardEnd ? -1.0f : beyondEnd);
    float to = towardEnd ? beyondEnd : -1.0f;
    bool hit = false;
    const std::uint32_t facing = towardEnd ? 0 : 1;
    const std::uint32_t refs = std::min<std::uint32_t>(node->itemRefCount, static_cast<std::uint32_t>(node->itemRefs.size()));
    for (std::uint32_t n = 0; n < refs; ++n) {
      const SignalItem* signal = SignalAt(node->itemRefs[n]);
      if (signal == nullptr || signal->signalType == nullptr || signal->direction != facing) continue;
      const float offset = signal->offset;
      const bool inside = towardEnd ? (from < offset && offset < to) : (to < offset && offset < from);
      if (!inside || (mask & FnBit(signal->signalType->fnType)) == 0) continue;
      hit = true;
      to = offset;  // the nearest one ahead counts
    }
    const bool windowed = headNode || hit;
    record.Vector(*node, from, to, towardEnd, windowed);
    if (observer.OnVectorNode(*node, towardEnd, from, to, windowed, hit, result)) return record.Ends(End::Signal, result);

    const TrPin* pin = towardEnd ? PinAt(node->outPins, node->outPinCount, 0) : PinAt(node->inPins, node->inPinCount, 0);
    if (pin == nullptr || pin->node == nullptr) return record.Ends(End::TrackEnd, observer.AtTrackEnd());
    previous = node;
    node = pin->node;
    travel = static_cast<std::uint8_t>(pin->direction);
  }
  return record.Ends(End::Limit, 0);
}

// Whether the node holds a link that makes the block occupied: in the window
// only when windowed; with shunting, trains' ends only.
bool BlockOccupiedOn(const TDBNode& node, bool towardEnd, float from, float to, bool windowed, bool shunting) {
  for (const OccupancyLink* link = node.occupants; link != nullptr; link = link->next) {
    if (shunting) {
      // Only trains' ends count, not single cars.
      if (link->owner == nullptr) continue;
      if (ownerCarCount != nullptr && ownerCarCount(*link->owner) == 0) continue;
    }
    if (!windowed) return true;
    if (link->position == nullptr) continue;
    const float offset = link->position->nodeOffset;
    if (towardEnd ? (from <= offset && offset <= to) : (to <= offset && offset <= from)) return true;
  }
  return false;
}

class BlockObserver final : public WalkObserver {
 public:
  explicit BlockObserver(bool shunting) : shunting_(shunting) {}

  bool OnVectorNode(const TDBNode& node, bool towardEnd, float from, float to, bool windowed, bool hit,
                    std::uint32_t& result) override {
    if (!occupied_) occupied_ = BlockOccupiedOn(node, towardEnd, from, to, windowed, shunting_);
    result = occupied_ ? kBlockOccupied : kBlockClear;
    return hit;
  }
  bool OnJunction(const TDBNode&, std::uint32_t, std::uint32_t&) override { return false; }
  std::uint32_t AtTrackEnd() override { return occupied_ ? kBlockOccupied : kBlockClear; }
  std::uint32_t AtObstruction() override { return kBlockJunctionObstructed; }

 private:
  bool shunting_;
  bool occupied_ = false;
};

class RouteObserver final : public WalkObserver {
 public:
  explicit RouteObserver(const SignalItem& head)
      : head_(head), recordCount_(std::min<std::uint32_t>(head.dirCount, static_cast<std::uint32_t>(head.dirs.size()))) {}

  bool OnVectorNode(const TDBNode&, bool, float, float, bool, bool hit, std::uint32_t& result) override {
    if (!hit) return false;
    if (recordCount_ == 0) {
      result = 1;
      return true;
    }
    if (count_ > 0 || signalFound_) {
      // Past the found signal the walk covers one more block at most: a head
      // whose route is not set would otherwise walk every head to the end of
      // the line on every tick, and a record beyond two signals is not its route.
      result = count_;
      return true;
    }
    // No record matched yet: go on past this signal until one does.
    signalFound_ = true;
    return false;
  }
  bool OnJunction(const TDBNode& junction, std::uint32_t selected, std::uint32_t& result) override {
    std::uint32_t matched = 0;
    for (std::uint32_t i = 0; i < recordCount_; ++i) {
      const TrSignalDir& record = head_.dirs[i];
      if (record.junction == &junction && record.branch == selected) ++matched;
    }
    count_ += matched;
    result = count_;
    return signalFound_ && matched > 0;
  }
  std::uint32_t AtTrackEnd() override { return recordCount_ > 0 ? count_ : count_ + 1; }
  std::uint32_t AtObstruction() override { return 0; }

 private:
  const SignalItem& head_;
  std::uint32_t recordCount_;
  std::uint32_t count_ = 0;
  bool signalFound_ = false;
};

// Whether every junction on a kept way is still set as the walk found it.
bool JunctionsStand(const Walk& walk) {
  for (const Step& step : walk.steps) {
    if (step.junction && step.node->selectedBranch != step.branch) return false;
  }
  return true;
}

// "block_state" over a kept way: the occupancy of its nodes as it is now.
std::uint32_t BlockStateOf(const Walk& walk, bool shunting) {
  if (walk.end == End::Obstructed) return kBlockJunctionObstructed;
  if (walk.end == End::Limit) return 0;
  for (const Step& step : walk.steps) {
    if (!step.junction && BlockOccupiedOn(*step.node, step.towardEnd, step.from, step.to, step.windowed, shunting))
      return kBlockOccupied;
  }
  return kBlockClear;
}

std::uint16_t HeadFnType(const SignalItem& head) { return head.signalType != nullptr ? head.signalType->fnType : 0; }

}  // namespace

std::uint32_t SignalKindMask(std::uint16_t maskArgument, std::uint16_t fnType) {
  const std::uint32_t normal = FnBit(kFnNormal);
  const std::uint32_t own = FnBit(fnType);
  std::uint32_t upToOwn = normal;
  for (std::uint32_t type = 2; type <= fnType && type <= kFnInfo; ++type) upToOwn |= FnBit(type);
  switch (maskArgument) {
    case 1:
      return normal | own;
    case 2:
      return own;
    case 3:
      return kAnyFnType;
    case 4:
      return upToOwn;
    case 5:
      return upToOwn | own;
    default:
      return normal;
  }
}

std::uint32_t SignalBlockState(const SignalItem& head, std::uint16_t maskArgument, bool shunting,
                               SignalHeadWalks* walks) {
  if (walks != nullptr) {
    const Walk* kept = walks->Find(false, maskArgument);
    if (kept != nullptr && JunctionsStand(*kept)) return BlockStateOf(*kept, shunting);
  }
  BlockObserver observer(shunting);
  WalkRecorder record(walks != nullptr ? &walks->Take(false, maskArgument) : nullptr);
  return WalkFromHead(head, SignalKindMask(maskArgument, HeadFnType(head)), observer, record);
}

std::uint32_t SignalRouteState(const SignalItem& head, std::uint16_t maskArgument, SignalHeadWalks* walks) {
  if (walks != nullptr) {
    const Walk* kept = walks->Find(true, maskArgument);
    if (kept != nullptr && JunctionsStand(*kept)) return kept->result;
  }
  RouteObserver observer(head);
  WalkRecorder record(walks != nullptr ? &walks->Take(true, maskArgument) : nullptr);
  return WalkFromHead(head, SignalKindMask(maskArgument, HeadFnType(head)), observer, record);
}

const SignalHeadWalks::Walk* SignalHeadWalks::Find(bool route, std::uint16_t maskArgument) const {
  for (std::size_t i = 0; i < used_; ++i) {
    const Walk& walk = walks_[i];
    if (walk.kept && walk.route == route && walk.maskArgument == maskArgument) return &walk;
  }
  return nullptr;
}

SignalHeadWalks::Walk& SignalHeadWalks::Take(bool route, std::uint16_t maskArgument) {
  Walk* walk = nullptr;
  for (std::size_t i = 0; i < used_ && walk == nullptr; ++i) {
    if (walks_[i].route == route && walks_[i].maskArgument == maskArgument) walk = &walks_[i];
  }
  if (walk == nullptr) {
    if (used_ < kWalks) {
      walk = &walks_[used_++];
    } else {
      walk = &walks_[next_];
      next_ = (next_ + 1) % kWalks;
    }
  }
  walk->route = route;
  walk->maskArgument = maskArgument;
  return *walk;
}

void SignalHeadWalks::Reserve(std::size_t walks, std::size_t steps) {
  for (std::size_t i = 0; i < walks && i < kWalks; ++i) walks_[i].steps.reserve(steps);
}

void SignalHeadWalks::PrefetchWays() const {
  for (std::size_t i = 0; i < used_; ++i) __builtin_prefetch(walks_[i].steps.data());
}

void SignalHeadWalks::PrefetchNodes() const {
  for (std::size_t i = 0; i < used_; ++i) {
    for (const Step& step : walks_[i].steps) {
      __builtin_prefetch(step.junction ? static_cast<const void*>(&step.node->selectedBranch)
                                       : static_cast<const void*>(&step.node->occupants));
    }
  }
}

void SetOccupancyOwnerCarCount(OccupancyOwnerCarCount carCount) { ownerCarCount = carCount; }
