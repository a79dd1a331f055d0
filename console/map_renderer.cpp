// The console map renderer's layers and the track walks they draw.
#include "console/map_renderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "console/ace_texture.h"
#include "console/console_fonts.h"
#include "console/console_panel.h"
#include "console/state/console_view.h"
#include "dispatch/route_settings.h"
#include "dispatch/session_state.h"
#include "dispatch/trains.h"
#include "route/data/route_data.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"
#include "route/msts/string_utils.h"
#include "route/signals/station_markers.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_queries.h"
#include "route/track/track_sections.h"

ConsoleLayerButtons consoleLayers;
MapHighlights mapHighlights;
ConsoleResources consoleResources;

namespace {

constexpr std::int32_t kBlinkPeriod = 19;
constexpr std::int32_t kPathNodeLimit = 200;
constexpr std::int32_t kHoverPathNodeLimit = 100;
// Panel1 is this much shorter than the console form, whose height sets the
// track's sampling step.
constexpr int kFormExtraHeight = 111;

std::int32_t blinkCounter = 0;

bool WithinFrame(const MapFrame& frame, const WorldPosition& p) {
  return PlaneDistanceSq(p, frame.view.centre) <= frame.radiusSq;
}

void ViewOf(const MapFrame& frame, const WorldPosition& p, float& x, float& y) { WorldToView(frame.view, p, x, y); }

// The sprites and fonts of the frame; a resource that did not load draws nothing.
void Sprite(ConsoleSprite sprite, double x, double y, double width, double height, const SpriteCell& cell) {
  const std::uint32_t texture = consoleResources.textures[sprite];
  if (texture == 0) return;
  DrawSprite(texture, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
             static_cast<float>(height), cell);
}

// A sprite of w x h centred on a world position.
void SpriteCentred(const MapFrame& frame, ConsoleSprite sprite, const WorldPosition& p, double w, double h,
                   const SpriteCell& cell) {
  float x = 0;
  float y = 0;
  ViewOf(frame, p, x, y);
  Sprite(sprite, x - w / 2, y - h / 2, w, h, cell);
}

void Print(ConsoleFont font, std::u16string_view text, double x, double y) {
  if (const Font3D* f = consoleResources.fonts[font].get()) f->PrintW(text, static_cast<float>(x), static_cast<float>(y), 0);
}

void Print8(ConsoleFont font, std::string_view text, double x, double y) {
  if (const Font3D* f = consoleResources.fonts[font].get()) f->PrintA(text, static_cast<float>(x), static_cast<float>(y), 0);
}

// A point of its own size and colour; the walk's colour and size stay.
void MarkNode(const TDBNode* node, const MapFrame& frame, float size, float r, float g, float b) {
  glPushAttrib(GL_CURRENT_BIT | GL_POINT_BIT);
  glPointSize(size);
  glColor3f(r, g, b);
  DrawJunctionNode(node, frame);
  glPopAttrib();
}

// The hovered junction: red when locked, orange while a train holds it, else green.
void MarkHoveredJunction(const TDBNode* junction, const MapFrame& frame, const MultTrain* own = nullptr) {
  if (junction->locked != 0)
    MarkNode(junction, frame, 10, 1, 0, 0);
  else if (NodeOccupiedByOtherTrain(junction, own))
    MarkNode(junction, frame, 10, 1, 0.65f, 0);
  else
    MarkNode(junction, frame, 10, 0, 1, 0);
}

const TrPin* PinOf(const std::vector<TrPin>& pins, std::uint32_t index) {
  return index < pins.size() ? &pins[index] : nullptr;
}

// One line strip over the sections of a vector node that overlap [a, b].
void DrawNodeRange(const TDBNode& node, const MapFrame& frame, float a, float b) {
  glBegin(GL_LINE_STRIP);
  float sectionStart = 0;
  for (const TrVectorSection& section : node.sections) {
    const TrackSection* trackSection = GetSectionOf(section);
    if (sectionStart < b && sectionStart + trackSection->length > a)
      DrawTrackVector(section, *trackSection, frame, -1, sectionStart, 0, node.length, a - sectionStart,
                      b - sectionStart);
    sectionStart += trackSection->length;
  }
  glEnd();
}

// The range [a, b] of a walk over a vector node entered in direction d: the
// whole node, or from the start offset on the walk's first node.
void WalkRange(const TDBNode& node, std::uint8_t d, bool first, float startOffset, float& a, float& b) {
  a = 0;
  b = node.length;
  if (first && startOffset > 0) {
    if (d == 1)
      a = startOffset;
    else
      b = startOffset;
  }
}

void CutRangeAt(std::uint8_t d, float offset, float& a, float& b) {
  if (d == 1)
    b = std::min(b, offset);
  else
    a = std::max(a, offset);
}

void DrawTrack(const MapFrame& frame) {
  const bool fades = consoleLayers.btJuncExit && mapHighlights.hoveredJunction == nullptr;  // and no train in path mode
  for (TDBNode& node : trackNodes) {
    if (node.sections.empty()) continue;
    const double d = std::sqrt(PlaneDistanceSq(SectionLocation(node.sections[0]), frame.view.centre));
    const double beyond = std::max(d - (node.type == kNodeVector ? node.length : 0.0), 0.0);
    if (beyond * beyond > frame.radiusSq) continue;
    if (node.type == kNodeVector) {
      float fadeStart = 0;
      float fadeEnd = 0;
      if (fades) {
        if (GetJunctionSelectingNode(&node, false)) fadeStart = 100;
        if (GetJunctionSelectingNode(&node, true)) fadeEnd = 100;
      }
      glBegin(GL_LINE_STRIP);
      float along = 0;
      for (const TrVectorSection& section : node.sections) {
        const TrackSection* trackSection = GetSectionOf(section);
        DrawTrackVector(section, *trackSection, frame, fadeStart, along, fadeEnd, node.length, -1, -1);
        along += trackSection->length;
      }
      glEnd();
    } else if (node.type == kNodeJunction) {
      DrawJunctionNode(&node, frame);
    } else if (node.type == kNodeEnd) {
      // The end of a short stub behind a junction set toward it shows green.
      const TrPin* link = PinOf(node.inPins, 0);
      if (consoleLayers.btJuncExit && link && link->node && link->node->type == kNodeVector &&
          link->node->length < 100 && GetJunctionSelectingNode(link->node, link->direction != 0))
        glColor3f(0, 1, 0);
      DrawEndNode(&node, frame);
      glColor3f(0, 0, 0);
    }
  }
}

// A train's authority drawn from its leading end: the tail as it faces when
// the tail leads, else the head turned round, up to the end of the path.
void DrawTrainAuthority(const MultTrain& train, const MapFrame& frame) {
  const bool tailLeads = (train.flags & kTrainTailLeads) != 0;
  const TrackPosition& leading = tailLeads ? train.tail : train.head;
  const TrPathNode* last = TrPathTail(*train.path);
  if (leading.node == nullptr || last == nullptr) return;
  const std::uint8_t d = tailLeads ? leading.direction : leading.direction ^ 1;
  DrawTrackPath(leading.node, d, kPathNodeLimit, leading.nodeOffset, frame, &last->position);
  float x = 0;
  float y = 0;
  ViewOf(frame, last->position.position, x, y);
  x -= 0.0125f;
  y -= 0.005f;
  if (x <= -1.1f || x >= 1.1f || y <= -1.1f || y >= 1.1f) return;
  glPushAttrib(GL_CURRENT_BIT);
  glColor3f(1, 1, 1);
  Sprite(kSpriteFinish, x, y, 0.025 * frame.u, 0.01 * frame.u / frame.a, kWholeSprite);
  glPopAttrib();
}

// The authority of every train on the track but the one in path mode.
void DrawTrainPaths(const MapFrame& frame) {
  const MultTrain* pathTrain = mapHighlights.pathTrain;
  if (pathTrain)
    glColor3f(1, 0.7f, 0.7f);
  else
    glColor3f(0, 1, 0);
  glPointSize(5);
  for (const MultTrain* train = trainList; train != nullptr; train = train->next) {
    if ((train->flags & kTrainOnTrack) != 0 && train->path && train != pathTrain) DrawTrainAuthority(*train, frame);
  }
}

// The junctions of every path of a waiting route setting, blinking red.
void DrawRouteSettings(const MapFrame& frame) {
  if (!routeSettings || (blinkCounter / 2) % 2 == 0) return;
  glColor3f(1, 0, 0);
  for (const MultRouteSetting* setting = routeSettings; setting; setting = setting->next) {
    if (setting->state != kRouteSettingWaiting || !setting->route) continue;
    for (std::uint32_t i = 0; i < trainRoutePaths.count; ++i) {
      const QELTrainRoutePath* path = trainRoutePaths.items[i];
      if (!path || path->route != setting->route) continue;
      for (const TrackPosition& point : path->points) {
        if (point.node && !point.node->sections.empty() && WithinFrame(frame, SectionLocation(point.node->sections[0])))
          DrawJunctionNode(point.node, frame);
      }
    }
  }
  glColor3f(1, 1, 1);
}

void DrawTrainPathsAndRouteSettings(const MapFrame& frame) {
  if (!consoleLayers.btTrPaths) return;
  DrawTrainPaths(frame);
  DrawRouteSettings(frame);
  if (++blinkCounter >= kBlinkPeriod) blinkCounter = 0;
}

void DrawPlatforms(const MapFrame& frame) {
  if (consoleView.scale >= 250 || !consoleLayers.btPlatf) return;
  glColor3f(1, 1, 1);
  const double w = 0.025 * frame.u;
  const double spriteWidth = 0.8 * w;
  const double spriteHeight = w / frame.a;
  for (const std::unique_ptr<TrackItem>& entry : trackItems) {
    if (!entry || (entry->kind != kItemPlatform && entry->kind != kItemSiding)) continue;
    const auto& item = static_cast<const PlatformItem&>(*entry);
    const WorldPosition p = ItemLocation(item);
    if (!WithinFrame(frame, p)) continue;
    const bool platform = item.kind == kItemPlatform;
    float vx = 0;
    float vy = 0;
    ViewOf(frame, p, vx, vy);
    const double left = vx - spriteWidth / 2;
    const double top = vy - spriteHeight / 2;
    Sprite(kSpritePlatf, left, top, spriteWidth, spriteHeight, platform ? kPlatformCell : kSidingCell);
    if (consoleView.scale < 5 && !item.name.empty()) {
      if (platform)
        glColor3f(0, 0, 0.7f);
      else
        glColor3f(0.5f, 0.5f, 0);
      Print(kFontTimesNewRoman14, item.name, left, top - spriteHeight / 2 - 0.005);
      glColor3f(1, 1, 1);
    }
  }
}

void DrawSignals(const MapFrame& frame) {
  const double scale = consoleView.scale;
  if (scale >= 1500 || !consoleLayers.btSigShow) return;
  glColor3f(1, 1, 1);
  const double u = frame.u;
  const double a = frame.a;
  for (std::uint32_t i = 0; i < signalUnitCount && i < signalUnits.size(); ++i) {
    SignalUnit& unit = signalUnits[i];
    if (unit.headCount == 0 || unit.heads[0] == nullptr) continue;
    const WorldPosition p = ItemLocation(*unit.heads[0]);
    if (!WithinFrame(frame, p)) continue;
    float vx = 0;
    float vy = 0;
    ViewOf(frame, p, vx, vy);
    const double x = vx - 0.025;
    const double y = vy - 0.05;
    if (&unit == mapHighlights.hoveredSignalUnit) Sprite(kSpriteCircle, x, y, 0.05 * u, 0.05 * u / a, kWholeSprite);
    const bool translucent = unit.mainFunctionType != 1;
    if (translucent) glColor4f(1, 1, 1, 0.3f);
    Sprite(kSpriteSig, x, y, 0.05 * u, 0.05 * u / a,
           SignalCell(unit.aspect, static_cast<std::uint32_t>(std::max(unit.controlMode, 0.0f))));
    const SignalData* data = GetSignalData(&unit);
    if (scale < 60 && consoleLayers.btSigName && data && !data->name.empty())
      DrawSignalLabel(*data, static_cast<float>(x), static_cast<float>(y), static_cast<float>(0.05 * u),
                      static_cast<float>(0.02 * u / a));
    if (translucent) glColor4f(1, 1, 1, 1);
    if (scale < 40 && data) {
      glMatrixMode(GL_MODELVIEW);
      glPushMatrix();
      glTranslatef(vx, vy, 0);
      glScalef(1, static_cast<float>(1 / a), 1);
      glRotatef(data->displayAngle, 0, 0, 1);
      glTranslatef(0, static_cast<float>(-0.015 / u), 0);
      Sprite(kSpriteArrow, -0.02 * u, -0.025 * u, 0.04 * u, 0.025 * u, kWholeSprite);
      glPopMatrix();
    }
    if (editorMode != 0 && data && (data->flags & kSignalDataEntrance) != 0) {
      glColor4f(1, 0.1f, 0.1f, 1);
      Print8(kFontArial16, "E", x + 0.05, y + 0.025);
      glColor3f(1, 1, 1);
    }
  }
}

void TrainColour(const MultTrain& train) {
  if (&train == mapHighlights.placingTrain) {
    glColor3f(0.8f, 0.1f, 0.8f);
    return;
  }
  switch (train.type) {
    case kTrainPlayer:
      glColor3f(0, 0.5f, 0);
      break;
    case kTrainTraffic:
      glColor3f(0.7f, 0.6f, 0);
      break;
    case kTrainLoose:
      glColor3f(0.5f, 0.1f, 0);
      break;
    default:
      glColor3f(0.6f, 0.1f, 0.6f);
  }
}

// The outline of a car about the origin: half extents across and along.
void CarOutline(double halfWidth, double halfLength) {
  glBegin(GL_LINE_LOOP);
  glVertex2d(-halfWidth, -halfLength);
  glVertex2d(halfWidth, -halfLength);
  glVertex2d(halfWidth, halfLength);
  glVertex2d(-halfWidth, halfLength);
  glEnd();
}

// An engine's mark inside its outline, translucent.
void EngineMark(double halfSide, float r, float g, float b) {
  glPushAttrib(GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  glColor4f(r, g, b, 0.8f);
  glBegin(GL_QUADS);
  glVertex2d(-halfSide, -halfSide);
  glVertex2d(halfSide, -halfSide);
  glVertex2d(halfSide, halfSide);
  glVertex2d(-halfSide, halfSide);
  glEnd();
  glPopAttrib();
}

void DrawStationNames(const MapFrame& frame) {
  if (consoleView.scale >= 2500 || !consoleLayers.btStations) return;
  glColor3f(0, 0, 0);
  for (const StationMarker* marker = stationMarkers; marker; marker = marker->next) {
    if (marker->platformCount * 300.0 <= consoleView.scale || !WithinFrame(frame, marker->position)) continue;
    float x = 0;
    float y = 0;
    ViewOf(frame, marker->position, x, y);
    Print(kFontArial16, marker->name, x + 0.03, y - 0.03);
  }
}

// The trains on the track but the one being placed, culled by their tail
// and car 0's reach.
void DrawTrains(const MapFrame& frame) {
  if (!consoleLayers.btShowTrains) return;
  for (const MultTrain* train = trainList; train != nullptr; train = train->next) {
    if ((train->flags & kTrainOnTrack) == 0 || train == mapHighlights.placingTrain || train->carCount == 0) continue;
    const double d = std::sqrt(PlaneDistanceSq(train->tail.position, frame.view.centre)) -
                     (train->cars[0]->offset + 50);
    const double beyond = std::max(d, 0.0);
    if (beyond * beyond < frame.radiusSq) DrawTrain(*train, frame);
  }
}

// Without a train in path mode: the way ahead of the hovered junction.
void DrawHoveredJunction(const MapFrame& frame) {
  TDBNode* junction = mapHighlights.hoveredJunction;
  if (!junction) return;
  glColor3f(0, 1, 0);
  glPointSize(5);
  DrawTrackPath(junction, frame.ctrlHeld ? 0 : 1, kHoverPathNodeLimit, 0, frame, nullptr);
  MarkHoveredJunction(junction, frame);
}

// The train being placed: laid, as a train; else its outline at the cursor.
void DrawTrainBeingPlaced(const MapFrame& frame) {
  const MultTrain* train = mapHighlights.placingTrain;
  if (!train) return;
  if (train->tail.node)
    DrawTrain(*train, frame);
  else if (mapHighlights.cursorPosition.node)
    DrawTrainPlacement(*train, mapHighlights.cursorPosition, frame);
}

// The path mode: the way from the train's leading end (the other end while
// Ctrl is held) to the path's end, the finish sprite there, and the hovered junction.
void DrawPathMode(const MapFrame& frame) {
  const MultTrain& train = *mapHighlights.pathTrain;
  const TrackPosition& cursor = mapHighlights.cursorPosition;
  glColor3f(0, 1, 0);
  glPointSize(5);
  const bool fromTail = ((train.flags & kTrainTailLeads) != 0) != frame.ctrlHeld;
  const TrackPosition& start = fromTail ? train.tail : train.head;
  const std::uint8_t d = fromTail ? start.direction : start.direction ^ 1;
  DrawTrackPath(start.node, d, kPathNodeLimit, start.nodeOffset, frame, cursor.node ? &cursor : nullptr);
  if (cursor.node) {
    float x = 0;
    float y = 0;
    ViewOf(frame, cursor.position, x, y);
    glPushAttrib(GL_CURRENT_BIT);
    glColor3f(1, 1, 1);
    Sprite(kSpriteFinish, x - 0.025, y - 0.01, 0.05 * frame.u, 0.02 * frame.u / frame.a, kWholeSprite);
    glPopAttrib();
  }
  if (mapHighlights.hoveredJunction) MarkHoveredJunction(mapHighlights.hoveredJunction, frame, &train);
}

void DrawRoutePath(const MapFrame& frame) {
  const QELTrainRoutePath* path =
      mapHighlights.editedRoutePath ? mapHighlights.editedRoutePath : mapHighlights.highlightedRoutePath;
  if (!path) return;
  glColor3f(1, 0, 0.9f);
  DrawAssembledRoute(*path, frame);
  glColor3f(1, 1, 1);
}

void DrawRoutePointMarkers(const MapFrame& frame) {
  const QELRoutePoint* point =
      mapHighlights.editedRoutePoint ? mapHighlights.editedRoutePoint : mapHighlights.highlightedRoutePoint;
  const double w = 0.07 * frame.u;
  const double h = w / frame.a;
  const TrackPosition& cursor = mapHighlights.cursorPosition;
  if (point && point->point1.node) {
    glColor3f(1, 1, 1);
    SpriteCentred(frame, kSpritePoints, point->point1.position, w, h, kPointStartCell);
    if (mapHighlights.hoveredPointPosition == &point->point1)
      SpriteCentred(frame, kSpriteCircle, point->point1.position, w, h, kWholeSprite);
    if (point->type == kRoutePointStationTrack) {
      const TrackPosition& end = point->point2.node ? point->point2 : cursor;
      glColor3f(0.3f, 1, 0.3f);
      glLineWidth(3);
      DrawTrackPath(point->point1.node, point->point1.direction == 0 ? 1 : 0, kPathNodeLimit,
                    point->point1.nodeOffset, frame, &end);
      glLineWidth(2);
      // The end marker keeps the station track's tint.
      if (end.node) {
        SpriteCentred(frame, kSpritePoints, end.position, w, h, kPointEndCell);
        if (mapHighlights.hoveredPointPosition == &point->point2)
          SpriteCentred(frame, kSpriteCircle, end.position, w, h, kWholeSprite);
      }
    }
  } else if (cursor.node) {
    glColor3f(1, 1, 1);
    SpriteCentred(frame, kSpritePoints, cursor.position, w, h, kPointStartCell);
  }
}

// Destination alpha is left at 1 so that grabs compose as shown.
void SetOpaqueAlpha() {
  glPushAttrib(GL_COLOR_BUFFER_BIT);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glPopAttrib();
}

}  // namespace

std::u16string LoadConsoleResources() {
  FreeConsoleResources();
  std::u16string missing;
  for (std::uint32_t i = 0; i < kConsoleSpriteCount; ++i) {
    std::uint32_t texture = 0;
    if (LoadGLTexture(kConsoleSpriteFiles[i], texture))
      consoleResources.textures[i] = texture;
    else if (missing.empty())
      missing = kConsoleSpriteFiles[i];
  }
  auto& fonts = consoleResources.fonts;
  fonts[kFontBookAntiqua16] = std::make_unique<Font3D>(16, 400, 0, kConsoleFontGlyphs, u"Book Antiqua");
  fonts[kFontArial16] = std::make_unique<Font3D>(16, 400, 0, kConsoleFontGlyphs, u"Arial");
  fonts[kFontArialBold12] = std::make_unique<Font3D>(12, 700, 0, kConsoleFontGlyphs, u"Arial");
  fonts[kFontTimesNewRoman14] = std::make_unique<Font3D>(14, 400, 0, kConsoleFontGlyphs, u"Times New Roman");
  return missing;
}

void FreeConsoleResources() {
  for (std::uint32_t& texture : consoleResources.textures) {
    if (texture != 0) {
      const GLuint name = texture;
      glDeleteTextures(1, &name);
    }
    texture = 0;
  }
  for (auto& font : consoleResources.fonts) font.reset();
}

MapFrame MakeMapFrame(int panelWidth, int panelHeight, bool ctrlHeld) {
  MapFrame frame;
  frame.W = panelWidth > 0 ? panelWidth : 1;
  frame.H = panelHeight > 0 ? panelHeight : 1;
  frame.view = ConsoleViewFrame(frame.W, frame.H);
  const double half = std::max(frame.view.halfW, frame.view.halfH);
  frame.radiusSq = 2 * half * half;
  frame.u = 1041.0 / frame.W;
  frame.a = frame.H / frame.W;
  frame.formHeight = frame.H + kFormExtraHeight;
  frame.ctrlHeld = ctrlHeld;
  return frame;
}

void DrawConsoleFrame(const MapFrame& frame) {
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(0, 0, 0);
  glPointSize(5);
  glLineWidth(2);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0, 0, -0.5f);

