// The console's edit modes.
#include "console/state/console_edit_modes.h"

#include <memory>
#include <utility>

#include "console/state/console_picking_state.h"
#include "console/state/route_data_editing.h"
#include "dispatch/movement_authority.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
#include "route/data/route_data.h"
#include "route/data/route_points.h"
#include "route/msts/console_link.h"
#include "route/signals/signal_control.h"
#include "route/track/path_search.h"
#include "route/track/track_nodes.h"
#include "route/track/track_path.h"
#include "route/track/track_position.h"

namespace {

// Junctions a refit behind a clicked junction may pass.
constexpr std::int32_t kRefitJunctionLimit = 64;

// Starts, ends and commits the console's edits, which share one cursor position in
// consoleEditState. A begin function refuses or cancels what runs, stores the edited object there
// and seeds the cursor; CommitConsoleEdit later reads the cursor back into the train or weather
// area. EndConsoleEdit does the common teardown but leaves placingTrain and pathTrain set, so its
// callers must clear them afterwards. Effects on the form go through one static set of callbacks,
// each tested before it is called. The route path functions rebuild a path's points with a path
// search, from the start or behind a clicked junction.
ConsoleEditHooks& Hooks() {
  static ConsoleEditHooks hooks;
  return hooks;
}

void Redraw() { RedrawConsoleEdit(); }

// The edits that a train edit ends before it begins.
bool OtherEditRuns() {
  // The two train modes are left out because the callers treat them differently: BeginPlaceTrain
  // refuses during path mode, while BeginTrainPathMode refuses during a placement and restarts a
  // running path mode.
  const ConsoleEditState& s = consoleEditState;
  return s.placingWeatherArea != nullptr || s.editedRoutePoint != nullptr || s.editedRoutePath != nullptr;
}

// A train already laid by a click is saved where its tail stands, whatever the cursor says; one
// still in hand takes the snapped cursor. Both early returns leave placingTrain set, so the
// placement goes on after the message.
void CommitPlacingTrain(MultTrain& train, bool start) {
  ConsoleEditState& s = consoleEditState;
  if (s.cursorPosition.node == nullptr && train.tail.node == nullptr) {
    Console().MessageBox(u"Train is not placed. Can't save this.", u"Error", mb::kIconWarning);
    return;
  }
  if (train.tail.node != nullptr) s.cursorPosition = train.tail;
  bool placed = TrainPlaceAt(train, s.cursorPosition, true);
  // Going on the track is tried after a successful placement, and its result replaces placed, so
  // either failure ends in the same message.
  if (placed && start) placed = TrainPutOnTrack(train);
  if (!placed) {
    Console().MessageBox(u"Can't place train in this location.", u"Error", mb::kIconError);
    return;
  }
  // Must run before placingTrain is cleared: EndConsoleEdit tests that pointer to bring the trains
  // window back.
  EndConsoleEdit();
  s.placingTrain = nullptr;
  Console().WriteTrainRow(train);
}

void CommitPathMode(MultTrain& train) {
  ConsoleEditState& s = consoleEditState;
  // Copied before the teardown, so the path does not depend on what ending the edit does to the
  // shared cursor.
  const TrackPosition target = s.cursorPosition;
  EndConsoleEdit();
  s.pathTrain = nullptr;
  // A cursor without a node is what ClearCursorPosition leaves behind, so saving then removes the
  // train's path.
  if (target.node != nullptr)
    SetTrainPath(train, target, true, true, false);
  else
    CancelTrainPath(train);
}

void CommitWeatherArea(MultWeatherArea& area) {
  const TrackPosition& cursor = consoleEditState.cursorPosition;
  if (!WeatherCursorUnset(cursor)) {
    // Read before the fields below change, because it decides whether the area is sent whole or as
    // a move.
    const bool wasPlaced = IsWeatherAreaPlaced(area);
    area.tileX = cursor.position.tileX;
    area.tileZ = cursor.position.tileZ;
    area.x = cursor.position.x;
    area.z = cursor.position.z;
    // A newly placed area goes out whole, a moved one as its position.
    SendWeatherAreaUpdate(area, !wasPlaced);
  }
  EndConsoleEdit();
}

// Tests just that the records exist. Their positions may still lack a node, which SearchRoutePath
// checks for itself.
bool HasEnds(const QELTrainRoutePath& path) {
  return path.route != nullptr && path.route->start != nullptr && path.route->end != nullptr;
}

// The path searched from its route's start point (first position) to its end
// point (first position) in the directions of mask; its points are rebuilt
// from what was found, leaving the start as given (or as the search left it).
bool SearchRoutePath(QELTrainRoutePath& path, std::uint8_t mask, const std::uint8_t* startAgainst) {
  if (!HasEnds(path)) return false;
  // A copy, since its direction is read again after the search and the route's own point must stay
  // as it is.
  TrackPosition start = path.route->start->point1;
  const TrackPosition& target = path.route->end->point1;
  if (start.node == nullptr || target.node == nullptr) return false;
  const std::unique_ptr<TrPath> found = FindPath(start, target, 0, mask);
  // Nothing in the path has changed up to here, so a failed search keeps the old points and the
  // old broken mark.
  if (!found) return false;
  // Built from the first position, so it starts there.
  path.startAtPoint2 = 0;
  SetPathPointsFromTrPath(path, found.get(), 0, startAgainst ? *startAgainst : start.direction);
  path.broken = 0;
  return true;
}

// A position at the end of node next to the junction it was entered from,
// facing away from it; travel is the walk's flag on node.
TrackPosition PositionLeaving(TDBNode* node, std::uint8_t travel) {
  TrackPosition position;
  if (node->type != kNodeVector) {
    TrackPositionAtNode(position, node);
    return position;
  }
  position.node = node;
  // On a node of length 120, travel 1 gives offset 0 and direction 0, travel 0 gives offset 120
  // and direction 1. Both look into the node, with the junction behind.
  position.nodeOffset = travel != 0 ? 0 : node->length;
  position.direction = travel != 0 ? 0 : 1;
  RebaseTrackPosition(position);
  return position;
}

// The point where the path passes the junction facing, else any point on it.
TrackPosition* PathPointAt(QELTrainRoutePath& path, const TDBNode* junction) {
  // A facing passage is preferred because there the path chooses a branch. The result points into
  // path.points, so it must be used before the points are rebuilt.
  for (TrackPosition& point : path.points) {
    if (point.node == junction && point.direction == kPathFacing) return &point;
  }
  return FindTrainRoutePathPoint(path, junction);
}

// A path without points refitted: the junctions of the found way are set to
// it, the walk from the path's start meets it, and the points follow that.
void RefitEmptyPath(QELTrainRoutePath& path, TrPath& found, const TDBNode* clicked) {
  for (TrPathNode* node = TrPathFirst(found); node != nullptr; node = node->next) {
    TDBNode* junction = node->position.node;
    // The clicked junction is skipped: the click has just thrown it, and that choice must stand.
    if (junction == nullptr || junction == clicked || junction->type != kNodeJunction) continue;
    // With two outgoing pins, index 0 or 1 selects a branch; an index of 2 is no outgoing branch
    // and leaves the junction as it lies.
    if (node->position.sectionIndex < junction->outPinCount) junction->selectedBranch = node->position.sectionIndex;
  }
  const QELRoutePoint& start = *path.route->start;
  TrPathNode first;
  // The position comes from the route's start point, but its direction from the path, which may
  // leave that point either way.
  first.position = path.startAtPoint2 != 0 ? start.point2 : start.point1;
  first.position.direction = path.startAgainst;
  first.position.flags = kPathNodeVector;
  TrPathPushFront(found, first);
  // The branches have to be set before this walk, so that it runs from the start into the way
  // already found.
  ExtendTrPath(found, TrPathFirst(found), 0, nullptr);
  SetPathPointsFromTrPath(path, &found, 0, path.startAgainst);
}

}  // namespace

