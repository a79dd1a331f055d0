// Track database nodes: the reader of the .tdb "tracknodes" block and the
// linking of pins that name no node.
#include "route/track/track_nodes.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "route/msts/block_values.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_stream.h"
#include "route/track/track_sections.h"

std::vector<TDBNode> trackNodes;
std::uint32_t trackNodeCount = 0;

namespace {

// Reported for a junction whose shape has no paths to switch between.
constexpr std::uint32_t kJunctionShapeUnknown = 147;

// A vector section is 16 values, each a character and a blank at least.
constexpr std::uint32_t kVectorSectionMinChars = 32;
// "tritemref ( 0 )" and "trpin ( 0 0 )" and a blank.
constexpr std::uint32_t kItemRefMinChars = 16;
constexpr std::uint32_t kPinMinChars = 14;

// Positions are built from X and Z; an infinity or NaN there would spread
// through every walk and drawing of the node.
bool HasFinitePosition(const TrVectorSection& section) { return std::isfinite(section.X) && std::isfinite(section.Z); }

// "trvectorsections": false when the block holds fewer values than it
// declares, or a start point that is not finite.
bool ReadVectorSections(const char16_t* text, const BlockRange& block, TDBNode& node) {
  BlockValues values(text, block);
  const std::uint32_t count = values.UInt();  // an empty block declares none
  // Sections are added as their values are found, so a count the text
  // cannot hold fails here; room is made only for what the block could hold.
  node.sections.reserve(std::min<std::uint32_t>(count, (block.end - block.start) / kVectorSectionMinChars + 1));
  for (std::uint32_t k = 0; k < count; ++k) {
    TrVectorSection section;
    section.sectionId = values.UInt();
    section.shapeId = values.UInt();
    section.WFNameX = values.Short();
    section.WFNameZ = values.Short();
    section.WFUiD = values.UInt();
    section.flag1 = values.UInt();
    section.flag2 = values.UInt();
    section.flag3 = values.UInt();
    section.tileX = values.Short();
    section.tileZ = values.Short();
    section.X = -values.Float();
    section.Y = values.Float();
    section.Z = values.Float();
    section.AX = values.Float();
    section.AY = values.Float();
    section.AZ = values.Float();
    if (values.Overrun() || !HasFinitePosition(section)) return false;
    node.sections.push_back(section);
  }
  node.sectionCount = static_cast<std::uint32_t>(node.sections.size());
  return true;
}

// "tritemrefs" with its "tritemref" blocks; fewer blocks lower the count.
void ReadItemRefs(const MstsRecord& record, const BlockRange& block, TDBNode& node) {
  const char16_t* text = record.Text();
  const std::uint32_t count = BlockValues(text, block).UInt();
  std::uint32_t from = block.start;
  node.itemRefs.reserve(std::min<std::uint32_t>(count, (block.end - block.start) / kItemRefMinChars + 1));
  while (node.itemRefs.size() < count) {
    const auto ref = record.Find(u"tritemref", {from, block.end});
    if (!ref) break;
    from = ref->end;
    node.itemRefs.push_back(BlockValues(text, *ref).UInt());
  }
  node.itemRefCount = static_cast<std::uint32_t>(node.itemRefs.size());
}

// The "uid" values of a junction or end node's location record; a missing
// value leaves its field 0.
void ReadLocation(const char16_t* text, const BlockRange& block, TrVectorSection& location) {
  BlockValues values(text, block);
  location.WFNameX = values.Short();
  location.WFNameZ = values.Short();
  location.WFUiD = values.UInt();
  location.flag1 = values.UInt();
  location.tileX = values.Short();
  location.tileZ = values.Short();
  location.X = -values.Float();
  location.Y = values.Float();
  location.Z = values.Float();
  location.AX = values.Float();
  location.AY = values.Float();
  location.AZ = values.Float();
}

// "trpins" with one "trpin" block per in pin, then per out pin (a missing
// count is 0). False when a block is missing.
bool ReadPins(const MstsRecord& record, const BlockRange& block, std::uint32_t index, std::vector<TDBNode>& nodes,
              std::uint32_t nodeCount, TDBNode& node) {
  const char16_t* text = record.Text();
  BlockValues counts(text, block);
  const std::uint32_t inCount = counts.UInt();
  const std::uint32_t outCount = counts.UInt();
  const std::uint64_t total = std::uint64_t{inCount} + outCount;
  std::uint32_t from = block.start;
  // Pins are added as their blocks are found: a count the text cannot hold
  // fails at the first missing block; room is made only for what the block could hold.
  const std::uint32_t room = (block.end - block.start) / kPinMinChars + 1;
  node.inPins.reserve(std::min(inCount, room));
  node.outPins.reserve(std::min(outCount, room));
  for (std::uint64_t k = 0; k < total; ++k) {
    const auto pinBlock = record.Find(u"trpin", {from, block.end});
    if (!pinBlock) return false;
    from = pinBlock->end;
    BlockValues values(text, *pinBlock);
    const std::uint32_t id = values.UInt();
    TrPin pin;
    pin.direction = static_cast<std::uint16_t>(values.Int());
    if (id >= 1 && id <= nodeCount) {
      pin.node = &nodes[id - 1];
    } else {
      ReportError(67, 0, (index & 0xFFFFu) | (static_cast<std::uint32_t>(k) << 16));
    }
    (k < inCount ? node.inPins : node.outPins).push_back(pin);
  }
  node.inPinCount = inCount;
  node.outPinCount = outCount;
  return true;
}

// The junction's branches as its shape gives them. A shape that is unknown or
// has no paths is reported, and the junction keeps one branch per out pin
// with the main route 0, so that it can still be walked and switched.
void SetJunctionBranches(TDBNode& node) {
  const std::uint32_t shapeId = node.sections.front().shapeId;
  const TrackShape* shape =
      shapeId < globalShapeCount && shapeId < globalShapes.size() ? &globalShapes[shapeId] : nullptr;
  if (shape && shape->pathCount > 0) {
    node.mainRoute = shape->mainRoute;
    node.branchCount = shape->pathCount;
  } else {
    ReportError(kJunctionShapeUnknown, node.id, shapeId);
    node.mainRoute = 0;
    node.branchCount = node.outPinCount;
  }
  node.selectedBranch = node.mainRoute;
}

// One "tracknode" block into the node at index.
bool ReadNode(const MstsRecord& record, std::uint32_t index, std::vector<TDBNode>& nodes, std::uint32_t nodeCount) {
  const char16_t* text = record.Text();
  const BlockRange block = record.Content();
  TDBNode& node = nodes[index];
  node = TDBNode{};  // a second block of the same id replaces the first
  node.id = index + 1;

  bool junction = false;
  const auto [vector, refs, uid, junctionBlock, endBlock, pins] = record.FindEach<6>(
      {u"trvectorsections", u"tritemrefs", u"uid", u"trjunctionnode", u"trendnode", u"trpins"}, block);
  if (vector) {
    node.type = kNodeVector;
    if (!ReadVectorSections(text, *vector, node)) return false;
    node.length = NodeLength(&node);
    if (refs) ReadItemRefs(record, *refs, node);
  } else {
    const bool end = endBlock.has_value();
    // Junctions and end nodes always get their location record, zeroed when
    // "uid" is missing, so that readers of the location never meet an empty table.
    if (uid || junctionBlock || end) {
      node.sections.assign(1, TrVectorSection{});
      TrVectorSection& location = node.sections.front();
      if (uid) {
        ReadLocation(text, *uid, location);
        if (!HasFinitePosition(location)) return false;
      }
      if (junctionBlock) {
        node.type = kNodeJunction;
        junction = true;
        BlockValues values(text, *junctionBlock);
        location.flag2 = values.UInt();
        location.shapeId = values.UInt();
        location.flag3 = values.UInt();
      } else if (end) {
        node.type = kNodeEnd;
      }
    }
  }

  if (!pins) {
    ReportError(31, 0, 0);
    return false;
  }
  if (!ReadPins(record, *pins, index, nodes, nodeCount, node)) return false;
  if (junction) SetJunctionBranches(node);
  return true;
}

}  // namespace