  DrawTrack(frame);
  DrawTrainPathsAndRouteSettings(frame);
  DrawPlatforms(frame);
  DrawSignals(frame);
  // Weather areas (btWeather) join here.
  DrawTrains(frame);
  DrawStationNames(frame);
  // Players (btPlShow) join here.
  DrawTrainBeingPlaced(frame);
  if (mapHighlights.pathTrain)
    DrawPathMode(frame);
  else
    DrawHoveredJunction(frame);
  DrawRoutePath(frame);
  DrawRoutePointMarkers(frame);

  SetOpaqueAlpha();
}

void DrawConsole() {
  if (ConsolePanel* panel = ActiveConsolePanel()) panel->update();
}

std::int32_t MapBlinkCounter() { return blinkCounter; }

TDBNode* GetJunctionSelectingNode(const TDBNode* vectorNode, bool end) {
  if (!vectorNode) return nullptr;
  const TrPin* link = PinOf(end ? vectorNode->outPins : vectorNode->inPins, 0);
  if (!link || !link->node || link->direction != 0 || link->node->type != kNodeJunction) return nullptr;
  TDBNode* junction = link->node;
  const TrPin* selected = PinOf(junction->outPins, junction->selectedBranch);
  return selected && selected->node == vectorNode ? junction : nullptr;
}

