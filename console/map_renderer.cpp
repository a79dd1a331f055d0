// The console map renderer's layers and the track walks they draw.
#include "console/map_renderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "console/ace_texture.h"
#include "console/console_fonts.h"
#include "console/console_panel.h"
#include "console/map_grid.h"
#include "console/map_lists.h"
#include "console/state/console_picking_state.h"
#include "console/state/console_view.h"
#include "dispatch/route_settings.h"
#include "dispatch/session_state.h"
#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
#include "net/players.h"
#include "platform/utf16.h"
#include "route/data/route_data.h"
#include "route/msts/string_utils.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"
#include "route/signals/station_markers.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_queries.h"
#include "route/track/track_sections.h"

ConsoleLayerButtons consoleLayers;
MapHighlights mapHighlights;
ConsoleResources consoleResources;

namespace {

// blinkCounter runs from 0 to 18 and then starts again.
constexpr std::int32_t kBlinkPeriod = 19;
constexpr std::int32_t kPathNodeLimit = 200;
constexpr std::int32_t kHoverPathNodeLimit = 100;
// Panel1 is this much shorter than the console form, whose height sets the
// track's sampling step.
constexpr int kFormExtraHeight = 111;

// Advanced once for each frame that draws the train paths layer, so the blinking follows the frame
// rate and stands still while that layer is off.
std::int32_t blinkCounter = 0;
// The players layer waits no longer for the player list.
constexpr std::uint32_t kPlayerLayerWaitMs = 300;

// The lists of the layers that do not change from frame to frame, with what
// they were made from: the junctions whose settings the track shows and the
// signal units in view.
struct MapLayerLists {
  MapList track;
  PainterBatch trackBatch;
  // Filled by MakeTrack and read by DrawTrack's key, which is how a changed junction setting makes
  // the track's list out of date.
  std::vector<const TDBNode*> trackJunctions;
  TrackSampleCache trackSamples;
  MapList platforms;
  MapList signalSprites;
  // Filled by MakeSignals and read by DrawSignals' key. The pointers are borrowed from
  // signalUnits, so they must be dropped before those records go.
  std::vector<const SignalUnit*> signalsShown;
  MapList stationNames;
};
MapLayerLists layerLists;

// The keys of the next frame must not read the records a closed or reloaded
// route has freed.
void ForgetShownRecords() {
  layerLists.signalsShown.clear();
  layerLists.trackJunctions.clear();
}

// Where the route's nodes, platform and siding items and signal units lie,
// so that a view looks only at those near it; made at the first frame of a
// route. The grids hold numbers, which the layers check against their tables.
struct MapGrids {
  MapListKey route;  // the tables the grids were made for
  MapGrid nodes;
  MapGrid platforms;
  MapGrid signalUnits;
  // The result buffer of ForNearView, kept to save allocations. A visit must not start another
  // ForNearView, which would overwrite the numbers being walked.
  std::vector<std::uint32_t> near;
};
MapGrids grids;

// The loaded route's tables, which a new route replaces.
void AddRouteKey(MapListKey& key) {
  // Addresses and sizes stand for the contents. A change made inside a table is not seen here;
  // InvalidateMapLists is the way to report one.
  key.Add(trackNodes.data());
  key.Add(static_cast<std::uint64_t>(trackNodes.size()));
  key.Add(trackItems.data());
  key.Add(static_cast<std::uint64_t>(trackItems.size()));
  key.Add(signalUnits.data());
  key.Add(static_cast<std::uint64_t>(signalUnitCount));
}

// What every list depends on: the loaded route's tables and the view.
void AddViewKey(const MapFrame& frame, MapListKey& key) {
  AddRouteKey(key);
  key.Add(signalData.data());
  key.Add(stationMarkers);
  const ConsoleView& view = consoleView;
  for (const WorldPosition* p : {&frame.view.centre, &view.viewTopLeft, &view.viewBottomRight}) {
    // Both tile numbers go into one word by their low 16 bits: tileX 1 and tileZ -1 give 0x1FFFF.
    // The casts to unsigned keep a negative tileZ from spilling into tileX's half.
    key.Add(static_cast<std::uint64_t>(static_cast<std::uint16_t>(p->tileX)) << 16 |
            static_cast<std::uint16_t>(p->tileZ));
    key.Add(static_cast<double>(p->x));
    key.Add(static_cast<double>(p->z));
  }
  // Sprite sizes depend on u and a, and the track's sampling step on formHeight and scale, so a
  // resized panel outdates the lists even when the centre stays.
  for (double value : {frame.view.halfW, frame.view.halfH, frame.radiusSq, frame.u, frame.a, frame.formHeight,
                       view.scale})
    key.Add(value);
}

void MakeGrids() {
  grids.route.Clear();
  // The key is taken together with the grids, so that ForNearView can tell when the tables under
  // them were replaced.
  AddRouteKey(grids.route);
  grids.nodes.Build(static_cast<std::uint32_t>(trackNodes.size()), [](std::uint32_t i, WorldPosition& p, double& reach) {
    const TDBNode& node = trackNodes[i];
    if (node.sections.empty()) return false;
    p = SectionLocation(node.sections[0]);
    // A vector node is placed at its first section but can run as far as its length from there.
    // Without this reach a long line would vanish when its start leaves the view.
    reach = node.type == kNodeVector ? node.length : 0.0;
    return true;
  });
  grids.platforms.Build(static_cast<std::uint32_t>(trackItems.size()), [](std::uint32_t i, WorldPosition& p, double&) {
    const TrackItem* item = trackItems[i].get();
    if (!item || (item->kind != kItemPlatform && item->kind != kItemSiding)) return false;
    p = ItemLocation(*item);
    return true;
  });
  grids.signalUnits.Build(signalUnitCount, [](std::uint32_t i, WorldPosition& p, double&) {
    // signalUnitCount and the table's size are separate values, so both limit the index. A unit is
    // placed at its first head, and one without heads has no place.
    if (i >= signalUnits.size() || signalUnits[i].headCount == 0 || !signalUnits[i].heads[0]) return false;
    p = ItemLocation(*signalUnits[i].heads[0]);
    return true;
  });
}

// Visits 0 .. count - 1 in order, or only those that the grid puts near the
// view; the layer tests each as before.
template <typename Visit>
void ForNearView(const MapGrid& grid, const MapFrame& frame, std::size_t count, Visit visit) {
  MapListKey route;
  AddRouteKey(route);
  // Comparing a few words per call is cheap, so no caller has to build the grids beforehand. A
  // cleared route key never matches, as AddRouteKey always adds words.
  if (!(route == grids.route) || !grid.Built()) MakeGrids();
  // The grid works with a plain radius while the layers test against the squared one. When it
  // declines, all numbers are visited; both ways run in ascending order, so the stacking of what
  // is drawn stays the same.
  if (grid.Near(frame.view.centre, std::sqrt(frame.radiusSq), grids.near)) {
    for (std::uint32_t i : grids.near)
      if (i < count) visit(i);
  } else {
    for (std::size_t i = 0; i < count; ++i) visit(static_cast<std::uint32_t>(i));
  }
}

bool WithinFrame(const MapFrame& frame, const WorldPosition& p) {
  // Squared distances are compared to save a root for each item.
  return PlaneDistanceSq(p, frame.view.centre) <= frame.radiusSq;
}

void ViewOf(const MapFrame& frame, const WorldPosition& p, float& x, float& y) { WorldToView(frame.view, p, x, y); }

// The points of one section for a line strip (DrawTrackVector), handed to
// vertex(x, y), with the fade's colours handed to colour(r, g, b) before them.
// pointAt(k, distance, point) gives the k-th point of the section's loop,
// false where the section ends.
template <typename Colour, typename Vertex, typename PointAt>
void SampleTrackVector(const TrVectorSection& section, const TrackSection& trackSection, const MapFrame& frame,
                       float fadeStart, float along, float fadeEnd, float nodeLength, float startOffset,
                       float endOffset, Colour colour, Vertex vertex, PointAt pointAt) {
  const ConsoleView& view = consoleView;
  // A scale below 10 counts as 10, which keeps the points from getting ever denser when zooming
  // in. With scale 100 and a form height of 800 the step is 8 m. MakeTrack hands the same formula
  // to the sample cache; if the two differed, the k-th cached point would belong to another
  // distance.
  const double step = std::max(view.scale, 10.0) * 64 / frame.formHeight;
  // In tiles: at scale 100 a section may lie up to 12 tiles outside the view's corners and still
  // be drawn. The top left corner has the larger tileZ, so the z tests run opposite to the x
  // tests.
  const double margin = 0.1 * view.scale + 2;
  const bool outside = section.tileX < view.viewTopLeft.tileX - margin ||
                       section.tileX > view.viewBottomRight.tileX + margin ||
                       section.tileZ < view.viewBottomRight.tileZ - margin ||
                       section.tileZ > view.viewTopLeft.tileZ + margin;
  // A negative fadeStart leaves the caller's colour alone. Zero does set colours, but gives plain
  // black at the start end.
  const bool fade = fadeStart >= 0;
  std::uint32_t k = 0;
  // Offsets are measured from the section's own start. A negative start means its beginning and a
  // negative end means no cut, so -1, -1 takes the whole section.
  for (double s = startOffset >= 0 ? startOffset : 0;
       s <= trackSection.length && (endOffset < 0 || s <= endOffset); s += step, ++k) {
    if (fade) {
      const double fromStart = s + along;
      const double toEnd = nodeLength - s - along;
      double g = 0;
      // Green is strongest at the node's end and falls to 0 over the fade length. With both fades
      // at 100 m, a point 25 m from the start gets 0.75 and one 40 m before the end gets 0.6. On a
      // short node the stronger of the two wins.
      if (fromStart < fadeStart) g = (fadeStart - fromStart) / fadeStart;
      if (fadeEnd > 0 && toEnd < fadeEnd) g = std::max(g, 1 - toEnd / fadeEnd);
      colour(0.0f, static_cast<float>(g), 0.0f);
    }
    // Points are skipped after the colour is set, so an outside section still passes its colours
    // on but adds no vertex.
    if (outside) continue;
    WorldPosition point;
    if (!pointAt(k, static_cast<float>(s), point)) break;
    float x = 0;
    float y = 0;
    ViewOf(frame, point, x, y);
    vertex(x, y);
  }
  if (fade) colour(0.0f, 0.0f, 0.0f);
}

// The section's point at a distance in its tile, as the track walks give it.
bool SectionPoint(const TrVectorSection& section, float distance, WorldPosition& point) {
  TrackPosition at;
  // SectionPointAt returns true on failure, the reverse of this function.
  if (SectionPointAt(section, distance, at)) return false;
  // The section's own tile is used, in the same way as the sample cache does it, so that walks and
  // the track layer put a point in the same place.
  at.position.tileX = section.tileX;
  at.position.tileZ = section.tileZ;
  point = at.position;
  return true;
}

// The sprites and fonts of the frame; a resource that did not load draws nothing.
void Sprite(ConsoleSprite sprite, double x, double y, double width, double height, const SpriteCell& cell) {
  const std::uint32_t texture = consoleResources.textures[sprite];
  if (texture == 0) return;
  DrawSprite(texture, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
             static_cast<float>(height), cell);
}

// Sprites of one texture drawn one after another as one run of quads: the
// picture of drawing each with DrawSprite, as blending goes quad by quad in
// their order, with the texture and blending set once for the run. Between
// the quads only the current colour may change (glColor*); any other GL call
// waits for End().
class SpriteRun {
 public:
  SpriteRun() = default;
  SpriteRun(const SpriteRun&) = delete;
  SpriteRun& operator=(const SpriteRun&) = delete;
  // Closing in the destructor means that a layer's function cannot return with glBegin open, which
  // would break the GL calls that follow, glEndList among them.
  ~SpriteRun() { End(); }

