// The train routes editor's state on the sample route and its route data:
// the station box and the lists, the checks of the three saves, the rows that
// carry their records, the deletes with their questions, and the route point
// snapshot that deleted points leave.
#include "console/state/train_routes_editing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dispatch/route_setting_net_link.h"
#include "dispatch/route_settings.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "sample_route_world.h"

namespace {

using testsupport::U16;
using testworld::SampleRouteWorld;

// Each test works the editor as its form would: it sets public fields such as stationText or
// routePanel.start, calls the handler, then reads back the lists, the panels and the message boxes
// the base class collects in console_. The records live in global tables such as routePoints and
// trainRoutes, so a test can compare a row's record pointer with the table's.
class TrainRoutesEditingTest : public SampleRouteWorld {
 protected:
  // The text has to be set first, because StationChanged works from what the box holds. Tests also
  // call this again with the same name to refill the lists after adding records behind the
  // editor's back.
  void ChooseStation(const std::u16string& name) {
    editor_.stationText = name;
    editor_.StationChanged();
  }
  // Keeps the list's order, so comparing the result with a vector checks the order of the rows as
  // well as their texts.
  template <typename Record>
  static std::vector<std::u16string> Texts(const EditorList<Record>& list) {
    std::vector<std::u16string> texts;
    for (const EditorRow<Record>& row : list.rows) texts.push_back(row.text);
    return texts;
  }
  // Gives the first row with the text, so it can't tell twins apart; tests with equal rows use
  // fixed indices instead. A missing text gives -1, which the Edit methods take as a new record,
  // so a misspelt name would start a new record rather than open one.
  template <typename Record>
  static std::int32_t Row(const EditorList<Record>& list, const std::u16string& text) {
    for (std::size_t i = 0; i < list.rows.size(); ++i)
      if (list.rows[i].text == text) return static_cast<std::int32_t>(i);
    return -1;
  }
  // Turns a point into the index that routePanel.start and routePanel.end hold. A point that isn't
  // offered gives -1, and so does nullptr, which is how the route cases express a missing end.
  std::int32_t Choice(const QELRoutePoint* point) const {
    const auto at = std::find(editor_.pointChoices.begin(), editor_.pointChoices.end(), point);
    return at == editor_.pointChoices.end() ? -1 : static_cast<std::int32_t>(at - editor_.pointChoices.begin());
  }
  // The last message box's text, and the boxes emptied.
  std::u16string LastBox() {
    // The text is copied before the boxes are cleared. With no box shown the result is empty, so
    // comparing it with an empty expected failure also proves that nothing was asked or reported.
    const std::u16string text = console_.boxes.empty() ? u"" : console_.boxes.back().text;
    console_.boxes.clear();
    return text;
  }