bool LoadTrackNodes(MstsStream& stream, std::vector<TDBNode>& nodes, std::uint32_t& nodeCount) {
  const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(nodeCount, nodes.size()));
  // A slot that no block fills still answers to its id.
  for (std::uint32_t i = 0; i < count; ++i) nodes[i].id = i + 1;

  MstsRecord record;
  for (std::uint32_t i = 0; i < count;) {
    // Every "tracknode" block to the end of the text, outside one another.
    const MstsStream::Event event = stream.Next();
    if (event == MstsStream::Event::End) {
      // The table shrinks to the nodes counted; pins into the cut part are dropped.
      for (TDBNode& node : nodes) {
        for (TrPin& pin : node.inPins) if (pin.node && pin.node - nodes.data() >= i) pin.node = nullptr;
        for (TrPin& pin : node.outPins) if (pin.node && pin.node - nodes.data() >= i) pin.node = nullptr;
      }
      nodes.resize(i);
      nodeCount = i;
      return false;
    }
    if (event != MstsStream::Event::Open || stream.Name() != u"tracknode") continue;
    stream.ReadRecord(record);
    ++i;
    const std::uint32_t id = BlockValues(record.Text(), record.Content()).UInt();
    const std::uint32_t index = id - 1;
    if (id == 0 || index >= count) return false;
    if (!ReadNode(record, index, nodes, count)) return false;
  }
  return true;
}

bool LoadTrackNodes(std::vector<TDBNode>& nodes, std::uint32_t& nodeCount, const char16_t* text,
                    std::uint32_t length) {
  MstsStream stream;
  stream.Open(text, nullptr, length, {});
  return LoadTrackNodes(stream, nodes, nodeCount);
}

TDBNode* FirstEndNode() {
  const std::size_t count = std::min<std::size_t>(trackNodeCount, trackNodes.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (trackNodes[i].type == kNodeEnd) return &trackNodes[i];
  }
  return nullptr;
}

void LinkBrokenPins() {
  TDBNode* endNode = FirstEndNode();
  if (!endNode) return;
  const std::size_t count = std::min<std::size_t>(trackNodeCount, trackNodes.size());
  for (std::size_t i = 0; i < count; ++i) {
    TDBNode& node = trackNodes[i];
    if (node.type == kNodeEnd) continue;
    for (TrPin& pin : node.inPins) if (!pin.node) pin.node = endNode;
    for (TrPin& pin : node.outPins) if (!pin.node) pin.node = endNode;
  }
}

void FreeTrackNodes() {
  trackNodes.clear();
  trackNodes.shrink_to_fit();
  trackNodeCount = 0;
}
