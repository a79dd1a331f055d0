// The text summary of a loaded route.
#include "route/route_summary.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "platform/utf16.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_script_code.h"
#include "route/signals/signal_units.h"
#include "route/signals/station_markers.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_sections.h"

namespace routesummary {

namespace {

// Collects the summary: Add and Table start a new line, Append lengthens the last one. It keeps a
// reference to the caller's vector, which must outlive it.
class Lines {
 public:
  explicit Lines(std::vector<std::string>& out) : out_(out) {}
  // Digests recognises the start of a table by the leading "# ", so the two must stay in step.
  void Table(const char* name, std::size_t count) { Add("# %s %zu", name, count); }
  // The implicit this counts as the first argument, so the format string is number 2 and the
  // values start at 3. The attribute lets the compiler check them against each other.
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // vsnprintf cuts a longer line at 4095 characters. Append has no such limit, which is why
    // lists of unknown length are added through it.
    char line[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out_.emplace_back(line);
  }
  // Needs an earlier Add or Table, since back() on an empty vector is undefined.
  void Append(const std::string& text) { out_.back() += text; }

 private:
  std::vector<std::string>& out_;
};

// Hexadecimal notation gives the float exactly, so two values that differ only in the last bit
// also differ in the text. For instance 0.5 is written as 0x1p-1 by common C libraries.
std::string F(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
  return text;
}

// The quotes keep an empty string visible as "" and show where a name with spaces ends.
std::string S(const std::u16string& text) { return "\"" + platform::ToUtf8(text) + "\""; }

// Turns a pointer into a position, because addresses change from run to run and would make
// summaries impossible to compare. Null gives -1 and a pointer outside the table gives -2, so a
// link that is not set can be told from one that leads elsewhere.
template <typename T>
long IndexIn(const T* p, const std::vector<T>& table) {
  if (!p) return -1;
  if (p < table.data() || p >= table.data() + table.size()) return -2;
  return static_cast<long>(p - table.data());
}

long NodeIndex(const TDBNode* node) { return IndexIn(node, trackNodes); }

// Only -2 from the global table leads on to the route table; a null pointer has already returned
// -1. Route sections are shifted by 1000000, so index 3 there prints as 1000003 and cannot be
// mistaken for global section 3 as long as there are fewer than a million global ones.
long SectionIndex(const TrackSection* section) {
  const long global = IndexIn(section, globalSections);
  if (global != -2) return global;
  const long route = IndexIn(section, routeSections);
  return route < 0 ? route : 1000000 + route;
}

// Serves both the global shapes and the route's track paths, which share one type. Each shape is
// one line, with its paths appended behind bars.
void ShapeLines(Lines& out, const char* table, const std::vector<TrackShape>& shapes) {
  out.Table(table, shapes.size());
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const TrackShape& s = shapes[i];
    // The strings returned by F are temporaries that last until the whole call has ended, so
    // passing their c_str() is valid here. Storing such a pointer for a later statement would not
    // be.
    out.Add("%zu paths %u main %u clear %s flags %u xover %u", i, s.pathCount, s.mainRoute, F(s.clearanceDist).c_str(),
            s.flags, s.crossoverCount);
    for (const float p : s.crossoverPoints) out.Append(" " + F(p));
    for (const ShapePath& path : s.paths) {
      out.Append(" | " + F(path.x) + " " + F(path.y) + " " + F(path.z) + " " + F(path.angle) + " n" +
                 std::to_string(path.sectionCount) + " len " + F(path.length) + ":");
      for (const TrackSection* section : path.sections) out.Append(" " + std::to_string(SectionIndex(section)));
    }
  }
}

void SectionLines(Lines& out, const char* table, const std::vector<TrackSection>& sections) {
  out.Table(table, sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const TrackSection& s = sections[i];
    out.Add("%zu %s %s %s %s", i, F(s.gauge).c_str(), F(s.length).c_str(), F(s.radius).c_str(), F(s.angle).c_str());
  }
}

// Formats into a buffer of its own, since Add would begin a new line and the sections belong on
// the line of their node.
std::string VectorSectionText(const TrVectorSection& s) {
  // Large enough for ten integers of up to 11 characters, six floats of up to 31 from F and 15
  // spaces, together 311.
  char text[512];
  std::snprintf(text, sizeof text, "%u %u %d %d %u %u %u %u %d %d %s %s %s %s %s %s", s.sectionId, s.shapeId,
                s.WFNameX, s.WFNameZ, s.WFUiD, s.flag1, s.flag2, s.flag3, s.tileX, s.tileZ, F(s.X).c_str(),
                F(s.Y).c_str(), F(s.Z).c_str(), F(s.AX).c_str(), F(s.AY).c_str(), F(s.AZ).c_str());
  return text;
}

void NodeLines(Lines& out) {
  out.Table("nodes", trackNodes.size());
  // The global count is printed beside the vector's size in the table line, so a difference
  // between the two becomes visible.
  out.Add("count %u", trackNodeCount);
  for (const TDBNode& n : trackNodes) {
    // The first number is the node's id, which counts from 1, while the pins further along the
    // line give positions counted from 0: a pin to node 143 appears as 142.
    out.Add("%u type %u sections %u main %u selected %u branches %u in %u out %u refs %u len %s", n.id, n.type,
            n.sectionCount, n.mainRoute, n.selectedBranch.load(), n.branchCount, n.inPinCount, n.outPinCount,
            n.itemRefCount, F(n.length).c_str());
    for (const TrVectorSection& s : n.sections) out.Append(" | " + VectorSectionText(s));
    out.Append(" | pins");
    // Each pin is written as position/direction, with -1 as the position when it leads to no node.
    // A colon parts the in pins from the out pins.
    for (const TrPin& p : n.inPins) out.Append(" " + std::to_string(NodeIndex(p.node)) + "/" + std::to_string(p.direction));
    out.Append(" :");
    for (const TrPin& p : n.outPins) out.Append(" " + std::to_string(NodeIndex(p.node)) + "/" + std::to_string(p.direction));
    out.Append(" | refs");
    for (const std::uint32_t r : n.itemRefs) out.Append(" " + std::to_string(r));
  }
}

long TypeIndex(const SignalType* type) { return IndexIn(type, signalTypes); }

void ItemLines(Lines& out) {
  out.Table("items", trackItems.size());
  out.Add("count %u", trackItemCount);
  for (std::size_t i = 0; i < trackItems.size(); ++i) {
    const TrackItem* item = trackItems[i].get();
    // An empty slot still gets a line, so the numbers of the items after it stay equal to their
    // indexes.
    if (!item) {
      out.Add("%zu none", i);
      continue;
    }
    out.Add("%zu kind %u id %u off %s sflags %x p %s %s %d %d r %s %s %s %d %d", i, item->kind, item->id,
            F(item->offset).c_str(), item->sFlags, F(item->pX).c_str(), F(item->pZ).c_str(), item->pTileX,
            item->pTileZ, F(item->rX).c_str(), F(item->rY).c_str(), F(item->rZ).c_str(), item->rTileX, item->rTileZ);
    // The fields above are common to all kinds; this chain adds those of the item's actual class,
    // and the first match ends it. An item of a class not listed keeps just the common part.
    if (const auto* s = dynamic_cast<const SignalItem*>(item)) {
      // Both the type name and the type index are shown because the loader empties the name once
      // the type is found. A resolved signal thus has "" and an index, an unresolved one has type
      // -1.
      out.Append(" | signal " + std::to_string(s->flags) + " " + std::to_string(s->direction) + " " + F(s->value3) +
                 " " + S(s->typeName) + " node " + std::to_string(NodeIndex(s->node)) + " type " +
                 std::to_string(TypeIndex(s->signalType)) + " dirs " + std::to_string(s->dirCount));
      for (const TrSignalDir& d : s->dirs) {
        // Written as junction/value2/branch/value4. A direction read from TrSignalDir ( 143 1 1 0
        // ) comes out as 142/1/1/0.
        out.Append(" " + std::to_string(NodeIndex(d.junction)) + "/" + std::to_string(d.value2) + "/" +
                   std::to_string(d.branch) + "/" + std::to_string(d.value4));
      }
    } else if (const auto* p = dynamic_cast<const SpeedPostItem*>(item)) {
      out.Append(" | post " + std::to_string(p->flags) + " " + F(p->speed) + " " + F(p->angle) + " " + F(p->milepost) +
                 " " + std::to_string(p->number));
    } else if (const auto* p = dynamic_cast<const PlatformItem*>(item)) {
      out.Append(" | platform " + std::to_string(p->flags) + " " + std::to_string(p->linkedItem) + " " + S(p->name) +
                 " " + S(p->station) + " " + std::to_string(p->minWaitingTime) + " " +
                 std::to_string(p->passengersWaiting) + " node " + std::to_string(NodeIndex(p->node)));
    } else if (const auto* c = dynamic_cast<const CrossoverItem*>(item)) {
      out.Append(" | crossover " + std::to_string(c->value1) + " " + std::to_string(c->value2));
    } else if (const auto* p = dynamic_cast<const PickupItem*>(item)) {
      out.Append(" | pickup " + F(p->value) + " " + std::to_string(p->flags) + " node " +
                 std::to_string(NodeIndex(p->node)));
    } else if (const auto* c = dynamic_cast<const CarSpawnerItem*>(item)) {
      out.Append(" | spawner node " + std::to_string(NodeIndex(c->node)));
    }
  }
}

// A byte-wise hash, XOR first and then multiply, with unsigned overflow wrapping as intended.
// Passing an earlier result as the last argument continues that hash, so hashing two pieces in
// turn equals hashing them joined. With zero bytes it returns the start value without touching the
// pointer.
std::uint64_t Fnv(const void* data, std::size_t bytes, std::uint64_t hash = 1469598103934665603ull) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  return hash;
}

