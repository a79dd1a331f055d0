// The session's weather areas: the list and the placed test, the drift of a
// tick with its re-tiling and what never moves, restored areas and the id
// counter, the sends, and the route's environment files.
#include "dispatch/weather_areas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/fake_console.h"
#include "support/weather_support.h"
#include "support/test_support.h"

namespace {

using testsupport::RecordingWeatherNet;

// Tests on the global list weatherAreas, with a recording console and net in place of the real
// ones. Listed and Drifting allocate areas and link them into that list; a test that unlinks one
// has to delete it itself.
class WeatherAreasTest : public ::testing::Test {
 protected:
  // A new area appended to the session's list.
  static MultWeatherArea& Listed(std::uint32_t id) {
    auto* area = new MultWeatherArea;
    // Runs before any field is set, since it resets the area's fields.
    WeatherAreaInit(*area);
    area->id = id;
    return *AppendWeatherArea(area, weatherAreas);
  }
  static MultWeatherArea& Drifting(std::uint32_t id, float x, float z, float direction, float speed) {
    MultWeatherArea& area = Listed(id);
    // A tile other than zero makes the area placed even when x and z are 0; without it such an
    // area would not drift.
    area.tileX = -1;
    area.tileZ = 2;
    area.x = x;
    area.z = z;
    area.direction = direction;
    area.speed = speed;
    return area;
  }
  static std::vector<std::uint32_t> Ids() {
    std::vector<std::uint32_t> ids;
    for (const MultWeatherArea* a = weatherAreas; a; a = a->next) ids.push_back(a->id);
    return ids;
  }

  testsupport::WeatherListScope list_;
  testsupport::FakeConsole console_;
  RecordingWeatherNet net_;
};

TEST_F(WeatherAreasTest, ANewAreaHasOnlyTheTwoNotSetValues) {
  MultWeatherArea area;
  // The fields start out dirty, so the checks show a reset and not just fresh defaults. A next
  // pointer left as it is here would make a walk of the list endless.
  area.radius = 4;
  area.name = "x";
  area.environment = u"sun.env";
  area.next = &area;
  WeatherAreaInit(area);
  EXPECT_EQ(area.radius, 0);
  EXPECT_TRUE(area.name.empty());
  EXPECT_TRUE(area.environment.empty());
  EXPECT_EQ(area.next, nullptr);
  EXPECT_EQ(area.airTemperature, -301.0f);
  EXPECT_EQ(area.precipitationDensity, -1.0f);
  EXPECT_EQ(area.adhesion, 0);
  EXPECT_FALSE(IsWeatherAreaPlaced(area));
}

TEST_F(WeatherAreasTest, TheListKeepsItsOrderAndIgnoresWhatItDoesNotHold) {
  EXPECT_EQ(AppendWeatherArea(nullptr, weatherAreas), nullptr);
  Listed(1);
  MultWeatherArea& second = Listed(2);
  Listed(3);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(GetWeatherAreaByIndex(weatherAreas, 1), &second);
  EXPECT_EQ(GetWeatherAreaByIndex(weatherAreas, 3), nullptr);
  // A negative index must give null, not the head.
  EXPECT_EQ(GetWeatherAreaByIndex(weatherAreas, -1), nullptr);
  EXPECT_EQ(GetWeatherAreas(), weatherAreas);

  // Never linked and on the stack, so the call must neither change the list nor free the area.
  MultWeatherArea stranger;
  RemoveWeatherArea(&stranger, weatherAreas);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1, 2, 3}));
  // Removal only unlinks. The area stays valid and belongs to the caller, who deletes it below.
  RemoveWeatherArea(&second, weatherAreas);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_FALSE(WeatherAreaListed(&second, weatherAreas));
  // Kept because the removal moves weatherAreas on to the next area, and the old head could not be
  // deleted otherwise.
  MultWeatherArea* head = weatherAreas;
  RemoveWeatherArea(head, weatherAreas);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{3}));
  delete head;
  delete &second;
  FreeWeatherAreaList(weatherAreas);
  EXPECT_EQ(weatherAreas, nullptr);
}

TEST_F(WeatherAreasTest, AnAreaIsPlacedWhenGlobalOrOffTheZeroPosition) {
  struct Case {
    const char* name;
    std::uint16_t startMode;
    std::int16_t tileX, tileZ;
    float x, z;
    // Mode 0 needs one coordinate other than zero, in the tile or within it. Any other mode counts
    // as placed even at zero, including the unknown 7.
    bool placed;
  } cases[] = {
      {"local at zero", 0, 0, 0, 0, 0, false},   {"global at zero", 1, 0, 0, 0, 0, true},
      {"unknown mode", 7, 0, 0, 0, 0, true},      {"tile x", 0, -1, 0, 0, 0, true},
      {"tile z", 0, 0, 3, 0, 0, true},            {"x", 0, 0, 0, 0.5f, 0, true},
      {"z", 0, 0, 0, 0, -0.5f, true},
  };
  for (const Case& c : cases) {
    MultWeatherArea area;
    area.startMode = c.startMode;
    area.tileX = c.tileX;
    area.tileZ = c.tileZ;
    area.x = c.x;
    area.z = c.z;
    EXPECT_EQ(IsWeatherAreaPlaced(area), c.placed) << c.name;
  }
}

