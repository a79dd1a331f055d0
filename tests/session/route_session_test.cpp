// Opening and closing a route session on the sample installation: the .trk
// values kept for the session, the start time, and the failures' messages.
#include "session/route_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dispatch/game_clock.h"
#include "dispatch/movement_authority.h"
#include "dispatch/train_graph_log.h"
#include "dispatch/train_movement.h"
#include "dispatch/train_net_link.h"
#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
#include "dispatch/weather_net_link.h"
#include "net/session_messages.h"
#include "net/signal_messages.h"
#include "net/train_messages.h"
#include "net/weather_messages.h"
#include "platform/tick.h"
#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_catalogue.h"
#include "route/route_loader.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_net_link.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "session/console_ticks.h"
#include "support/fake_console.h"
#include "support/test_support.h"

namespace {

using testsupport::U16;

// A missing speedlimit gives 33.3 and a missing or empty temprestrictedspeed gives 5. A negative
// restricted speed also falls back to 5, so -3 reads as 5, while 0 is a value of its own and is
// kept.
TEST(TrkValues, SpeedsAndTheirDefaults) {
  struct Case {
    const char* trk;
    float limit, restricted;
  };
  for (const Case& c : {Case{"speedlimit ( 20 ) temprestrictedspeed ( -3 )", 20, 5},
                        Case{"temprestrictedspeed ( 0 )", 33.3f, 0},
                        Case{"temprestrictedspeed ( )", 33.3f, 5},
                        Case{"speedlimit ( 33.333332 ) temprestrictedspeed ( 8.5 )", 33.333332f, 8.5f}}) {
    const std::u16string trk = U16(c.trk);
    EXPECT_FLOAT_EQ(TrkSpeedLimit(trk), c.limit) << c.trk;
    EXPECT_FLOAT_EQ(TrkTempRestrictedSpeed(trk), c.restricted) << c.trk;
  }
}

// A unit behind the digits converts the speed; a plain number stays m/s.
TEST(TrkValues, SpeedsWithUnits) {
  struct Case {
    const char* trk;
    float limit, restricted;
  };
  // A mile counts as 1609 m, so 35mph is 35 * 1609 / 3600 = 15.643 m/s, and 80kmh is 80 / 3.6 =
  // 22.222 m/s. The sign is still checked when a unit follows: -10mph gives the default 5.
  for (const Case& c : {Case{"speedlimit ( 35mph ) temprestrictedspeed ( 10mph )", 35 * 1609.0f / 3600, 10 * 1609.0f / 3600},
                        Case{"speedlimit ( 80kmh ) temprestrictedspeed ( 36kmh )", 80 / 3.6f, 10},
                        Case{"speedlimit ( 35 ) temprestrictedspeed ( -10mph )", 35, 5}}) {
    const std::u16string trk = U16(c.trk);
    // The tolerance leaves room for f32 rounding but still tells the mile lengths apart: with
    // 1609.344 m the 35mph case would be off by about 0.003.
    EXPECT_NEAR(TrkSpeedLimit(trk), c.limit, 1e-4) << c.trk;
    EXPECT_NEAR(TrkTempRestrictedSpeed(trk), c.restricted, 1e-4) << c.trk;
  }
}

// Each test works on its own copy of the sample installation, because several of them remove or
// rewrite route files before loading. SetUp only prepares the catalogue and the start values; each
// test calls LoadRoute itself.
class RouteSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The empty sink is in place before the catalogue is built, so reports from that step are
    // dropped.
    SetLoadReportSink([](const LoadReport&) {});
    msts_ = copy_.path() / "msts";
    std::filesystem::copy(testsupport::SampleMstsFolder(), msts_, std::filesystem::copy_options::recursive);
    mstsFolder = platform::FromUtf8(msts_.string()) + u"/";
    const std::vector<std::u16string> names = BuildRouteCatalogue(mstsFolder);
    // LoadRoute takes the route by its place in the catalogue's list, so the index is looked up by
    // name and doesn't depend on the order of the folders.
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == u"Sample Line") start_.routeIndex = static_cast<std::int32_t>(i);
    ASSERT_GE(start_.routeIndex, 0);
    start_.displayName = u"Sample Line";
    start_.season = 2;
    start_.weather = 1;
    // 23:59 is 23 * 3600 + 59 * 60 = 86340 s, the clock value that the tests below expect after
    // loading.
    start_.startHour = 23;
    start_.startMinute = 59;
  }
  // Runs after tests that have already closed their route too, so CloseRoute has to accept being
  // called with no session open. The folder globals are emptied because they would otherwise still
  // name this test's copy in the next test.
  void TearDown() override {
    CloseRoute();
    ClearRouteCatalogue();
    mstsFolder.clear();
    routeFolder.clear();
    SetLoadReportSink(nullptr);
  }
  std::filesystem::path RouteFile(const char* name) const { return msts_ / "ROUTES" / "SampleLine" / name; }

  // Members are destroyed in reverse order, so the copy outlives the console, and TearDown closes
  // the route while both still exist.
  testsupport::TempDir copy_;
  std::filesystem::path msts_;
  RouteSessionStart start_;
  testsupport::FakeConsole console_;
};

