// The route block of a server's login reply checked against the sample
// installation: the catalogue entry by route id, the .tdb counts, the log
// lines of each refusal, and the choice it leaves for the start dialog.
#include "net/joined_route.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/session_messages.h"
#include "platform/utf16.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_catalogue.h"
#include "support/fake_console.h"
#include "support/test_support.h"

namespace {

// SampleLine.tdb declares 15 track nodes and 34 track items.
constexpr std::uint32_t kSampleNodes = 15;
constexpr std::uint32_t kSampleItems = 34;

// The folder, the catalogue and joinedRoute are globals, so they are set up before each test and
// cleared after it; no test sees the route another one chose.
class JoinedRouteCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    mstsFolder = platform::FromUtf8(testsupport::SampleMstsFolder().string()) + u"/";
    names_ = BuildRouteCatalogue(mstsFolder);
    joinedRoute = JoinedRoute{};
  }
  void TearDown() override {
    ClearRouteCatalogue();
    mstsFolder.clear();
    joinedRoute = JoinedRoute{};
  }
  // Gives the position in the list BuildRouteCatalogue returned, or -1 for a name that is not
  // there.
  std::int32_t IndexOf(std::u16string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return static_cast<std::int32_t>(i);
    return -1;
  }
  // The defaults describe the sample route correctly, so a case spells out only the value it
  // spoils.
  static RouteInfoMsg Info(std::u16string id, std::uint32_t nodes = kSampleNodes, std::uint32_t items = kSampleItems) {
    RouteInfoMsg info;
    info.season = 2;
    info.weather = 1;
    info.routeId = std::move(id);
    info.nodeCount = nodes;
    info.itemCount = items;
    return info;
  }

  testsupport::FakeConsole console_;
  std::vector<std::u16string> names_;
};

TEST_F(JoinedRouteCheck, TheServersRouteIsChosenByItsIdWhenItsCountsMatch) {
  // The server sends its route id lower-cased.
  EXPECT_TRUE(CheckRouteInfo(Info(u"sampleline")));
  EXPECT_EQ(joinedRoute.routeIndex, IndexOf(u"Sample Line"));
  // Needed beside the equality, which would also hold if both sides were -1.
  EXPECT_GE(joinedRoute.routeIndex, 0);
  EXPECT_EQ(joinedRoute.season, 2);
  EXPECT_EQ(joinedRoute.weather, 1);
  EXPECT_TRUE(console_.logLines.empty());
}

TEST_F(JoinedRouteCheck, EachRefusalIsLoggedAndTheSeasonAndWeatherAreTakenAnyway) {
  const std::u16string versions = u"[ERROR] Different versions of the route. Can't participate in multiplayer.";
  struct Case {
    RouteInfoMsg info;
    std::vector<std::u16string> lines;
  };
  // The lines are the complete log in order. A bad id stops with its own line; wrong counts give
  // one line each and then the version line. Both counts are checked even when the first is wrong,
  // and 0 is a mismatch like any other: 16 nodes fail against 15, and 0 items against 34.
  const std::vector<Case> cases = {
      {Info(u""), {u"[ERROR] No route id"}},
      {Info(u"nowhere"), {u"[ERROR] Could not find route with this id: nowhere"}},
      {Info(u"SampleLine", kSampleNodes + 1), {u"Count of route track nodes doesn't match", versions}},
      {Info(u"SampleLine", kSampleNodes, 0), {u"Count of route track items doesn't match", versions}},
      {Info(u"SampleLine", 0, 0),
       {u"Count of route track nodes doesn't match", u"Count of route track items doesn't match", versions}},
      // The yard's .trk names a track database that is not there.
      {Info(u"yard", kSampleNodes), {versions}},
  };
  for (const Case& c : cases) {
    console_.logLines.clear();
    // Reset for each case, so that the season and weather found below were taken from this message
    // and not from the one before.
    joinedRoute = JoinedRoute{};
    EXPECT_FALSE(CheckRouteInfo(c.info)) << testsupport::U8(c.info.routeId);
    EXPECT_EQ(console_.logLines, c.lines) << testsupport::U8(c.info.routeId);
    EXPECT_EQ(joinedRoute.season, 2);
    EXPECT_EQ(joinedRoute.weather, 1);
  }
}

TEST_F(JoinedRouteCheck, TheCountsAreTheTrackDatabasesDeclaredOnes) {
  const RouteDescr* sample = FindRouteDescr(u"SampleLine");
  ASSERT_NE(sample, nullptr);
  EXPECT_TRUE(CheckTdbCounts(*sample, kSampleNodes, kSampleItems));
  // The two counts swapped: 34 nodes and 15 items must not pass, so each number is held against
  // its own declaration.
  EXPECT_FALSE(CheckTdbCounts(*sample, kSampleItems, kSampleNodes));
  const RouteDescr* yard = FindRouteDescr(u"YARD");
  ASSERT_NE(yard, nullptr);
  // Zero counts must not match a database that is missing, or an unreadable route would pass for
  // an empty one.
  EXPECT_FALSE(CheckTdbCounts(*yard, 0, 0));
}

}  // namespace
