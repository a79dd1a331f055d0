// The console's view of the route: the corner positions the panel shows, the
// bounds the view may move in, and the scale (the visible width is 128 * scale
// metres). The core sets the initial view when the signal units are built; the
// console's camera moves it.
#pragma once

#include "route/msts/world_position.h"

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
