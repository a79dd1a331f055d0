// Track sections and shapes: the readers of the global and the route
// tsection.dat and the resolution of section and shape ids.
#include "route/track/track_sections.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "platform/files.h"
#include "route/msts/block_values.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/msts_tokenizer.h"
#include "route/msts/string_utils.h"
#include "route/track/track_nodes.h"

std::vector<TrackSection> globalSections;
std::uint32_t globalSectionCount = 0;
std::vector<TrackSection> routeSections;
std::uint32_t routeSectionCount = 0;
std::vector<TrackShape> globalShapes;
std::uint32_t globalShapeCount = 0;
std::vector<TrackShape> routeTrackPaths;
std::uint32_t routeTrackPathCount = 0;
std::uint32_t firstRouteSectionId = 0;
std::uint32_t firstRouteTrackPathId = 0;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A count read from a file sizes a table only when the block it stands in
// could hold that many entries.
bool CountFits(std::uint32_t count, const BlockRange& block) { return count <= block.end - block.start; }

// Curve lengths and angles go into track positions, whose tile arithmetic
// must never be handed an infinity or a NaN.
bool IsFinite(const TrackSection& s) {
  return std::isfinite(s.gauge) && std::isfinite(s.length) && std::isfinite(s.radius) && std::isfinite(s.angle);
}

bool ReadTsectionFile(const std::u16string& path, std::u16string& text) {
  if (!ReadWholeFile(path, text, true)) return false;
  StripCommentBlocks(text.data(), static_cast<std::uint32_t>(text.size()));
  return true;
}

// The section of a vector section's id, or null when it is in neither table.
TrackSection* FindSection(std::uint32_t id) {
  if (id < firstRouteSectionId) return id < globalSectionCount ? &globalSections[id] : nullptr;
  const std::uint32_t index = id - firstRouteSectionId;
  return index < routeSectionCount ? &routeSections[index] : nullptr;
}

// "sectionsize", "sectioncurve" and "sectionskew" of one global section.
TrackSection ReadGlobalSection(const std::u16string& text, const BlockRange& block) {
  TrackSection section;
  if (const auto size = FindBlockIn(text, u"sectionsize", block)) {
    BlockValues values(text.data(), *size);
    section.gauge = values.Float();
    section.length = values.Float();
  }
  if (const auto curve = FindBlockIn(text, u"sectioncurve", block)) {
    BlockValues values(text.data(), *curve);
    const double radius = values.Double();
    const double degrees = values.Double();
    section.radius = ToFloat(radius);
    section.length = ToFloat(radius * kPi * std::fabs(degrees) / 180.0);
    section.angle = ToFloat(degrees * kPi / 180.0);
  }
  if (const auto skew = FindBlockIn(text, u"sectionskew", block)) {
    section.radius = 0;
    section.angle = ToFloat(BlockValues(text.data(), *skew).Double() * kPi / 180.0);
  }
  return section;
}

// The sections of a path's "sectionidx" values from the cursor on:
// an id outside the table is reported and left out.
void ReadPathSections(BlockValues& values, std::uint32_t count, std::uint32_t ownerId,
                      std::vector<TrackSection>& table, std::uint32_t tableCount, std::uint32_t firstId,
                      ShapePath& path) {
  for (std::uint32_t k = 0; k < count && !values.AtEnd(); ++k) {
    const std::uint32_t id = values.UInt();
    const std::uint32_t index = id - firstId;
    if (id < firstId || index >= tableCount) {
      ReportError(146, ownerId, id);
      continue;
    }
    path.sections.push_back(&table[index]);
    path.length += table[index].length;
  }
  path.sectionCount = static_cast<std::uint32_t>(path.sections.size());
}