  void Add(ConsoleSprite sprite, double x, double y, double width, double height, const SpriteCell& cell) {
    const std::uint32_t texture = consoleResources.textures[sprite];
    if (texture == 0) return;
    // A run lasts while the texture stays the same. Another texture has to close it first, because
    // binding is not allowed between glBegin and glEnd.
    if (texture != texture_) {
      End();
      // As DrawSprite sets it up.
      glEnable(GL_TEXTURE_2D);
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      // The mask is read before alpha writes are turned off, so that End can put back what the
      // caller had.
      glGetBooleanv(GL_COLOR_WRITEMASK, mask_);
      glColorMask(mask_[0], mask_[1], mask_[2], GL_FALSE);
      glBindTexture(GL_TEXTURE_2D, texture);
      glBegin(GL_QUADS);
      texture_ = texture;
    }
    const auto fx = static_cast<float>(x);
    const auto fy = static_cast<float>(y);
    const auto fw = static_cast<float>(width);
    const auto fh = static_cast<float>(height);
    glTexCoord2f(cell.s0, cell.t0);
    glVertex2f(fx, fy);
    glTexCoord2f(cell.s0, cell.t1);
    glVertex2f(fx, fy + fh);
    glTexCoord2f(cell.s1, cell.t1);
    glVertex2f(fx + fw, fy + fh);
    glTexCoord2f(cell.s1, cell.t0);
    glVertex2f(fx + fw, fy);
  }

  // Leaves the state as DrawSprite leaves it.
  void End() {
    if (texture_ == 0) return;
    // glEnd must come first, since the state calls below are invalid inside a run. Setting
    // texture_ to 0 makes a second End, such as the destructor's, do nothing.
    glEnd();
    glColorMask(mask_[0], mask_[1], mask_[2], mask_[3]);
    glDisable(GL_TEXTURE_2D);
    texture_ = 0;
  }

