// The made-up installation of the route loader's benchmark: its global and
// route track sections and a track database of repeated station patterns,
// streamed to disk so that writing it costs little memory.
#include "bench/synthetic_route.h"

#include <stdlib.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/utf16.h"
#include "route/msts/msts_paths.h"
#include "route/route_loader.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTile = 2048.0;

// Ids below this count belong to the global file and ids from it on to the route's own file.
// SectionOf and both section writers rely on that split, so the two ranges must not overlap.
constexpr std::uint32_t kGlobalSectionCount = 4000;
constexpr std::uint32_t kGlobalShapeCount = 2000;
// Route sections of dynamic track run on from the global section count: the
// straight between the reverse curves of a loop's second road, then the tails
// of the sidings.
constexpr std::uint32_t kLoopStraight = kGlobalSectionCount;
// The route file holds the loop straight (id 4000) and then 64 siding tails (4001 to 4064), 65
// sections in all.
constexpr std::uint32_t kSidingTailCount = 64;
constexpr std::uint32_t kRouteSectionCount = 1 + kSidingTailCount;

// Nodes of one station pattern and the items on them.
constexpr std::uint32_t kNodesPerUnit = 13;

// Global shapes the track uses (the first ten of the global file).
enum Shape : std::uint32_t {
  // The values are positions in the used[] table of WriteGlobalTsection, so moving a row there
  // changes the shape that the laid track refers to.
  kShapeStraight100 = 1,
  kShapeCurve150Left = 5,
  kShapeCurve150Right = 6,
  // The order of the paths matters beyond the shape itself: the branch pins of a junction and
  // flag2 of the pieces laid over it follow the same order.
  kShapePointsLeft = 7,   // paths: left-hand curve, straight; main route 1
  kShapePointsRight = 8,  // paths: straight, right-hand curve; main route 0
};

struct Section {
  // Measured along the track, so for a curve it is the arc: 150 m radius through 10 degrees gives
  // 26.1799 m.
  double length = 0;
  double radius = 0;  // 0 for a straight
  double angle = 0;   // radians, positive to the right
};

// Global sections 0-7 as the track uses them; the rest of the table is filler
// of plausible straights and curves.
struct GlobalSectionText {
  double length;
  double radius;
  double degrees;
};

// Gives the values as the file states them: a straight has radius 0, a curve has length 0 and its
// size in radius and degrees, negative to the left. SectionOf turns them into metres of track and
// radians.
GlobalSectionText GlobalSectionValues(std::uint32_t id) {
  static const GlobalSectionText kUsed[] = {{10, 0, 0},   {50, 0, 0},    {100, 0, 0},  {0, 500, -10},
                                            {0, 500, 10}, {25, 0, 0},    {0, 150, -10}, {0, 150, 10}};
  // The order of kUsed is fixed by the numbers written into the pieces and shapes: 2 is the 100 m
  // straight, 5 the 25 m straight through points, 6 and 7 the left and right 150 m curves.
  if (id < 8) return kUsed[id];
  // One filler id in three is a curve, odd ids turning right and even ids left. Id 9 becomes a
  // right-hand curve of radius 100 + 333 = 433 m and 1 + 9 = 10 degrees.
  if (id % 3 == 0) {
    const double degrees = 1 + id % 30;
    return {0, 100.0 + (id * 37) % 4900, id % 2 ? degrees : -degrees};
  }
  // Filler straights run from 5 to 499 m; id 8 gives 5 + 104 = 109 m.
  return {5.0 + (id * 13) % 495, 0, 0};
}

// With indexes 0 to 63 the tails are 100 to 226 m long. The siding items at 60 m and 140 m depend
// on the shortest: two arcs of 26.18 m and a 100 m tail make 152.36 m.
double SidingTailLength(std::uint32_t index) { return 100.0 + 2.0 * index; }

// The one source of geometry for laying pieces, placing items and writing the route's sections,
// which keeps the database in step with the section files. Ids above 4064 have no section in
// either file.
Section SectionOf(std::uint32_t id) {
  if (id < kGlobalSectionCount) {
    const GlobalSectionText s = GlobalSectionValues(id);
    if (s.radius != 0) return {s.radius * kPi * std::fabs(s.degrees) / 180.0, s.radius, s.degrees * kPi / 180.0};
    return {s.length, 0, 0};
  }
  // 250 m of the straight road less four turnout arcs of 150 m radius and 10 degrees.
  if (id == kLoopStraight) return {145.8111, 0, 0};
  // Id 4001 is tail index 0, since the loop straight takes the first route id.
  return {SidingTailLength(id - kLoopStraight - 1), 0, 0};
}

// A point of the track in absolute metres: east, north, height and heading.
struct Point {
  double east = 0;
  double north = 0;
  double y = 0;
  double heading = 0;
};

// Brings an angle into the range above -pi up to and including pi, a full turn at a time, so a
// heading of 3 pi / 2 becomes -pi / 2.
double Fold(double angle) {
  while (angle > kPi) angle -= 2 * kPi;
  while (angle <= -kPi) angle += 2 * kPi;
  return angle;
}

