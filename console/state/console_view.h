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
// the route is relatively tall, and bounds one tile further out. A route
// relatively wide is centred in the taller view; like every view, the first
// one keeps its top-left corner inside the bounds and its far corner where
// the scale and the panel put it, so the first pan moves it by the pan only.
void SetInitialView(const RouteExtent& extent);
// Puts the view's top-left corner at topLeft, held inside the bounds (the
// larger X and Z at boundTopLeft, the smaller at boundBottomRight), and the
// far corner 128 * scale by 128 * scale * aspect from it (aspect: the panel's
// height over its width).
void PlaceView(ConsoleView& view, WorldPosition topLeft, double aspect);