 private:
  std::uint32_t texture_ = 0;  // 0: no run open
  GLboolean mask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
};

// A sprite of w x h centred on a world position.
void SpriteCentred(const MapFrame& frame, ConsoleSprite sprite, const WorldPosition& p, double w, double h,
                   const SpriteCell& cell) {
  float x = 0;
  float y = 0;
  ViewOf(frame, p, x, y);
  // x and y are the sprite's corner with the smallest coordinates, so half the size is taken off
  // to centre it.
  Sprite(sprite, x - w / 2, y - h / 2, w, h, cell);
}

void Print(ConsoleFont font, std::u16string_view text, double x, double y) {
  if (const Font3D* f = consoleResources.fonts[font].get()) f->PrintW(text, static_cast<float>(x), static_cast<float>(y), 0);
}

void Print8(ConsoleFont font, std::string_view text, double x, double y) {
  if (const Font3D* f = consoleResources.fonts[font].get()) f->PrintA(text, static_cast<float>(x), static_cast<float>(y), 0);
}

// DrawSignalLabel in the colour the caller has set, which a list being made
// cannot ask GL for.
void DrawSignalLabelIn(const GLfloat (&colour)[4], const SignalData& data, float x, float y, float w, float h) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // The plate takes 0.7 of the caller's alpha and the text takes all of it: for a signal at 0.3
  // the plate is at 0.21 and the name at 0.3.
  glColor4f(1, 1, 1, 0.7f * colour[3]);
  glBegin(GL_QUADS);
  glVertex2f(x, y);
  glVertex2f(x + w, y);
  glVertex2f(x + w, y - h);
  glVertex2f(x, y - h);
  glEnd();
  if (!data.name.empty()) {
    glColor4f(0, 0, 0, colour[3]);
    // The name is centred by assuming that a character is a quarter of the plate wide. Four
    // characters begin at x, two begin a quarter of the width further in.
    Print(kFontArialBold12, data.name, x + w / 2 - w * static_cast<float>(data.name.size()) / 8, y - 0.02f * h);
  }
  // The caller's colour is put back by value, as nothing was pushed.
  glColor4fv(colour);
  glDisable(GL_BLEND);
}

