// The route data file: the writer's exact bytes against a golden file, the
// backups and failures of saving, the refused file names, a save-and-load
// cycle and the reader's tolerance on the sample route (its layout is in
// sample/README.md), and the sample installation's own route data file.
#include "route/data/route_data_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "platform/wide_format.h"
#include "route/data/route_data.h"
#include "route/data/route_points.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_data_modified.h"
#include "route/route_loader.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_net_link.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"
#include "route/track/track_queries.h"
#include "route/track_fixture.h"
#include "support/fake_console.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FakeConsole;
using testsupport::ReadBytes;
using testsupport::U16;
using testsupport::U8;

// Found through the path this source was compiled from, so the source tree has to be there when
// the tests run.
const fs::path kGoldenFolder = fs::path(__FILE__).parent_path() / "golden";
constexpr const char* kHeaderLine = "SIMISA@@@@@@@@@@JINX1R0t______\n";

// Gives the low byte of each unit first, so the byte order mark U+FEFF becomes FF FE.
std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

// Takes X with the sign the file uses and stores it negated, as positions in memory have the
// opposite sign. No node is set, so the result suits the writer tests, which have no track. For a
// junction the branch number goes into sectionIndex.
TrackPosition At(std::int16_t tileX, std::int16_t tileZ, float fileX, float y, float z, std::uint8_t direction = 0,
                 std::uint32_t branch = 0) {
  TrackPosition p;
  p.position = {tileX, tileZ, -fileX, y, z};
  p.direction = direction;
  p.sectionIndex = branch;
  return p;
}

// The route data lives in globals shared by all the tests, so each fixture clears it both before
// and after a test. The modified flag is cleared as well, since several tests check its exact
// value.
void ResetRouteData() {
  ClearRouteData();
  ClearJunctionDefaults();
  FreeSignalUnits();
  routeDataModified = 0;
}

// ---- the writer, in a route folder of its own without a track ----

class RouteDataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRouteData();
    routeFolder = dir_.wide();
    // The context points to names_, so a test can change names_.fileName and the next save or load
    // sees it.
    context_.names = &names_;
    names_.fileName = u"testroute";
    routeContext = &context_;
  }
  // The units hold plain pointers to the items in heads_, so the units go first and the items
  // after them. The context pointer is cleared because context_ ends with the fixture.
  void TearDown() override {
    ResetRouteData();
    FreeSignalConfig();
    heads_.clear();
    routeContext = nullptr;
    routeFolder.clear();
  }

  // The suffix selects a backup: .bak is the previous version after a finished save, .bak1 the
  // name the old file bears while a save is under way.
  fs::path File(const char* suffix = "") const { return dir_.path() / (std::string("testroute.qeldb") + suffix); }

  // A small data set with every optional field both present and absent.
  void BuildFixedDataSet() {
    // Two types are shown as normal and shunt_b is not. sema_x has a second flag set beside it, so
    // the writer has to test the bit and not compare the whole value.
    signalTypes.resize(3);
    signalTypes[0].name = u"home_a";
    signalTypes[0].flags = kSignalTypeShownAsNormal;
    signalTypes[1].name = u"shunt_b";
    signalTypes[2].name = u"sema_x";
    signalTypes[2].flags = kSignalTypeShownAsNormal | kSignalTypeSemaphore;
    // The count is kept beside the vector and has to be set by hand to match its size, as for the
    // other lists below.
    signalTypeCount = 3;

    junctionDefaults = {{2, 1}, {7, 0}};
    junctionDefaultCount = 2;

    QELRouteStation* central = GetRouteStation(u"Central");
    const TrackPosition junction3 = At(-1, 0, 43.8747f, 100, 502.8886f, 0, 1);
    // A new record joins the global list in order of creation, so this exit is items[0], which
    // later tests rename.
    QELRoutePoint* south = NewRoutePoint(routePoints, true);
    south->type = kRoutePointExit;
    south->name = u"South exit";
    south->station = central;
    south->flags = kRoutePointWrongWay | kRoutePointShunting;
    south->point1 = At(-1, 0, 43.5f, 100.25f, 502.125f, 1);
    south->junctions = {junction3};
    south->junctionCount = 1;
    // The counterpart of the exit above: no station and no junctions, but a second end point.
    QELRoutePoint* track = NewRoutePoint(routePoints, true);
    track->type = kRoutePointStationTrack;
    track->name = u"1";
    track->flags = kRoutePointPassengerPlatform;
    track->point1 = At(-1, 0, -10, 0, -5.5f, 0);
    track->point2 = At(-1, 1, -12, 1.5f, 7, 1);

    QELTrainRoute* named = NewTrainRoute(trainRoutes, true);
    named->id = 1;
    named->name = u"Юг – 1";
    named->flags = kTrainRouteMainLine | kTrainRouteComposite;
    named->station = central;
    named->start = south;
    named->end = track;
    // No name and no flags, and an id that does not follow the first one, so the ids cannot be
    // taken from the order of the records.
    QELTrainRoute* back = NewTrainRoute(trainRoutes, true);
    back->id = 12;
    back->station = central;
    back->start = track;
    back->end = south;

    QELTrainRoutePath* main = NewTrainRoutePath(trainRoutePaths, true);
    main->route = named;
    main->name = u"main";
    main->points = {junction3};
    main->pointCount = 1;
    // This path has no name, a negative priority and both start fields set, where the one before
    // has a name and leaves the rest at their defaults.
    QELTrainRoutePath* second = NewTrainRoutePath(trainRoutePaths, true);
    second->route = named;
    second->priority = -2;
    second->startAgainst = 1;
    second->startAtPoint2 = 1;
    second->points = {At(-1, 0, 43.8747f, 100, 502.8886f, 0, 0), At(-1, 0, 43.8747f, 100, 752.8886f, 1, 1)};
    second->pointCount = 2;
    // A path without points, which still has to be written with its route and priority.
    QELTrainRoutePath* empty = NewTrainRoutePath(trainRoutePaths, true);
    empty->route = back;
    empty->priority = 7;
    empty->startAgainst = 1;

    heads_.resize(2);
    heads_[0] = std::make_unique<SignalItem>();
    heads_[0]->rTileX = -1;
    heads_[0]->rX = -20.5f;
    heads_[0]->rY = 100;
    heads_[0]->rZ = 600.75f;
    heads_[1] = std::make_unique<SignalItem>();
    heads_[1]->rTileX = 3;
    heads_[1]->rTileZ = -12;
    heads_[1]->rX = 1;
    heads_[1]->rY = 2;
    heads_[1]->rZ = 3;
    signalUnits.resize(2);
    signalUnits[0].heads[0] = heads_[0].get();
    // The same item stands in both places, so the unit counts two heads while only one object
    // exists.
    signalUnits[0].heads[1] = heads_[0].get();
    signalUnits[0].headCount = 2;
    signalUnits[1].heads[0] = heads_[1].get();
    signalUnits[1].headCount = 1;
    signalUnitCount = 2;
    // signalData runs parallel to signalUnits and is matched by index. The second entry keeps its
    // defaults, for a unit with nothing of its own to store.
    signalData.assign(2, SignalData{});
    signalData[0].name = u"Н1";
    signalData[0].flags = kSignalDataEntrance | kSignalDataDefaultAutomatic;
    // The value that the word CLEAR_1 in a file reads back as.
    signalData[0].defaultAspect = 6;
  }

  FakeConsole console_;
  testsupport::TempDir dir_;
  RouteFileNames names_;
  RouteContext context_;
  // Owns the signal items that the global units only point to.
  std::vector<std::unique_ptr<SignalItem>> heads_;
};

// Compares the whole file byte for byte, so a change in field order, spacing or number format
// shows up here. A successful save also clears the modified flag and tells the console, whose last
// notice has to be false.
TEST_F(RouteDataFileTest, SavingTheFixedDataSetWritesTheGoldenBytes) {
  BuildFixedDataSet();
  MarkRouteDataModified();
  SaveQelDb();
  EXPECT_TRUE(console_.boxes.empty());
  EXPECT_EQ(routeDataModified, 0);
  ASSERT_FALSE(console_.modifiedChanges.empty());
  EXPECT_FALSE(console_.modifiedChanges.back());
  const std::vector<std::uint8_t> written = ReadBytes(File());
  const std::vector<std::uint8_t> golden = ReadBytes(kGoldenFolder / "route_data.qeldb");
  // A golden file that is missing or empty stops the test here, before the long comparison.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(written, golden) << U8(
      std::u16string(reinterpret_cast<const char16_t*>(written.data()), written.size() / 2));
}