TEST_F(RouteSessionTest, OpensWithTheTrkValuesAndTheStartTime) {
  ASSERT_TRUE(LoadRoute(start_));
  EXPECT_TRUE(console_.boxes.empty());
  ASSERT_NE(routeContext, nullptr);
  const RouteFileNames& names = *routeContext->names;
  EXPECT_EQ(names.routeId, u"sampleline");
  EXPECT_EQ(names.fileName, u"sampleline");
  // The id and the file name come out in lower case, whereas the folder and the .trk path keep
  // their spelling.
  EXPECT_EQ(names.routeDir, u"SampleLine");
  EXPECT_EQ(names.trkPath, u"SampleLine\\SampleLine.trk");
  EXPECT_EQ(names.displayName, u"Sample Line");
  EXPECT_EQ(routeContext->season, 2);
  EXPECT_EQ(routeContext->weather, 1);
  // This is the value from the .trk, 120 km/h; the default of 33.3 would fail the comparison.
  EXPECT_FLOAT_EQ(routeSpeedLimit, 33.333332f);
  EXPECT_FLOAT_EQ(tempRestrictedSpeed, 5.0f);
  // An exact comparison holds here because 86340 is a whole number that f32 represents without
  // rounding.
  EXPECT_EQ(gameClock, 86340.0f);
  ASSERT_FALSE(console_.shownTimes.empty());
  EXPECT_EQ(console_.shownTimes.back(), u"23:59:00");
  EXPECT_GT(trackNodes.size(), 1u);
  EXPECT_GT(signalUnitCount, 0u);
  // What the model sends goes to the network's builders.
  EXPECT_EQ(&SignalNet(), &NetworkSignalLink());
  EXPECT_EQ(&TrainNet(), &NetworkTrainLink());
  EXPECT_EQ(&WeatherNet(), &NetworkWeatherLink());
  // The weather editor offers the route's environment files.
  EXPECT_EQ(weatherEnvFiles, (std::vector<std::u16string>{u"rain.env", u"sun.env"}));
  // The login reply describes the open route.
  EXPECT_EQ(MakeRouteSeasonText(), u"Маршрут: Sample Line\r\nСезон: Осень");
  const RouteInfoMsg info = CurrentRouteInfo();
  EXPECT_EQ(info.season, 2);
  EXPECT_EQ(info.weather, 1);
  EXPECT_EQ(info.routeId, u"sampleline");
  EXPECT_EQ(info.nodeCount, trackNodeCount);
  EXPECT_EQ(info.itemCount, trackItemCount);

  // The list takes over the new area: the test never deletes it, and CloseRoute below must leave
  // the list empty.
  AppendWeatherArea(new MultWeatherArea, weatherAreas);
  CloseRoute();
  EXPECT_EQ(routeContext, nullptr);
  EXPECT_TRUE(trackNodes.empty());
  EXPECT_EQ(signalUnitCount, 0u);
  // Closing must take the network's builders out again for all three links, or changes to the
  // model with no session open would still go to them.
  EXPECT_NE(&SignalNet(), &NetworkSignalLink());
  EXPECT_NE(&TrainNet(), &NetworkTrainLink());
  EXPECT_NE(&WeatherNet(), &NetworkWeatherLink());
  EXPECT_EQ(weatherAreas, nullptr) << "the session's weather areas go with it";
  // One notice in total over the load, the added area and the close.
  EXPECT_EQ(console_.weatherListChanges, 1);
}

// Each string value ends with its block: a value glued to its bracket loses
// nothing to it, and an empty block leaves the default.
TEST_F(RouteSessionTest, TrkStringsAreReadWithinTheirBlock) {
  // The catalogue was built in SetUp from the untouched .trk, so start_.routeIndex still fits;
  // only the load below meets the rewritten text.
  testsupport::WriteUtf16File(RouteFile("SampleLine.trk"),
                              "SIMISA@@@@@@@@@@JINX0r1t______\n\nTr_RouteFile (\n\tRouteID (SampleLine)\n"
                              "\tName ( \"Sample Line\" )\n\tFileName (SampleLine)\n\tUseTSection ( )\n"
                              "\tSpeedLimit ( 33.333332 )\n)\n");
  ASSERT_TRUE(LoadRoute(start_));
  EXPECT_TRUE(console_.boxes.empty());
  EXPECT_EQ(routeContext->names->routeId, u"sampleline");
  EXPECT_EQ(routeContext->names->fileName, u"sampleline");
  // Track nodes were loaded, so the file name read from the glued block was good enough to find
  // the track database.
  EXPECT_GT(trackNodes.size(), 1u);
}

