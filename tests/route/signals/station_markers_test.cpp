// Station markers: platform items gathered by station name without regard to
// case, their running mean across tile borders, what is left out, and the
// markers of the sample route.
#include "route/signals/station_markers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "route/msts/world_position.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track_fixture.h"
#include "support/fake_console.h"
#include "support/test_support.h"

namespace {

using testsupport::U16;
using testsupport::U8;

// Tile offset x grows towards the west while z grows towards the north, so x is subtracted and z
// added. Tile 1 with x = 1000 is east 1048. Doubles are needed because a float near 3.0e6 has
// steps of 0.25 m.
double East(const WorldPosition& p) { return 2048.0 * p.tileX - p.x; }
double North(const WorldPosition& p) { return 2048.0 * p.tileZ + p.z; }

// A world point at absolute east and north metres, normalised into its tile.
WorldPosition Point(double east, double north) {
  WorldPosition p;
  // Adding half a tile before the floor picks the tile whose centre lies within 1024 m: east 1000
  // gives tile 0, east 1048 tile 1. The floor matters west of the origin: -3.0e6 gives -1464.3 and
  // so tile -1465 with x = -320, where plain truncation would leave x = 1728, outside the tile.
  p.tileX = static_cast<std::int16_t>(std::floor((east + 1024) / 2048));
  p.tileZ = static_cast<std::int16_t>(std::floor((north + 1024) / 2048));
  p.x = static_cast<float>(2048.0 * p.tileX - east);
  p.z = static_cast<float>(north - 2048.0 * p.tileZ);
  return p;
}

struct Marker {
  std::string name;
  std::uint32_t count;
  double east, north;
};

// Copies the global list in link order, so tests can check the order by index and the result
// outlives a later FreeStationList.
std::vector<Marker> Markers() {
  std::vector<Marker> markers;
  for (const StationMarker* m = stationMarkers; m; m = m->next)
    markers.push_back({U8(m->name), m->platformCount, East(m->position), North(m->position)});
  return markers;
}

// The item table of a test: platform and siding items at world points.
class StationItems : public ::testing::Test {
 protected:
  // The marker list and the item table are globals, so whatever a test leaves behind would be
  // gathered by the next one.
  void TearDown() override {
    FreeStationList(&stationMarkers);
    trackItems.clear();
    trackItemCount = 0;
  }