// A point of its own size and colour; the walk's colour and size stay.
void MarkNode(const TDBNode* node, const MapFrame& frame, float size, float r, float g, float b) {
  // The attribute stack lets a mark be made in the middle of a walk without the walk knowing its
  // own colour or point size.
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
  // An index past the end gives null, so a selected branch that the node does not have ends a walk
  // instead of reading outside the list.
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

// Cuts the far side of the range as the walk sees it: the upper end for direction 1, the lower end
// for direction 0. A cut never widens the range.
void CutRangeAt(std::uint8_t d, float offset, float& a, float& b) {
  if (d == 1)
    b = std::min(b, offset);
  else
    a = std::max(a, offset);
}

// The junction whose setting GetJunctionSelectingNode reads for that end of
// a vector node, or null.
const TDBNode* JunctionLinkedAt(const TDBNode* vectorNode, bool end) {
  const TrPin* link = PinOf(end ? vectorNode->outPins : vectorNode->inPins, 0);
  // Unlike GetJunctionSelectingNode, this gives the junction whichever branch is set. The list's
  // key must watch the junctions that do not select the node now, since throwing one of them turns
  // a fade on.
  if (!link || !link->node || link->direction != 0 || link->node->type != kNodeJunction) return nullptr;
  return link->node;
}

// The track layer into its batch, and the junctions whose settings it shows.
void MakeTrack(const MapFrame& frame, bool fades) {
  PainterBatch& batch = layerLists.trackBatch;
  std::vector<const TDBNode*>& junctions = layerLists.trackJunctions;
  batch.Clear();
  junctions.clear();
  auto selecting = [&junctions](const TDBNode* vectorNode, bool end) {
    // The junction is recorded before its setting is asked, so a "no" is watched as closely as a
    // "yes". One junction can be recorded several times, which only lengthens the key.
    if (const TDBNode* junction = JunctionLinkedAt(vectorNode, end)) junctions.push_back(junction);
    return GetJunctionSelectingNode(vectorNode, end) != nullptr;
  };
  TrackSampleCache& samples = layerLists.trackSamples;
  // Must come before FirstSection and Point below, since it numbers the sections for the present
  // nodes and step.
  samples.Use(trackNodes, std::max(consoleView.scale, 10.0) * 64 / frame.formHeight);
  ForNearView(grids.nodes, frame, trackNodes.size(), [&](std::uint32_t n) {
    const TDBNode& node = trackNodes[n];
    if (node.sections.empty()) return;
    const double d = std::sqrt(PlaneDistanceSq(SectionLocation(node.sections[0]), frame.view.centre));
    // The node's length is taken off the distance, as its track may run toward the view. A node
    // 5000 m away and 3000 m long counts as 2000 m away and is kept for a radius of 2500 m.
    const double beyond = std::max(d - (node.type == kNodeVector ? node.length : 0.0), 0.0);
    if (beyond * beyond > frame.radiusSq) return;
    if (node.type == kNodeVector) {
      float fadeStart = 0;
      float fadeEnd = 0;
      if (fades) {
        // The end next to a junction set toward this node fades to green over 100 m; an end that
        // is not selected keeps 0 and stays black.
        if (selecting(&node, false)) fadeStart = 100;
        if (selecting(&node, true)) fadeEnd = 100;
      }
      batch.BeginStrip();
      float along = 0;
      // The number must advance with each section, drawn or not, because the cache finds its slot
      // by it.
      std::uint32_t number = samples.FirstSection(n);
      for (const TrVectorSection& section : node.sections) {
        const TrackSection* trackSection = GetSectionOf(section);
        SampleTrackVector(section, *trackSection, frame, fadeStart, along, fadeEnd, node.length, -1, -1,
                          [&batch](float r, float g, float b) { batch.Colour(r, g, b); },
                          [&batch](float x, float y) { batch.Vertex(x, y); },
                          [&](std::uint32_t k, float, WorldPosition& point) {
                            return samples.Point(number, section, trackSection->length, k, point);
                          });
        along += trackSection->length;
        ++number;
      }
      batch.EndStrip();
    } else if (node.type == kNodeJunction || node.type == kNodeEnd) {
      // The end of a short stub behind a junction set toward it shows green.
      const TrPin* link = node.type == kNodeEnd ? PinOf(node.inPins, 0) : nullptr;
      // Stubs shorter than 100 m are too short for a clear fade, so their end point carries the
      // colour. The link's direction picks the end of the stub that lies away from this end node,
      // where the junction would be.
      const bool green = consoleLayers.btJuncExit && link && link->node && link->node->type == kNodeVector &&
                         link->node->length < 100 && selecting(link->node, link->direction != 0);
      if (green) batch.Colour(0, 1, 0);
      float x = 0;
      float y = 0;
      ViewOf(frame, SectionLocation(node.sections[0]), x, y);
      batch.Point(x, y);
      // The batch keeps its colour for the next primitive, so a green end point must not tint the
      // junction point that may follow.
      if (node.type == kNodeEnd) batch.Colour(0, 0, 0);
    }
  });
}

// Drawn in two calls with the picture of drawing node by node: each vector
// node one line strip, each junction and end node one point.
void DrawTrack(const MapFrame& frame) {
  const bool fades = consoleLayers.btJuncExit && mapHighlights.hoveredJunction == nullptr;  // and no train in path mode
  auto keyOf = [&](MapListKey& key) {
    AddViewKey(frame, key);
    key.Add(std::uint64_t{fades} << 1 | consoleLayers.btJuncExit);
    // The junctions are those of the last making. MapList::Draw asks for the key again after
    // MakeTrack has refilled the list, so the stored key fits the new picture.
    for (const TDBNode* junction : layerLists.trackJunctions) key.Add(std::uint64_t{junction->selectedBranch});
  };
  layerLists.track.Draw(keyOf, [&] {
    MakeTrack(frame, fades);
    layerLists.trackBatch.Draw();
    // Drawing with a colour array leaves GL's current colour undefined. Setting it inside the list
    // means that replaying the list leaves black as well.
    glColor3f(0, 0, 0);
  });
}

// The authority of every train on the track but the one in path mode, from
// its leading end to the finish sprite at the path's end.
void DrawTrainPaths(const MapFrame& frame) {
  const MultTrain* pathTrain = mapHighlights.pathTrain;
  // While one train is in path mode the others' paths turn pale red, so that its own green path
  // stands out.
  if (pathTrain)
    glColor3f(1, 0.7f, 0.7f);
  else
    glColor3f(0, 1, 0);
  glPointSize(5);
  for (const MultTrain* train = trainList; train; train = train->next) {
    if ((train->flags & kTrainOnTrack) == 0 || !train->path || train == pathTrain) continue;
    const TrPathNode* last = TrPathTail(*train->path);
    if (!last) continue;
    const bool tailLeads = (train->flags & kTrainTailLeads) != 0;
    const TrackPosition& lead = tailLeads ? train->tail : train->head;
    // A position's direction is used as it is at the tail and reversed at the head, so that the
    // walk leads away from the train at either end.
    const std::uint8_t d = tailLeads ? lead.direction : (lead.direction == 0 ? 1 : 0);
    DrawTrackPath(lead.node, d, kPathNodeLimit, lead.nodeOffset, frame, &last->position);
    float x = 0;
    float y = 0;
    ViewOf(frame, last->position.position, x, y);
    // Half of the sprite's nominal size of 0.025 by 0.01, which centres it on the path's end when
    // u and a are 1.
    x -= 0.0125f;
    y -= 0.005f;
    // The window spans -1 to 1. The margin of 0.1 keeps a sprite that is partly visible at the
    // edge.
    if (x > -1.1f && x < 1.1f && y > -1.1f && y < 1.1f) {
      glPushAttrib(GL_CURRENT_BIT);
      glColor3f(1, 1, 1);
      Sprite(kSpriteFinish, x, y, 0.025 * frame.u, 0.01 * frame.u / frame.a, kWholeSprite);
      glPopAttrib();
    }
  }
}

// The junctions of every path of a waiting route setting, blinking red.
void DrawRouteSettings(const MapFrame& frame) {
  // Two frames off, two frames on: counter values 0 and 1 draw nothing, 2 and 3 draw, and so on up
  // to 18, which draws.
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
  // Counted after both parts have used it, and not at all when the layer is switched off above.
  if (++blinkCounter >= kBlinkPeriod) blinkCounter = 0;
}

void MakePlatforms(const MapFrame& frame) {
  glColor3f(1, 1, 1);
  SpriteRun sprites;
  const double w = 0.025 * frame.u;
  const double spriteWidth = 0.8 * w;
  // Dividing a height by frame.a makes up for the panel's shape: GL units run from -1 to 1 both
  // ways, so equal numbers would look stretched on a panel that is not square.
  const double spriteHeight = w / frame.a;
  ForNearView(grids.platforms, frame, trackItems.size(), [&](std::uint32_t i) {
    const TrackItem* entry = trackItems[i].get();
    if (!entry || (entry->kind != kItemPlatform && entry->kind != kItemSiding)) return;
    const auto& item = static_cast<const PlatformItem&>(*entry);
    const WorldPosition p = ItemLocation(item);
    if (!WithinFrame(frame, p)) return;
    const bool platform = item.kind == kItemPlatform;
    float vx = 0;
    float vy = 0;
    ViewOf(frame, p, vx, vy);
    const double left = vx - spriteWidth / 2;
    const double top = vy - spriteHeight / 2;
    sprites.Add(kSpritePlatf, left, top, spriteWidth, spriteHeight, platform ? kPlatformCell : kSidingCell);
    if (consoleView.scale < 5 && !item.name.empty()) {
      // Printing makes GL calls that may not stand inside the open run. The next platform opens a
      // new run by itself.
      sprites.End();
      if (platform)
        glColor3f(0, 0, 0.7f);
      else
        glColor3f(0.5f, 0.5f, 0);
      Print(kFontTimesNewRoman14, item.name, left, top - spriteHeight / 2 - 0.005);
      // White again, because the current colour tints the next sprite.
      glColor3f(1, 1, 1);
    }
  });
}

void DrawPlatforms(const MapFrame& frame) {
  if (consoleView.scale >= 250 || !consoleLayers.btPlatf) return;
  // The key covers the view and the addresses of the tables, not the items' names or kinds.
  layerLists.platforms.Draw([&](MapListKey& key) { AddViewKey(frame, key); }, [&] { MakePlatforms(frame); });
}

// The signal units in view into the list, and which they are.
void MakeSignals(const MapFrame& frame) {
  const double scale = consoleView.scale;
  std::vector<const SignalUnit*>& shown = layerLists.signalsShown;
  // Rebuilt together with the picture, so that the key taken after making speaks of exactly the
  // units that were drawn.
  shown.clear();
  glColor3f(1, 1, 1);
  SpriteRun sprites;
  const double u = frame.u;
  const double a = frame.a;
  ForNearView(grids.signalUnits, frame, std::min<std::size_t>(signalUnitCount, signalUnits.size()), [&](std::uint32_t i) {
    SignalUnit& unit = signalUnits[i];
    if (unit.headCount == 0 || unit.heads[0] == nullptr) return;
    const WorldPosition p = ItemLocation(*unit.heads[0]);
    if (!WithinFrame(frame, p)) return;
    shown.push_back(&unit);
    float vx = 0;
    float vy = 0;
    ViewOf(frame, p, vx, vy);
    const double x = vx - 0.025;
    const double y = vy - 0.05;
    // Added before the signal's own sprite, so the circle lies under it.
    if (&unit == mapHighlights.hoveredSignalUnit)
      sprites.Add(kSpriteCircle, x, y, 0.05 * u, 0.05 * u / a, kWholeSprite);
    const bool translucent = unit.mainFunctionType != 1;
    // Kept in a variable because a list under construction cannot be asked for its colour; the
    // label needs it to restore the tint.
    const GLfloat colour[4] = {1, 1, 1, translucent ? 0.3f : 1.0f};
    if (translucent) glColor4fv(colour);
    // A negative control mode is raised to 0 first, since converting a negative float to an
    // unsigned integer is undefined.
    sprites.Add(kSpriteSig, x, y, 0.05 * u, 0.05 * u / a,
                SignalCell(unit.aspect, static_cast<std::uint32_t>(std::max(unit.controlMode, 0.0f))));
    const SignalData* data = GetSignalData(&unit);
    const bool label = scale < 60 && consoleLayers.btSigName && data && !data->name.empty();
    const bool arrow = scale < 40 && data;
    const bool entrance = editorMode != 0 && data && (data->flags & kSignalDataEntrance) != 0;
    // Label, arrow and letter all need GL calls that are not allowed inside the run, so it is
    // closed once for whichever of them follows. A signal without them leaves the run open for the
    // next unit.
    if (label || arrow || entrance) sprites.End();
    if (label)
      DrawSignalLabelIn(colour, *data, static_cast<float>(x), static_cast<float>(y), static_cast<float>(0.05 * u),
                        static_cast<float>(0.02 * u / a));
    // Back to opaque before the arrow and before the next unit, which sets a colour only when it
    // is translucent itself. A colour change is allowed even while the run is open.
    if (translucent) glColor4f(1, 1, 1, 1);
    if (arrow) {
      glMatrixMode(GL_MODELVIEW);
      glPushMatrix();
      glTranslatef(vx, vy, 0);
      // The call nearest to the vertices acts first: the arrow is shifted, then turned, then
      // squeezed for the panel's shape and last moved to the signal. Squeezing after the turn
      // keeps the arrow's form at any angle.
      glScalef(1, static_cast<float>(1 / a), 1);
      glRotatef(data->displayAngle, 0, 0, 1);
      glTranslatef(0, static_cast<float>(-0.015 / u), 0);
      Sprite(kSpriteArrow, -0.02 * u, -0.025 * u, 0.04 * u, 0.025 * u, kWholeSprite);
      glPopMatrix();
    }
    if (entrance) {
      glColor4f(1, 0.1f, 0.1f, 1);
      Print8(kFontArial16, "E", x + 0.05, y + 0.025);
      glColor3f(1, 1, 1);
    }
  });
}

// Made again when a unit in view shows another aspect, mode or name.
void DrawSignals(const MapFrame& frame) {
  if (consoleView.scale >= 1500 || !consoleLayers.btSigShow) return;
  auto keyOf = [&](MapListKey& key) {
    AddViewKey(frame, key);
    // The editor flag counts as on or off, so switching between two nonzero editor modes does not
    // remake the list.
    key.Add(std::uint64_t{consoleLayers.btSigName} << 8 | (editorMode != 0 ? 1u : 0u));
    key.Add(mapHighlights.hoveredSignalUnit);
    // The units come from the last making. A unit that enters the view needs no entry here,
    // because the view words in the key have changed by then.
    for (const SignalUnit* unit : layerLists.signalsShown) {
      // Three values share a word: the aspect from bit 32, the function type from bit 16 and the
      // head count below.
      key.Add(std::uint64_t{unit->aspect} << 32 | std::uint64_t{unit->mainFunctionType} << 16 | unit->headCount);
      key.Add(static_cast<double>(unit->controlMode));
      key.Add(unit->heads[0]);
      const SignalData* data = GetSignalData(unit);
      // The pointer is added even when null, so gaining or losing its data changes the key.
      key.Add(data);
      if (!data) continue;
      key.Add(std::uint64_t{data->flags} << 32 | std::bit_cast<std::uint32_t>(data->displayAngle));
      key.Add(data->name);
    }
  };
  layerLists.signalSprites.Draw(keyOf, [&] { MakeSignals(frame); });
}

void TrainColour(const MultTrain& train) {
  // The placing colour goes before the type's colour, so a train being laid is told apart whatever
  // its type.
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
  // The colour buffer group holds the blend state and the colour mask, so one pop undoes all that
  // is set here.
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

// The weather area's circle: (sin, cos) of every 10 degrees, rounded to three decimals.
struct CirclePoint {
  double s, c;
};
const std::array<CirclePoint, 37>& WeatherCircle() {
  static const std::array<CirclePoint, 37> table = [] {
    // 37 points for 36 steps: the last one, at 360 degrees, repeats the first and closes a
    // triangle fan. At 30 degrees the entry is (0.5, 0.866).
    std::array<CirclePoint, 37> points{};
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double a = static_cast<double>(i) * 10 * std::numbers::pi / 180;
      points[i] = {std::round(std::sin(a) * 1000) / 1000, std::round(std::cos(a) * 1000) / 1000};
    }
    return points;
  }();
  return table;
}

// A table point at radius r_m around the centre: sin added to x, cos to z.
void CircleVertex(const MapFrame& frame, const WorldPosition& centre, const CirclePoint& point, double r_m) {
  WorldPosition p = centre;
  p.x = static_cast<float>(p.x + point.s * r_m);
  p.z = static_cast<float>(p.z + point.c * r_m);
  float x = 0;
  float y = 0;
  ViewOf(frame, p, x, y);
  glVertex2f(x, y);
}

void WeatherFan(const MapFrame& frame, const WorldPosition& centre, double r_m) {
  float x = 0;
  float y = 0;
  ViewOf(frame, centre, x, y);
  // The centre comes first, as a fan joins its first vertex with each following pair.
  glBegin(GL_TRIANGLE_FAN);
  glVertex2f(x, y);
  for (const CirclePoint& point : WeatherCircle()) CircleVertex(frame, centre, point, r_m);
  glEnd();
}

// Layer 6: the area being placed at the cursor, or at the pointer while it is
// not put down; every other area at its own position.
void DrawWeatherAreas(const MapFrame& frame) {
  if (!consoleLayers.btWeather) return;
  glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
  const MultWeatherArea* placing = mapHighlights.placingWeatherArea;
  for (const MultWeatherArea* area = weatherAreas; area != nullptr; area = area->next) {
    // The area being placed is left out here and drawn after the others, so it lies on top of
    // them.
    if (area != placing) DrawWeatherArea(*area, nullptr, area == mapHighlights.hoveredWeatherArea, frame);
  }
  if (placing != nullptr) {
    // With the cursor unset the area follows the saved pointer position and is not shown as
    // hovered.
    if (WeatherCursorUnset(mapHighlights.cursorPosition))
      DrawWeatherArea(*placing, &mapHighlights.savedPosition.position, false, frame);
    else
      DrawWeatherArea(*placing, &mapHighlights.cursorPosition.position, placing == mapHighlights.hoveredWeatherArea,
                      frame);
  }
  glPopAttrib();
}


void MakeStationNames(const MapFrame& frame) {
  glColor3f(0, 0, 0);
  for (const StationMarker* marker = stationMarkers; marker; marker = marker->next) {
    // Bigger stations stay named further out: one platform shows its name below scale 300, three
    // below 900.
    if (marker->platformCount * 300.0 <= consoleView.scale || !WithinFrame(frame, marker->position)) continue;
    float x = 0;
    float y = 0;
    ViewOf(frame, marker->position, x, y);
    Print(kFontArial16, marker->name, x + 0.03, y - 0.03);
  }
}

void DrawStationNames(const MapFrame& frame) {
  if (consoleView.scale >= 2500 || !consoleLayers.btStations) return;
  layerLists.stationNames.Draw([&](MapListKey& key) { AddViewKey(frame, key); }, [&] { MakeStationNames(frame); });
}

// The trains on the track but the one being placed, culled by their tail
// and car 0's reach.
void DrawTrains(const MapFrame& frame) {
  if (!consoleLayers.btShowTrains) return;
  for (const MultTrain* train = trainList; train != nullptr; train = train->next) {
    if ((train->flags & kTrainOnTrack) == 0 || train == mapHighlights.placingTrain || train->carCount == 0) continue;
    // Distance to the tail less car 0's offset from it and 50 m to spare, so a long train whose
    // tail is out of view is still drawn. Trains without cars are skipped above, as cars[0] is
    // read here.
    const double d = std::sqrt(PlaneDistanceSq(train->tail.position, frame.view.centre)) -
                     (train->cars[0]->offset + 50);
    const double beyond = std::max(d, 0.0);
    if (beyond * beyond < frame.radiusSq) DrawTrain(*train, frame);
  }
}

// The players whose position is known, each at his car (or where he says he
// is); skipped for this frame when the player list is busy for 300 ms.
void DrawPlayersLayer(const MapFrame& frame) {
  // The wait is the last test, so none of the earlier exits holds the semaphore, and after a
  // timeout there is nothing to release.
  if (consoleView.scale >= 1500 || !consoleLayers.btPlShow || activePlayers == nullptr ||
      playerListInUse.load() != 0 || playerSemaphore == nullptr || !playerSemaphore->Wait(kPlayerLayerWaitMs))
    return;
  const double w = 0.06 * frame.u;
  for (const Player* player = activePlayers; player != nullptr; player = player->next) {
    if ((player->flags & kPlayerPositionKnown) == 0) continue;
    float x = 0;
    float y = 0;
    ViewOf(frame, GetPlayerDrawPos(*player), x, y);
    if (player->ready != 0)
      glColor4f(1, 1, 1, 1);
    else
      glColor4f(0.2f, 0.2f, 0.2f, 0.75f);
    Sprite(kSpritePerson, x, y, 0.6 * w, w / frame.a, kWholeSprite);
    if (consoleView.scale < 500) {
      glColor4f(0.9f, 0.3f, 0.3f, 1);
      Print(kFontArial16, PlayerName(*player), x, y - 0.01);
    }
    glColor4f(1, 1, 1, 1);
  }
  // Pairs with the wait above. A return added inside the loop would leave the player list locked
  // for the next user.
  playerSemaphore->Release();
}

// Without a train in path mode: the way ahead of the hovered junction.
void DrawHoveredJunction(const MapFrame& frame) {
  TDBNode* junction = mapHighlights.hoveredJunction;
  if (!junction) return;
  glColor3f(0, 1, 0);
  glPointSize(5);
  // Direction 1 leaves by the junction's selected branch; with Ctrl held, 0 leaves by its single
  // side.
  DrawTrackPath(junction, frame.ctrlHeld ? 0 : 1, kHoverPathNodeLimit, 0, frame, nullptr);
  MarkHoveredJunction(junction, frame);
}

// The train being placed: laid, as a train; else its outline at the cursor.
void DrawTrainBeingPlaced(const MapFrame& frame) {
  const MultTrain* train = mapHighlights.placingTrain;
  if (!train) return;
  // A tail with a node means that the train is already laid on the track. Before that its cars
  // have no positions, and the outline is worked out from the cursor.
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
  // Ctrl swaps the ends: a train whose tail leads starts from its tail, and from its head while
  // Ctrl is held.
  const bool fromTail = ((train.flags & kTrainTailLeads) != 0) != frame.ctrlHeld;
  const TrackPosition& start = fromTail ? train.tail : train.head;
  const std::uint8_t d = fromTail ? start.direction : start.direction ^ 1;
  // Without a cursor on the track the walk has no end and runs until a car, a contrary junction, a
  // track end or the node limit stops it.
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
  // The path being edited goes before a highlighted one.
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
      // Until the second point is set, the cursor stands in for it, so the station track follows
      // the pointer.
      const TrackPosition& end = point->point2.node ? point->point2 : cursor;
      glColor3f(0.3f, 1, 0.3f);
      glLineWidth(3);
      DrawTrackPath(point->point1.node, point->point1.direction == 0 ? 1 : 0, kPathNodeLimit,
                    point->point1.nodeOffset, frame, &end);
      // Back to the frame's usual width, which the drawing after this relies on.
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
  // glClear obeys the colour mask, so this clear writes alpha alone and leaves the picture's
  // colours. The pop brings back the mask and the clear colour.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glPopAttrib();
}

}  // namespace

