// The console map renderer: one frame of the route's schematic in the
// console's GL context, layer by layer in a fixed order (track, train paths
// and route settings, platforms, signals, weather areas, trains, station
// names, players, the train being placed, the path mode or hovered junction,
// the route path and the route point being edited), with the console's
// sprites and fonts. It reads the world and the console's selection and
// changes nothing but its blink counter.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/console_camera.h"
#include "console/console_sprites.h"
#include "route/track/track_position.h"

class Font3D;
struct MultTrain;
struct MultWeatherArea;
struct Player;
struct QELRoutePoint;
struct QELTrainRoutePath;
struct SignalData;
struct SignalUnit;
struct TDBNode;
struct TrackSection;
struct TrVectorSection;

// The console form's toggle buttons that the map reads, down (true) as the
// form starts; the form keeps them in step with its buttons.
struct ConsoleLayerButtons {
  bool btJuncExit = true;
  bool btShowTrains = true;
  bool btTrainName = true;
  bool btWagonName = false;
  bool btPlatf = true;
  bool btStations = true;
  bool btSigShow = true;
  bool btSigName = true;
  bool btPlShow = false;
  bool btTrPaths = false;
  bool btWeather = false;
};
extern ConsoleLayerButtons consoleLayers;

// What the console's picking and edit modes ask the map to highlight, named
// as the edit state names them; reset with the session's edit state.
struct MapHighlights {
  TDBNode* hoveredJunction = nullptr;
  SignalUnit* hoveredSignalUnit = nullptr;
  TrackPosition cursorPosition;  // no node: unset
  QELRoutePoint* editedRoutePoint = nullptr;
  QELRoutePoint* highlightedRoutePoint = nullptr;
  QELTrainRoutePath* editedRoutePath = nullptr;
  QELTrainRoutePath* highlightedRoutePath = nullptr;
  const TrackPosition* hoveredPointPosition = nullptr;
  const MultTrain* hoveredTrain = nullptr;
  const MultTrain* placingTrain = nullptr;
  const MultTrain* pathTrain = nullptr;  // the train in path mode
  // The weather area being placed follows savedPosition while cursorPosition is unset.
  const MultWeatherArea* placingWeatherArea = nullptr;
  const MultWeatherArea* hoveredWeatherArea = nullptr;
  TrackPosition savedPosition;
};
extern MapHighlights mapHighlights;

// The console's four fonts.
enum ConsoleFont : std::uint32_t {
  kFontBookAntiqua16,
  kFontArial16,
  kFontArialBold12,
  kFontTimesNewRoman14,
  kConsoleFontCount
};

// The sprites' GL textures (0: not loaded) and the fonts, made in the
// console's GL context and freed in it.
struct ConsoleResources {
  std::array<std::uint32_t, kConsoleSpriteCount> textures{};
  std::array<std::unique_ptr<Font3D>, kConsoleFontCount> fonts;
};
extern ConsoleResources consoleResources;

// Loads the seven sprites from the working folder and makes the four fonts
// (the context must be current). Returns the file name of the first sprite
// that did not load, empty when all did; the others are still loaded.
std::u16string LoadConsoleResources();
// Deletes the textures and fonts (the context must be current).
void FreeConsoleResources();

// Values of one frame for a panel of W x H pixels.
struct MapFrame {
  ViewFrame view;        // centre, halfW, halfH
  double radiusSq = 0;   // 2 * max(halfW, halfH)^2: culling around the centre
  double u = 1;          // 1041 / W: the size unit of sprites and labels
  double a = 1;          // H / W
  double W = 1, H = 1;
  double formHeight = 1;  // the console form's height, which sets the track's sampling step
  bool ctrlHeld = false;
};
MapFrame MakeMapFrame(int panelWidth, int panelHeight, bool ctrlHeld);

// Draws a whole frame with the context current and the viewport set. The
// track, platform, signal and station-name layers come from display lists
// that are made again when what they show changes; the framebuffer needs a
// depth buffer, with which the track's batch keeps the order of its strips
// and points.
void DrawConsoleFrame(const MapFrame& frame);
// The layers' lists are made again at the next frame (a route was loaded).
void InvalidateMapLists();
// Asks the console panel for a frame (coalesced); nothing without a panel.
void DrawConsole();

// The blink counter of the route settings: 0 to 18, one step per frame while
// the train paths are shown.
std::int32_t MapBlinkCounter();

// The junction linked at the in side (end false) or out side (end true) of a
// vector node when it meets the node at a branch and that branch is the
// selected one; else null.
TDBNode* GetJunctionSelectingNode(const TDBNode* vectorNode, bool end);

// Adds the points of one section to the current line strip. fadeStart < 0:
// no fade; startOffset, endOffset < 0: none; along: the section's start
// along its node.
void DrawTrackVector(const TrVectorSection& section, const TrackSection& trackSection, const MapFrame& frame,
                     float fadeStart, float along, float fadeEnd, float nodeLength, float startOffset,
                     float endOffset);
// One point at the node's own location in the current colour and point size.
void DrawJunctionNode(const TDBNode* node, const MapFrame& frame);
void DrawEndNode(const TDBNode* node, const MapFrame& frame);
// The track ahead of a position: from node in direction d (1 toward the
// node's end), at most limit nodes, from startOffset on the first node, up
// to end when it lies on the way (null: none).
void DrawTrackPath(TDBNode* node, std::uint8_t d, std::int32_t limit, float startOffset, const MapFrame& frame,
                   const TrackPosition* end);
// A train route's path through its stored junctions, with its start and end markers.
void DrawAssembledRoute(const QELTrainRoutePath& path, const MapFrame& frame);
// A train at its cars: one point zoomed out (scale 100 and above), the
// outlines of its cars zoomed in.
void DrawTrain(const MultTrain& train, const MapFrame& frame);
// The outline of a train not yet laid, its tail end at the cursor: each car
// where laying it there would put it.
void DrawTrainPlacement(const MultTrain& train, const TrackPosition& cursor, const MapFrame& frame);
// A local weather area: its disc and fade ring, translucent, its outline
// (larger when hovered) and its name, at position (null: its own).
void DrawWeatherArea(const MultWeatherArea& area, const WorldPosition* position, bool hovered, const MapFrame& frame);
// Where the players layer draws a player: the car he reports in the train he
// reports, when both exist, else his own first position. The caller holds
// the player semaphore.
WorldPosition GetPlayerDrawPos(const Player& player);
// A signal's label box from (x, y) to (x + w, y - h) with its name.
void DrawSignalLabel(const SignalData& data, float x, float y, float w, float h);