  TrainRoutesEditor editor_;
};

const std::u16string kQuote(kNameQuoteRefusal);

TEST_F(TrainRoutesEditingTest, TheStationBoxOffersStationsAndMarkersAndKeepsItsChoice) {
  GetRouteStation(u"Empty");  // a station without points or routes
  // Lower case on purpose: the entry is found regardless of case, and the box then takes the
  // entry's own spelling, "Central".
  editor_.stationText = u"central";
  editor_.FillStationList();
  EXPECT_EQ(editor_.stationItems, (std::vector<std::u16string>{u"Central", u"Empty", u"Northfield"}));
  EXPECT_EQ(editor_.stationIndex, 0) << "the first entry is chosen again";
  EXPECT_EQ(editor_.stationText, u"Central");
  EXPECT_EQ(Texts(editor_.exits), (std::vector<std::u16string>{u"South", u"North"}));
  EXPECT_EQ(Texts(editor_.tracks), (std::vector<std::u16string>{u"1", u"2", u"Goods"}));
  EXPECT_EQ(editor_.routes.rows.size(), 7u);
  // The two exits and three tracks of Central together: a route may start or end at either kind.
  EXPECT_EQ(editor_.pointChoices.size(), 5u);

  // With the filter on, only stations that own points or routes are offered, so "Empty" drops out
  // while the choice of Central survives.
  editor_.StationsWithObjectsClicked(true);
  EXPECT_EQ(editor_.stationItems, (std::vector<std::u16string>{u"Central", u"Northfield"}));
  editor_.stationText = u"Empty";
  editor_.StationsWithObjectsClicked(true);
  EXPECT_EQ(editor_.stationIndex, -1);
  EXPECT_EQ(editor_.stationText, u"") << "a station that is gone leaves the box empty";
  // Two exits of Central and one of Northfield, since an empty box means no filter by station.
  EXPECT_EQ(editor_.exits.rows.size(), 3u) << "and every station is listed";
}

TEST_F(TrainRoutesEditingTest, AnEmptyBoxListsEveryStationsRecordsWithTheirStationsName) {
  ChooseStation(u"");
  EXPECT_EQ(Texts(editor_.exits),
            (std::vector<std::u16string>{u"Central: South", u"Central: North", u"Northfield: Approach"}));
  // A named route shows its name and an unnamed one "start => end", both behind the station's
  // name. Rows count from 0 and ids from 1, so row 2 is route 3 and row 7 is route 8.
  EXPECT_EQ(editor_.routes.rows[2].text, u"Central: Сквозной");
  EXPECT_EQ(editor_.routes.rows[7].text, u"Northfield: Approach => Halt");
  EXPECT_TRUE(editor_.pointChoices.empty());
  editor_.EditTrainRoute(-1);
  // Both indices point into an empty pointChoices. The refusal names the station, so that check
  // has to come before the indices are used.
  editor_.routePanel.start = 0;
  editor_.routePanel.end = 1;
  EXPECT_FALSE(editor_.SaveTrainRoute());
  EXPECT_EQ(LastBox(), u"Не выбрана станция");
  // An existing route gets past the station check even with the box empty; here it is the missing
  // ends that stop the save.
  editor_.EditTrainRoute(0);
  EXPECT_EQ(editor_.routePanel.start, -1) << "no choices to show its ends";
  EXPECT_FALSE(editor_.SaveTrainRoute());
  EXPECT_EQ(LastBox(), u"Не задана точка начала или окончания маршрута");
  // A name that matches no station lists nothing, unlike the empty box, which lists everything.
  ChooseStation(u"Nowhere");
  EXPECT_TRUE(editor_.exits.rows.empty());
  EXPECT_EQ(editor_.currentStation, nullptr);
}

TEST_F(TrainRoutesEditingTest, SavingAPointChecksItsNameStationAndPlaceInOrder) {
  struct Case {
    const char* what;
    std::u16string station;
    std::uint8_t type;
    std::u16string name;
    bool placed;
    std::u16string failure;  // empty: saved
  };
  // The cases run in order on the same data, and what one saves stays for the next. Names are
  // compared without regard to case, Cyrillic included, but only within a station and a kind of
  // point: exit "SOUTH" clashes with exit "South", while exit "goods" may stand beside track
  // "Goods". Westgate is refused once before it is saved, which shows that typing a new station's
  // name doesn't create it.
  const std::vector<Case> cases = {
      {"no name", u"Central", kRoutePointExit, u"", true, u"Не указано имя точки"},
      {"a quote in the name", u"Central", kRoutePointExit, u"West\"1", true, kQuote},
      {"no station", u"", kRoutePointExit, u"West", true, u"Не выбрана станция"},
      {"a quote in a new station's name", u"New\"Town", kRoutePointExit, u"West", true, kQuote},
      {"an exit's name again in other letters", u"Central", kRoutePointExit, u"SOUTH", true,
       u"На данной станции уже есть точка с таким именем"},
      {"a Cyrillic name again in other letters", u"Central", kRoutePointStationTrack, u"ЗАПАСНОЙ", true,
       u"На данной станции уже есть точка с таким именем"},
      {"not placed", u"Central", kRoutePointExit, u"West", false, u"Точка не размещена на пути"},
      {"not placed at a new station", u"Westgate", kRoutePointExit, u"West", false, u"Точка не размещена на пути"},
      {"an exit named as a track", u"Central", kRoutePointExit, u"goods", true, u""},
      {"a new station", u"Westgate", kRoutePointStationTrack, u"West", true, u""},
  };
  // Gives the "ЗАПАСНОЙ" case a track to clash with. It is added before the loop, so the counts
  // taken in each case already include it.
  AddPoint(u"Central", u"Запасной", kRoutePointStationTrack, At(9, 100), At(9, 150));
  for (const Case& c : cases) {
    ChooseStation(c.station);
    const std::uint32_t points = routePoints.count;
    const std::uint32_t stations = routeStations.count;
    // Index -1 starts a new point. The editor shares it with the map through
    // consoleEditState.editedRoutePoint, which is how the clicks below reach the point being
    // edited.
    editor_.EditRoutePoint(-1, c.type);
    ASSERT_NE(editor_.EditedPoint(), nullptr) << c.what;
    EXPECT_EQ(consoleEditState.editedRoutePoint, editor_.EditedPoint()) << c.what;
    editor_.pointPanel.name = c.name;
    if (c.placed) {
      // Stands in for the mouse: the position under the cursor is put into the shared state and
      // LeftClickAt places the edited point there. Without this step the point has no place and
      // the save is refused.
      consoleEditState.cursorPosition = At(11, 200);
      consoleEditState.hoveredPointPosition = &consoleEditState.cursorPosition;
      ASSERT_TRUE(LeftClickAt()) << c.what;
      // A track has two ends, so it takes a second click, 50 further along the same node, with the
      // edited point itself marked as hovered. An exit is complete after one.
      if (c.type == kRoutePointStationTrack) {
        consoleEditState.cursorPosition = At(11, 250);
        consoleEditState.hoveredRoutePoint = consoleEditState.editedRoutePoint;
        ASSERT_TRUE(LeftClickAt()) << c.what;
      }
    }
    const bool saved = editor_.SaveRoutePoint();
    EXPECT_EQ(saved, c.failure.empty()) << c.what;
    EXPECT_EQ(LastBox(), c.failure) << c.what;
    if (!saved) {
      EXPECT_TRUE(editor_.pointPanel.visible) << c.what << ": the panel stays open";
      EXPECT_EQ(routePoints.count, points) << c.what;
      EXPECT_EQ(routeStations.count, stations) << c.what << ": no station before every check passed";
      // Drops the refused point, so that the next case begins with a fresh one and not with this
      // edit still open.
      editor_.ClosePointPanel();
      continue;
    }
    EXPECT_FALSE(editor_.pointPanel.visible) << c.what;
    EXPECT_EQ(consoleEditState.editedRoutePoint, nullptr) << c.what;
    ASSERT_EQ(routePoints.count, points + 1) << c.what;
    // New records go to the end of the table, so the count taken before the save is the index of
    // the new point.
    const QELRoutePoint& point = *routePoints.items[points];
    EXPECT_EQ(point.name, c.name) << c.what;
    EXPECT_EQ(point.type, c.type) << c.what;
    ASSERT_NE(point.station, nullptr) << c.what;
    EXPECT_EQ(point.station->name, c.station) << c.what;
    EXPECT_EQ(point.point1.node, Node(11)) << c.what;
    // Compares addresses, not texts: the row must carry the very record in the table, since later
    // edits and deletes act on the row's record.
    EXPECT_EQ(editor_.PointList(c.type).rows.back().record, &point) << c.what;
    EXPECT_EQ(routeDataModified, 1) << c.what;
  }
}

TEST_F(TrainRoutesEditingTest, AnEditedPointKeepsItsRecordAndTakesTheFlagsOfItsKind) {
  ChooseStation(u"Central");
  QELRoutePoint* north = Point(u"Central", u"North");
  // A row index instead of -1 opens the existing record, and the panel's boxes are filled from its
  // flags.
  editor_.EditRoutePoint(Row(editor_.exits, u"North"), kRoutePointExit);
  EXPECT_TRUE(editor_.pointPanel.exitBoxes);
  EXPECT_TRUE(editor_.pointPanel.wrongWay);
  EXPECT_FALSE(editor_.pointPanel.checkOpposing);
  EXPECT_TRUE(editor_.pointPanel.shunting);
  editor_.pointPanel.name = u"North 2";
  editor_.pointPanel.checkOpposing = true;
  // The save takes only the flags that belong to the point's kind, so this one must not show up in
  // north->flags below.
  editor_.pointPanel.passengerPlatform = true;  // no exit's flag
  ASSERT_TRUE(editor_.SaveRoutePoint());
  EXPECT_EQ(Point(u"Central", u"North 2"), north);
  EXPECT_EQ(north->flags, kRoutePointWrongWay | kRoutePointCheckOpposing | kRoutePointShunting);
  // Routes refer to their ends by pointer. The save changes the record in place; replacing it
  // would leave this route with an end that is no longer in the table.
  EXPECT_EQ(Route(3)->end, north) << "its routes keep it";
  EXPECT_EQ(editor_.exits.rows[1].text, u"North 2");
  EXPECT_EQ(GetTrainRouteDisplayName(Route(4), false), u"1 => North 2");
  // Rows hold their text as a copy, so renaming a point also means rebuilding the rows of the
  // routes that run to or from it.
  EXPECT_EQ(editor_.routes.rows[3].text, u"1 => North 2") << "the routes' rows show the new name";
}

TEST_F(TrainRoutesEditingTest, SavingARouteChecksItsEndsNameAndTwins) {
  ChooseStation(u"Central");
  QELRoutePoint* south = Point(u"Central", u"South");
  QELRoutePoint* one = Point(u"Central", u"1");
  QELRoutePoint* goods = Point(u"Central", u"Goods");
  struct Case {
    const char* what;
    QELRoutePoint* start;
    QELRoutePoint* end;
    std::u16string name;
    std::vector<int> answers;
    std::u16string failure;  // the last box; empty: saved without one
    bool saved;
  };
  // The first four failures are plain refusals. A second route between the same points is only
  // questioned: No keeps the panel open and adds nothing, Yes saves it. Route 1 already runs from
  // South to 1, which makes both "twin" cases twins.
  const std::vector<Case> cases = {
      {"no end", south, nullptr, u"", {}, u"Не задана точка начала или окончания маршрута", false},
      {"a route to its start", south, south, u"", {}, u"Точка начала совпадает с точкой окончания маршрута", false},
      {"a quote", south, goods, u"A\"B", {}, kQuote, false},
      {"another route's name in other letters", south, goods, u"СКВОЗНОЙ", {},
       u"На данной станции уже есть маршрут с таким именем", false},
      {"a twin, answered No", south, one, u"", {mb::kIdNo},
       u"На данной станции уже есть маршрут между этими точками. Все равно сохранить?", false},
      {"a twin, answered Yes", south, one, u"Второй", {mb::kIdYes},
       u"На данной станции уже есть маршрут между этими точками. Все равно сохранить?", true},
      {"a new route", goods, south, u"", {}, u"", true},
  };
  for (const Case& c : cases) {
    const std::uint32_t routes = trainRoutes.count;
    editor_.EditTrainRoute(-1);
    editor_.routePanel.start = Choice(c.start);
    editor_.routePanel.end = Choice(c.end);
    editor_.routePanel.name = c.name;
    editor_.routePanel.composite = true;
    // Replaces the whole queue, so an answer left unused by one case can't reach the next.
    console_.answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(editor_.SaveTrainRoute(), c.saved) << c.what;
    EXPECT_EQ(LastBox(), c.failure) << c.what;
    EXPECT_EQ(editor_.routePanel.visible, !c.saved) << c.what;
    ASSERT_EQ(trainRoutes.count, routes + (c.saved ? 1 : 0)) << c.what;
    if (!c.saved) {
      editor_.CloseRoutePanel();
      continue;
    }
    const QELTrainRoute& route = *trainRoutes.items[routes];
    // This equality holds because the test deletes no routes, so the ids run from 1 without gaps.
    EXPECT_EQ(route.id, routes + 1) << c.what << ": the next id";
    EXPECT_EQ(route.start, c.start) << c.what;
    EXPECT_EQ(route.end, c.end) << c.what;
    EXPECT_EQ(route.name, c.name) << c.what;
    EXPECT_EQ(route.flags, kTrainRouteComposite) << c.what;
    EXPECT_EQ(editor_.routes.rows.back().record, &route) << c.what;
  }
}

TEST_F(TrainRoutesEditingTest, RowsOfTheSameTextStayApartAndAnEditedRouteKeepsItsId) {
  ChooseStation(u"Central");
  QELRoutePoint* south = Point(u"Central", u"South");
  QELRoutePoint* one = Point(u"Central", u"1");
  QELTrainRoute* twin = AddRoute(south, one);
  // AddRoute writes to the table without telling the editor, so the lists are refilled. Central's
  // seven routes take rows 0 to 6 and the twin lands in row 7 with the same text as row 0.
  ChooseStation(u"Central");
  ASSERT_EQ(editor_.routes.rows[0].text, editor_.routes.rows[7].text);
  // The click goes by row index and the row's record. A lookup by text would find route 1 here,
  // with its one path, instead of the twin, which has none.
  editor_.RouteClicked(7);
  EXPECT_EQ(editor_.currentRoute, twin);
  EXPECT_TRUE(editor_.paths.rows.empty());
  editor_.RouteClicked(0);
  EXPECT_EQ(editor_.currentRoute, Route(1));
  ASSERT_EQ(editor_.paths.rows.size(), 1u);
  // Clicking a route also selects its first path and highlights it on the map. Tests that select
  // other paths afterwards have to allow for this.
  EXPECT_TRUE(editor_.paths.rows[0].selected);
  EXPECT_EQ(consoleEditState.highlightedRoutePath, editor_.paths.rows[0].record);

  editor_.EditTrainRoute(7);
  EXPECT_EQ(editor_.routePanel.start, Choice(south));
  editor_.routePanel.name = u"Запасной";
  console_.answers = {mb::kIdYes};  // it is route 1's twin, but not its own
  EXPECT_TRUE(editor_.SaveTrainRoute());
  // Just the question about the twin. The route being edited is left out of the comparison, or it
  // would be reported as its own twin.
  EXPECT_EQ(console_.boxes.size(), 1u);
  EXPECT_EQ(twin->name, u"Запасной");
  EXPECT_EQ(twin->id, 9u);
  EXPECT_EQ(editor_.routes.rows[7].text, u"Запасной");
  // The rename must reach only the twin's row, although both rows had the same text before.
  EXPECT_EQ(editor_.routes.rows[0].text, u"South => 1");
}

TEST_F(TrainRoutesEditingTest, SavingAPathChecksTheRouteItsPriorityPlaceNameAndTwins) {
  ChooseStation(u"Central");
  // Where the new path's points come from: left as the editor copied them from the route's first
  // path, cleared, or taken from the route's second path.
  enum Points { kCopied, kNone, kOfTheSecond };
  struct Case {
    const char* what;
    std::u16string name;
    std::u16string priority;
    Points points;
    std::u16string failure;
    std::uint32_t flags;
  };
  // The priority is parsed as a whole number, so empty text and "1.5" are refused too. Uniqueness
  // is checked on the name as shown: an unnamed path goes by its priority, so an unnamed new path
  // of priority 1 clashes with the existing unnamed one. The last case is an ordinary box without
  // an icon, hence flags 0, but it refuses the save like the others.
  const std::vector<Case> cases = {
      {"a priority that is no integer", u"", u"abc", kCopied, u"'abc' is not a valid integer value", mb::kIconError},
      {"a priority with a point", u"", u"1.5", kCopied, u"'1.5' is not a valid integer value", mb::kIconError},
      {"no priority", u"", u"", kCopied, u"'' is not a valid integer value", mb::kIconError},
      {"a quote", u"\"", u"7", kCopied, kQuote, mb::kIconError},
      {"not placed", u"", u"7", kNone, u"Путь не размещён", mb::kIconError},
      {"another path's name in other letters", u"ЧЕРЕЗ 1 ПУТЬ", u"7", kOfTheSecond, u"Уже есть путь с таким именем",
       mb::kIconError},
      {"another path's priority as its shown name", u"", u"1", kOfTheSecond, u"Уже есть путь с таким именем",
       mb::kIconError},
      {"the same junctions as another path", u"через 2", u"7", kCopied,
       u"Данный путь полностью повторяет через 1 путь", 0},
  };
  editor_.RouteClicked(Row(editor_.routes, u"Сквозной"));
  const QELTrainRoutePath second = *PathsOf(Route(3)).back();
  for (const Case& c : cases) {
    editor_.EditTrainRoutePath(-1);
    ASSERT_NE(editor_.EditedPath(), nullptr) << c.what;
    // The route's highest priority is 1, so a new path gets 2. Checking it in each round also
    // shows that the refused saves before it left no path behind.
    ASSERT_EQ(editor_.pathPanel.priority, u"2") << c.what << ": after the highest";
    editor_.pathPanel.name = c.name;
    editor_.pathPanel.priority = c.priority;
    // EditedPath gives read-only access. The cast lets the test change the points of the path
    // being edited directly, without placing it on the map.
    auto& copy = *const_cast<QELTrainRoutePath*>(editor_.EditedPath());
    if (c.points == kNone) ClearTrainRoutePathPoints(copy);
    if (c.points == kOfTheSecond) {
      copy.points = second.points;
      // The count is stored apart from the points and has to be changed together with them.
      copy.pointCount = second.pointCount;
    }
    const std::uint32_t paths = trainRoutePaths.count;
    EXPECT_FALSE(editor_.SaveTrainRoutePath()) << c.what;
    ASSERT_FALSE(console_.boxes.empty()) << c.what;
    EXPECT_EQ(console_.boxes.back().flags, c.flags) << c.what;
    EXPECT_EQ(LastBox(), c.failure) << c.what;
    EXPECT_TRUE(editor_.pathPanel.visible) << c.what;
    EXPECT_EQ(trainRoutePaths.count, paths) << c.what;
    editor_.ClosePathPanel();
  }

  editor_.ClosePathPanel();
  // The state before any route has been clicked: a path needs a route to belong to, so the call
  // must leave no path being edited.
  editor_.currentRoute = nullptr;
  editor_.paths.Clear();
  editor_.EditTrainRoutePath(-1);
  EXPECT_EQ(editor_.EditedPath(), nullptr) << "no path without a route";
}

TEST_F(TrainRoutesEditingTest, ANewPathStartsAsTheFirstSoundOneAfterTheHighestPriority) {
  ChooseStation(u"Northfield");
  editor_.RouteClicked(0);  // Approach => Halt, paths of priorities 0 and 5
  ASSERT_EQ(editor_.paths.rows.size(), 2u);
  editor_.EditTrainRoutePath(-1);
  // One above the highest priority, 5, and not the number of paths, which would give 2 and sort
  // the new path between the existing ones.
  EXPECT_EQ(editor_.pathPanel.priority, u"6");
  EXPECT_EQ(editor_.EditedPath()->points.size(), PathsOf(Route(8)).front()->points.size());

  // Only broken paths: an empty one of priority 1, built anew by the console.
  for (QELTrainRoutePath* path : PathsOf(Route(8))) path->broken = 1;
  editor_.EditTrainRoutePath(-1);
  // Broken paths don't count towards the highest priority either; otherwise the broken path of
  // priority 5 would make this 6 again.
  EXPECT_EQ(editor_.pathPanel.priority, u"1");
  EXPECT_EQ(editor_.pathPanel.name, u"");
  EXPECT_EQ(editor_.EditedPath()->broken, 0);

  // A sound path of its own: saved, listed, and the route data marked.
  editor_.pathPanel.name = u"Новый";
  // Spaces around the number are accepted: " 3 " is saved as 3.
  editor_.pathPanel.priority = u" 3 ";
  // Takes the points from the old paths, so that the new one can't be refused as a repeat of
  // either.
  for (QELTrainRoutePath* path : PathsOf(Route(8))) ClearTrainRoutePathPoints(*path);
  ASSERT_TRUE(editor_.SaveTrainRoutePath()) << (BoxTexts().empty() ? "" : testsupport::U8(BoxTexts().back()));
  const QELTrainRoutePath& saved = *PathsOf(Route(8)).back();
  EXPECT_EQ(saved.name, u"Новый");
  EXPECT_EQ(saved.priority, 3);
  EXPECT_EQ(editor_.paths.rows.back().record, &saved);
  EXPECT_EQ(routeDataModified, 1);
}

TEST_F(TrainRoutesEditingTest, DeletingATrackOfTwoRoutesAsksOnceAndTakesTheRoutesAndTheirPaths) {
  ChooseStation(u"Central");
  QELRoutePoint* two = Point(u"Central", u"2");
  const std::uint32_t points = routePoints.count;
  const std::uint32_t paths = trainRoutePaths.count;
  editor_.tracks.rows[static_cast<std::size_t>(Row(editor_.tracks, u"2"))].selected = true;

  // Yes to deleting the point, No to deleting the routes that use it. The second answer decides
  // for the whole operation: the point stays as well, because those routes would otherwise keep an
  // end that is gone.
  console_.answers = {mb::kIdYes, mb::kIdNo};
  editor_.DeleteSelectedPoints(kRoutePointStationTrack);
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"Удалить точку(и) маршрута?", u"Удалить маршруты, содержащие точку?"}));
  EXPECT_EQ(console_.boxes[0].caption, u"Подтверждение");
  EXPECT_EQ(console_.boxes[1].flags, mb::kYesNo | mb::kIconQuestion);
  EXPECT_EQ(routePoints.count, points) << "No deletes nothing";
  EXPECT_EQ(routeDataModified, 0);

  console_.boxes.clear();
  // Makes one of the two doomed routes the current one, so the delete also has to clear
  // currentRoute, the path list and the highlighted path. Any of them left alone would still refer
  // to a deleted record.
  editor_.RouteClicked(Row(editor_.routes, u"North => 2"));
  editor_.DeleteSelectedPoints(kRoutePointStationTrack);
  EXPECT_EQ(console_.boxes.size(), 2u) << "each question once";
  EXPECT_EQ(routePoints.count, points - 1);
  EXPECT_EQ(Route(2), nullptr);
  EXPECT_EQ(Route(6), nullptr);
  // Routes 2 and 6 had one path each.
  EXPECT_EQ(trainRoutePaths.count, paths - 2);
  EXPECT_EQ(Texts(editor_.tracks), (std::vector<std::u16string>{u"1", u"Goods"}));
  EXPECT_EQ(editor_.routes.rows.size(), 5u) << "the routes' rows went too";
  EXPECT_EQ(editor_.currentRoute, nullptr);
  EXPECT_TRUE(editor_.paths.rows.empty());
  EXPECT_EQ(consoleEditState.highlightedRoutePath, nullptr);
  EXPECT_EQ(Choice(two), -1);
  EXPECT_EQ(routeDataModified, 1);

  // The search ahead no longer sees it, but may still hold it until the editor closes.
  const auto snapshot = routePointSnapshot.Items();
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(std::count(snapshot->begin(), snapshot->end(), two), 0);
  // The old pointer may still be read here, but only until FormClose, so this check has to stay
  // above that call.
  EXPECT_EQ(two->name, u"2") << "detached, not freed";
  editor_.FormClose();
  EXPECT_EQ(routePointSnapshot.Items()->size(), routePoints.count);
}

