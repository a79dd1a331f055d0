// The console camera: zoom about the pointer, pan inside the route's bounds,
// centring on a position, the mapping between panel fractions, world
// positions and GL view units, and the panel's viewport and projection. The
// view itself is consoleView (route/console_view.h); the panel size W x H
// comes from Console().PanelSize, the one place the core also reads it.
#pragma once

#include <cstdint>

#include "console/state/console_view.h"
#include "route/msts/world_position.h"

// The world point at panel fractions fx, fy (0 at the left or top edge, 1 at
// the right or bottom edge), normalised.
WorldPosition PanelPointToWorld(double fx, double fy);

// Called when a zoom drag starts.
void SetZoomAnchor(float fx, float fy);
// Divides the scale by factor about the zoom anchor; a scale that would reach
// 0.2 or below, or stay the same, changes nothing. Zooming out stops at four
// times the scale at which the panel shows the whole of the bounds.
void ZoomView(double factor);
// Moves the view by a mouse delta in pixels (positive right and down) and
// holds its top-left corner inside the bounds; (0, 0) only applies the bounds
// and recomputes the far corner.
void PanView(std::int32_t dx, std::int32_t dy);
// Centres on a world position (first zooming in to a scale of 100 when the
// view is wider) and redraws the console.
void CenterViewOn(const WorldPosition& position);
// Centres on car 0 (the car at the head end) of the train with the id in the
// trains list; nothing, not even a redraw, when no train has it.
void CenterViewOnTrainId(std::uint32_t id);

// The frame values of the view for a panel of W x H pixels: the view centre
// and the half extents in metres that PositionToView divides by.
struct ViewFrame {
  WorldPosition centre;
  double halfW = 1;  // 64 * scale
  double halfH = 1;  // 64 * scale * H / W
};
ViewFrame ConsoleViewFrame(double panelWidth, double panelHeight);

// GL view units of a world point: x from -1 (left) to 1 (right), y from -1
// (top) to 1 (bottom).
void WorldToView(const ViewFrame& frame, const WorldPosition& point, float& x, float& y);

// glViewport with a 5-pixel margin on every side of the panel and the
// projection that makes GL y grow downward. devicePixelRatio turns the
// panel's pixels into the framebuffer's.
void SetupConsoleViewport(int panelWidth, int panelHeight, double devicePixelRatio);
