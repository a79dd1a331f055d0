// Track items: the reader of the .tdb "tritemtable" block, one record kind per
// item block name, and the linking of items to the nodes that refer to them.
#include "route/track/track_items.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/numbers.h"
#include "route/msts/block_values.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_stream.h"
#include "route/msts/msts_tokenizer.h"
#include "route/msts/route_context.h"
#include "route/track/track_nodes.h"

std::vector<std::unique_ptr<TrackItem>> trackItems;
std::uint32_t trackItemCount = 0;

namespace {

constexpr double kMphToMetresPerSecond = 1.609 / 3.6;

// An item whose world position cannot be placed on the tiles is left out.
constexpr std::uint32_t kErrItemPosition = 148;

// Whether a tile and its offset (east: the stored, negated x; north: z) give
// metres that a normalised position can hold with an i16 tile.
bool FitsTiles(std::int16_t tile, float offset, double sign) {
  if (!std::isfinite(offset)) return false;
  constexpr double kTile = 2048.0;
  const double metres = kTile * tile + sign * static_cast<double>(offset);
  return metres >= -32768.0 * kTile - kTile / 2 && metres <= 32767.0 * kTile + kTile / 2;
}

bool HasPlaceableWorldPosition(const TrackItem& item) {
  return FitsTiles(item.rTileX, item.rX, -1.0) && FitsTiles(item.rTileZ, item.rZ, 1.0) && std::isfinite(item.rY);
}

// The item table's view of one item block, read whole.
struct ItemText {
  const MstsRecord& record;
  const char16_t* text;      // lower-cased
  const char16_t* caseText;  // as read, same offsets
  BlockRange block;

  explicit ItemText(const MstsRecord& r)
      : record(r), text(r.Text()), caseText(r.CaseText()), block(r.Content()) {}

