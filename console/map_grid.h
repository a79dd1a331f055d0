// Which of the map's things may lie in view: a grid over the route's plane
// that gives, for a circle around the view's centre, the things whose place
// (widened by their reach, such as a vector node's length) comes near it.
// The layers still test each thing it gives as before, in their own order,
// so the grid changes only how many they look at.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "route/msts/world_position.h"

class MapGrid {
 public:
  // Places things 0 .. count - 1: place(i, position, reach) gives the
  // position of thing i and how far from it (metres) the thing reaches, and
  // false for a thing that never shows.
  template <typename Place>
  void Build(std::uint32_t count, Place place) {
    Clear();
    for (std::uint32_t i = 0; i < count; ++i) {
      WorldPosition position;
      double reach = 0;
      if (place(i, position, reach)) Insert(i, position, reach);
    }
    built_ = true;
  }
  void Clear();
  bool Built() const { return built_; }

  // The things, in ascending order, that may lie within radius of the
  // centre; false when the circle covers most of the grid, where looking at
  // every thing costs less.
  bool Near(const WorldPosition& centre, double radius, std::vector<std::uint32_t>& things) const;

 private:
  void Insert(std::uint32_t thing, const WorldPosition& position, double reach);
  static std::uint64_t CellKey(std::int64_t x, std::int64_t y);

  bool built_ = false;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
  std::vector<std::uint32_t> everywhere_;  // things reaching over too many cells
  std::int64_t minX_ = 0, maxX_ = -1, minY_ = 0, maxY_ = -1;  // the cells in use
};
