// Dispatching on the sample route, tick by tick through the server's
// heartbeat with the signal scripts running: a traffic train given an
// authority drives to its end obeying the posts, signals and curves and
// stops; a route set for a train throws its junctions, opens the signals and
// goes through its states as the train runs over it; a composite route is
// set in part while the way on is locked; settings fall back when a junction
// is thrown under them and are cancelled as the rules allow; a loose car
// rolls down the goods spur and comes to rest as a static train; a driver's
// overspeed raises its event, announced to the dispatchers; and the session's
// close frees the settings and the events.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dispatch/game_clock.h"
#include "dispatch/look_ahead.h"
#include "dispatch/movement_authority.h"
#include "dispatch/route_setting_engine.h"
#include "dispatch/route_setting_net_link.h"
#include "dispatch/route_settings.h"
#include "dispatch/session_state.h"
#include "dispatch/train_events.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/route_setting_messages.h"
#include "net/train_positions.h"
#include "platform/tick.h"
#include "route/data/route_data.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_catalogue.h"
#include "route/route_loader.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "session/console_ticks.h"
#include "session/route_session.h"
#include "platform/utf16.h"
#include "route/track_fixture.h"
#include "support/sample_session.h"
#include "support/fake_console.h"
#include "support/test_support.h"

namespace {

std::uint32_t now = 0;
std::uint32_t FakeNow() { return now; }

constexpr float kKmh = 1 / 3.6f;

// The states of the settings as they are announced.
class StateRecorder final : public RouteSettingNetLink {
 public:
  StateRecorder() { SetRouteSettingNetLink(this); }
  ~StateRecorder() override { SetRouteSettingNetLink(&NetworkRouteSettingLink()); }
  void SendRouteSettingState(const MultRouteSetting& setting) override { sent.push_back(std::to_string(setting.state)); }
  std::vector<std::string> sent;
};

class SampleDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SampleInstallationPresent()) GTEST_SKIP() << "sample installation absent";
    platform::SetTickSource(&FakeNow);
    now = 100000;
    ASSERT_TRUE(OpenSampleLine());
    console.simulationRunning = true;
    ResetTickBases();
  }
  void TearDown() override {
    serverOn = 0;
    FreeTrainPositions(trainPositions);
    FreeNetQueues();
    CloseSampleLine();
    platform::SetTickSource(nullptr);
  }

  static void Tick() {
    now += 500;
    ServerTick();
  }
  static TDBNode* Node(std::uint32_t id) { return &trackNodes.at(id - 1); }
  static TrackPosition On(std::uint32_t node, float offset, std::uint8_t direction = 0) {
    return testfixture::PositionOnNode(node, offset, direction);
  }
  static SignalUnit& UnitOfItem(std::uint32_t item) {
    return *static_cast<SignalItem*>(trackItems.at(item).get())->signalUnit;
  }
  // A train of a sample consist laid with its tail at the position and put on the track.
  static MultTrain* Train(const char16_t* consist, std::uint16_t type, const TrackPosition& tail) {
    MultTrain* train = AddTrainFromConsist(consist, type, kServicePassenger, kTrainPowered, 7, u"");
    EXPECT_NE(train, nullptr);
    if (train == nullptr) return nullptr;
    EXPECT_TRUE(TrainPlaceAtReset(*train, tail));
    EXPECT_TRUE(TrainPutOnTrack(*train));
    return train;
  }
  static MultRouteSetting* SettingOf(std::uint32_t routeId, float approach = 100) {
    QELTrainRoute* route = FindTrainRouteById(trainRoutes, routeId);
    EXPECT_NE(route, nullptr) << routeId;
    auto* setting = new MultRouteSetting;
    setting->route = route;
    setting->from = route->start;
    setting->to = route->end;
    setting->approachDistance = approach;
    return setting;
  }
  static MultRouteSetting* Set(MultTrain& train, std::uint32_t routeId, float approach = 100) {
    MultRouteSetting* setting = SettingOf(routeId, approach);
    std::u16string error;
    EXPECT_TRUE(SetTrainRoute(setting, train.id, error, true, false)) << platform::ToUtf8(error);
    return setting;
  }
  static std::uint32_t Index(const TDBNode* node) { return static_cast<std::uint32_t>(node - trackNodes.data()); }

  testsupport::FakeConsole console;
};