// One "trackshape" block; false for a count that the block cannot hold.
bool ReadGlobalShape(const std::u16string& text, const BlockRange& block, std::uint32_t shapeId, TrackShape& shape) {
  if (const auto numPaths = FindBlockIn(text, u"numpaths", block)) {
    const std::uint32_t pathCount = BlockValues(text.data(), *numPaths).UInt();
    if (!CountFits(pathCount, block)) return false;
    shape.paths.assign(pathCount, ShapePath{});
    std::uint32_t from = block.start;
    std::uint32_t found = 0;
    for (; found < pathCount; ++found) {
      const auto index = FindBlockIn(text, u"sectionidx", {from, block.end});
      if (!index) break;
      from = index->end;
      BlockValues values(text.data(), *index);
      const std::uint32_t sectionCount = values.UInt();
      if (!CountFits(sectionCount, *index)) return false;
      ShapePath& path = shape.paths[found];
      path.x = -values.Float();
      path.y = values.Float();
      path.z = values.Float();
      path.angle = values.Float();
      ReadPathSections(values, sectionCount, shapeId, globalSections, globalSectionCount, 0, path);
    }
    shape.paths.resize(found);
    shape.pathCount = found;
  }
  if (const auto clearance = FindBlockIn(text, u"clearancedist", block)) {
    shape.clearanceDist = BlockValues(text.data(), *clearance).Float();
  }
  if (const auto mainRoute = FindBlockIn(text, u"mainroute", block)) {
    shape.mainRoute = BlockValues(text.data(), *mainRoute).UInt();
    shape.flags |= kShapeMainRouteGiven;
  }
  if (FindBlockIn(text, u"tunnelshape", block)) shape.flags |= kShapeTunnel;
  if (FindBlockIn(text, u"roadshape", block)) shape.flags |= kShapeRoad;
  if (FindBlockIn(text, u"manualjunctionshape", block)) shape.flags |= kShapeManualJunction;
  if (FindBlockIn(text, u"crossovershape", block)) {
    shape.flags |= kShapeCrossover;
    if (const auto points = FindBlockIn(text, u"xoverpts", block)) {
      const std::uint32_t count = BlockValues(text.data(), *points).UInt();
      if (!CountFits(count, *points)) return false;
      shape.crossoverPoints.assign(3 * static_cast<std::size_t>(count), 0.0f);
      std::uint32_t from = points->start;
      std::uint32_t found = 0;
      for (; found < count; ++found) {
        const auto point = FindBlockIn(text, u"xoverpt", {from, points->end});
        if (!point) {
          ReportError(126, 0, shapeId);
          break;
        }
        from = point->end;
        BlockValues values(text.data(), *point);
        shape.crossoverPoints[3 * found] = -values.Float();
        shape.crossoverPoints[3 * found + 1] = values.Float();
        shape.crossoverPoints[3 * found + 2] = values.Float();
      }
      shape.crossoverPoints.resize(3 * static_cast<std::size_t>(found));
      shape.crossoverCount = found;
    }
  }
  return true;
}

bool ReadGlobalFile(const std::u16string& text) {
  const auto length = static_cast<std::uint32_t>(text.size());
  const auto sections = FindBlockIn(text, u"tracksections", {0, length});
  if (!sections) return false;
  const std::uint32_t sectionCount = BlockValues(text.data(), *sections).UInt();
  if (!CountFits(sectionCount, *sections)) return false;
  globalSections.assign(sectionCount, TrackSection{});
  globalSectionCount = sectionCount;

  std::uint32_t from = sections->start;
  std::uint32_t lastSectionEnd = sections->start;
  while (const auto block = FindBlockIn(text, u"tracksection", {from, sections->end})) {
    from = lastSectionEnd = block->end;
    const std::uint32_t id = BlockValues(text.data(), *block).UInt();
    if (id >= globalSectionCount) continue;
    const TrackSection section = ReadGlobalSection(text, *block);
    if (IsFinite(section)) globalSections[id] = section;
  }

  ReportProgress("Loading global track shapes");
  const auto shapes = FindBlockIn(text, u"trackshapes", {lastSectionEnd, length});
  if (!shapes) return false;
  const std::uint32_t shapeCount = BlockValues(text.data(), *shapes).UInt();
  if (shapeCount == 0 || !CountFits(shapeCount, *shapes)) return false;
  globalShapes.assign(shapeCount, TrackShape{});
  globalShapeCount = shapeCount;
  firstRouteSectionId = shapeCount;
  firstRouteTrackPathId = shapeCount;

  from = shapes->start;
  while (const auto block = FindBlockIn(text, u"trackshape", {from, shapes->end})) {
    from = block->end;
    const std::uint32_t id = BlockValues(text.data(), *block).UInt();
    if (id >= globalShapeCount) continue;
    globalShapes[id] = TrackShape{};  // a later shape of the same id takes the slot
    if (!ReadGlobalShape(text, *block, id, globalShapes[id])) return false;
  }
  return true;
}

