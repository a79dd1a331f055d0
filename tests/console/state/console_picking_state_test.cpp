// The console's picking: the hover test's order, radii and tie-breaks over
// junctions, signal units and the edited route point's positions; the left
// click that throws a junction, puts down and picks up a weather area being
// placed, or places a route point's ends; the right
// click that opens the signal menu; and the items that menu shows.
#include "console/state/console_picking_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dispatch/session_state.h"
#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
#include "route/data/route_data.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track_fixture.h"
#include "support/fake_console.h"

namespace {

using testfixture::At;
using testfixture::EndOf;
using testfixture::StartOf;
using testfixture::TrackFixture;

// Stand-ins for trains, only ever compared.
MultTrain* FakeTrain(int& storage) { return reinterpret_cast<MultTrain*>(&storage); }

// Two junctions and two signal units on tile (0, 0), placed by each case, and
// a 100 m straight running north from (0, 500) between two end nodes.
class PickingWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsoleEditState();
    const std::uint32_t s = track_.Straight(100);
    junctionA_ = track_.Junction(2);
    junctionB_ = track_.Junction(2);
    const std::uint32_t south = track_.End(At(0, 500));
    line_ = track_.Vector({s}, At(0, 500));
    const std::uint32_t north = track_.End(At(0, 600));
    track_.Connect(StartOf(south), StartOf(line_));
    track_.Connect(EndOf(line_), StartOf(north));
    track_.Build();

    signalTypes.clear();
    SignalType& home = signalTypes.emplace_back();
    home.fnType = 1;
    home.aspects = {{0, 0, -1}, {1, 1, -1}, {6, 2, -1}};
    SignalType& distant = signalTypes.emplace_back();
    distant.fnType = 3;
    distant.aspects = {{3, 0, -1}, {7, 1, -1}};
    signalTypeCount = 2;

    signalUnits.assign(2, SignalUnit{});
    signalData.assign(2, SignalData{});
    signalUnitCount = 2;
    for (SignalUnit& unit : signalUnits) {
      auto& head = heads_.emplace_back(std::make_unique<SignalItem>());
      head->kind = kItemSignal;
      head->signalType = &signalTypes[0];
      head->signalUnit = &unit;
      unit.mainFunctionType = 1;
      unit.heads[unit.headCount++] = head.get();
    }
    // Far away unless a case places them.
    PlaceJunction(junctionA_, 3000, 3000);
    PlaceJunction(junctionB_, 3000, 3000);
    PlaceSignal(0, 3000, 3000);
    PlaceSignal(1, 3000, 3000);
  }

  void TearDown() override {
    ResetConsoleEditState();
    SetJunctionHoldQuery(nullptr);
    signalUnits.clear();
    signalData.clear();
    signalUnitCount = 0;
    signalTypes.clear();
    signalTypeCount = 0;
    editorMode = 0;
  }

  // Metres east of the origin as the positions store them (x negated); z north.
  static void Locate(std::int16_t& tileX, std::int16_t& tileZ, float& x, float& z, float east, float north) {
    WorldPosition p = At(-east, north);
    NormalizePosition(p);
    tileX = p.tileX;
    tileZ = p.tileZ;
    x = p.x;
    z = p.z;
  }
  void PlaceJunction(std::uint32_t id, float east, float north) {
    TrVectorSection& at = track_.Node(id)->sections[0];
    Locate(at.tileX, at.tileZ, at.X, at.Z, east, north);
  }
  void PlaceSignal(std::size_t unit, float east, float north) {
    SignalItem& head = *heads_[unit];
    Locate(head.rTileX, head.rTileZ, head.rX, head.rZ, east, north);
  }
  static WorldPosition Pointer(float east, float north) {
    WorldPosition p = At(-east, north);
    NormalizePosition(p);
    return p;
  }

  TDBNode* Junction(std::uint32_t id) { return track_.Node(id); }

  testsupport::FakeConsole console_;
  TrackFixture track_;
  std::uint32_t junctionA_ = 0, junctionB_ = 0, line_ = 0;
  std::vector<std::unique_ptr<SignalItem>> heads_;
};

