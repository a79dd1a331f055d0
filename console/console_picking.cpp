// The console's mouse on the map, through the camera to the picking core.
#include "console/console_picking.h"

#include <QGuiApplication>
#include <algorithm>
#include <utility>

#include "console/console_camera.h"
#include "console/map_renderer.h"
#include "console/state/console_view.h"
#include "route/msts/console_link.h"

std::uint8_t pickLock = 0;

namespace {

// SetupConsoleViewport's margin on every side of the panel.
constexpr double kViewportMargin_px = 5;

// These two stand in for the form's buttons until SetPickingButtons is first called.
bool junctionSwitchDown = true;
bool signalSelectDown = true;
SignalMenuHook signalMenuHook;

}  // namespace

// Built afresh for each hover test. Two of the switches come from the copies kept here, the other
// two straight from the map's layer state.
PickingSwitches ConsolePickingSwitches() {
  PickingSwitches switches;
  switches.btJuncSwitch = junctionSwitchDown;
  switches.btSig = signalSelectDown;
  switches.btSigShow = consoleLayers.btSigShow;
  switches.btShowTrains = consoleLayers.btShowTrains;
  return switches;
}

void SetPickingButtons(bool junctionSwitch, bool signalSelect) {
  junctionSwitchDown = junctionSwitch;
  signalSelectDown = signalSelect;
}

// With a panel 410 wide, fx = 0.5 gives vx = (205 - 5) / 400 = 0.5, the centre of the view. fx = 0
// gives vx = -0.0125, a point 1.025 halfW from the centre, so the margin maps to ground just
// outside the frame. World x falls as fx grows and z falls as fy grows, hence the subtractions.
WorldPosition ConsoleMousePoint(double fx, double fy) {
  int w = 0;
  int h = 0;
  Console().PanelSize(w, h);
  // At least 1, so that a panel size of 0 never becomes a divisor below.
  const double width = std::max(w, 1);
  const double height = std::max(h, 1);
  const double drawnWidth = std::max(width - 2 * kViewportMargin_px, 1.0);
  const double drawnHeight = std::max(height - 2 * kViewportMargin_px, 1.0);
  const double vx = (fx * width - kViewportMargin_px) / drawnWidth;
  const double vy = (fy * height - kViewportMargin_px) / drawnHeight;

  const ViewFrame frame = ConsoleViewFrame(width, height);
  WorldPosition m = frame.centre;
  m.x = static_cast<float>(m.x - (2 * vx - 1) * frame.halfW);
  m.z = static_cast<float>(m.z - (2 * vy - 1) * frame.halfH);
  NormalizePosition(m);
  return m;
}

namespace {
// Asks the system for the key's present state, not the state as of the last event Qt delivered.
bool CtrlHeld() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier); }
}  // namespace

// Under the pick lock nothing is published either, so the highlights stay as they were.
void UpdateCursorFromMouse(double fx, double fy) {
  if (pickLock != 0) return;
  UpdateHoverAt(ConsoleMousePoint(fx, fy), consoleView.scale, ConsolePickingSwitches(), CtrlHeld());
  PublishMapHighlights();
}

// The point is not used: the click gets only the Ctrl state and acts on the picking state already
// held, so the hover must be current beforehand. Highlights are published even for a click that
// was not used.
bool HandleConsoleLeftClick(double, double) {
  if (pickLock != 0) return false;
  const bool used = LeftClickAt(CtrlHeld());
  PublishMapHighlights();
  return used;
}

// The pick lock holds the hover still, so a menu opens for what it holds.
bool HandleConsoleRightClick(double fx, double fy) {
  const bool shown = RightClickAt(signalMenuHook, ConsoleMousePoint(fx, fy), CtrlHeld());
  PublishMapHighlights();
  return shown;
}

void SetSignalMenuHook(SignalMenuHook hook) { signalMenuHook = std::move(hook); }

// Overwrites each listed field on every call, so a null or cleared selection also clears its
// highlight.
void PublishMapHighlights() {
  const ConsoleEditState& s = consoleEditState;
  mapHighlights.hoveredJunction = s.hoveredJunction;
  mapHighlights.hoveredSignalUnit = s.hoveredSignalUnit;
  mapHighlights.cursorPosition = s.cursorPosition;
  mapHighlights.editedRoutePoint = s.editedRoutePoint;
  mapHighlights.highlightedRoutePoint = s.highlightedRoutePoint;
  mapHighlights.editedRoutePath = s.editedRoutePath;
  mapHighlights.highlightedRoutePath = s.highlightedRoutePath;
  mapHighlights.hoveredPointPosition = s.hoveredPointPosition;
  mapHighlights.hoveredTrain = s.hoveredTrain;
  mapHighlights.placingTrain = s.placingTrain;
  mapHighlights.pathTrain = s.pathTrain;
  mapHighlights.placingWeatherArea = s.placingWeatherArea;
  mapHighlights.hoveredWeatherArea = s.hoveredWeatherArea;
  mapHighlights.savedPosition = s.savedPosition;
}