TEST_F(TrainRoutesEditingTest, DeletingRoutesAndPathsAsksAndLetsGoOfTheirRows) {
  ChooseStation(u"Central");
  editor_.RouteClicked(Row(editor_.routes, u"Сквозной"));
  editor_.paths.rows[1].selected = true;
  // RouteClicked selected the first path by itself. Without clearing that, both paths would be
  // deleted and not just the second.
  editor_.paths.rows[0].selected = false;
  console_.answers = {mb::kIdYes};
  editor_.DeleteSelectedPaths();
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"Удалить путь(и)?"}));
  EXPECT_EQ(Texts(editor_.paths), (std::vector<std::u16string>{u"через 1 путь"}));
  EXPECT_EQ(PathsOf(Route(3)).size(), 1u);

  console_.boxes.clear();
  // Opens the route in the panel without saving, so that the delete below hits a record that is
  // being edited.
  editor_.EditTrainRoute(Row(editor_.routes, u"Сквозной"));
  editor_.routes.rows[static_cast<std::size_t>(Row(editor_.routes, u"Сквозной"))].selected = true;
  // A second selected row, route 1, shows that one question covers the whole selection.
  editor_.routes.rows[0].selected = true;
  editor_.DeleteSelectedRoutes();
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"Удалить маршрут(ы) и все их пути?"}));
  EXPECT_EQ(Route(1), nullptr);
  EXPECT_EQ(Route(3), nullptr);
  EXPECT_TRUE(PathsOf(Route(3)).empty());
  EXPECT_FALSE(editor_.routePanel.visible) << "the edit of a deleted route closes";
  EXPECT_EQ(editor_.currentRoute, nullptr);
  EXPECT_EQ(Row(editor_.routes, u"Сквозной"), -1);
}

