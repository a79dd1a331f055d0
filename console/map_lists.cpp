/*
 * Keeps drawing work from frame to frame: keys that describe a picture, GL display lists tied to
 * such keys, a batch of coloured lines and points, and sampled track points. MapList::Draw
 * compares keys and wraps the layer's drawing in Begin and End when a list is worth making.
 * PainterBatch collects vertices between Clear and Draw and replaces drawing order by depth.
 * TrackSampleCache needs Use before Point, as Use numbers the sections and decides which samples
 * still count.
 */
#include "console/map_lists.h"

#include <GL/gl.h>

#include <bit>

#include "route/track/track_nodes.h"
#include "route/track/track_position.h"

void MapListKey::Add(double value) { Add(std::bit_cast<std::uint64_t>(value)); }

void MapListKey::Add(const void* pointer) { Add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer))); }

void MapListKey::Add(std::u16string_view text) {
  // The length goes first, so that two texts added in a row cannot be mistaken for another split
  // of the same characters. Four UTF-16 units fill a word: five units give the length and two
  // words.
  Add(static_cast<std::uint64_t>(text.size()));
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    word = word << 16 | text[i];
    if (i % 4 == 3 || i + 1 == text.size()) {
      Add(word);
      word = 0;
    }
  }
}

void MapList::Begin() {
  // When GL gives no list, list_ stays 0 and the layer's commands draw at once. End then leaves
  // made_ false, so the Call after it does not draw the layer twice.
  if (list_ == 0) list_ = glGenLists(1);
  made_ = false;
  if (list_ != 0) glNewList(list_, GL_COMPILE);
}

void MapList::End(const MapListKey& key) {
  if (list_ == 0) return;
  glEndList();
  key_ = key;
  made_ = true;
}

void MapList::Call() const {
  if (made_) glCallList(list_);
}

void MapList::Free() {
  if (list_ != 0) glDeleteLists(list_, 1);
  Forget();
}

void MapList::Forget() {
  list_ = 0;
  made_ = drawn_ = false;
  key_.Clear();
  drawnKey_.Clear();
}

void PainterBatch::Clear() {
  r_ = g_ = b_ = 0;
  primitives_ = 0;
  stripHasVertex_ = false;
  segments_.clear();
  points_.clear();
}

void PainterBatch::Colour(float r, float g, float b) {
  r_ = r;
  g_ = g;
  b_ = b;
}

void PainterBatch::BeginStrip() { stripHasVertex_ = false; }

void PainterBatch::Vertex(float x, float y) {
  const Vertex3 v{r_, g_, b_, x, y, primitives_};
  // A strip is stored as separate pairs, so that many strips fit in one GL_LINES call: vertices A,
  // B, C become A B, B C. A strip of one vertex leaves nothing.
  if (stripHasVertex_) {
    segments_.push_back(last_);
    segments_.push_back(v);
  }
  last_ = v;
  stripHasVertex_ = true;
}

void PainterBatch::EndStrip() { ++primitives_; }

void PainterBatch::Point(float x, float y) { points_.push_back({r_, g_, b_, x, y, primitives_++}); }

void PainterBatch::Draw() const {
  // Vertex z from far to near in the order of the primitives, well inside the
  // projection's depth range (eye z -0.2 to -0.9 after the frame's shift of
  // -0.5); equal for all vertices of a primitive.
  constexpr float kFar = -0.4f;
  constexpr float kNear = 0.3f;
  // The + 1 keeps primitives off both ends of the range and avoids a division by zero. With 6
  // primitives the step is 0.1, the first lies at -0.3 and the last at 0.2.
  const float step = (kNear - kFar) / static_cast<float>(primitives_ + 1);
  auto depthOf = [&](std::uint32_t primitive) { return kFar + static_cast<float>(primitive + 1) * step; };
  struct C3fV3f {
    float r, g, b, x, y, z;
  };
  std::vector<C3fV3f> vertices;
  vertices.reserve(segments_.size() + points_.size());
  for (const Vertex3& v : segments_) vertices.push_back({v.r, v.g, v.b, v.x, v.y, depthOf(v.primitive)});
  for (const Vertex3& v : points_) vertices.push_back({v.r, v.g, v.b, v.x, v.y, depthOf(v.primitive)});
  if (vertices.empty()) return;

  glPushAttrib(GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT);
  // glClear leaves the depth buffer alone while depth writes are off, so the mask comes first.
  glDepthMask(GL_TRUE);
  glClearDepth(1);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  // Segments of one strip share a depth; "less or equal" lets the later one cover the earlier
  // where they meet.
  glDepthFunc(GL_LEQUAL);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glInterleavedArrays(GL_C3F_V3F, 0, vertices.data());
  if (!segments_.empty()) glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(segments_.size()));
  if (!points_.empty())
    glDrawArrays(GL_POINTS, static_cast<GLint>(segments_.size()), static_cast<GLsizei>(points_.size()));
  glPopClientAttrib();
  glPopAttrib();
}

namespace {
// Points kept at most; the dragged view takes more only after a fresh start.
constexpr std::size_t kMaxSampledPoints = 1'000'000;
}  // namespace

void TrackSampleCache::Use(const std::vector<TDBNode>& nodes, double step) {
  if (nodes.data() != nodes_ || nodes.size() != nodeCount_) {
    nodes_ = nodes.data();
    nodeCount_ = nodes.size();
    firstSection_.assign(nodes.size() + 1, 0);
    for (std::size_t n = 0; n < nodes.size(); ++n)
      firstSection_[n + 1] = firstSection_[n] + static_cast<std::uint32_t>(nodes[n].sections.size());
    slots_.assign(firstSection_.back(), Slot{});
    points_.clear();
    // No real step is -1, so the block below runs as well and begins a new generation.
    step_ = -1;
  }
  if (step != step_ || points_.size() > kMaxSampledPoints) {
    step_ = step;
    points_.clear();
    // A new generation outdates all slots without touching them. When the counter wraps to 0, the
    // mark of a slot never taken, the slots are reset and counting goes on from 1.
    if (++generation_ == 0) {
      slots_.assign(slots_.size(), Slot{});
      generation_ = 1;
    }
  }
}

void TrackSampleCache::Take(Slot& slot, const TrVectorSection& section, float length) {
  slot.generation = generation_;
  slot.first = static_cast<std::uint32_t>(points_.size());
  // The same steps as the layer's loop: s grows by repeated addition.
  for (double s = 0; s <= length; s += step_) {
    TrackPosition point;
    float distance = static_cast<float>(s);
    // SectionPointAt returns true when it has no point there, which ends the samples.
    if (SectionPointAt(section, distance, point)) break;
    point.position.tileX = section.tileX;
    point.position.tileZ = section.tileZ;
    points_.push_back(point.position);
  }
  slot.count = static_cast<std::uint32_t>(points_.size()) - slot.first;
}

bool TrackSampleCache::Point(std::uint32_t number, const TrVectorSection& section, float length, std::uint32_t k,
                             WorldPosition& point) {
  if (number >= slots_.size()) return false;
  Slot& slot = slots_[number];
  // Sections are sampled when first asked for, so those out of view cost nothing. The slot
  // remembers where its run of points begins in the shared array.
  if (slot.generation != generation_) Take(slot, section, length);
  if (k >= slot.count) return false;
  point = points_[slot.first + k];
  return true;
}

void TrackSampleCache::Clear() {
  nodes_ = nullptr;
  nodeCount_ = 0;
  firstSection_.clear();
  slots_.clear();
  points_.clear();
  step_ = -1;
}