// d metres into a section that starts at p: v ahead, u to the left.
Point PointInSection(const Point& p, const Section& s, double d) {
  // The share of the section covered, held at 1 so that a curve does not turn past its end; a
  // section of no length gives 0 instead of a division by zero.
  const double t = s.length > 0 ? std::min(d / s.length, 1.0) : 0.0;
  const double a = s.angle * t;
  double u = 0;
  double v = d;
  // On a curve both offsets come from the angle turned so far. A whole 150 m, 10 degree arc gives
  // v = 26.0472 and u = 2.2788, which is why the second road of a loop lies about 4.56 m beside
  // the first after two arcs.
  if (s.radius != 0) {
    v = s.radius * std::sin(std::fabs(a));
    u = s.radius * (1 - std::cos(a));
    // The cosine loses the sign of the turn, so a right-hand curve has to move the point to the
    // right here.
    if (a > 0) u = -u;
  }
  // Heading 0 is north and grows clockwise, so ahead is (sin, cos) and left is (-cos, sin) in east
  // and north. The height is carried over unchanged, which keeps the line level.
  return {p.east - u * std::cos(p.heading) + v * std::sin(p.heading),
          p.north + u * std::sin(p.heading) + v * std::cos(p.heading), p.y, p.heading + a};
}

// Buffered UTF-16LE output of ASCII text: a byte-order mark first, every
// "\n" written as CR LF.
class Utf16Writer {
 public:
  explicit Utf16Writer(const fs::path& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) throw std::runtime_error("cannot write " + path.string());
    static const unsigned char kBom[] = {0xFF, 0xFE};
    std::fwrite(kBom, 1, 2, file_);
    // The count includes the byte-order mark, so that Close gives the size of the file and not
    // just of its text.
    bytes_ = 2;
  }
  ~Utf16Writer() { Close(); }
  Utf16Writer(const Utf16Writer&) = delete;
  Utf16Writer& operator=(const Utf16Writer&) = delete;

  // Text gathers until it passes 1 MiB and is then encoded in one go, so memory stays bounded
  // however many nodes the database has.
  void Put(std::string_view text) {
    text_.append(text);
    if (text_.size() > (1u << 20)) Flush();
  }
  // One call may format at most 511 characters. Longer output throws instead of being cut short,
  // so long records must be split over several calls, as Vector does with one call per piece.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof line) throw std::runtime_error("line too long");
    Put(std::string_view(line, static_cast<std::size_t>(n)));
  }
  // May be called again: the null file pointer makes a second call, such as the one from the
  // destructor, just return the count.
  std::uintmax_t Close() {
    if (file_) {
      Flush();
      std::fclose(file_);
      file_ = nullptr;
    }
    return bytes_;
  }

 private:
  void Flush() {
    std::string bytes;
    bytes.reserve(text_.size() * 2 + text_.size() / 8);
    for (const char c : text_) {
      // The length 2 is needed because the text holds a zero byte, which would otherwise end it
      // after the CR. The newline itself follows as an ordinary character.
      if (c == '\n') bytes.append("\r\0", 2);
      // The character becomes the low byte and zero the high byte, which is correct UTF-16LE only
      // for ASCII; names written through here must stay within it.
      bytes.push_back(c);
      bytes.push_back('\0');
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    bytes_ += bytes.size();
    text_.clear();
  }

  std::FILE* file_;
  std::string text_;
  std::uintmax_t bytes_ = 0;
};

// Numbers as MSTS writes them.
std::string Pos(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string s = text;
  // The format leaves a decimal point in the text, so the trimming stops there at the latest and
  // cannot eat the zeros of a whole number.
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  // A tiny negative value rounds to -0.0000 and would be left as -0.
  return s == "-0" ? "0" : s;
}