void DrawTrackVector(const TrVectorSection& section, const TrackSection& trackSection, const MapFrame& frame,
                     float fadeStart, float along, float fadeEnd, float nodeLength, float startOffset,
                     float endOffset) {
  const ConsoleView& view = consoleView;
  const double step = std::max(view.scale, 10.0) * 64 / frame.formHeight;
  const double margin = 0.1 * view.scale + 2;
  const bool outside = section.tileX < view.viewTopLeft.tileX - margin ||
                       section.tileX > view.viewBottomRight.tileX + margin ||
                       section.tileZ < view.viewBottomRight.tileZ - margin ||
                       section.tileZ > view.viewTopLeft.tileZ + margin;
  const bool fade = fadeStart >= 0;
  for (double s = startOffset >= 0 ? startOffset : 0;
       s <= trackSection.length && (endOffset < 0 || s <= endOffset); s += step) {
    if (fade) {
      const double fromStart = s + along;
      const double toEnd = nodeLength - s - along;
      double g = 0;
      if (fromStart < fadeStart) g = (fadeStart - fromStart) / fadeStart;
      if (fadeEnd > 0 && toEnd < fadeEnd) g = std::max(g, 1 - toEnd / fadeEnd);
      glColor3f(0, static_cast<float>(g), 0);
    }
    if (outside) continue;
    TrackPosition point;
    float distance = static_cast<float>(s);
    if (SectionPointAt(section, distance, point)) break;
    point.position.tileX = section.tileX;
    point.position.tileZ = section.tileZ;
    float x = 0;
    float y = 0;
    ViewOf(frame, point.position, x, y);
    glVertex2f(x, y);
  }
  if (fade) glColor3f(0, 0, 0);
}

