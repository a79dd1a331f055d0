// The route data file: its writer and its forgiving reader.
#include "route/data/route_data_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/utf16.h"
#include "platform/wide_format.h"
#include "route/data/route_data.h"
#include "route/data/route_points.h"
#include "route/msts/console_link.h"
#include "route/msts/keyword_tables.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_data_modified.h"
#include "route/route_loader.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"
#include "route/track/track_queries.h"

namespace fs = std::filesystem;

namespace {

// The leading U+FEFF becomes the bytes FF FE in Utf16LeBytes and marks the file as little-endian
// UTF-16. The header ends its own line and a block starts with a line break of its own, so an
// empty line separates the two.
constexpr std::u16string_view kHeader = u"\uFEFFSIMISA@@@@@@@@@@JINX1R0t______\r\n";
// Counted in UTF-16 units: the longest piece of the file that a parse error message quotes.
constexpr std::uint32_t kFragmentLength = 150;
// Vector nodes visited beyond point1's own when a station track's length is measured.
constexpr int kTrackLengthNodes = 9;
// Stands in for an empty name in the reader's messages; it is not written to the file.
constexpr const char16_t* kNoName = u"(no name)";
// Metres off a probe that a written point can be: its coordinates are saved to 0.1 mm.
constexpr float kWrittenPointReach = 0.01f;

// Drops the button that was pressed, so it suits plain notices. The one question asked while
// loading calls the console itself to get the answer.
void Box(std::u16string_view text, std::u16string_view caption, std::uint32_t flags = mb::kOk) {
  Console().MessageBox(text, caption, flags);
}

std::u16string NameOrNone(const std::u16string& name) { return name.empty() ? std::u16string(kNoName) : name; }

// The route's data file name, or nothing (with a message) when the .trk's
// value could lead out of the route folder.
std::optional<std::u16string> QelDbFilePath() {
  // Without a route context or its names the file name is empty, and it then passes through the
  // same checks as one that was read.
  const std::u16string name =
      routeContext != nullptr && routeContext->names != nullptr ? routeContext->names->fileName : std::u16string();
  // The name must be a single path component. Both kinds of slash are refused, and so is ".."
  // anywhere in it, so a name like "a..b" fails as well.
  bool plain = platform::IsConfinedRelativePath(name) && name.find_first_of(u"\\/") == std::u16string::npos &&
               name.find(u"..") == std::u16string::npos;
  // Control characters, those below 0x20 and 0x7F, are refused too.
  for (char16_t c : name) {
    if (c < 0x20 || c == 0x7F) plain = false;
  }
  if (!plain) {
    Box(u"Invalid QELdb file name \"" + name + u"\" in the route's trk-file", u"Error", mb::kOk | mb::kIconError);
    return std::nullopt;
  }
  // No separator is put between folder and name, so routeFolder has to end with one.
  return routeFolder + name + u".qeldb";
}

// ---- writing ----

// P(position, v): tile pair, x in the files' sign, y, z and a value.
std::u16string PositionText(const TrackPosition& p, std::int32_t value) {
  // The x sign is turned for the file: an x of 12.5 in memory is written as -12.5000. Four
  // decimals give the 0.1 mm that kWrittenPointReach counts on when the point is looked up again.
  // The meaning of the last value is up to the caller: a direction for end points, a branch for
  // junctions.
  return platform::FormatWide(u"%04i %04i %0.4f %0.4f %0.4f %i", p.position.tileX, p.position.tileZ, -p.position.x,
                              p.position.y, p.position.z, value);
}

// Puts a whole block on one line. Keyword PointType with value 1 at indent 2 gives a line break,
// two tabs and "PointType ( 1 )".
void WriteValue(std::u16string& out, std::u16string_view keyword, std::uint32_t indent, std::u16string_view value) {
  WriteBlockStart(out, keyword, kRoundBrackets, indent, -1);
  out += value;
  WriteBlockEnd(out, kRoundBrackets, indent, false);
}

// Quotes are forced even for a plain word. Reader::Block counts them to tell a keyword inside a
// name from a real block, so names have to be written through here. A quote inside the text is not
// escaped; SaveQelDb turns such names down beforehand.
std::u16string Quoted(std::u16string_view text) {
  std::u16string quoted;
  QuoteToken(quoted, text, static_cast<std::uint32_t>(text.size()), true);
  return quoted;
}

// Writes one top-level block per flagged type, with no section around them. Types go by name, not
// by index, so the file still fits after the signal type table is reordered.
void WriteSignalTypes(std::u16string& out) {
  bool any = false;
  for (std::uint32_t i = 0; i < signalTypeCount && i < signalTypes.size(); ++i) {
    if ((signalTypes[i].flags & kSignalTypeShownAsNormal) == 0) continue;
    WriteValue(out, u"SignalTypeShownAsNormal", 0, Quoted(signalTypes[i].name));
    any = true;
  }
  if (any) out += u"\r\n";
}

// This section carries no count; ReadJunctionDefaults counts the blocks itself.
void WriteJunctionDefaults(std::u16string& out) {
  if (junctionDefaults.empty()) return;
  WriteBlockStart(out, u"JunctionDefaultStates", kRoundBrackets, 0, -1);
  for (const JunctionDefault& entry : junctionDefaults) {
    WriteValue(out, u"Junction", 1, platform::FormatWide(u"%u %u", entry.nodeIndex, entry.branch));
  }
  WriteBlockEnd(out, kRoundBrackets, 0, true);
  out += u"\r\n";
}

void WriteRoutePoints(std::u16string& out) {
  if (routePoints.count == 0) return;
  // The number is the length of the list, null entries included, although those are skipped below.
  // ReadRoutePoints does not use it: it takes blocks until none is left.
  WriteBlockStart(out, u"RoutePoints", kRoundBrackets, 0, static_cast<std::int32_t>(routePoints.count));
  for (std::uint32_t i = 0; i < routePoints.count; ++i) {
    const QELRoutePoint* point = routePoints.items[i];
    if (point == nullptr) continue;
    WriteBlockStart(out, u"RoutePoint", kRoundBrackets, 1, -1);
    WriteValue(out, u"Name", 2, Quoted(point->name));
    WriteValue(out, u"PointType", 2, platform::FormatWide(u"%i", point->type));
    if (point->flags != 0) WriteValue(out, u"Flags", 2, platform::FormatWide(u"%08x", point->flags));
    if (point->station != nullptr) WriteValue(out, u"StationName", 2, Quoted(point->station->name));
    WriteValue(out, u"Point1", 2, PositionText(point->point1, point->point1.direction));
    // The reader refuses a station track without Point2, so the condition here and the one in
    // ReadRoutePointRecord must stay the same.
    if (point->type == kRoutePointStationTrack) {
      WriteValue(out, u"Point2", 2, PositionText(point->point2, point->point2.direction));
    }
    // The smaller of the stored count and the real size, so the loop stays inside the vector and
    // the number written matches the blocks that follow. The reader takes that number as an upper
    // limit.
    const std::uint32_t junctions =
        std::min<std::uint32_t>(point->junctionCount, static_cast<std::uint32_t>(point->junctions.size()));
    if (junctions != 0) {
      WriteBlockStart(out, u"Junctions", kRoundBrackets, 2, static_cast<std::int32_t>(junctions));
      for (std::uint32_t k = 0; k < junctions; ++k) {
        const TrackPosition& junction = point->junctions[k];
        // For a junction the value behind the position is sectionIndex, the branch;
        // ReadJunctionPoint puts it back there.
        WriteValue(out, u"Point", 3, PositionText(junction, static_cast<std::int32_t>(junction.sectionIndex)));
      }
      WriteBlockEnd(out, kRoundBrackets, 2, true);
    }
    WriteBlockEnd(out, kRoundBrackets, 1, true);
  }
  WriteBlockEnd(out, kRoundBrackets, 0, true);
  out += u"\r\n";
}

void WriteTrainRoutes(std::u16string& out) {
  if (trainRoutes.count == 0) return;
  WriteBlockStart(out, u"RouteTrainRoutes", kRoundBrackets, 0, static_cast<std::int32_t>(trainRoutes.count));
  for (std::uint32_t i = 0; i < trainRoutes.count; ++i) {
    const QELTrainRoute* route = trainRoutes.items[i];
    if (route == nullptr) continue;
    WriteBlockStart(out, u"TrainRoute", kRoundBrackets, 1, -1);
    // Paths refer to their route by this id, while the route refers to its station and end points
    // by name. Renaming a point in the file by hand therefore cuts it off from its routes.
    WriteValue(out, u"ID", 2, platform::FormatWide(u"%u", route->id));
    if (!route->name.empty()) WriteValue(out, u"Name", 2, Quoted(route->name));
    if (route->flags != 0) WriteValue(out, u"Flags", 2, platform::FormatWide(u"%08x", route->flags));
    if (route->station != nullptr) WriteValue(out, u"StationName", 2, Quoted(route->station->name));
    // The reader requires both the Start and the End block, so they are written even for a null
    // pointer, then with an empty quoted name.
    WriteValue(out, u"Start", 2, Quoted(route->start != nullptr ? route->start->name : std::u16string()));
    WriteValue(out, u"End", 2, Quoted(route->end != nullptr ? route->end->name : std::u16string()));
    WriteBlockEnd(out, kRoundBrackets, 1, true);
  }
  WriteBlockEnd(out, kRoundBrackets, 0, true);
  out += u"\r\n";
}

void WriteTrainPaths(std::u16string& out) {
  if (trainRoutePaths.count == 0) return;
  WriteBlockStart(out, u"RouteTrainPaths", kRoundBrackets, 0, static_cast<std::int32_t>(trainRoutePaths.count));
  for (std::uint32_t i = 0; i < trainRoutePaths.count; ++i) {
    const QELTrainRoutePath* path = trainRoutePaths.items[i];
    if (path == nullptr) continue;
    WriteBlockStart(out, u"TrainPath", kRoundBrackets, 1, -1);
    if (path->route != nullptr) WriteValue(out, u"RouteID", 2, platform::FormatWide(u"%u", path->route->id));
    if (!path->name.empty()) WriteValue(out, u"Name", 2, Quoted(path->name));
    WriteValue(out, u"Priority", 2, platform::FormatWide(u"%i", path->priority));
    // Two flags packed into one number: 1 for startAgainst, 2 for startAtPoint2. With both set the
    // file gets "0003"; with neither the block is left out, and ReadTrainPaths then leaves both
    // fields as they were created.
    const std::uint32_t start = (path->startAgainst != 0 ? 1u : 0u) + (path->startAtPoint2 != 0 ? 2u : 0u);
    if (start != 0) WriteValue(out, u"Start", 2, platform::FormatWide(u"%04x", start));
    const std::uint32_t points =
        std::min<std::uint32_t>(path->pointCount, static_cast<std::uint32_t>(path->points.size()));
    // Written even for 0 points. A path without points is valid, but the reader drops a path whose
    // Points block is missing.
    WriteBlockStart(out, u"Points", kRoundBrackets, 2, static_cast<std::int32_t>(points));
    for (std::uint32_t k = 0; k < points; ++k) {
      const TrackPosition& point = path->points[k];
      WriteValue(out, u"Point", 3, PositionText(point, static_cast<std::int32_t>(point.sectionIndex)));
    }
    WriteBlockEnd(out, kRoundBrackets, 2, true);
    WriteBlockEnd(out, kRoundBrackets, 1, true);
  }
  WriteBlockEnd(out, kRoundBrackets, 0, true);
  out += u"\r\n";
}

void WriteSignalUnits(std::u16string& out) {
  const std::uint32_t count = std::min<std::uint32_t>(signalUnitCount, static_cast<std::uint32_t>(signalUnits.size()));
  if (count == 0) return;
  WriteBlockStart(out, u"SignalUnits", kRoundBrackets, 0, static_cast<std::int32_t>(count));
  for (std::uint32_t i = 0; i < count; ++i) {
    const SignalUnit& unit = signalUnits[i];
    // Units beyond the end of signalData are written with these default values, so the blocks
    // still run in step with the unit indexes.
    static const SignalData kNoData;
    const SignalData& data = i < signalData.size() ? signalData[i] : kNoData;
    WriteBlockStart(out, u"SignalUnit", kRoundBrackets, 1, -1);
    // A unit is recognised on loading by the position of its first head together with its head
    // count. The index alone would not do once the track database has changed.
    const SignalItem* head = unit.headCount > 0 ? unit.heads[0] : nullptr;
    WriteBlockStart(out, u"Position", kRoundBrackets, 2, -1);
    if (head != nullptr) {
      // The closing bracket is part of the format here and in the fields below, so no
      // WriteBlockEnd follows them. The x sign is turned as in PositionText.
      out += platform::FormatWide(u"%04i %04i %0.4f %0.4f %0.4f )", head->rTileX, head->rTileZ, -head->rX, head->rY,
                                  head->rZ);
    } else {
      // A unit without heads still gets a full set of five values, because ReadSignalUnits steps
      // over them one by one and a missing one would be a parse error.
      out += platform::FormatWide(u"%04i %04i %0.4f %0.4f %0.4f )", 0, 0, 0.0, 0.0, 0.0);
    }
    WriteBlockStart(out, u"NumSigItems", kRoundBrackets, 2, -1);
    out += platform::FormatWide(u"%i )", unit.headCount);
    if (!data.name.empty()) {
      WriteBlockStart(out, u"Name", kRoundBrackets, 2, -1);
      out += Quoted(data.name);
      out += u")";
    }
    WriteBlockStart(out, u"UnitFlags", kRoundBrackets, 2, -1);
    out += platform::FormatWide(u"%08x )", data.flags);
    WriteBlockStart(out, u"DefaultAspect", kRoundBrackets, 2, -1);
    // The aspect is stored as a word rather than a number; the reader turns it back with
    // ParseAspect.
    out += platform::FormatWide(u"%s )", AspectName(data.defaultAspect));
    WriteBlockEnd(out, kRoundBrackets, 1, true);
  }
  WriteBlockEnd(out, kRoundBrackets, 0, true);
}

// Splits the units by hand, low byte first, so the file comes out the same whatever the byte order
// of the machine.
std::vector<std::uint8_t> Utf16LeBytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

// A single write may take just part of the data, so the loop goes on from where the last one
// stopped. An interrupted call is repeated; a result of 0 counts as failure, since repeating it
// could loop forever.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The error_code form does not throw for a path that is missing or can't be examined; the answer
// is then false.
bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// "<record>: <name>" of the first name that the file could not read back,
// in the file's order; nothing when every name can be written.
std::optional<std::u16string> RecordWithQuoteInName() {
  auto check = [](std::u16string_view name, std::u16string record) -> std::optional<std::u16string> {
    if (!NameHoldsQuote(name)) return std::nullopt;
    return record + u": " + std::u16string(name);
  };
  auto station = [&](const QELRouteStation* s) {
    return s != nullptr ? check(s->name, u"station") : std::nullopt;
  };
  std::optional<std::u16string> found;
  // Covers just the flagged types, the ones WriteSignalTypes puts in the file. A quote in the name
  // of another type does not stop the save.
  for (std::uint32_t i = 0; i < signalTypeCount && i < signalTypes.size() && !found; ++i) {
    if (signalTypes[i].flags & kSignalTypeShownAsNormal) found = check(signalTypes[i].name, u"signal type");
  }
  for (std::uint32_t i = 0; i < routePoints.count && !found; ++i) {
    const QELRoutePoint* point = routePoints.items[i];
    if (point == nullptr) continue;
    // The station comes first, so a bad station name is reported as the station's and not blamed
    // on the point that uses it.
    found = station(point->station);
    const std::u16string stationName = point->station != nullptr ? point->station->name : std::u16string();
    if (!found) found = check(point->name, u"route point of station " + stationName);
  }
  for (std::uint32_t i = 0; i < trainRoutes.count && !found; ++i) {
    const QELTrainRoute* route = trainRoutes.items[i];
    if (route == nullptr) continue;
    found = station(route->station);
    if (!found) found = check(route->name, platform::FormatWide(u"train route ID %u", route->id));
  }
  for (std::uint32_t i = 0; i < trainRoutePaths.count && !found; ++i) {
    const QELTrainRoutePath* path = trainRoutePaths.items[i];
    if (path == nullptr) continue;
    found = check(path->name, platform::FormatWide(u"train route path #%u of route ID %u", i,
                                                   path->route != nullptr ? path->route->id : 0u));
  }
  // Units without an entry in signalData are written without a name, so there is nothing to check
  // beyond its end.
  const std::uint32_t units = std::min<std::uint32_t>(signalUnitCount, static_cast<std::uint32_t>(signalData.size()));
  for (std::uint32_t i = 0; i < units && !found; ++i) {
    found = check(signalData[i].name, platform::FormatWide(u"signal unit #%u", i));
  }
  return found;
}

void CreateFailed() { Box(u"Failed to open QELdb-file for writing", u"Error", mb::kOk | mb::kIconError); }

// ---- reading ----

struct Range {
  // Offsets into the reader's text, with end one past the last character. The default range is
  // empty.
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// The lower-cased text that every search runs on and the text as read, from
// which names are copied at the same offsets.
struct Reader {
  // Both pointers are borrowed and must outlive the reader. An offset found in one text is used in
  // the other, so lower-casing must not change the length. The lower pointer also serves LoadQelDb
  // to recognise errors raised on this text.
  const char16_t* lower;
  const char16_t* text;
  std::uint32_t length;

