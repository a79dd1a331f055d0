// The console camera's operations on consoleView.
#include "console/console_camera.h"

#include <GL/gl.h>

#include <algorithm>

#include "dispatch/trains.h"
#include "route/msts/console_link.h"

namespace {

// Panel width and height in pixels, never below one.
void PanelPixels(double& width, double& height) {
  // The floor of one pixel keeps the aspect ratios and the pan's divisions from dividing by zero.
  int w = 0;
  int h = 0;
  Console().PanelSize(w, h);
  width = w > 0 ? w : 1;
  height = h > 0 ? h : 1;
}

// Zooming out stops at this many times the scale at which the panel shows the
// whole of the bounds (the route with the tile around it that a pan reaches).
constexpr double kZoomOutLimit = 4;

// The view is 128 * scale metres wide, so the span divided by 128 is the scale that just fits it.
// A height counts as the width that would show it. With spans of 12800 and 3200 and an aspect of
// 0.5, the larger of 12800 and 6400 wins and the limit is 4 * 12800 / 128 = 400.
double MaxZoomOutScale(const ConsoleView& view, double aspect) {
  const double spanX = (view.boundTopLeft.x - 2048.0 * view.boundTopLeft.tileX) -
                       (view.boundBottomRight.x - 2048.0 * view.boundBottomRight.tileX);
  const double spanZ = (view.boundTopLeft.z + 2048.0 * view.boundTopLeft.tileZ) -
                       (view.boundBottomRight.z + 2048.0 * view.boundBottomRight.tileZ);
  return kZoomOutLimit * std::max(spanX, spanZ / aspect) / 128.0;
}

}  // namespace

// The span between the corners is split by axis so that fx and fy can scale each part separately
// before both are added to the top-left corner.
WorldPosition PanelPointToWorld(double fx, double fy) {
  const ConsoleView& view = consoleView;
  WorldPosition span;
  PositionDifference(span, view.viewBottomRight, view.viewTopLeft);
  WorldPosition alongX;
  alongX.tileX = span.tileX;
  alongX.x = span.x;
  WorldPosition alongZ;
  alongZ.tileZ = span.tileZ;
  alongZ.z = span.z;
  ScalePosition(alongX, alongX, fx);
  ScalePosition(alongZ, alongZ, fy);
  WorldPosition point;
  ShiftPosition(point, view.viewTopLeft, alongX);
  ShiftPosition(point, point, alongZ);
  NormalizePosition(point);
  return point;
}

// The world point and its panel fractions are kept together, so that ZoomView can put the same
// point back under the same spot.
void SetZoomAnchor(float fx, float fy) {
  consoleView.zoomAnchor = PanelPointToWorld(fx, fy);
  consoleView.anchorFx = fx;
  consoleView.anchorFy = fy;
}

// A factor above 1 zooms in: scale 100 with factor 2 becomes 50.
void ZoomView(double factor) {
  ConsoleView& view = consoleView;
  double width = 0;
  double height = 0;
  PanelPixels(width, height);
  double newScale = view.scale / factor;
  const double limit = MaxZoomOutScale(view, height / width);
  // A view already beyond the limit is not pulled back by zooming out, and it can still zoom in.
  // At limit 400 and scale 500, a request for 1000 becomes 500, which the next line treats as no
  // change.
  if (newScale > limit && newScale > view.scale) newScale = std::max(limit, view.scale);
  // Written as a negated comparison so that a NaN scale is refused too.
  if (!(newScale > 0.2) || newScale == view.scale) return;
  view.scale = newScale;
  const double w = 128.0 * view.scale;
  const double h = w * height / width;

  // World x grows to the left and z upward, so the top-left corner adds and the far corner
  // subtracts. With anchorFx 0.25 and w 1000, the left edge lies 250 metres from the anchor and
  // the right edge 750.
  view.viewTopLeft = view.zoomAnchor;
  view.viewTopLeft.x = static_cast<float>(view.viewTopLeft.x + w * view.anchorFx);
  view.viewTopLeft.z = static_cast<float>(view.viewTopLeft.z + h * view.anchorFy);
  NormalizePosition(view.viewTopLeft);
  view.viewBottomRight = view.zoomAnchor;
  view.viewBottomRight.x = static_cast<float>(view.viewBottomRight.x - (1.0 - view.anchorFx) * w);
  view.viewBottomRight.z = static_cast<float>(view.viewBottomRight.z - (1.0 - view.anchorFy) * h);
  NormalizePosition(view.viewBottomRight);

  // Whole tiles only, and only against the top-left bound.
  if (view.viewTopLeft.tileX < view.boundTopLeft.tileX) {
    // Both corners move by the same number of tiles, which keeps the view's size and its offsets
    // within the tile.
    const int shift = view.boundTopLeft.tileX - view.viewTopLeft.tileX;
    view.viewTopLeft.tileX = static_cast<std::int16_t>(view.viewTopLeft.tileX + shift);
    view.viewBottomRight.tileX = static_cast<std::int16_t>(view.viewBottomRight.tileX + shift);
  }
  if (view.viewTopLeft.tileZ > view.boundTopLeft.tileZ) {
    const int shift = view.viewTopLeft.tileZ - view.boundTopLeft.tileZ;
    view.viewTopLeft.tileZ = static_cast<std::int16_t>(view.viewTopLeft.tileZ - shift);
    view.viewBottomRight.tileZ = static_cast<std::int16_t>(view.viewBottomRight.tileZ - shift);
  }
}