// Node 2, the south approach, has two curves of 500 m and an 80 km/h post
// behind the train; the home signal at 600 m leads through the south points
// to platform 1 road, the north throat and the north line.
TEST_F(SampleDispatchTest, ATrafficTrainDrivesToTheEndOfItsAuthorityObeyingPostsSignalsAndCurves) {
  SetJunctionState(Index(Node(6)), 0, 0, 0);  // the north points set for platform 1 road
  MultTrain* train = Train(u"Sample Express", kTrainTraffic, On(2, 100));
  ASSERT_NE(train, nullptr);
  EXPECT_FLOAT_EQ(train->postLimit, 80 * kKmh);
  SetTrainPath(*train, On(11, 300), true, true, true);
  ASSERT_TRUE(train->path != nullptr);
  EXPECT_NE(train->flags & kTrainStarted, 0u);
  EXPECT_EQ(UnitOfItem(5).controlMode, kSignalModeOpen);

  float fastest = 0;
  float atHomeSignal = -1, homeSignalLimit = -1;
  int ticks = 0;
  for (; ticks < 2000 && ((train->flags & kTrainStarted) != 0 || train->speed != 0); ++ticks) {
    const TDBNode* node = train->head.node;
    const float before = train->head.nodeOffset;
    if (node == Node(2) && before < 600) {
      const SignalUnit& home = UnitOfItem(5);
      for (std::uint32_t h = 0; h < home.headCount; ++h)
        if (home.heads[h]->aspectState == home.aspect) homeSignalLimit = home.heads[h]->speedLimit;
    }
    Tick();
    const float v = std::fabs(train->speed);
    fastest = std::max(fastest, v);
    if (node == Node(2)) {
      EXPECT_LE(v, 80 * kKmh + 0.01f) << "the post's limit, at " << before;
    }
    if (train->head.radius != 0 && train->head.node != nullptr && train->head.node->type == kNodeVector) {
      EXPECT_LE(v, CurveSpeedLimitFor(train->head.radius) + 1.0f) << "on a curve of " << train->head.radius;
    }
    if (node == Node(2) && before < 600 && (train->head.node != node || train->head.nodeOffset >= 600))
      atHomeSignal = v;
  }
  EXPECT_LT(ticks, 2000);
  EXPECT_GT(fastest, 15.0f);
  ASSERT_GE(atHomeSignal, 0);
  if (homeSignalLimit >= 0) {
    EXPECT_LE(atHomeSignal, homeSignalLimit + 1.0f);
  }
  EXPECT_EQ(train->speed, 0);
  EXPECT_EQ(train->flags & kTrainStarted, 0u);
  EXPECT_EQ(train->head.node, Node(11));
  EXPECT_NEAR(train->head.nodeOffset, 300, 2.0f);
  // The signals it passed are closed behind it.
  EXPECT_EQ(UnitOfItem(5).controlMode, kSignalModeClosed);
  EXPECT_EQ(UnitOfItem(18).controlMode, kSignalModeClosed);
}