// With no records at all, no empty blocks are written, and as there was no earlier file nothing is
// left under the backup name.
TEST_F(RouteDataFileTest, EmptyRouteDataWritesTheHeaderLineOnly) {
  SaveQelDb();
  EXPECT_EQ(ReadBytes(File()), Utf16Bytes(u"\uFEFFSIMISA@@@@@@@@@@JINX1R0t______\r\n"));
  EXPECT_FALSE(fs::exists(File(".bak1")));
}

// The old file goes aside as .bak1 and ends up as .bak once the new one is complete. After the
// second save .bak therefore holds the first version, and after the third it holds the renamed
// one.
TEST_F(RouteDataFileTest, SavingTwiceKeepsTheFirstFileAsBak) {
  BuildFixedDataSet();
  SaveQelDb();
  const std::vector<std::uint8_t> first = ReadBytes(File());
  routePoints.items[0]->name = u"Renamed";
  SaveQelDb();
  EXPECT_EQ(ReadBytes(File(".bak")), first);
  EXPECT_NE(ReadBytes(File()), first);
  EXPECT_FALSE(fs::exists(File(".bak1")));
  SaveQelDb();  // an existing .bak is replaced by the newer previous version
  EXPECT_NE(ReadBytes(File(".bak")), first);
  EXPECT_FALSE(fs::exists(File(".bak1")));
  EXPECT_TRUE(console_.boxes.empty());
}

// Permissions do not stop root, so the write is made to fail by the file
// size limit, which holds for every user.
TEST_F(RouteDataFileTest, AFailedWriteKeepsThePreviousFileAndTheModifiedFlag) {
  // Saved while the route data is empty, so the previous file is the header line alone.
  SaveQelDb();
  const std::vector<std::uint8_t> previous = ReadBytes(File());
  BuildFixedDataSet();
  MarkRouteDataModified();

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // The header-only file is 33 units, or 66 bytes, and fits in 512; the fixed data set does not,
  // so its write breaks off partway. Only the soft limit is lowered, because a lowered hard limit
  // could not be raised again without privileges.
  small.rlim_cur = 512;
  // Going over the limit raises this signal, which by default ends the process. Ignored, it lets
  // the write return an error that the saving code can handle.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  SaveQelDb();
  // The limit is lifted before the checks, so that it cannot cut off what the test program itself
  // writes.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  // The old file is back under its own name with neither backup left behind, and the flag stays
  // set, so the changes still count as unsaved.
  EXPECT_EQ(ReadBytes(File()), previous);
  EXPECT_FALSE(fs::exists(File(".bak1")));
  EXPECT_FALSE(fs::exists(File(".bak")));
  EXPECT_EQ(routeDataModified, 1);
  ASSERT_EQ(console_.boxes.size(), 1u);
  EXPECT_EQ(console_.boxes[0].text, u"Failed to write QELdb-file");
  EXPECT_EQ(console_.boxes[0].caption, u"Error");
  EXPECT_EQ(console_.boxes[0].flags, mb::kIconError);
}

TEST_F(RouteDataFileTest, AFileThatCannotBeCreatedIsReportedAndTheFlagStaysSet) {
  fs::create_directory(File());
  // A directory with something in it can be neither opened as a file nor removed by a plain
  // remove, so the save cannot clear its way.
  fs::create_directory(File() / "inside");
  MarkRouteDataModified();
  SaveQelDb();
  EXPECT_TRUE(fs::is_directory(File() / "inside"));
  EXPECT_EQ(routeDataModified, 1);
  ASSERT_EQ(console_.boxes.size(), 1u);
  EXPECT_EQ(console_.boxes[0].text, u"Failed to open QELdb-file for writing");
  EXPECT_EQ(console_.boxes[0].flags, mb::kIconError);
  EXPECT_FALSE(fs::exists(File(".bak1")));
}

// The previous file can't be moved aside: writing over it in place could lose
// it, so nothing is written.
TEST_F(RouteDataFileTest, APreviousFileThatCannotBeMovedAsideIsLeftAsItIs) {
  SaveQelDb();
  const std::vector<std::uint8_t> previous = ReadBytes(File());
  // A file cannot be renamed onto a directory, so the step that moves the old file aside fails.
  // The entry inside keeps the directory from being removed first.
  fs::create_directory(File(".bak1"));
  fs::create_directory(File(".bak1") / "inside");
  BuildFixedDataSet();
  MarkRouteDataModified();
  SaveQelDb();
  EXPECT_EQ(ReadBytes(File()), previous);
  EXPECT_TRUE(fs::is_directory(File(".bak1") / "inside"));
  EXPECT_EQ(routeDataModified, 1);
  ASSERT_EQ(console_.boxes.size(), 1u);
  EXPECT_EQ(console_.boxes[0].text, u"Failed to open QELdb-file for writing");
}

TEST_F(RouteDataFileTest, AFileNameThatCouldLeaveTheRouteFolderIsRefused) {
  // Both separators, a drive colon, the parent folder, a control character and the empty name.
  const std::vector<std::u16string> refused{
      u"../outside", u"sub/name", u"sub\\name", u"c:name", u"..", std::u16string(u"a\x01z"), u""};
  for (const std::u16string& name : refused) {
    names_.fileName = name;
    console_.boxes.clear();
    MarkRouteDataModified();
    SaveQelDb();
    // A refused name still counts as a successful load, as if the route had no file. Saving and
    // loading each show the message, hence two boxes.
    EXPECT_TRUE(LoadQelDb()) << U8(name);
    ASSERT_EQ(console_.boxes.size(), 2u) << U8(name);
    EXPECT_EQ(console_.boxes[0].text, u"Invalid QELdb file name \"" + name + u"\" in the route's trk-file");
    EXPECT_EQ(routeDataModified, 1);
  }
  // No file may appear in the route folder, nor beside it where "../outside" would have led.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "outside.qeldb"));
}

// Blanks, tabs, apostrophes and brackets call for quotes, and so does the empty text, which would
// otherwise vanish from the file. A text longer than the limit comes back without quotes: "abc
// def" has 7 units against a limit of 3. Cyrillic letters need none.
TEST_F(RouteDataFileTest, QuoteTokenQuotesWhatTheTokenizerWouldSplit) {
  struct Case {
    std::u16string source;
    std::uint32_t maxLength;
    bool force;
    std::u16string quoted;
  };
  const std::vector<Case> cases{
      {u"plain", 50, false, u"plain"},    {u"two words", 50, false, u"\"two words\""},
      {u"it's", 50, false, u"\"it's\""},  {u"a(b", 50, false, u"\"a(b\""},
      {u"a)b", 50, false, u"\"a)b\""},    {u"", 50, false, u"\"\""},
      {u"plain", 50, true, u"\"plain\""}, {u"tab\tin", 50, false, u"\"tab\tin\""},
      {u"abc def", 3, false, u"abc def"}, {u"Имя", 50, false, u"Имя"},
  };
  for (const Case& c : cases) {
    // Starts out filled, so a result appended to old text would fail.
    std::u16string destination = u"old";
    EXPECT_EQ(QuoteToken(destination, c.source, c.maxLength, c.force), c.quoted) << U8(c.source);
  }
}