  // The first block of keyword opening in [from, to), its content trimmed.
  // A keyword inside a quoted value is part of that value (a name the
  // writer quoted may hold "Name (" or any other keyword and a bracket).
  bool Block(std::u16string_view keyword, std::uint32_t from, std::uint32_t to, Range& block) const {
    if (to == 0 || from >= to) return false;
    // Follows whether the scan is inside quotes, starting from outside, so from must not lie
    // within a quoted value. In "Name ( "a Flags ( b" ) Flags ( 1 )" the first Flags has one quote
    // before its content and is passed over; the second has two and is taken.
    bool quoted = false;
    // Moves forward across all candidates, so a quote is counted once however many false hits
    // there are.
    std::uint32_t scanned = from;
    for (std::uint32_t search = from; search < to;) {
      std::uint32_t start = search;
      std::uint32_t end = to;
      if (!FindBlock(lower, length, keyword, kRoundBrackets, true, start, end)) return false;
      // No quote lies between the keyword and its content's start.
      for (; scanned < start; ++scanned) quoted = quoted != (lower[scanned] == u'"');
      if (!quoted) {
        block = {start, end};
        return true;
      }
      // The search goes on from the start of the rejected content, not from its end: the brackets
      // of a false hit are text, and its supposed end may lie beyond real blocks.
      search = start;
    }
    return false;
  }
  bool Block(std::u16string_view keyword, Range within, Range& block) const {
    return Block(keyword, within.start, within.end, block);
  }

