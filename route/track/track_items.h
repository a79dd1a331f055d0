// Track items of the .tdb "tritemtable": signals, speed posts and mileposts,
// platforms and sidings, level crossings, crossovers, pickups and car
// spawners, in the global item table indexed by id and linked to their nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "route/msts/world_position.h"

struct TDBNode;
struct SignalType;
struct SignalUnit;

enum TrackItemKind : std::uint32_t {
  kItemOther = 0,
  kItemSignal = 1,
  kItemSpeedPost = 2,
  kItemPlatform = 3,
  kItemSiding = 4,
  kItemLevelCrossing = 5,
  kItemCrossover = 6,
  kItemPickup = 7,
  kItemCarSpawner = 8,
};

// The header every item begins with.
struct TrackItem {
  std::uint32_t kind = kItemOther;
  std::uint32_t id = 0;
  float offset = 0;           // metres from the start of its node
  std::uint32_t sFlags = 0;   // hexadecimal in the file
  float pX = 0;               // negated
  float pZ = 0;
  std::int16_t pTileX = 0;
  std::int16_t pTileZ = 0;
  float rX = 0;               // negated: the item's world position
  float rY = 0;
  float rZ = 0;
  std::int16_t rTileX = 0;
  std::int16_t rTileZ = 0;

  virtual ~TrackItem() = default;
};

// The item's world position (its "tritemrdata").
inline WorldPosition ItemLocation(const TrackItem& item) {
  WorldPosition p;
  p.tileX = item.rTileX;
  p.tileZ = item.rTileZ;
  p.x = item.rX;
  p.y = item.rY;
  p.z = item.rZ;
  return p;
}

struct TrSignalDir {
  TDBNode* junction = nullptr;  // null for 0 or an id above the node count
  std::uint32_t value2 = 0;
  std::uint32_t branch = 0;     // value 3: the branch of that junction the signal's route takes
  std::uint32_t value4 = 0;
};

struct SignalItem : TrackItem {
  std::uint32_t flags = 0;      // the script's signal features (hexadecimal in the file)
  std::uint32_t direction = 0;
  float value3 = 0;
  std::u16string typeName;      // lower-cased; cleared once the type is found
  TDBNode* node = nullptr;
  SignalType* signalType = nullptr;
  std::uint32_t dirCount = 0;
  std::vector<TrSignalDir> dirs;
  // The head's runtime state, kept by the signal units and the script interpreter.
  std::uint16_t semaphorePosition = 0;
  float aspectState = 0;
  float drawState = 0;
  float enabled = 0;
  float speedLimit = 0;
  float signalMode = 0;
  SignalUnit* signalUnit = nullptr;
  std::uint32_t headIndex = 0;
};

struct SpeedPostItem : TrackItem {
  std::uint32_t flags = 0;
  float speed = 0;     // m/s
  float angle = 0;     // radians
  float milepost = 0;
  std::uint32_t number = 0;
};

// Also the record of a siding (kind 4), which fills flags, linkedItem, name and node.
struct PlatformItem : TrackItem {
  std::uint32_t flags = 0;
  std::uint32_t linkedItem = 0;  // the item id of the other end
  std::u16string name;           // case kept
  std::u16string station;        // case kept
  std::uint32_t minWaitingTime = 0;  // seconds
  std::uint32_t passengersWaiting = 0;
  TDBNode* node = nullptr;
};

struct CrossoverItem : TrackItem {
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;
};

struct PickupItem : TrackItem {
  float value = 0;
  std::uint32_t flags = 0;
  TDBNode* node = nullptr;
};

struct CarSpawnerItem : TrackItem {
  TDBNode* node = nullptr;
};

// The item table of the loaded route, indexed by id; an id never defined stays
// null. trackItemCount equals its size.
extern std::vector<std::unique_ptr<TrackItem>> trackItems;
extern std::uint32_t trackItemCount;

// Reads the content of "tritemtable" ([text, text + length) starting at its
// first value) into the table the loader sized from that value, then links
// items and nodes. Speed posts with flags 1 and 2 take routeSpeedLimit. caseText is the .tdb as read (same offsets as text), from
// which names keep their case. False when an item has no valid "tritemid".
bool LoadTrackItems(std::vector<std::unique_ptr<TrackItem>>& items, std::uint32_t& itemCount,
                    std::vector<TDBNode>& nodes, std::uint32_t nodeCount, const char16_t* text, std::uint32_t length,
                    const char16_t* caseText);

// The same from a stream that stands behind the table's first value; the
// table's content ends where a closing bracket brings the stream's depth
// below tableDepth.
class MstsStream;
bool LoadTrackItems(MstsStream& stream, int tableDepth, std::vector<std::unique_ptr<TrackItem>>& items,
                    std::uint32_t& itemCount, std::vector<TDBNode>& nodes, std::uint32_t nodeCount);

void FreeTrackItems();