// A name holding a double quote would be cut short on reading, and what
// follows it read out of step: such a name stops the save before anything is
// written, and the message names its record.
TEST_F(RouteDataFileTest, ANameHoldingADoubleQuoteIsNotSaved) {
  // The change is kept as a function because the records it touches are built anew in each round
  // and do not exist yet when the table is made.
  struct Case {
    std::function<void()> rename;
    std::u16string record;
  };
  const std::vector<Case> cases{
      {[] { signalTypes[0].name = u"home\"a"; }, u"signal type: home\"a"},
      {[] { routeStations.items[0]->name = u"Cen\"tral"; }, u"station: Cen\"tral"},
      {[] { routePoints.items[0]->name = u"South\" exit"; }, u"route point of station Central: South\" exit"},
      {[] { trainRoutes.items[0]->name = u"Юг\""; }, u"train route ID 1: Юг\""},
      {[] { trainRoutePaths.items[0]->name = u"\"main"; }, u"train route path #0 of route ID 1: \"main"},
      {[] { signalData[1].name = u"Н\"2"; }, u"signal unit #1: Н\"2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.record));
    // Each round starts from fresh data; a quote left from the round before would stop the save
    // that makes the file for comparison.
    ResetRouteData();
    heads_.clear();
    BuildFixedDataSet();
    SaveQelDb();
    const std::vector<std::uint8_t> saved = ReadBytes(File());
    console_.boxes.clear();

    c.rename();
    MarkRouteDataModified();
    SaveQelDb();
    // The message has to identify the record even where names repeat: points by station, routes by
    // id, paths and units by an index from zero.
    ASSERT_EQ(console_.boxes.size(), 1u);
    EXPECT_EQ(console_.boxes[0].text, u"Invalid character in name of " + c.record +
                                          u"\r\nA name cannot hold a double quote (\"). The QELdb file was not saved.");
    EXPECT_EQ(console_.boxes[0].caption, u"Error");
    EXPECT_EQ(console_.boxes[0].flags, mb::kIconError);
    EXPECT_EQ(ReadBytes(File()), saved);
    EXPECT_FALSE(fs::exists(File(".bak1")));
    EXPECT_EQ(routeDataModified, 1);
  }
  EXPECT_TRUE(NameHoldsQuote(u"A\"B"));
  // Apostrophes and brackets are allowed, since quoting the name takes care of them. A double
  // quote would end the quoted text itself.
  EXPECT_FALSE(NameHoldsQuote(u"A'B (C)"));
}

// A route without a data file is an ordinary case: loading succeeds without a message. A file with
// nothing after its header line behaves the same.
TEST_F(RouteDataFileTest, NoFileOrAHeaderOnlyFileLoadsNothing) {
  EXPECT_TRUE(LoadQelDb());
  testsupport::WriteUtf16File(File(), kHeaderLine);
  EXPECT_TRUE(LoadQelDb());
  EXPECT_EQ(routePoints.count, 0u);
  EXPECT_EQ(junctionDefaultCount, 0u);
  EXPECT_TRUE(console_.boxes.empty());
}

// ---- reading and writing on the sample route ----

// Node indices of the sample route (its node ids less one).
constexpr std::uint32_t kSouthApproach = 1, kJ3 = 2, kPlatform1 = 3, kPlatform2 = 4, kJ6 = 5, kThroat = 6, kJ8 = 7,
                        kGoodsSiding = 8, kNorthLine = 10, kJ12 = 11, kBalloon = 12;

// Names a place by node and distance along it; rebasing then fills in the coordinates that the
// writer and PositionOf need. EXPECT is used because ASSERT cannot return from a function that has
// a result.
TrackPosition OnNode(std::uint32_t index, float nodeOffset, std::uint8_t direction = 0) {
  TrackPosition p;
  p.node = &trackNodes.at(index);
  p.nodeOffset = nodeOffset;
  p.direction = direction;
  EXPECT_TRUE(RebaseTrackPosition(p));
  return p;
}

// The branch is set after TrackPositionAtNode, so that call cannot overwrite it.
TrackPosition Junction(std::uint32_t index, std::uint32_t branch) {
  TrackPosition p;
  TrackPositionAtNode(p, &trackNodes.at(index));
  p.sectionIndex = branch;
  return p;
}

// Goes from a track item to the unit it belongs to and gives that unit's index, which is also its
// index in signalData. The item has to be a signal, and the units have to be built already.
std::uint32_t UnitOfHead(std::uint32_t item) {
  return static_cast<std::uint32_t>(SignalUnitIndex(static_cast<SignalItem*>(trackItems.at(item).get())->signalUnit));
}

// The sample route's data set: two stations with exits and station tracks,
// train routes with one or more paths of several priorities (one without
// points), junction defaults, named signal units and a signal type shown as
// normal.
void BuildSampleRouteData() {
  // Adds one route point in creation order, so South becomes items[0] and Through items[7]. Tests
  // below use these indices, so a new point belongs at the end.
  auto point = [](const char16_t* station, const char16_t* name, std::uint8_t type, std::uint32_t flags,
                  TrackPosition p1, TrackPosition p2 = {}, std::vector<TrackPosition> junctions = {}) {
    QELRoutePoint* p = NewRoutePoint(routePoints, true);
    p->type = type;
    p->name = name;
    p->station = GetRouteStation(station);
    p->flags = flags;
    p->point1 = p1;
    p->point2 = p2;
    p->junctions = std::move(junctions);
    // Read from the stored vector, because the parameter has been moved from by then.
    p->junctionCount = static_cast<std::uint32_t>(p->junctions.size());
    return p;
  };
  QELRoutePoint* south =
      point(u"Central", u"South", kRoutePointExit, kRoutePointCheckOpposing, OnNode(kSouthApproach, 550));
  QELRoutePoint* one = point(u"Central", u"1", kRoutePointStationTrack, kRoutePointPassengerPlatform,
                             OnNode(kPlatform1, 60), OnNode(kPlatform1, 210));
  QELRoutePoint* two = point(u"Central", u"2", kRoutePointStationTrack, kRoutePointPassengerPlatform,
                             OnNode(kPlatform2, 70), OnNode(kPlatform2, 190));
  QELRoutePoint* north =
      point(u"Central", u"North", kRoutePointExit, kRoutePointWrongWay | kRoutePointShunting, OnNode(kThroat, 100));
  QELRoutePoint* goods =
      point(u"Central", u"Goods", kRoutePointStationTrack, 0, OnNode(kGoodsSiding, 60), OnNode(kGoodsSiding, 180));
  QELRoutePoint* approach =
      point(u"Northfield", u"Approach", kRoutePointExit, 0, OnNode(kNorthLine, 100), {}, {Junction(kJ12, 0)});
  QELRoutePoint* halt = point(u"Northfield", u"Halt", kRoutePointStationTrack, kRoutePointPassengerPlatform,
                              OnNode(kBalloon, 150), OnNode(kBalloon, 250));
  // Starts on one node and ends on the next, the only track here whose length has to be added up
  // across a junction.
  point(u"Northfield", u"Through", kRoutePointStationTrack, 0, OnNode(kNorthLine, 380), OnNode(kBalloon, 30));

  // Takes the station from the start point and the id from the list's counter, so on cleared data
  // the eight routes below get ids 1 to 8 in order.
  auto route = [](QELRoutePoint* start, QELRoutePoint* end, std::uint32_t flags, const char16_t* name = u"") {
    QELTrainRoute* r = NewTrainRoute(trainRoutes, true);
    r->id = trainRoutes.NextRecordId();
    r->name = name;
    r->station = start->station;
    r->start = start;
    r->end = end;
    r->flags = flags;
    return r;
  };
  auto path = [](QELTrainRoute* r, std::int32_t priority, std::vector<TrackPosition> points,
                 std::uint8_t startAgainst = 0, const char16_t* name = u"") {
    QELTrainRoutePath* p = NewTrainRoutePath(trainRoutePaths, true);
    p->route = r;
    p->priority = priority;
    p->name = name;
    p->startAgainst = startAgainst;
    p->points = std::move(points);
    p->pointCount = static_cast<std::uint32_t>(p->points.size());
    // Checked once all fields are set, so the data is known to be passable before it is saved. A
    // path found broken after loading then points to the file and not to this setup.
    EXPECT_TRUE(ValidateTrainRoutePath(*p)) << U8(GetTrainRouteDisplayName(r, false));
    return p;
  };
  QELTrainRoute* southOne = route(south, one, kTrainRouteMainLine);
  path(southOne, 0, {Junction(kJ3, 1)});
  path(route(south, two, 0), 0, {Junction(kJ3, 0)});
  QELTrainRoute* through = route(south, north, kTrainRouteMainLine | kTrainRouteComposite, u"Сквозной");
  path(through, 0, {Junction(kJ3, 1), Junction(kJ6, 0)}, 0, u"через 1 путь");
  path(through, 1, {Junction(kJ3, 0), Junction(kJ6, 1)});
  path(route(one, north, kTrainRouteOneWay), 0, {Junction(kJ6, 0)});
  path(route(north, goods, kTrainRouteShunting), 0, {Junction(kJ8, 0)});
  // Starts against the direction stored for the point, which the last argument records.
  path(route(north, two, kTrainRouteShunting), 0, {Junction(kJ6, 1)}, 1);
  path(route(one, south, 0), -1, {Junction(kJ3, 1)}, 1);
  QELTrainRoute* toHalt = route(approach, halt, kTrainRouteMainLine);
  path(toHalt, 0, {Junction(kJ12, 0)});
  path(toHalt, 5, {}, 0, u"без стрелок");

  junctionDefaults = {{kJ6, 1}, {kJ8, 1}};
  junctionDefaultCount = 2;
  // The reader puts defaults in force on the nodes, and DescribeRouteData prints the branch in
  // force. Without this line the text before saving would differ from the one after loading.
  for (const JunctionDefault& entry : junctionDefaults) trackNodes[entry.nodeIndex].selectedBranch = entry.branch;

  auto name = [](std::uint32_t head, const char16_t* text, std::uint32_t flags, std::uint32_t aspect) {
    SignalData& data = signalData.at(UnitOfHead(head));
    data.name = text;
    data.flags = flags;
    data.defaultAspect = aspect;
  };
  name(5, u"Н", kSignalDataEntrance, 0);
  name(10, u"Ч1", 0, 3);
  name(14, u"Ч2", kSignalDataDefaultAutomatic, 7);
  name(27, u"НФ", kSignalDataEntrance | kSignalDataDefaultOpen, 7);
  // The number is the length of the name. The flag is added with an OR, so flags that the type
  // already has stay.
  FindSignalTypeByName(u"sample_shunt", 12)->flags |= kSignalTypeShownAsNormal;
}

// Writes the node's index in the table in place of its address, so texts taken at different times
// can be compared.
std::string Node(const TDBNode* node) {
  return node != nullptr ? std::to_string(node - trackNodes.data()) : std::string("none");
}

// Offsets along the node are left out: the reader puts a point on the first
// probe of the track within reach, every 5 m, so they are compared apart.
std::string Describe(const TrackPosition& p, bool onVector) {
  // A point along the track is described by its direction, a junction by its branch.
  std::string text = "node " + Node(p.node);
  if (onVector) {
    text += " dir " + std::to_string(p.direction);
  } else {
    text += " branch " + std::to_string(p.sectionIndex);
  }
  return text;
}

// Every record of the route data as text, for comparing two states.
std::string DescribeRouteData() {
  std::string text;
  for (std::uint32_t i = 0; i < routePoints.count; ++i) {
    const QELRoutePoint& p = *routePoints.items[i];
    text += "point " + U8(p.station->name) + ":" + U8(p.name) + " type " + std::to_string(p.type) + " flags " +
            std::to_string(p.flags) + " p1 " + Describe(p.point1, true);
    // An exit has no second point, so it is printed for station tracks only.
    if (p.type == kRoutePointStationTrack) text += " p2 " + Describe(p.point2, true);
    for (const TrackPosition& j : p.junctions) text += " j " + Describe(j, false);
    text += "\n";
  }
  for (std::uint32_t i = 0; i < trainRoutes.count; ++i) {
    const QELTrainRoute& r = *trainRoutes.items[i];
    text += "route " + std::to_string(r.id) + " " + U8(r.name) + " " + U8(r.station->name) + " " + U8(r.start->name) +
            " " + U8(r.end->name) + " flags " + std::to_string(r.flags) + "\n";
  }
  for (std::uint32_t i = 0; i < trainRoutePaths.count; ++i) {
    const QELTrainRoutePath& p = *trainRoutePaths.items[i];
    text += "path of " + std::to_string(p.route->id) + " " + U8(p.name) + " priority " + std::to_string(p.priority) +
            " start " + std::to_string(p.startAgainst) + std::to_string(p.startAtPoint2) + " broken " +
            std::to_string(p.broken);
    for (const TrackPosition& j : p.points) text += " " + Describe(j, false);
    text += "\n";
  }
  for (const JunctionDefault& d : junctionDefaults) {
    // Prints the default as stored and the branch the node has now, so a default that was read but
    // not put in force makes a difference.
    text += "default " + std::to_string(d.nodeIndex) + " " + std::to_string(d.branch) + " set " +
            std::to_string(static_cast<std::uint32_t>(trackNodes[d.nodeIndex].selectedBranch)) + "\n";
  }
  for (std::uint32_t i = 0; i < signalUnitCount; ++i) {
    const SignalData& d = signalData[i];
    text += "unit " + std::to_string(i) + " " + U8(d.name) + " flags " + std::to_string(d.flags) + " aspect " +
            std::to_string(d.defaultAspect) + "\n";
  }
  for (const SignalType& type : signalTypes) {
    if (type.flags & kSignalTypeShownAsNormal) text += "normal " + U8(type.name) + "\n";
  }
  return text;
}

// Everything the route data file sets, back to what a route has without one.
void ClearWhatTheFileHolds() {
  ClearRouteData();
  ClearJunctionDefaults();
  // The units stay as they were built from the track; only what the file adds to them is cleared,
  // so a load can match its blocks to the same units.
  for (SignalData& data : signalData) {
    data.name.clear();
    data.flags = 0;
    data.defaultAspect = 0;
  }
  // Clears this one bit, as the other flags come with the type and not from the route data file.
  for (SignalType& type : signalTypes) type.flags &= ~kSignalTypeShownAsNormal;
  // Dropping the defaults does not by itself show that the nodes are back, so each is set to its
  // main route. Otherwise branches left from before could pass for loaded ones.
  for (TDBNode& node : trackNodes) node.selectedBranch = node.mainRoute;
}

class SampleRouteDataTest : public ::testing::Test {
 protected:
  // The track comes first, then the units built from it, since both kinds of record refer to them.
  // After that the route folder is turned to a temporary one, so saving leaves the sample alone,
  // and messages from loading the route are dropped so that each test counts its own.
  void SetUp() override {
    ResetRouteData();
    route_ = std::make_unique<testfixture::LoadedRoute>(testsupport::SampleMstsFolder(), u"ROUTES\\SampleLine\\",
                                                        u"sampleline");
    ASSERT_TRUE(route_->loaded());
    ASSERT_TRUE(BuildSignalUnits());
    sampleFolder_ = routeFolder;
    routeFolder = dir_.wide();
    console_.boxes.clear();
  }
  // Route points and paths point into the track tables, so they are cleared before the loaded
  // route is destroyed.
  void TearDown() override {
    ResetRouteData();
    route_.reset();
  }

  fs::path File(const char* suffix = "") const { return dir_.path() / (std::string("sampleline.qeldb") + suffix); }
  // A route data file of the test: the header line, then the text.
  void WriteFile(const std::string& utf8) const { testsupport::WriteUtf16File(File(), kHeaderLine + utf8); }

  // The position text of a built unit's first head, as the file holds it.
  // The shifts are added in double, as a hand-edited decimal would be.
  static std::string UnitPosition(std::uint32_t unit, double dx = 0, double dy = 0, double dz = 0) {
    // X changes its sign on the way to the file. The text has four decimals, like the one the
    // writer makes.
    const SignalItem& head = *signalUnits.at(unit).heads[0];
    return U8(platform::FormatWide(u"%i %i %0.4f %0.4f %0.4f", head.rTileX, head.rTileZ, -double{head.rX} + dx,
                                   double{head.rY} + dy, double{head.rZ} + dz));
  }
  // The rest holds the optional fields, already indented and each ending with a line break.
  static std::string UnitBlock(const std::string& position, std::uint32_t heads, const std::string& rest) {
    return "\tSignalUnit (\n\t\tPosition ( " + position + " )\n\t\tNumSigItems ( " + std::to_string(heads) + " )\n" +
           rest + "\t)\n";
  }

  // Gives the messages in the order shown, so one comparison covers their text, number and
  // sequence.
  std::vector<std::u16string> BoxTexts() const {
    std::vector<std::u16string> texts;
    for (const FakeConsole::Box& box : console_.boxes) texts.push_back(box.text);
    return texts;
  }

  FakeConsole console_;
  testsupport::TempDir dir_;
  std::unique_ptr<testfixture::LoadedRoute> route_;
  // Kept so that a test can read the sample's own route data file after SetUp has redirected the
  // folder.
  std::u16string sampleFolder_;
};

// The full cycle: describe the data, save it, clear it, load it and describe it again. Offsets are
// left out of the text and compared separately with a tolerance.
TEST_F(SampleRouteDataTest, SaveClearAndLoadGivesTheSameRecords) {
  BuildSampleRouteData();
  const std::string before = DescribeRouteData();
  std::vector<float> offsets;
  // Each point adds two entries, so point i has its offsets at 2 * i and 2 * i + 1.
  for (std::uint32_t i = 0; i < routePoints.count; ++i) {
    offsets.push_back(routePoints.items[i]->point1.nodeOffset);
    offsets.push_back(routePoints.items[i]->point2.nodeOffset);
  }
  SaveQelDb();
  ASSERT_TRUE(console_.boxes.empty());

  ClearWhatTheFileHolds();
  // Lower than the ids in the file, so the load has to raise it. The highest id read is 8 and the
  // next one handed out has to be 9.
  trainRoutes.nextId = 3;

  EXPECT_TRUE(LoadQelDb());
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{});
  EXPECT_EQ(DescribeRouteData(), before);
  for (std::uint32_t i = 0; i < routePoints.count; ++i) {
    const QELRoutePoint& p = *routePoints.items[i];
    // Half of the 5 m between probes, and a little for rounding.
    EXPECT_NEAR(p.point1.nodeOffset, offsets[2 * i], 2.6) << U8(p.name);
    if (p.type == kRoutePointStationTrack) {
      EXPECT_NEAR(p.point2.nodeOffset, offsets[2 * i + 1], 2.6) << U8(p.name);
    }
  }
  // Lengths of the station tracks, one of them across the balloon points.
  std::vector<float> lengths, expected;
  for (std::uint32_t i = 0; i < routePoints.count; ++i) {
    const QELRoutePoint& p = *routePoints.items[i];
    if (p.type != kRoutePointStationTrack) continue;
    lengths.push_back(p.trackLength);
    // On one node the length is the difference of the offsets. Across two it is what remains of
    // the first plus the way into the second: 412.266 - 380 + 30 gives 62.266.
    expected.push_back(p.point1.node == p.point2.node
                           ? p.point2.nodeOffset - p.point1.nodeOffset
                           : p.point1.node->length - p.point1.nodeOffset + p.point2.nodeOffset);
  }
  // The tracks are 1, 2, Goods, Halt and Through, so the last entry is the one that crosses a
  // junction.
  ASSERT_EQ(lengths.size(), 5u);
  for (std::size_t i = 0; i < lengths.size(); ++i) EXPECT_NEAR(lengths[i], expected[i], 0.001) << i;
  EXPECT_NEAR(lengths[4], 412.266 - 380 + 30, 2.6);  // from the north line across the balloon points
  // New ids follow the ones read, whatever the counter said before.
  EXPECT_EQ(trainRoutes.NextRecordId(), 9u);
  // The defaults are in force: the closed unit shows its default aspect.
  EXPECT_EQ(signalUnits[UnitOfHead(10)].aspect, 3);
  EXPECT_EQ(signalUnits[UnitOfHead(27)].controlMode, kSignalModeOpen);
}