TEST_F(WeatherAreasTest, ATickDriftsAlongTheHeadingAndSendsThePosition) {
  // Headings are degrees clockwise from north, which is growing z. Ten metres a second for one
  // second takes x from 100 to 90.
  MultWeatherArea& east = Drifting(1, 100, 50, 90, 10);
  MultWeatherArea& north = Drifting(2, 100, 50, 0, 4);
  MultWeatherArea& southWest = Drifting(3, 100, 50, 225, 2);
  MoveWeatherAreas(1.0f);
  // The stored x is negated: east makes it smaller.
  EXPECT_NEAR(east.x, 90, 1e-4);
  EXPECT_NEAR(east.z, 50, 1e-4);
  EXPECT_NEAR(north.x, 100, 1e-4);
  EXPECT_NEAR(north.z, 54, 1e-4);
  MoveWeatherAreas(0.5f);
  EXPECT_NEAR(north.z, 56, 1e-4);
  // After 1.5 s at speed 2 the area has gone 3 along the diagonal, about 2.12 on each axis: x to
  // 102.12 and z to 47.88.
  EXPECT_NEAR(southWest.x, 100 + 3 * std::sqrt(2.0) / 2, 1e-3);
  EXPECT_NEAR(southWest.z, 50 - 3 * std::sqrt(2.0) / 2, 1e-3);
  // Three areas and two ticks make six sends, in list order within each tick, so the ids run 1, 2,
  // 3, 1, 2, 3.
  ASSERT_EQ(net_.sent.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(net_.sent[i].substr(0, 7), "Move " + std::to_string(i % 3 + 1) + " ");
}

TEST_F(WeatherAreasTest, AnAreaLeavingItsTileIsReTiledAndOneAtTheEdgeIsNot) {
  // Heading 270 (west) makes the stored x larger.
  MultWeatherArea& leaving = Drifting(1, 1020, 0, 270, 5);
  // 1019 + 5 lands on 1024 exactly, which still belongs to this tile.
  MultWeatherArea& atEdge = Drifting(2, 1019, 0, 270, 5);
  // 1023 + 3 = 1026 wraps to -1022. z is not negated, so the tile number goes up, from 2 to 3.
  MultWeatherArea& north = Drifting(3, 0, 1023, 0, 3);
  MoveWeatherAreas(1.0f);
  EXPECT_EQ(leaving.tileX, -2);
  EXPECT_NEAR(leaving.x, -1023, 1e-3);
  EXPECT_EQ(leaving.tileZ, 2);
  EXPECT_EQ(atEdge.tileX, -1);
  EXPECT_NEAR(atEdge.x, 1024, 1e-3);
  EXPECT_EQ(north.tileZ, 3);
  EXPECT_NEAR(north.z, -1022, 1e-3);
  EXPECT_EQ(net_.sent.size(), 3u);
}

TEST_F(WeatherAreasTest, WhatIsGlobalUnplacedStillOrStrangeNeverMoves) {
  Drifting(1, 10, 10, 90, 10).startMode = kWeatherStartOnTime;
  MultWeatherArea& atZero = Drifting(2, 0, 0, 90, 10);
  atZero.tileX = atZero.tileZ = 0;
  Drifting(3, 10, 10, 90, 0);
  // NaN compares false with everything, so a plain test for too large a speed would let it through
  // and spoil the position for good.
  Drifting(4, 10, 10, 90, std::numeric_limits<float>::quiet_NaN());
  Drifting(5, 10, 10, 90, std::numeric_limits<float>::infinity());
  Drifting(6, 10, 10, 90, kMaxWeatherSpeed_mps * 2);
  Drifting(7, 10, 10, std::numeric_limits<float>::infinity(), 10);
  Drifting(8, 10, 10, -kMaxWeatherDirection_deg * 2, 10);
  MoveWeatherAreas(1.0f);
  EXPECT_EQ(atZero.x, 0);
  EXPECT_EQ(atZero.z, 0);
  // The walk starts behind atZero and so leaves out area 1, the global one. The empty net below
  // covers that: an area that drifts sends its position.
  for (const MultWeatherArea* a = atZero.next; a; a = a->next) EXPECT_EQ(a->x, 10) << a->id;

  // Exactly at both limits and negative, so the limits are inclusive and hold for either sign.
  MultWeatherArea& bounded = Drifting(9, 10, 10, -kMaxWeatherDirection_deg, -kMaxWeatherSpeed_mps);
  for (float dt : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) MoveWeatherAreas(dt);
  EXPECT_EQ(bounded.x, 10) << "no time, no drift";
  EXPECT_TRUE(net_.sent.empty());
  MoveWeatherAreas(0.01f);
  EXPECT_NE(bounded.x, 10) << "an area at the bounds drifts";
  // Nine areas are listed and one send results, so the other eight stayed still in this tick too.
  EXPECT_EQ(net_.sent.size(), 1u);
}

TEST_F(WeatherAreasTest, RestoredAreasMoveTheCounterAboveTheirIdsAndArePlacedBeforeTheyAreSent) {
  // Restored ids must never be handed out again. 9 lifts the counter from 5 to 10, 3 leaves it,
  // and 10, equal to the counter, has to lift it to 11.
  weatherAreaIdCounter = 5;
  const auto restored = [](std::uint32_t id, bool placed) {
    auto* area = new MultWeatherArea;
    area->id = id;
    if (placed) area->z = 12;
    return area;
  };
  AddWeatherArea(restored(9, true));
  EXPECT_EQ(weatherAreaIdCounter, 10u);
  AddWeatherArea(restored(3, false));
  EXPECT_EQ(weatherAreaIdCounter, 10u) << "a lower id leaves the counter";
  AddWeatherArea(restored(10, false));
  EXPECT_EQ(weatherAreaIdCounter, 11u);
  AddWeatherArea(restored(std::numeric_limits<std::uint32_t>::max(), false));
  EXPECT_EQ(weatherAreaIdCounter, std::numeric_limits<std::uint32_t>::max()) << "no wrap to 0";
  AddWeatherArea(nullptr);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{9, 3, 10, std::numeric_limits<std::uint32_t>::max()}));
  // The console hears of each of the four areas, placed or not, but not of the null. Only area 9
  // has a position, so it alone is sent.
  EXPECT_EQ(console_.weatherListChanges, 4);
  EXPECT_EQ(net_.sent, std::vector<std::string>{"Area 9 deleted 0 socket 0"});
}

