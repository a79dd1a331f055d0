// The cache of the track items found near one train, kept in the calling
// module's train record, and the walks that fill it: forward from the train's
// rear end past its front, backward from the rear end. The cache only grows;
// each walk records only what earlier walks did not reach.
#pragma once

#include <cstdint>
#include <vector>

#include "route/track/track_items_near_train.h"
#include "route/track/track_position.h"

inline constexpr std::uint16_t kTrackItemsGrowth = 64;
// The last multiple of the growth that a u16 capacity holds.
inline constexpr std::uint16_t kTrackItemsCapacityMax = 65472;

struct TrackItemsArray {
  std::uint16_t count = 0;        // entries collected
  std::uint16_t resultCount = 0;  // entries handed out by the last call
  std::uint16_t capacity = kTrackItemsGrowth;  // length of both arrays
  std::vector<TrackItemEntry> entries = std::vector<TrackItemEntry>(kTrackItemsGrowth);  // in the order found
  std::vector<TrackItemEntry> results = std::vector<TrackItemEntry>(kTrackItemsGrowth);  // of the last call
  float aheadRange = 0;   // metres beyond the front up to which items ahead are collected
  float behindRange = 0;  // metres behind the rear end up to which items behind are collected
  std::uint8_t underCollected = 0;

  // Appends an entry; both arrays grow by 64 when full. False once the
  // capacity has reached its limit and is full.
  bool Record(const TrackItemEntry& entry);
};

// The distance from the rear end to the front: car 0's centre offset + half
// its vehicle's length. The train must have car 0 with its vehicle.
float TrainFrontOffset(const QELTrainRecord& train);

// The train's rear end on the track; its node is null when the id names none.
TrackPosition TrainRearPosition(const QELTrainRecord& train);

// Creates the train's cache when it has none, then collects forward (mask
// ahead or under) and backward (mask behind) within maximum metres. True when
// the cache holds entries. The train must pass TrainFrontOffset's needs.
bool RefreshTrackItems(QELTrainRecord& train, std::uint32_t mask, float maximum);

// Walks from start forward or backward up to walkRange metres (0: 5000) and
// records each item found beyond the range already collected in that
// direction, or within frontOffset when under is set and the items under the
// train are not yet collected; distances count from frontOffset. Every
// non-signal item at the offset of an item found is recorded with it.
void CollectTrackItems(TrackItemsArray& cache, const TrackPosition& start, bool forward, float walkRange,
                       float frontOffset, bool under);