// The "tracksections" of the route file: a curve flag in "sectioncurve", then
// the id and two numbers behind its closing bracket.
bool ReadRouteSections(const std::u16string& text) {
  const auto sections = FindBlockIn(text, u"tracksections", {0, static_cast<std::uint32_t>(text.size())});
  if (!sections) return true;
  const std::uint32_t count = BlockValues(text.data(), *sections).UInt();
  if (count == 0) return true;
  if (!CountFits(count, *sections)) return false;
  routeSections.assign(count, TrackSection{});
  routeSectionCount = count;

  std::uint32_t from = sections->start;
  bool firstRead = false;
  for (std::uint32_t n = 0; n < count; ++n) {
    const auto block = FindBlockIn(text, u"tracksection", {from, sections->end});
    if (!block) break;
    from = block->end;
    const auto curve = FindBlockIn(text, u"sectioncurve", *block, false);
    if (!curve) continue;
    const bool isCurve = BlockValues(text.data(), *curve).Int() != 0;
    // The values begin right behind the bracket, which a digit may touch.
    const std::uint32_t valuesStart = curve->end + 1;
    if (valuesStart >= block->end) continue;
    BlockValues values(text.data(), {valuesStart, block->end});
    if (values.AtEnd()) continue;
    const std::uint32_t id = values.UInt();
    const double first = values.Double();
    const double second = values.Double();
    if (!firstRead) {
      firstRead = true;
      firstRouteSectionId = id;
      if (id < globalSectionCount) ReportError(79);
    }
    const std::uint32_t index = id - firstRouteSectionId;
    if (id < firstRouteSectionId || index >= routeSectionCount) continue;
    TrackSection section;
    if (isCurve) {
      section.angle = ToFloat(first);
      section.radius = ToFloat(second);
      section.length = ToFloat(std::fabs(first * second));
    } else {
      section.length = ToFloat(first);
    }
    if (IsFinite(section)) routeSections[index] = section;
  }
  return true;
}

// The "sectionidx" of the route file: one "trackpath" per dynamic track piece.
bool ReadRouteTrackPaths(const std::u16string& text) {
  const auto index = FindBlockIn(text, u"sectionidx", {0, static_cast<std::uint32_t>(text.size())});
  if (!index) return true;
  const std::uint32_t count = BlockValues(text.data(), *index).UInt();
  if (!CountFits(count, *index)) return false;
  routeTrackPaths.assign(count, TrackShape{});
  routeTrackPathCount = count;

  std::uint32_t from = index->start;
  for (std::uint32_t n = 0; n < count; ++n) {
    const auto block = FindBlockIn(text, u"trackpath", {from, index->end});
    if (!block) break;
    from = block->end;
    BlockValues values(text.data(), *block);
    const std::uint32_t id = values.UInt();
    if (n == 0) firstRouteTrackPathId = id;
    const std::uint32_t sectionCount = values.UInt();
    if (!CountFits(sectionCount, *block)) return false;
    const std::uint32_t slot = id - firstRouteTrackPathId;
    if (id < firstRouteTrackPathId || slot >= routeTrackPathCount) continue;
    TrackShape& shape = routeTrackPaths[slot];
    shape.pathCount = 1;
    shape.paths.assign(1, ShapePath{});
    ReadPathSections(values, sectionCount, id, routeSections, routeSectionCount, firstRouteSectionId,
                     shape.paths[0]);
  }
  return true;
}

}  // namespace