std::u16string LoadConsoleResources() {
  // Freed first, so that loading again does not leak the textures and lists of the earlier load.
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
  // Deleting lists and textures needs the console's GL context to be current.
  for (MapList* list : {&layerLists.track, &layerLists.platforms, &layerLists.signalSprites, &layerLists.stationNames})
    list->Free();
  ForgetShownRecords();
  for (std::uint32_t& texture : consoleResources.textures) {
    if (texture != 0) {
      const GLuint name = texture;
      glDeleteTextures(1, &name);
    }
    // Zeroed so that a second call does not delete names that GL may have given to something else
    // by then.
    texture = 0;
  }
  for (auto& font : consoleResources.fonts) font.reset();
}

MapFrame MakeMapFrame(int panelWidth, int panelHeight, bool ctrlHeld) {
  MapFrame frame;
  // A panel without size counts as 1 by 1, which avoids dividing by zero below.
  frame.W = panelWidth > 0 ? panelWidth : 1;
  frame.H = panelHeight > 0 ? panelHeight : 1;
  frame.view = ConsoleViewFrame(frame.W, frame.H);
  const double half = std::max(frame.view.halfW, frame.view.halfH);
  // The circle around a square with the longer half side: a half side of 1000 m gives a radius of
  // about 1414 m, so the view's corners lie inside.
  frame.radiusSq = 2 * half * half;
  // Keeps sprites the same size in pixels: a panel 1041 wide gives 1, and one 2082 wide gives 0.5,
  // as a GL unit then covers twice the pixels.
  frame.u = 1041.0 / frame.W;
  frame.a = frame.H / frame.W;
  frame.formHeight = frame.H + kFormExtraHeight;
  frame.ctrlHeld = ctrlHeld;
  return frame;
}