TEST_F(SampleDispatchTest, ARouteSetForATrainGoesWaitingSetOccupiedPassedAsTheTrainRuns) {
  MultTrain* train = Train(u"Sample Express", kTrainTraffic, On(2, 100));
  ASSERT_NE(train, nullptr);
  TDBNode* j3 = Node(3);
  ASSERT_EQ(j3->selectedBranch, 1u);  // its main route, to platform 1 road
  StateRecorder states;
  MultRouteSetting* setting = Set(*train, 2);  // South => 2, through the points' branch 0
  const std::uint32_t id = setting->id;
  const float farEnd = setting->to->point2.nodeOffset;
  EXPECT_EQ(setting->state, kRouteSettingWaiting);
  EXPECT_EQ(setting->train, train);

  std::vector<int> seen{setting->state};
  for (int tick = 0; tick < 2000 && FindRouteSetting(routeSettings, id) != nullptr; ++tick) {
    Tick();
    if (MultRouteSetting* s = FindRouteSetting(routeSettings, id); s != nullptr && s->state != seen.back())
      seen.push_back(s->state);
    if (seen.back() == kRouteSettingSet && seen.size() == 2) {
      EXPECT_EQ(j3->selectedBranch, 0u);
      EXPECT_EQ(UnitOfItem(5).controlMode, kSignalModeOpen);
      EXPECT_NE(train->flags & kTrainStarted, 0u);
      EXPECT_EQ(setting->path, GetTrainRoutePath(setting->route, 0));
    }
  }
  // The passed setting is dropped at the end of its tick.
  EXPECT_EQ(FindRouteSetting(routeSettings, id), nullptr);
  EXPECT_EQ(seen, (std::vector<int>{kRouteSettingWaiting, kRouteSettingSet, kRouteSettingOccupied}));
  // Each change went to the dispatchers; the passed state was the last word.
  EXPECT_EQ(states.sent, (std::vector<std::string>{"1", "3", "4"}));
  for (int tick = 0; tick < 100 && train->speed != 0; ++tick) Tick();
  EXPECT_EQ(train->head.node, Node(5));
  EXPECT_NEAR(train->head.nodeOffset, farEnd, 1.0f);  // the far end of track 2, as the route data has it
}

TEST_F(SampleDispatchTest, ACompositeRouteIsSetInPartWhileTheWayOnIsLocked) {
  // A train standing across the north points from platform 2 road locks them.
  SetJunctionState(Index(Node(6)), 1, 0, 0);
  MultTrain* blocker = Train(u"Sample Express", kTrainStatic, On(5, 230));
  ASSERT_NE(blocker, nullptr);
  ASSERT_EQ(Node(6)->locked, 1);
  MultTrain* train = Train(u"Sample Express", kTrainTraffic, On(2, 100));
  MultRouteSetting* setting = Set(*train, 3);  // "Сквозной", South => North
  Tick();
  EXPECT_EQ(setting->state, kRouteSettingPartlySet);
  EXPECT_EQ(setting->pointsSet, 1);
  EXPECT_EQ(setting->path, GetTrainRoutePath(setting->route, 0));
  ASSERT_TRUE(train->path != nullptr);
  // The authority ends at the far end of track 1, before the locked points.
  const TrPathNode* end = TrPathTail(*train->path);
  EXPECT_EQ(end->position.node, Node(4));
  EXPECT_NEAR(end->position.nodeOffset, 210, 3.0f);
  Tick();
  EXPECT_EQ(setting->state, kRouteSettingPartlySet);

  TrainTakeOffTrack(*blocker);
  EXPECT_EQ(Node(6)->locked, 0);
  Tick();
  EXPECT_EQ(setting->state, kRouteSettingSet);
  EXPECT_EQ(Node(6)->selectedBranch, 0u);
  EXPECT_EQ(TrPathTail(*train->path)->position.node, Node(11));  // beyond the north exit, to the next point
}

TEST_F(SampleDispatchTest, ASettingFallsBackWhenItsJunctionIsThrownUnderItAndIsSetAgain) {
  MultTrain* train = Train(u"Sample Shunter", kTrainStatic, On(2, 300));
  ASSERT_NE(train, nullptr);
  MultRouteSetting* setting = Set(*train, 2);
  Tick();
  ASSERT_EQ(setting->state, kRouteSettingSet);
  // A peer's junction state is applied whatever holds the points.
  SetJunctionState(Index(Node(3)), 1, 0, 0);
  Tick();
  EXPECT_EQ(setting->state, kRouteSettingWaiting);
  EXPECT_EQ(setting->path, nullptr);
  Tick();
  EXPECT_EQ(setting->state, kRouteSettingSet);
  EXPECT_EQ(Node(3)->selectedBranch, 0u);
}

