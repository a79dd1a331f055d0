// The console's view of the route: the corner positions the panel shows, the
// bounds the view may move in, and the scale (the visible width is 128 * scale
// metres). The first view is set when the signal units are built; the
// console's camera moves it.
#pragma once

#include "route/msts/world_position.h"

struct RouteExtent;

struct ConsoleView {
  WorldPosition viewTopLeft;
  WorldPosition viewBottomRight;
  WorldPosition boundTopLeft;
  WorldPosition boundBottomRight;
  double scale = 1.0;
  WorldPosition zoomAnchor;
  double anchorFx = 0;
  double anchorFy = 0;
};

extern ConsoleView consoleView;

void ResetConsoleView();
// The first view: the route's extent, widened in x to the panel's aspect when
// the route is relatively tall, and bounds one tile further out.
void SetInitialView(const RouteExtent& extent);
