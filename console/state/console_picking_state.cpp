// The console's hover test, its click rules and the signal menu's items.
#include "console/state/console_picking_state.h"

#include <algorithm>
#include <cstdlib>

#include "console/state/console_edit_modes.h"
#include "console/state/path_mode_walks.h"
#include "console/state/train_commands.h"
#include "dispatch/session_state.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
#include "route/data/route_data.h"
#include "route/msts/console_link.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_queries.h"

// Finds what lies under the pointer and turns clicks into edits. UpdateHoverAt clears the hover
// fields of consoleEditState and runs the tests that the scale, the switches and the running edit
// admit, handing one HoverBest through them so that a later test competes with earlier hits.
// LeftClickAt and RightClickAt then act on the hover fields instead of searching again, so the
// hover test must have run for the same pointer position first. Several fields hold addresses
// inside the edited record or the state itself, and the clicks compare those addresses to tell
// what was hit.
ConsoleEditState consoleEditState;

void ResetConsoleEditState() { consoleEditState = ConsoleEditState{}; }

// Four exact zeros mean "not put down", the state a fresh TrackPosition starts in. The node is no
// help here, since a weather area's cursor is set without one.
bool WeatherCursorUnset(const TrackPosition& cursor) {
  const WorldPosition& p = cursor.position;
  return p.tileX == 0 && p.tileZ == 0 && p.x == 0 && p.z == 0;
}

// Grows with the scale: at scale 10 the radius is 0.1 * 64 * 10 = 64.
double WeatherAreaHoverRadius(double scale) { return 0.1 * 64 * scale; }

void ForgetTrainInEditState(const MultTrain* train) {
  ConsoleEditState& s = consoleEditState;
  if (train == nullptr) return;
  // Call this while the train still exists: ending the edit redraws the console before the
  // pointers below are cleared.
  if (s.placingTrain == train || s.pathTrain == train) EndTrainEditOfGoneTrain();
  if (s.menuTrain == train) s.menuTrain = nullptr;
  if (s.hoveredTrain == train) s.hoveredTrain = nullptr;
  if (s.awaitedTrain == train) s.awaitedTrain = nullptr;
}

namespace {

// Start ignores this value while nothing is found, but HoverPathJunctions uses it as a cap on
// squared distances: 10000 is a radius of 100, which its own radius passes above scale 156.25.
constexpr double kNothingFound = 10000;
constexpr int kNearTiles = 5;
constexpr double kJunctionMaxScale = 20;
constexpr double kSignalMaxScale = 80;
constexpr double kRoutePointMaxScale = 40;
constexpr double kTrainMaxScale = 100;
constexpr double kPlacingMaxScale = 40;
constexpr double kPlacedTrainMaxScale = 20;
constexpr int kSnapNearTiles = 25;
constexpr int kPathModeJunctionSteps = 200;
constexpr int kStationForwardNodes = 9;
constexpr int kStationBackwardNodes = 8;

// The running best value of one hover test: squared plane distances, or
// plain distances from the track in the snapping tests.
struct HoverBest {
  double value = kNothingFound;
  bool found = false;