void SignalConfigLines(Lines& out) {
  out.Table("lighttextures", lightTextures.size());
  for (const LightTexture& t : lightTextures) {
    out.Add("%s %s %s %s %s %s", S(t.name).c_str(), S(t.textureFile).c_str(), F(t.uFrom).c_str(), F(t.vFrom).c_str(),
            F(t.uTo).c_str(), F(t.vTo).c_str());
  }
  out.Table("lighttabs", lightTabs.size());
  for (const LightTab& t : lightTabs) {
    out.Add("%s %u %u %u %u", S(t.name).c_str(), t.colour[0], t.colour[1], t.colour[2], t.colour[3]);
  }
  out.Table("signaltypes", signalTypes.size());
  // Holds the counts of all four signal tables, including the shapes that are listed last, so they
  // can be compared with the sizes in the table lines.
  out.Add("counts %u %u %u %u shunting %u", lightTextureCount, lightTabCount, signalTypeCount, signalShapeCount,
          shuntingAutoModeOff);
  for (const SignalType& t : signalTypes) {
    // The texture is given as its position in lightTextures, with -1 for a type that has none.
    out.Add("%s fn %u flags %u tex %ld flash %s %s ahead %u counts %u %u %u", S(t.name).c_str(), t.fnType, t.flags,
            IndexIn(t.lightTexture, lightTextures), F(t.flashOn).c_str(), F(t.flashOff).c_str(), t.numClearAhead,
            t.lightCount, t.drawStateCount, t.aspectCount);
    for (const SignalLight& l : t.lights) {
      out.Append(" | light " + F(l.x) + " " + F(l.y) + " " + F(l.z) + " " + F(l.radius) + " " +
                 std::to_string(IndexIn(l.lightTab, lightTabs)));
    }
    for (const SignalDrawState& d : t.drawStates) {
      out.Append(" | state " + S(d.name) + " " + std::to_string(d.drawLightCount) + " " + std::to_string(d.semaphorePos));
      for (const SignalDrawLight& l : d.drawLights) out.Append(" " + std::to_string(l.lightIndex) + "/" + std::to_string(l.flags));
    }
    for (const SignalAspectEntry& a : t.aspects) {
      out.Append(" | aspect " + std::to_string(a.aspect) + " " + std::to_string(a.drawState) + " " + F(a.speed));
    }
    // The compiled code is represented by a hash instead of being listed. It runs over the bytes
    // of the 32-bit words, so the value depends on the machine's byte order. A type without a
    // script gets no such part.
    if (t.script) {
      const auto code = t.script->Code();
      out.Append(" | script vars " + std::to_string(t.script->variableCount) + " words " +
                 std::to_string(t.script->codeWordCount) + " code " +
                 std::to_string(Fnv(code.data(), code.size() * sizeof(std::uint32_t))));
    }
  }
  out.Table("signalshapes", signalShapes.size());
  for (const SignalShape& s : signalShapes) {
    out.Add("%s subobjs %u", S(s.shapeFile).c_str(), s.subObjCount);
    for (const SignalSubObj& o : s.subObjs) {
      out.Append(" | " + S(o.name) + " " + std::to_string(o.type) + " " + std::to_string(o.flags) + " " +
                 std::to_string(TypeIndex(o.signalType)));
    }
  }
}