// Replaces the whole set, so a callback left empty is switched off rather than kept from before.
void SetConsoleEditHooks(ConsoleEditHooks hooks) { Hooks() = std::move(hooks); }

void RedrawConsoleEdit() {
  // Comes before the drawing, which would otherwise still show the former records.
  if (Hooks().highlightsChanged) Hooks().highlightsChanged();
  Console().DrawConsole();
}

void CenterViewOnTrain(const MultTrain& train) {
  TrackPosition car0;
  TrainGetCarTraveller(car0, train, 0);
  if (Hooks().centreViewOn) Hooks().centreViewOn(car0.position);
}

void EndConsoleEdit() {
  ConsoleEditState& s = consoleEditState;
  ConsoleEditHooks& hooks = Hooks();
  if (hooks.editEnded) hooks.editEnded();
  // placingTrain stays set here because CancelConsoleEdit still needs it to lay the train back.
  if (s.placingTrain != nullptr && hooks.trainsWindow) hooks.trainsWindow(TrainsWindowChange::ShowAfterPlacing);
  if (s.placingWeatherArea != nullptr) {
    // Cleared before the callback, so that code it runs finds no placement under way.
    s.placingWeatherArea = nullptr;
    s.hoveredWeatherArea = nullptr;
    if (hooks.weatherPlacementEnded) hooks.weatherPlacementEnded(true);
  }
  if (s.editedRoutePoint != nullptr) {
    // The cursor stood for the point's next position; it and the hover went with the point.
    s.cursorPosition = TrackPosition{};
    s.hoveredRoutePoint = nullptr;
    s.hoveredPointPosition = nullptr;
  }
  s.editedRoutePoint = nullptr;
  s.editedRoutePath = nullptr;
  // Hands over the cleared records without drawing; the callers redraw once their own pointers are
  // cleared too.
  if (Hooks().highlightsChanged) Hooks().highlightsChanged();
}