// At scale 100 an 800-pixel panel spans 12800 metres, so dx = 8 moves the corner 128 metres to the
// left and the picture follows the pointer to the right.
void PanView(std::int32_t dx, std::int32_t dy) {
  ConsoleView& view = consoleView;
  double width = 0;
  double height = 0;
  PanelPixels(width, height);
  WorldPosition p = view.viewTopLeft;
  p.x = static_cast<float>(p.x + dx * 128.0 * view.scale / width);
  // The vertical delta goes by the panel's height, so it moves faster on a wide panel.
  p.z = static_cast<float>(p.z + dy * 128.0 * view.scale / height);
  PlaceView(view, p, height / width);
}

void CenterViewOn(const WorldPosition& position) {
  ConsoleView& view = consoleView;
  // At scale 250 the factor is 2.5, which gives 100. The corners ZoomView sets around the old
  // anchor do not matter, as both are overwritten below.
  if (view.scale > 100) ZoomView(0.01 * view.scale);
  double width = 0;
  double height = 0;
  PanelPixels(width, height);
  const double a = 64.0 * view.scale;
  const double b = a * height / width;
  view.viewTopLeft = position;
  view.viewTopLeft.x = static_cast<float>(view.viewTopLeft.x + a);
  view.viewTopLeft.z = static_cast<float>(view.viewTopLeft.z + b);
  NormalizePosition(view.viewTopLeft);
  view.viewBottomRight = position;
  view.viewBottomRight.x = static_cast<float>(view.viewBottomRight.x - a);
  view.viewBottomRight.z = static_cast<float>(view.viewBottomRight.z - b);
  NormalizePosition(view.viewBottomRight);
  // Applies the bounds, so near the route's edge the position may end up off centre. This must
  // come before the redraw.
  PanView(0, 0);
  Console().DrawConsole();
}

// The centre is the top-left corner moved by half the span. A panel without width is treated as
// square.
ViewFrame ConsoleViewFrame(double panelWidth, double panelHeight) {
  const ConsoleView& view = consoleView;
  ViewFrame frame;
  WorldPosition half;
  PositionDifference(half, view.viewBottomRight, view.viewTopLeft);
  ScalePosition(half, half, 0.5);
  ShiftPosition(frame.centre, view.viewTopLeft, half);
  NormalizePosition(frame.centre);
  frame.halfW = 64.0 * view.scale;
  frame.halfH = frame.halfW * (panelWidth > 0 ? panelHeight / panelWidth : 1.0);
  return frame;
}

void WorldToView(const ViewFrame& frame, const WorldPosition& point, float& x, float& y) {
  // PositionToView overwrites its argument, so it works on a copy. The vertical result comes back
  // in z.
  WorldPosition p = point;
  PositionToView(p, frame.centre, frame.halfW, frame.halfH);
  x = p.x;
  y = p.z;
}

void SetupConsoleViewport(int panelWidth, int panelHeight, double devicePixelRatio) {
  const double width = panelWidth;
  const double height = panelHeight;
  // Adding 0.5 before the cast rounds to the nearest pixel: at a ratio of 1.5, the margin of 5
  // becomes 8.
  const auto pixels = [devicePixelRatio](double v) { return static_cast<GLint>(v * devicePixelRatio + 0.5); };
  glViewport(pixels(5), pixels(5), pixels(width - 10), pixels(height - 10));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Bottom is 1 and top is -1, which turns y downward. GL_PROJECTION is still the current matrix
  // mode on return.
  glOrtho(-1, 1, 1, -1, 0.1, 1);
}

void CenterViewOnTrainId(std::uint32_t id) {
  const MultTrain* train = FindTrainById(id, trainList);
  if (train == nullptr) return;
  TrackPosition car0;
  TrainGetCarTraveller(car0, *train, 0);
  CenterViewOn(car0.position);
}