  // Reads the number at the start of the content, so it also works on a whole section whose count
  // comes before its blocks.
  std::int32_t Int(Range block) const { return platform::ParseLong(lower + block.start, block.end - block.start); }
  std::uint32_t UInt(Range block) const { return platform::ParseULong(lower + block.start, block.end - block.start); }
  // A record id, 1 to kMaxRecordId in decimal; false for anything else.
  bool RecordId(Range block, std::uint32_t& id) const {
    std::size_t used = 0;
    const std::uint32_t value = platform::ParseULong(lower + block.start, block.end - block.start, &used);
    // ParseULong takes "-1" for 0xFFFFFFFF and "-2147483649" for 0x7FFFFFFF.
    const bool negative = block.end > block.start && lower[block.start] == u'-';
    // On refusal id is left untouched. Zero is refused as well, so it stays free to mean that no
    // route was given.
    if (used == 0 || negative || value == 0 || value > kMaxRecordId) return false;
    id = value;
    return true;
  }
  // For the flag fields, which are written in hexadecimal without a prefix: "00000010" is 16.
  std::uint32_t Hex(Range block) const {
    return platform::ParseULong(lower + block.start, block.end - block.start, nullptr, 16);
  }
  double Double(std::uint32_t position, std::uint32_t end) const {
    return platform::ParseDouble(lower + position, end - position);
  }
  // A word or quoted string, in its own case; false (value untouched) when empty.
  bool String(Range block, std::u16string& value) const {
    // The token is found in the lower-cased text and copied from the original at the same offsets,
    // which keeps the case of names.
    std::uint32_t end = block.end;
    return CopyStrParam(lower, text, block.start, end, value);
  }
  // Steps over count values; throws th::EParseError when they are not there.
  void Skip(std::uint16_t count, std::uint32_t& position, std::uint32_t end) const {
    SkipParam(lower, length, count, position, end);
  }
  bool Position(Range block, WorldPosition& position) const {
    return ReadWorldPosition(position, lower + block.start, block.end - block.start);
  }
  // The value behind a block's five position values; 0 when there is none.
  std::int32_t ValueBehindPosition(Range block) const {
    std::uint32_t p = block.start;
    Skip(5, p, block.end);
    return platform::ParseLong(lower + p, block.end - p);
  }
  // Used for sections that hold nothing but numbers, where no quoted name can be mistaken for a
  // block.
  std::uint32_t Count(std::u16string_view keyword, Range within) const {
    return within.end > within.start ? CountBlocks(lower, length, keyword, kRoundBrackets, within.start, within.end)
                                     : 0;
  }
};

// The record being read; an exception removes it from its list.
struct Pending {
  // Records join their global list as soon as they are created, before their fields are read, and
  // Skip can throw halfway through. The reader of a record sets its pointer right after creation
  // and clears it once the record is complete or already removed, so that a finished record is not
  // taken out again.
  QELRoutePoint* point = nullptr;
  QELTrainRoute* route = nullptr;
  QELTrainRoutePath* path = nullptr;

