// The console view record, the first view of a route and the placing of a
// view inside its bounds.
#include "console/state/console_view.h"

#include <cstdint>

#include "route/msts/console_link.h"

ConsoleView consoleView;

void ResetConsoleView() { consoleView = ConsoleView{}; }

namespace {

// X of the camera (growing toward MSTS west) and Z, in metres.
double PlaneX(const WorldPosition& p) { return static_cast<double>(p.x) - 2048.0 * p.tileX; }
double PlaneZ(const WorldPosition& p) { return static_cast<double>(p.z) + 2048.0 * p.tileZ; }

}  // namespace

void PlaceView(ConsoleView& view, WorldPosition p, double aspect) {
  const WorldPosition& low = view.boundTopLeft;       // the larger X and Z
  const WorldPosition& high = view.boundBottomRight;  // the smaller X and Z
  NormalizePosition(p);
  // A clamped tile keeps its offset until the offset test of the same axis.
  if (p.tileX < low.tileX) p.tileX = low.tileX;
  if (p.tileX == low.tileX) {
    if (p.x > low.x) p.x = low.x;
  } else {
    if (p.tileX > high.tileX) p.tileX = high.tileX;
    if (p.tileX == high.tileX && p.x < high.x) p.x = high.x;
  }
  if (p.tileZ > low.tileZ) p.tileZ = low.tileZ;
  if (p.tileZ == low.tileZ) {
    if (p.z > low.z) p.z = low.z;
  } else {
    if (p.tileZ < high.tileZ) p.tileZ = high.tileZ;
    if (p.tileZ == high.tileZ && p.z < high.z) p.z = high.z;
  }
  NormalizePosition(p);
  view.viewTopLeft = p;
  view.viewBottomRight = p;
  view.viewBottomRight.x = static_cast<float>(p.x - 128.0 * view.scale);
  view.viewBottomRight.z = static_cast<float>(p.z - 128.0 * view.scale * aspect);
  NormalizePosition(view.viewBottomRight);
}

void SetInitialView(const RouteExtent& extent) {
  ConsoleView& view = consoleView;
  if (!extent.empty) {
    view.viewTopLeft = extent.topLeft;
    view.viewBottomRight = extent.bottomRight;
  }
  view.boundTopLeft = view.viewTopLeft;
  view.boundBottomRight = view.viewBottomRight;
  double width = PlaneX(view.viewTopLeft) - PlaneX(view.viewBottomRight);
  const double height = PlaneZ(view.viewTopLeft) - PlaneZ(view.viewBottomRight);
  int panelWidth = 0;
  int panelHeight = 0;
  Console().PanelSize(panelWidth, panelHeight);
  const double aspect = panelWidth > 0 && panelHeight > 0 ? static_cast<double>(panelHeight) / panelWidth : 0.75;
  const double needed = height / aspect;
  if (width < needed) {
    const float d = static_cast<float>((needed - width) / 2);
    for (WorldPosition* p : {&view.viewTopLeft, &view.boundTopLeft}) {
      p->x += d;
      NormalizePosition(*p);
    }
    for (WorldPosition* p : {&view.viewBottomRight, &view.boundBottomRight}) {
      p->x -= d;
      NormalizePosition(*p);
    }
    width = needed;
  }
  view.scale = width * 0.0078125;
  view.boundTopLeft.tileX = static_cast<std::int16_t>(view.boundTopLeft.tileX - 1);
  view.boundTopLeft.tileZ = static_cast<std::int16_t>(view.boundTopLeft.tileZ + 1);
  view.boundBottomRight.tileX = static_cast<std::int16_t>(view.boundBottomRight.tileX + 1);
  view.boundBottomRight.tileZ = static_cast<std::int16_t>(view.boundBottomRight.tileZ - 1);

  // The panel shows more than the route's height: the route in its middle.
  WorldPosition topLeft = view.viewTopLeft;
  topLeft.z = static_cast<float>(topLeft.z + (width * aspect - height) / 2);
  PlaceView(view, topLeft, aspect);
}