// Draws the layers from bottom to top; outside the track's batch, whatever comes later covers what
// came before. The point size and line width set here are the defaults that the layers use and go
// back to.
void DrawConsoleFrame(const MapFrame& frame) {
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(0, 0, 0);
  glPointSize(5);
  glLineWidth(2);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Moves the drawing plane, z = 0, into the depth range of the projection. PainterBatch's depths
  // are chosen for this shift.
  glTranslatef(0, 0, -0.5f);

  DrawTrack(frame);
  DrawTrainPathsAndRouteSettings(frame);
  DrawPlatforms(frame);
  DrawSignals(frame);
  DrawWeatherAreas(frame);
  DrawTrains(frame);
  DrawStationNames(frame);
  DrawPlayersLayer(frame);
  DrawTrainBeingPlaced(frame);
  // Path mode draws the hovered junction itself, so just one of the two runs.
  if (mapHighlights.pathTrain)
    DrawPathMode(frame);
  else
    DrawHoveredJunction(frame);
  DrawRoutePath(frame);
  DrawRoutePointMarkers(frame);

  // Comes last, because blending in the layers above can change the alpha.
  SetOpaqueAlpha();
}

void DrawConsole() {
  // Asks for a repaint and returns; the frame is drawn later from the event loop. Without an
  // active panel nothing happens.
  if (ConsolePanel* panel = ActiveConsolePanel()) panel->update();
}