  void RemoveAll() {
    if (point != nullptr) routePoints.Remove(point);
    if (route != nullptr) trainRoutes.Remove(route);
    if (path != nullptr) trainRoutePaths.Remove(path);
    *this = {};
  }
};

// Gives the saved names, flags and default aspects back to the units built from the track
// database. False means that the user chose not to go on; a file without the section is fine.
bool ReadSignalUnits(const Reader& r) {
  Range section;
  if (!r.Block(u"signalunits", 0, r.length, section)) return true;
  // The number of units that have both a unit and a data entry; the indexes used below stay under
  // it.
  const std::uint32_t built = std::min<std::uint32_t>(
      {signalUnitCount, static_cast<std::uint32_t>(signalUnits.size()), static_cast<std::uint32_t>(signalData.size())});
  std::int64_t n = r.Int(section);
  // A different count is just a warning, since the units are matched by position below.
  if (n != static_cast<std::int64_t>(signalUnitCount)) {
    Box(u"Signal count differs from the one in QELdb file\r\nThe route was probably changed,      QEL route info may "
        u"be invalid now.",
        u"Warning");
  }
  // A wide signed type keeps both comparisons right: a negative count in the file simply leaves
  // the loop without a turn.
  if (n > built) n = built;

  std::uint32_t from = section.start;
  std::int32_t shifts = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    Range block;
    if (!r.Block(u"signalunit", from, section.end, block)) break;
    // Moved on before anything can skip this record, so the next turn starts behind it.
    from = block.end;
    std::uint32_t target = static_cast<std::uint32_t>(i);

    Range heads, where;
    // A record that lacks either block is matched by its index alone.
    if (r.Block(u"numsigitems", block, heads) && r.Block(u"position", block, where)) {
      const std::int32_t headCount = r.Int(heads);
      std::uint32_t p = where.start;
      const auto tileX = static_cast<std::int16_t>(platform::ParseLong(r.lower + p, where.end - p));
      r.Skip(1, p, where.end);
      const auto tileZ = static_cast<std::int16_t>(platform::ParseLong(r.lower + p, where.end - p));
      r.Skip(1, p, where.end);
      // Turns the sign back as the writer turned it: -12.5000 in the file is 12.5 in memory.
      const double x = -r.Double(p, where.end);
      r.Skip(1, p, where.end);
      const double y = r.Double(p, where.end);
      r.Skip(1, p, where.end);
      const double z = r.Double(p, where.end);

      const SignalUnit& own = signalUnits[target];
      // The unit with the same index is accepted when head count and position both agree.
      // Otherwise the other units are tried by position alone. If a signal was inserted ahead of
      // record 3, its unit is found at index 4, target becomes 4 and one shift is counted.
      if (static_cast<std::int64_t>(own.headCount) != headCount || !SignalUnitAtPosition(&own, tileX, tileZ, x, y, z)) {
        bool found = false;
        for (std::uint32_t j = 0; j < built; ++j) {
          if (j == target || !SignalUnitAtPosition(&signalUnits[j], tileX, tileZ, x, y, z)) continue;
          target = j;
          found = true;
          // Just the first shift is announced at once; the total follows after the loop, so a
          // moved table does not bring a message per signal.
          if (++shifts == 1) Box(u"Signal ID has changed in tdb", u"Warning");
          break;
        }
        if (!found) {
          const std::u16string question = platform::FormatWide(
              u"Could not find signal in tdb.\r\nLocation: %i %i %f %f %f\r\nContinue?", tileX, tileZ, x, y, z);
          // Yes skips this record and leaves the units' data alone. No gives up the load, but the
          // records before it have already been applied.
          if (Console().MessageBox(question, u"Error", mb::kYesNo | mb::kIconError) == mb::kIdYes) continue;
          return false;
        }
      }
    }

    SignalData& data = signalData[target];
    Range field;
    // A field missing from the record leaves the present value in place; the same goes for the
    // flags and the aspect below.
    if (r.Block(u"name", block, field)) r.String(field, data.name);
    if (r.Block(u"unitflags", block, field)) data.flags = r.Hex(field);
    if (r.Block(u"defaultaspect", block, field)) {
      std::uint32_t start = field.start, end = field.end, length = 0;
      std::u16string word;
      if (GetStrParam(r.lower, start, end, length)) word.assign(r.lower + start, length);
      // The word was taken from the lower-cased text, so it is brought to upper case for
      // ParseAspect.
      platform::ToUpperInPlace(word.data(), word.size());
      data.defaultAspect = ParseAspect(word.data(), static_cast<std::uint32_t>(word.size()));
    }
    // The file's defaults are no dispatcher's command: nothing goes to the peers.
    SetSignalStateFromFlags(&data, false);
  }
  if (shifts != 0) Box(platform::FormatWide(u"Found total of %i Signal ID changes(shifts) in tdb", shifts), u"Warning");
  return true;
}

void ReadSignalTypes(const Reader& r) {
  std::uint32_t from = 0;
  Range block;
  // These blocks have no section around them, so the whole file is searched. Flags are set but not
  // cleared: a type that the file does not mention keeps what it had. A name that matches no type
  // is passed over without a message.
  while (r.Block(u"signaltypeshownasnormal", from, r.length, block)) {
    from = block.end;
    std::uint32_t start = block.start, end = block.end, length = 0;
    if (!GetStrParam(r.lower, start, end, length) || length == 0) continue;
    if (SignalType* type = FindSignalTypeByName(r.lower + start, length)) type->flags |= kSignalTypeShownAsNormal;
  }
}

void ReadJunctionDefaults(const Reader& r) {
  Range section;
  if (!r.Block(u"junctiondefaultstates", 0, r.length, section)) return;
  const std::uint32_t count = r.Count(u"junction", section);
  // Reached when the section exists; a file without it leaves the present defaults alone.
  ClearJunctionDefaults();
  junctionDefaults.reserve(count);
  bool applied = false;
  std::uint32_t from = section.start;
  for (std::uint32_t k = 0; k < count; ++k) {
    Range block;
    if (!r.Block(u"junction", from, section.end, block)) break;
    from = block.end;
    std::uint32_t p = block.start;
    const std::uint32_t index = platform::ParseULong(r.lower + p, block.end - p);
    r.Skip(1, p, block.end);
    const std::uint32_t branch = platform::ParseULong(r.lower + p, block.end - p);
    // The entry is kept even if its junction is not found below, so the default stays in the list
    // despite the warning.
    junctionDefaults.push_back({index, branch});
    // Brought up to date with each entry, so count and list still agree if a later record throws.
    junctionDefaultCount = static_cast<std::uint32_t>(junctionDefaults.size());

    TDBNode* node = index < trackNodeCount && index < trackNodes.size() ? &trackNodes[index] : nullptr;
    // The branch is an index into the out pins: with two pins 0 and 1 are accepted, while 2 brings
    // the warning.
    if (node != nullptr && node->type == kNodeJunction &&
        branch < std::min<std::uint32_t>(node->outPinCount, static_cast<std::uint32_t>(node->outPins.size()))) {
      node->selectedBranch = branch;
      applied = true;
    } else {
      Box(u"Failed to find junction with specified number to set default state\r\nThe route was probably changed,     "
          u"   QEL route info may be invalid now.",
          u"Warning");
    }
  }
  // The defaults were put in after the units were linked; their links must follow.
  if (applied) LinkAllSignalUnits();
}

// Metres along the track from a's position to b's, walking the way a faces
// through the junctions as set; -1 when either is off the track or b is not
// met within the nodes visited.
float TrackLengthBetween(const TrackPosition& a, const TrackPosition& b) {
  if (a.node == nullptr || b.node == nullptr || a.node->type != kNodeVector || b.node->type != kNodeVector) return -1;
  // On the same node the distance is plain, and the way a faces does not matter.
  if (a.node == b.node) return std::fabs(a.nodeOffset - b.nodeOffset);
  // Direction 0 means walking towards the end of the node, where offsets grow; otherwise the walk
  // goes to its start.
  std::uint8_t travel = a.direction == 0 ? 1 : 0;
  // The part of a's node still ahead. With a at 30 of 100 m and direction 0 that is 70. A 50 m
  // node in between makes 120, and b at 20 in the next node gives 140.
  float sum = travel != 0 ? a.node->length - a.nodeOffset : a.nodeOffset;
  TDBNode* node = a.node;
  // The last node looked at is the ninth after a's own. The limit also ends the walk on a closed
  // loop of track.
  for (int k = 0; k < kTrackLengthNodes; ++k) {
    node = FindNextNodeOfType(node, travel, kNodeVector, false);
    if (node == nullptr) return -1;
    // In b's own node just the part up to b counts, measured from the end at which the walk enters
    // it.
    if (node == b.node) return sum + (travel != 0 ? b.nodeOffset : node->length - b.nodeOffset);
    sum += node->length;
  }
  return -1;
}

// "point1" or "point2": on the track when a vector node lies there, facing as the file says.
bool ReadPointPosition(const Reader& r, Range block, TrackPosition& position) {
  // Filled in a local copy, so position is unchanged when the coordinates can't be read. Finding
  // no track is not a failure here: the node is then null and ReadRoutePoints reports it.
  TrackPosition read{};
  if (!r.Position(block, read.position)) return false;
  // A point the program wrote lies on a probe of its own track. Near a
  // junction another track passes within reach of it, and the first such
  // track in table order would take the point: every load moved it on.
  if (!FindTrackLocationWithin(read, kWrittenPointReach) && !FindTrackLocation(read, 0)) read.node = nullptr;
  // Set after the lookup, so the facing comes from the file. Every value other than 0 counts as 1.
  read.direction = r.ValueBehindPosition(block) != 0 ? 1 : 0;
  position = read;
  return true;
}

// A junction position with its branch; node null when no junction lies there.
bool ReadJunctionPoint(const Reader& r, Range block, TrackPosition& position) {
  TrackPosition read{};
  if (!r.Position(block, read.position)) return false;
  // Kept even when no junction is found, so the record still holds what the file said.
  read.sectionIndex = static_cast<std::uint32_t>(r.ValueBehindPosition(block));
  if (!FindJunctionAt(read)) read.node = nullptr;
  position = read;
  return true;
}

// The "point" blocks of a "junctions" or "points" block, as many as the
// count says and the block holds. False when one of them is unreadable.
bool ReadJunctionPoints(const Reader& r, Range block, std::uint32_t wanted, std::vector<TrackPosition>& points) {
  // The count in the file is held to the blocks that are really there: a count of 1000000 with
  // three blocks allocates three entries.
  const std::uint32_t n = std::min(wanted, r.Count(u"point", block));
  points.assign(n, TrackPosition{});
  std::uint32_t from = block.start;
  std::uint32_t found = 0;
  for (; found < n; ++found) {
    Range point;
    if (!r.Block(u"point", from, block.end, point)) break;
    from = point.end;
    if (!ReadJunctionPoint(r, point, points[found])) return false;
  }
  // Drops the entries that no block was found for. An unreadable point returns earlier and leaves
  // the list half filled; the callers then discard the record.
  points.resize(found);
  return true;
}

// A name is required, and so is Point2 for a station track; other blocks may be missing. A block
// that is there but can't be read as a position fails the record.
bool ReadRoutePointRecord(const Reader& r, Range block, QELRoutePoint& point, std::u16string& stationName) {
  Range field;
  // Read first, so the error message can name the station even when the rest of the record fails.
  if (r.Block(u"stationname", block, field)) r.String(field, stationName);
  if (!r.Block(u"name", block, field) || !r.String(field, point.name)) return false;
  if (r.Block(u"pointtype", block, field)) point.type = static_cast<std::uint8_t>(r.Int(field));
  if (r.Block(u"flags", block, field)) point.flags = r.Hex(field);
  if (r.Block(u"point1", block, field) && !ReadPointPosition(r, field, point.point1)) return false;
  if (r.Block(u"point2", block, field)) {
    if (!ReadPointPosition(r, field, point.point2)) return false;
    // Needs both positions, so it comes after Point1 whatever the order in the file. A result of
    // -1 does not refuse the record; the caller reports it.
    point.trackLength = TrackLengthBetween(point.point1, point.point2);
  } else if (point.type == kRoutePointStationTrack) {
    return false;
  }
  if (r.Block(u"junctions", block, field)) {
    // A negative count is taken as 0.
    const std::int32_t n = r.Int(field);
    if (!ReadJunctionPoints(r, field, n > 0 ? static_cast<std::uint32_t>(n) : 0, point.junctions)) return false;
    point.junctionCount = static_cast<std::uint32_t>(point.junctions.size());
  }
  return true;
}

void ReadRoutePoints(const Reader& r, Pending& pending) {
  Range section;
  if (!r.Block(u"routepoints", 0, r.length, section)) return;
  std::uint32_t from = section.start;
  Range block;
  while (r.Block(u"routepoint", from, section.end, block)) {
    from = block.end;
    QELRoutePoint* point = NewRoutePoint(routePoints, true);
    pending.point = point;
    std::u16string stationName;
    const bool read = ReadRoutePointRecord(r, block, *point, stationName);
    // Put together before the record can be removed, because the messages below still need its
    // name.
    const std::u16string where = stationName + u":" + NameOrNone(point->name);
    if (!read) {
      Box(u"Failed to load route point " + where, u"Error");
      routePoints.Remove(point);
      pending.point = nullptr;
      continue;
    }
    // From here on the point stays in the list. The problems reported below concern its place on
    // the track, and keeping it lets train routes still find it by name and the user repair it.
    point->station = GetRouteStation(stationName);
    pending.point = nullptr;

    if (point->point1.node == nullptr) Box(u"Failed to place point1 in route point " + where, u"Error");
    if (point->type == kRoutePointStationTrack) {
      if (point->point2.node == nullptr) {
        // The missing way is reported just when point2 itself was placed, since without it no
        // length could have been measured.
        Box(u"Failed to place point2 in route point " + where, u"Error");
      } else if (point->trackLength < 0) {
        Box(u"Failed to make way for track in route point " + where, u"Error");
      }
    }
    for (std::uint32_t k = 0; k < point->junctionCount; ++k) {
      if (point->junctions[k].node == nullptr) {
        Box(platform::FormatWide(u"Failed to find junction #%u in route point ", k) + where, u"Error");
      }
    }
  }
}

void ReadTrainRoutes(const Reader& r, Pending& pending) {
  Range section;
  if (!r.Block(u"routetrainroutes", 0, r.length, section)) return;
  std::uint32_t from = section.start;
  Range block;
  while (r.Block(u"trainroute", from, section.end, block)) {
    from = block.end;
    QELTrainRoute* route = NewTrainRoute(trainRoutes, true);
    pending.route = route;
    std::u16string stationName, startName, endName;
    Range field;
    if (r.Block(u"stationname", block, field)) r.String(field, stationName);
    // Start, end and id are required, and the first one missing ends the chain. The names read up
    // to then still appear in the message.
    bool read = r.Block(u"start", block, field) && r.String(field, startName);
    read = read && r.Block(u"end", block, field) && r.String(field, endName);
    read = read && r.Block(u"id", block, field);
    // The id as the file gives it, for the texts: a refused one is no number of ours.
    std::u16string idText = u"0";
    if (read) {
      read = r.RecordId(field, route->id);
      // A refused id is shown as it stands in the file, so the user can search for it there.
      idText = read ? platform::FormatWide(u"%u", route->id)
                    : std::u16string(r.text + field.start, field.end - field.start);
    }
    if (read) {
      if (r.Block(u"name", block, field)) r.String(field, route->name);
      if (r.Block(u"flags", block, field)) route->flags = r.Hex(field);
    }
    const std::u16string which = NameOrNone(startName) + u"=>" + NameOrNone(endName) + u" ID " + idText;

    const char16_t* failure = nullptr;
    if (!read) {
      failure = u"Failed to load train route ";
    } else {
      route->station = GetRouteStation(stationName);
      // The end points are looked up by name at the route's station, so the route points must have
      // been read before.
      route->start = FindRoutePoint(route->station, startName);
      route->end = FindRoutePoint(route->station, endName);
      // One message per route: a missing station is named before a missing start, and that before
      // a missing end.
      if (route->station == nullptr) {
        failure = u"No station name in route ";
      } else if (route->start == nullptr) {
        failure = u"Failed to find start point in train route ";
      } else if (route->end == nullptr) {
        failure = u"Failed to find end point in train route ";
      }
    }
    // A route that fails is taken out again and the load goes on with the next one. Its paths will
    // then not find their route id.
    if (failure != nullptr) {
      Box(failure + which, u"Error");
      trainRoutes.Remove(route);
    }
    pending.route = nullptr;
  }
}

// "station: route - path" of the path error texts.
std::u16string PathWhere(const QELTrainRoutePath& path) {
  const QELTrainRoute* route = path.route;
  // The parts may be missing: without a route or a station the text simply starts with the colon.
  std::u16string where = route != nullptr && route->station != nullptr ? route->station->name : std::u16string();
  where += u": ";
  where += GetTrainRouteDisplayName(route, false);  // copied before the next call overwrites it
  where += u" - ";
  where += GetTrainRoutePathDisplayName(&path);
  return where;
}

void ReadTrainPaths(const Reader& r, Pending& pending) {
  Range section;
  if (!r.Block(u"routetrainpaths", 0, r.length, section)) return;
  std::uint32_t from = section.start;
  Range block;
  while (r.Block(u"trainpath", from, section.end, block)) {
    from = block.end;
    QELTrainRoutePath* path = NewTrainRoutePath(trainRoutePaths, true);
    pending.path = path;
    Range field;
    // Stays 0 when the block is missing. RecordId refuses 0, so no route from the file answers to
    // it.
    std::int32_t routeId = 0;
    if (r.Block(u"routeid", block, field)) routeId = r.Int(field);
    if (r.Block(u"name", block, field)) r.String(field, path->name);
    if (r.Block(u"priority", block, field)) path->priority = r.Int(field);
    if (r.Block(u"start", block, field)) {
      const std::uint32_t start = r.Hex(field);
      // The reverse of WriteTrainPaths: "0002" gives startAgainst 0 and startAtPoint2 1.
      path->startAgainst = (start & 1) != 0 ? 1 : 0;
      path->startAtPoint2 = (start & 2) != 0 ? 1 : 0;
    }
    bool read = r.Block(u"points", block, field);
    if (read) {
      // A path without points is valid (its route's ends are connected), so a
      // count of 0 is read like any other.
      const std::int32_t n = r.Int(field);
      read = n >= 0 && ReadJunctionPoints(r, field, static_cast<std::uint32_t>(n), path->points);
      path->pointCount = static_cast<std::uint32_t>(path->points.size());
      // A count above 0 without a single point block is an error. Fewer points than announced are
      // accepted, with pointCount set to what was found.
      if (read && n > 0 && path->pointCount == 0) read = false;
      for (const TrackPosition& point : path->points) {
        // A junction that no longer exists does not drop the path: it is marked broken, kept and
        // reported further down.
        if (point.node == nullptr) path->broken = 1;
      }
    }
    if (!read) {
      Box(std::u16string(u"Failed to load train route path ") + std::u16string(GetTrainRoutePathDisplayName(path)),
          u"Error");
      trainRoutePaths.Remove(path);
      pending.path = nullptr;
      continue;
    }

    // Routes must have been read by now, or no id would be found.
    path->route = FindTrainRouteById(trainRoutes, static_cast<std::uint32_t>(routeId));
    if (path->route == nullptr) {
      // The index is asked for before the removal, as the message needs it.
      const std::int32_t index = trainRoutePaths.IndexOf(path);
      trainRoutePaths.Remove(path);
      // Cleared before the throw, so the handler in LoadQelDb does not remove the path a second
      // time. Unlike an unreadable path, an unknown route ends the whole load.
      pending.path = nullptr;
      throw th::EStringError(platform::FormatWide(u"Failed to find route ID %i for path #%i.", routeId, index));
    }
    pending.path = nullptr;
    // A path with missing points is not validated, so it brings one message and not two. A path
    // that fails validation is marked broken but stays in the list.
    if (path->broken != 0) {
      Box(u"Failed to place points in train route path " + PathWhere(*path), u"Error");
    } else if (!ValidateTrainRoutePath(*path)) {
      path->broken = 1;
      Box(u"Train route path is not valid, can't make a way. " + PathWhere(*path), u"Error");
    }
  }
}

// The order follows from the links: routes look up route points, and paths look up routes. Signal
// units come first because the user can stop the load there, before the lists are filled. The
// order of sections in the file is free, since each reader searches for its own.
bool ReadQelDb(const Reader& r, Pending& pending) {
  if (!ReadSignalUnits(r)) return false;
  ReadSignalTypes(r);
  ReadJunctionDefaults(r);
  ReadRoutePoints(r, pending);
  ReadTrainRoutes(r, pending);
  ReadTrainPaths(r, pending);
  return true;
}

}  // namespace