// A quoted name may hold another field's keyword and a bracket, even behind a
// line break: that is part of the name, and a saved file reads back the same.
TEST_F(SampleRouteDataTest, AKeywordInsideAQuotedNameIsPartOfTheName) {
  BuildSampleRouteData();
  // The first name even starts with a line break, so the keyword stands where a real field could
  // begin. A reader that looked for keywords without minding quotes would take the station, type,
  // start or priority from these names.
  routePoints.items[0]->name = u"\rStationName (Far";
  routePoints.items[1]->name = u"PointType ( 2";
  trainRoutes.items[0]->name = u"Start ( South Id ( 7";
  trainRoutePaths.items[0]->name = u"Priority ( 9 Points ( 0";
  const std::string before = DescribeRouteData();
  SaveQelDb();
  ClearWhatTheFileHolds();
  EXPECT_TRUE(LoadQelDb());
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{});
  EXPECT_EQ(DescribeRouteData(), before);
}

// Near a junction the turnout's curve and the main line pass within reach of
// each other's probes. A point on the curve, saved and read back, stays on
// the curve: the main line comes first in table order and took it.
TEST_F(SampleRouteDataTest, APointNearAJunctionStaysOnItsTrack) {
  BuildSampleRouteData();
  TrackPosition onCurve{};
  onCurve.position = {-1, 0, -39.3170f, 100.0f, 527.6231f};
  ASSERT_TRUE(FindTrackLocation(onCurve, 0));
  TrackPosition main{};
  // Starts from the position as it stands after the first search. The two searches have to end on
  // different nodes; if the sample track changes so that they agree, the spot no longer tests
  // anything, and the next ASSERT says so.
  main.position = onCurve.position;
  ASSERT_TRUE(FindTrackLocation(main, 0));
  ASSERT_NE(main.node, onCurve.node) << "no other track within reach of the point any more";
  QELRoutePoint& track = *routePoints.items[2];
  ASSERT_EQ(track.type, kRoutePointStationTrack);
  // Only the first end moves to the curve. The description names the node of each point, so a
  // point drawn to the main line makes the texts differ.
  track.point1 = onCurve;
  const std::string before = DescribeRouteData();
  SaveQelDb();
  ClearWhatTheFileHolds();
  EXPECT_TRUE(LoadQelDb());
  EXPECT_EQ(DescribeRouteData(), before);
}