// Also works when no edit runs, which lets the weather and route begin functions call it
// unconditionally.
void CancelConsoleEdit() {
  ConsoleEditState& s = consoleEditState;
  EndConsoleEdit();
  if (MultTrain* train = s.placingTrain) {
    s.placingTrain = nullptr;
    // savedPosition is the tail that BeginPlaceTrain stored, so clicks made during the placement
    // are undone.
    TrainPlaceAt(*train, s.savedPosition, true);
  }
  s.pathTrain = nullptr;
  Redraw();
}

void EndTrainEditOfGoneTrain() {
  ConsoleEditState& s = consoleEditState;
  EndConsoleEdit();
  s.placingTrain = nullptr;
  s.pathTrain = nullptr;
  Redraw();
}

// The route point and route path modes match no branch and just get the redraw, as does a train
// that could not be placed.
void CommitConsoleEdit(bool start) {
  ConsoleEditState& s = consoleEditState;
  if (s.placingTrain != nullptr)
    CommitPlacingTrain(*s.placingTrain, start);
  else if (s.pathTrain != nullptr)
    CommitPathMode(*s.pathTrain);
  else if (s.placingWeatherArea != nullptr)
    CommitWeatherArea(*s.placingWeatherArea);
  Redraw();
}

bool BeginPlaceTrain(MultTrain& train) {
  ConsoleEditState& s = consoleEditState;
  if (s.pathTrain != nullptr) return false;
  // Must precede the assignment of placingTrain: CancelConsoleEdit would otherwise lay back and
  // drop the new train.
  if (OtherEditRuns()) CancelConsoleEdit();
  s.placingTrain = &train;
  ConsoleEditHooks& hooks = Hooks();
  if (hooks.editStarted) hooks.editStarted(true);
  if (hooks.trainsWindow) hooks.trainsWindow(TrainsWindowChange::HideForPlacing);
  s.savedPosition = train.tail;
  if (train.tail.node != nullptr) CenterViewOnTrain(train);
  // Until the hover test snaps the cursor to track, CommitPlacingTrain finds no node here and
  // refuses a train that has no tail node either.
  s.cursorPosition.node = nullptr;
  Redraw();
  return true;
}

