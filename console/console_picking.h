// The console's mouse on the map: the pointer's world point through the
// camera, the hover test, the left and right click actions, the pick lock,
// and the hand-over of the selection to the map renderer. The console form's
// Panel1 mouse handlers call these with the pointer as fractions of the
// panel (x / width, y / height).
#pragma once

#include <cstdint>

#include "console/state/console_picking_state.h"
#include "route/msts/world_position.h"

// Space toggles it; while it is set no hover test and no left-click action
// runs, but a right click still opens the menu of what is hovered.
extern std::uint8_t pickLock;

// btJuncSwitch and btSig as the form's buttons stand, btSigShow from the
// map's layer buttons.
PickingSwitches ConsolePickingSwitches();
// The form keeps these in step with its buttons btJuncSwitch and btSig
// (both down as the form starts).
void SetPickingButtons(bool junctionSwitch, bool signalSelect);

// The world point under the pointer at panel fractions fx, fy. The map is
// drawn inside a 5-pixel margin, so the fractions are re-measured within
// that viewport first.
WorldPosition ConsoleMousePoint(double fx, double fy);

// The hover test; on every mouse move and before a left click.
void UpdateCursorFromMouse(double fx, double fy);
// True when the click was used; otherwise the form starts a pan drag.
bool HandleConsoleLeftClick(double fx, double fy);
// True when a menu was shown; otherwise the form starts a zoom drag.
bool HandleConsoleRightClick(double fx, double fy);

// The form's menuSig: prepared from the items and opened at the pointer. The
// commands act on consoleEditState.hoveredSignalUnit.
void SetSignalMenuHook(SignalMenuHook hook);

// Copies the selection that the map highlights into mapHighlights; the
// picking does this after each change, an edit mode after its own.
void PublishMapHighlights();