TEST_F(SampleRouteDataTest, TheSampleInstallationsFileIsWhatTheProgramWrites) {
  BuildSampleRouteData();
  SaveQelDb();
  const std::vector<std::uint8_t> written = ReadBytes(File());
  const fs::path sample = testsupport::SampleMstsFolder() / "ROUTES" / "SampleLine" / "SampleLine.qeldb";
  // QEL_WRITE_SAMPLE_ROUTE_DATA=1 writes the file anew after a change of the data set or the format.
  if (std::getenv("QEL_WRITE_SAMPLE_ROUTE_DATA") != nullptr) testsupport::WriteBytes(sample, written);
  // Any change to the writer or to the data set shows up here until the sample file is written
  // anew. When the variable is set, the comparison is with the bytes just written.
  EXPECT_EQ(ReadBytes(sample), written);

  // And it loads on the sample route without a complaint.
  ResetRouteData();
  // The reset freed the units too, and without new ones the stored signal blocks would find
  // nothing to match.
  ASSERT_TRUE(BuildSignalUnits());
  routeFolder = sampleFolder_;
  console_.boxes.clear();
  EXPECT_TRUE(LoadQelDb());
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{});
  // The numbers follow from BuildSampleRouteData: eight points and eight routes, two of which have
  // two paths, which makes ten.
  EXPECT_EQ(routePoints.count, 8u);
  EXPECT_EQ(trainRoutes.count, 8u);
  EXPECT_EQ(trainRoutePaths.count, 10u);
}

// Whatever a cut leaves of a file, counts stay bounded by what is there and
// every record kept is whole.
TEST_F(SampleRouteDataTest, AFileCutAnywhereLoadsWithoutHarm) {
  BuildSampleRouteData();
  SaveQelDb();
  const std::vector<std::uint8_t> whole = ReadBytes(File());
  // Begins behind the byte order mark and moves on by 82 bytes. The step is even, so a cut never
  // splits a unit, and 41 units seldom match the length of a line, so the cuts fall at changing
  // places within the fields.
  for (std::size_t cut = 2; cut < whole.size(); cut += 2 * 41) {
    // Cleared for each cut, so that records from a longer or shorter piece before it are not
    // checked again.
    ClearRouteData();
    ClearJunctionDefaults();
    testsupport::WriteBytes(File(), std::vector<std::uint8_t>(whole.begin(), whole.begin() + cut));
    // The result is not checked, since a cut may or may not leave an error. What counts is the
    // state of the records that were kept.
    LoadQelDb();
    for (std::uint32_t i = 0; i < routePoints.count; ++i) {
      const QELRoutePoint& p = *routePoints.items[i];
      // A record missing its name, its route or part of its list has to be dropped, and each
      // stored count has to agree with its vector.
      ASSERT_FALSE(p.name.empty()) << cut;
      ASSERT_EQ(p.junctionCount, p.junctions.size()) << cut;
    }
    for (std::uint32_t i = 0; i < trainRoutePaths.count; ++i) {
      const QELTrainRoutePath& p = *trainRoutePaths.items[i];
      ASSERT_NE(p.route, nullptr) << cut;
      ASSERT_EQ(p.pointCount, p.points.size()) << cut;
    }
    ASSERT_EQ(junctionDefaultCount, junctionDefaults.size()) << cut;
  }
}

