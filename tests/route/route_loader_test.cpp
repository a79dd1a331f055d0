// The route loader: what fails a load, what a loaded route holds (small
// fixtures, the sample route and a real route), that unloading leaves every
// table empty, and the report lines.
#include "route/route_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_script_code.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_sections.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteUtf16File;

// WriteGlobal and WriteTdb put this in front of the body, so the fixtures below hold only the
// blocks themselves. It is one line of 30 characters and an empty line.
constexpr const char* kHeader = "SIMISA@@@@@@@@@@JINX0T0t______\n\n";

// Section 0 is a straight of length 10 and section 1 one of length 100. In a SectionIdx the first
// number says how many section ids stand at the end, after the three coordinates and the angle of
// the path's start. Shape 1 has two such paths, both over section 1.
constexpr const char* kGlobalFile = R"(TrackSections ( 2
 TrackSection ( 0 SectionSize ( 1.5 10 ) )
 TrackSection ( 1 SectionSize ( 1.5 100 ) )
)
TrackShapes ( 2
 TrackShape ( 0 NumPaths ( 1 ) SectionIdx ( 1 0 0 0 0 0 ) )
 TrackShape ( 1 NumPaths ( 2 ) MainRoute ( 0 ) SectionIdx ( 1 0 0 0 0 1 ) SectionIdx ( 1 0 0 0 0 1 ) )
)
)";

// Two end nodes and a vector node between them whose out pin names node 0.
constexpr const char* kTrackNodes = R"(TrackDB (
 Serial ( 0 )
 TrackNodes ( 3
  TrackNode ( 1
   TrEndNode ( 0 )
   UiD ( 0 0 1 0 0 0 10 0 0 0 0 0 )
   TrPins ( 1 0 TrPin ( 2 1 ) )
  )
  TrackNode ( 2
   TrVectorNode (
    TrVectorSections ( 1 1 0 0 0 2 0 1 00 0 0 10 0 0 0 0 0 )
    TrItemRefs ( 1 TrItemRef ( 0 ) )
   )
   TrPins ( 1 1 TrPin ( 1 1 ) TrPin ( 0 1 ) )
  )
  TrackNode ( 3
   TrEndNode ( 0 )
   UiD ( 0 0 3 0 0 0 10 0 100 0 0 0 )
   TrPins ( 1 0 TrPin ( 2 0 ) )
  )
 )
)
)";

// Kept apart from kTrackNodes so that a route can be loaded with or without it. Its TrItemId 0 is
// what the vector node's TrItemRef ( 0 ) names.
constexpr const char* kItemTable = R"(
TrItemTable ( 1
 PlatformItem (
  TrItemId ( 0 )
  TrItemSData ( 50 00000002 )
  PlatformName ( "Main Line" )
  Station ( Kirkby )
 )
)
)";

// Must match the length of both lists in CurrentTables. With a larger number the spare slots would
// be filled with zeros and pass the emptiness check without testing a table.
constexpr int kTableCount = 10;

// Each table is a vector with a separate global count beside it. The two arrays use the same
// order, so index 4 stands for the track nodes in both.
struct Tables {
  std::size_t sizes[kTableCount];
  std::uint32_t counts[kTableCount];
};

// A new table has to be added at the same position in both lists, or the index printed by a
// failing check would point at two different tables.
Tables CurrentTables() {
  return {{globalSections.size(), routeSections.size(), globalShapes.size(), routeTrackPaths.size(),
           trackNodes.size(), trackItems.size(), lightTextures.size(), lightTabs.size(), signalTypes.size(),
           signalShapes.size()},
          {globalSectionCount, routeSectionCount, globalShapeCount, routeTrackPathCount, trackNodeCount,
           trackItemCount, lightTextureCount, lightTabCount, signalTypeCount, signalShapeCount}};
}