std::string Num(double value) {
  // Rounding leftovers of the trigonometry, such as 1e-17 for a heading due north, are written as
  // a plain 0 instead of in exponent form.
  if (std::fabs(value) < 5e-7) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

// A position as a tile and metres from the centre of that tile, from -1024 up to but not including
// 1024.
struct Tiled {
  int tileX;
  int tileZ;
  double x;
  double z;
};

Tiled ToTile(double east, double north) {
  // Adding half a tile puts the origin at the tile's centre, and floor, unlike a bare cast, is
  // right for negative tiles. East 14348.5 gives tile 7 and x 12.5.
  const int tx = static_cast<int>(std::floor((east + 1024) / kTile));
  const int tz = static_cast<int>(std::floor((north + 1024) / kTile));
  return {tx, tz, east - tx * kTile, north - tz * kTile};
}

void WriteGlobalTsection(const fs::path& path, std::uintmax_t& bytes) {
  Utf16Writer w(path);
  w.Put("SIMISA@@@@@@@@@@JINX0T0t______\n\n_INFO ( Track sections of the loader benchmark )\n");
  w.Printf("TrackSections ( %u\n", kGlobalSectionCount);
  for (std::uint32_t id = 0; id < kGlobalSectionCount; ++id) {
    const GlobalSectionText s = GlobalSectionValues(id);
    w.Printf("TrackSection ( %u\n\tSectionSize ( 1.5 %s )\n", id, Num(s.length).c_str());
    if (s.radius != 0) w.Printf("\tSectionCurve ( %s %s )\n", Num(s.radius).c_str(), Num(s.degrees).c_str());
    w.Put(")\n");
  }
  w.Printf(")\nTrackShapes ( %u\n", kGlobalShapeCount);
  struct UsedShape {
    const char* file;
    std::vector<std::uint32_t> paths;
    int mainRoute;
  };
  // The index is the shape id. The paths are section ids, and a main route of -1 marks plain
  // track, for which no MainRoute line is written.
  const UsedShape used[] = {{"S1t10mStrt.s", {0}, -1},        {"S1t100mStrt.s", {2}, -1},
                            {"S1t50mStrt.s", {1}, -1},        {"S1tCrv500r10dLft.s", {3}, -1},
                            {"S1tCrv500r10dRgt.s", {4}, -1},  {"S1tCrv150r10dLft.s", {6}, -1},
                            {"S1tCrv150r10dRgt.s", {7}, -1},  {"S1tPnt10dLft.s", {6, 5}, 1},
                            {"S1tPnt10dRgt.s", {5, 7}, 0},    {"S1tPnt3Way10d.s", {6, 5, 7}, 1}};
  for (std::uint32_t id = 0; id < kGlobalShapeCount; ++id) {
    std::vector<std::uint32_t> paths;
    int mainRoute = -1;
    std::string file;
    if (id < 10) {
      paths = used[id].paths;
      mainRoute = used[id].mainRoute;
      file = used[id].file;
    } else if (id % 10 == 0) {
      // The remainder plus 8 keeps filler shapes on the filler sections 8 to 3999; shape 10 gets
      // sections 78 and 118.
      paths = {8 + (id * 7) % (kGlobalSectionCount - 8), 8 + (id * 11) % (kGlobalSectionCount - 8)};
      mainRoute = 0;
      file = "SynthPoints" + std::to_string(id) + ".s";
    } else {
      paths = {8 + (id * 7) % (kGlobalSectionCount - 8)};
      file = "SynthTrack" + std::to_string(id) + ".s";
    }
    w.Printf("TrackShape ( %u\n\tFileName ( %s )\n\tNumPaths ( %zu )\n", id, file.c_str(), paths.size());
    if (mainRoute >= 0) w.Printf("\tMainRoute ( %d )\n\tClearanceDist ( 26 )\n", mainRoute);
    for (const std::uint32_t section : paths) w.Printf("\tSectionIdx ( 1 0 0 0 0 %u )\n", section);
    w.Put(")\n");
  }
  w.Put(")\n");
  // Closing flushes the last text, so only now is the count complete.
  bytes += w.Close();
}

void WriteRouteTsection(const fs::path& path, std::uintmax_t& bytes) {
  Utf16Writer w(path);
  w.Printf("SIMISA@@@@@@@@@@JINX0T0t______\n\nTrackSections ( %u\n", kRouteSectionCount);
  for (std::uint32_t i = 0; i < kRouteSectionCount; ++i) {
    const std::uint32_t id = kLoopStraight + i;
    // The length goes out with four decimals. The section lengths used here have no more than
    // that, so the file states exactly what SectionOf lays.
    w.Printf("\tTrackSection ( \n\t\tSectionCurve ( 0 ) %u %s 0 \n\t)\n", id, Pos(SectionOf(id).length).c_str());
  }
  // The path table gives the shape the same number as its single section, which is why dynamic
  // pieces in WriteTdb name one id twice.
  w.Printf(")\nSectionIdx ( %u\n", kRouteSectionCount);
  for (std::uint32_t i = 0; i < kRouteSectionCount; ++i)
    w.Printf("\tTrackPath ( %u 1 %u ) \n", kLoopStraight + i, kLoopStraight + i);
  w.Put(")\n");
  bytes += w.Close();
}

// One piece of a vector node, with its start as laid.
struct Piece {
  std::uint32_t section;
  std::uint32_t shape;
  std::uint32_t uid;
  // 1 on a piece that enters points from the branch side, as at the end of a loop road, and 0 on
  // the other pieces.
  std::uint32_t flag1;
  // On a piece leaving points by a branch, the place of its path in the shape counted from 1: the
  // straight of the left-hand points is their second path and gets 2. Pieces entering from the
  // branch side have 0, plain track 1.
  std::uint32_t flag2;
  Point start;
};

struct Pin {
  std::uint32_t node;
  std::uint32_t direction;  // 1: the linked node is met at its start, 0 at its end
};

// The track database writer: nodes go straight to the .tdb, items to a
// temporary file that is appended as the item table once the nodes are done.
class TdbWriter {
 public:
  // Both counts are needed up front because the node count stands in the header, before the first
  // node. The caller must then write exactly that many nodes; Finish checks the items.
  TdbWriter(const fs::path& path, std::uint32_t nodeCount, std::uint32_t itemCount)
      : tdb_(path), items_(std::tmpfile()) {
    if (!items_) throw std::runtime_error("no temporary file");
    tdb_.Printf("SIMISA@@@@@@@@@@JINX0T0t______\n\nTrackDB (\n\tSerial ( 1 )\n\tTrackNodes ( %u\n", nodeCount);
    itemCount_ = itemCount;
  }
  ~TdbWriter() {
    if (items_) std::fclose(items_);
  }

  // Numbers run from 1 over the whole database. A node and the pieces laid over its points share
  // one number, so the caller draws it once and passes it to both.
  std::uint32_t NewUid() { return ++uid_; }

  // Lays the pieces (section, shape, uid, flag1, flag2) from the cursor on; the cursor ends at their end.
  std::vector<Piece> Lay(Point& cursor, std::vector<Piece> pieces) {
    // Each piece starts where the one before ended, so a node has no gaps. The heading is folded
    // before it is stored, since Vector writes it as it stands.
    for (Piece& p : pieces) {
      cursor.heading = Fold(cursor.heading);
      p.start = cursor;
      const Section s = SectionOf(p.section);
      cursor = PointInSection(cursor, s, s.length);
    }
    cursor.heading = Fold(cursor.heading);
    return pieces;
  }

  void End(std::uint32_t id, const Point& at, double outward, std::uint32_t uid, Pin pin) {
    tdb_.Printf("\t\tTrackNode ( %u\n\t\t\tTrEndNode ( 0 )\n", id);
    Location(at, outward, uid, 0);
    Pins({pin}, {});
  }

  // The branches must come in the path order of the shape: left-hand points list the turnout
  // first, right-hand points the straight. Signals pick a branch by this same order.
  void Junction(std::uint32_t id, std::uint32_t shape, const Point& at, double towardTrunk, std::uint32_t uid,
                Pin trunk, const std::vector<Pin>& branches) {
    tdb_.Printf("\t\tTrackNode ( %u\n\t\t\tTrJunctionNode ( 0 %u 0 )\n", id, shape);
    Location(at, towardTrunk, uid, 0);
    Pins({trunk}, branches);
  }

  // An item on the vector node being built, at an offset along it.
  struct ItemSpec {
    enum Kind { Signal, SpeedPost, Milepost, Platform, Siding, LevelCrossing } kind;
    double offset;
    const char* text = "";         // signal type, or platform and siding name
    const char* station = "";
    std::uint32_t direction = 0;   // signal direction; speed posts: 0 along the node, 1 against
    std::uint32_t flags = 0;       // speed post flags
    double value = 0;              // speed or milepost
    std::uint32_t dirJunction = 0; // a signal's junction ahead (0 for none)
    std::uint32_t dirBranch = 0;
    int other = 0;                 // a platform or siding end: the other end's place relative to this one
  };

  void Vector(std::uint32_t id, const std::vector<Piece>& pieces, Pin in, Pin out,
              const std::vector<ItemSpec>& items) {
    tdb_.Printf("\t\tTrackNode ( %u\n\t\t\tTrVectorNode (\n\t\t\t\tTrVectorSections ( %zu", id, pieces.size());
    for (const Piece& p : pieces) {
      const Tiled t = ToTile(p.start.east, p.start.north);
      tdb_.Printf(" %u %u %d %d %u %u %u 00 %d %d %s %s %s 0 %s 0", p.section, p.shape, t.tileX, t.tileZ, p.uid,
                  p.flag1, p.flag2, t.tileX, t.tileZ, Pos(t.x).c_str(), Pos(p.start.y).c_str(), Pos(t.z).c_str(),
                  Num(p.start.heading).c_str());
    }
    tdb_.Put(" )\n");
    if (!items.empty()) {
      tdb_.Printf("\t\t\t\tTrItemRefs ( %zu\n", items.size());
      // The ids are foretold here and handed out by Item at the end of the method. They match only
      // while nothing else takes an item id in between and both loops keep the same order.
      for (std::size_t i = 0; i < items.size(); ++i) tdb_.Printf("\t\t\t\t\tTrItemRef ( %zu )\n", nextItem_ + i);
      tdb_.Put("\t\t\t\t)\n");
    }
    tdb_.Put("\t\t\t)\n");
    Pins({in}, {out});
    for (const ItemSpec& item : items) Item(pieces, item);
  }

  std::uintmax_t Finish() {
    // Guards kItemsPerUnit and kItemsOnStart: adding an item to the pattern without raising the
    // constant fails here instead of writing a wrong table size.
    if (nextItem_ != itemCount_) throw std::logic_error("item count");
    tdb_.Printf("\t)\n\tTrItemTable ( %u\n", itemCount_);
    // Also required by stdio when a stream turns from writing to reading. The items were kept as
    // plain ASCII and get their UTF-16 form and CR LF on the way through Put.
    std::rewind(items_);
    char chunk[1 << 16];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, items_)) > 0) tdb_.Put(std::string_view(chunk, n));
    tdb_.Put("\t)\n)\n");
    return tdb_.Close();
  }

 private:
  void Location(const Point& at, double heading, std::uint32_t uid, std::uint32_t flag1) {
    const Tiled t = ToTile(at.east, at.north);
    tdb_.Printf("\t\t\tUiD ( %d %d %u %u %d %d %s %s %s 0 %s 0 )\n", t.tileX, t.tileZ, uid, flag1, t.tileX, t.tileZ,
                Pos(t.x).c_str(), Pos(at.y).c_str(), Pos(t.z).c_str(), Num(Fold(heading)).c_str());
  }

  // The pin lists close the node, so this must be the last thing written for it.
  void Pins(const std::vector<Pin>& in, const std::vector<Pin>& out) {
    tdb_.Printf("\t\t\tTrPins ( %zu %zu\n", in.size(), out.size());
    for (const Pin& p : in) tdb_.Printf("\t\t\t\tTrPin ( %u %u )\n", p.node, p.direction);
    for (const Pin& p : out) tdb_.Printf("\t\t\t\tTrPin ( %u %u )\n", p.node, p.direction);
    tdb_.Put("\t\t\t)\n\t\t)\n");
  }

  void ItemPrintf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    std::vfprintf(items_, format, args);
    va_end(args);
  }

  // Finds the piece that holds the offset by taking off the lengths before it, then works out the
  // point within that piece. Offset 60 on the first loop road is 35 m into its second piece.
  void Item(const std::vector<Piece>& pieces, const ItemSpec& item) {
    const std::size_t id = nextItem_++;
    double d = item.offset;
    Point at;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Section s = SectionOf(pieces[i].section);
      // An offset right on a joint belongs to the next piece: 225 on the first road comes out as 0
      // m into the fourth. The last piece takes whatever is left, so a point is found in a node
      // with pieces.
      if (d < s.length || i + 1 == pieces.size()) {
        at = PointInSection(pieces[i].start, s, d);
        break;
      }
      d -= s.length;
    }
    const double heading = Fold(at.heading);
    const Tiled r = ToTile(at.east, at.north);
    const std::string rdata = "\t\t\tTrItemRData ( " + Pos(r.x) + " " + Pos(at.y) + " " + Pos(r.z) + " " +
                              std::to_string(r.tileX) + " " + std::to_string(r.tileZ) + " )\n";
    // Posts and crossings stand 3 m to the right of the track.
    const Tiled p = ToTile(at.east + 3 * std::cos(heading), at.north - 3 * std::sin(heading));
    const std::string pdata = "\t\t\tTrItemPData ( " + Pos(p.x) + " " + Pos(p.z) + " " + std::to_string(p.tileX) +
                              " " + std::to_string(p.tileZ) + " )\n";
    const std::string offset = Pos(item.offset);
    switch (item.kind) {
      case ItemSpec::Signal: {
        // A signal along the node gets the track's heading turned by half a circle, one against it
        // the heading itself. On track due north that is 3.141593 and 0.
        const double angle = Fold(item.direction == 0 ? heading + kPi : heading);
        ItemPrintf("\t\tSignalItem (\n\t\t\tTrItemId ( %zu )\n\t\t\tTrItemSData ( %s 00000002 )\n%s", id,
                   offset.c_str(), rdata.c_str());
        ItemPrintf("\t\t\tTrSignalType ( 00000000 %u %s %s )\n", item.direction, Num(angle).c_str(), item.text);
        // Node id 0 is not used, since ids start at 1, so it can stand for a signal without a
        // junction.
        if (item.dirJunction != 0)
          ItemPrintf("\t\t\tTrSignalDirs ( 1\n\t\t\t\tTrSignalDir ( %u 1 %u 0 )\n\t\t\t)\n", item.dirJunction,
                     item.dirBranch);
        ItemPrintf("\t\t)\n");
        break;
      }
      case ItemSpec::SpeedPost:
      case ItemSpec::Milepost: {
        // Mileposts share this record and differ from speed posts only in their flags and value.
        const double angle = Fold(item.direction == 0 ? kPi / 2 - heading : -kPi / 2 - heading);
        ItemPrintf("\t\tSpeedPostItem (\n\t\t\tTrItemId ( %zu )\n\t\t\tTrItemSData ( %s 00000000 )\n%s%s", id,
                   offset.c_str(), rdata.c_str(), pdata.c_str());
        ItemPrintf("\t\t\tSpeedpostTrItemData ( %u %s %s )\n\t\t)\n", item.flags, Num(item.value).c_str(),
                   Num(angle).c_str());
        break;
      }
      case ItemSpec::Platform:
        ItemPrintf("\t\tPlatformItem (\n\t\t\tTrItemId ( %zu )\n\t\t\tTrItemSData ( %s 00000000 )\n%s", id,
                   offset.c_str(), rdata.c_str());
        ItemPrintf("\t\t\tPlatformName ( \"%s\" )\n\t\t\tStation ( \"%s\" )\n", item.text, item.station);
        ItemPrintf("\t\t\tPlatformMinWaitingTime ( 60 )\n\t\t\tPlatformNumPassengersWaiting ( 20 )\n");
        // The two ends name each other by item id. Items 3 and 4, the first platform, have other =
        // 1 and -1 and so point to 4 and 3; the two specs must stay neighbours in the list.
        ItemPrintf("\t\t\tPlatformTrItemData ( %s %zu )\n\t\t)\n", item.other > 0 ? "00000000" : "ffff0000",
                   id + item.other);
        break;
      case ItemSpec::Siding:
        ItemPrintf("\t\tSidingItem (\n\t\t\tTrItemId ( %zu )\n\t\t\tTrItemSData ( %s 00000000 )\n%s", id,
                   offset.c_str(), rdata.c_str());
        ItemPrintf("\t\t\tSidingTrItemData ( %s %zu )\n\t\t\tSidingName ( \"%s\" )\n\t\t)\n",
                   item.other > 0 ? "00000000" : "ffff0000", id + item.other, item.text);
        break;
      case ItemSpec::LevelCrossing:
        ItemPrintf("\t\tLevelCrItem (\n\t\t\tTrItemId ( %zu )\n\t\t\tTrItemSData ( %s 00000000 )\n%s%s\t\t)\n", id,
                   offset.c_str(), rdata.c_str(), pdata.c_str());
        break;
    }
  }

  Utf16Writer tdb_;
  std::FILE* items_;
  std::uint32_t itemCount_ = 0;
  std::size_t nextItem_ = 0;
  std::uint32_t uid_ = 0;
};

