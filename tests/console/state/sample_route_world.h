// The sample route (SampleLine) loaded with its signal units and, unless a
// test asks otherwise, the route data of its file, for the tests of the
// console's editors. Node numbers are the sample's node ids (README of
// sample/); nothing is ever written into the sample's folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/state/console_edit_modes.h"
#include "console/state/console_picking_state.h"
#include "platform/utf16.h"
#include "route/data/route_data.h"
#include "route/data/route_data_file.h"
#include "route/data/route_points.h"
#include "route/msts/route_data_modified.h"
#include "route/signals/signal_units.h"
#include "route/signals/station_markers.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"
#include "route/track_fixture.h"
#include "support/fake_console.h"
#include "support/test_support.h"

namespace testworld {

class SampleRouteWorld : public ::testing::Test {
 protected:
  explicit SampleRouteWorld(bool withRouteData = true) : withRouteData_(withRouteData) {}

  void SetUp() override {
    Reset();
    route_ = std::make_unique<testfixture::LoadedRoute>(testsupport::SampleMstsFolder(), u"ROUTES\\SampleLine\\",
                                                        u"sampleline");
    ASSERT_TRUE(route_->loaded());
    ASSERT_TRUE(BuildSignalUnits());
    if (withRouteData_) {
      ASSERT_TRUE(LoadQelDb());
    }
    TakeRoutePointSnapshot();
    routeDataModified = 0;
    console_.boxes.clear();
  }
  void TearDown() override {
    Reset();
    route_.reset();
  }

  static void Reset() {
    ResetConsoleEditState();
    SetConsoleEditHooks({});
    routePointSnapshot = {};
    ClearRouteData();
    ClearJunctionDefaults();
    FreeStationList(&stationMarkers);
    FreeSignalUnits();
    routeDataModified = 0;
  }

  // A node by the sample's node id.
  static TDBNode* Node(std::uint32_t id) { return &trackNodes.at(id - 1); }
  // A position on a vector node at a distance from its start.
  static TrackPosition At(std::uint32_t nodeId, float offset, std::uint8_t direction = 0) {
    TrackPosition position;
    position.node = Node(nodeId);
    position.nodeOffset = offset;
    position.direction = direction;
    EXPECT_TRUE(RebaseTrackPosition(position)) << nodeId << " " << offset;
    return position;
  }

  static QELRoutePoint* Point(const char16_t* station, const char16_t* name) {
    for (std::uint32_t i = 0; i < routePoints.count; ++i) {
      QELRoutePoint* point = routePoints.items[i];
      if (point->station && point->station->name == station && point->name == name) return point;
    }
    return nullptr;
  }
  // A new route point of the route data.
  static QELRoutePoint* AddPoint(const char16_t* station, const char16_t* name, std::uint8_t type, TrackPosition p1,
                                 TrackPosition p2 = {}) {
    QELRoutePoint* point = NewRoutePoint(routePoints, true);
    point->type = type;
    point->name = name;
    point->station = GetRouteStation(station);
    point->point1 = p1;
    point->point2 = p2;
    return point;
  }
  static QELTrainRoute* AddRoute(QELRoutePoint* start, QELRoutePoint* end, std::uint32_t flags = 0) {
    QELTrainRoute* route = NewTrainRoute(trainRoutes, true);
    route->id = trainRoutes.NextRecordId();
    route->start = start;
    route->end = end;
    route->station = start->station;
    route->flags = flags;
    return route;
  }
  static QELTrainRoute* Route(std::uint32_t id) { return FindTrainRouteById(trainRoutes, id); }
  static std::vector<QELTrainRoutePath*> PathsOf(const QELTrainRoute* route) {
    std::vector<QELTrainRoutePath*> paths;
    for (std::uint32_t i = 0; i < trainRoutePaths.count; ++i)
      if (trainRoutePaths.items[i]->route == route) paths.push_back(trainRoutePaths.items[i]);
    return paths;
  }
  // The path's junctions as "node id/branch" pairs.
  static std::string Junctions(const QELTrainRoutePath& path) {
    std::string text;
    for (const TrackPosition& point : path.points) {
      if (!text.empty()) text += " ";
      text += "J" + std::to_string(point.node ? point.node->id : 0) + "/" + std::to_string(point.sectionIndex);
    }
    return text;
  }

  std::vector<std::u16string> BoxTexts() const {
    std::vector<std::u16string> texts;
    for (const testsupport::FakeConsole::Box& box : console_.boxes) texts.push_back(box.text);
    return texts;
  }

  testsupport::FakeConsole console_;

 private:
  bool withRouteData_;
  std::unique_ptr<testfixture::LoadedRoute> route_;
};

}  // namespace testworld
