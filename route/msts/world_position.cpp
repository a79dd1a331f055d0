// Arithmetic on world positions, tile by tile.
#include "route/msts/world_position.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr float kTile = 2048.0f;
constexpr float kHalfTile = 1024.0f;
constexpr double kMinTile = std::numeric_limits<std::int16_t>::min();
constexpr double kMaxTile = std::numeric_limits<std::int16_t>::max();

// Tile arithmetic ends at the edges of the i16 tile range instead of wrapping.
std::int16_t ClampTile(int tile) {
  return static_cast<std::int16_t>(std::clamp(tile, static_cast<int>(kMinTile), static_cast<int>(kMaxTile)));
}

// A finite value beyond single precision stops at its largest; infinities and NaN stay.
float ToFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  return std::isfinite(value) ? static_cast<float>(std::clamp(value, -kMax, kMax)) : static_cast<float>(value);
}

// Brings one axis's offset into [-1024, 1024] (upperOpen: [-1024, 1024)) by
// whole tiles in one step. tileStep is the tile change for each 2048 m taken
// off the offset: -1 on x (stored negated), +1 on z. A tile that would leave
// the i16 range stops at its end with the offset at that tile's far edge.
// A non-finite offset has no tile to go to and stays.
void NormalizeAxis(std::int16_t& tile, float& offset, int tileStep, bool upperOpen) {
  const double value = offset;
  double tiles = 0;  // whole tiles taken off the offset
  if (value > kHalfTile || (upperOpen && value >= kHalfTile)) {
    tiles = upperOpen ? std::floor((value - kHalfTile) / kTile) + 1 : std::ceil((value - kHalfTile) / kTile);
  } else if (value < -kHalfTile) {
    tiles = -std::ceil((-kHalfTile - value) / kTile);
  } else {
    return;
  }
  if (!std::isfinite(tiles)) return;
  const double newTile = tile + tileStep * tiles;
  const float farEdge = upperOpen ? std::nextafter(kHalfTile, 0.0f) : kHalfTile;
  if (newTile > kMaxTile) {
    tile = static_cast<std::int16_t>(kMaxTile);
    offset = tileStep > 0 ? farEdge : -kHalfTile;
  } else if (newTile < kMinTile) {
    tile = static_cast<std::int16_t>(kMinTile);
    offset = tileStep > 0 ? -kHalfTile : farEdge;
  } else {
    tile = static_cast<std::int16_t>(newTile);
    // Exact: the offset is a float and the tiles are a multiple of its spacing.
    offset = static_cast<float>(value - kTile * tiles);
  }
}

// Metres of a difference split into whole tiles, truncated towards zero, and
// the rest; beyond the i16 tile range the tile stops at its end and the rest
// at its edge.
void SplitTiles(double metres, std::int16_t& tile, float& rest) {
  if (!std::isfinite(metres)) {
    tile = 0;
    rest = ToFloat(metres);
    return;
  }
  const double tiles = std::trunc(metres / 2048.0);
  if (tiles > kMaxTile || tiles < kMinTile) {
    tile = static_cast<std::int16_t>(tiles > 0 ? kMaxTile : kMinTile);
    rest = tiles > 0 ? kHalfTile : -kHalfTile;
    return;
  }
  tile = static_cast<std::int16_t>(tiles);
  rest = static_cast<float>(metres - 2048.0 * tile);
}

}  // namespace

void CopyPosition(WorldPosition& destination, const WorldPosition& source) { destination = source; }

void CopyPositionF(WorldPosition& destination, const WorldPosition& source) { destination = source; }

void PositionDifference(WorldPosition& d, const WorldPosition& a, WorldPosition base) {
  WorldPosition r;
  r.tileX = ClampTile(a.tileX - base.tileX);
  r.tileZ = ClampTile(base.tileZ - a.tileZ);
  r.x = base.x - a.x;
  r.y = a.y - base.y;
  r.z = base.z - a.z;
  d = r;
}

void SubtractFromPosition(WorldPosition& p, WorldPosition base) { PositionDifference(p, p, base); }

void ShiftPosition(WorldPosition& r, const WorldPosition& p, WorldPosition d) {
  WorldPosition s;
  s.tileX = ClampTile(p.tileX + d.tileX);
  s.tileZ = ClampTile(p.tileZ - d.tileZ);
  s.x = p.x - d.x;
  s.y = p.y + d.y;
  s.z = p.z - d.z;
  r = s;
}

void ShiftPositionInPlace(WorldPosition& d, WorldPosition base) { ShiftPosition(d, base, d); }

void ScalePosition(WorldPosition& r, const WorldPosition& d, double factor) {
  const float east = static_cast<float>(d.tileX) * kTile + d.x;
  const float south = static_cast<float>(d.tileZ) * kTile + d.z;
  WorldPosition s;
  SplitTiles(static_cast<double>(east) * factor, s.tileX, s.x);
  SplitTiles(static_cast<double>(south) * factor, s.tileZ, s.z);
  s.y = d.y;
  r = s;
}

void NormalizePosition(WorldPosition& p) {
  NormalizeAxis(p.tileX, p.x, -1, false);
  NormalizeAxis(p.tileZ, p.z, +1, false);
}

void NormalizeTileCoords(std::int16_t& tileX, std::int16_t& tileZ, float& x, float& z) {
  NormalizeAxis(tileX, x, -1, true);
  NormalizeAxis(tileZ, z, +1, true);
}

double PlaneLengthSq(const WorldPosition& d) {
  const double east = d.tileX * 2048.0 + d.x;
  const double south = d.tileZ * 2048.0 + d.z;
  return east * east + south * south;
}

double PlaneDistanceSq(const WorldPosition& a, const WorldPosition& b) {
  const double dEast = (static_cast<double>(b.x) - a.x) + 2048.0 * (a.tileX - b.tileX);
  const double dNorth = (static_cast<double>(b.z) - a.z) + 2048.0 * (b.tileZ - a.tileZ);
  return dEast * dEast + dNorth * dNorth;
}

void PositionToView(WorldPosition& p, WorldPosition origin, double scaleX, double scaleZ) {
  SubtractFromPosition(p, origin);
  p.x = ToFloat((2048.0 * p.tileX + p.x) / scaleX);
  p.z = ToFloat((2048.0 * p.tileZ + p.z) / scaleZ);
}

void ExtendBoundsTopLeft(WorldPosition& corner, const WorldPosition& p) {
  if (p.tileX < corner.tileX) {
    corner.tileX = p.tileX;
    corner.x = p.x;
  } else if (p.tileX == corner.tileX && p.x > corner.x) {
    corner.x = p.x;
  }
  if (p.tileZ > corner.tileZ) {
    corner.tileZ = p.tileZ;
    corner.z = p.z;
  } else if (p.tileZ == corner.tileZ && p.z > corner.z) {
    corner.z = p.z;
  }
}

void ExtendBoundsBottomRight(WorldPosition& corner, const WorldPosition& p) {
  if (p.tileX > corner.tileX) {
    corner.tileX = p.tileX;
    corner.x = p.x;
  } else if (p.tileX == corner.tileX && p.x < corner.x) {
    corner.x = p.x;
  }
  if (p.tileZ < corner.tileZ) {
    corner.tileZ = p.tileZ;
    corner.z = p.z;
  } else if (p.tileZ == corner.tileZ && p.z < corner.z) {
    corner.z = p.z;
  }
}