  // Where a test of radius r starts: r squared, or the best so far when it is smaller.
  double Start(double r) const {
    // With r = 20 the test starts at 400, but after an earlier hit at 150 it starts at 150, so
    // something farther away can't take over.
    const double r2 = r * r;
    return found && value < r2 ? value : r2;
  }
  void Take(double v) {
    value = v;
    found = true;
  }
};

bool OnTrack(const MultTrain& train) { return (train.flags & kTrainOnTrack) != 0; }

// Where a train is picked: its car 0, or its last car when its front is shown there.
const MultWagon* PickedCar(const MultTrain& train) {
  // Callers must expect null for a train without cars. With 5 cars and the front at the last one,
  // the car picked is number 4.
  if (train.carCount == 0) return nullptr;
  const bool atLast = train.carCount > 1 && (train.flags & kTrainFrontAtLastCar) != 0;
  return TrainGetCar(train, atLast ? train.carCount - 1 : 0);
}

// A cheap filter ahead of the exact distance. The comparison is strict, so 5 lets through
// differences of up to 4 tiles each way.
bool Near(const WorldPosition& m, std::int16_t tileX, std::int16_t tileZ, int tiles) {
  return std::abs(tileX - m.tileX) < tiles && std::abs(tileZ - m.tileZ) < tiles;
}

// The weather area being placed follows the pointer while it is not put
// down; true when the rest of the hover test is skipped.
bool HoverPlacedWeatherArea(const WorldPosition& m, double scale, HoverBest& best) {
  ConsoleEditState& s = consoleEditState;
  if (WeatherCursorUnset(s.cursorPosition)) {
    // The pointer is kept in savedPosition, not in the cursor, which must stay unset while the
    // area follows. LeftClickAt copies it over to put the area down.
    s.savedPosition = TrackPosition{};
    s.savedPosition.position = m;
    s.hoveredWeatherArea = s.placingWeatherArea;
    return true;
  }
  // Once put down, the area is hovered like other objects, and the remaining tests still run.
  const double d = PlaneDistanceSq(m, s.cursorPosition.position);
  if (d <= best.Start(WeatherAreaHoverRadius(scale))) {
    best.Take(d);
    s.hoveredWeatherArea = s.placingWeatherArea;
  }
  return false;
}

void HoverJunctions(const WorldPosition& m, double scale, HoverBest& best) {
  // Starts from the best value so far and shrinks with each hit, so the nearest junction remains.
  // At equal distance the later one wins.
  double threshold = best.Start(JunctionHoverRadius(scale));
  for (std::uint32_t i = 0; i < trackNodeCount && i < trackNodes.size(); ++i) {
    TDBNode& node = trackNodes[i];
    if (node.type != kNodeJunction || node.sections.empty()) continue;
    // The first section stands for the junction's place, which is why nodes without sections are
    // skipped above.
    const TrVectorSection& at = node.sections[0];
    if (!Near(m, at.tileX, at.tileZ, kNearTiles)) continue;
    const double d = PlaneDistanceSq(m, SectionLocation(at));
    if (d <= threshold) {
      threshold = d;
      best.Take(d);
      consoleEditState.hoveredJunction = &node;
    }
  }
}

void HoverSignalUnits(const WorldPosition& m, double scale, HoverBest& best) {
  double threshold = best.Start(SignalHoverRadius(scale));
  for (std::uint32_t i = 0; i < signalUnitCount && i < signalUnits.size(); ++i) {
    SignalUnit& unit = signalUnits[i];
    if (unit.headCount == 0 || unit.heads[0] == nullptr) continue;
    // The first head stands for the whole unit, so a unit without one can't be hovered.
    const SignalItem& head = *unit.heads[0];
    if (!Near(m, head.rTileX, head.rTileZ, kNearTiles)) continue;
    const double d = PlaneDistanceSq(m, ItemLocation(head));
    if (d <= threshold) {
      threshold = d;
      best.Take(d);
      consoleEditState.hoveredSignalUnit = &unit;
      // The threshold began at the junction's distance, so this signal is at least as near. With a
      // junction at 90, a signal at 40 takes the hover and one at 120 does not.
      consoleEditState.hoveredJunction = nullptr;
    }
  }
}

// The first position of the edited route point is not set: the cursor
// follows the nearest track.
void SnapRoutePointStart(const WorldPosition& m, HoverBest& best) {
  ConsoleEditState& s = consoleEditState;
  double threshold = best.Start(kRoutePointHoverRadius_m);
  for (std::uint32_t i = 0; i < trackNodeCount && i < trackNodes.size(); ++i) {
    TDBNode& node = trackNodes[i];
    if (node.type != kNodeVector || node.sections.empty()) continue;
    // The tile filter measures from the node's first section, so a long node needs a wider reach.
    // A length of 5000 gives 2.44 + 3, cut to 5, which passes differences of up to 4 tiles.
    const int tiles = static_cast<int>(node.length / 2048.0f + 3.0f);
    if (!Near(m, node.sections[0].tileX, node.sections[0].tileZ, tiles)) continue;
    TrackPosition hit;
    const float d = NearestPointOnNode(m, &node, hit);
    // A negative distance means that the node gave no nearest point.
    if (d < 0 || d >= threshold) continue;
    // Makes the position face the longer part of the node: at offset 300 of 400 the direction is
    // 1, back towards offset 0.
    hit.direction = hit.nodeOffset > node.length / 2 ? 1 : 0;
    s.cursorPosition = hit;
    // This address is the sign for ClickRoutePoint that the cursor was snapped by the latest hover
    // test and may be taken.
    s.hoveredPointPosition = &s.cursorPosition;
    threshold = d;
    best.Take(d);
  }
}

// A station track with its first end set: the cursor follows the track
// ahead of the first end (or behind it when nothing lies ahead), and the
// first end turns to face the cursor.
void SnapStationTrackEnd(const WorldPosition& m, QELRoutePoint& point, HoverBest& best) {
  ConsoleEditState& s = consoleEditState;
  const double threshold = best.Start(kRoutePointHoverRadius_m);
  TrackPosition hit;
  bool found = false;

  TDBNode* node = point.point1.node;
  std::uint8_t travel = 1;
  for (int n = 0; n < kStationForwardNodes && node; ++n) {
    const float d = node->type == kNodeVector ? NearestPointOnNode(m, node, hit) : -1;
    // The first node within reach ends the walk, even if a later one lies nearer to the pointer.
    if (d >= 0 && d <= threshold) {
      // On the same node the offsets decide: a first end at 300 turns to 1 for a hit at 120 and to
      // 0 for one at 450.
      if (node == point.point1.node)
        point.point1.direction = point.point1.nodeOffset > hit.nodeOffset ? 1 : 0;
      else
        point.point1.direction = 0;
      best.Take(d);
      found = true;
      break;
    }
    node = FindNextNodeOfType(node, travel, kNodeVector, false);
  }
  if (!found) {
    travel = 0;
    // Starts one node behind, since the forward walk has already tested the first end's own node.
    node = FindNextNodeOfType(point.point1.node, travel, kNodeVector, false);
    for (int n = 0; n < kStationBackwardNodes && node; ++n) {
      const float d = NearestPointOnNode(m, node, hit);
      if (d >= 0 && d <= threshold) {
        // Hovering alone changes the edited record here: the first end turns before any click.
        point.point1.direction = 1;
        best.Take(d);
        found = true;
        break;
      }
      node = FindNextNodeOfType(node, travel, kNodeVector, false);
    }
  }
  // Without a hit, both the cursor and the first end's direction stay as they were.
  if (!found) return;
  s.cursorPosition = hit;
  s.hoveredRoutePoint = &point;
  s.hoveredPointPosition = &s.cursorPosition;
}

void HoverRoutePointEnds(const WorldPosition& m, QELRoutePoint& point, HoverBest& best) {
  ConsoleEditState& s = consoleEditState;
  double threshold = best.Start(kRoutePointHoverRadius_m);
  const auto test = [&](const TrackPosition& end) {
    const double d = PlaneDistanceSq(m, end.position);
    if (d > threshold) return;
    threshold = d;
    best.Take(d);
    s.hoveredRoutePoint = &point;
    // The address of the end itself is stored, so ClickRoutePoint can tell which of the two was
    // hit.
    s.hoveredPointPosition = &end;
  };
  // The second end is tested last and wins when both are equally near.
  test(point.point1);
  if (point.type == kRoutePointStationTrack) test(point.point2);
}

void HoverRoutePoint(const WorldPosition& m, HoverBest& best) {
  QELRoutePoint& point = *consoleEditState.editedRoutePoint;
  // The tests follow the clicks: first the start is snapped, then a station track's other end, and
  // once these are set they can be picked up again.
  if (!point.point1.node)
    SnapRoutePointStart(m, best);
  else if (point.type == kRoutePointStationTrack && !point.point2.node)
    SnapStationTrackEnd(m, point, best);
  else
    HoverRoutePointEnds(m, point, best);
}

// Test 5: the trains on the track at the car they are picked by.
void HoverTrains(const WorldPosition& m, double scale, HoverBest& best) {
  ConsoleEditState& s = consoleEditState;
  double threshold = best.Start(TrainHoverRadius(scale));
  for (MultTrain* train = trainList; train != nullptr; train = train->next) {
    const MultWagon* car = OnTrack(*train) ? PickedCar(*train) : nullptr;
    if (car == nullptr) continue;
    const WorldPosition& at = car->position.position;
    if (!Near(m, at.tileX, at.tileZ, kNearTiles)) continue;
    const double d = PlaneDistanceSq(m, at);
    if (d > threshold) continue;
    threshold = d;
    best.Take(d);
    s.hoveredTrain = train;
    // A train at least as near as the junction or signal found before takes the hover from it, so
    // a click meets one object.
    s.hoveredJunction = nullptr;
    s.hoveredSignalUnit = nullptr;
  }
}

// Test 6: a train not laid snaps its tail, car 0's offset behind the
// nearest track point, to the track within 10 m; a laid one is hovered at
// the car it is picked by.
void HoverPlacingTrain(const WorldPosition& m, double scale, HoverBest& best) {
  ConsoleEditState& s = consoleEditState;
  MultTrain& train = *s.placingTrain;
  const MultWagon* car0 = TrainGetCar(train, 0);
  if (train.tail.node == nullptr) {
    // Counts as found even with no track near, so each pointer move redraws the console. From here
    // on, value is a plain distance.
    best.Take(kTrainSnapDistance_m);
    if (car0 == nullptr) return;
    for (std::uint32_t i = 0; i < trackNodeCount && i < trackNodes.size(); ++i) {
      TDBNode& node = trackNodes[i];
      if (node.type != kNodeVector || node.sections.empty()) continue;
      if (!Near(m, node.sections[0].tileX, node.sections[0].tileZ, kSnapNearTiles)) continue;
      TrackPosition hit;
      const float d = NearestPointOnNode(m, &node, hit);
      if (d < 0 || d >= best.value) continue;
      // Set before the move, which runs along this direction. With car 0's offset at 12 the point
      // moves by -12 to become the tail.
      hit.direction = s.placementDirection;
      // Where the tail can't be moved that far, the candidate is dropped before it lowers the best
      // value, so another node can still win.
      if (!MoveTrackPosition(hit, static_cast<float>(-car0->offset), kLockNone)) continue;
      s.cursorPosition = hit;
      best.value = d;
    }
    return;
  }
  // A laid train is picked below scale 20, although snapping one still in hand works up to 40.
  if (scale >= kPlacedTrainMaxScale) return;
  const MultWagon* car = PickedCar(train);
  if (car == nullptr) return;
  const double d = PlaneDistanceSq(m, car->position.position);
  if (d < best.Start(TrainHoverRadius(scale))) {
    best.Take(d);
    s.hoveredTrain = &train;
  }
}

// Test 7: the junctions ahead of the train in path mode, up to the path's
// present end and the first car in the way.
void HoverPathJunctions(const WorldPosition& m, double scale, bool ctrlHeld, HoverBest& best) {
  ConsoleEditState& s = consoleEditState;
  const MultTrain& train = *s.pathTrain;
  const double r = JunctionHoverRadius(scale);
  best.value = std::min(best.value, r * r);
  const bool tailLeads = (train.flags & kTrainTailLeads) != 0;
  TrackPosition walker = train.head;
  // Without Ctrl the walk starts at the leading end, with Ctrl at the other. From the tail the
  // direction is flipped so that it leads away from the train.
  if (ctrlHeld != tailLeads) {
    walker = train.tail;
    walker.direction ^= 1;
  }
  for (int i = 0; i < kPathModeJunctionSteps; ++i) {
    // Ends at the first failed step; the limit of 200 also stops the walk on looped track.
    if (!WalkToNextJunction(walker, true, s.cursorPosition.node)) break;
    const double d = PlaneDistanceSq(m, walker.position);
    if (d >= best.value) continue;
    best.Take(d);
    s.hoveredJunction = walker.node;
    s.hoveredSignalUnit = nullptr;
  }
}

// Places and picks up the positions of the route point being edited.
bool ClickRoutePoint(QELRoutePoint& point) {
  ConsoleEditState& s = consoleEditState;
  // The address test keeps a cursor left over from earlier from being taken as the first end.
  if (!point.point1.node && s.cursorPosition.node && s.hoveredPointPosition == &s.cursorPosition) {
    point.point1 = s.cursorPosition;
    // A second end on another node no longer belongs to the new first end and is dropped; one on
    // the same node stays.
    if (point.point2.node != point.point1.node) point.point2 = TrackPosition{};
    return true;
  }
  if (s.hoveredRoutePoint != &point || !s.hoveredPointPosition) return false;
  if (s.hoveredPointPosition == &point.point1) {
    s.cursorPosition = TrackPosition{};
    // With its node gone, the next hover test snaps the first end to track again. The second end
    // is kept until the first is put down.
    point.point1 = TrackPosition{};
  } else if (!point.point2.node && s.hoveredPointPosition == &s.cursorPosition) {
    point.point2 = s.cursorPosition;
  } else if (s.hoveredPointPosition == &point.point2) {
    // The lifted end's position remains in the cursor until the hover test finds a new one.
    s.cursorPosition = point.point2;
    point.point2 = TrackPosition{};
  }
  return true;
}

}  // namespace