void WriteNewLine(std::u16string& file, std::uint32_t n) {
  file += u"\r\n";
  file.append(n, u'\t');
}

// A negative number means that no count is written. RoutePoints with 12 at indent 0 gives
// "RoutePoints ( 12 ", ready for the blocks inside.
void WriteBlockStart(std::u16string& file, std::u16string_view keyword, BracketPair brackets, std::uint32_t indent,
                     std::int32_t number) {
  WriteNewLine(file, indent);
  file += keyword;
  file += u' ';
  file += brackets.open;
  file += u' ';
  if (number >= 0) {
    file += platform::FormatWide(u"%i", number);
    file += u' ';
  }
}

// With newLine the bracket stands on a line of its own, for blocks that hold other blocks; without
// it the bracket follows the value after a space.
void WriteBlockEnd(std::u16string& file, BracketPair brackets, std::uint32_t indent, bool newLine) {
  if (newLine) {
    WriteNewLine(file, indent);
  } else {
    file += u' ';
  }
  file += brackets.close;
}

std::u16string& QuoteToken(std::u16string& destination, std::u16string_view source, std::uint32_t maxLength,
                           bool force) {
  // Quotes are needed when the reader would otherwise split the token or see none: "Main St" gets
  // them, "Main" does not unless forced, and an empty text becomes a pair of quotes.
  bool quote = force || source.empty();
  // The limit applies to the search for special characters; the text itself is copied in full.
  const std::size_t scanned = std::min<std::size_t>(maxLength, source.size());
  for (std::size_t i = 0; i < scanned && !quote; ++i) {
    const char16_t c = source[i];
    if (c == 0) break;
    quote = c <= 0x20 || c == u'\'' || c == u'(' || c == u')';
  }
  // Cleared before source is copied, so source must not be a view into destination.
  destination.clear();
  if (quote) destination += u'"';
  destination += source;
  if (quote) destination += u'"';
  return destination;
}