using Spec = TdbWriter::ItemSpec;

constexpr std::uint32_t kItemsOnStart = 2;
// By node of the pattern: 4 on each loop road, 6 on b+4, 2 on the first siding, 2 on b+8, 2 on the
// second siding and 4 on b+12.
constexpr std::uint32_t kItemsPerUnit = 24;

// Node ids: 1 the south end, 2 the line to the first station; station k takes
// the 13 ids from 3 + 13 k; the north end comes last.
void WriteTdb(const fs::path& path, std::uint32_t units, std::uintmax_t& bytes, std::uint32_t& nodeCount,
              std::uint32_t& itemCount) {
  // The three extra nodes are the two ends and the first line. Two stations give 3 + 26 = 29 nodes
  // and 2 + 48 = 50 items.
  nodeCount = 3 + kNodesPerUnit * units;
  itemCount = kItemsOnStart + kItemsPerUnit * units;
  TdbWriter w(path, nodeCount, itemCount);

  // The line runs north in tile column x 7 from tile z -1500 on.
  Point cursor{7 * kTile + 12.5, -1500 * kTile - 900, 50, 0};
  const double origin = cursor.north;
  std::uint32_t uid = w.NewUid();
  const std::uint32_t firstStation = 3;
  w.End(1, cursor, kPi, uid, {2, 1});
  std::vector<Piece> pieces = {{2, kShapeStraight100, uid, 0, 1, {}}};
  for (int i = 1; i < 10; ++i) pieces.push_back({2, kShapeStraight100, w.NewUid(), 0, 1, {}});
  // Laying moves the cursor 1000 m north, to the first station's points.
  w.Vector(2, w.Lay(cursor, pieces), {1, 1}, {firstStation, 1},
           {{Spec::Milepost, 10, "", "", 0, 0, 0.0}, {Spec::SpeedPost, 50, "", "", 0, 2, 120}});

  const std::uint32_t s = kShapeStraight100;
  for (std::uint32_t k = 0; k < units; ++k) {
    const std::uint32_t b = firstStation + kNodesPerUnit * k;
    // Either the next station's first points or the north end. Both are met at their start, so the
    // last line can use the same pin direction for the two cases.
    const std::uint32_t next = k + 1 < units ? b + kNodesPerUnit : nodeCount;
    const std::string station = "Station " + std::to_string(k + 1);
    const std::string platform1 = station + " 1";
    const std::string platform2 = station + " 2";
    const std::string sidingA = "Siding " + std::to_string(k + 1) + "A";
    const std::string sidingB = "Siding " + std::to_string(k + 1) + "B";
    // The distance from the south end to J_a. A station pattern advances 250 + 500 + 525 + 525 =
    // 1800 m, so the values run 1, 2.8, 4.6 and so on.
    const double milepost = std::round((cursor.north - origin) / 100.0) / 10.0;  // km, one decimal

    // The passing loop: J_a (b) left-hand points, roads b+1 (straight) and
    // b+2 (turnout, reverse curves, dynamic straight), J_b (b+3) right-hand points.
    const Point ja = cursor;
    // Both junction numbers are drawn before the roads are laid, because the end pieces of both
    // roads carry them.
    const std::uint32_t uidA = w.NewUid();
    const std::uint32_t uidB = w.NewUid();
    w.Junction(b, kShapePointsLeft, ja, ja.heading + kPi, uidA, {b - 1, 0}, {{b + 2, 1}, {b + 1, 1}});
    // The roads are laid from copies of the same point, while the main cursor waits at J_a until
    // the loop is done.
    Point road = ja;
    const std::vector<Piece> road1 = w.Lay(road, {{5, kShapePointsLeft, uidA, 0, 2, {}},
                                                  {2, s, w.NewUid(), 0, 1, {}},
                                                  {2, s, w.NewUid(), 0, 1, {}},
                                                  {5, kShapePointsRight, uidB, 1, 0, {}}});
    w.Vector(b + 1, road1, {b, 0}, {b + 3, 0},
             {{Spec::Signal, 40, "sample_home", "", 1},
              {Spec::Platform, 60, platform1.c_str(), station.c_str(), 0, 0, 0, 0, 0, 1},
              {Spec::Platform, 210, platform1.c_str(), station.c_str(), 0, 0, 0, 0, 0, -1},
              {Spec::Signal, 225, "sample_home", "", 0}});
    // J_b is taken from the straight road. The second road reaches the same point to within
    // rounding, because its four arcs advance 4 x 26.0472 m and its straight the remaining
    // 145.8111 m.
    const Point jb = road;
    road = ja;
    // The last piece is the left-hand curve although the points' second path curves right: the
    // road runs through it from the branch end, which reverses the turn.
    const std::vector<Piece> road2 = w.Lay(road, {{6, kShapePointsLeft, uidA, 0, 1, {}},
                                                  {7, kShapeCurve150Right, w.NewUid(), 0, 1, {}},
                                                  {kLoopStraight, kLoopStraight, w.NewUid(), 0, 1, {}},
                                                  {7, kShapeCurve150Right, w.NewUid(), 0, 1, {}},
                                                  {6, kShapePointsRight, uidB, 1, 0, {}}});
    w.Vector(b + 2, road2, {b, 0}, {b + 3, 0},
             {{Spec::Signal, 56, "sample_home", "", 1},
              {Spec::Platform, 70, platform2.c_str(), station.c_str(), 0, 0, 0, 0, 0, 1},
              {Spec::Platform, 190, platform2.c_str(), station.c_str(), 0, 0, 0, 0, 0, -1},
              {Spec::Signal, 195, "sample_home", "", 0}});
    w.Junction(b + 3, kShapePointsRight, jb, jb.heading, uidB, {b + 4, 1}, {{b + 1, 0}, {b + 2, 0}});

    // b+4 on to J_c (b+5), right-hand points with the siding b+6 to its buffer b+7.
    cursor = jb;
    const std::uint32_t uidC = w.NewUid();
    const std::vector<Piece> line1 = w.Lay(cursor, {{2, s, w.NewUid(), 0, 1, {}},
                                                    {2, s, w.NewUid(), 0, 1, {}},
                                                    {2, s, w.NewUid(), 0, 1, {}},
                                                    {2, s, w.NewUid(), 0, 1, {}},
                                                    {2, s, w.NewUid(), 0, 1, {}}});
    // Two signals stand at the same spot against the direction of the node, facing J_b, one for
    // each of its branches: 0 is the straight road b+1 and 1 the second road b+2.
    w.Vector(b + 4, line1, {b + 3, 1}, {b + 5, 1},
             {{Spec::Signal, 20, "sample_home", "", 1, 0, 0, b + 3, 0},
              {Spec::Signal, 20, "sample_home", "", 1, 0, 0, b + 3, 1},
              {Spec::SpeedPost, 100, "", "", 0, 2, 80},
              {Spec::Milepost, 250, "", "", 0, 0, milepost},
              {Spec::LevelCrossing, 300},
              {Spec::Signal, 480, "sample_home", "", 0}});
    const Point jc = cursor;
    w.Junction(b + 5, kShapePointsRight, jc, jc.heading + kPi, uidC, {b + 4, 0}, {{b + 8, 1}, {b + 6, 1}});
    Point siding = jc;
    const std::uint32_t bufferA = w.NewUid();
    // A right and a left arc bring the siding back parallel to the line, then the tail ends at the
    // buffer, whose number is shared with that last piece.
    const std::vector<Piece> sidingPieces1 =
        w.Lay(siding, {{7, kShapePointsRight, uidC, 0, 2, {}},
                       {6, kShapeCurve150Left, w.NewUid(), 0, 1, {}},
                       {kLoopStraight + 1 + k % kSidingTailCount, kLoopStraight + 1 + k % kSidingTailCount, bufferA,
                        0, 1, {}}});
    w.Vector(b + 6, sidingPieces1, {b + 5, 0}, {b + 7, 1},
             {{Spec::Siding, 60, sidingA.c_str(), "", 0, 0, 0, 0, 0, 1},
              {Spec::Siding, 140, sidingA.c_str(), "", 0, 0, 0, 0, 0, -1}});
    w.End(b + 7, siding, siding.heading, bufferA, {b + 6, 0});

    // b+8 on to J_d (b+9), left-hand points with the siding b+10 to its buffer b+11.
    const std::uint32_t uidD = w.NewUid();
    pieces = {{5, kShapePointsRight, uidC, 0, 1, {}}};
    for (int i = 0; i < 5; ++i) pieces.push_back({2, s, w.NewUid(), 0, 1, {}});
    const std::vector<Piece> line2 = w.Lay(cursor, pieces);
    w.Vector(b + 8, line2, {b + 5, 0}, {b + 9, 1},
             {{Spec::SpeedPost, 100, "", "", 0, 2 | 32, 100}, {Spec::SpeedPost, 101, "", "", 0, 2 | 64, 70}});
    const Point jd = cursor;
    w.Junction(b + 9, kShapePointsLeft, jd, jd.heading + kPi, uidD, {b + 8, 0}, {{b + 10, 1}, {b + 12, 1}});
    siding = jd;
    const std::uint32_t bufferB = w.NewUid();
    // Half the table away from the first siding's tail, so the two sidings of a station differ in
    // length: station 0 gets 100 m and 164 m.
    const std::uint32_t tailB = kLoopStraight + 1 + (k + kSidingTailCount / 2) % kSidingTailCount;
    const std::vector<Piece> sidingPieces2 = w.Lay(siding, {{6, kShapePointsLeft, uidD, 0, 1, {}},
                                                           {7, kShapeCurve150Right, w.NewUid(), 0, 1, {}},
                                                           {tailB, tailB, bufferB, 0, 1, {}}});
    w.Vector(b + 10, sidingPieces2, {b + 9, 0}, {b + 11, 1},
             {{Spec::Siding, 60, sidingB.c_str(), "", 0, 0, 0, 0, 0, 1},
              {Spec::Siding, 140, sidingB.c_str(), "", 0, 0, 0, 0, 0, -1}});
    w.End(b + 11, siding, siding.heading, bufferB, {b + 10, 0});

    // b+12 on to the next station's J_a, or to the north end.
    pieces = {{5, kShapePointsLeft, uidD, 0, 2, {}}};
    for (int i = 0; i < 5; ++i) pieces.push_back({2, s, w.NewUid(), 0, 1, {}});
    const std::vector<Piece> line3 = w.Lay(cursor, pieces);
    const bool last = next == nodeCount;
    // The last signal looks ahead to branch 1 of the next J_a, its straight road. At the north end
    // there is no junction, so the 0 leaves the direction out.
    w.Vector(b + 12, line3, {b + 9, 0}, {next, 1},
             {{Spec::Signal, 30, "sample_shunt", "", 1},
              {Spec::Signal, 200, "sample_dist", "", 0},
              {Spec::SpeedPost, 300, "", "", 1, 2, 60},
              {Spec::Signal, 500, "sample_home", "", 0, 0, 0, last ? 0 : next, 1}});
  }
  w.End(nodeCount, cursor, cursor.heading, w.NewUid(), {nodeCount - 1, 0});
  bytes += w.Finish();
}