// The settings' announcements: the id and whether it was a removal.
class SettingRecorder final : public RouteSettingNetLink {
 public:
  // The link is global, so the recorder puts itself in on construction and takes itself out on
  // destruction, leaving no pointer to a dead object for later tests. Two recorders at once would
  // disturb each other.
  SettingRecorder() { SetRouteSettingNetLink(this); }
  ~SettingRecorder() override { SetRouteSettingNetLink(nullptr); }
  void SendRouteSetting(const MultRouteSetting& setting, std::uint32_t, std::uint32_t, bool deleted) override {
    // Announcements of settings that are not removals are ignored, so setting up the test's data
    // can't add to the list.
    if (deleted) removed.push_back(setting.id);
  }
  std::vector<std::uint32_t> removed;
};

TEST_F(TrainRoutesEditingTest, DeletingRecordsRemovesTheRouteSettingsThatNameThemFirst) {
  InstallTrainQueries();
  SettingRecorder net;
  const auto train = [](const TrackPosition& tail, std::uint32_t number) {
    MultTrain* t = AddTrainFromConsist(u"Sample Express", kTrainTraffic, kServicePassenger, kTrainPowered, number, u"");
    // The order matters: the null check guards the two calls that dereference the train, and the
    // train gets its place before it is put on the track.
    EXPECT_TRUE(t != nullptr && TrainPlaceAtReset(*t, tail) && TrainPutOnTrack(*t));
    return t;
  };
  const auto set = [](MultTrain* t, QELTrainRoute* route, std::uint8_t state, QELTrainRoutePath* path = nullptr) {
    auto* s = new MultRouteSetting;
    s->route = route;
    // The ends are copied from the route at this moment and do not follow later changes to it; the
    // last delete below depends on that.
    s->from = route->start;
    s->to = route->end;
    s->train = t;
    s->state = state;
    s->path = path;
    EXPECT_TRUE(AddRouteSetting(s, false));
    return s->id;
  };
  MultTrain* a = train(At(2, 400), 1);
  MultTrain* b = train(At(5, 100), 2);
  QELTrainRoutePath* second = PathsOf(Route(3))[1];
  // One setting for each way of naming a record: by path, by route, and by end point. The fourth
  // names none of the deleted records but shares train a with the first, so its survival shows
  // that settings are picked by record and not by train.
  const std::uint32_t throughSecond = set(a, Route(3), kRouteSettingSet, second);
  const std::uint32_t occupied = set(b, Route(6), kRouteSettingOccupied, PathsOf(Route(6))[0]);
  const std::uint32_t toGoods = set(b, Route(5), kRouteSettingWaiting);
  const std::uint32_t untouched = set(a, Route(1), kRouteSettingWaiting);

  editor_.DeleteTrainRoutePath(second);
  EXPECT_EQ(net.removed, (std::vector<std::uint32_t>{throughSecond})) << "announced";
  EXPECT_EQ(FindRouteSetting(routeSettings, throughSecond), nullptr);

  // On the route already: the engine refuses to cancel it, but it must go.
  editor_.DeleteTrainRoute(Route(6));
  EXPECT_EQ(FindRouteSetting(routeSettings, occupied), nullptr);
  // The train was using a path of the deleted route, so its own pointer has to be cleared together
  // with the setting.
  EXPECT_EQ(b->path, nullptr);

  // A setting keeps the ends its route had: the route's end changed since.
  QELRoutePoint* goods = Point(u"Central", u"Goods");
  // Route 5 no longer mentions Goods, so only the setting's own "to" still does. A search through
  // the routes that use the point would miss this setting and leave it with a pointer to a deleted
  // point.
  Route(5)->end = Point(u"Central", u"2");
  editor_.DeleteRoutePoint(goods);
  EXPECT_EQ(FindRouteSetting(routeSettings, toGoods), nullptr);

  EXPECT_NE(FindRouteSetting(routeSettings, untouched), nullptr);
  EXPECT_TRUE(console_.boxes.empty()) << "removed by force, without questions";
  // Settings refer to trains, so they are freed first.
  FreeRouteSettingList(routeSettings);
  FreeTrainList(&trainList);
}

}  // namespace