TEST_F(SampleRouteDataTest, MovedSignalUnitsAreFoundAtTheirNewIndex) {
  // The true count is written at the head of the block, so the warning about a differing count
  // stays out of the way.
  const std::uint32_t n = signalUnitCount;
  ASSERT_GE(n, 3u);
  // The first two units swapped, in both letter cases of an aspect.
  WriteFile("SignalUnits ( " + std::to_string(n) + "\n" +
            UnitBlock(UnitPosition(1), signalUnits[1].headCount,
                      "\t\tName ( \"B\")\n\t\tUnitFlags ( 00000001 )\n\t\tDefaultAspect ( clear_1 )\n") +
            UnitBlock(UnitPosition(0), signalUnits[0].headCount, "\t\tName ( \"A\")\n\t\tDefaultAspect ( CLEAR_1 )\n") +
            UnitBlock(UnitPosition(2), signalUnits[2].headCount, "\t\tName ( \"Long name kept whole\")\n") + ")");
  // Each block is matched by position and not by its order: the first one describes unit 1 and its
  // name goes there. The warning about a moved unit is shown once, and the total at the end counts
  // both.
  EXPECT_TRUE(LoadQelDb());
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"Signal ID has changed in tdb",
                                                     u"Found total of 2 Signal ID changes(shifts) in tdb"}));
  EXPECT_EQ(console_.boxes[0].caption, u"Warning");
  EXPECT_EQ(signalData[0].name, u"A");
  EXPECT_EQ(signalData[1].name, u"B");
  EXPECT_EQ(signalData[1].flags, 1u);
  EXPECT_EQ(signalData[0].defaultAspect, 6u);
  EXPECT_EQ(signalData[1].defaultAspect, 6u);
  EXPECT_EQ(signalData[2].name, u"Long name kept whole");
}

TEST_F(SampleRouteDataTest, AStoredCountThatDiffersIsReportedAndReadingGoesOn) {
  // The count says 1 while two blocks follow, and the route has more units than either. Only as
  // many blocks are read as the count allows, so Y is never applied.
  WriteFile("SignalUnits ( 1\n" + UnitBlock(UnitPosition(0), signalUnits[0].headCount, "\t\tName ( X )\n") +
            UnitBlock(UnitPosition(1), signalUnits[1].headCount, "\t\tName ( Y )\n") + ")");
  EXPECT_TRUE(LoadQelDb());
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{
                            u"Signal count differs from the one in QELdb file\r\nThe route was probably changed,      "
                            u"QEL route info may be invalid now."});
  EXPECT_EQ(signalData[0].name, u"X");
  EXPECT_EQ(signalData[1].name, u"");
}

TEST_F(SampleRouteDataTest, AMissingSignalAsksWhetherToGoOn) {
  // The first block names a place where there is no signal. The route point after the signals
  // shows whether loading went on: it lies off the track too, so once it is read it leaves a
  // message of its own.
  const std::string file =
      "SignalUnits ( " + std::to_string(signalUnitCount) + "\n" + UnitBlock("7 8 5 1 2", 1, "\t\tName ( \"Lost\")\n") +
      UnitBlock(UnitPosition(1), signalUnits[1].headCount, "\t\tName ( \"B\")\n") + ")\n" +
      "RoutePoints ( 1\n\tRoutePoint (\n\t\tName ( \"South\" )\n\t\tPointType ( 1 )\n\t\tStationName ( \"Central\" "
      ")\n\t\tPoint1 ( 0 0 0 0 0 0 )\n\t)\n)\n";
  // The X of 5 from the file is shown as -5, because the message gives the position as it is held
  // in memory.
  const std::u16string question =
      u"Could not find signal in tdb.\r\nLocation: 7 8 -5.000000 1.000000 2.000000\r\nContinue?";
  WriteFile(file);

  // After No the load ends at once and reports failure: neither the next unit nor the route point
  // is read.
  console_.answers = {mb::kIdNo};
  EXPECT_FALSE(LoadQelDb());
  ASSERT_EQ(BoxTexts(), std::vector<std::u16string>{question});
  EXPECT_EQ(console_.boxes[0].caption, u"Error");
  EXPECT_EQ(console_.boxes[0].flags, mb::kYesNo | mb::kIconError);
  EXPECT_EQ(signalData[1].name, u"");
  EXPECT_EQ(routePoints.count, 0u);

  console_.boxes.clear();
  // After Yes only the lost block is skipped. The unit after it gets its name, and the route point
  // is kept although it could not be placed.
  console_.answers = {mb::kIdYes};
  EXPECT_TRUE(LoadQelDb());
  EXPECT_EQ(BoxTexts(),
            (std::vector<std::u16string>{question, u"Failed to place point1 in route point Central:South"}));
  EXPECT_EQ(signalData[0].name, u"");
  EXPECT_EQ(signalData[1].name, u"B");
  EXPECT_EQ(routePoints.count, 1u);
}

// Position text of a point on the sample track, as the writer gives it.
std::string PositionOf(const TrackPosition& p, std::int32_t value) {
  // The last number is the direction for a point on the track and the branch for a junction, so
  // the caller passes whichever the block needs.
  return U8(platform::FormatWide(u"%i %i %0.4f %0.4f %0.4f %i", p.position.tileX, p.position.tileZ, -p.position.x,
                                 p.position.y, p.position.z, value));
}

std::string PointBlock(const std::string& station, const std::string& name, int type, const std::string& rest) {
  // An empty name leaves out the whole Name line, which is how a record without a name is made.
  return "\tRoutePoint (\n" + (name.empty() ? std::string() : "\t\tName ( \"" + name + "\" )\n") + "\t\tPointType ( " +
         std::to_string(type) + " )\n\t\tStationName ( \"" + station + "\" )\n" + rest + "\t)\n";
}

TEST_F(SampleRouteDataTest, RoutePointsThatDoNotFitAreReportedAndKeptOrRemoved) {
  const std::string p1 = "\t\tPoint1 ( " + PositionOf(OnNode(kPlatform1, 60), 0) + " )\n";
  // Only reachable through a junction branch that is not set.
  const std::string behind = "\t\tPoint2 ( " + PositionOf(OnNode(kGoodsSiding, 100), 0) + " )\n";
  WriteFile("RoutePoints ( 6\n" + PointBlock("Central", "1", 2, p1) +                 // no Point2: removed
            PointBlock("Central", "", 1, p1) +                                        // no name: removed
            PointBlock("Central", "Off", 1, "\t\tPoint1 ( -1 0 500 100 500 0 )\n") +  // kept
            PointBlock("Central", "Half", 2, p1 + "\t\tPoint2 ( -1 0 500 100 500 0 )\n") +
            PointBlock("Central", "Behind", 2, p1 + behind) +
            PointBlock("Central", "Junctions", 1,
                       p1 + "\t\tJunctions ( 1000000\n\t\t\tPoint ( " + PositionOf(Junction(kJ3, 1), 1) +
                           " )\n\t\t\tPoint ( -1 0 0 0 0 1 )\n\t\t)\n") +
            ")");
  EXPECT_TRUE(LoadQelDb());
  // A point that lacks a needed field is removed, while one that merely fails to fit the track is
  // kept and reported. Six blocks therefore give six messages but four records.
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{
                            u"Failed to load route point Central:1",
                            u"Failed to load route point Central:(no name)",
                            u"Failed to place point1 in route point Central:Off",
                            u"Failed to place point2 in route point Central:Half",
                            u"Failed to make way for track in route point Central:Behind",
                            u"Failed to find junction #1 in route point Central:Junctions",
                        }));
  ASSERT_EQ(routePoints.count, 4u);
  EXPECT_EQ(routePoints.items[0]->name, u"Off");
  // Items[2] is Behind: both ends were placed but no way leads between them, and -1 marks the
  // unknown length.
  EXPECT_EQ(routePoints.items[2]->trackLength, -1.0f);
  const QELRoutePoint& junctions = *routePoints.items[3];
  // The file claims a million junctions and holds two blocks. The second lies on no junction and
  // is reported as #1, counted from zero, yet it keeps its place in the list.
  ASSERT_EQ(junctions.junctionCount, 2u);  // the count is bounded by the blocks present
  EXPECT_EQ(junctions.junctions[0].node, &trackNodes[kJ3]);
  EXPECT_EQ(junctions.junctions[0].sectionIndex, 1u);
}