void DrawJunctionNode(const TDBNode* node, const MapFrame& frame) {
  if (!node || node->sections.empty()) return;
  float x = 0;
  float y = 0;
  ViewOf(frame, SectionLocation(node->sections[0]), x, y);
  glBegin(GL_POINTS);
  glVertex2f(x, y);
  glEnd();
}

void DrawEndNode(const TDBNode* node, const MapFrame& frame) { DrawJunctionNode(node, frame); }

void DrawTrackPath(TDBNode* node, std::uint8_t d, std::int32_t limit, float startOffset, const MapFrame& frame,
                   const TrackPosition* end) {
  bool first = true;
  const TDBNode* previous = nullptr;
  while (node && limit != 0) {
    const TrPin* link = nullptr;
    if (node->type == kNodeJunction) {
      if (d == 0 && !first) {
        const TrPin* selected = PinOf(node->outPins, node->selectedBranch);
        if (!selected || selected->node != previous) {
          // Trailing through points set against the walk.
          MarkNode(node, frame, 10, 1, 1, 0);
          return;
        }
      }
      DrawJunctionNode(node, frame);
      link = d == 1 ? PinOf(node->outPins, node->selectedBranch) : PinOf(node->inPins, 0);
    } else if (node->type == kNodeEnd) {
      DrawEndNode(node, frame);
      return;
    } else {
      float a = 0;
      float b = 0;
      WalkRange(*node, d, first, startOffset, a, b);
      bool stop = false;
      if (end && end->node == node) {
        CutRangeAt(d, end->nodeOffset, a, b);
        stop = true;
      }
      for (const OccupancyLink* occupant = node->occupants; occupant; occupant = occupant->next) {
        if (occupant->owner != nullptr || occupant->position == nullptr) continue;  // cars only
        const float offset = occupant->position->nodeOffset;
        if (offset > a && offset < b) {
          if (d == 1)
            b = offset;
          else
            a = offset;
          stop = true;
        }
      }
      DrawNodeRange(*node, frame, a, b);
      if (stop) return;
      link = PinOf(d == 1 ? node->outPins : node->inPins, 0);
    }
    if (!link) return;
    previous = node;
    node = link->node;
    d = link->direction != 0 ? 1 : 0;
    --limit;
    first = false;
  }
}