TEST_F(RouteSessionTest, FailuresShowTheirMessage) {
  struct Case {
    const char* file;  // removed before the load
    const char16_t* message;
  };
  // The removals add up: the second case runs with both files gone and still expects only the .trk
  // message, so the .trk has to be read first. In the opposite order, the .tdb case would get the
  // .trk message as well.
  for (const Case& c : {Case{"SampleLine.tdb", u"Failed to load route tdb"},
                        Case{"SampleLine.trk", u"Failed to load trk-file"}}) {
    std::filesystem::remove(RouteFile(c.file));
    console_.boxes.clear();
    EXPECT_FALSE(LoadRoute(start_)) << c.file;
    ASSERT_EQ(console_.boxes.size(), 1u) << c.file;
    EXPECT_EQ(console_.boxes[0].text, c.message);
    EXPECT_EQ(console_.boxes[0].caption, u"Error");
    EXPECT_EQ(console_.boxes[0].flags, 48u);
    // A failed load may stop halfway, so the route is closed before the next attempt.
    CloseRoute();
  }
  // An index beyond the catalogue fails quietly, without a message box.
  start_.routeIndex = 99;
  console_.boxes.clear();
  EXPECT_FALSE(LoadRoute(start_));
  EXPECT_TRUE(console_.boxes.empty());
}

// A damaged track database opens with its reports in the log window, one
// line per kind; a sound one leaves the log alone.
TEST_F(RouteSessionTest, TheLoadReportsOfADamagedRouteReachTheLog) {
  // The sound route is loaded first as the baseline: no log lines, and the log window is not
  // shown.
  ASSERT_TRUE(LoadRoute(start_));
  EXPECT_TRUE(console_.logLines.empty());
  EXPECT_EQ(console_.logShows, 0);
  CloseRoute();

  const std::vector<std::uint8_t> bytes = testsupport::ReadBytes(RouteFile("SampleLine.tdb"));
  std::u16string text;
  // Decodes UTF-16LE by hand: it starts at 2 to skip the byte order mark, joins each pair low byte
  // first (54 00 becomes "T") and drops carriage returns. The i + 1 bound keeps an odd last byte
  // from being read as a pair.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    if (bytes[i] != '\r' || bytes[i + 1] != 0) text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  // Two vector sections of node 2 name sections that no table has.
  const std::u16string sound = u"TrVectorSections ( 7 2 1 -1 0 101 0 1 00 -1 0 20 100 -120 0 0 0 2 1";
  const std::size_t at = text.find(sound);
  // Without a match, replace would throw for a position past the end, so the test stops here if
  // the sample's text has changed.
  ASSERT_NE(at, std::u16string::npos);
  text.replace(at, sound.size(), u"TrVectorSections ( 7 40049 1 -1 0 101 0 1 00 -1 0 20 100 -120 0 0 0 40050 1");
  testsupport::WriteUtf16File(RouteFile("SampleLine.tdb"), testsupport::U8(text));
  ASSERT_TRUE(LoadRoute(start_));
  // Sections 40049 and 40050 are both missing, but they share a kind: the one line carries the
  // count 2 and the text of the first.
  EXPECT_EQ(console_.logLines, std::vector<std::u16string>{u"146 x 2: section 40049 of node 2 in neither table"});
  EXPECT_EQ(console_.logShows, 1);
}

TEST_F(RouteSessionTest, RouteDataThatStopsReadingStillOpensTheSession) {
  // A path naming a train route that does not exist ends the reading.
  testsupport::WriteUtf16File(RouteFile("sampleline.qeldb"),
                              "SIMISA@@@@@@@@@@JINX1R0t______\n\nRouteTrainPaths ( 1\n\tTrainPath ( RouteID ( 7 ) Name ( \"x\" ) "
                              "Priority ( 0 ) Start ( 0 ) Points ( 0 ) )\n)");
  // Unlike a missing .trk or .tdb, unreadable route data doesn't fail the load: the box is shown
  // and the session opens with its signals.
  ASSERT_TRUE(LoadRoute(start_));
  auto failed = std::find_if(console_.boxes.begin(), console_.boxes.end(),
                             [](const auto& box) { return box.text == u"Failed to load QEL route data"; });
  ASSERT_NE(failed, console_.boxes.end());
  EXPECT_EQ(failed->caption, u"Error");
  EXPECT_EQ(failed->flags, 48u);
  EXPECT_GT(signalUnitCount, 0u);
}

