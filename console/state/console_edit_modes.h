// The console's edit modes as far as the route editors and the weather window
// use them: the end, cancel and commit of a mode, the weather area placement,
// the route point and route path modes with their begin, the junction clicks
// that refit the edited route path, and the route point and path that the
// editors' lists highlight. The console form installs what these need of it.
#pragma once

#include <functional>

#include "route/msts/world_position.h"

struct MultWeatherArea;
struct QELRoutePoint;
struct QELTrainRoutePath;

struct ConsoleEditHooks {
  std::function<void(const WorldPosition&)> centreViewOn;
  // The edit buttons btStartTr, btSave and btCancel hidden, btTrain enabled.
  std::function<void()> editEnded;
  // The edited and highlighted records changed: the map takes them before
  // it draws again (and before a record it showed may go).
  std::function<void()> highlightsChanged;
  // A weather area's placement begins: btSave and btCancel shown, btWeather
  // disabled. It ends: btWeather enabled and, unless its area went, the
  // weather window shown again.
  std::function<void()> weatherPlacementBegun;
  std::function<void(bool showWindow)> weatherPlacementEnded;
};
// Empty hooks: nothing is centred or hidden.
void SetConsoleEditHooks(ConsoleEditHooks hooks);

// Ends whatever mode runs: the edit buttons go, no route point or path stays
// edited (a route point's cursor and hover go with it).
void EndConsoleEdit();
// Ends the mode without keeping what it did, and redraws.
void CancelConsoleEdit();
// btSave (start false) and btStartTr (start true): a placed weather area
// takes the cursor's position and is sent (whole when it was not placed
// before); without a cursor the mode just ends.
void CommitConsoleEdit(bool start);

// The area follows the pointer on the map until a click puts it down; an
// area already placed starts at its position, with the view centred there.
void BeginPlaceWeatherArea(MultWeatherArea* area);
// The weather list changed: a placement whose area left the list ends
// without bringing the weather window back.
void EndPlacementOfUnlistedWeatherArea();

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