// Size and count are checked separately, because a count left standing over an emptied vector
// would let a loop bounded by it run past the end. The printed index is the position in
// CurrentTables.
void ExpectEmptyTables() {
  const Tables tables = CurrentTables();
  for (int i = 0; i < kTableCount; ++i) {
    EXPECT_EQ(tables.sizes[i], 0u) << "table " << i;
    EXPECT_EQ(tables.counts[i], 0u) << "table " << i;
  }
}

// Each test works on globals that outlive it, so the fixture sets up a small route in its own
// temporary folder and puts the globals back afterwards. Tests must run one after another within a
// process.
class RouteLoaderTest : public ::testing::Test {
 protected:
  // The sink is set before the test body runs, so the reports of its first load are caught too. It
  // captures this, which is why TearDown has to take it away again.
  void SetUp() override {
    SetLoadReportSink([this](const LoadReport& report) { reports.push_back(report); });
    UseRoute(dir.wide(), u"ROUTES\\R\\", u"r");
  }
  // The context is deleted along with its names, so the global pointer must be set to null here.
  // Otherwise UseRoute in the next test's SetUp would destroy the same record again. Clearing the
  // sink keeps later reports from reaching a fixture that no longer exists.
  void TearDown() override {
    UnloadRouteData();
    DestroyRouteContext(routeContext, true);
    routeContext = nullptr;
    SetLoadReportSink(nullptr);
    mstsFolder.clear();
    routeFolder.clear();
  }

  // The two folders are simply joined, so both must end in a separator. The file name comes
  // without its extension: u"r" leads to r.tdb. A context from an earlier call is destroyed first,
  // which lets SampleRoute and RealRoute call this again after SetUp has done so; on the first
  // call the pointer is null.
  void UseRoute(const std::u16string& msts, const std::u16string& route, const std::u16string& fileName) {
    mstsFolder = msts;
    routeFolder = msts + route;
    DestroyRouteContext(routeContext, true);
    routeContext = new RouteContext;
    routeContext->names = new RouteFileNames;
    routeContext->names->fileName = fileName;
  }

  // The folder on disk is Routes/R while routeFolder says ROUTES\R\, and the file is R.tdb while
  // the context says r. On a case-sensitive file system a load therefore succeeds only if the
  // loader ignores case and takes backslashes as separators.
  std::filesystem::path RoutePath() const { return dir.path() / "Routes" / "R"; }
  void WriteGlobal(const std::string& body) {
    WriteUtf16File(dir.path() / "Global" / "tsection.dat", kHeader + body);
  }
  void WriteTdb(const std::string& body) { WriteUtf16File(RoutePath() / "R.tdb", kHeader + body); }

  // Codes come in the order they were reported and repeats are kept, so comparing the whole list
  // also shows that no further error was raised.
  std::vector<std::uint32_t> ErrorCodes() const {
    std::vector<std::uint32_t> codes;
    for (const LoadReport& r : reports)
      if (r.kind == LoadReport::Kind::Error) codes.push_back(r.code);
    return codes;
  }

  TempDir dir;
  // Nothing clears this between loads: a test that loads more than once sees the reports of all
  // its loads together.
  std::vector<LoadReport> reports;
};