void DrawAssembledRoute(const QELTrainRoutePath& path, const MapFrame& frame) {
  const QELTrainRoute* route = path.route;
  if (!route || !route->start) return;
  const TrackPosition& start = path.startAtPoint2 ? route->start->point2 : route->start->point1;
  if (path.points.empty()) {
    std::uint8_t f = start.direction;
    if (path.startAtPoint2) f ^= 1;
    if (path.startAgainst) f ^= 1;
    DrawTrackPath(start.node, f == 0 ? 1 : 0, kPathNodeLimit, start.nodeOffset, frame, nullptr);
    return;
  }

  std::uint8_t d = path.startAgainst == 0 ? 1 : 0;
  TDBNode* node = start.node;
  std::size_t next = 0;  // the stored junction point to meet next
  const TrackPosition* endMarker = nullptr;
  bool first = true;
  // Bounded like every other walk of the map, so that a loop without junctions ends.
  for (std::int32_t limit = kPathNodeLimit; node && limit != 0; --limit) {
    const TrPin* link = nullptr;
    if (node->type == kNodeJunction) {
      if (next >= path.points.size() || path.points[next].node != node) {
        MarkNode(node, frame, 15, 1, 0, 0);  // the path is broken here
        break;
      }
      DrawJunctionNode(node, frame);
      link = d == 1 ? PinOf(node->outPins, path.points[next].sectionIndex) : PinOf(node->inPins, 0);
      ++next;
    } else if (node->type == kNodeEnd) {
      MarkNode(node, frame, 5, 1, 0, 0);
      break;
    } else {
      float a = 0;
      float b = 0;
      WalkRange(*node, d, first, start.nodeOffset, a, b);
      if (route->end) {
        if (route->end->point1.node == node)
          endMarker = &route->end->point1;
        else if (route->end->point2.node == node)
          endMarker = &route->end->point2;
      }
      if (endMarker) CutRangeAt(d, endMarker->nodeOffset, a, b);
      DrawNodeRange(*node, frame, a, b);
      if (endMarker) break;
      while (next < path.points.size() && path.points[next].node == node) ++next;
      link = PinOf(d == 1 ? node->outPins : node->inPins, 0);
    }
    if (!link) break;
    node = link->node;
    d = link->direction != 0 ? 1 : 0;
    first = false;
  }

  glColor3f(1, 1, 1);
  const double w = 0.07 * frame.u;
  const double h = w / frame.a;
  if (start.node) SpriteCentred(frame, kSpritePoints, start.position, w, h, kPointStartCell);
  if (endMarker) SpriteCentred(frame, kSpritePoints, endMarker->position, w, h, kPointEndCell);
}

