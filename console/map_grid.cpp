/*
 * Sorts numbered things into square cells of a plane, so that a circle can be answered from the
 * cells it touches. Build clears the grid and inserts each thing into all cells within its reach,
 * or into one common list when it covers too many. Near then joins that list with the cells around
 * the centre. The bounds of the used cells limit the search, and Near's false tells the caller to
 * go through all things itself.
 */
#include "console/map_grid.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kCell = 2048.0;  // metres, a tile
// Beyond this many cells a thing is looked at for every view.
constexpr std::int64_t kMaxCellsOfThing = 4096;
// Rounding in the layers' own distance tests must not put a thing on the far side.
constexpr double kMargin = 1.0;

// The plane coordinates of PlaneDistanceSq, in metres: east and north.
double East(const WorldPosition& p) { return 2048.0 * p.tileX - static_cast<double>(p.x); }
double North(const WorldPosition& p) { return 2048.0 * p.tileZ + static_cast<double>(p.z); }
// floor, not truncation, keeps cells equally wide across zero: -1 m lies in cell -1, not in cell
// 0.
std::int64_t CellOf(double metres) { return static_cast<std::int64_t>(std::floor(metres / kCell)); }

}  // namespace

std::uint64_t MapGrid::CellKey(std::int64_t x, std::int64_t y) {
  // Each index keeps its low 32 bits, so negative ones work too: (-1, 2) gives 0xFFFFFFFF00000002.
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32 | static_cast<std::uint32_t>(y);
}

void MapGrid::Clear() {
  built_ = false;
  cells_.clear();
  everywhere_.clear();
  minX_ = minY_ = 0;
  // A maximum below the minimum marks an empty grid; Insert takes its first bounds on that sign.
  maxX_ = maxY_ = -1;
}

void MapGrid::Insert(std::uint32_t thing, const WorldPosition& position, double reach) {
  const double east = East(position);
  const double north = North(position);
  reach = std::max(reach, 0.0) + kMargin;
  const std::int64_t x0 = CellOf(east - reach), x1 = CellOf(east + reach);
  const std::int64_t y0 = CellOf(north - reach), y1 = CellOf(north + reach);
  // A reach of 100 km spans about 98 cells each way, some 9600 in all, so such a thing goes to the
  // common list.
  if (!std::isfinite(east) || !std::isfinite(north) || (x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsOfThing) {
    everywhere_.push_back(thing);
    return;
  }
  if (maxX_ < minX_) {
    minX_ = x0;
    maxX_ = x1;
    minY_ = y0;
    maxY_ = y1;
  }
  minX_ = std::min(minX_, x0);
  maxX_ = std::max(maxX_, x1);
  minY_ = std::min(minY_, y0);
  maxY_ = std::max(maxY_, y1);
  for (std::int64_t x = x0; x <= x1; ++x)
    for (std::int64_t y = y0; y <= y1; ++y) cells_[CellKey(x, y)].push_back(thing);
}

bool MapGrid::Near(const WorldPosition& centre, double radius, std::vector<std::uint32_t>& things) const {
  things.clear();
  const double east = East(centre);
  const double north = North(centre);
  radius += kMargin;
  if (!std::isfinite(east) || !std::isfinite(north) || !std::isfinite(radius)) return false;
  const std::int64_t x0 = std::max(CellOf(east - radius), minX_), x1 = std::min(CellOf(east + radius), maxX_);
  const std::int64_t y0 = std::max(CellOf(north - radius), minY_), y1 = std::min(CellOf(north + radius), maxY_);
  // Clamping to the used cells can turn a range around when the circle lies outside them; that
  // counts as 0 cells.
  const std::int64_t asked = std::max<std::int64_t>(x1 - x0 + 1, 0) * std::max<std::int64_t>(y1 - y0 + 1, 0);
  if (asked > static_cast<std::int64_t>(cells_.size()) / 2) return false;
  things = everywhere_;
  for (std::int64_t x = x0; x <= x1; ++x)
    for (std::int64_t y = y0; y <= y1; ++y) {
      const auto cell = cells_.find(CellKey(x, y));
      if (cell != cells_.end()) things.insert(things.end(), cell->second.begin(), cell->second.end());
    }
  // A thing with a reach stands in several cells. Sorting brings its copies together for unique
  // and gives the ascending order that callers draw in.
  std::sort(things.begin(), things.end());
  things.erase(std::unique(things.begin(), things.end()), things.end());
  return true;
}