  std::optional<BlockRange> Find(std::u16string_view keyword) const { return record.Find(keyword, block); }
  std::optional<BlockRange> Find(std::u16string_view keyword, BlockRange within) const {
    return record.Find(keyword, within);
  }
  // The block's first string value in the case of the file; empty when none.
  std::u16string Name(const std::optional<BlockRange>& found) const {
    std::u16string name;
    if (found) {
      std::uint32_t end = found->end;
      CopyStrParam(text, caseText, found->start, end, name);
    }
    return name;
  }
};

std::unique_ptr<TrackItem> MakeItem(std::u16string_view name) {
  std::unique_ptr<TrackItem> item;
  std::uint32_t kind = kItemOther;
  if (name == u"signalitem") {
    item = std::make_unique<SignalItem>();
    kind = kItemSignal;
  } else if (name == u"speedpostitem") {
    item = std::make_unique<SpeedPostItem>();
    kind = kItemSpeedPost;
  } else if (name == u"platformitem" || name == u"sidingitem") {
    item = std::make_unique<PlatformItem>();
    kind = name == u"platformitem" ? kItemPlatform : kItemSiding;
  } else if (name == u"crossoveritem") {
    item = std::make_unique<CrossoverItem>();
    kind = kItemCrossover;
  } else if (name == u"pickupitem") {
    item = std::make_unique<PickupItem>();
    kind = kItemPickup;
  } else if (name == u"carspawneritem") {
    item = std::make_unique<CarSpawnerItem>();
    kind = kItemCarSpawner;
  } else {
    item = std::make_unique<TrackItem>();
    kind = name == u"levelcritem" ? kItemLevelCrossing : kItemOther;
  }
  item->kind = kind;
  return item;
}

// The blocks every item has: its id and its three data blocks.
struct ItemHeader {
  std::optional<BlockRange> id, s, p, r;
};

ItemHeader FindHeader(const ItemText& in) {
  const auto [id, s, p, r] =
      in.record.FindEach<4>({u"tritemid", u"tritemsdata", u"tritempdata", u"tritemrdata"}, in.block);
  return {id, s, p, r};
}

void ReadHeader(const ItemText& in, const ItemHeader& header, TrackItem& item) {
  if (const auto& s = header.s) {
    BlockValues values(in.text, *s);
    item.offset = values.Float();
    item.sFlags = values.Hex();
  }
  if (const auto& p = header.p) {
    BlockValues values(in.text, *p);
    item.pX = -values.Float();
    item.pZ = values.Float();
    item.pTileX = values.Short();
    item.pTileZ = values.Short();
  }
  if (const auto& r = header.r) {
    BlockValues values(in.text, *r);
    item.rX = -values.Float();
    item.rY = values.Float();
    item.rZ = values.Float();
    item.rTileX = values.Short();
    item.rTileZ = values.Short();
  }
}

void ReadSignal(const ItemText& in, std::vector<TDBNode>& nodes, std::uint32_t nodeCount, SignalItem& signal) {
  if (const auto type = in.Find(u"trsignaltype")) {
    BlockValues values(in.text, *type);
    signal.flags = values.Hex();
    signal.direction = values.UInt();
    signal.value3 = values.Float();
    std::uint32_t end = type->end;
    CopyStrParam(in.text, nullptr, values.Position(), end, signal.typeName);
  }
  if (const auto dirs = in.Find(u"trsignaldirs")) {
    const std::uint32_t count = BlockValues(in.text, *dirs).UInt();
    std::uint32_t from = dirs->start;
    // Records are added as their blocks are found; fewer blocks lower the count.
    while (signal.dirs.size() < count) {
      const auto dir = in.Find(u"trsignaldir", {from, dirs->end});
      if (!dir) break;
      from = dir->end;
      BlockValues values(in.text, *dir);
      TrSignalDir record;
      const std::uint32_t nodeId = values.UInt();
      if (nodeId >= 1 && nodeId <= nodeCount) record.junction = &nodes[nodeId - 1];
      record.value2 = values.UInt();
      record.branch = values.UInt();
      record.value4 = values.UInt();
      signal.dirs.push_back(record);
    }
    signal.dirCount = static_cast<std::uint32_t>(signal.dirs.size());
  }
}

void ReadSpeedPost(const ItemText& in, SpeedPostItem& post) {
  const auto data = in.Find(u"speedposttritemdata");
  if (!data) return;
  BlockValues values(in.text, *data);
  post.flags = values.UInt();
  float speed = 0;
  if (post.flags & 2) {
    speed = (post.flags & 1) ? routeSpeedLimit : values.Float();
    if (post.flags & 16) post.number = values.UInt();
  } else {
    if (post.flags & 8) speed = values.Float();
    post.milepost = values.Float();
  }
  post.angle = values.Float();
  if (speed < 0) speed = -speed;
  if (!(post.flags & 1)) {
    speed = (post.flags & 0x100) ? static_cast<float>(speed * kMphToMetresPerSecond) : static_cast<float>(speed / 3.6);
  }
  post.speed = speed;
}

void ReadPlatform(const ItemText& in, PlatformItem& platform) {
  const auto [data, name, station, wait, waiting] = in.record.FindEach<5>(
      {u"platformtritemdata", u"platformname", u"station", u"platformminwaitingtime", u"platformnumpassengerswaiting"},
      in.block);
  if (data) {
    BlockValues values(in.text, *data);
    platform.flags = values.Hex();
    platform.linkedItem = values.UInt();
  }
  platform.name = in.Name(name);
  platform.station = in.Name(station);
  if (wait) platform.minWaitingTime = BlockValues(in.text, *wait).UInt();
  if (waiting) {
    platform.passengersWaiting = BlockValues(in.text, *waiting).UInt();
  }
}

void ReadSiding(const ItemText& in, PlatformItem& siding) {
  if (const auto data = in.Find(u"sidingtritemdata")) {
    BlockValues values(in.text, *data);
    siding.flags = values.Hex();
    siding.linkedItem = values.UInt();
  }
  siding.name = in.Name(in.Find(u"sidingname"));
}

void ReadKindData(const ItemText& in, std::vector<TDBNode>& nodes, std::uint32_t nodeCount, TrackItem& item) {
  switch (item.kind) {
    case kItemSignal:
      ReadSignal(in, nodes, nodeCount, static_cast<SignalItem&>(item));
      break;
    case kItemSpeedPost:
      ReadSpeedPost(in, static_cast<SpeedPostItem&>(item));
      break;
    case kItemPlatform:
      ReadPlatform(in, static_cast<PlatformItem&>(item));
      break;
    case kItemSiding:
      ReadSiding(in, static_cast<PlatformItem&>(item));
      break;
    case kItemCrossover:
      if (const auto data = in.Find(u"crossovertritemdata")) {
        BlockValues values(in.text, *data);
        auto& crossover = static_cast<CrossoverItem&>(item);
        crossover.value1 = values.UInt();
        crossover.value2 = values.UInt();
      }
      break;
    case kItemPickup:
      if (const auto data = in.Find(u"pickuptritemdata")) {
        BlockValues values(in.text, *data);
        auto& pickup = static_cast<PickupItem&>(item);
        pickup.value = values.Float();
        pickup.flags = values.Hex();
      }
      break;
    default:
      break;
  }
}

// The node field of the kinds that keep the node referring to them.
TDBNode** NodeFieldOf(TrackItem& item) {
  switch (item.kind) {
    case kItemSignal:
      return &static_cast<SignalItem&>(item).node;
    case kItemPlatform:
    case kItemSiding:
      return &static_cast<PlatformItem&>(item).node;
    case kItemPickup:
      return &static_cast<PickupItem&>(item).node;
    case kItemCarSpawner:
      return &static_cast<CarSpawnerItem&>(item).node;
    default:
      return nullptr;
  }
}

// References to items outside the table are dropped; the others link their
// item to the node (a later reference overwrites an earlier one).
void LinkItems(std::vector<std::unique_ptr<TrackItem>>& items, std::uint32_t itemCount, std::vector<TDBNode>& nodes,
               std::uint32_t nodeCount) {
  for (std::uint32_t n = 0; n < nodeCount; ++n) {
    TDBNode& node = nodes[n];
    std::erase_if(node.itemRefs, [itemCount](std::uint32_t ref) { return ref >= itemCount; });
    node.itemRefCount = static_cast<std::uint32_t>(node.itemRefs.size());
    for (const std::uint32_t ref : node.itemRefs) {
      TrackItem* item = items[ref].get();
      if (!item) continue;
      if (TDBNode** field = NodeFieldOf(*item)) *field = &node;
    }
  }
}

}  // namespace