// The three radii differ in reach: at scale 20 they are 12.8 for junctions, 64 for signals and
// 102.4 for trains.
double JunctionHoverRadius(double scale) { return 0.01 * 64 * scale; }
double SignalHoverRadius(double scale) { return 0.05 * 64 * scale; }
double TrainHoverRadius(double scale) { return 0.08 * 64 * scale; }

bool UpdateHoverAt(const WorldPosition& m, double scale, const PickingSwitches& switches, bool ctrlHeld) {
  ConsoleEditState& s = consoleEditState;
  // Noted before the fields are cleared, so that a junction or signal the pointer has just left is
  // redrawn without its highlight.
  const bool hadHover = s.hoveredJunction != nullptr || s.hoveredSignalUnit != nullptr;
  s.hoveredJunction = nullptr;
  s.hoveredSignalUnit = nullptr;
  s.hoveredTrain = nullptr;
  s.hoveredWeatherArea = nullptr;
  s.hoveredRoutePoint = nullptr;
  s.hoveredPointPosition = nullptr;
  s.pointerPosition = m;

  HoverBest best;
  // While the area follows the pointer, no other test runs, so a click can't hit anything else.
  if (s.placingWeatherArea && HoverPlacedWeatherArea(m, scale, best)) {
    Console().DrawConsole();
    return true;
  }
  // An edited route path makes junctions pickable even with the switch off. Path mode is excluded
  // because it has its own junction test at the end.
  if (scale <= kJunctionMaxScale && (switches.btJuncSwitch || s.editedRoutePath) && !s.placingTrain && !s.pathTrain)
    HoverJunctions(m, scale, best);
  if (scale <= kSignalMaxScale && switches.btSig && switches.btSigShow && !s.placingTrain)
    HoverSignalUnits(m, scale, best);
  if (s.editedRoutePoint && scale <= kRoutePointMaxScale) HoverRoutePoint(m, best);
  if (scale <= kTrainMaxScale && switches.btShowTrains && !s.placingTrain && !s.pathTrain && !s.editedRoutePoint)
    HoverTrains(m, scale, best);
  if (s.placingTrain && scale <= kPlacingMaxScale) HoverPlacingTrain(m, scale, best);
  // Unlike the other tests, this one has no scale limit.
  if (s.pathTrain) HoverPathJunctions(m, scale, ctrlHeld, best);

  if (best.found || hadHover) Console().DrawConsole();
  return best.found;
}

