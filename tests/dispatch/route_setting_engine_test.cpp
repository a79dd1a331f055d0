// The route-setting engine on a straight line with points, with route data
// made in code: a train running south over two routes, the second waiting
// for the first; the approach test with another driven train exactly at the
// route's entry; and the authority given back up to the end of the earlier
// route when the later one is cancelled, led by the train's own leading end
// whatever way the track's nodes run.
#include "dispatch/route_setting_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dispatch/route_settings.h"
#include "dispatch/train_movement.h"
#include "dispatch/train_world.h"
#include "dispatch/trains.h"
#include "platform/utf16.h"
#include "route/data/route_data.h"
#include "route/data/route_points.h"
#include "route/track/track_nodes.h"
#include "route/track/track_path.h"

namespace {

using trainworld::Cars;
using trainworld::MakeTrain;

// Exits A (V4 at 300), B (V2 at 500) and C (V2 at 200), all facing south;
// route A => B through the points trailing from branch 0, route B => C
// without points.
class RouteSettingEngineTest : public trainworld::TrainTest {
 protected:
  void SetUp() override {
    line = std::make_unique<trainworld::Line>(f);
    ClearRouteData();
    FreeRouteSettingList(routeSettings);
    a = Exit(u"A", line->v4, 300);
    b = Exit(u"B", line->v2, 500);
    c = Exit(u"C", line->v2, 200);
    TrackPosition trailing;
    TrackPositionAtNode(trailing, f.Node(line->j3));
    trailing.sectionIndex = 0;
    trailing.direction = 1;
    ab = Route(a, b, {trailing});
    bc = Route(b, c, {});
    TakeRoutePointSnapshot();
  }
  void TearDown() override {
    TrainTest::TearDown();
    FreeRouteSettingList(routeSettings);
    routePointSnapshot = {};
    ClearRouteData();
  }
  QELRoutePoint* Exit(const char16_t* name, std::uint32_t node, float offset) {
    QELRoutePoint* point = NewRoutePoint(routePoints, true);
    point->type = kRoutePointExit;
    point->name = name;
    point->station = GetRouteStation(u"Line");
    point->point1 = f.PositionOn(node, offset, 1);
    return point;
  }
  static QELTrainRoute* Route(QELRoutePoint* from, QELRoutePoint* to, const std::vector<TrackPosition>& points) {
    QELTrainRoute* route = NewTrainRoute(trainRoutes, true);
    route->id = static_cast<std::uint32_t>(trainRoutes.count);
    route->start = from;
    route->end = to;
    route->station = from->station;
    QELTrainRoutePath* path = NewTrainRoutePath(trainRoutePaths, true);
    path->route = route;
    path->points = points;
    path->pointCount = static_cast<std::uint32_t>(points.size());
    return route;
  }
  MultRouteSetting* Set(MultTrain& train, QELTrainRoute* route) {
    auto* setting = new MultRouteSetting;
    setting->route = route;
    setting->from = route->start;
    setting->to = route->end;
    std::u16string error;
    EXPECT_TRUE(SetTrainRoute(setting, train.id, error, true, false));
    return setting;
  }
  // Three 30 m cars facing south on V4, the tail at the offset.
  MultTrain* Southbound(float tail, std::uint16_t type = kTrainStatic) {
    MultTrain* train = MakeTrain(Cars(3, {.length = 30}), type);
    EXPECT_TRUE(TrainPlaceAtReset(*train, f.PositionOn(line->v4, tail, 1)));
    EXPECT_TRUE(TrainPutOnTrack(*train));
    return train;
  }

  testfixture::TrackFixture f;
  std::unique_ptr<trainworld::Line> line;
  QELRoutePoint *a = nullptr, *b = nullptr, *c = nullptr;
  QELTrainRoute *ab = nullptr, *bc = nullptr;
};

TEST_F(RouteSettingEngineTest, CancellingTheLaterRouteGivesTheAuthorityBackUpToTheEarlierOnesEnd) {
  MultTrain* train = Southbound(480);
  ASSERT_NEAR(train->head.nodeOffset, 390, 1e-3);
  MultRouteSetting* first = Set(*train, ab);
  MultRouteSetting* second = Set(*train, bc);
  ProcessRouteSettings();
  ASSERT_EQ(first->state, kRouteSettingSet);
  ASSERT_EQ(second->state, kRouteSettingSet);  // it waited for the first only within the pass
  ASSERT_TRUE(train->path != nullptr);
  EXPECT_EQ(TrPathTail(*train->path)->position.node, f.Node(line->v2));
  EXPECT_NEAR(TrPathTail(*train->path)->position.nodeOffset, 0, 1e-3);  // the start of the line beyond C

  std::u16string error;
  ASSERT_TRUE(CancelRouteSetting(second, error, true, true, false)) << platform::ToUtf8(error);
  // Back to C, the point beyond the first route, the head still leading
  // (the position found there faces against the line's nodes).
  ASSERT_TRUE(train->path != nullptr);
  const TrPathNode* end = TrPathTail(*train->path);
  EXPECT_EQ(end->position.node, f.Node(line->v2));
  EXPECT_NEAR(end->position.nodeOffset, 200, 1e-3);
  EXPECT_EQ(train->flags & kTrainTailLeads, 0u);
  EXPECT_EQ(FindTrainRouteSetting(train->id, -1), first);
}

TEST_F(RouteSettingEngineTest, ADrivenTrainExactlyAtTheEntryHoldsTheRouteBack) {
  MultTrain* train = Southbound(480);
  // A driver's train facing north with its head exactly at A.
  MultTrain* other = MakeTrain(Cars(3, {.length = 30}), kTrainPlayer);
  ASSERT_TRUE(TrainPlaceAtReset(*other, f.PositionOn(line->v4, 210, 0)));
  ASSERT_TRUE(TrainPutOnTrack(*other));
  ASSERT_NEAR(other->head.nodeOffset, 300, 1e-3);
  MultRouteSetting* setting = Set(*train, ab);
  ProcessRouteSettings();
  EXPECT_EQ(setting->state, kRouteSettingWaiting);
  EXPECT_TRUE(train->path == nullptr);
  // A metre further off it is clear of the stretch.
  TrainTakeOffTrack(*other);
  ASSERT_TRUE(TrainPlaceAtReset(*other, f.PositionOn(line->v4, 209, 0)));
  ASSERT_TRUE(TrainPutOnTrack(*other));
  ProcessRouteSettings();
  EXPECT_EQ(setting->state, kRouteSettingSet);
}

TEST_F(RouteSettingEngineTest, ALaterSettingWaitsUntilTheEarlierIsSetAndDoesNotHoldItBack) {
  MultTrain* train = Southbound(480);
  MultRouteSetting* first = Set(*train, ab);
  MultRouteSetting* second = Set(*train, bc);
  first->holdNext = 1;
  f.Node(line->j3)->locked = 1;  // the first can't be set
  ProcessRouteSettings();
  EXPECT_EQ(first->state, kRouteSettingWaiting);
  EXPECT_EQ(second->state, kRouteSettingWaiting);
  f.Node(line->j3)->locked = 0;
  ProcessRouteSettings();
  EXPECT_EQ(first->state, kRouteSettingSet);
  EXPECT_EQ(second->state, kRouteSettingWaiting);  // held by the first
  first->holdNext = 0;
  ProcessRouteSettings();
  EXPECT_EQ(second->state, kRouteSettingSet);
}

}  // namespace
