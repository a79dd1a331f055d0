// The exported query of the track items near a train: the checks at the C
// boundary (the calling thread, the check record, the module's records and
// the maximum), the refresh of the train's cache, and the filter that hands
// its entries out in the train's frame.
#include "route/track/track_items_near_train.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "route/msts/load_reports.h"
#include "route/track/track_items.h"
#include "route/track/track_items_collection.h"

namespace {

constexpr float kDefaultMaximum = 5000;
constexpr float kMaximumLimit = 500000;
constexpr std::uint32_t kStructureMismatch = 157;
constexpr std::uint32_t kEnds = QEL_TRACK_ITEMS_AHEAD | QEL_TRACK_ITEMS_BEHIND;

// The query takes no lock on the world, so it runs on the GUI thread only:
// the process's main thread (Qt's), whose thread id is the process id.
bool OnGuiThread() { return ::gettid() == ::getpid(); }

// False, with the mismatch reported, when the module's records do not match
// this program's; a first-level mismatch is reported and cleared.
bool CheckRecordAccepts(QELCheckRecord& check) {
  // A record of another size or version is the mismatch that ends the call.
  const bool matches = check.size == sizeof(QELCheckRecord) && check.version == QEL_TRACK_ITEMS_VERSION;
  if (matches && (check.flags & QEL_CHECK_TRACK_ITEM)) {
    ReportError(kStructureMismatch, u"TrackItem", 0);
    check.flags &= ~static_cast<std::uint32_t>(QEL_CHECK_TRACK_ITEM);
  }
  if (!matches || (check.flags & QEL_CHECK_TRACK_ITEM_ITEM)) {
    ReportError(kStructureMismatch, u"TrackItemItem", 0);
    return false;
  }
  return true;
}

// Car 0 with its vehicle, finite distances and a rear end on a node.
bool TrainSearchable(const QELTrainRecord* train) {
  if (!train || !train->cars || train->carCount == 0) return false;
  const QELCarRecord* front = train->cars[0];
  if (!front || !front->vehicle) return false;
  if (!std::isfinite(TrainFrontOffset(*train)) || !std::isfinite(train->rearNodeOffset)) return false;
  return TrainRearPosition(*train).node != nullptr;
}

float ServedMaximum(float maximum) {
  if (!std::isfinite(maximum) || maximum <= 0) return kDefaultMaximum;
  return std::min(maximum, kMaximumLimit);
}

bool NeedsRefresh(const TrackItemsArray* cache, std::uint32_t mask, float maximum) {
  return !cache || ((mask & QEL_TRACK_ITEMS_AHEAD) && maximum > cache->aheadRange) ||
         ((mask & QEL_TRACK_ITEMS_BEHIND) && maximum > cache->behindRange) ||
         ((mask & QEL_TRACK_ITEMS_UNDER) && cache->underCollected == 0);
}

// Whether an entry is handed out. The item is taken from the route's table by
// index: a cache kept across a route's close names items that are gone.
bool HandsOut(const TrackItemEntry& entry, std::uint32_t mask, float maximum) {
  if (!(entry.kind & mask)) return false;
  if (entry.kind != QEL_TRACK_ITEMS_UNDER && !(entry.distance <= maximum)) return false;
  const TrackItem* item = entry.itemIndex < trackItems.size() ? trackItems[entry.itemIndex].get() : nullptr;
  return item && item == entry.item && item->kind != kItemSignal;
}

}  // namespace

extern "C" std::uint16_t QELGetTrackItems(QELCheckRecord* check, QELTrainHandle* handle, std::uint32_t mask,
                                          float maximum, const TrackItemEntry** results, std::uint32_t* count) {
  if (count) *count = 0;
  if (!OnGuiThread()) return 0;
  if (check && !CheckRecordAccepts(*check)) return 0;
  maximum = ServedMaximum(maximum);
  QELTrainRecord* train = handle ? handle->train : nullptr;
  if (!TrainSearchable(train)) return 0;

  // The cache is kept in the train's own frame; a reversed train's rear end leads.
  const bool reversed = (handle->flags & QEL_TRAIN_REVERSED) != 0;
  if (reversed && ((mask & kEnds) == QEL_TRACK_ITEMS_AHEAD || (mask & kEnds) == QEL_TRACK_ITEMS_BEHIND)) {
    mask ^= kEnds;
  }
  if (NeedsRefresh(train->trackItems, mask, maximum)) RefreshTrackItems(*train, mask, maximum);

  TrackItemsArray& cache = *train->trackItems;
  cache.resultCount = 0;
  if (cache.count == 0) return 0;
  if (results) *results = cache.results.data();
  for (std::uint16_t i = 0; i < cache.count; ++i) {
    TrackItemEntry entry = cache.entries[i];
    if (!HandsOut(entry, mask, maximum)) continue;
    if (reversed && entry.kind != QEL_TRACK_ITEMS_UNDER) {
      entry.kind = entry.kind == QEL_TRACK_ITEMS_AHEAD ? QEL_TRACK_ITEMS_BEHIND : QEL_TRACK_ITEMS_AHEAD;
      entry.signedDistance = -entry.signedDistance;
    }
    cache.results[cache.resultCount++] = entry;
  }
  if (count) *count = cache.resultCount;
  return cache.resultCount;
}

extern "C" void QELFreeTrackItems(QELTrainRecord* train) {
  if (!train) return;
  delete train->trackItems;
  train->trackItems = nullptr;
}