struct Installation {
  SyntheticRoute route;
  ~Installation() {
    std::error_code ignored;
    // An installation whose folder was never set has nothing to remove. The error code keeps a
    // failed removal from throwing out of a destructor.
    if (!route.mstsFolder.empty()) fs::remove_all(route.mstsFolder, ignored);
  }
};

// Builds the folder tree first, then the route file, the copied signal files, both section files
// and the database. The last three add to fileBytes; the route file is not counted.
SyntheticRoute Write(std::uint32_t nodeCount) {
  std::string folder = (fs::temp_directory_path() / "qel-synthetic-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so folder holds the real name only after the
  // call.
  if (!::mkdtemp(folder.data())) throw std::runtime_error("mkdtemp failed");
  SyntheticRoute route;
  route.mstsFolder = folder;
  route.routeDir = u"SYNTH";
  route.fileName = u"synth";
  const fs::path routePath = route.mstsFolder / "ROUTES" / "SYNTH";
  fs::create_directories(route.mstsFolder / "GLOBAL");
  fs::create_directories(routePath);
  {
    Utf16Writer trk(routePath / "SYNTH.trk");
    trk.Put("SIMISA@@@@@@@@@@JINX0r1t______\n\nTr_RouteFile (\n\tRouteID ( SYNTH )\n\tName ( \"Synthetic\" )\n"
            "\tFileName ( synth )\n\tSpeedLimit ( 44.444443 )\n)\n");
  }
  // The signal items name the sample line's types; its configuration and
  // scripts serve them unchanged.
  const fs::path sampleRoute = QEL_SAMPLE_ROUTE_FOLDER;
  for (const char* file : {"sigcfg.dat", "sigscr.dat"}) fs::copy_file(sampleRoute / file, routePath / file);
  WriteGlobalTsection(route.mstsFolder / "GLOBAL" / "tsection.dat", route.fileBytes);
  WriteRouteTsection(routePath / "tsection.dat", route.fileBytes);
  // Rounds to the nearest whole number of stations: 1000 gives (997 + 6) / 13 = 77, which makes
  // 1004 nodes. The test keeps small requests at one station and the unsigned subtraction from
  // wrapping.
  const std::uint32_t units = nodeCount > 3 + kNodesPerUnit ? (nodeCount - 3 + kNodesPerUnit / 2) / kNodesPerUnit : 1;
  WriteTdb(routePath / "synth.tdb", units, route.fileBytes, route.nodeCount, route.itemCount);
  return route;
}

}  // namespace