std::string RouteBlock(const std::string& fields) { return "\tTrainRoute (\n" + fields + "\t)\n"; }

// One station with an exit and a track that branch 1 of the junction between them connects. Routes
// below refer to the two points by the names South and 1.
std::string SampleStation() {
  return "RoutePoints ( 2\n" +
         PointBlock("Central", "South", 1, "\t\tPoint1 ( " + PositionOf(OnNode(kSouthApproach, 550), 0) + " )\n") +
         PointBlock("Central", "1", 2,
                    "\t\tPoint1 ( " + PositionOf(OnNode(kPlatform1, 60), 0) + " )\n\t\tPoint2 ( " +
                        PositionOf(OnNode(kPlatform1, 210), 0) + " )\n") +
         ")\n";
}

TEST_F(SampleRouteDataTest, TrainRoutesThatDoNotFitAreRemovedWithOneMessageEach) {
  // Only the first block is whole. The others lack a station name, name an unknown end, name an
  // unknown start, and leave out the start field.
  WriteFile(
      SampleStation() + "RouteTrainRoutes ( 5\n" +
      RouteBlock("\t\tID ( 3 )\n\t\tStationName ( \"Central\" )\n\t\tStart ( \"South\" )\n\t\tEnd ( \"1\" )\n") +
      RouteBlock("\t\tID ( 4 )\n\t\tStationName ( \"\" )\n\t\tStart ( \"South\" )\n\t\tEnd ( \"1\" )\n") +
      RouteBlock("\t\tID ( 5 )\n\t\tStationName ( \"Central\" )\n\t\tStart ( \"South\" )\n\t\tEnd ( Nowhere )\n") +
      RouteBlock("\t\tID ( 6 )\n\t\tStationName ( \"Central\" )\n\t\tStart ( \"Nowhere\" )\n\t\tEnd ( \"1\" )\n") +
      RouteBlock("\t\tID ( 7 )\n\t\tStationName ( \"Central\" )\n\t\tEnd ( \"1\" )\n") + ")");
  EXPECT_TRUE(LoadQelDb());
  // The last message shows no names and ID 0, although the block had an id and an end: with a
  // field missing, nothing of the record is filled in. The three before it name what was read.
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{
                            u"No station name in route South=>1 ID 4",
                            u"Failed to find end point in train route South=>Nowhere ID 5",
                            u"Failed to find start point in train route Nowhere=>1 ID 6",
                            u"Failed to load train route (no name)=>(no name) ID 0",
                        }));
  ASSERT_EQ(trainRoutes.count, 1u);
  EXPECT_EQ(trainRoutes.items[0]->id, 3u);
  EXPECT_EQ(trainRoutes.items[0]->end, routePoints.items[1]);
}

// The count can be given as text of its own, so that it disagrees with the number of point blocks
// that follow.
std::string PathBlock(int routeId, int priority, const std::vector<std::string>& points, const char* count = nullptr) {
  std::string text = "\tTrainPath (\n\t\tRouteID ( " + std::to_string(routeId) + " )\n\t\tPriority ( " +
                     std::to_string(priority) + " )\n\t\tPoints ( " +
                     (count != nullptr ? std::string(count) : std::to_string(points.size())) + "\n";
  for (const std::string& p : points) text += "\t\t\tPoint ( " + p + " )\n";
  return text + "\t\t)\n\t)\n";
}

TEST_F(SampleRouteDataTest, PathsAreCheckedAgainstTheTrackAndAnUnknownRouteStopsTheLoad) {
  // Both texts describe the same junction and differ only in the last number, the branch to take.
  // Branch 1 leads to track 1, branch 0 elsewhere.
  const std::string j3b1 = PositionOf(Junction(kJ3, 1), 1);
  const std::string j3b0 = PositionOf(Junction(kJ3, 0), 0);
  WriteFile(SampleStation() + "RouteTrainRoutes ( 1\n" +
            RouteBlock("\t\tID ( 3 )\n\t\tStationName ( \"Central\" )\n\t\tStart ( \"South\" )\n\t\tEnd ( \"1\" )\n") +
            ")\nRouteTrainPaths ( 6\n" + PathBlock(3, 0, {j3b1}) +  // valid
            PathBlock(3, 1, {}) +                                   // no points: valid, its ends are connected
            PathBlock(3, 2, {"-1 0 0 0 0 1"}) +                     // not on a junction
            PathBlock(3, 3, {j3b0}) +                               // leads elsewhere
            PathBlock(3, 4, {}, "2") +                              // fewer blocks than the count, none at all
            PathBlock(7, 5, {j3b1}) +                               // no such route: the load ends
            PathBlock(3, 6, {j3b1}) + ")");
  EXPECT_FALSE(LoadQelDb());
  // The block for route 7 is the sixth, yet it is reported as #4: the fifth was dropped, so four
  // paths stand before it. The message ends the load, and the valid block behind it is not read.
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{
                            u"Failed to place points in train route path Central: South => 1 - 2",
                            u"Train route path is not valid, can't make a way. Central: South => 1 - 3",
                            u"Failed to load train route path 4",
                            u"Error loading QELdb: Failed to find route ID 7 for path #4.",
                        }));
  EXPECT_EQ(console_.boxes.back().caption, u"Error");
  EXPECT_EQ(console_.boxes.back().flags, mb::kIconError);
  ASSERT_EQ(trainRoutePaths.count, 4u);
  const std::vector<std::uint8_t> broken{trainRoutePaths.items[0]->broken, trainRoutePaths.items[1]->broken,
                                         trainRoutePaths.items[2]->broken, trainRoutePaths.items[3]->broken};
  // A path that cannot be followed is kept and marked broken, unlike the one that was dropped for
  // its missing blocks.
  EXPECT_EQ(broken, (std::vector<std::uint8_t>{0, 0, 1, 1}));
  EXPECT_EQ(trainRoutePaths.items[1]->pointCount, 0u);
}

TEST_F(SampleRouteDataTest, JunctionDefaultsAreAppliedAndTheSignalsRelinked) {
  const std::uint32_t home = UnitOfHead(5);
  // With the junction as the track sets it, the next signal is the one on track 1. This is the
  // state that the load has to change.
  ASSERT_EQ(signalUnits[home].next->heads[0]->id, 10u);
  // Node 2 is a junction with a branch 0. Then come a junction without a branch 2, a node that is
  // plain track, and an index beyond the table, which makes three warnings.
  WriteFile(
      "JunctionDefaultStates (\n\tJunction ( 2 0 )\n\tJunction ( 5 2 )\n\tJunction ( 1 0 )\n\tJunction ( 99 0 "
      ")\n)");
  EXPECT_TRUE(LoadQelDb());
  const std::u16string warning =
      u"Failed to find junction with specified number to set default state\r\nThe route was probably changed,        "
      u"QEL route info may be invalid now.";
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>(3, warning)));
  EXPECT_EQ(console_.boxes[0].caption, u"Warning");
  // All four entries stay in the list, even those that could not be applied, so saving again would
  // not silently lose them.
  ASSERT_EQ(junctionDefaultCount, 4u);
  EXPECT_EQ(junctionDefaults[1].nodeIndex, 5u);
  EXPECT_EQ(junctionDefaults[1].branch, 2u);
  EXPECT_EQ(trackNodes[kJ3].selectedBranch, 0u);
  EXPECT_EQ(trackNodes[kJ6].selectedBranch, 0u);  // branch 2 is beyond its out pins
  // The first default turned the junction to the other track, so the links between signals have to
  // be made again for the next signal to be 14.
  EXPECT_EQ(signalUnits[home].next->heads[0]->id, 14u);
}

TEST_F(SampleRouteDataTest, AParseErrorQuotesTheFileUpToItsEndAndKeepsWhatWasRead) {
  // The second entry is empty, so skipping its first number fails. The quoted text starts at the
  // bracket where the number was expected and runs to the end of the file.
  WriteFile("JunctionDefaultStates (\n\tJunction ( 2 0 )\n\tJunction ( )\n)");
  EXPECT_FALSE(LoadQelDb());
  ASSERT_EQ(console_.boxes.size(), 1u);
  EXPECT_EQ(console_.boxes[0].text,
            u"Error loading QELdb: SkipParam: Param count less than expected.\r\nFragment with error: )\r\n)");
  EXPECT_EQ(console_.boxes[0].caption, u"Parse error");
  EXPECT_EQ(console_.boxes[0].flags, mb::kIconError);
  // The load reports failure, but the entry read before the error is kept.
  ASSERT_EQ(junctionDefaultCount, 1u);
  EXPECT_EQ(junctionDefaults[0].nodeIndex, 2u);
}

