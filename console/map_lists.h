// What the map keeps from one frame to the next: the display lists of the
// layers that stay as they are (the track, the platforms, the signals, the
// station names), each with the key of what it shows; the batch that draws
// the track's many strips and points in two calls; and the points sampled
// along the track's sections.
//
// A frame's picture must not change by a pixel, so a list holds the view
// coordinates that the layer works out for the view: a list is made again
// when the view moves or zooms, and between such frames (the ticks,
// hovering, the other layers) it is only called.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "route/msts/world_position.h"

struct TDBNode;
struct TrVectorSection;

// What a layer's picture depends on, word by word: the view, the buttons, the
// state of the junctions or signals it shows.
class MapListKey {
 public:
  void Add(std::uint64_t word) { words_.push_back(word); }
  void Add(double value);
  void Add(const void* pointer);
  void Add(std::u16string_view text);
  void Clear() { words_.clear(); }
  bool operator==(const MapListKey& other) const = default;

 private:
  std::vector<std::uint64_t> words_;
};

// One layer's display list with the key it was made for. Needs the console's
// GL context.
class MapList {
 public:
  // Calls the list when the key that keyOf() gives is the one it was made
  // for. Otherwise the layer is drawn with make(): directly when the frame
  // before showed it otherwise (as while the view is dragged, a list would
  // serve one frame only), else into the list, which is then called. The key
  // is asked again after make(), which can change what it covers (the
  // junctions or signals in view).
  template <typename KeyOf, typename Make>
  void Draw(KeyOf keyOf, Make make) {
    MapListKey key;
    keyOf(key);
    if (made_ && key == key_) {
      Call();
      return;
    }
    const bool again = drawn_ && key == drawnKey_;
    if (again) Begin();
    make();
    key.Clear();
    keyOf(key);
    if (again) {
      End(key);
      Call();
    } else {
      made_ = false;
    }
    drawnKey_ = key;
    drawn_ = true;
  }
  // The next Draw makes the layer again.
  void Invalidate() { made_ = drawn_ = false; }
  // Deletes the GL list (the context must be current).
  void Free();
  // Forgets the GL list without deleting it, as when its context went.
  void Forget();

 private:
  void Begin();
  void End(const MapListKey& key);
  void Call() const;

  std::uint32_t list_ = 0;
  bool made_ = false;
  MapListKey key_;
  bool drawn_ = false;  // the last frame drew the layer with drawnKey_
  MapListKey drawnKey_;
};

// Line strips and points, opaque, in one colour per vertex, drawn in two
// calls (all segments, then all points) with the picture that drawing them
// one by one in their order gives: each primitive lies at its own depth, a
// later one nearer, so that where primitives overlap the later one shows.
// The track layer draws through it; the framebuffer needs a depth buffer.
class PainterBatch {
 public:
  void Clear();
  // The colour of the vertices that follow, as glColor3f.
  void Colour(float r, float g, float b);
  // A line strip: the vertices between the two calls, joined in order.
  void BeginStrip();
  void Vertex(float x, float y);
  void EndStrip();
  // One point in the current colour.
  void Point(float x, float y);
  // Issues the GL calls; depth test and writes are on for them only, and the
  // depth buffer is cleared first.
  void Draw() const;

 private:
  struct Vertex3 {
    float r, g, b;
    float x, y;
    std::uint32_t primitive;
  };

  float r_ = 0, g_ = 0, b_ = 0;
  std::uint32_t primitives_ = 0;
  bool stripHasVertex_ = false;
  Vertex3 last_{};
  std::vector<Vertex3> segments_;  // vertex pairs
  std::vector<Vertex3> points_;
};

// The points that the track layer samples along the vector sections of the
// loaded route, every `step` metres from the start of each section, as
// SectionPointAt gives them: taken once for a step while the view is
// dragged, taken again when a zoom changes the step.
class TrackSampleCache {
 public:
  // Starts again when the route or the step differs from the last call's.
  void Use(const std::vector<TDBNode>& nodes, double step);
  // The number of the node's first section among all sections.
  std::uint32_t FirstSection(std::size_t nodeIndex) const { return firstSection_[nodeIndex]; }
  // The k-th point of the section numbered `number` (placed in the section's
  // tile), at distance, the k-th of 0, step, 2 step, ... up to the section's
  // length; false when the section ends before it.
  bool Point(std::uint32_t number, const TrVectorSection& section, float length, std::uint32_t k, WorldPosition& point);
  void Clear();

 private:
  struct Slot {
    std::uint32_t generation = 0;  // taken for that generation; 0 never
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  void Take(Slot& slot, const TrVectorSection& section, float length);

  const TDBNode* nodes_ = nullptr;
  std::size_t nodeCount_ = 0;
  double step_ = -1;
  std::uint32_t generation_ = 0;
  std::vector<std::uint32_t> firstSection_;
  std::vector<Slot> slots_;
  std::vector<WorldPosition> points_;
};