void InvalidateMapLists() {
  for (MapList* list : {&layerLists.track, &layerLists.platforms, &layerLists.signalSprites, &layerLists.stationNames})
    list->Invalidate();
  ForgetShownRecords();
  // The cache tells routes apart by address and count, which a reloaded route could repeat.
  // Clearing it, and the grids' key below, forces both to be made again.
  layerLists.trackSamples.Clear();
  grids.route.Clear();
}

std::int32_t MapBlinkCounter() { return blinkCounter; }

WorldPosition GetPlayerDrawPos(const Player& player) {
  if (player.reportedTrainId != 0) {
    // A reported train that cannot be found, or lacks the reported car, falls back to the player's
    // own position.
    if (const MultTrain* train = FindTrainById(player.reportedTrainId, trainList)) {
      if (const MultWagon* car = TrainGetCar(*train, player.reportedValue)) return car->position.position;
    }
  }
  return player.firstPosition;
}

TDBNode* GetJunctionSelectingNode(const TDBNode* vectorNode, bool end) {
  if (!vectorNode) return nullptr;
  const TrPin* link = PinOf(end ? vectorNode->outPins : vectorNode->inPins, 0);
  // Only a link of direction 0 counts, where the vector node would be one of the junction's
  // branches.
  if (!link || !link->node || link->direction != 0 || link->node->type != kNodeJunction) return nullptr;
  TDBNode* junction = link->node;
  const TrPin* selected = PinOf(junction->outPins, junction->selectedBranch);
  // The junction is returned only while its selected branch leads back to this node; a branch
  // index outside the pins gives null.
  return selected && selected->node == vectorNode ? junction : nullptr;
}

void DrawTrackVector(const TrVectorSection& section, const TrackSection& trackSection, const MapFrame& frame,
                     float fadeStart, float along, float fadeEnd, float nodeLength, float startOffset,
                     float endOffset) {
  // The caller opens and closes the line strip, so several sections can form one line. Points are
  // worked out directly from the distance here, as walks may start at offsets that the sample
  // cache does not hold.
  SampleTrackVector(
      section, trackSection, frame, fadeStart, along, fadeEnd, nodeLength, startOffset, endOffset,
      [](float r, float g, float b) { glColor3f(r, g, b); }, [](float x, float y) { glVertex2f(x, y); },
      [&section](std::uint32_t, float distance, WorldPosition& point) { return SectionPoint(section, distance, point); });
}

void DrawJunctionNode(const TDBNode* node, const MapFrame& frame) {
  if (!node || node->sections.empty()) return;
  float x = 0;
  float y = 0;
  ViewOf(frame, SectionLocation(node->sections[0]), x, y);
  glBegin(GL_POINTS);
  // The point takes the caller's size and colour. glPointSize may not be called after glBegin, so
  // MarkNode sets it beforehand.
  glVertex2f(x, y);
  glEnd();
}

void DrawEndNode(const TDBNode* node, const MapFrame& frame) { DrawJunctionNode(node, frame); }