bool BeginTrainPathMode(MultTrain& train) {
  ConsoleEditState& s = consoleEditState;
  if (s.placingTrain != nullptr) return false;
  if (OtherEditRuns() || s.pathTrain != nullptr) CancelConsoleEdit();
  s.pathTrain = &train;
  CenterViewOnTrain(train);
  ConsoleEditHooks& hooks = Hooks();
  if (hooks.editStarted) hooks.editStarted(false);
  if (hooks.trainsWindow) hooks.trainsWindow(TrainsWindowChange::HideForPath);
  // Cleared first, so nothing of an earlier edit's cursor remains if GetTrainPathEnd sets nothing.
  s.cursorPosition = TrackPosition{};
  GetTrainPathEnd(train, s.cursorPosition);
  Redraw();
  return true;
}

bool ShowRouteMenu() {
  if (!Hooks().showRouteMenu) return false;
  // The delete item is offered when the cursor has a node, that is, when there is an end to
  // delete.
  Hooks().showRouteMenu(consoleEditState.cursorPosition.node != nullptr);
  return true;
}

// The route menu opens without holding the console: the train may have left
// path mode (or gone) by the time an item is chosen.
void RestoreCursorPosition() {
  ConsoleEditState& s = consoleEditState;
  if (s.pathTrain == nullptr) return;
  // RightClickAt stored this point before it opened the menu. The train gets nothing yet; the path
  // is set when the mode is committed.
  s.cursorPosition = s.savedPosition;
  Redraw();
}

void OpenSignalsOnEditedPath() {
  ConsoleEditState& s = consoleEditState;
  if (s.pathTrain == nullptr) return;
  // The first flag is false where CommitPathMode passes true. The mode goes on afterwards with its
  // cursor unchanged.
  SetTrainPath(*s.pathTrain, s.savedPosition, false, true, false);
  Redraw();
}

void ClearCursorPosition() {
  ConsoleEditState& s = consoleEditState;
  if (s.pathTrain == nullptr) return;
  // Clearing the node is enough, since CommitPathMode and ShowRouteMenu look at nothing else to
  // tell whether there is an end.
  s.cursorPosition.node = nullptr;
  Redraw();
}

void BeginPlaceWeatherArea(MultWeatherArea* area) {
  CancelConsoleEdit();
  ConsoleEditState& s = consoleEditState;
  s.placingWeatherArea = area;
  // The zeroed cursor means "not put down", which makes the hover test let the area follow the
  // pointer.
  s.cursorPosition = TrackPosition{};
  if (area == nullptr) return;
  if (IsWeatherAreaPlaced(*area)) {
    s.cursorPosition.position.tileX = area->tileX;
    s.cursorPosition.position.tileZ = area->tileZ;
    s.cursorPosition.position.x = area->x;
    s.cursorPosition.position.z = area->z;
    if (Hooks().centreViewOn) Hooks().centreViewOn(s.cursorPosition.position);
  }
  if (Hooks().weatherPlacementBegun) Hooks().weatherPlacementBegun();
  Redraw();
}

void EndPlacementOfUnlistedWeatherArea() {
  ConsoleEditState& s = consoleEditState;
  // Does its own teardown instead of calling EndConsoleEdit, which would ask for the weather
  // window to be shown.
  if (s.placingWeatherArea == nullptr || WeatherAreaListed(s.placingWeatherArea, weatherAreas)) return;
  s.placingWeatherArea = nullptr;
  s.hoveredWeatherArea = nullptr;
  if (Hooks().editEnded) Hooks().editEnded();
  if (Hooks().weatherPlacementEnded) Hooks().weatherPlacementEnded(false);
  Redraw();
}

void BeginEditRoutePoint(QELRoutePoint* point) {
  // Has to come before the cursor is set, because ending an earlier route point edit wipes the
  // cursor.
  CancelConsoleEdit();
  ConsoleEditState& s = consoleEditState;
  s.editedRoutePoint = point;
  s.highlightedRoutePoint = nullptr;
  if (point == nullptr) return;
  s.savedPosition = point->point1;
  s.cursorPosition = point->point1;
  if (point->point1.node != nullptr && Hooks().centreViewOn) Hooks().centreViewOn(point->point1.position);
  Redraw();
}

