// The console view record and the first view of a route.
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
  if (panelWidth > 0 && panelHeight > 0) {
    const double needed = static_cast<double>(panelWidth) / panelHeight * height;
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
  }
  view.scale = width * 0.0078125;
  view.boundTopLeft.tileX = static_cast<std::int16_t>(view.boundTopLeft.tileX - 1);
  view.boundTopLeft.tileZ = static_cast<std::int16_t>(view.boundTopLeft.tileZ + 1);
  view.boundBottomRight.tileX = static_cast<std::int16_t>(view.boundBottomRight.tileX + 1);
  view.boundBottomRight.tileZ = static_cast<std::int16_t>(view.boundBottomRight.tileZ - 1);
}