// Runs the checks and builds the whole text in memory before it touches the disk. The old file is
// moved aside, the new one written, and the old one put back if that fails.
void SaveQelDb() {
  // A refused name has already been reported by QelDbFilePath.
  const std::optional<std::u16string> name = QelDbFilePath();
  if (!name) return;
  // A quote would end the name early on reading and the rest of the file
  // would be read out of step: better no file than one that loses data.
  if (const std::optional<std::u16string> record = RecordWithQuoteInName()) {
    Box(u"Invalid character in name of " + *record +
            u"\r\nA name cannot hold a double quote (\"). The QELdb file was not saved.",
        u"Error", mb::kOk | mb::kIconError);
    return;
  }
  const std::optional<fs::path> target = platform::ResolveForWrite(*name);
  if (!target) {
    CreateFailed();
    return;
  }

  std::u16string text(kHeader);
  WriteSignalTypes(text);
  WriteJunctionDefaults(text);
  WriteRoutePoints(text);
  WriteTrainRoutes(text);
  WriteTrainPaths(text);
  WriteSignalUnits(text);
  const std::vector<std::uint8_t> bytes = Utf16LeBytes(text);

  // Holds the old file while the new one is being written. The usual .bak is replaced at the very
  // end, so a failed save does not cost the earlier backup.
  fs::path backup = *target;
  backup += ".bak1";
  std::error_code error;
  bool renamed = false;
  if (IsFile(*target)) {
    // Writing over the file in place would lose it if the save then failed.
    fs::rename(*target, backup, error);
    // If the old file can't be moved aside, the save stops with that file still in place.
    if (error) {
      CreateFailed();
      return;
    }
    renamed = true;
  }
  // Does nothing when there was no old file. If the move back fails as well, the old data remains
  // under the .bak1 name.
  auto restore = [&] {
    if (renamed) fs::rename(backup, *target, error);
  };

  const int fd = ::open(target->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    restore();
    CreateFailed();
    return;
  }
  bool written = WriteAll(fd, bytes);
  // The call stands before "&& written" here and in the next line, so it is made even after an
  // earlier failure. In the other order a failed write would skip close and leak the descriptor.
  // Syncing brings out write errors that the system would report late.
  written = ::fsync(fd) == 0 && written;
  written = ::close(fd) == 0 && written;
  if (!written) {
    // The incomplete file goes away first, which also leaves no fragment behind when there was no
    // old file to restore.
    fs::remove(*target, error);
    restore();
    Box(u"Failed to write QELdb-file", u"Error", mb::kOk | mb::kIconError);
    return;
  }
  // Comes after the data has been synced and closed, so a failed save leaves the route marked as
  // modified.
  ClearRouteDataModified();

  // The file as it was before this save becomes the new .bak. Errors are ignored here, because the
  // save itself has already succeeded.
  if (renamed) {
    fs::path previous = *target;
    previous += ".bak";
    if (IsFile(previous)) fs::remove(previous, error);
    fs::rename(backup, previous, error);
  }
}

