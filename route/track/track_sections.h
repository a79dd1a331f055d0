// Track sections and shapes: the global and the route tsection.dat read into
// four tables, and the resolution of a vector section's section and shape ids.
// Ids below the first route id are global; ids from it on are route ids.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TDBNode;
struct TrVectorSection;

struct TrackSection {
  float gauge = 0;   // metres (global sections only)
  float length = 0;  // metres along the track
  float radius = 0;  // metres; 0 for a straight
  float angle = 0;   // radians, signed; 0 for a straight
};

struct ShapePath {
  float x = 0, y = 0, z = 0;  // the path's start in the shape (x negated)
  float angle = 0;            // degrees, as in the file
  std::uint32_t sectionCount = 0;
  std::vector<TrackSection*> sections;  // into globalSections (a shape) or routeSections (a track path)
  float length = 0;                     // the sum of its sections' lengths
};

inline constexpr std::uint32_t kShapeTunnel = 1;
inline constexpr std::uint32_t kShapeRoad = 2;
inline constexpr std::uint32_t kShapeCrossover = 4;
inline constexpr std::uint32_t kShapeMainRouteGiven = 8;
inline constexpr std::uint32_t kShapeManualJunction = 16;

struct TrackShape {
  std::uint32_t pathCount = 0;
  std::uint32_t mainRoute = 0;
  float clearanceDist = 0;
  std::vector<ShapePath> paths;
  std::uint32_t flags = 0;
  std::uint32_t crossoverCount = 0;
  std::vector<float> crossoverPoints;  // crossoverCount triples x (negated), y, z
};

// The tables of the loaded route; each count equals its table's size.
extern std::vector<TrackSection> globalSections;
extern std::uint32_t globalSectionCount;
extern std::vector<TrackSection> routeSections;
extern std::uint32_t routeSectionCount;
extern std::vector<TrackShape> globalShapes;
extern std::uint32_t globalShapeCount;
extern std::vector<TrackShape> routeTrackPaths;  // one path each
extern std::uint32_t routeTrackPathCount;
extern std::uint32_t firstRouteSectionId;
extern std::uint32_t firstRouteTrackPathId;

// Throw the range texts (std::u16string) for ids outside both tables.
TrackSection* GetSectionOf(const TrVectorSection& section);
TrackShape* GetShapeOf(const TrVectorSection& section);

// A vector node's length: the sum of its sections' lengths; 0 for null or
// another kind. A section id in neither table is reported (146), set to 0
// and counted with the length of global section 0 (0 without global sections).
float NodeLength(TDBNode* node);

// Reads mstsFolder + "GLOBAL\" + tsectionName (a plain relative name); false
// when the load must fail.
bool LoadGlobalTrackSections(std::u16string_view tsectionName);
// Reads routeFolder + "tsection.dat" when there is one. A missing file is no
// error; false only for a count the file cannot hold or a failed allocation.
bool LoadRouteTrackSections();
// Frees the four tables and resets the counts and first ids.
void FreeTrackSections();
