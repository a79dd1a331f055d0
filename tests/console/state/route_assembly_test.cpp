// The route assembly window's state on the sample route: the candidates that
// a train's position and direction give and their order, adding a candidate
// (the chain moves on), refused adds that leave everything as it was,
// cancelling from a chosen route to the end of the chain, the window opened
// on a train that already has routes, the lists' colours, and a search on a
// ring of track that must end.
#include "console/state/route_assembly.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dispatch/route_setting_engine.h"
#include "dispatch/route_settings.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "route/msts/route_context.h"
#include "sample_route_world.h"

namespace {

using testworld::SampleRouteWorld;

// Junction node ids of the sample (J3 south points, J6 north points, J12 balloon).
constexpr std::uint32_t kJ6 = 6;

// A candidate or a setting by its route's id and direction.
using RouteRun = std::pair<std::uint32_t, int>;

class RouteAssemblyTest : public SampleRouteWorld {
 protected:
  void SetUp() override {
    SampleRouteWorld::SetUp();
    InstallTrainQueries();
  }
  void TearDown() override {
    assembly_.Close();
    FreeRouteSettingList(routeSettings);
    FreeTrainList(&trainList);
    SampleRouteWorld::TearDown();
  }

  // "Sample Express" (an engine and three coaches, about 90 m) with its tail
  // at the position, on the track.
  static MultTrain* TrainAt(const TrackPosition& tail, std::uint32_t number = 7, const std::u16string& name = u"") {
    MultTrain* train = AddTrainFromConsist(u"Sample Express", kTrainTraffic, kServicePassenger, kTrainPowered, number, name);
    EXPECT_NE(train, nullptr);
    if (train == nullptr) return nullptr;
    EXPECT_TRUE(TrainPlaceAtReset(*train, tail));
    EXPECT_TRUE(TrainPutOnTrack(*train));
    return train;
  }
  // On track "1" of Central (node 4 from 60 to 210), facing north.
  static MultTrain* TrainOnTrackOne() { return TrainAt(At(4, 70)); }

  // A route of the station with one path through J6 passed facing (0) or trailing (1).
  static QELTrainRoute* RouteThroughJ6(QELRoutePoint* start, QELRoutePoint* end, std::uint32_t flags,
                                       std::uint8_t direction) {
    QELTrainRoute* route = AddRoute(start, end, flags);
    QELTrainRoutePath* path = NewTrainRoutePath(trainRoutePaths, true);
    path->route = route;
    TrackPosition point;
    point.node = Node(kJ6);
    point.sectionIndex = 0;
    point.direction = direction;
    path->points = {point};
    path->pointCount = 1;
    return route;
  }

  std::vector<RouteRun> Candidates() const {
    std::vector<RouteRun> runs;
    for (const auto& c : assembly_.candidates) runs.emplace_back(c->route->id, c->reversed);
    return runs;
  }
  static std::vector<RouteRun> TrainSettings(std::uint32_t trainId) {
    std::vector<RouteRun> runs;
    for (const MultRouteSetting* s = FindTrainRouteSetting(trainId, 0); s != nullptr; s = NextTrainRouteSetting(s))
      runs.emplace_back(s->route->id, s->reversed);
    return runs;
  }
  // Chooses the candidate of that route and adds it.
  bool Add(std::uint32_t routeId, int reversed = 0) {
    const std::vector<RouteRun> runs = Candidates();
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (runs[i] != RouteRun{routeId, reversed}) continue;
      assembly_.CandidateChosen(static_cast<std::int32_t>(i));
      return assembly_.AddClicked();
    }
    ADD_FAILURE() << "no candidate of route " << routeId;
    return false;
  }
  static bool SamePlace(const TrackPosition& a, const TrackPosition& b) {
    return a.node == b.node && std::abs(a.nodeOffset - b.nodeOffset) < 0.01f && a.direction == b.direction;
  }

  RouteAssembly assembly_;
};