void BeginEditTrainRoutePath(QELTrainRoutePath* path) {
  CancelConsoleEdit();
  ConsoleEditState& s = consoleEditState;
  s.editedRoutePath = path;
  s.highlightedRoutePath = nullptr;
  if (path == nullptr) return;
  // The result is ignored: after a failed search a broken path keeps its points, and the view
  // still goes to the first.
  if (path->points.empty() || path->broken != 0) SearchRoutePath(*path, 0, nullptr);
  if (!path->points.empty() && Hooks().centreViewOn) Hooks().centreViewOn(path->points.front().position);
  Redraw();
}

void ClickJunctionInRouteEdit(QELTrainRoutePath& path) {
  TDBNode* junction = consoleEditState.hoveredJunction;
  if (junction == nullptr || !HasEnds(path) || !TrainRoutePathUsesJunction(path, junction)) return;
  SwitchJunction(junction, -1, nullptr);
  // Branches set below go in directly; the signals follow them at the end.
  const JunctionBranchWatch watch;

  std::unique_ptr<TrPath> found;
  std::uint8_t travel = 1;
  // Read after the throw, so this is the node behind the newly selected branch.
  TDBNode* behind = NextNodeThroughBranch(junction, travel, junction->selectedBranch);
  TrackPosition target = path.route->end->point1;
  if (behind != nullptr && target.node != nullptr) {
    // Starting beyond the junction and searching in the direction of travel alone keeps the new
    // way from turning back through it.
    TrackPosition from = PositionLeaving(behind, travel);
    found = FindPath(from, target, kRefitJunctionLimit, travel != 0 ? kSearchAlongNode : kSearchAgainstNode);
  }

  bool refitted = false;
  if (found && path.points.empty()) {
    RefitEmptyPath(path, *found, junction);
    refitted = true;
  } else if (found) {
    if (TrackPosition* at = PathPointAt(path, junction)) {
      at->sectionIndex = junction->selectedBranch;
      // Counts the points up to and including the junction: found at index 3, it keeps 4, and
      // those behind it are replaced.
      const auto keep = static_cast<std::int32_t>(at - path.points.data()) + 1;
      SetPathPointsFromTrPath(path, found.get(), keep, path.startAgainst);
      refitted = true;
    }
  }
  if (refitted) {
    path.broken = ValidateTrainRoutePath(path) ? 0 : 1;
  } else {
    // No refit: the other junctions return to the branches in the path's points, so this must
    // happen before the points are cleared. The clicked junction stays thrown.
    for (const TrackPosition& point : path.points) {
      TDBNode* node = point.node;
      if (node != nullptr && node != junction && node->type == kNodeJunction && point.sectionIndex < node->outPinCount)
        node->selectedBranch = point.sectionIndex;
    }
    ClearTrainRoutePathPoints(path);
  }
  watch.Relink();
  Redraw();
}

void RebuildRoutePathReversed(QELTrainRoutePath& path) {
  const bool along = path.startAgainst == 0;
  // A path with startAgainst 0 is searched against the node and gets 1, and the reverse. If no way
  // is found, the path stays unchanged and nothing is redrawn.
  const std::uint8_t startAgainst = along ? 1 : 0;
  if (SearchRoutePath(path, along ? kSearchAgainstNode : kSearchAlongNode, &startAgainst)) Redraw();
}

void SetHighlightedRoutePoint(QELRoutePoint* point) {
  // Compared by address, so a change inside the record already highlighted causes no redraw here.
  if (consoleEditState.highlightedRoutePoint == point) return;
  consoleEditState.highlightedRoutePoint = point;
  Redraw();
}

void SetHighlightedRoutePath(QELTrainRoutePath* path) {
  if (consoleEditState.highlightedRoutePath == path) return;
  consoleEditState.highlightedRoutePath = path;
  Redraw();
}