// The first rule that matches uses up the click and returns true; false means that no rule here
// took it.
bool LeftClickAt(bool ctrlHeld) {
  ConsoleEditState& s = consoleEditState;
  if (s.editedRoutePath) {
    // Comes before the plain throw below, because here the junction must also refit the edited
    // path.
    if (s.hoveredJunction) {
      ClickJunctionInRouteEdit(*s.editedRoutePath);
      return true;
    }
    // The rebuilt path keeps the click going through the rules below.
    if (ctrlHeld) RebuildRoutePathReversed(*s.editedRoutePath);
  }
  if (s.hoveredJunction) {
    // pathTrain is null outside path mode; in path mode the throw is made on behalf of that train.
    SwitchJunction(s.hoveredJunction, -1, s.pathTrain);
    Console().DrawConsole();
    return true;
  }
  // A click near the train toggles it: a laid one is lifted by clearing its tail node, one in hand
  // is laid at the cursor.
  if (s.placingTrain && TrainIsNearPoint(*s.placingTrain, s.pointerPosition, &s.cursorPosition)) {
    MultTrain& train = *s.placingTrain;
    // A train that can't be laid there stays unplaced.
    if (train.tail.node != nullptr || !TrainPlaceAtReset(train, s.cursorPosition)) train.tail.node = nullptr;
    RedrawConsoleEdit();
    return true;
  }
  if (s.placingWeatherArea && s.hoveredWeatherArea == s.placingWeatherArea) {
    // Toggles likewise: an area put down is lifted, one in hand is put down where the hover test
    // last saw the pointer. With Ctrl it stays in hand, but the click is still used up.
    if (!WeatherCursorUnset(s.cursorPosition))
      s.cursorPosition = TrackPosition{};
    else if (!ctrlHeld)
      s.cursorPosition = s.savedPosition;
    Console().DrawConsole();
    return true;
  }
  if (s.editedRoutePoint && ClickRoutePoint(*s.editedRoutePoint)) {
    Console().DrawConsole();
    return true;
  }
  return false;
}