// Each row must make LoadRouteData return false, and unloading afterwards must leave nothing
// behind. Some rows fail only at the .tdb, after the global sections and shapes have been read, so
// the unload also has to cope with partly filled tables.
TEST_F(RouteLoaderTest, FailedLoads) {
  // A binary .tdb begins with an 8-bit header; behind it a UTF-16 block would
  // be found if the file were taken for text.
  std::vector<std::uint8_t> binary;
  for (char c : std::string("SIMISA@@@@@@@@@@JINX0T4b______")) binary.push_back(static_cast<std::uint8_t>(c));
  // Each character becomes its byte followed by a zero, which is UTF-16 with the low byte first.
  // The 30 header bytes are an even number, so this text lies on 16-bit boundaries and would be
  // readable as a tracknodes block.
  for (char c : std::string("\r\ntracknodes ( 0 )\r\n")) {
    binary.push_back(static_cast<std::uint8_t>(c));
    binary.push_back(0);
  }
  // The last two members have defaults, so a row names them only when the tsection or route file
  // name is what it tests.
  struct Case {
    const char* what;
    std::string global;  // "-": no file
    std::string tdb;     // "-": no file; "binary": the bytes above
    std::u16string tsection = u"tsection.dat";
    std::u16string fileName = u"r";
  };
  const std::string nodes = kTrackNodes;
  // The rows follow the order of loading, global file first, then the .tdb, then the names. In the
  // last row ..\R\r leads from the route folder back to the very R.tdb that was written, so the
  // load can fail only because the name leaves the folder, not because a file is absent.
  const Case cases[] = {
      {"no global file", "-", nodes},
      {"no tracksections", "TrackShapes ( 1 TrackShape ( 0 ) )\n", nodes},
      {"no trackshapes", "TrackSections ( 1 TrackSection ( 0 SectionSize ( 1.5 10 ) ) )\n", nodes},
      {"0 shapes", "TrackSections ( 1 )\nTrackShapes ( 0 )\n", nodes},
      {"no .tdb", kGlobalFile, "-"},
      {"no tracknodes", kGlobalFile, "TrackDB ( Serial ( 0 ) )\n"},
      {"node count beyond the text", kGlobalFile, "TrackDB ( TrackNodes ( 99999 ) )\n"},
      {"missing tracknode", kGlobalFile, "TrackDB ( TrackNodes ( 1 ) )\n"},
      {"binary .tdb", kGlobalFile, "binary"},
      {"no file name", kGlobalFile, nodes, u"tsection.dat", u""},
      {".tdb name outside the route folder", kGlobalFile, nodes, u"tsection.dat", u"..\\R\\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files of the row before must go, or the "no .tdb" row would find the R.tdb written for an
    // earlier one. On a case-sensitive file system R.tdb would also remain beside the r.tdb of the
    // binary row.
    std::filesystem::remove_all(dir.path());
    if (c.global != "-") WriteGlobal(c.global);
    if (c.tdb == "binary") {
      // Written byte by byte, as WriteTdb would add the text header and encode the whole as
      // UTF-16.
      testsupport::WriteBytes(RoutePath() / "r.tdb", binary);
    } else if (c.tdb != "-") {
      WriteTdb(c.tdb);
    }
    // Set for every row, since the context is shared by all of them and would keep the name of the
    // row before.
    routeContext->names->fileName = c.fileName;
    EXPECT_FALSE(LoadRouteData(c.tsection));
    UnloadRouteData();
    ExpectEmptyTables();
  }
}

TEST_F(RouteLoaderTest, TsectionNameOutsideGlobalIsReportedAsMissing) {
  WriteGlobal(kGlobalFile);
  WriteTdb(kTrackNodes);
  EXPECT_FALSE(LoadRouteData(u"..\\Global\\tsection.dat"));  // a file that exists
  // The list holds 30 and nothing else: the load stops there, although the .tdb is in place and
  // would load.
  EXPECT_EQ(ErrorCodes(), (std::vector<std::uint32_t>{30}));
}

TEST_F(RouteLoaderTest, RouteWithoutItemTable) {
  WriteGlobal(kGlobalFile);
  WriteTdb(kTrackNodes);
  ASSERT_TRUE(LoadRouteData(u"tsection.dat"));
  // Asserted, because the lines below index into trackNodes. Node ids count from 1 and the vector
  // from 0, so trackNodes[1] is node 2.
  ASSERT_EQ(trackNodeCount, 3u);
  EXPECT_EQ(trackItemCount, 0u);
  EXPECT_TRUE(trackItems.empty());
  const TDBNode& vector = trackNodes[1];
  EXPECT_EQ(vector.type, kNodeVector);
  // The node has a single section with id 1, whose length in kGlobalFile is 100.
  EXPECT_FLOAT_EQ(vector.length, 100.0f);
  EXPECT_EQ(vector.itemRefCount, 0u);  // nothing left for its reference to name
  EXPECT_TRUE(vector.itemRefs.empty());
  // The pin naming node 0 leads to the first end node.
  EXPECT_EQ(vector.outPins[0].node, &trackNodes[0]);
  // Only the pin is reported. The dropped item reference, the absent item table and the absent
  // sigcfg.dat raise no error.
  EXPECT_EQ(ErrorCodes(), (std::vector<std::uint32_t>{67}));

  std::vector<std::string> progress;
  for (const LoadReport& r : reports)
    if (r.kind == LoadReport::Kind::Progress) progress.push_back(r.progress);
  // The stages are announced in this order even though the fixture has neither a tsection.dat of
  // the route's own nor a sigcfg.dat.
  EXPECT_EQ(progress, (std::vector<std::string>{"Loading global track sections", "Loading global track shapes",
                                                 "Loading route tracks", "Loading route track database",
                                                 "Loading signals"}));
  // The pin's report names the file it was found in.
  const auto pinReport = std::find_if(reports.begin(), reports.end(), [](const LoadReport& r) {
    return r.kind == LoadReport::Kind::Error && r.code == 67;
  });
  // Must stop the test here when nothing was found, since the next line dereferences the iterator.
  ASSERT_NE(pinReport, reports.end());
  EXPECT_NE(pinReport->file.find(u"r.tdb"), std::u16string::npos);
  // Without a sigcfg.dat the route has no signal types.
  EXPECT_EQ(signalTypeCount, 0u);

  // Unloaded here so that the tables can be looked at. TearDown unloads once more, so a second
  // unload of empty tables has to be harmless.
  UnloadRouteData();
  ExpectEmptyTables();
}

TEST_F(RouteLoaderTest, ARouteWithoutSigcfgDoesNotInheritTheShuntingSetting) {
  WriteGlobal(kGlobalFile);
  WriteTdb(kTrackNodes);
  shuntingAutoModeOff = 1;  // as the last route's sigcfg.dat left it
  ASSERT_TRUE(LoadRouteData(u"tsection.dat"));
  // The 1 was put there by hand just before the load, so a 0 here can only come from the load
  // itself.
  EXPECT_EQ(shuntingAutoModeOff, 0);
}

TEST_F(RouteLoaderTest, ItemNamesKeepTheirCase) {
  WriteGlobal(kGlobalFile);
  std::string tdb = kTrackNodes;
  // The last closing bracket of kTrackNodes is the one that ends TrackDB. Inserting before it
  // places the item table inside that block, after the TrackNodes.
  tdb.insert(tdb.rfind(')'), kItemTable);
  WriteTdb(tdb);
  ASSERT_TRUE(LoadRouteData(u"tsection.dat"));
  ASSERT_EQ(trackItemCount, 1u);
  const auto* platform = dynamic_cast<const PlatformItem*>(trackItems[0].get());
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(platform->name, u"Main Line");
  EXPECT_EQ(platform->station, u"Kirkby");
  // The item block does not name its node. The link comes from the node's side, through the
  // TrItemRef ( 0 ) of node 2, and that reference is now kept because item 0 exists.
  EXPECT_EQ(platform->node, &trackNodes[1]);
  EXPECT_EQ(trackNodes[1].itemRefCount, 1u);
}

// The sample route as sample/README.md describes it.
TEST_F(RouteLoaderTest, SampleRoute) {
  const std::filesystem::path msts = testsupport::SampleMstsFolder();
  // UseRoute needs a trailing separator, which the folder path does not bring along.
  UseRoute(platform::FromUtf8(msts.string()) + u"\\", u"ROUTES\\SampleLine\\", u"sampleline");
  ASSERT_TRUE(LoadRouteData(u"tsection.dat"));
  EXPECT_TRUE(ErrorCodes().empty());
  EXPECT_EQ(globalSectionCount, 40u);
  EXPECT_EQ(globalShapeCount, 40u);
  EXPECT_EQ(routeSectionCount, 6u);
  // Ids of the route's own sections go on where the 40 global ones (0 to 39) end, so id 40 is
  // routeSections[0] and id 41 is routeSections[1].
  EXPECT_EQ(firstRouteSectionId, 40u);
  EXPECT_EQ(routeTrackPathCount, 6u);
  EXPECT_EQ(firstRouteTrackPathId, 40u);
  // The length of a curve is radius times the angle without its sign: 150 * 0.5235988 = 78.53982.
  EXPECT_NEAR(routeSections[1].length, 78.540f, 1e-3);  // the curve -0.5235988 rad, radius 150

  ASSERT_EQ(trackNodeCount, 15u);
  // Pairs of node id and expected length. The ids count from 1, hence the id - 1 in the loop
  // below.
  const std::pair<std::uint32_t, float> vectorLengths[] = {{2, 624.533f}, {4, 250.0f},   {5, 250.531f},
                                                           {7, 150.0f},   {9, 202.360f}, {11, 412.266f},
                                                           {13, 849.615f}, {14, 450.713f}};
  for (const auto& [id, length] : vectorLengths) EXPECT_NEAR(trackNodes[id - 1].length, length, 2e-3) << id;
  int junctions = 0;
  for (const TDBNode& node : trackNodes) junctions += node.type == kNodeJunction;
  EXPECT_EQ(junctions, 4);

  ASSERT_EQ(trackItemCount, 34u);
  const auto* platform = dynamic_cast<const PlatformItem*>(trackItems[29].get());
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(platform->name, u"Northfield Halt");
  EXPECT_EQ(platform->station, u"Northfield");
  // Index 12 is node 13, the one with length 849.615 in the list above.
  EXPECT_EQ(platform->node, &trackNodes[12]);

  // The signal configuration and its scripts: every signal item finds its type.
  EXPECT_EQ(signalTypeCount, 5u);
  for (const auto& item : trackItems) {
    if (item->kind != kItemSignal) continue;
    const auto* signal = static_cast<const SignalItem*>(item.get());
    ASSERT_NE(signal->signalType, nullptr) << signal->id;
    // Both parts are needed: a type may have no script object at all, or one that holds no code.
    EXPECT_TRUE(signal->signalType->script && signal->signalType->script->HasCode()) << signal->id;
  }

  UnloadRouteData();
  ExpectEmptyTables();
}

TEST_F(RouteLoaderTest, RealRoute) {
  const std::filesystem::path folder = testsupport::Dk24Folder();
  // The fixture is optional, so its absence skips the test instead of failing it. TearDown still
  // runs after a skip.
  if (folder.empty()) GTEST_SKIP() << "dk24test fixture absent";
  UseRoute(platform::FromUtf8(folder.string()) + u"/", u"ROUTES\\OR_DK24TEST\\", u"dk24test");
  ASSERT_TRUE(LoadRouteData(u"tsection.dat"));
  // Unlike the sample route, this one may report other errors; only code 146 is ruled out.
  for (std::uint32_t code : ErrorCodes()) EXPECT_NE(code, 146u);  // every section id resolves

  EXPECT_EQ(globalShapeCount, 40000u);
  EXPECT_EQ(routeSectionCount, 78u);
  EXPECT_EQ(firstRouteSectionId, 50000u);
  EXPECT_EQ(routeTrackPathCount, 39u);
  EXPECT_EQ(firstRouteTrackPathId, 50000u);

  ASSERT_EQ(trackNodeCount, 151u);
  // Counts nodes by type. A type of 4 or more goes to slot 0 so that it cannot index past the
  // array. The three expected counts, 22 + 64 + 65, make up all 151 nodes, so a node landing in
  // slot 0 would show as a shortfall in one of them.
  int kinds[4] = {};
  for (const TDBNode& node : trackNodes) {
    ++kinds[node.type < 4 ? node.type : 0];
    for (const TrPin& pin : node.inPins) EXPECT_NE(pin.node, nullptr) << node.id;
    for (const TrPin& pin : node.outPins) EXPECT_NE(pin.node, nullptr) << node.id;
  }
  EXPECT_EQ(kinds[kNodeJunction], 22);
  EXPECT_EQ(kinds[kNodeEnd], 64);
  EXPECT_EQ(kinds[kNodeVector], 65);

  // Node 136 as the file has it.
  const TDBNode& node = trackNodes[135];
  EXPECT_EQ(node.id, 136u);
  ASSERT_EQ(node.sectionCount, 4u);
  const std::uint32_t sectionIds[] = {186, 2, 2, 2};
  const std::uint32_t shapeIds[] = {79, 7, 7, 7};
  const std::uint32_t uids[] = {168, 166, 124, 125};
  // The starts run towards smaller Z, matching the heading AY of about pi. The steps are the
  // section lengths: 876.6996 - 869.4665 = 7.2331 for section 186, then 100 for each section 2.
  // The node length checked below is the sum of all four, 307.2331.
  const float zs[] = {876.6996f, 869.4665f, 769.4665f, 669.4665f};
  for (int i = 0; i < 4; ++i) {
    const TrVectorSection& s = node.sections[i];
    EXPECT_EQ(s.sectionId, sectionIds[i]) << i;
    EXPECT_EQ(s.shapeId, shapeIds[i]) << i;
    EXPECT_EQ(s.WFUiD, uids[i]) << i;
    EXPECT_EQ(s.tileX, -5655) << i;
    EXPECT_EQ(s.tileZ, 15119) << i;
    EXPECT_FLOAT_EQ(s.Z, zs[i]) << i;
    EXPECT_FLOAT_EQ(s.AY, 3.141593f) << i;
  }
  EXPECT_FLOAT_EQ(node.sections[0].X, -63.93416f);
  EXPECT_NEAR(node.length, 7.2331f + 3 * 100.0f, 1e-3);
  EXPECT_EQ(node.itemRefs, (std::vector<std::uint32_t>{8, 9, 23}));
  ASSERT_EQ(node.inPinCount, 1u);
  ASSERT_EQ(node.outPinCount, 1u);
  EXPECT_EQ(node.inPins[0].node, &trackNodes[134]);
  EXPECT_EQ(node.inPins[0].direction, 1);
  // Index 142 is node 143, the same one that the signal direction of item 8 names further down.
  EXPECT_EQ(node.outPins[0].node, &trackNodes[142]);
  EXPECT_EQ(node.outPins[0].direction, 1);

  ASSERT_EQ(trackItemCount, 24u);
  int crossovers = 0;
  int signals = 0;
  for (const auto& item : trackItems) {
    ASSERT_NE(item, nullptr);
    crossovers += item->kind == kItemCrossover;
    signals += item->kind == kItemSignal;
  }
  // With the 16 signals this accounts for all 24 items, so there is no item of another kind.
  EXPECT_EQ(crossovers, 8);
  EXPECT_EQ(signals, 16);

  // Item 8: TrItemSData ( 231.6163 00000002 ), TrItemRData ( 63.93415 0.9754991 645.0833 -5655 15119 ),
  // TrSignalType ( 00000200 0 1.748456e-07 dk4ind ), TrSignalDirs ( 1 TrSignalDir ( 143 1 1 0 ) ).
  const auto* signal = dynamic_cast<const SignalItem*>(trackItems[8].get());
  ASSERT_NE(signal, nullptr);
  EXPECT_EQ(signal->id, 8u);
  EXPECT_FLOAT_EQ(signal->offset, 231.6163f);
  EXPECT_EQ(signal->sFlags, 2u);
  EXPECT_FLOAT_EQ(signal->rX, -63.93415f);
  EXPECT_FLOAT_EQ(signal->rY, 0.9754991f);
  EXPECT_FLOAT_EQ(signal->rZ, 645.0833f);
  EXPECT_EQ(signal->rTileX, -5655);
  EXPECT_EQ(signal->rTileZ, 15119);
  // The file writes the flags as 00000200 and they are read as hexadecimal, giving 512 and not
  // 200. The same holds for sFlags above, where the digits happen to read alike either way.
  EXPECT_EQ(signal->flags, 0x200u);
  EXPECT_EQ(signal->direction, 0u);
  EXPECT_FLOAT_EQ(signal->value3, 1.748456e-07f);
  // The type is found, so its name is no longer kept in the item.
  ASSERT_NE(signal->signalType, nullptr);
  EXPECT_EQ(signal->signalType->name, u"dk4ind");
  EXPECT_TRUE(signal->typeName.empty());
  EXPECT_EQ(signal->node, &trackNodes[135]);
  ASSERT_EQ(signal->dirCount, 1u);
  // The file's TrSignalDir ( 143 1 1 0 ) gives, in order, the node id, value2, branch and value4.
  // The id has been turned into a pointer to trackNodes[142].
  EXPECT_EQ(signal->dirs[0].junction, &trackNodes[142]);
  EXPECT_EQ(signal->dirs[0].value2, 1u);
  EXPECT_EQ(signal->dirs[0].branch, 1u);
  EXPECT_EQ(signal->dirs[0].value4, 0u);

  // Every type but the two that the script file leaves out has compiled code.
  EXPECT_EQ(signalTypeCount, 91u);
  // Names are gathered in table order, so the comparison below depends on the order of the types
  // as well as on which ones they are.
  std::vector<std::u16string> withoutScript;
  for (const SignalType& type : signalTypes)
    if (!type.script || !type.script->HasCode()) withoutScript.push_back(type.name);
  EXPECT_EQ(withoutScript, (std::vector<std::u16string>{u"dk4indh", u"dk4indv"}));

  UnloadRouteData();
  ExpectEmptyTables();
}

TEST(LoadReports, OneLineEach) {
  std::vector<LoadReport> captured;
  SetLoadReportSink([&](const LoadReport& r) { captured.push_back(r); });
  // The file opened last is the one that later errors name, which is why both error lines below
  // end in this path. The progress line carries no file.
  ReportFileOpen(31, u"C:\\MSTS\\ROUTES\\R\\r.tdb");
  ReportError(146, 12, 7);
  ReportError(30, u"tsection.dat");
  ReportProgress("Loading signals");
  // Removed before the first assertion: a failing ASSERT returns at once and would leave a sink
  // that refers to a vector already gone.
  SetLoadReportSink(nullptr);
  ASSERT_EQ(captured.size(), 4u);
  EXPECT_EQ(FormatLoadReport(captured[0]), "route load: opening C:\\MSTS\\ROUTES\\R\\r.tdb (31)");
  EXPECT_EQ(FormatLoadReport(captured[1]), "route load: error 146 12 7 in C:\\MSTS\\ROUTES\\R\\r.tdb");
  EXPECT_EQ(FormatLoadReport(captured[2]), "route load: error 30 \"tsection.dat\" in C:\\MSTS\\ROUTES\\R\\r.tdb");
  EXPECT_EQ(FormatLoadReport(captured[3]), "route load: Loading signals");
}

TEST(RouteContextTest, DestroyFreesTheNamesAndOnRequestTheRecord) {
  auto* context = new RouteContext;
  context->names = new RouteFileNames;
  // With false only the names are freed and their pointer is set to null; the record itself stays
  // valid, so it can be read on the next line and passed in again.
  DestroyRouteContext(context, false);
  EXPECT_EQ(context->names, nullptr);
  DestroyRouteContext(context, true);  // a leak checker sees the rest
  // A null context is accepted. UseRoute relies on this, as routeContext is null when a test
  // starts.
  DestroyRouteContext(nullptr, true);
  EXPECT_FLOAT_EQ(routeSpeedLimit, 33.3f);
  EXPECT_FLOAT_EQ(tempRestrictedSpeed, 5.0f);
}

}  // namespace
