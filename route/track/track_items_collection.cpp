// The cache of the track items near a train and the walks that fill it.
#include "route/track/track_items_collection.h"

#include <algorithm>

#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_queries.h"

namespace {

constexpr float kDefaultWalkRange = 5000;
// An item this close to the edge of the range collected before counts as new.
constexpr float kRangeOverlap = 0.01f;

TrackItemEntry EntryFor(const TrackItem* item, float walked, float frontOffset, bool forward) {
  TrackItemEntry entry{};
  entry.distance = walked - frontOffset;
  entry.signedDistance = forward ? walked : -walked;
  entry.kind = entry.distance < 0 ? QEL_TRACK_ITEMS_UNDER : forward ? QEL_TRACK_ITEMS_AHEAD : QEL_TRACK_ITEMS_BEHIND;
  entry.itemIndex = item->id;
  entry.item = item;
  return entry;
}

// The item found, then every other non-signal item of its node at the same
// offset: the walk goes on beyond that offset, and a speed post standing with
// a signal would be lost otherwise. False when the cache is full.
bool RecordItemsAt(TrackItemsArray& cache, const TDBNode& node, const TrackItem* found, float walked,
                   float frontOffset, bool forward) {
  if (!cache.Record(EntryFor(found, walked, frontOffset, forward))) return false;
  const std::size_t refs = std::min<std::size_t>(node.itemRefCount, node.itemRefs.size());
  for (std::size_t n = 0; n < refs; ++n) {
    const std::uint32_t id = node.itemRefs[n];
    const TrackItem* item = id < trackItems.size() ? trackItems[id].get() : nullptr;
    if (!item || item == found || item->kind == kItemSignal || item->offset != found->offset) continue;
    if (!cache.Record(EntryFor(item, walked, frontOffset, forward))) return false;
  }
  return true;
}

}  // namespace

bool TrackItemsArray::Record(const TrackItemEntry& entry) {
  if (count == capacity) {
    if (capacity >= kTrackItemsCapacityMax) return false;
    capacity = static_cast<std::uint16_t>(capacity + kTrackItemsGrowth);
    entries.resize(capacity);
    results.resize(capacity);
  }
  entries[count++] = entry;
  return true;
}

float TrainFrontOffset(const QELTrainRecord& train) {
  const QELCarRecord& front = *train.cars[0];
  return static_cast<float>(front.offset) + front.vehicle->length / 2;
}

TrackPosition TrainRearPosition(const QELTrainRecord& train) {
  CompactTrackPosition compact;
  compact.nodeId = train.rearNodeId;
  compact.nodeOffset = train.rearNodeOffset;
  compact.direction = train.rearDirection;
  TrackPosition position{};
  LoadTrackPosition(position, compact);
  return position;
}

bool RefreshTrackItems(QELTrainRecord& train, std::uint32_t mask, float maximum) {
  // The module's record holds the cache; QELFreeTrackItems deletes it.
  if (!train.trackItems) train.trackItems = new TrackItemsArray();
  TrackItemsArray& cache = *train.trackItems;
  const float front = TrainFrontOffset(train);
  const TrackPosition rear = TrainRearPosition(train);
  if (mask & (QEL_TRACK_ITEMS_AHEAD | QEL_TRACK_ITEMS_UNDER)) {
    const float walkRange = (mask & QEL_TRACK_ITEMS_AHEAD) ? front + maximum : front;
    CollectTrackItems(cache, rear, true, walkRange, front, (mask & QEL_TRACK_ITEMS_UNDER) != 0);
  }
  if (mask & QEL_TRACK_ITEMS_BEHIND) CollectTrackItems(cache, rear, false, maximum, 0, false);
  return cache.count > 0;
}

void CollectTrackItems(TrackItemsArray& cache, const TrackPosition& start, bool forward, float walkRange,
                       float frontOffset, bool under) {
  TrackPosition position = start;
  const std::int8_t side = forward ? kSideAhead : kSideBehind;
  if (walkRange == 0) walkRange = kDefaultWalkRange;
  const bool underCounts = under && cache.underCollected == 0;
  float& collected = forward ? cache.aheadRange : cache.behindRange;
  float walked = 0;
  for (;;) {
    TrackItem* found[kFoundItemsMax] = {};
    if (!FindNextTrackItem(position, side, -1, found, walked, walkRange)) break;
    // The search goes on beyond this offset.
    position.nodeOffset = found[0]->offset;
    const bool underTrain = underCounts && walked <= frontOffset;
    if (!underTrain && !(walked - frontOffset + kRangeOverlap > collected)) continue;
    // A full cache takes nothing further: the walk counts as done.
    if (!RecordItemsAt(cache, *position.node, found[0], walked, frontOffset, forward)) break;
  }
  collected = std::max(collected, walkRange - frontOffset);
  if (underCounts) cache.underCollected = 1;
}