// The items are held by pointer, each in its own allocation, so the range check of IndexIn cannot
// find them and the table is searched one by one. The results -1 and -2 mean the same as there.
long ItemIndex(const SignalItem* item) {
  if (!item) return -1;
  for (std::size_t i = 0; i < trackItems.size(); ++i)
    if (trackItems[i].get() == item) return static_cast<long>(i);
  return -2;
}

void UnitLines(Lines& out) {
  out.Table("signalunits", signalUnits.size());
  out.Add("count %u data %zu", signalUnitCount, signalData.size());
  // Bounded by the count and by the size, so a count larger than the vector cannot cause a read
  // past its end. The heads below are bounded in the same way.
  for (std::uint32_t u = 0; u < signalUnitCount && u < signalUnits.size(); ++u) {
    const SignalUnit& s = signalUnits[u];
    out.Add("%u aspect %u fn %u mode %s dist %s smode %s manual %u heads %u next %ld prev %ld", u, s.aspect,
            s.mainFunctionType, F(s.controlMode).c_str(), F(s.distance).c_str(), F(s.signalMode).c_str(), s.manual,
            s.headCount, IndexIn(s.next, signalUnits), IndexIn(s.prev, signalUnits));
    for (std::uint32_t h = 0; h < s.headCount && h < s.heads.size(); ++h) out.Append(" " + std::to_string(ItemIndex(s.heads[h])));
    // signalData is a separate vector matched by index, and it may be shorter than the units.
    if (u < signalData.size()) {
      const SignalData& d = signalData[u];
      out.Append(" | data " + std::to_string(d.flags) + " " + F(d.displayAngle) + " " + std::to_string(d.defaultAspect) +
                 " " + S(d.name) + " " + std::to_string(IndexIn(d.unit, signalUnits)));
    }
  }
  // The markers form a linked list without a stored length, and the table line needs the number
  // first, so the list is walked once to count and once more to print.
  std::size_t markers = 0;
  for (const StationMarker* m = stationMarkers; m; m = m->next) ++markers;
  out.Table("stations", markers);
  for (const StationMarker* m = stationMarkers; m; m = m->next) {
    out.Add("%s %u %d %d %s %s %s", S(m->name).c_str(), m->platformCount, m->position.tileX, m->position.tileZ,
            F(m->position.x).c_str(), F(m->position.y).c_str(), F(m->position.z).c_str());
  }
}