  PlatformItem* Add(std::uint32_t kind, const char* station, WorldPosition at) {
    auto item = std::make_unique<PlatformItem>();
    PlatformItem* platform = item.get();
    platform->kind = kind;
    // Taken before the push, so the id equals the item's index in the table; gaps use up an index
    // too.
    platform->id = static_cast<std::uint32_t>(trackItems.size());
    platform->station = U16(station);
    platform->name = U16(std::string(station) + " platform");
    platform->rTileX = at.tileX;
    platform->rTileZ = at.tileZ;
    platform->rX = at.x;
    platform->rY = at.y;
    platform->rZ = at.z;
    trackItems.push_back(std::move(item));
    trackItemCount = static_cast<std::uint32_t>(trackItems.size());
    return platform;
  }
  PlatformItem* Platform(const char* station, WorldPosition at) { return Add(kItemPlatform, station, at); }
  // An entry without an item: the slot holds a null pointer but still counts in trackItemCount.
  void Gap() {
    trackItems.emplace_back();
    trackItemCount = static_cast<std::uint32_t>(trackItems.size());
  }
};

TEST_F(StationItems, NamesAreComparedWithoutCaseAndKeptAsTheFirstItemWritesThem) {
  struct Case {
    const char* title;
    std::vector<const char*> stations;
    std::vector<std::pair<std::string, std::uint32_t>> markers;
  };
  const Case cases[] = {
      {"Latin", {"North", "NORTH"}, {{"North", 2}}},
      {"Cyrillic", {"Северная", "СЕВЕРНАЯ", "северная"}, {{"Северная", 3}}},
      {"Cyrillic Ё and Latin-1", {"ЁЛКИ", "ёлки", "Île", "îLE"}, {{"ЁЛКИ", 2}, {"Île", 2}}},
      {"first occurrence orders", {"B", "a", "b", "A", "c"}, {{"B", 2}, {"a", 2}, {"c", 1}}},
      {"near names differ", {"North", "North ", "Nort"}, {{"North", 1}, {"North ", 1}, {"Nort", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // All cases share one fixture, so the items and markers of the case before are cleared by
    // hand; otherwise its platforms would be counted again.
    TearDown();
    for (const char* station : c.stations) Platform(station, Point(100, 200));
    BuildStationList(&stationMarkers);
    std::vector<std::pair<std::string, std::uint32_t>> got;
    for (const Marker& m : Markers()) got.emplace_back(m.name, m.count);
    EXPECT_EQ(got, c.markers);
  }
}

TEST_F(StationItems, ThePositionIsTheRunningMeanAlsoAcrossTileBorders) {
  // East 1000 lies in tile 0 and east 1048 in tile 1 (the border is at 1024).
  Platform("Border", Point(1000, 500));
  // The raw x offsets are -1000 in tile 0 and 1000 in tile 1. Averaging them without regard to the
  // tile would give 0, so one must first be shifted into the other's tile.
  Platform("Border", Point(1048, 500));
  // Three items across the north border at 1024, far from the origin.
  Platform("Far", Point(-3.0e6, 1000));
  Platform("Far", Point(-3.0e6 + 30, 1030));
  // The third item must weigh one third: the mean east offset goes from 0 to 15 to 15 + (90 - 15)
  // / 3 = 40. Halving at each step would end at 52.5.
  Platform("Far", Point(-3.0e6 + 90, 1090));
  BuildStationList(&stationMarkers);

  ASSERT_NE(stationMarkers, nullptr);
  const StationMarker& border = *stationMarkers;
  EXPECT_EQ(border.platformCount, 2u);
  EXPECT_NEAR(East(border.position), 1024.0, 1e-3);
  EXPECT_NEAR(North(border.position), 500.0, 1e-3);
  EXPECT_NEAR(PlaneDistanceSq(border.position, Point(1000, 500)), 24.0 * 24.0, 1e-2);
  EXPECT_NEAR(PlaneDistanceSq(border.position, Point(1048, 500)), 24.0 * 24.0, 1e-2);
  // The mean lies exactly on the border, where x is -1024 seen from tile 0 and 1024 from tile 1;
  // either form passes.
  EXPECT_LE(std::fabs(border.position.x), 1024.0f);

  ASSERT_NE(border.next, nullptr);
  const StationMarker& far = *border.next;
  EXPECT_EQ(far.platformCount, 3u);
  EXPECT_NEAR(East(far.position), -3.0e6 + 40, 1e-3) << "single floats of small offsets keep the metre";
  EXPECT_NEAR(North(far.position), 1040.0, 1e-3);
  EXPECT_LE(std::fabs(far.position.z), 1024.0f);
  EXPECT_EQ(far.next, nullptr);
}

TEST_F(StationItems, SidingsNamelessPlatformsAndGapsAreLeftOut) {
  Gap();
  // The sidings bear the platforms' station name, so only their kind can exclude them. Counted in,
  // they would give four items and a mean of 257.5 instead of 15.
  Add(kItemSiding, "Central", Point(0, 0));
  Platform("", Point(500, 500));
  Platform("Central", Point(10, 10));
  Gap();
  Add(kItemSiding, "Central", Point(1000, 1000));
  Platform("central", Point(20, 20));
  BuildStationList(&stationMarkers);
  const std::vector<Marker> markers = Markers();
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0].name, "Central");
  EXPECT_EQ(markers[0].count, 2u);
  EXPECT_NEAR(markers[0].east, 15.0, 1e-4);
  EXPECT_NEAR(markers[0].north, 15.0, 1e-4);

  FreeStationList(&stationMarkers);
  EXPECT_EQ(stationMarkers, nullptr);
  FreeStationList(&stationMarkers);  // an empty list stays empty
  EXPECT_EQ(stationMarkers, nullptr);
}

TEST_F(StationItems, ARouteWithoutPlatformsHasNoMarkers) {
  Add(kItemSiding, "Yard", Point(0, 0));
  BuildStationList(&stationMarkers);
  EXPECT_EQ(stationMarkers, nullptr);
}

// The sample route: "Central" from items 8, 9, 12, 13 on the platform roads,
// "Northfield" from items 29 and 30 on the balloon; the goods siding's items
// are sidings. The signal unit builder makes the list.
TEST(SampleStations, BuildingTheSignalUnitsBuildsTheStationMarkers) {
  testsupport::FakeConsole console;
  testfixture::LoadedRoute route(testsupport::SampleMstsFolder(), u"ROUTES\\SampleLine\\", u"sampleline");
  ASSERT_TRUE(route.loaded());
  ASSERT_TRUE(BuildSignalUnits());
  // Works out the expected mean from the loaded items by a plain sum in doubles, independent of
  // the running mean under test. The ids serve as indexes into trackItems.
  auto mean = [](std::vector<std::uint32_t> ids) {
    double east = 0, north = 0;
    for (std::uint32_t id : ids) {
      const TrackItem& item = *trackItems.at(id);
      EXPECT_EQ(item.kind, kItemPlatform) << "item " << id;
      east += 2048.0 * item.rTileX - item.rX;
      north += 2048.0 * item.rTileZ + item.rZ;
    }
    return std::pair<double, double>{east / ids.size(), north / ids.size()};
  };
  const std::vector<Marker> markers = Markers();
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(markers[0].name, "Central");
  EXPECT_EQ(markers[0].count, 4u);
  EXPECT_EQ(markers[1].name, "Northfield");
  EXPECT_EQ(markers[1].count, 2u);
  const std::pair<double, double> central = mean({8, 9, 12, 13});
  const std::pair<double, double> northfield = mean({29, 30});
  EXPECT_NEAR(markers[0].east, central.first, 1e-3);
  EXPECT_NEAR(markers[0].north, central.second, 1e-3);
  EXPECT_NEAR(markers[1].east, northfield.first, 1e-3);
  EXPECT_NEAR(markers[1].north, northfield.second, 1e-3);

  // Building again starts a fresh list.
  ASSERT_TRUE(BuildSignalUnits());
  // Adding to the old list would show up here as extra markers or as a count of 8 for the first.
  EXPECT_EQ(Markers().size(), 2u);
  EXPECT_EQ(Markers()[0].count, 4u);
}

}  // namespace