TEST_F(RouteAssemblyTest, ATrainOnAStationTrackIsOfferedTheRoutesLeavingItAheadInTheirOrder) {
  // Beside the sample's own routes from track 1 (1 => North through J6, and
  // 1 => South and South => 1 through J3, behind the train): exits of each
  // kind and routes to them through J6, in no particular order.
  QELRoutePoint* one = Point(u"Central", u"1");
  QELRoutePoint* plain1 = AddPoint(u"Central", u"M", kRoutePointExit, At(14, 100));
  QELRoutePoint* plain2 = AddPoint(u"Central", u"P", kRoutePointExit, At(14, 200));
  QELRoutePoint* wrongWay = AddPoint(u"Central", u"W", kRoutePointExit, At(14, 300));
  wrongWay->flags = kRoutePointWrongWay;
  TakeRoutePointSnapshot();
  const std::uint32_t toWrongWay = RouteThroughJ6(one, wrongWay, kTrainRouteMainLine, 1)->id;
  const std::uint32_t toPlain = RouteThroughJ6(one, plain2, 0, 1)->id;
  RouteThroughJ6(plain1, one, kTrainRouteOneWay, 0);  // never run the other way
  const std::uint32_t toMain = RouteThroughJ6(one, plain1, kTrainRouteMainLine, 1)->id;
  const std::uint32_t backFromPlain = RouteThroughJ6(plain1, one, 0, 0)->id;  // run reversed it leaves 1 trailing
  RouteThroughJ6(one, plain2, 0, 0);  // passes J6 facing: not the way a train on track 1 comes to it

  MultTrain* train = TrainOnTrackOne();
  ASSERT_TRUE(assembly_.Open(train->id));
  EXPECT_EQ(assembly_.trainName, u"7");
  EXPECT_EQ(assembly_.foundPoint, one) << "the track the train stands on, at its end ahead";
  EXPECT_EQ(assembly_.stationName, u"Central");
  EXPECT_NEAR(assembly_.foundDistance, 210 - 70, 0.5);
  // Main line, plain, to a shunting point (North), to a wrong-way point.
  EXPECT_EQ(Candidates(), (std::vector<RouteRun>{{toMain, 0}, {toPlain, 0}, {backFromPlain, 1}, {4, 0}, {toWrongWay, 0}}));
  EXPECT_EQ(assembly_.candidateRows, (std::vector<std::u16string>{u"M", u"P", u"M", u"North", u"W"}));
  EXPECT_EQ(assembly_.candidateRow, -1) << "nothing is chosen for the user";
  EXPECT_TRUE(assembly_.stationRoutes.empty());

  // Turned round, from the train's head southward: the routes through J3.
  assembly_.DirectionClicked(true);
  EXPECT_EQ(Candidates(), (std::vector<RouteRun>{{1, 1}, {7, 0}}))
      << "South => 1 run back (main line), then 1 => South";
  EXPECT_EQ(assembly_.candidateRows, (std::vector<std::u16string>{u"South", u"South"}));
  EXPECT_EQ(assembly_.trainTailLeads, 1) << "before the first route the toggle is the train's own direction";
  EXPECT_EQ(assembly_.chainTailLeads, 1);
}

TEST_F(RouteAssemblyTest, FromTheApproachTheCandidatesAreOrderedAndNamedWithTheirTracks) {
  MultTrain* train = TrainAt(At(2, 400), 12, u"Экспресс");
  ASSERT_TRUE(assembly_.Open(train->id));
  EXPECT_EQ(assembly_.trainName, u"12 (Экспресс)");
  EXPECT_EQ(assembly_.foundPoint, Point(u"Central", u"South"));
  EXPECT_NEAR(assembly_.foundDistance, 550 - 400, 0.5);
  // South => 1 (main line), South => 2, 1 => South run back, "Сквозной" to North (shunting).
  EXPECT_EQ(Candidates(), (std::vector<RouteRun>{{1, 0}, {2, 0}, {7, 1}, {3, 0}}));
  EXPECT_EQ(assembly_.candidateRows,
            (std::vector<std::u16string>{u"1 [П] =150м", u"2 [П] =120м", u"1 [П] =150м", u"Сквозной"}));
}