TrackSection* GetSectionOf(const TrVectorSection& section) {
  const std::uint32_t id = section.sectionId;
  if (std::uint64_t{id} >= std::uint64_t{routeSectionCount} + firstRouteSectionId) {
    throw std::u16string(FormatStatic(u"SectionID %i is greater than global(%i) and route(%i) section count", id,
                                      firstRouteSectionId, routeSectionCount));
  }
  if (id < firstRouteSectionId) {
    if (id >= globalSectionCount) {
      throw std::u16string(FormatStatic(u"SectionID %i is greater than global(%i), but less than route(%i) section count",
                                        id, firstRouteSectionId, routeSectionCount));
    }
    return &globalSections[id];
  }
  return &routeSections[id - firstRouteSectionId];
}

TrackShape* GetShapeOf(const TrVectorSection& section) {
  const std::uint32_t id = section.shapeId;
  if (std::uint64_t{id} >= std::uint64_t{routeTrackPathCount} + firstRouteTrackPathId) {
    throw std::u16string(FormatStatic(u"ShapeID %i is greater than global(%i) and route(%i) path count", id,
                                      firstRouteTrackPathId, routeTrackPathCount));
  }
  if (id < firstRouteTrackPathId) {
    if (id >= globalShapeCount) {
      throw std::u16string(FormatStatic(u"ShapeID %i is greater than global(%i), but less than route(%i) path count",
                                        id, firstRouteTrackPathId, routeTrackPathCount));
    }
    return &globalShapes[id];
  }
  return &routeTrackPaths[id - firstRouteTrackPathId];
}

float NodeLength(TDBNode* node) {
  if (!node || node->type != kNodeVector) return 0;
  float length = 0;
  const std::size_t count = std::min<std::size_t>(node->sectionCount, node->sections.size());
  for (std::size_t i = 0; i < count; ++i) {
    TrVectorSection& section = node->sections[i];
    const TrackSection* found = FindSection(section.sectionId);
    if (!found) {
      ReportError(146, node->id, section.sectionId);
      section.sectionId = 0;
      found = globalSectionCount > 0 ? &globalSections[0] : nullptr;
    }
    if (found) length += found->length;
  }
  return length;
}

bool LoadGlobalTrackSections(std::u16string_view tsectionName) {
  const std::u16string path = mstsFolder + u"GLOBAL\\" + std::u16string(tsectionName);
  ReportProgress("Loading global track sections");
  ReportFileOpen(33, path);
  std::u16string text;
  // The name comes from the route's .trk: it may only name a file in GLOBAL.
  if (!platform::IsConfinedRelativePath(tsectionName) || !ReadTsectionFile(path, text)) {
    ReportError(30, path);
    return false;
  }
  try {
    return ReadGlobalFile(text);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool LoadRouteTrackSections() {
  const std::u16string path = routeFolder + u"tsection.dat";
  ReportProgress("Loading route tracks");
  ReportFileOpen(33, path);
  firstRouteTrackPathId = globalShapeCount;
  std::u16string text;
  if (!ReadTsectionFile(path, text)) return true;
  try {
    return ReadRouteSections(text) && ReadRouteTrackPaths(text);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void FreeTrackSections() {
  globalSections.clear();
  globalSections.shrink_to_fit();
  globalSectionCount = 0;
  globalShapes.clear();
  globalShapes.shrink_to_fit();
  globalShapeCount = 0;
  routeTrackPaths.clear();
  routeTrackPaths.shrink_to_fit();
  routeTrackPathCount = 0;
  routeSections.clear();
  routeSections.shrink_to_fit();
  routeSectionCount = 0;
  firstRouteSectionId = 0;
  firstRouteTrackPathId = 0;
}
