// Track sections and shapes: the readers of the global and the route
// tsection.dat and the resolution of section and shape ids.
#include "route/track_sections.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

#include "platform/files.h"
#include "platform/numbers.h"
#include "route/load_reports.h"
#include "route/msts_paths.h"
#include "route/msts_tokenizer.h"
#include "route/string_utils.h"
#include "route/track_nodes.h"

// Fills four tables from two text files and answers id lookups and length sums from them. The
// global file comes first: its sections are stored, then its shapes, whose paths keep raw pointers
// into globalSections. The route file follows, sections before track paths for the same reason,
// and its first ids set where the route ranges begin. A lookup compares an id with that first
// route id, then indexes the global table directly or the route table by the difference. Resizing
// a section table after its paths are read would leave those pointers dangling.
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

// A value read as a double, as a float; beyond the float range it becomes an
// infinity (a plain conversion would be undefined there).
float ToFloat(double value) {
  // A NaN fails both comparisons and passes through the cast as a NaN; for sections IsFinite then
  // drops it.
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// The content [start, end) of a block.
struct Block {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// The first block of keyword at or after from that opens before to.
std::optional<Block> FindIn(const std::u16string& text, std::u16string_view keyword, std::uint32_t from,
                            std::uint32_t to, bool trim = true) {
  Block block{from, to};
  if (to == 0 || !FindBlock(text.data(), static_cast<std::uint32_t>(text.size()), keyword, kRoundBrackets, trim,
                            block.start, block.end)) {
    return std::nullopt;
  }
  return block;
}

// A count read from a file sizes a table only when the block it stands in
// could hold that many entries.
bool CountFits(std::uint32_t count, const Block& block) { return count <= block.end - block.start; }

// The values of a block, read one after the other from its first one.
class BlockValues {
 public:
  // The cursor starts on the first value, so the first read needs no Next; a start behind the end
  // is pulled back to it, which leaves HasValue false.
  BlockValues(const std::u16string& text, std::uint32_t start, std::uint32_t end)
      : text_(text.data()), length_(static_cast<std::uint32_t>(text.size())), position_(std::min(start, end)),
        end_(end) {
    SkipParam(text_, length_, 0, position_, end_);  // blanks only: never throws
  }
  BlockValues(const std::u16string& text, const Block& block) : BlockValues(text, block.start, block.end) {}

  // Steps onto the next value; false when the block holds no more.
  bool Next() {
    try {
      SkipParam(text_, length_, 1, position_, end_);
    } catch (const th::EParseError&) {
      // Text that cannot be parsed ends the values like the end of the block does, so callers fall
      // back to their defaults.
      return false;
    }
    return position_ < end_;
  }
  bool HasValue() const { return position_ < end_; }
  std::int32_t Int() const { return platform::ParseLong(text_ + position_, end_ - position_); }
  std::uint32_t Count() const { return static_cast<std::uint32_t>(Int()); }
  double Real() const { return platform::ParseDouble(text_ + position_, end_ - position_); }
  // The next value as a float, 0 when there is none.
  float NextReal() { return Next() ? ToFloat(Real()) : 0.0f; }

 private:
  const char16_t* text_;
  std::uint32_t length_;
  std::uint32_t position_;
  std::uint32_t end_;
};

// Curve lengths and angles go into track positions, whose tile arithmetic
// must never be handed an infinity or a NaN.
bool IsFinite(const TrackSection& s) {
  return std::isfinite(s.gauge) && std::isfinite(s.length) && std::isfinite(s.radius) && std::isfinite(s.angle);
}

bool ReadTsectionFile(const std::u16string& path, std::u16string& text) {
  if (!ReadWholeFile(path, text, true)) return false;
  // Stripping works in place on the buffer, before any search, so a keyword inside a comment block
  // is not taken for a real block.
  StripCommentBlocks(text.data(), static_cast<std::uint32_t>(text.size()));
  return true;
}

// The section of a vector section's id, or null when it is in neither table.
TrackSection* FindSection(std::uint32_t id) {
  // The global count and the first route id need not meet: with 800 global sections and a first
  // route id of 1000, id 900 is in neither table and id 1003 is route index 3.
  if (id < firstRouteSectionId) return id < globalSectionCount ? &globalSections[id] : nullptr;
  const std::uint32_t index = id - firstRouteSectionId;
  return index < routeSectionCount ? &routeSections[index] : nullptr;
}

// "sectionsize", "sectioncurve" and "sectionskew" of one global section.
TrackSection ReadGlobalSection(const std::u16string& text, const Block& block) {
  TrackSection section;
  if (const auto size = FindIn(text, u"sectionsize", block.start, block.end)) {
    BlockValues values(text, *size);
    section.gauge = ToFloat(values.Real());
    section.length = values.NextReal();
  }
  // Read after the size, so a curve's arc length replaces the length given there. Radius 500 and
  // -10 degrees give a length of about 87.27 and an angle of about -0.1745; fabs keeps the turn's
  // sign out of the length while the angle keeps it.
  if (const auto curve = FindIn(text, u"sectioncurve", block.start, block.end)) {
    BlockValues values(text, *curve);
    const double radius = values.Real();
    const double degrees = values.Next() ? values.Real() : 0.0;
    section.radius = ToFloat(radius);
    section.length = ToFloat(radius * kPi * std::fabs(degrees) / 180.0);
    section.angle = ToFloat(degrees * kPi / 180.0);
  }
  // Comes last because it overrides a curve: the radius goes back to 0 and the angle is the
  // skew's, while the length already read stays.
  if (const auto skew = FindIn(text, u"sectionskew", block.start, block.end)) {
    section.radius = 0;
    section.angle = ToFloat(BlockValues(text, *skew).Real() * kPi / 180.0);
  }
  return section;
}

// The sections of a path's "sectionidx" values from the values' cursor on:
// an id outside the table is reported and left out.
void ReadPathSections(BlockValues& values, std::uint32_t count, std::uint32_t ownerId,
                      std::vector<TrackSection>& table, std::uint32_t tableCount, std::uint32_t firstId,
                      ShapePath& path) {
  // Expects the cursor on the value before the first id. It stops at the count or at the end of
  // the values, whichever comes first.
  for (std::uint32_t k = 0; k < count && values.Next(); ++k) {
    const std::uint32_t id = values.Count();
    const std::uint32_t index = id - firstId;
    if (id < firstId || index >= tableCount) {
      ReportError(146, ownerId, id);
      continue;
    }
    path.sections.push_back(&table[index]);
    path.length += table[index].length;
  }
  // Counts what was kept, not what the file declared: three ids with one unknown give 2.
  path.sectionCount = static_cast<std::uint32_t>(path.sections.size());
}

// One "trackshape" block; false for a count that the block cannot hold.
bool ReadGlobalShape(const std::u16string& text, const Block& block, std::uint32_t shapeId, TrackShape& shape) {
  if (const auto numPaths = FindIn(text, u"numpaths", block.start, block.end)) {
    const std::uint32_t pathCount = BlockValues(text, *numPaths).Count();
    if (!CountFits(pathCount, block)) return false;
    shape.paths.assign(pathCount, ShapePath{});
    std::uint32_t from = block.start;
    std::uint32_t found = 0;
    for (; found < pathCount; ++found) {
      const auto index = FindIn(text, u"sectionidx", from, block.end);
      if (!index) break;
      from = index->end;
      BlockValues values(text, *index);
      // The values stand in a fixed order: section count, x, y, z, angle, then the ids, so these
      // reads must not be reordered.
      const std::uint32_t sectionCount = values.Count();
      if (!CountFits(sectionCount, *index)) return false;
      ShapePath& path = shape.paths[found];
      path.x = -values.NextReal();
      path.y = values.NextReal();
      path.z = values.NextReal();
      path.angle = values.NextReal();
      ReadPathSections(values, sectionCount, shapeId, globalSections, globalSectionCount, 0, path);
    }
    // Fewer sectionidx blocks than numpaths promised are accepted: 3 promised and 2 found give a
    // pathCount of 2, with no empty path left behind.
    shape.paths.resize(found);
    shape.pathCount = found;
  }
  if (const auto clearance = FindIn(text, u"clearancedist", block.start, block.end)) {
    shape.clearanceDist = ToFloat(BlockValues(text, *clearance).Real());
  }
  if (const auto mainRoute = FindIn(text, u"mainroute", block.start, block.end)) {
    shape.mainRoute = BlockValues(text, *mainRoute).Count();
    // mainRoute is 0 by default too, so the flag is what tells a given 0 from a missing entry.
    shape.flags |= kShapeMainRouteGiven;
  }
  if (FindIn(text, u"tunnelshape", block.start, block.end)) shape.flags |= kShapeTunnel;
  if (FindIn(text, u"roadshape", block.start, block.end)) shape.flags |= kShapeRoad;
  if (FindIn(text, u"manualjunctionshape", block.start, block.end)) shape.flags |= kShapeManualJunction;
  if (FindIn(text, u"crossovershape", block.start, block.end)) {
    shape.flags |= kShapeCrossover;
    if (const auto points = FindIn(text, u"xoverpts", block.start, block.end)) {
      const std::uint32_t count = BlockValues(text, *points).Count();
      if (!CountFits(count, *points)) return false;
      shape.crossoverPoints.assign(3 * static_cast<std::size_t>(count), 0.0f);
      std::uint32_t from = points->start;
      std::uint32_t found = 0;
      for (; found < count; ++found) {
        const auto point = FindIn(text, u"xoverpt", from, points->end);
        if (!point) {
          // Missing points are reported but do not fail the load; the array is then cut to those
          // found.
          ReportError(126, 0, shapeId);
          break;
        }
        from = point->end;
        BlockValues values(text, *point);
        shape.crossoverPoints[3 * found] = -ToFloat(values.Real());
        shape.crossoverPoints[3 * found + 1] = values.NextReal();
        shape.crossoverPoints[3 * found + 2] = values.NextReal();
      }
      shape.crossoverPoints.resize(3 * static_cast<std::size_t>(found));
      shape.crossoverCount = found;
    }
  }
  return true;
}

bool ReadGlobalFile(const std::u16string& text) {
  const auto length = static_cast<std::uint32_t>(text.size());
  const auto sections = FindIn(text, u"tracksections", 0, length);
  if (!sections) return false;
  const std::uint32_t sectionCount = BlockValues(text, *sections).Count();
  if (!CountFits(sectionCount, *sections)) return false;
  globalSections.assign(sectionCount, TrackSection{});
  globalSectionCount = sectionCount;

  std::uint32_t from = sections->start;
  // Shapes are searched from the end of the last section, not from the closing bracket of
  // tracksections, so a trackshapes block that opens before that bracket is found too.
  std::uint32_t lastSectionEnd = sections->start;
  while (const auto block = FindIn(text, u"tracksection", from, sections->end)) {
    from = lastSectionEnd = block->end;
    const std::uint32_t id = BlockValues(text, *block).Count();
    if (id >= globalSectionCount) continue;
    const TrackSection section = ReadGlobalSection(text, *block);
    // A section with an infinity or NaN leaves its slot as it was: zeros, or an earlier section of
    // the same id.
    if (IsFinite(section)) globalSections[id] = section;
  }

  ReportProgress("Loading global track shapes");
  const auto shapes = FindIn(text, u"trackshapes", lastSectionEnd, length);
  if (!shapes) return false;
  const std::uint32_t shapeCount = BlockValues(text, *shapes).Count();
  if (shapeCount == 0 || !CountFits(shapeCount, *shapes)) return false;
  globalShapes.assign(shapeCount, TrackShape{});
  globalShapeCount = shapeCount;
  // Both ranges start at the shape count until the route file's own first ids replace them.
  firstRouteSectionId = shapeCount;
  firstRouteTrackPathId = shapeCount;

  from = shapes->start;
  while (const auto block = FindIn(text, u"trackshape", from, shapes->end)) {
    from = block->end;
    const std::uint32_t id = BlockValues(text, *block).Count();
    if (id >= globalShapeCount) continue;
    globalShapes[id] = TrackShape{};  // a later shape of the same id takes the slot
    if (!ReadGlobalShape(text, *block, id, globalShapes[id])) return false;
  }
  return true;
}

// The "tracksections" of the route file: a curve flag in "sectioncurve", then
// the id and two numbers behind its closing bracket.
bool ReadRouteSections(const std::u16string& text) {
  const auto sections = FindIn(text, u"tracksections", 0, static_cast<std::uint32_t>(text.size()));
  if (!sections) return true;
  const std::uint32_t count = BlockValues(text, *sections).Count();
  if (count == 0) return true;
  if (!CountFits(count, *sections)) return false;
  routeSections.assign(count, TrackSection{});
  routeSectionCount = count;

  std::uint32_t from = sections->start;
  bool firstRead = false;
  for (std::uint32_t n = 0; n < count; ++n) {
    const auto block = FindIn(text, u"tracksection", from, sections->end);
    if (!block) break;
    from = block->end;
    // Left untrimmed so that its end is the closing bracket itself, from which the position of the
    // id is counted. In "sectioncurve ( 1 ) 1234 -0.2 300" the flag is 1, the id 1234, the angle
    // -0.2 and the radius 300, which makes the length 60.
    const auto curve = FindIn(text, u"sectioncurve", block->start, block->end, false);
    if (!curve) continue;
    const bool isCurve = BlockValues(text, *curve).Int() != 0;
    // The values begin right behind the bracket, which a digit may touch.
    const std::uint32_t valuesStart = curve->end + 1;
    if (valuesStart >= block->end) continue;
    BlockValues values(text, valuesStart, block->end);
    if (!values.HasValue()) continue;
    const std::uint32_t id = values.Count();
    const double first = values.Next() ? values.Real() : 0.0;
    const double second = values.Next() ? values.Real() : 0.0;
    // The first section with a readable id fixes the start of the route range, even when its
    // numbers are rejected later. If it lies within the global ids, the error is only reported,
    // and ids from it on resolve to route sections.
    if (!firstRead) {
      firstRead = true;
      firstRouteSectionId = id;
      if (id < globalSectionCount) ReportError(79);
    }
    const std::uint32_t index = id - firstRouteSectionId;
    if (id < firstRouteSectionId || index >= routeSectionCount) continue;
    TrackSection section;
    if (isCurve) {
      // The angle is in radians here, unlike in the global file, so angle times radius is the arc
      // length without a conversion.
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
  const auto index = FindIn(text, u"sectionidx", 0, static_cast<std::uint32_t>(text.size()));
  if (!index) return true;
  const std::uint32_t count = BlockValues(text, *index).Count();
  if (!CountFits(count, *index)) return false;
  routeTrackPaths.assign(count, TrackShape{});
  routeTrackPathCount = count;

  std::uint32_t from = index->start;
  for (std::uint32_t n = 0; n < count; ++n) {
    const auto block = FindIn(text, u"trackpath", from, index->end);
    if (!block) break;
    from = block->end;
    BlockValues values(text, *block);
    const std::uint32_t id = values.Count();
    if (n == 0) firstRouteTrackPathId = id;
    const std::uint32_t sectionCount = values.Next() ? values.Count() : 0;
    if (!CountFits(sectionCount, *block)) return false;
    const std::uint32_t slot = id - firstRouteTrackPathId;
    if (id < firstRouteTrackPathId || slot >= routeTrackPathCount) continue;
    TrackShape& shape = routeTrackPaths[slot];
    shape.pathCount = 1;
    // A fresh path replaces one from an earlier block with the same id. Its start and angle stay
    // 0, as the file's values go from the count straight to the section ids.
    shape.paths.assign(1, ShapePath{});
    // Ids below firstRouteSectionId are reported and left out here, so a track path cannot use a
    // global section.
    ReadPathSections(values, sectionCount, id, routeSections, routeSectionCount, firstRouteSectionId,
                     shape.paths[0]);
  }
  return true;
}

}  // namespace

TrackSection* GetSectionOf(const TrVectorSection& section) {
  const std::uint32_t id = section.sectionId;
  // The sum is taken in 64 bits since in 32 it could wrap: a first id of 4294967290 with 10
  // sections would give 4.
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

// Works like GetSectionOf with the shape tables: an id from the first route id on goes to the
// route table, so where the ranges overlap the track path wins over the global shape.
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
      // This changes the node itself, so later lookups of this section use id 0 and the bad id is
      // not reported again once id 0 resolves.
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
  // CountFits bounds a count by characters, but an entry takes far more memory than one, so an
  // allocation can still fail and must end as a failed load.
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
  // Set before the file is read, so that the range of shape ids has its start even when there is
  // no route file. The global tables must be loaded by then.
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
  // clear alone would keep the capacity; shrink_to_fit asks for the memory back. Pointers from
  // GetSectionOf, GetShapeOf and the shapes' paths are invalid once their table is cleared.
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