// Follows the track node by node, drawing as it goes. Direction 1 leaves a node by its out pins, 0
// by its in pins. The limit counts nodes and ends a walk on a loop.
void DrawTrackPath(TDBNode* node, std::uint8_t d, std::int32_t limit, float startOffset, const MapFrame& frame,
                   const TrackPosition* end) {
  bool first = true;
  const TDBNode* previous = nullptr;
  while (node && limit != 0) {
    const TrPin* link = nullptr;
    if (node->type == kNodeJunction) {
      // Entering from a branch is possible only if that branch is selected. The first node is
      // exempt, since the walk did not come from anywhere.
      if (d == 0 && !first) {
        const TrPin* selected = PinOf(node->outPins, node->selectedBranch);
        if (!selected || selected->node != previous) {
          // Trailing through points set against the walk.
          MarkNode(node, frame, 10, 1, 1, 0);
          return;
        }
      }
      DrawJunctionNode(node, frame);
      // From the single side the selected branch leads on; from a branch there is just the one way
      // out.
      link = d == 1 ? PinOf(node->outPins, node->selectedBranch) : PinOf(node->inPins, 0);
    } else if (node->type == kNodeEnd) {
      DrawEndNode(node, frame);
      return;
    } else {
      float a = 0;
      float b = 0;
      WalkRange(*node, d, first, startOffset, a, b);
      bool stop = false;
      // The end is recognised by its node, wherever the walk meets it, and the range is cut at its
      // offset.
      if (end && end->node == node) {
        CutRangeAt(d, end->nodeOffset, a, b);
        stop = true;
      }
      // Each car inside the range cuts it, so the nearest one ahead remains: in direction 1 over
      // [0, 300], cars at 200 and 120 leave [0, 120]. A car exactly at the starting offset does
      // not count, so the walk can begin at a train's end.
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
      // Drawn even when the walk stops here, which shows the track up to the obstacle.
      DrawNodeRange(*node, frame, a, b);
      if (stop) return;
      link = PinOf(d == 1 ? node->outPins : node->inPins, 0);
    }
    if (!link) return;
    // Remembered for the next junction, which checks that its setting leads back to this node.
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
  // A path without stored junction points shows the way that the junctions are set now, using the
  // ordinary walk.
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
      // The stored points must match the junctions in the order the walk meets them. A different
      // junction, or more junctions than points, marks the break in red.
      if (next >= path.points.size() || path.points[next].node != node) {
        MarkNode(node, frame, 15, 1, 0, 0);  // the path is broken here
        break;
      }
      DrawJunctionNode(node, frame);
      // The branch comes from the stored path, not from the junction's present setting, so the
      // route shows as planned even while its junctions are set otherwise.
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
      // The node that holds the route's end is drawn up to the end's offset, and the walk stops
      // after it.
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

  // White, since the line's colour would tint the markers. They are drawn after the walk to lie
  // over its lines.
  glColor3f(1, 1, 1);
  const double w = 0.07 * frame.u;
  const double h = w / frame.a;
  if (start.node) SpriteCentred(frame, kSpritePoints, start.position, w, h, kPointStartCell);
  if (endMarker) SpriteCentred(frame, kSpritePoints, endMarker->position, w, h, kPointEndCell);
}

void DrawWeatherArea(const MultWeatherArea& area, const WorldPosition* position, bool hovered, const MapFrame& frame) {
  if (area.startMode != kWeatherStartArea) return;
  WorldPosition centre;
  if (position != nullptr) {
    centre = *position;
  } else {
    centre.tileX = area.tileX;
    centre.tileZ = area.tileZ;
    centre.x = area.x;
    centre.z = area.z;
  }
  constexpr double kKilometre_m = 1000;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(0.1f, 0.1f, 0.5f, 0.2f);
  // The radii are in kilometres, the vertices in metres.
  WeatherFan(frame, centre, area.radius * kKilometre_m);
  // At least 1.024 km is added: a radius of 5 with no fade gives 6024 m.
  const double fadeRadius = (area.radius + std::max(area.fadeRadius, 1.024f)) * kKilometre_m;
  if (fadeRadius > 0) {
    glColor4f(0.1f, 0.1f, 0.5f, 0.4f);
    // The larger fan covers the inner circle as well, so the middle is tinted twice: alpha 0.2 and
    // then 0.4 leave 0.8 * 0.6 = 0.48 of the map's colour, against 0.6 in the outer ring.
    WeatherFan(frame, centre, fadeRadius);
  }
  const double outline_m = hovered ? 150 : 75;
  glBegin(GL_LINE_LOOP);
  const auto& circle = WeatherCircle();
  // A line loop closes itself, so the repeated last point is left out. This small ring marks the
  // centre and doubles its radius under the pointer.
  for (std::size_t i = 0; i + 1 < circle.size(); ++i) CircleVertex(frame, centre, circle[i], outline_m);
  glEnd();
  glDisable(GL_BLEND);
  if (area.name.empty()) return;
  glColor4f(0.9f, 0.9f, 1, 1);
  WorldPosition label = centre;
  // x shrinks toward the east, so the label starts 80 m to the right of the centre, or 155 m when
  // hovered.
  label.x = static_cast<float>(label.x - (outline_m + 5));  // east
  float x = 0;
  float y = 0;
  ViewOf(frame, label, x, y);
  Print(kFontBookAntiqua16, platform::FromWindows1251(area.name), x, y);
}

void DrawSignalLabel(const SignalData& data, float x, float y, float w, float h) {
  GLfloat colour[4] = {1, 1, 1, 1};
  // glGetFloatv runs at once even while a list is being compiled and would not see colours
  // recorded in it. MakeSignals therefore calls DrawSignalLabelIn with its own colour.
  glGetFloatv(GL_CURRENT_COLOR, colour);
  DrawSignalLabelIn(colour, data, x, y, w, h);
}

void DrawTrain(const MultTrain& train, const MapFrame& frame) {
  if (train.carCount == 0) return;
  const double scale = consoleView.scale;
  // At scale 10 a metre is 2 / 1280 = 0.0015625 units, so a 20 m car is about 0.031 long.
  const double k = 2.0 / (128 * scale);  // GL units per metre
  const bool trainName = !train.name.empty() && scale < 450 && consoleLayers.btTrainName;
  glPushAttrib(GL_CURRENT_BIT | GL_POINT_BIT | GL_LINE_BIT);
  TrainColour(train);
  // From scale 100 on, cars would be too small to tell apart, so the whole train is one dot at car
  // 0. This branch needs its own glPopAttrib before it returns.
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
    // A car without a node has no place on the track to draw it at.
    if (car.position.node == nullptr) continue;
    const bool head = i == headCar;
    const bool derailed = (car.flags & kCarDerailed) != 0;
    float x = 0;
    float y = 0;
    ViewOf(frame, car.position.position, x, y);
    glPushMatrix();
    glTranslatef(x, y, 0);
    // Scaled outside the rotation, so a car keeps its shape at any heading on a panel that is not
    // square.
    glScalef(1, aspect, 1);
    // The heading is in radians and glRotatef takes degrees. A car standing against the track's
    // direction is turned half round.
    const float degrees = static_cast<float>(car.position.heading * 180.0 / std::numbers::pi) + (car.position.direction != 0 ? 180.0f : 0.0f);
    glRotatef(degrees, 0, 0, 1);
    // Half extents: the head car is drawn 0.7 of its width to each side instead of 0.5, so it
    // stands out as broader.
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
      // The turn comes after the outline and the car's name, so it affects the arrow, the circle
      // and the train's name but not those.
      if ((train.flags & kTrainTailLeads) != 0) glRotatef(180, 0, 0, 1);
      Sprite(kSpriteArrow, -0.025, -0.02, 0.05, 0.04, kWholeSprite);
      if (&train == mapHighlights.hoveredTrain) Sprite(kSpriteCircle, -0.04, -0.04, 0.08, 0.08, kWholeSprite);
      glLineWidth(2);
      if (trainName) Print(kFontBookAntiqua16, train.name, 0.05, -0.05);
    }
    glPopMatrix();
    // Brings back the train's colour after the red, for the cars that follow.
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
  // Counts down to 0 inclusive; testing before the decrement keeps the unsigned counter from
  // wrapping inside the body.
  for (std::uint32_t n = train.carCount; n-- > 0;) {
    const MultWagon& car = *train.cars[n];
    // Offsets are measured from the tail, so the walker moves by differences: cars at 10, 25 and
    // 40 m need moves of 10, 15 and 15. When the track ends the rest is left out, and the outline
    // shows how much of the train fits.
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