TEST_F(RouteAssemblyTest, AddingSetsTheRouteAndMovesTheChainOnToTheNextStation) {
  MultTrain* train = TrainOnTrackOne();
  ASSERT_TRUE(assembly_.Open(train->id));
  ASSERT_EQ(Candidates(), (std::vector<RouteRun>{{4, 0}}));
  const float approach = assembly_.foundDistance;
  assembly_.priorityText = u" 3 ";

  ASSERT_TRUE(Add(4));
  EXPECT_TRUE(console_.boxes.empty());
  ASSERT_EQ(TrainSettings(train->id), (std::vector<RouteRun>{{4, 0}}));
  const MultRouteSetting* first = FindTrainRouteSetting(train->id, 0);
  EXPECT_EQ(first->train, train);
  EXPECT_EQ(first->priority, 3);
  EXPECT_EQ(first->tailLeads, 0);
  EXPECT_EQ(first->holdNext, 0);
  EXPECT_FLOAT_EQ(first->approachDistance, approach);
  EXPECT_EQ(assembly_.assembled, (std::vector<std::uint32_t>{first->id}));
  EXPECT_EQ(assembly_.routeRows, (std::vector<std::u16string>{u"Central: North"}));
  TrackPosition north;
  GetTrainRouteEndPosition(north, Route(4), 0, 0);
  EXPECT_TRUE(SamePlace(assembly_.chainNear, north));

  // Beyond the exit the next station's entry: Northfield's Approach => Halt.
  EXPECT_EQ(assembly_.stationName, u"Northfield");
  EXPECT_EQ(assembly_.foundPoint, Point(u"Northfield", u"Approach"));
  ASSERT_EQ(Candidates(), (std::vector<RouteRun>{{8, 0}}));
  EXPECT_EQ(assembly_.candidateRows, (std::vector<std::u16string>{u"Halt [П] =100м"}));

  ASSERT_TRUE(Add(8));
  EXPECT_EQ(TrainSettings(train->id), (std::vector<RouteRun>{{4, 0}, {8, 0}}));
  EXPECT_EQ(assembly_.routeRows, (std::vector<std::u16string>{u"Central: North", u"Northfield: Halt [П] =100м"}));
  // The train stops at the halt; the routes of the station set so far are listed.
  EXPECT_EQ(assembly_.foundPoint, Point(u"Northfield", u"Halt"));
  EXPECT_EQ(Candidates(), (std::vector<RouteRun>{{8, 1}}));
  EXPECT_EQ(assembly_.stationRoutes, (std::vector<std::u16string>{u"Поезд 7: Approach => Halt"}));

  // After a change of direction the next route holds the ones behind it,
  // and the chain goes on with the other end leading.
  assembly_.DirectionClicked(true);
  ASSERT_FALSE(assembly_.candidates.empty());
  EXPECT_EQ(assembly_.trainTailLeads, 0) << "the train's own direction changes only before the first route";
  const RouteRun next = Candidates().front();
  ASSERT_TRUE(Add(next.first, next.second));
  const MultRouteSetting* third = FindTrainRouteSetting(train->id, 2);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->holdNext, 1);
  EXPECT_EQ(third->tailLeads, 0);
  EXPECT_EQ(assembly_.chainTailLeads, 1);
  EXPECT_EQ(assembly_.reverseToggle, 0);
  EXPECT_FALSE(assembly_.directionDown);
}

