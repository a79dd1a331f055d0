// Track database nodes: the "tracknodes" block of a route's .tdb read into
// the global node table, with vector sections, junction and end locations and
// pins linked to the nodes they name.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/relaxed_atomic.h"
#include "route/msts/world_position.h"

struct TDBNode;
struct OccupancyLink;  // the trains on a vector node, kept by the track queries

inline constexpr std::uint16_t kNodeVector = 1;
inline constexpr std::uint16_t kNodeJunction = 2;
inline constexpr std::uint16_t kNodeEnd = 3;

// One entry of "trvectorsections" (16 values in file order), or the location
// of a junction or end node.
struct TrVectorSection {
  std::uint32_t sectionId = 0;
  std::uint32_t shapeId = 0;
  std::int16_t WFNameX = 0;
  std::int16_t WFNameZ = 0;
  std::uint32_t WFUiD = 0;
  std::uint32_t flag1 = 0;
  std::uint32_t flag2 = 0;
  std::uint32_t flag3 = 0;
  std::int16_t tileX = 0;
  std::int16_t tileZ = 0;
  float X = 0;  // negated against the file
  float Y = 0;
  float Z = 0;
  float AX = 0;
  float AY = 0;
  float AZ = 0;
};

// Where a vector section begins (or a junction or end node lies).
inline WorldPosition SectionLocation(const TrVectorSection& section) {
  WorldPosition p;
  p.tileX = section.tileX;
  p.tileZ = section.tileZ;
  p.x = section.X;
  p.y = section.Y;
  p.z = section.Z;
  return p;
}

struct TrPin {
  TDBNode* node = nullptr;     // null when the file names no valid node
  std::uint16_t direction = 0; // 1: the linked node is met at its start, 0: at its end
};

struct TDBNode {
  std::uint32_t id = 0;  // table index + 1
  std::uint16_t type = 0;
  std::uint32_t sectionCount = 0;    // vector: vector sections
  std::uint32_t mainRoute = 0;       // junction: its shape's main-route path
  platform::RelaxedAtomic<std::uint32_t> selectedBranch = 0;  // junction: the branch that is set (read by other threads)
  std::uint32_t branchCount = 0;     // junction: its shape's path count
  std::vector<TrVectorSection> sections;  // vector: sectionCount; junction and end: one location
  std::uint32_t inPinCount = 0;
  std::uint32_t outPinCount = 0;
  std::vector<TrPin> inPins;   // a junction's in pin 0 is its trunk
  std::vector<TrPin> outPins;  // a junction's out pin i is branch i
  std::uint32_t itemRefCount = 0;
  std::vector<std::uint32_t> itemRefs;  // track item ids in file order
  OccupancyLink* occupants = nullptr;
  platform::RelaxedAtomic<std::uint8_t> locked = 0;  // junction: locked against switching (read by other threads)
  float length = 0;         // vector: NodeLength
};

// The node table of the loaded route; trackNodeCount equals its size.
extern std::vector<TDBNode> trackNodes;
extern std::uint32_t trackNodeCount;

// Reads the content of "tracknodes" (text starts at its first value; length
// reaches to the end of the .tdb text) into the table, which the loader has
// sized (zeroed) from that first value. False on a bad record.
bool LoadTrackNodes(std::vector<TDBNode>& nodes, std::uint32_t& nodeCount, const char16_t* text, std::uint32_t length);
// The same from a stream that stands at that first value: every
// "tracknode" block from there to the end of the text, one after the other.
class MstsStream;
bool LoadTrackNodes(MstsStream& stream, std::vector<TDBNode>& nodes, std::uint32_t& nodeCount);

// The first end node in table order, or null.
TDBNode* FirstEndNode();

// Points every null pin of a node that is not an end node at FirstEndNode().
void LinkBrokenPins();

void FreeTrackNodes();