void ReportLines(Lines& out, const std::vector<LoadReport>& reports) {
  out.Table("reports", reports.size());
  // Passed through "%s", as a percent sign in a file name would otherwise be read as a format.
  for (const LoadReport& r : reports) out.Add("%s", FormatLoadReport(r).c_str());
}

}  // namespace

// Reads the global tables as they stand, so it has to be called after a load and before the
// unload. The order of the calls fixes the order of the tables, and with it the order of the
// digests.
std::vector<std::string> SummaryLines(const std::vector<LoadReport>& reports) {
  std::vector<std::string> lines;
  Lines out(lines);
  out.Table("ids", 1);
  out.Add("sections %u %u route %u first %u shapes %u paths %u first %u", globalSectionCount, routeSectionCount,
          routeSectionCount, firstRouteSectionId, globalShapeCount, routeTrackPathCount, firstRouteTrackPathId);
  SectionLines(out, "globalsections", globalSections);
  SectionLines(out, "routesections", routeSections);
  ShapeLines(out, "globalshapes", globalShapes);
  ShapeLines(out, "routetrackpaths", routeTrackPaths);
  NodeLines(out);
  ItemLines(out);
  SignalConfigLines(out);
  UnitLines(out);
  ReportLines(out, reports);
  return lines;
}

// Shortens a summary to one hash for each run of up to 256 lines, so a difference can be narrowed
// down to a small range. Positions restart at 0 in each table and count all its lines: 151 nodes
// with the count line in front make 152 lines, giving one digest for 0-151. A table of 301 lines
// gives 0-255 and 256-300.
std::vector<std::string> Digests(const std::vector<std::string>& lines) {
  std::vector<std::string> digests;
  std::string table;
  std::size_t first = 0;
  std::size_t n = 0;
  std::uint64_t hash = Fnv(nullptr, 0);
  auto flush = [&] {
    // Nothing is pending for an empty table, or when the last block was filled exactly. Without
    // this check first + n - 1 could wrap below zero and a digest of no lines would be added.
    if (n == 0) return;
    char line[256];
    std::snprintf(line, sizeof line, "%s %zu-%zu %016llx", table.c_str(), first, first + n - 1,
                  static_cast<unsigned long long>(hash));
    digests.emplace_back(line);
    // The next block starts where this one ended, with a fresh hash, so a change in one block
    // leaves the digests of the others as they were.
    first += n;
    n = 0;
    hash = Fnv(nullptr, 0);
  };
  for (const std::string& line : lines) {
    if (line.rfind("# ", 0) == 0) {
      // Must come before the new name is stored, since the pending lines belong to the table
      // before and flush prints the current name.
      flush();
      // Drops the "# " but keeps the size, so the digests of a table carry its name and length,
      // such as "nodes 151".
      table = line.substr(2);
      first = 0;
      digests.push_back(line);
      continue;
    }
    hash = Fnv(line.data(), line.size(), hash);
    // The line end is hashed too, so that moving text from one line to the next changes the
    // result: "ab", "c" differs from "a", "bc".
    hash = Fnv("\n", 1, hash);
    if (++n == 256) flush();
  }
  // No table line follows the last table, so its remaining lines have to be written out here.
  flush();
  return digests;
}

}  // namespace routesummary