SignalMenuItems SignalMenuItemsFor(const SignalUnit& unit, bool editorMode) {
  SignalMenuItems items;
  items.openChecked = unit.controlMode == kSignalModeOpen;
  items.automaticChecked = unit.controlMode == kSignalModeAutomatic;
  items.nameVisible = editorMode;
  // Item 0 is shown whatever the heads offer; the loop adds further ones.
  items.aspectVisible[0] = true;
  for (std::uint32_t i = 0; i < unit.headCount && i < unit.heads.size(); ++i) {
    const SignalItem* head = unit.heads[i];
    // Heads of another function type than the unit's main one add no items. Aspects of the
    // matching heads are merged, so one head with 1 and another with 2 show 0, 1 and 2.
    if (!head || !head->signalType || head->signalType->fnType != unit.mainFunctionType) continue;
    for (const SignalAspectEntry& entry : head->signalType->aspects) {
      // Keeps an aspect number from the configuration inside the menu's array.
      if (entry.aspect < kSignalMenuAspectCount) items.aspectVisible[entry.aspect] = true;
    }
  }
  return items;
}

bool RightClickAt(const SignalMenuHook& showSignalMenu, std::optional<WorldPosition> m, bool ctrlHeld) {
  ConsoleEditState& s = consoleEditState;
  if (s.hoveredSignalUnit) {
    if (!showSignalMenu) return false;
    showSignalMenu(*s.hoveredSignalUnit, SignalMenuItemsFor(*s.hoveredSignalUnit, editorMode != 0));
    return true;
  }
  // A position given by the caller takes precedence over the last one hovered, though the hovered
  // objects still come from the last hover test.
  const WorldPosition at = m ? *m : s.pointerPosition;
  if (!s.placingTrain) {
    if (s.hoveredTrain) return ShowTrainMenu(s.hoveredTrain, true);
    if (!s.pathTrain) return false;
    const bool tailLeads = (s.pathTrain->flags & kTrainTailLeads) != 0;
    // The same choice of end as in HoverPathJunctions: with the head leading, Ctrl gives 1, the
    // tail.
    const std::uint8_t fromTail = tailLeads != ctrlHeld ? 1 : 0;
    TrackPosition point;
    if (!HitTestTrainPath(*s.pathTrain, at, point, fromTail)) return false;
    s.savedPosition = point;
    // The hit's own direction is replaced by the end the path was tested from, and the menu's
    // commands receive it in that form. The point must be stored before the menu opens, because
    // they read it.
    s.savedPosition.direction = fromTail;
    return ShowRouteMenu();
  }
  // During a placement the train's menu opens near the train or its cursor, and hovered trains are
  // not considered.
  if (TrainIsNearPoint(*s.placingTrain, at, &s.cursorPosition)) return ShowTrainMenu(s.placingTrain, true);
  return false;
}
