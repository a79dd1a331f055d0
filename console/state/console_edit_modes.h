// The console's edit modes, all working through the one edited position
// (the cursor position): placing a train, giving a train a path (path mode),
// placing a weather area, and the route point and route path modes of the
// route editors. Their begin, end, cancel and commit; the route menu of the
// path mode; the junction clicks that refit the edited route path; and the
// route point and path that the editors' lists highlight. The console form
// installs what these need of it.
#pragma once

#include <functional>

#include "route/msts/world_position.h"

struct MultTrain;
struct MultWeatherArea;
struct QELRoutePoint;
struct QELTrainRoutePath;
struct TrackPosition;

// What the modes do to the trains window and its button btTrain.
enum class TrainsWindowChange {
  HideForPlacing,   // a placement starts: the window hidden, btTrain disabled
  HideForPath,      // the path mode starts: the window hidden when visible, btTrain released
  ShowAfterPlacing  // a placement ended: the window shown again
};

struct ConsoleEditHooks {
  std::function<void(const WorldPosition&)> centreViewOn;
  // The edit buttons btStartTr, btSave and btCancel hidden, btTrain enabled.
  std::function<void()> editEnded;
  // The edited and highlighted records changed: the map takes them before
  // it draws again (and before a record it showed may go).
  std::function<void()> highlightsChanged;
  // btCancel and btSave shown, and btStartTr for a train being placed.
  std::function<void(bool placingTrain)> editStarted;
  std::function<void(TrainsWindowChange)> trainsWindow;
  // A weather area's placement begins: btSave and btCancel shown, btWeather
  // disabled. It ends: btWeather enabled and, unless its area went, the
  // weather window shown again.
  std::function<void()> weatherPlacementBegun;
  std::function<void(bool showWindow)> weatherPlacementEnded;
  // menuRoute opened at the pointer; mnRouteDel shown when asked.
  std::function<void(bool deleteVisible)> showRouteMenu;
};
// Empty hooks: nothing is centred, shown or hidden.
void SetConsoleEditHooks(ConsoleEditHooks hooks);

// The map takes the edit state and is drawn again.
void RedrawConsoleEdit();
// Centres the view on the train's car 0.
void CenterViewOnTrain(const MultTrain& train);

// Ends whatever mode runs: the edit buttons go, the trains window comes back
// after a placement, the weather window after a weather area's, and no route
// point or path stays edited (a route point's cursor and hover go with it).
void EndConsoleEdit();
// Ends the mode without keeping what it did (a train being placed goes back
// where it was), and redraws.
void CancelConsoleEdit();
// btSave (start false) and btStartTr (start true): a train being placed is
// laid at the cursor (and, with start, put on the track), a path mode gives
// the train its path to the cursor (none without one), a weather area takes
// the cursor's position and is sent (whole when it was not placed before;
// without a cursor the mode just ends). Where the train can't be placed the
// mode stays, after a message. The route editors' modes are committed by the
// routes editor.
void CommitConsoleEdit(bool start);
// The train's placing or path edit ends because the train goes (it is not
// laid back).
void EndTrainEditOfGoneTrain();

// Train command 1: the train (off the track) is placed on the map until the
// mode is committed or cancelled. Refused (false) while a train is in path
// mode; any other edit ends first.
bool BeginPlaceTrain(MultTrain& train);
// Train command 11: path mode for the train, its cursor at the end of its
// present path. Refused (false) while a train is being placed; any other
// edit ends first.
bool BeginTrainPathMode(MultTrain& train);

// The area follows the pointer on the map until a click puts it down; an
// area already placed starts at its position, with the view centred there.
void BeginPlaceWeatherArea(MultWeatherArea* area);
// The weather list changed: a placement whose area left the list ends
// without bringing the weather window back.
void EndPlacementOfUnlistedWeatherArea();

// The route menu of the path mode, for the point right-clicked (savedPosition):
// its items' visibility is set and the menu opens. False without a menu to open.
bool ShowRouteMenu();
// "Завершить маршрут здесь": the right-clicked point becomes the path's end.
void RestoreCursorPosition();
// "Открыть сигналы досюда": the signals up to the right-clicked point open
// for the train, which gets no path.
void OpenSignalsOnEditedPath();
// "Удалить конечную точку": the path's end is cleared.
void ClearCursorPosition();

// The console places the point's positions (the picking's clicks) until the
// routes editor saves or cancels; the view is centred on a placed point.
void BeginEditRoutePoint(QELRoutePoint* point);
// The console edits the path through junction clicks. A path without points
// or marked broken is first built anew: the path search from its route's
// start point to its end point, then the path starts at the start point's
// first position. The view is centred on its first point.
void BeginEditTrainRoutePath(QELTrainRoutePath* path);

// A left click on the hovered junction while the path is edited: a junction
// that the path passes facing is thrown and the path is refitted behind it to
// the route's end; where no refit is found the path's junctions go back to
// its branches and its points are cleared.
void ClickJunctionInRouteEdit(QELTrainRoutePath& path);
// A Ctrl click while the path is edited: the path is searched anew from the
// route's start point, leaving it the other way.
void RebuildRoutePathReversed(QELTrainRoutePath& path);

// Stored, and the console redrawn when they changed; null: none.
void SetHighlightedRoutePoint(QELRoutePoint* point);
void SetHighlightedRoutePath(QELTrainRoutePath* path);