void DrawSignalLabel(const SignalData& data, float x, float y, float w, float h) {
  GLfloat colour[4] = {1, 1, 1, 1};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(1, 1, 1, 0.7f * colour[3]);
  glBegin(GL_QUADS);
  glVertex2f(x, y);
  glVertex2f(x + w, y);
  glVertex2f(x + w, y - h);
  glVertex2f(x, y - h);
  glEnd();
  if (!data.name.empty()) {
    glColor4f(0, 0, 0, colour[3]);
    Print(kFontArialBold12, data.name, x + w / 2 - w * static_cast<float>(data.name.size()) / 8, y - 0.02f * h);
  }
  glColor4fv(colour);
  glDisable(GL_BLEND);
}

void DrawTrain(const MultTrain& train, const MapFrame& frame) {
  if (train.carCount == 0) return;
  const double scale = consoleView.scale;
  const double k = 2.0 / (128 * scale);  // GL units per metre
  const bool trainName = !train.name.empty() && scale < 450 && consoleLayers.btTrainName;
  glPushAttrib(GL_CURRENT_BIT | GL_POINT_BIT | GL_LINE_BIT);
  TrainColour(train);
  if (scale >= 100) {
    float x = 0;
    float y = 0;
    ViewOf(frame, train.cars[0]->position.position, x, y);
    glPointSize(12);
    glBegin(GL_POINTS);
    glVertex2f(x, y);
    glEnd();
    if (trainName) Print(kFontBookAntiqua16, train.name, x + 0.05, y - 0.05);
    glPopAttrib();
    return;
  }
  const std::uint32_t headCar = (train.flags & kTrainFrontAtLastCar) != 0 ? train.carCount - 1 : 0;
  // While another train is hovered, only its cars are named.
  const bool otherHovered = mapHighlights.placingTrain == nullptr && mapHighlights.hoveredTrain != nullptr &&
                            mapHighlights.hoveredTrain != &train;
  const bool carNames = scale < 450 && consoleLayers.btWagonName && !otherHovered;
  const float aspect = static_cast<float>(frame.W / frame.H);
  glMatrixMode(GL_MODELVIEW);
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    const MultWagon& car = *train.cars[i];
    if (car.position.node == nullptr) continue;
    const bool head = i == headCar;
    const bool derailed = (car.flags & kCarDerailed) != 0;
    float x = 0;
    float y = 0;
    ViewOf(frame, car.position.position, x, y);
    glPushMatrix();
    glTranslatef(x, y, 0);
    glScalef(1, aspect, 1);
    const float degrees = static_cast<float>(car.position.heading * 180.0 / std::numbers::pi) + (car.position.direction != 0 ? 180.0f : 0.0f);
    glRotatef(degrees, 0, 0, 1);
    double halfWidth = k * car.width * (head ? 0.7 : 0.5);
    double halfLength = k * car.length * 0.5;
    if (derailed) {
      glColor3f(1, 0.1f, 0.1f);
      halfWidth *= 1.4;
      halfLength *= 1.4;
    }
    glLineWidth(head ? 3.0f : 2.0f);
    CarOutline(halfWidth, halfLength);
    if (car.kind == kCarElectricEngine) EngineMark(halfWidth * 0.5, 1, 1, 0);
    if (car.kind == kCarDieselEngine) EngineMark(halfWidth * 0.5, 0.5f, 0, 0);
    if (carNames) Print(kFontBookAntiqua16, GetFileName(car.vehiclePath), 0.05, 0);
    if (head) {
      if ((train.flags & kTrainTailLeads) != 0) glRotatef(180, 0, 0, 1);
      Sprite(kSpriteArrow, -0.025, -0.02, 0.05, 0.04, kWholeSprite);
      if (&train == mapHighlights.hoveredTrain) Sprite(kSpriteCircle, -0.04, -0.04, 0.08, 0.08, kWholeSprite);
      glLineWidth(2);
      if (trainName) Print(kFontBookAntiqua16, train.name, 0.05, -0.05);
    }
    glPopMatrix();
    if (derailed) TrainColour(train);
  }
  glPopAttrib();
}

