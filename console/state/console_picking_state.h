// The console's selection and edit state and its picking on the map: what
// lies under the pointer (junctions, signal units, the positions of the
// route point being edited), what a left click does with it, and what the
// signal menu offers for a hovered unit. The pointer comes in as a world
// point; the console works it out from the panel through its camera.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "route/msts/world_position.h"
#include "route/track/track_position.h"

struct TDBNode;
struct SignalUnit;
struct MultTrain;
struct MultWeatherArea;
struct QELRoutePoint;
struct QELTrainRoutePath;

// Globals of the console, reset when a route is loaded. References are
// shared, never owned.
struct ConsoleEditState {
  TDBNode* hoveredJunction = nullptr;
  SignalUnit* hoveredSignalUnit = nullptr;  // the signal menu and its commands act on it
  MultTrain* placingTrain = nullptr;
  MultTrain* menuTrain = nullptr;
  MultTrain* hoveredTrain = nullptr;
  MultTrain* pathTrain = nullptr;
  TrackPosition savedPosition;
  TrackPosition cursorPosition;  // the edited position; no node: unset
  MultWeatherArea* placingWeatherArea = nullptr;
  MultWeatherArea* hoveredWeatherArea = nullptr;
  QELRoutePoint* editedRoutePoint = nullptr;
  QELRoutePoint* hoveredRoutePoint = nullptr;
  QELRoutePoint* highlightedRoutePoint = nullptr;
  QELTrainRoutePath* editedRoutePath = nullptr;
  QELTrainRoutePath* highlightedRoutePath = nullptr;
  // cursorPosition or one of the two positions of editedRoutePoint.
  const TrackPosition* hoveredPointPosition = nullptr;
  std::uint8_t placementDirection = 0;
  // The world point of the last hover test: where a left click acts.
  WorldPosition pointerPosition;
  // A new train whose acknowledgement a dispatcher client awaits; cleared
  // when the train goes meanwhile.
  MultTrain* awaitedTrain = nullptr;
};

extern ConsoleEditState consoleEditState;

// A weather area's cursor is unset while its tile pair, x and z are all 0
// (it has no track node in any case).
bool WeatherCursorUnset(const TrackPosition& cursor);
// The hover radius of the weather area being placed, in metres.
double WeatherAreaHoverRadius(double scale);

void ResetConsoleEditState();
// A train goes: its placing or path edit ends (the train is not laid back:
// it goes), and every selection that names it is cleared.
void ForgetTrainInEditState(const MultTrain* train);

// The console form's toggle buttons that the hover test reads.
struct PickingSwitches {
  bool btJuncSwitch = true;  // junctions are hovered and thrown
  bool btSig = true;         // signal units are hovered ...
  bool btSigShow = true;     // ... while they are shown
  bool btShowTrains = true;  // trains are hovered while they are shown
};

// Hover radii in metres for a view scale (the visible width is 128 * scale).
double JunctionHoverRadius(double scale);
double SignalHoverRadius(double scale);
double TrainHoverRadius(double scale);
inline constexpr double kRoutePointHoverRadius_m = 7.0;
// Within this distance of a track the train being placed snaps to it.
inline constexpr double kTrainSnapDistance_m = 10.0;

// The hover test at world point m for the view's scale, in the order the
// console tests them: the weather area being placed (which follows the
// pointer until it is put down), junctions, signal units, the edited route
// point's positions (snapping its cursor to the track), the trains on the
// track, the train being placed (snapping its tail to the track while it is
// not laid), and the junctions ahead of the train in path mode (from its
// leading end, or from the other end while Ctrl is held). Redraws the
// console when something was found or a junction or signal unit had been
// hovered. Returns whether something was found.
bool UpdateHoverAt(const WorldPosition& m, double scale, const PickingSwitches& switches, bool ctrlHeld = false);

// A left click at the point of the hover test before it: refits the edited
// route path at the hovered junction (with Ctrl held and none hovered,
// searches the path anew the other way), throws the hovered junction, lays
// the train being placed or picks it up again, puts the weather area being
// placed down or picks it up (Ctrl held: it is not put down), or places and
// picks up the edited route point's positions. True when the click was used.
bool LeftClickAt(bool ctrlHeld = false);

// The signal menu's items as they are to be shown for a unit.
inline constexpr std::uint32_t kSignalMenuAspectCount = 8;
struct SignalMenuItems {
  bool openChecked = false;       // mnSigOpen
  bool automaticChecked = false;  // mnSigAuto
  bool nameVisible = false;       // mnSigName, only in editor mode
  // mnSigSetStop, mnSigSetStop1, mnSigSetRestr, mnSigSetAppr1, mnSigSetAppr2,
  // mnSigSetAppr3, mnSigSetClear1, mnSigSetClear2 by aspect code.
  bool aspectVisible[kSignalMenuAspectCount] = {};
};
SignalMenuItems SignalMenuItemsFor(const SignalUnit& unit, bool editorMode);

// Opens a menu at the pointer; installed by the console form.
using SignalMenuHook = std::function<void(SignalUnit& unit, const SignalMenuItems& items)>;

// A right click at m (the point of the last hover test when not given): a
// hovered signal unit opens the signal menu through the hook (mnSigName shown
// in editor mode); with no train being placed a hovered train opens the train
// menu, and in path mode a point on the track ahead of the train (from its
// leading end, the other end while Ctrl is held) opens the route menu, that
// point kept in savedPosition; the train being placed opens the train menu
// when m lies near it. True when a menu was shown.
bool RightClickAt(const SignalMenuHook& showSignalMenu, std::optional<WorldPosition> m = std::nullopt,
                  bool ctrlHeld = false);
