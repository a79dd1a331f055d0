// Track sections and shapes: the readers of the global and the route
// tsection.dat and the resolution of section and shape ids.
#include "route/track/track_sections.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "platform/files.h"
#include "platform/numbers.h"
#include "route/msts/block_values.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/msts_stream.h"
#include "route/msts/msts_tokenizer.h"
#include "route/msts/string_utils.h"
#include "route/track/track_nodes.h"

// Fills four tables, global and route sections and global shapes and route paths, and turns the
// ids of a node's vector sections into entries of them. One boundary id per kind divides the id
// space: ids below it index the global table directly, ids from it on index the route table after
// subtracting it. The global load must come first, since the route load starts from its counts,
// and sections are read before shapes because each path stores raw pointers into a section table.
// Resizing a section table while shapes exist would therefore leave those pointers dangling.
std::vector<TrackSection> globalSections;
std::uint32_t globalSectionCount = 0;
std::vector<TrackSection> routeSections;
std::uint32_t routeSectionCount = 0;
std::vector<TrackShape> globalShapes;
std::uint32_t globalShapeCount = 0;
std::vector<TrackShape> routeTrackPaths;
std::uint32_t routeTrackPathCount = 0;
// Boundary between global and route section ids. With a boundary of 500, id 499 is looked up in
// the global table and id 503 is route entry 3.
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
  // One infinite or NaN value rejects the whole section; the callers then leave the table slot as
  // it was.
  return std::isfinite(s.gauge) && std::isfinite(s.length) && std::isfinite(s.radius) && std::isfinite(s.angle);
}

constexpr MstsStreamOptions kTsectionOptions{.stripComments = true};


// A count read from a file sizes a table only when the rest of the file could
// hold that many entries; whether its block can is known at the block's end.
bool FitsRest(std::uint32_t count, const MstsStream& stream) {
  return count <= stream.Length() - stream.FirstWordPosition();
}

// The content length of the block the stream has just closed (or ended in).
bool FitsContent(std::uint32_t count, const MstsStream& stream, std::uint64_t start) {
  // The max keeps the unsigned subtraction from wrapping when the content ends before start; the
  // length is then 0 and only a count of 0 fits.
  const std::uint64_t end = std::max(stream.ContentEnd(), start);
  return count <= end - start;
}


// The section of a vector section's id, or null when it is in neither table.
TrackSection* FindSection(std::uint32_t id) {
  // The boundary may lie above the global count, which leaves a gap of ids that belong to neither
  // table. With boundary 100 and 80 global sections, id 90 gives null.
  if (id < firstRouteSectionId) return id < globalSectionCount ? &globalSections[id] : nullptr;
  const std::uint32_t index = id - firstRouteSectionId;
  return index < routeSectionCount ? &routeSections[index] : nullptr;
}

// "sectionsize", "sectioncurve" and "sectionskew" of one global section.
TrackSection ReadGlobalSection(const MstsRecord& record) {
  const char16_t* text = record.Text();
  const BlockRange block = record.Content();
  TrackSection section;
  const auto [size, curve, skew] = record.FindEach<3>({u"sectionsize", u"sectioncurve", u"sectionskew"}, block);
  if (size) {
    BlockValues values(text, *size);
    section.gauge = values.Float();
    section.length = values.Float();
  }
  // Runs after the size block so that the arc length replaces the length given there, while the
  // gauge is kept. The angle keeps its sign and only the length uses the absolute value: radius
  // 500 and -10 degrees give a length of about 87.27 and an angle of about -0.1745 radians.
  if (curve) {
    BlockValues values(text, *curve);
    const double radius = values.Double();
    const double degrees = values.Double();
    section.radius = ToFloat(radius);
    section.length = ToFloat(radius * kPi * std::fabs(degrees) / 180.0);
    section.angle = ToFloat(degrees * kPi / 180.0);
  }
  // Comes last, so its zero radius and its angle win over those of a curve block; the length stays
  // whatever was set before.
  if (skew) {
    section.radius = 0;
    section.angle = ToFloat(BlockValues(text, *skew).Double() * kPi / 180.0);
  }
  return section;
}

// The sections of a path's "sectionidx" values from the cursor on:
// an id outside the table is reported and left out.
void ReadPathSections(BlockValues& values, std::uint32_t count, std::uint32_t ownerId,
                      std::vector<TrackSection>& table, std::uint32_t tableCount, std::uint32_t firstId,
                      ShapePath& path) {
  // Stops early when the block holds fewer ids than its count announces.
  for (std::uint32_t k = 0; k < count && !values.AtEnd(); ++k) {
    const std::uint32_t id = values.UInt();
    // This wraps to a large number when id is below firstId, so the test below compares the id
    // itself as well as the index.
    const std::uint32_t index = id - firstId;
    if (id < firstId || index >= tableCount) {
      ReportError(146, ownerId, id);
      continue;
    }
    // The path points into the table instead of copying the section, so the table must already
    // have its final size.
    path.sections.push_back(&table[index]);
    path.length += table[index].length;
  }
  // Counts the sections kept, which is less than the file's count when ids were rejected or
  // missing.
  path.sectionCount = static_cast<std::uint32_t>(path.sections.size());
}