TEST_F(RouteAssemblyTest, ARefusedAddLeavesTheCandidatesTheToggleAndTheChainAsTheyWere) {
  struct Case {
    const char* what;
    std::u16string priority;
    bool trackTaken;  // a train stands on track 1, and the question is answered No
    bool trainGone;
    std::u16string box, caption;
    std::uint32_t flags;
  };
  const Case cases[] = {
      {"a priority that is no integer", u"abc", false, false, u"'abc' is not a valid integer value", u"QEL Dispatcher",
       mb::kIconError},
      {"a priority with a point", u"1.5", false, false, u"'1.5' is not a valid integer value", u"QEL Dispatcher",
       mb::kIconError},
      {"the destination track is taken", u"0", true, false, u"Путь занят", u"Не удалось задать маршрут",
       mb::kIconInformation},
      {"the train has gone", u"0", false, true, u"Не найден поезд для задания маршрута", u"Не удалось задать маршрут",
       mb::kIconInformation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MultTrain* train = TrainAt(At(2, 400));
    if (c.trackTaken) TrainAt(At(4, 100), 8);
    ASSERT_TRUE(assembly_.Open(train->id));
    const std::vector<RouteRun> before = Candidates();
    const std::vector<std::u16string> rows = assembly_.candidateRows;
    const TrackPosition near = assembly_.chainNear;
    ASSERT_EQ(before.front(), (RouteRun{1, 0})) << "South => 1";
    assembly_.priorityText = c.priority;
    if (c.trainGone) TrainDestroy(train, true);

    console_.boxes.clear();
    console_.answers = {mb::kIdNo};
    assembly_.CandidateChosen(0);
    EXPECT_FALSE(assembly_.AddClicked());

    ASSERT_FALSE(console_.boxes.empty());
    EXPECT_EQ(console_.boxes.back().text, c.box);
    EXPECT_EQ(console_.boxes.back().caption, c.caption);
    EXPECT_EQ(console_.boxes.back().flags, mb::kOk | c.flags);
    if (c.trackTaken) {
      EXPECT_EQ(console_.boxes.front().text, u"Путь 1 занят поездом. Все равно задать маршрут?");
    }
    EXPECT_EQ(routeSettings, nullptr) << "nothing is listed";
    EXPECT_EQ(Candidates(), before);
    EXPECT_EQ(assembly_.candidateRows, rows);
    EXPECT_EQ(assembly_.candidateRow, 0) << "still chosen";
    const MultRouteSetting& kept = *assembly_.candidates.front();
    EXPECT_EQ(kept.train, nullptr);
    EXPECT_EQ(kept.priority, 0);
    EXPECT_EQ(kept.approachDistance, 0);
    EXPECT_EQ(kept.from, Point(u"Central", u"South"));
    EXPECT_EQ(kept.to, Point(u"Central", u"1"));
    EXPECT_TRUE(assembly_.assembled.empty());
    EXPECT_EQ(assembly_.reverseToggle, 0);
    EXPECT_EQ(assembly_.chainTailLeads, 0);
    EXPECT_TRUE(SamePlace(assembly_.chainNear, near));

    assembly_.Close();
    FreeTrainList(&trainList);
  }
}

TEST_F(RouteAssemblyTest, CancellingTheFirstOfThreeCancelsAllThreeAndPutsTheChainBackOnTheTrain) {
  MultTrain* train = TrainOnTrackOne();
  ASSERT_TRUE(assembly_.Open(train->id));
  const std::vector<RouteRun> fromTheTrain = Candidates();
  ASSERT_TRUE(Add(4));
  ASSERT_TRUE(Add(8));
  ASSERT_TRUE(Add(8, 1));
  ASSERT_EQ(TrainSettings(train->id).size(), 3u);

  // The middle one taken by the train: cancelling from the first stops there.
  FindTrainRouteSetting(train->id, 1)->state = kRouteSettingOccupied;
  const TrackPosition end = assembly_.chainNear;
  assembly_.routeRow = 0;
  assembly_.UnsetClicked();
  ASSERT_EQ(console_.boxes.size(), 1u);
  EXPECT_EQ(console_.boxes[0].text, u"Маршрут уже занят поездом");
  EXPECT_EQ(console_.boxes[0].caption, u"Не удалось отменить маршрут");
  EXPECT_EQ(TrainSettings(train->id), (std::vector<RouteRun>{{4, 0}, {8, 0}})) << "the last one went";
  EXPECT_EQ(assembly_.routeRows.size(), 2u);
  EXPECT_TRUE(SamePlace(assembly_.chainNear, end)) << "the chain's end stays where it was";

  // Opened again, the chain goes on after the two left.
  FindTrainRouteSetting(train->id, 1)->state = kRouteSettingWaiting;
  assembly_.Close();
  ASSERT_TRUE(assembly_.Open(train->id));
  ASSERT_TRUE(Add(8, 1));
  console_.boxes.clear();
  assembly_.routeRow = 0;
  assembly_.UnsetClicked();
  EXPECT_TRUE(console_.boxes.empty());
  EXPECT_EQ(routeSettings, nullptr);
  EXPECT_TRUE(assembly_.assembled.empty());
  EXPECT_TRUE(assembly_.routeRows.empty());
  EXPECT_EQ(assembly_.routeRow, -1);
  EXPECT_TRUE(SamePlace(assembly_.chainNear, train->tail));
  EXPECT_TRUE(SamePlace(assembly_.chainFar, train->head));
  EXPECT_EQ(Candidates(), fromTheTrain);
}

TEST_F(RouteAssemblyTest, CancellingTheLastPutsTheChainEndBackOnTheOneBeforeAndAGoneRouteIsDropped) {
  MultTrain* train = TrainOnTrackOne();
  ASSERT_TRUE(assembly_.Open(train->id));
  ASSERT_TRUE(Add(4));
  ASSERT_TRUE(Add(8));
  FindTrainRouteSetting(train->id, 0)->tailLeads = 1;
  assembly_.routeRow = 1;
  assembly_.UnsetClicked();
  EXPECT_EQ(TrainSettings(train->id), (std::vector<RouteRun>{{4, 0}}));
  EXPECT_EQ(assembly_.chainTailLeads, 1) << "the earlier route's own";
  EXPECT_EQ(Candidates(), (std::vector<RouteRun>{{8, 0}}));

  // Cancelled elsewhere: the window drops its row with a message.
  std::u16string error;
  ASSERT_TRUE(CancelRouteSetting(FindTrainRouteSetting(train->id, 0), error, true, true, false));
  EXPECT_EQ(assembly_.RouteRowColours(0, false).text, 0x808080u) << "drawn grey";
  assembly_.routeRow = 0;
  assembly_.UnsetClicked();
  ASSERT_EQ(console_.boxes.size(), 1u);
  EXPECT_EQ(console_.boxes[0].text, u"Не удалось отменить маршрут. Возможно маршрут был изменен.");
  EXPECT_EQ(console_.boxes[0].caption, u"Ошибка");
  EXPECT_TRUE(assembly_.assembled.empty());
}

TEST_F(RouteAssemblyTest, OpeningOnATrainWithRoutesContinuesAfterTheLastWithItsLeadingEnd) {
  MultTrain* train = TrainOnTrackOne();
  ASSERT_TRUE(assembly_.Open(train->id));
  ASSERT_TRUE(Add(4));
  ASSERT_TRUE(Add(8));
  assembly_.Close();
  FindTrainRouteSetting(train->id, 1)->tailLeads = 1;

  RouteAssembly again;
  ASSERT_TRUE(again.Open(train->id));
  EXPECT_EQ(again.assembled, (std::vector<std::uint32_t>{FindTrainRouteSetting(train->id, 0)->id,
                                                          FindTrainRouteSetting(train->id, 1)->id}));
  EXPECT_EQ(again.routeRows, (std::vector<std::u16string>{u"Central: North", u"Northfield: Halt [П] =100м"}));
  EXPECT_EQ(again.chainTailLeads, 1);
  EXPECT_EQ(again.reverseToggle, 0);
  EXPECT_EQ(again.foundPoint, Point(u"Northfield", u"Halt"));
  TrackPosition halt;
  GetTrainRouteEndPosition(halt, Route(8), 0, 0);
  EXPECT_TRUE(SamePlace(again.chainNear, halt));
  again.Close();
  EXPECT_FALSE(again.Open(999)) << "no such train";
}

TEST_F(RouteAssemblyTest, TheListsAreColouredByDestinationAndByState) {
  MultTrain* train = TrainAt(At(2, 400));
  ASSERT_TRUE(assembly_.Open(train->id));
  // South => 1 main line, South => 2, 1 => South back, Сквозной to North (wrong way, shunting).
  EXPECT_EQ(assembly_.CandidateColours(0, false).text, 0x008000u);
  EXPECT_EQ(assembly_.CandidateColours(1, false).text, kClInfoText);
  EXPECT_EQ(assembly_.CandidateColours(3, false).text, 0x800080u) << "North is a wrong-way point first";
  EXPECT_EQ(assembly_.CandidateColours(0, false).background, kClWhite);
  EXPECT_EQ(assembly_.CandidateColours(0, true).background, 0xC0DCC0u);
  Point(u"Central", u"North")->flags = kRoutePointShunting;
  EXPECT_EQ(assembly_.CandidateColours(3, false).text, 0x808080u);

  ASSERT_TRUE(Add(1));
  MultRouteSetting* setting = FindTrainRouteSetting(train->id, 0);
  const struct {
    std::uint8_t state;
    std::uint32_t plain, selected;
  } states[] = {{kRouteSettingWaiting, kClBlack, kClWhite},   {kRouteSettingSet, 0xFF0000, kClWhite},
                {kRouteSettingPartlySet, 0xFFFF00, 0x00FFFF}, {kRouteSettingOccupied, 0x0000FF, 0x0000FF},
                {kRouteSettingPassed, 0x000080, 0x000080}};
  for (const auto& s : states) {
    setting->state = s.state;
    EXPECT_EQ(assembly_.RouteRowColours(0, false).text, s.plain) << int(s.state);
    EXPECT_EQ(assembly_.RouteRowColours(0, true).text, s.selected) << int(s.state);
  }
  EXPECT_EQ(assembly_.RouteRowColours(0, true).background, kClHotLight);
  EXPECT_EQ(assembly_.RouteRowColours(0, false).background, kClWhite);
}

TEST_F(RouteAssemblyTest, ChoosingACandidateHighlightsItsFirstPathAndClosingLetsGo) {
  MultTrain* train = TrainAt(At(2, 400));
  std::vector<WorldPosition> centred;
  assembly_.centreViewOn = [&](const WorldPosition& at) { centred.push_back(at); };
  ASSERT_TRUE(assembly_.Open(train->id));
  ASSERT_EQ(centred.size(), 1u) << "the station found is shown";
  EXPECT_EQ(centred[0].x, Point(u"Central", u"South")->point1.position.x);
  assembly_.CandidateChosen(3);
  EXPECT_EQ(consoleEditState.highlightedRoutePath, PathsOf(Route(3)).front());
  assembly_.Close();
  EXPECT_EQ(consoleEditState.highlightedRoutePath, nullptr);
  ASSERT_EQ(centred.size(), 2u) << "back to the train";
  EXPECT_EQ(centred[1].x, train->tail.position.x);
  EXPECT_TRUE(assembly_.candidates.empty());
}

// A console whose next question runs something first, as a wait lets the timer run.
class InterruptingConsole final : public ConsoleLink {
 public:
  InterruptingConsole() { SetConsoleLink(this); }
  ~InterruptingConsole() override { SetConsoleLink(nullptr); }
  std::function<void()> during;
  int MessageBox(std::u16string_view, std::u16string_view, std::uint32_t) override {
    if (during) std::exchange(during, nullptr)();
    return mb::kIdYes;
  }
  void LogLine(std::u16string_view, std::int32_t) override {}
  void PlaySound(std::u16string_view) override {}
  void PostToGui(std::function<void()>) override {}
};

TEST_F(RouteAssemblyTest, AWindowClosedWhileTheEngineAsksTouchesNothingAfterwards) {
  MultTrain* train = TrainAt(At(2, 400));
  TrainAt(At(4, 100), 8);  // on track 1: the engine asks before it sets South => 1
  ASSERT_TRUE(assembly_.Open(train->id));
  InterruptingConsole console;
  console.during = [this] { assembly_.Close(); };
  assembly_.CandidateChosen(0);
  EXPECT_TRUE(assembly_.AddClicked()) << "answered Yes: set";
  EXPECT_EQ(TrainSettings(train->id), (std::vector<RouteRun>{{1, 0}}));
  EXPECT_TRUE(assembly_.assembled.empty()) << "the closed window took nothing in";
  EXPECT_TRUE(assembly_.candidates.empty());

  // The session closing during the question: the setting stays the list's.
  ASSERT_TRUE(assembly_.Open(train->id));
  RouteContext* context = routeContext;
  console.during = [&] { routeContext = nullptr; };
  FindTrainRouteSetting(train->id, 0)->state = kRouteSettingSet;  // the question of a set route close by
  assembly_.routeRow = 0;
  train->speed = 10;
  assembly_.UnsetClicked();
  routeContext = context;
  EXPECT_TRUE(TrainSettings(train->id).empty()) << "answered Yes: cancelled";
  EXPECT_EQ(assembly_.routeRows.size(), 1u) << "the row of a closed session stays as it was";
}

}  // namespace

// A search on a ring of track meets its route points again and again: it
// ends without candidates.
TEST(RouteAssemblyRing, TheSearchEndsOnALoopWithoutCandidates) {
  testsupport::FakeConsole console;
  testfixture::TrackFixture f;
  const testfixture::Ring ring = testfixture::BuildRing(f);
  QELRoutePoint* a = NewRoutePoint(routePoints, true);
  a->type = kRoutePointExit;
  a->name = u"A";
  a->station = GetRouteStation(u"Ring");
  a->point1 = f.PositionOn(ring.va, 50);
  QELRoutePoint* b = NewRoutePoint(routePoints, true);
  b->type = kRoutePointExit;
  b->name = u"B";
  b->station = a->station;
  b->point1 = f.PositionOn(ring.vb, 50);
  TakeRoutePointSnapshot();
  {
    RouteAssembly assembly;
    assembly.chainNear = f.PositionOn(ring.va, 10);
    assembly.FillRouteCandidates();
    EXPECT_TRUE(assembly.candidates.empty());
    EXPECT_EQ(assembly.foundPoint, nullptr);
    EXPECT_TRUE(assembly.stationName.empty());
  }
  routePointSnapshot = {};
  ClearRouteData();
}