TEST_F(WeatherAreasTest, UpdatesAndTheStartupDataSendOnlyPlacedAreas) {
  MultWeatherArea& unplaced = Listed(1);
  MultWeatherArea& local = Drifting(2, 5, 6, 0, 0);
  Listed(3).startMode = kWeatherStartOnTime;
  SendWeatherAreaUpdate(unplaced, true);
  // With true the whole area goes out, followed by its position; with false only the position. The
  // unplaced area sends nothing in either case.
  SendWeatherAreaUpdate(local, true);
  SendWeatherAreaUpdate(local, false);
  // Sends whole areas to the one socket 44, without position messages. Area 3 lies at zero but
  // counts as placed through its start mode.
  SendAllWeatherAreas(44);
  EXPECT_EQ(net_.sent, (std::vector<std::string>{"Area 2 deleted 0 socket 0", "Move 2 -1 2 5 6", "Move 2 -1 2 5 6",
                                                 "Area 2 deleted 0 socket 44", "Area 3 deleted 0 socket 44"}));
}

TEST_F(WeatherAreasTest, ClearingTellsTheConsoleWithTheListAlreadyEmptyThenFreesIt) {
  Listed(1);
  Listed(2);
  bool emptyWhenTold = false;
  // Looks at the list at the moment of the call. A console that redraws from the list must not
  // find areas that are about to be freed.
  console_.onWeatherAreasChanged = [&] { emptyWhenTold = weatherAreas == nullptr; };
  ClearWeatherAreas();
  EXPECT_TRUE(emptyWhenTold);
  EXPECT_EQ(console_.weatherListChanges, 1);
  EXPECT_EQ(weatherAreas, nullptr);
  EXPECT_TRUE(net_.sent.empty()) << "a session's close sends nothing";
}

TEST_F(WeatherAreasTest, TheEnvironmentListHoldsTheRoutesEnvFilesThatTheTextCanCarry) {
  testsupport::TempDir route;
  const std::filesystem::path env = route.path() / "envfiles";  // any letter case
  // A folder whose name fits the pattern must not be listed as a file.
  std::filesystem::create_directories(env / "folder.env");
  for (const char* name : {"sun.env", "RAIN.ENV", "Snow.Env", "readme.txt", "fogenv", "quote\".env", "tab\t.env",
                           "del\x7f.env", "Ночь.env"})
    testsupport::WriteText(env / name, "x");
  ListEnvFiles(route.wide());
  // The ending is compared without its dot, so fogenv is taken. The order ignores letter case: by
  // plain character codes RAIN.ENV and Snow.Env would come before fogenv.
  EXPECT_EQ(weatherEnvFiles, (std::vector<std::u16string>{u"fogenv", u"RAIN.ENV", u"Snow.Env", u"sun.env",
                                                          u"Ночь.env"}));

  testsupport::TempDir bare;
  // The list still holds the first route's files here, so each call has to replace it, not add to
  // it.
  ListEnvFiles(bare.wide());
  EXPECT_TRUE(weatherEnvFiles.empty()) << "a route without ENVFILES lists nothing";
}

}  // namespace