TEST_F(SampleRouteDataTest, SignalTypesShownAsNormalAreSetByNameOrItsBeginning) {
  // The first name differs in case, the second is only the beginning of sample_sema, and the third
  // matches no type, which passes without a message.
  WriteFile(
      "SignalTypeShownAsNormal ( \"SAMPLE_SHUNT\" )\nSignalTypeShownAsNormal ( sample_se )\n"
      "SignalTypeShownAsNormal ( \"no_such_type\" )\n");
  EXPECT_TRUE(LoadQelDb());
  EXPECT_TRUE(console_.boxes.empty());
  EXPECT_NE(FindSignalTypeByName(u"sample_shunt", 12)->flags & kSignalTypeShownAsNormal, 0);
  EXPECT_NE(FindSignalTypeByName(u"sample_sema", 11)->flags & kSignalTypeShownAsNormal, 0);
  EXPECT_EQ(FindSignalTypeByName(u"sample_home", 11)->flags & kSignalTypeShownAsNormal, 0);
}

// Real coordinates lie away from the tile's origin, where an f32 cannot hold
// the file's four decimals exactly: a unit 0.2 m from its stored place on any
// axis is still found at its own index, one 0.21 m away is not.
TEST_F(SampleRouteDataTest, StoredUnitsWithinTwentyCentimetresMatchAtRealCoordinates) {
  struct Case {
    double dx, dy, dz;
    bool found;
  };
  const std::uint32_t n = signalUnitCount;
  ASSERT_GE(n, 10u);
  for (const Case& c : std::vector<Case>{{0.2, 0, 0, true},
                                         {-0.2, 0, 0, true},
                                         {0, 0.2, 0, true},
                                         {0, -0.2, 0, true},
                                         {0, 0, 0.2, true},
                                         {0, 0, -0.2, true},
                                         {0.21, 0, 0, false},
                                         {0, 0, -0.21, false}}) {
    SCOPED_TRACE(std::to_string(c.dx) + " " + std::to_string(c.dy) + " " + std::to_string(c.dz));
    // Every unit is moved by the same shift, so each one is tested at its own coordinates and not
    // just a single convenient one.
    std::string file = "SignalUnits ( " + std::to_string(n) + "\n";
    for (std::uint32_t i = 0; i < n; ++i) {
      file += UnitBlock(UnitPosition(i, c.dx, c.dy, c.dz), signalUnits[i].headCount,
                        "\t\tName ( \"U" + std::to_string(i) + "\")\n");
    }
    WriteFile(file + ")");
    // Names from the round before would otherwise be counted as found.
    for (SignalData& data : signalData) data.name.clear();
    console_.boxes.clear();
    // A unit that is not found asks whether to go on, so there is one Yes for each. When all are
    // found the answers stay unused.
    console_.answers = std::deque<int>(n, mb::kIdYes);
    EXPECT_TRUE(LoadQelDb());
    std::uint32_t named = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      // The name has to arrive at the index it was written for, so a unit matched to a near
      // neighbour does not count.
      if (signalData[i].name == U16("U" + std::to_string(i))) ++named;
    }
    // All or none: at 0.2 m each unit is found without a message, and beyond it each one asks its
    // own question.
    EXPECT_EQ(named, c.found ? n : 0u);
    EXPECT_EQ(console_.boxes.size(), c.found ? 0u : n);
  }
}

// A dispatcher client reads the file too: the defaults it applies are its
// own view, never commands for the server.
TEST_F(SampleRouteDataTest, TheFilesDefaultsAreAppliedWithoutSendingThem) {
  // Counts whatever is sent, of either kind. It claims to be in a dispatcher client session, so
  // code that sends only then would be caught.
  struct RecordingLink final : SignalNetLink {
    int sent = 0;
    void SendJunctionState(const TDBNode*, std::uint32_t) override { ++sent; }
    void SendSignalState(const SignalItem*) override { ++sent; }
    void SendSignalUnitState(const SignalUnit*, std::uint32_t) override { ++sent; }
    bool InDispatcherClientSession() override { return true; }
    bool MirrorsServerSignals() override { return true; }
  } link;
  SetSignalNetLink(&link);
  // Three cases: an aspect with no flags, an aspect with flag 2, which opens the unit, and a flag
  // without an aspect.
  WriteFile("SignalUnits ( " + std::to_string(signalUnitCount) + "\n" +
            UnitBlock(UnitPosition(0), signalUnits[0].headCount, "\t\tDefaultAspect ( APPROACH_1 )\n") +
            UnitBlock(UnitPosition(1), signalUnits[1].headCount,
                      "\t\tUnitFlags ( 00000002 )\n\t\tDefaultAspect ( CLEAR_1 )\n") +
            UnitBlock(UnitPosition(2), signalUnits[2].headCount, "\t\tUnitFlags ( 00000001 )\n") + ")");
  const bool loaded = LoadQelDb();
  // The link is a local object, so the global pointer to it is taken back before the test ends.
  // The result is checked after that.
  SetSignalNetLink(nullptr);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(link.sent, 0);
  EXPECT_EQ(signalUnits[0].controlMode, kSignalModeClosed);
  EXPECT_EQ(signalUnits[0].aspect, 3) << "a unit closed by default shows its default aspect";
  EXPECT_EQ(signalUnits[1].controlMode, kSignalModeOpen);
  // Without a stored default the unit shows aspect 0.
  EXPECT_EQ(signalUnits[2].aspect, 0);
}

// Ids run from 1 to 0x7FFFFFFF; a file holding the highest still leaves new
// ids to hand out.
TEST_F(SampleRouteDataTest, TrainRouteIdsOutsideTheirRangeAreRefused) {
  struct Case {
    // Kept as text, so that numbers too large for any id, and a word, can be put in the file.
    const char* id;
    std::uint32_t kept;  // 0: refused
    const char16_t* shown;
  };
  // The refused numbers include some that would look valid after wrapping to 32 bits: -2147483649
  // would become 2147483647, the highest id allowed. The range therefore has to be checked before
  // the value is narrowed.
  const std::vector<Case> cases{{"2147483647", 2147483647, nullptr},
                                {"1", 1, nullptr},
                                {"-1", 0, u"-1"},
                                {"0", 0, u"0"},
                                {"2147483648", 0, u"2147483648"},
                                {"4294967295", 0, u"4294967295"},
                                {"-2147483649", 0, u"-2147483649"},
                                {"x", 0, u"x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ResetRouteData();
    console_.boxes.clear();
    // The second route runs the other way with an id that is always valid, which shows that a
    // refused record does not stop the reading of the next.
    WriteFile(SampleStation() + "RouteTrainRoutes ( 2\n" +
              RouteBlock(std::string("\t\tID ( ") + c.id +
                         " )\n\t\tStationName ( \"Central\" )\n\t\tStart ( \"South\" )\n\t\tEnd ( \"1\" )\n") +
              RouteBlock("\t\tID ( 2 )\n\t\tStationName ( \"Central\" )\n\t\tStart ( \"1\" )\n\t\tEnd ( "
                         "\"South\" )\n") +
              ")");
    EXPECT_TRUE(LoadQelDb());
    if (c.kept != 0) {
      EXPECT_TRUE(console_.boxes.empty());
      ASSERT_EQ(trainRoutes.count, 2u);
      EXPECT_EQ(trainRoutes.items[0]->id, c.kept);
    } else {
      // The message repeats the id as it was written, not as a number that has already been
      // clamped or wrapped.
      EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Failed to load train route South=>1 ID " +
                                                        std::u16string(c.shown)});
      ASSERT_EQ(trainRoutes.count, 1u);
    }
    // The next ids are free ones, whatever the file held.
    const std::uint32_t next = trainRoutes.NextRecordId();
    EXPECT_GE(next, 1u);
    EXPECT_LE(next, 0x7FFFFFFFu);
    EXPECT_EQ(FindTrainRouteById(trainRoutes, next), nullptr);
  }
}

}  // namespace