// The pointers to trains and nodes taken here are valid only until CloseRoute, so nothing after it
// uses them.
TEST_F(RouteSessionTest, TheTrainsOfASessionAreFreedWhenItCloses) {
  ASSERT_TRUE(LoadRoute(start_));
  MultTrain* express = AddTrainFromConsist(u"Sample Express", kTrainTraffic, 1, kTrainCold, 12, u"");
  MultTrain* goods = AddTrainFromConsist(u"Sample Goods", kTrainStatic, 2, kTrainCold, 3, u"");
  ASSERT_NE(express, nullptr);
  ASSERT_NE(goods, nullptr);
  // The express stands across the south points (locked under it) with an
  // authority through the north points; the goods train on the goods siding.
  TDBNode* south = &trackNodes[1];
  TDBNode* northPoints = &trackNodes[5];
  TrackPosition tail;
  tail.node = south;
  tail.nodeOffset = 570;
  // Only the node and the offset are set by hand; the rebase works out the rest of the position
  // and must succeed before a train is placed there.
  ASSERT_TRUE(RebaseTrackPosition(tail));
  ASSERT_TRUE(TrainPlaceAtReset(*express, tail));
  ASSERT_TRUE(TrainPutOnTrack(*express));
  TrackPosition target;
  target.node = &trackNodes[6];
  target.nodeOffset = 100;
  ASSERT_TRUE(RebaseTrackPosition(target));
  SetTrainPath(*express, target, true, false, true);
  ASSERT_TRUE(express->path);
  EXPECT_EQ(trackNodes[2].locked, 1);
  // The express doesn't stand on the north points but holds them through its path. With no train
  // exempted the node counts as occupied; with the express exempted it is free, so no other train
  // holds it.
  EXPECT_TRUE(NodeOccupiedByOtherTrain(northPoints, nullptr)) << "the session installed the trains' queries";
  EXPECT_FALSE(NodeOccupiedByOtherTrain(northPoints, express));
  tail.node = &trackNodes[8];
  tail.nodeOffset = 100;
  // The variable is used again, so it must be rebased: its worked-out fields still describe the
  // express's place.
  ASSERT_TRUE(RebaseTrackPosition(tail));
  ASSERT_TRUE(TrainPlaceAtReset(*goods, tail));
  ASSERT_TRUE(TrainPutOnTrack(*goods));

  CloseRoute();
  EXPECT_EQ(trainList, nullptr);
  // A second load shows that nothing carries over: no trains, and no node that still lists an
  // occupant.
  ASSERT_TRUE(LoadRoute(start_));
  EXPECT_EQ(trainList, nullptr);
  for (const TDBNode& node : trackNodes) EXPECT_EQ(node.occupants, nullptr);
}

// The tick source is a plain function, so the time it returns has to live at file scope.
std::uint32_t tickNow = 0;
std::uint32_t TickNow() { return tickNow; }