// One "trackshape" block; false for a count that the block cannot hold.
bool ReadGlobalShape(const MstsRecord& record, std::uint32_t shapeId, TrackShape& shape) {
  const char16_t* text = record.Text();
  const BlockRange block = record.Content();
  const auto [numPaths, clearance, mainRoute, tunnel, road, manualJunction, crossover, points] = record.FindEach<8>(
      {u"numpaths", u"clearancedist", u"mainroute", u"tunnelshape", u"roadshape", u"manualjunctionshape",
       u"crossovershape", u"xoverpts"},
      block);
  if (numPaths) {
    const std::uint32_t pathCount = BlockValues(text, *numPaths).UInt();
    // A false return from here on fails the whole global load, not just this shape.
    if (!CountFits(pathCount, block)) return false;
    shape.paths.assign(pathCount, ShapePath{});
    // The cursor moves behind each block found, so paths are filled in file order and the same
    // block is not found twice.
    std::uint32_t from = block.start;
    std::uint32_t found = 0;
    for (; found < pathCount; ++found) {
      const auto index = record.Find(u"sectionidx", {from, block.end});
      if (!index) break;
      from = index->end;
      BlockValues values(text, *index);
      const std::uint32_t sectionCount = values.UInt();
      if (!CountFits(sectionCount, *index)) return false;
      ShapePath& path = shape.paths[found];
      // The x axis is mirrored on reading; the crossover points below get the same sign change,
      // and the two must stay in step.
      path.x = -values.Float();
      path.y = values.Float();
      path.z = values.Float();
      path.angle = values.Float();
      ReadPathSections(values, sectionCount, shapeId, globalSections, globalSectionCount, 0, path);
    }
    // When the block has fewer "sectionidx" blocks than announced, the empty paths at the end are
    // dropped so that pathCount matches the vector.
    shape.paths.resize(found);
    shape.pathCount = found;
  }
  if (clearance) shape.clearanceDist = BlockValues(text, *clearance).Float();
  if (mainRoute) {
    shape.mainRoute = BlockValues(text, *mainRoute).UInt();
    // Records that the file gave a main route at all, whatever its number, including 0.
    shape.flags |= kShapeMainRouteGiven;
  }
  if (tunnel) shape.flags |= kShapeTunnel;
  if (road) shape.flags |= kShapeRoad;
  if (manualJunction) shape.flags |= kShapeManualJunction;
  if (crossover) {
    shape.flags |= kShapeCrossover;
    if (points) {
      const std::uint32_t count = BlockValues(text, *points).UInt();
      if (!CountFits(count, *points)) return false;
      // Three floats per point, in the order x, y, z. The count is widened before the
      // multiplication so that the product is formed in size_t.
      shape.crossoverPoints.assign(3 * static_cast<std::size_t>(count), 0.0f);
      std::uint32_t from = points->start;
      std::uint32_t found = 0;
      for (; found < count; ++found) {
        const auto point = record.Find(u"xoverpt", {from, points->end});
        if (!point) {
          // A missing point is reported once and ends the reading; the points already read are
          // kept by the resize below.
          ReportError(126, 0, shapeId);
          break;
        }
        from = point->end;
        BlockValues values(text, *point);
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

// The global file, one pass: "tracksections" with its "tracksection"
// blocks, then "trackshapes" from behind the last of them, with its
// "trackshape" blocks.
bool ReadGlobalFile(MstsStream& stream) {
  if (!stream.NextOpen(u"tracksections")) return false;
  const int sectionsDepth = stream.Depth();
  const std::uint32_t sectionCount = stream.ReadCount();
  const std::uint64_t sectionsStart = stream.FirstWordPosition();
  if (!FitsRest(sectionCount, stream)) return false;
  globalSections.assign(sectionCount, TrackSection{});
  globalSectionCount = sectionCount;

  MstsRecord record;
  // A "trackshapes" block met behind the last section block read so far.
  std::optional<std::uint64_t> shapesAt;
  // The depth is tested before the next event is taken, so the loop ends at the bracket that
  // closes the block without consuming what follows it.
  for (MstsStream::Event event; stream.Depth() >= sectionsDepth && (event = stream.Next()) != MstsStream::Event::End;) {
    if (event != MstsStream::Event::Open) continue;
    if (stream.Name() == u"trackshapes") {
      if (!shapesAt) shapesAt = stream.BracketPosition();
      continue;
    }
    if (stream.Name() != u"tracksection") continue;
    stream.ReadRecord(record);
    // A further section block shows that the section list was still going on, so a "trackshapes"
    // seen before it no longer counts as the start of the shapes.
    shapesAt.reset();
    const std::uint32_t id = BlockValues(record.Text(), record.Content()).UInt();
    if (id >= globalSectionCount) continue;
    const TrackSection section = ReadGlobalSection(record);
    // A rejected section leaves the default or an earlier section of the same id in the slot; a
    // later valid one overwrites it.
    if (IsFinite(section)) globalSections[id] = section;
  }
  // The exact check has to wait until here, because the length of the block is known only once the
  // stream has reached its end.
  if (!FitsContent(sectionCount, stream, sectionsStart)) return false;

  ReportProgress("Loading global track shapes");
  // The loop above can run over the shapes when their block lies inside the section block, so the
  // stream goes back to the remembered bracket; otherwise the search continues forward.
  if (shapesAt) {
    stream.SeekToOpen(*shapesAt, u"trackshapes");
  } else if (!stream.NextOpen(u"trackshapes")) {
    return false;
  }
  const int shapesDepth = stream.Depth();
  const std::uint32_t shapeCount = stream.ReadCount();
  const std::uint64_t shapesStart = stream.FirstWordPosition();
  // An empty shape table fails the load, whereas a section count of 0 is accepted.
  if (shapeCount == 0 || !FitsRest(shapeCount, stream)) return false;
  globalShapes.assign(shapeCount, TrackShape{});
  globalShapeCount = shapeCount;
  // Starting values for both boundaries; the route file replaces them with the first ids it uses.
  firstRouteSectionId = shapeCount;
  firstRouteTrackPathId = shapeCount;

  // The shapes' reports stand only when the block could hold its count.
  ReportHold hold;
  for (MstsStream::Event event; stream.Depth() >= shapesDepth && (event = stream.Next()) != MstsStream::Event::End;) {
    if (event != MstsStream::Event::Open || stream.Name() != u"trackshape") continue;
    stream.ReadRecord(record);
    const std::uint32_t id = BlockValues(record.Text(), record.Content()).UInt();
    if (id >= globalShapeCount) continue;
    globalShapes[id] = TrackShape{};  // a later shape of the same id takes the slot
    if (!ReadGlobalShape(record, id, globalShapes[id])) {
      // The rest of the block is skipped so that its content length is known, which decides
      // whether the held reports are released. The load fails either way.
      stream.SkipToClose(shapesDepth);
      if (FitsContent(shapeCount, stream, shapesStart)) hold.Release();
      return false;
    }
  }
  if (!FitsContent(shapeCount, stream, shapesStart)) return false;
  hold.Release();
  return true;
}

// The "tracksections" of the route file: a curve flag in "sectioncurve", then
// the id and two numbers behind its closing bracket.
bool ReadRouteSections(const MstsRecord& record) {
  const char16_t* text = record.Text();
  const auto sections = record.Find(u"tracksections", {0, record.Length()});
  // A route file without this block is valid and leaves the route table empty.
  if (!sections) return true;
  const std::uint32_t count = BlockValues(text, *sections).UInt();
  if (count == 0) return true;
  if (!CountFits(count, *sections)) return false;
  routeSections.assign(count, TrackSection{});
  routeSectionCount = count;

  std::uint32_t from = sections->start;
  // The boundary comes from the first section whose values could be read, not from the first
  // block; blocks skipped above do not set it.
  bool firstRead = false;
  for (std::uint32_t n = 0; n < count; ++n) {
    const auto block = record.Find(u"tracksection", {from, sections->end});
    if (!block) break;
    from = block->end;
    const auto curve = record.Find(u"sectioncurve", *block, false);
    if (!curve) continue;
    const bool isCurve = BlockValues(text, *curve).Int() != 0;
    // The values begin right behind the bracket, which a digit may touch.
    const std::uint32_t valuesStart = curve->end + 1;
    if (valuesStart >= block->end) continue;
    BlockValues values(text, {valuesStart, block->end});
    if (values.AtEnd()) continue;
    const std::uint32_t id = values.UInt();
    const double first = values.Double();
    const double second = values.Double();
    if (!firstRead) {
      firstRead = true;
      firstRouteSectionId = id;
      // An overlap with the global ids is only reported and loading goes on. The boundary then
      // hides the global sections from this id upward, since lookups send those ids to the route
      // table.
      if (id < globalSectionCount) ReportError(79);
    }
    const std::uint32_t index = id - firstRouteSectionId;
    // The boundary is fixed by the first id, so a smaller id met later is dropped. After a first
    // id of 500, id 503 goes to slot 3 and id 499 is left out.
    if (id < firstRouteSectionId || index >= routeSectionCount) continue;
    TrackSection section;
    // For a curve the numbers are angle and radius, the angle in radians, so the arc length is
    // their product: -0.1 and 500 give 50. For a straight piece the first number is the length and
    // the second is not used.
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
bool ReadRouteTrackPaths(const MstsRecord& record) {
  const char16_t* text = record.Text();
  const auto index = record.Find(u"sectionidx", {0, record.Length()});
  if (!index) return true;
  const std::uint32_t count = BlockValues(text, *index).UInt();
  if (!CountFits(count, *index)) return false;
  routeTrackPaths.assign(count, TrackShape{});
  routeTrackPathCount = count;

  std::uint32_t from = index->start;
  for (std::uint32_t n = 0; n < count; ++n) {
    const auto block = record.Find(u"trackpath", {from, index->end});
    if (!block) break;
    from = block->end;
    BlockValues values(text, *block);
    const std::uint32_t id = values.UInt();
    // Taken from the first block before its other values are checked; later paths with a smaller
    // id are skipped.
    if (n == 0) firstRouteTrackPathId = id;
    const std::uint32_t sectionCount = values.UInt();
    if (!CountFits(sectionCount, *block)) return false;
    const std::uint32_t slot = id - firstRouteTrackPathId;
    if (id < firstRouteTrackPathId || slot >= routeTrackPathCount) continue;
    TrackShape& shape = routeTrackPaths[slot];
    shape.pathCount = 1;
    // A fresh path makes a repeated id replace the earlier entry instead of adding its sections
    // and length to it.
    shape.paths.assign(1, ShapePath{});
    // Ids count from the route boundary here, so a dynamic path can use route sections only; a
    // global section id is reported and left out. ReadRouteSections must have run before this.
    ReadPathSections(values, sectionCount, id, routeSections, routeSectionCount, firstRouteSectionId,
                     shape.paths[0]);
  }
  return true;
}

}  // namespace

TrackSection* GetSectionOf(const TrVectorSection& section) {
  const std::uint32_t id = section.sectionId;
  // The sum is formed in 64 bits because the boundary comes from a file: 4294967290 plus 10 would
  // wrap to 4 in 32 bits and reject valid ids.
  if (std::uint64_t{id} >= std::uint64_t{routeSectionCount} + firstRouteSectionId) {
    throw std::u16string(FormatStatic(u"SectionID %i is greater than global(%i) and route(%i) section count", id,
                                      firstRouteSectionId, routeSectionCount));
  }
  if (id < firstRouteSectionId) {
    // Catches the gap between the end of the global table and the boundary. Unlike FindSection,
    // this lookup throws its text for an unknown id and does not return null.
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
  // Same scheme as for sections, with the shape boundary and counts: the upper limit first, then
  // the gap, then the table on the id's side.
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

// Sums the section lengths of a vector node; null and other node types give 0. It can change the
// node, because an id found in neither table is reported and replaced by 0 in the node itself, and
// the length of global section 0 is counted instead. With no global sections such an entry adds
// nothing.
float NodeLength(TDBNode* node) {
  if (!node || node->type != kNodeVector) return 0;
  float length = 0;
  // Takes the smaller of the stored count and the vector's size, so a count larger than the vector
  // does not lead past its end.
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
  MstsStream stream;
  // The name comes from the route's .trk: it may only name a file in GLOBAL.
  if (!platform::IsConfinedRelativePath(tsectionName) || !stream.Open(path, kTsectionOptions)) {
    ReportError(30, path);
    return false;
  }
  try {
    // On failure the tables keep what was read up to that point; FreeTrackSections empties them.
    return ReadGlobalFile(stream);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool LoadRouteTrackSections() {
  const std::u16string path = routeFolder + u"tsection.dat";
  ReportProgress("Loading route tracks");
  ReportFileOpen(33, path);
  // Set before the file is opened, so that the path ids begin right behind the global shapes even
  // when the route has no file of its own. This needs the global load to be done already.
  firstRouteTrackPathId = globalShapeCount;
  MstsStream stream;
  // A route without its own file is normal and counts as success.
  if (!stream.Open(path, kTsectionOptions)) return true;
  // A route's own file is small: read whole.
  MstsRecord record;
  stream.ReadToEnd(record);
  try {
    // The order matters: the paths take pointers into the route sections and use the boundary that
    // reading those sections sets.
    return ReadRouteSections(record) && ReadRouteTrackPaths(record);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Empties all tables together, since shapes hold pointers into the sections; pointers obtained
// earlier from GetSectionOf or GetShapeOf dangle afterwards. With counts and boundaries at 0, both
// lookups throw for every id until a new load.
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