TEST_F(PickingWorld, HoverRadiiOrderAndTies) {
  enum Hit { kNone, kJunctionA, kJunctionB, kSignal0, kSignal1 };
  struct Case {
    const char* what;
    double scale;
    float junctionA, junctionB, signal0, signal1;  // metres east of the pointer
    Hit expected;
  };
  constexpr float kFar = 3000;
  const std::vector<Case> cases{
      {"junction inside 12.8 m at scale 20", 20, 12.7f, kFar, kFar, kFar, kJunctionA},
      {"junction outside 12.8 m at scale 20", 20, 12.9f, kFar, kFar, kFar, kNone},
      {"no junctions above scale 20", 21, 0, kFar, kFar, kFar, kNone},
      {"junction radius grows with scale", 10, 6.3f, kFar, kFar, kFar, kJunctionA},
      {"junction radius at scale 10", 10, 6.5f, kFar, kFar, kFar, kNone},
      {"nearer junction wins", 20, 5, 3, kFar, kFar, kJunctionB},
      {"tie between junctions: the later one", 20, 4, 4, kFar, kFar, kJunctionB},
      {"signal inside 3.2 * scale at 80", 80, kFar, kFar, 255, kFar, kSignal0},
      {"signal outside 3.2 * scale at 80", 80, kFar, kFar, 257, kFar, kNone},
      {"no signals above scale 80", 81, kFar, kFar, 0, kFar, kNone},
      {"signal and junction tied: the signal", 10, 2, kFar, 2, kFar, kSignal0},
      {"nearer signal beats the junction", 10, 3, kFar, 2, kFar, kSignal0},
      {"nearer junction beats the signal", 10, 2, kFar, 3, kFar, kJunctionA},
      {"signal past the junction radius loses to it", 10, 5, kFar, 6, kFar, kJunctionA},
      {"tie between signals: the later one", 10, kFar, kFar, 7, 7, kSignal1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pointer stands in the next tile to the east, so that the
    // distances cross a tile border.
    const float px = 2100;
    PlaceJunction(junctionA_, px + c.junctionA, 0);
    PlaceJunction(junctionB_, px - c.junctionB, 0);
    PlaceSignal(0, px + c.signal0, 0);
    PlaceSignal(1, px - c.signal1, 0);
    const bool found = UpdateHoverAt(Pointer(px, 0), c.scale, PickingSwitches{});
    EXPECT_EQ(found, c.expected != kNone);
    const ConsoleEditState& s = consoleEditState;
    EXPECT_EQ(s.hoveredJunction, c.expected == kJunctionA   ? Junction(junctionA_)
                                 : c.expected == kJunctionB ? Junction(junctionB_)
                                                            : nullptr);
    EXPECT_EQ(s.hoveredSignalUnit, c.expected == kSignal0   ? &signalUnits[0]
                                   : c.expected == kSignal1 ? &signalUnits[1]
                                                            : nullptr);
  }
}

TEST_F(PickingWorld, ButtonsAndModesThatTurnTestsOff) {
  PlaceJunction(junctionA_, 0, 1);
  PlaceSignal(0, 0, -1);
  // Off the track: the path mode walks from its ends and finds nothing.
  MultTrain train;
  int routePathStorage = 0;
  auto* routePath = reinterpret_cast<QELTrainRoutePath*>(&routePathStorage);
  struct Case {
    const char* what;
    PickingSwitches switches;
    MultTrain* placing;
    MultTrain* path;
    QELTrainRoutePath* editedPath;
    bool junction, signal;
  };
  const std::vector<Case> cases{
      {"all on", {true, true, true}, nullptr, nullptr, nullptr, false, true},
      {"btSig up", {true, false, true}, nullptr, nullptr, nullptr, true, false},
      {"btSigShow up", {true, true, false}, nullptr, nullptr, nullptr, true, false},
      {"btJuncSwitch up", {false, false, true}, nullptr, nullptr, nullptr, false, false},
      {"btJuncSwitch up, route path edited", {false, false, true}, nullptr, nullptr, routePath, true, false},
      {"train being placed", {true, true, true}, &train, nullptr, nullptr, false, false},
      {"path mode", {true, false, true}, nullptr, &train, nullptr, false, false},
      {"path mode leaves signals", {true, true, true}, nullptr, &train, nullptr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    consoleEditState.placingTrain = c.placing;
    consoleEditState.pathTrain = c.path;
    consoleEditState.editedRoutePath = c.editedPath;
    UpdateHoverAt(Pointer(0, 0), 10, c.switches);
    EXPECT_EQ(consoleEditState.hoveredJunction != nullptr, c.junction);
    EXPECT_EQ(consoleEditState.hoveredSignalUnit != nullptr, c.signal);
  }
}

TEST_F(PickingWorld, RedrawsWhenSomethingIsOrWasHovered) {
  PlaceJunction(junctionA_, 0, 0);
  UpdateHoverAt(Pointer(0, 1), 10, PickingSwitches{});
  EXPECT_EQ(console_.draws, 1);
  // Moving off it clears the hover and redraws at once.
  UpdateHoverAt(Pointer(0, 50), 10, PickingSwitches{});
  EXPECT_EQ(consoleEditState.hoveredJunction, nullptr);
  EXPECT_EQ(console_.draws, 2);
  // Nothing before, nothing now: no redraw.
  UpdateHoverAt(Pointer(0, 60), 10, PickingSwitches{});
  EXPECT_EQ(console_.draws, 2);
}

TEST_F(PickingWorld, LeftClickThrowsTheHoveredJunctionUnlessHeld) {
  TDBNode* junction = Junction(junctionA_);
  PlaceJunction(junctionA_, 0, 0);
  EXPECT_FALSE(LeftClickAt()) << "nothing hovered";

  ASSERT_TRUE(UpdateHoverAt(Pointer(1, 0), 10, PickingSwitches{}));
  ASSERT_EQ(consoleEditState.hoveredJunction, junction);
  EXPECT_TRUE(LeftClickAt());
  EXPECT_EQ(junction->selectedBranch, 1u);
  EXPECT_TRUE(LeftClickAt());
  EXPECT_EQ(junction->selectedBranch, 0u) << "wraps to the first branch";

  // Refused, but the click is still taken (no pan starts).
  junction->locked = 1;
  EXPECT_TRUE(LeftClickAt());
  EXPECT_EQ(junction->selectedBranch, 0u);
  junction->locked = 0;

  int holder = 0;
  SetJunctionHoldQuery([&](const TDBNode*, const MultTrain* ignore) { return ignore != FakeTrain(holder); });
  EXPECT_TRUE(LeftClickAt());
  EXPECT_EQ(junction->selectedBranch, 0u) << "held by a train";
  // The train in path mode does not hold it against its own dispatcher.
  consoleEditState.pathTrain = FakeTrain(holder);
  EXPECT_TRUE(LeftClickAt());
  EXPECT_EQ(junction->selectedBranch, 1u);
}

TEST_F(PickingWorld, RightClickOpensTheSignalMenuForTheHoveredUnit) {
  int calls = 0;
  SignalUnit* menuUnit = nullptr;
  const SignalMenuHook hook = [&](SignalUnit& unit, const SignalMenuItems&) {
    ++calls;
    menuUnit = &unit;
  };
  EXPECT_FALSE(RightClickAt(hook));
  EXPECT_EQ(calls, 0);

  PlaceSignal(1, 0, 0);
  ASSERT_TRUE(UpdateHoverAt(Pointer(0, 2), 10, PickingSwitches{}));
  EXPECT_TRUE(RightClickAt(hook));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(menuUnit, &signalUnits[1]);
  EXPECT_EQ(consoleEditState.hoveredSignalUnit, &signalUnits[1]);
  EXPECT_FALSE(RightClickAt(SignalMenuHook{})) << "no menu to show";

  // A hovered junction has no menu: the form zooms.
  PlaceSignal(1, 3000, 3000);
  PlaceJunction(junctionA_, 0, 0);
  ASSERT_TRUE(UpdateHoverAt(Pointer(0, 2), 10, PickingSwitches{}));
  EXPECT_FALSE(RightClickAt(hook));
  EXPECT_EQ(calls, 1);
}

TEST_F(PickingWorld, SignalMenuItems) {
  SignalUnit& unit = signalUnits[0];
  // A distant head beside the home head: only the main function type's aspects count.
  SignalItem distant;
  distant.signalType = &signalTypes[1];
  unit.heads[unit.headCount++] = &distant;
  SignalItem untyped;
  unit.heads[unit.headCount++] = &untyped;

  unit.controlMode = kSignalModeOpen;
  SignalMenuItems items = SignalMenuItemsFor(unit, false);
  EXPECT_TRUE(items.openChecked);
  EXPECT_FALSE(items.automaticChecked);
  EXPECT_FALSE(items.nameVisible);
  const bool homeAspects[8] = {true, true, false, false, false, false, true, false};
  for (int a = 0; a < 8; ++a) EXPECT_EQ(items.aspectVisible[a], homeAspects[a]) << "aspect " << a;

  unit.controlMode = kSignalModeAutomatic;
  unit.mainFunctionType = 3;
  items = SignalMenuItemsFor(unit, true);
  EXPECT_FALSE(items.openChecked);
  EXPECT_TRUE(items.automaticChecked);
  EXPECT_TRUE(items.nameVisible);
  const bool distantAspects[8] = {true, false, false, true, false, false, false, true};
  for (int a = 0; a < 8; ++a) EXPECT_EQ(items.aspectVisible[a], distantAspects[a]) << "aspect " << a;

  // The right click gives the form the items for editor mode as it stands.
  editorMode = 1;
  PlaceSignal(0, 0, 0);
  ASSERT_TRUE(UpdateHoverAt(Pointer(0, 0), 10, PickingSwitches{}));
  bool nameVisible = false;
  EXPECT_TRUE(RightClickAt([&](SignalUnit&, const SignalMenuItems& i) { nameVisible = i.nameVisible; }));
  EXPECT_TRUE(nameVisible);
}

// ---- the route point being edited ----

TEST_F(PickingWorld, ExitPointStartSnapsToTrackAndIsPlacedAndPickedUp) {
  QELRoutePoint point;
  point.type = kRoutePointExit;
  consoleEditState.editedRoutePoint = &point;
  ConsoleEditState& s = consoleEditState;

  // 3 m beside the track, 70 m along it: the cursor snaps, facing against
  // the node in its far half.
  EXPECT_TRUE(UpdateHoverAt(Pointer(3, 570), 20, PickingSwitches{}));
  ASSERT_EQ(s.cursorPosition.node, Junction(line_));
  EXPECT_NEAR(s.cursorPosition.nodeOffset, 70, 0.3);
  EXPECT_EQ(s.cursorPosition.direction, 1);
  EXPECT_EQ(s.hoveredPointPosition, &s.cursorPosition);
  UpdateHoverAt(Pointer(3, 520), 20, PickingSwitches{});
  EXPECT_EQ(s.cursorPosition.direction, 0) << "near half faces along";
  EXPECT_NEAR(s.cursorPosition.nodeOffset, 20, 0.3);

  // No route-point test above scale 40.
  s.cursorPosition = TrackPosition{};
  EXPECT_FALSE(UpdateHoverAt(Pointer(3, 520), 41, PickingSwitches{}));
  EXPECT_EQ(s.cursorPosition.node, nullptr);

  // The click puts the start down where the cursor is.
  UpdateHoverAt(Pointer(3, 530), 20, PickingSwitches{});
  EXPECT_TRUE(LeftClickAt());
  ASSERT_EQ(point.point1.node, Junction(line_));
  EXPECT_NEAR(point.point1.nodeOffset, 30, 0.3);

  // Now the point itself is hovered within 7 m; a click picks it up again.
  EXPECT_FALSE(UpdateHoverAt(Pointer(8, 530), 20, PickingSwitches{}));
  EXPECT_TRUE(UpdateHoverAt(Pointer(6, 530), 20, PickingSwitches{}));
  EXPECT_EQ(s.hoveredRoutePoint, &point);
  EXPECT_EQ(s.hoveredPointPosition, &point.point1);
  EXPECT_TRUE(LeftClickAt());
  EXPECT_EQ(point.point1.node, nullptr);
  EXPECT_EQ(s.cursorPosition.node, nullptr);
}

TEST_F(PickingWorld, StationTrackSecondEndFollowsTheTrackAhead) {
  QELRoutePoint point;
  point.type = kRoutePointStationTrack;
  point.point1 = track_.PositionOn(line_, 40, 0);
  consoleEditState.editedRoutePoint = &point;
  ConsoleEditState& s = consoleEditState;

  // Ahead of the first end: it keeps facing along the node.
  EXPECT_TRUE(UpdateHoverAt(Pointer(2, 590), 20, PickingSwitches{}));
  ASSERT_EQ(s.cursorPosition.node, Junction(line_));
  EXPECT_NEAR(s.cursorPosition.nodeOffset, 90, 0.3);
  EXPECT_EQ(s.hoveredRoutePoint, &point);
  EXPECT_EQ(s.hoveredPointPosition, &s.cursorPosition);
  EXPECT_EQ(point.point1.direction, 0);
  // Behind it on the same node: the first end turns round.
  UpdateHoverAt(Pointer(2, 510), 20, PickingSwitches{});
  EXPECT_EQ(point.point1.direction, 1);
  UpdateHoverAt(Pointer(2, 590), 20, PickingSwitches{});
  EXPECT_EQ(point.point1.direction, 0);

  // The click sets the second end; then the ends are hovered as points.
  EXPECT_TRUE(LeftClickAt());
  ASSERT_EQ(point.point2.node, Junction(line_));
  EXPECT_NEAR(point.point2.nodeOffset, 90, 0.3);
  EXPECT_TRUE(UpdateHoverAt(Pointer(1, 589), 20, PickingSwitches{}));
  EXPECT_EQ(s.hoveredPointPosition, &point.point2);
  // Clicking the second end takes it back into the cursor.
  EXPECT_TRUE(LeftClickAt());
  EXPECT_EQ(point.point2.node, nullptr);
  EXPECT_NEAR(s.cursorPosition.nodeOffset, 90, 0.3);
  ASSERT_NE(point.point1.node, nullptr);
}

// ---- the weather area being placed ----

TEST_F(PickingWorld, AWeatherAreaBeingPlacedFollowsThePointerUntilAClickPutsItDown) {
  MultWeatherArea area;
  ConsoleEditState& s = consoleEditState;
  s.placingWeatherArea = &area;
  PlaceJunction(junctionA_, 1000, 1000);

  // Not put down: the pointer carries it and nothing else is tested, not
  // even the junction under the pointer.
  const int draws = console_.draws;
  EXPECT_TRUE(UpdateHoverAt(Pointer(1000, 1000), 10, PickingSwitches{}));
  EXPECT_EQ(s.hoveredWeatherArea, &area);
  EXPECT_EQ(s.hoveredJunction, nullptr);
  EXPECT_EQ(PlaneDistanceSq(s.savedPosition.position, Pointer(1000, 1000)), 0);
  EXPECT_EQ(console_.draws, draws + 1);
  EXPECT_TRUE(WeatherCursorUnset(s.cursorPosition));

  // With Ctrl held the click does not put it down; without, it does.
  EXPECT_TRUE(LeftClickAt(true));
  EXPECT_TRUE(WeatherCursorUnset(s.cursorPosition));
  UpdateHoverAt(Pointer(200, 300), 10, PickingSwitches{});
  EXPECT_TRUE(LeftClickAt());
  EXPECT_EQ(PlaneDistanceSq(s.cursorPosition.position, Pointer(200, 300)), 0);

  // Put down, it is hovered within 0.1 * 64 * scale metres (64 m at scale 10).
  EXPECT_TRUE(UpdateHoverAt(Pointer(200, 363.9f), 10, PickingSwitches{}));
  EXPECT_EQ(s.hoveredWeatherArea, &area);
  EXPECT_FALSE(UpdateHoverAt(Pointer(200, 364.1f), 10, PickingSwitches{}));
  EXPECT_EQ(s.hoveredWeatherArea, nullptr);
  EXPECT_FALSE(LeftClickAt()) << "a click beside it does nothing";
  EXPECT_EQ(PlaneDistanceSq(s.cursorPosition.position, Pointer(200, 300)), 0);

  // A click on it picks it up again; then it follows the pointer once more.
  UpdateHoverAt(Pointer(210, 300), 10, PickingSwitches{});
  EXPECT_TRUE(LeftClickAt());
  EXPECT_TRUE(WeatherCursorUnset(s.cursorPosition));
  UpdateHoverAt(Pointer(-50, 20), 10, PickingSwitches{});
  EXPECT_EQ(PlaneDistanceSq(s.savedPosition.position, Pointer(-50, 20)), 0);

  // A junction where the area lies wins the click: it is tested later and ties go to it.
  UpdateHoverAt(Pointer(1000, 1000), 10, PickingSwitches{});
  LeftClickAt();
  const std::uint32_t branch = Junction(junctionA_)->selectedBranch;
  EXPECT_TRUE(UpdateHoverAt(Pointer(1000, 1003), 10, PickingSwitches{}));
  EXPECT_EQ(s.hoveredJunction, Junction(junctionA_));
  EXPECT_TRUE(LeftClickAt());
  EXPECT_NE(Junction(junctionA_)->selectedBranch, branch);
  EXPECT_FALSE(WeatherCursorUnset(s.cursorPosition)) << "the area stays put down";
}

TEST_F(PickingWorld, ResetClearsEverything) {
  int train = 0;
  QELRoutePoint point;
  consoleEditState.hoveredJunction = Junction(junctionA_);
  consoleEditState.hoveredSignalUnit = &signalUnits[0];
  consoleEditState.pathTrain = FakeTrain(train);
  consoleEditState.editedRoutePoint = &point;
  consoleEditState.cursorPosition = track_.PositionOn(line_, 10);
  consoleEditState.placementDirection = 1;
  ResetConsoleEditState();
  EXPECT_EQ(consoleEditState.hoveredJunction, nullptr);
  EXPECT_EQ(consoleEditState.hoveredSignalUnit, nullptr);
  EXPECT_EQ(consoleEditState.pathTrain, nullptr);
  EXPECT_EQ(consoleEditState.editedRoutePoint, nullptr);
  EXPECT_EQ(consoleEditState.cursorPosition.node, nullptr);
  EXPECT_EQ(consoleEditState.placementDirection, 0);
}

}  // namespace