// With the GID button down both ticks sample while the game runs, every 31
// heartbeats; the session's close ends the writer and leaves the log off.
TEST_F(RouteSessionTest, TheTicksSampleTheTrainGraphAndTheCloseEndsItsWriter) {
  // The log is written to a Log folder under the working folder, so this keeps it inside the
  // test's copy, where it is looked for below.
  testsupport::ScopedCurrentPath workingFolder(copy_.path());
  platform::SetTickSource(&TickNow);
  ASSERT_TRUE(LoadRoute(start_));
  MultTrain* goods = AddTrainFromConsist(u"Sample Goods", kTrainStatic, 2, kTrainCold, 3, u"");
  ASSERT_NE(goods, nullptr);
  TrackPosition tail;
  tail.node = &trackNodes[8];
  tail.nodeOffset = 100;
  ASSERT_TRUE(RebaseTrackPosition(tail));
  ASSERT_TRUE(TrainPlaceAtReset(*goods, tail));
  ASSERT_TRUE(TrainPutOnTrack(*goods));

  SetGidLogging(true);
  auto heartbeats = [](int n, void (*tick)()) {
    for (int i = 0; i < n; ++i) {
      tickNow += 500;
      tick();
    }
  };
  // 40 heartbeats are more than the sampling interval of 31, so sampling while paused would show
  // up as extra records in the file.
  heartbeats(40, &ServerTick);  // paused: no samples
  console_.simulationRunning = true;
  ResetTickBases();
  // Samples fall on heartbeats 1 and 32 here. The 31 client ticks that follow reach heartbeat 63
  // and give the third, which holds only if both ticks share one count.
  heartbeats(32, &ServerTick);
  heartbeats(31, &DispatcherClientTick);
  // The file is read only after the close, when the writer has ended and all records are in it.
  CloseRoute();
  platform::SetTickSource(nullptr);
  EXPECT_FALSE(GidLogThreadRunning());
  EXPECT_FALSE(GidLoggingOn());

  std::vector<std::filesystem::path> logs;
  for (const auto& entry : std::filesystem::directory_iterator(copy_.path() / "Log")) logs.push_back(entry.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].filename().string().ends_with(" sampleline.multgid")) << logs[0];
  const std::vector<std::uint8_t> file = testsupport::ReadBytes(logs[0]);
  // A header of 6 bytes and three records of 484 bytes, 1458 bytes in all.
  ASSERT_EQ(file.size(), 6u + 3 * 484);
  EXPECT_EQ(file[0] | file[1] << 8, 0x4500);
  // Samples at the 1st, 32nd and 63rd heartbeat of half a second from 23:59:00.
  const std::uint32_t times[] = {86340, 86356, 86371};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::uint8_t* record = file.data() + 6 + 484 * k;
    // The time takes three bytes, low byte first, since a day's seconds don't fit in two: 86340 is
    // 44 51 01.
    const std::uint32_t time = record[0] | record[1] << 8 | record[2] << 16;
    EXPECT_EQ(time, times[k]) << k;
    EXPECT_EQ(record[28], 3) << "train number";
  }
}

}  // namespace

namespace {

// Unnamed namespaces in one source file are the same namespace, so these names must differ from
// tickNow and TickNow above.
std::uint32_t fakeNow = 0;
std::uint32_t FakeNow() { return fakeNow; }

// Opening, running and closing whole sessions; the sanitizer build shows that
// nothing stays allocated.
TEST(RouteSessionRun, OpensTicksAndClosesTheSampleRouteAndDk24) {
  SetLoadReportSink([](const LoadReport&) {});
  platform::SetTickSource(&FakeNow);
  std::vector<std::filesystem::path> installations{testsupport::SampleMstsFolder()};
  // The dk24 installation is optional; without it the test runs on the sample alone.
  if (!testsupport::Dk24Folder().empty()) installations.push_back(testsupport::Dk24Folder());
  for (const std::filesystem::path& msts : installations) {
    SCOPED_TRACE(msts.string());
    testsupport::FakeConsole console;
    mstsFolder = platform::FromUtf8(msts.string()) + u"/";
    const std::vector<std::u16string> names = BuildRouteCatalogue(mstsFolder);
    ASSERT_FALSE(names.empty());
    for (std::int32_t route = 0; route < static_cast<std::int32_t>(names.size()); ++route) {
      if (names[route] == u"Ветка Северная" || names[route] == u"Yard") continue;  // catalogue-only sample routes
      RouteSessionStart start;
      start.routeIndex = route;
      start.displayName = names[route];
      start.startHour = 12;
      ASSERT_TRUE(LoadRoute(start)) << testsupport::U8(names[route]);
      EXPECT_GT(signalUnitCount, 0u);
      console.simulationRunning = true;
      // Measures the first tick from here, so it counts 0.7 s.
      ResetTickBases();
      for (int tick = 0; tick < 10; ++tick) {
        // The comparison is 1 for tick 5 only, which makes that step 1700 ms and the other nine
        // 700 ms.
        fakeNow += 700 + 1000 * (tick == 5);  // one stall of 1.7 s counts as 1 s
        ServerTick();
      }
      // Expects 43200 + 6.3 + 1 = 43207.3. Near 43200 an f32 moves in steps of 1/256, so each 0.7
      // is added as 179/256 and nine of them fall about 0.007 short, which the tolerance of 0.01
      // still covers.
      EXPECT_NEAR(gameClock, 12 * 3600 + 9 * 0.7f + 1.0f, 1e-2);
      EXPECT_EQ(console.draws, 10);
      CloseRoute();
      // The console is shared by all routes of an installation, so the count starts again for the
      // next one.
      console.draws = 0;
      EXPECT_TRUE(trackNodes.empty());
      EXPECT_EQ(routeContext, nullptr);
    }
    ClearRouteCatalogue();
  }
  mstsFolder.clear();
  routeFolder.clear();
  platform::SetTickSource(nullptr);
  SetLoadReportSink(nullptr);
}

}  // namespace