bool LoadTrackItems(MstsStream& stream, int tableDepth, std::vector<std::unique_ptr<TrackItem>>& items,
                    std::uint32_t& itemCount, std::vector<TDBNode>& nodes, std::uint32_t nodeCount) {
  const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(itemCount, items.size()));
  nodeCount = static_cast<std::uint32_t>(std::min<std::size_t>(nodeCount, nodes.size()));
  std::uint32_t idsRead = 0;  // the highest id read plus one
  std::uint32_t i = 0;
  MstsRecord record;
  for (; i < count;) {
    // Each block of the table in turn, whatever its name, is an item.
    const MstsStream::Event event = stream.Next();
    if (event == MstsStream::Event::End) break;
    if (event == MstsStream::Event::Close) {
      if (stream.Depth() < tableDepth) break;
      continue;
    }
    const std::u16string_view name = stream.NextBlockName();  // kept by the stream until its next block
    stream.ReadRecord(record);
    if (!record.Closed()) break;
    const ItemText in(record);

    const ItemHeader header = FindHeader(in);
    const auto& idBlock = header.id;
    std::size_t consumed = 0;
    const std::uint32_t id =
        idBlock ? platform::ParseULong(in.text + idBlock->start, idBlock->end - idBlock->start, &consumed) : 0;
    if (consumed == 0 || id >= count) {
      ReportError(36, 0, i);
      return false;
    }
    std::unique_ptr<TrackItem> item = MakeItem(name);
    item->id = id;
    ReadHeader(in, header, *item);
    idsRead = std::max(idsRead, id + 1);
    ++i;
    // Walks, station markers and drawings normalise the position tile by tile.
    if (!HasPlaceableWorldPosition(*item)) {
      ReportError(kErrItemPosition, id, i - 1);
      continue;
    }
    ReadKindData(in, nodes, nodeCount, *item);
    items[id] = std::move(item);  // a later item of the same id takes the slot
  }
  if (i < count) {
    // Blocks ran out: the table ends behind the highest id read, so that no
    // item read is lost to a count of blocks.
    items.resize(idsRead);
    itemCount = idsRead;
  }
  LinkItems(items, itemCount, nodes, nodeCount);
  return true;
}

bool LoadTrackItems(std::vector<std::unique_ptr<TrackItem>>& items, std::uint32_t& itemCount,
                    std::vector<TDBNode>& nodes, std::uint32_t nodeCount, const char16_t* text, std::uint32_t length,
                    const char16_t* caseText) {
  MstsStream stream;
  stream.Open(text, caseText, length, {.keepCase = true});
  return LoadTrackItems(stream, std::numeric_limits<int>::min(), items, itemCount, nodes, nodeCount);
}

void FreeTrackItems() {
  trackItems.clear();
  trackItems.shrink_to_fit();
  trackItemCount = 0;
}
