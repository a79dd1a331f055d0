// A small builder of track graphs in memory for the tests: global track
// sections, vector nodes laid section by section, junctions and end nodes,
// and pins joined in pairs. Build() writes them into the route's globals
// (trackNodes, globalSections, globalShapes); the fixture empties them again
// when it goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "route/msts/world_position.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"
#include "route/track/track_sections.h"

namespace testfixture {

// One pin of a node: its in pins (out = false) or its out pins.
struct PinEnd {
  std::uint32_t node = 0;  // 1-based node id
  bool out = false;
  std::uint32_t index = 0;
};

// A vector's start, a junction's trunk, an end node's only pin: in pin 0.
inline PinEnd StartOf(std::uint32_t node) { return {node, false, 0}; }
// A vector's end: out pin 0.
inline PinEnd EndOf(std::uint32_t node) { return {node, true, 0}; }
// A junction's branch: out pin `branch`.
inline PinEnd BranchOf(std::uint32_t junction, std::uint32_t branch) { return {junction, true, branch}; }

WorldPosition At(float x, float z, std::int16_t tileX = 0, std::int16_t tileZ = 0, float y = 0);

class TrackFixture {
 public:
  TrackFixture();  // empties the track tables
  ~TrackFixture();
  TrackFixture(const TrackFixture&) = delete;
  TrackFixture& operator=(const TrackFixture&) = delete;

  // Global section ids, in the order added from 0.
  std::uint32_t Straight(float length);
  std::uint32_t Curve(float radius, float angle);  // angle in radians, signed; length |radius * angle|

  // Node ids, in the order added from 1. A vector's sections are laid end to
  // end from start with heading AY (radians: 0 north, pi/2 east), each
  // section's start point and heading following from the one before.
  std::uint32_t Vector(const std::vector<std::uint32_t>& sectionIds, WorldPosition start = {}, float heading = 0);
  // branchCount out pins; the main route is also the selected branch. A
  // global shape with that many paths and that main route is added for it.
  std::uint32_t Junction(std::uint32_t branchCount, std::uint32_t mainRoute = 0, WorldPosition at = {});
  std::uint32_t End(WorldPosition at = {});

  // Links a to b and b to a; each pin's direction is 1 when the other pin is
  // an in pin (the other node is met at its start), 0 when it is an out pin.
  void Connect(PinEnd a, PinEnd b);

  // Writes the tables; vector lengths by NodeLength. Node pointers are valid
  // from here until the fixture goes.
  void Build();

  TDBNode* Node(std::uint32_t id) const;  // after Build
  // A position on a vector node at an offset along it, facing along the
  // node (direction 0) or against it (1), with every field computed.
  TrackPosition PositionOn(std::uint32_t node, float nodeOffset, std::uint8_t direction = 0) const;

 private:
  struct PinSpec {
    bool used = false;
    PinEnd to;
  };
  struct NodeSpec {
    TDBNode node;
    std::vector<PinSpec> in, out;
  };
  std::vector<NodeSpec> specs_;
  std::vector<TrackSection> sections_;
  std::vector<TrackShape> shapes_;
};

// A position on the vector node with that id (1-based) of the loaded track
// database, at an offset along it, facing along it (0) or against it (1).
TrackPosition PositionOnNode(std::uint32_t node, float nodeOffset, std::uint8_t direction = 0);

// Two 100 m vector nodes linked into a ring by two junctions: J1 branch 0 -
// VA - J2 branch 0, J2 trunk - VB - J1 trunk; each junction's branch 1 leads
// off the ring by a 100 m spur to an end node. Walks round it never end by
// themselves while both junctions stay at branch 0. Built into f (f.Build()
// done); the ids of its nodes.
struct Ring {
  std::uint32_t j1, j2, va, vb, spur1, spur2;
};
Ring BuildRing(TrackFixture& f);

// A real route loaded for the duration of a test (the sample's SampleLine,
// the dk24test fixture), unloaded with the object. Load reports are dropped.
class LoadedRoute {
 public:
  // msts: the MSTS folder; route: e.g. u"ROUTES\\SampleLine\\"; fileName: the
  // .trk "filename" value in lower case.
  LoadedRoute(const std::filesystem::path& msts, const std::u16string& route, const std::u16string& fileName);
  ~LoadedRoute();
  LoadedRoute(const LoadedRoute&) = delete;
  LoadedRoute& operator=(const LoadedRoute&) = delete;
  bool loaded() const { return loaded_; }

 private:
  bool loaded_ = false;
};

}  // namespace testfixture