const SyntheticRoute& SyntheticRouteOfSize(std::uint32_t nodeCount) {
  // Keyed by the size asked for, not the size made, so 99 and 100 give two installations of 94
  // nodes each. The static map is destroyed at exit, which removes the folders.
  static std::map<std::uint32_t, std::unique_ptr<Installation>> written;
  std::unique_ptr<Installation>& entry = written[nodeCount];
  if (!entry) {
    entry = std::make_unique<Installation>();
    entry->route = Write(nodeCount);
  }
  // The reference stays valid as further sizes are added, since the installation sits on the heap
  // and its entry is never erased.
  return entry->route;
}

void UseRoute(const std::filesystem::path& msts, std::u16string_view routeDir, std::u16string_view fileName) {
  // Static because routeContext keeps pointing at them after the call. They are reused, so a
  // second call redirects the globals and only one route is current at a time.
  static RouteFileNames names;
  static RouteContext context;
  names.fileName = fileName;
  context.names = &names;
  routeContext = &context;
  // Must be set before routeFolder, which is built from it. Both end in a backslash, so file names
  // can be appended directly.
  mstsFolder = platform::FromUtf8(msts.string()) + u"\\";
  routeFolder = mstsFolder + u"ROUTES\\" + std::u16string(routeDir) + u"\\";
}