void DrawTrainPlacement(const MultTrain& train, const TrackPosition& cursor, const MapFrame& frame) {
  if (train.carCount == 0) return;
  const double k = 2 / (128 * consoleView.scale);
  const float aspect = static_cast<float>(frame.W / frame.H);
  glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT);
  glColor3f(1, 0.1f, 1);
  glMatrixMode(GL_MODELVIEW);
  // The cursor stands for the tail end: the walker goes from the last car to car 0.
  TrackPosition walker = cursor;
  double at = 0;
  for (std::uint32_t n = train.carCount; n-- > 0;) {
    const MultWagon& car = *train.cars[n];
    if (!MoveTrackPosition(walker, static_cast<float>(car.offset - at), kLockNone)) break;
    at = car.offset;
    const bool head = n == 0;
    float x = 0;
    float y = 0;
    ViewOf(frame, walker.position, x, y);
    glPushMatrix();
    glTranslatef(x, y, 0);
    glScalef(1, aspect, 1);
    const float degrees = static_cast<float>(walker.heading * 180.0 / std::numbers::pi) + (walker.direction != 0 ? 180.0f : 0.0f);
    glRotatef(degrees, 0, 0, 1);
    glLineWidth(head ? 3.0f : 2.0f);
    CarOutline(k * car.width * (head ? 0.7 : 0.5), k * car.length * 0.5);
    if (head) Sprite(kSpriteArrow, -0.025, -0.02, 0.05, 0.04, kWholeSprite);
    glPopMatrix();
  }
  glPopAttrib();
}