// A refused name or a file that can't be read gives true, and the route goes on without this data.
// False means that reading began and was broken off; the records finished before that stay loaded.
bool LoadQelDb() {
  // Ids handed out after the load must follow every id the file gave.
  struct RestartIds {
    // Done in a destructor, so it happens on every way out, the early returns and the handled
    // exceptions included.
    ~RestartIds() { trainRoutes.nextId = 0; }
  } restartIds;

  const std::optional<std::u16string> name = QelDbFilePath();
  if (!name) return true;
  std::u16string text;
  if (!ReadWholeFile(*name, text, false)) return true;
  const std::u16string lower = platform::ToLowerCopy(text);
  // Points into the two strings above, which must stay unchanged while it is in use.
  const Reader reader{lower.data(), text.data(), static_cast<std::uint32_t>(text.size())};
  Pending pending;
  try {
    return ReadQelDb(reader, pending);
  } catch (const th::EParseError& e) {
    // Removes the half-read record before the message is shown.
    pending.RemoveAll();
    // Only the reader's own text can be quoted; the fragment stops at its end.
    const std::uint32_t at = e.text == reader.lower ? std::min(e.position, reader.length) : reader.length;
    // Some helpers are given a pointer into the middle of the text, so an error's position may
    // count from elsewhere. The fragment is then empty. Otherwise it is cut at the end of the
    // file: an error at 950 of 1000 characters shows 50.
    const std::u16string_view fragment(reader.lower + at, std::min(kFragmentLength, reader.length - at));
    std::u16string message = u"Error loading QELdb: ";
    message += e.message != nullptr ? e.message : u"";
    message += u"\r\nFragment with error: ";
    message += fragment;
    Box(message, u"Parse error", mb::kOk | mb::kIconError);
    return false;
  } catch (const th::EStringError& e) {
    pending.RemoveAll();
    Box(u"Error loading QELdb: " + e.text, u"Error", mb::kOk | mb::kIconError);
    return false;
  }
}