TEST_F(SampleDispatchTest, CancellingAsTheRulesAllow) {
  MultTrain* train = Train(u"Sample Shunter", kTrainStatic, On(2, 300));
  ASSERT_NE(train, nullptr);
  std::u16string error;

  // A standing train far from its route: cancelled without a question.
  MultRouteSetting* far = Set(*train, 2, 250);
  Tick();
  ASSERT_EQ(far->state, kRouteSettingSet);
  EXPECT_EQ(UnitOfItem(5).controlMode, kSignalModeOpen);
  EXPECT_TRUE(CancelRouteSetting(far, error, false, true, false));
  EXPECT_TRUE(console.boxes.empty());
  EXPECT_EQ(routeSettings, nullptr);
  EXPECT_TRUE(train->path == nullptr);
  EXPECT_EQ(UnitOfItem(5).controlMode, kSignalModeClosed);

  // Assembled right at the route: asked; declined it stays.
  MultRouteSetting* close = Set(*train, 2, 0);
  Tick();
  ASSERT_EQ(close->state, kRouteSettingSet);
  console.answers.push_back(mb::kIdNo);
  EXPECT_FALSE(CancelRouteSetting(close, error, false, true, false));
  EXPECT_EQ(error, u"Поезд слишком близко к маршруту");
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].text, u"Поезд в 0м от маршрута. Все равно отменить?");
  EXPECT_EQ(console.boxes[0].caption, u"Отмена маршрута");
  EXPECT_TRUE(IsRouteSettingListed(close));
  EXPECT_TRUE(CancelRouteSetting(close, error, true, true, false));  // forced: no question
  EXPECT_EQ(console.boxes.size(), 1u);

  // A train on its route: refused even when forced.
  MultTrain* onRoute = Train(u"Sample Shunter", kTrainStatic, On(2, 590));
  MultRouteSetting* occupied = Set(*onRoute, 1);
  Tick();
  Tick();
  ASSERT_EQ(occupied->state, kRouteSettingOccupied);
  EXPECT_FALSE(CancelRouteSetting(occupied, error, true, true, false));
  EXPECT_EQ(error, u"Маршрут уже занят поездом");
  // Destroying the train drops its settings without announcing them.
  TrainDestroy(onRoute, true);
  EXPECT_EQ(routeSettings, nullptr);
  // An unlisted setting is no setting to cancel.
  MultRouteSetting unlisted;
  error = u"kept";
  EXPECT_FALSE(CancelRouteSetting(&unlisted, error, true, true, false));
  EXPECT_EQ(error, u"kept");
}

TEST_F(SampleDispatchTest, TheChecksOfANewSetting) {
  MultTrain* train = Train(u"Sample Shunter", kTrainStatic, On(2, 300));
  ASSERT_NE(train, nullptr);
  std::u16string error;
  MultRouteSetting* orphan = SettingOf(2);
  EXPECT_FALSE(SetTrainRoute(orphan, 99, error, true, false));
  EXPECT_EQ(error, u"Не найден поезд для задания маршрута");
  // Track 2 taken: asked, and refused on No.
  MultTrain* standing = Train(u"Sample Shunter", kTrainStatic, On(5, 100));
  ASSERT_NE(standing, nullptr);
  console.answers.push_back(mb::kIdNo);
  EXPECT_FALSE(SetTrainRoute(orphan, train->id, error, false, false));
  EXPECT_EQ(error, u"Путь занят");
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].text, u"Путь 2 занят поездом. Все равно задать маршрут?");
  EXPECT_EQ(routeSettings, nullptr);
  EXPECT_TRUE(SetTrainRoute(orphan, train->id, error, false, false));  // Yes
  // The next route must start where this one ends.
  QELRoutePoint nowhere;
  nowhere.type = kRoutePointExit;
  MultRouteSetting* unconnected = SettingOf(8);
  unconnected->from = &nowhere;
  EXPECT_FALSE(SetTrainRoute(unconnected, train->id, error, true, false));
  EXPECT_EQ(error, u"Не найден путь от предыдущей точки пути до нового маршрута");
  delete unconnected;
  EXPECT_EQ(orphan->id, 1u);
}

