// A console view set without the camera, for drawing tests that need scales
// the camera does not reach on a small route (zooming out stops at a few
// times its bounds) or views that its whole-tile clamp would move.
#pragma once

#include "console/state/console_view.h"
#include "route/msts/world_position.h"

namespace testsupport {

// The view of the given scale centred on p for a panel of aspect H / W; the
// bounds stay as they are.
inline void ViewAround(const WorldPosition& p, double scale, double aspect) {
  consoleView.scale = scale;
  consoleView.viewTopLeft = p;
  consoleView.viewTopLeft.x = static_cast<float>(p.x + 64 * scale);
  consoleView.viewTopLeft.z = static_cast<float>(p.z + 64 * scale * aspect);
  NormalizePosition(consoleView.viewTopLeft);
  consoleView.viewBottomRight = p;
  consoleView.viewBottomRight.x = static_cast<float>(p.x - 64 * scale);
  consoleView.viewBottomRight.z = static_cast<float>(p.z - 64 * scale * aspect);
  NormalizePosition(consoleView.viewBottomRight);
}

}  // namespace testsupport