TEST_F(SampleDispatchTest, ALooseCarRollsDownTheGoodsSpurAndComesToRestAsStatic) {
  // The spur climbs 1 in 100 over 150 m from 113 m along it.
  MultTrain* car = Train(u"Sample Shunter", kTrainLoose, On(14, 130));
  ASSERT_NE(car, nullptr);
  const float start = car->tail.nodeOffset;
  float fastest = 0;
  int ticks = 0;
  for (; ticks < 4000 && car->type == kTrainLoose; ++ticks) {
    Tick();
    fastest = std::max(fastest, std::fabs(car->speed));
  }
  EXPECT_LT(ticks, 4000);
  EXPECT_EQ(car->type, kTrainStatic);
  EXPECT_EQ(car->speed, 0);
  EXPECT_GT(fastest, 1.0f);
  EXPECT_EQ(car->tail.node, Node(14));
  EXPECT_LT(car->tail.nodeOffset, start - 20);  // it ran back down toward the points
  EXPECT_EQ(console.writtenRows.back(), car);
}

TEST_F(SampleDispatchTest, ADriversOverspeedRaisesAnEventForTheDispatchers) {
  MultTrain* train = Train(u"Sample Express", kTrainPlayer, On(2, 100));
  ASSERT_NE(train, nullptr);
  serverOn = 1;
  train->speed = 80 * kKmh + 6;  // medium: shown after 10 s
  for (int tick = 0; tick < 24; ++tick) Tick();
  const TrainEvent* event = FindEvent(kEventOverspeed, train->id, -1, -1, -1);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->severity, 2);
  EXPECT_FLOAT_EQ(event->limit, 80.0f);
  EXPECT_EQ(event->trainNumber, 7u);
  EXPECT_EQ(console.alerts, (std::vector<std::int32_t>{2}));
  EXPECT_EQ(FindEventRow(event->id), 1);
  int announced = 0;
  for (const NetPackage* p = SendQueue; p != nullptr; p = p->next)
    if (p->type == MsgTrainEvent && p->mode == AddrKind && p->target == kPlayerKindDispatcher) ++announced;
  EXPECT_GE(announced, 2);
  // The server's train-position list follows the train's head.
  const PosStack* entry = FindTrainPosition(train->id, trainPositions);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->position.tileZ, train->head.position.tileZ);
  EXPECT_FLOAT_EQ(entry->position.z, train->head.position.z);
}

TEST_F(SampleDispatchTest, TheSessionsCloseFreesTheSettingsAndTheEvents) {
  EXPECT_EQ(&RouteSettingNet(), &NetworkRouteSettingLink());
  MultRouteSetting* setting = SettingOf(2);
  setting->train = nullptr;
  AddRouteSetting(setting, false);
  RegisterEvent(kEventDerailment, 100, 1, 1, -1, false, 3, 10, -1);
  ASSERT_NE(routeSettings, nullptr);
  CloseRoute();
  EXPECT_EQ(routeSettings, nullptr);
  EXPECT_EQ(trainEvents.events, nullptr);
  EXPECT_EQ(trainEvents.grid.RowCount(), 2);
  EXPECT_NE(&RouteSettingNet(), &NetworkRouteSettingLink());
}

}  // namespace
