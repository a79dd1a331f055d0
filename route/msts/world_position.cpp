// Arithmetic on world positions, tile by tile.
#include "route/msts/world_position.h"

#include <cmath>

namespace {
constexpr float kTile = 2048.0f;
constexpr float kHalfTile = 1024.0f;
}  // namespace

void CopyPosition(WorldPosition& destination, const WorldPosition& source) { destination = source; }

void CopyPositionF(WorldPosition& destination, const WorldPosition& source) { destination = source; }

void PositionDifference(WorldPosition& d, const WorldPosition& a, WorldPosition base) {
  WorldPosition r;
  r.tileX = static_cast<std::int16_t>(a.tileX - base.tileX);
  r.tileZ = static_cast<std::int16_t>(base.tileZ - a.tileZ);
  r.x = base.x - a.x;
  r.y = a.y - base.y;
  r.z = base.z - a.z;
  d = r;
}

void SubtractFromPosition(WorldPosition& p, WorldPosition base) { PositionDifference(p, p, base); }

void ShiftPosition(WorldPosition& r, const WorldPosition& p, WorldPosition d) {
  WorldPosition s;
  s.tileX = static_cast<std::int16_t>(p.tileX + d.tileX);
  s.tileZ = static_cast<std::int16_t>(p.tileZ - d.tileZ);
  s.x = p.x - d.x;
  s.y = p.y + d.y;
  s.z = p.z - d.z;
  r = s;
}

void ShiftPositionInPlace(WorldPosition& d, WorldPosition base) { ShiftPosition(d, base, d); }

void ScalePosition(WorldPosition& r, const WorldPosition& d, double factor) {
  const float east = static_cast<float>(d.tileX) * kTile + d.x;
  const float south = static_cast<float>(d.tileZ) * kTile + d.z;
  const double scaledEast = static_cast<double>(east) * factor;
  const double scaledSouth = static_cast<double>(south) * factor;
  WorldPosition s;
  s.tileX = static_cast<std::int16_t>(std::trunc(scaledEast / 2048.0));
  s.tileZ = static_cast<std::int16_t>(std::trunc(scaledSouth / 2048.0));
  s.x = static_cast<float>(scaledEast - 2048.0 * s.tileX);
  s.y = d.y;
  s.z = static_cast<float>(scaledSouth - 2048.0 * s.tileZ);
  r = s;
}

void NormalizePosition(WorldPosition& p) {
  while (p.x < -kHalfTile) {
    p.x += kTile;
    ++p.tileX;
  }
  while (p.x > kHalfTile) {
    p.x -= kTile;
    --p.tileX;
  }
  while (p.z < -kHalfTile) {
    p.z += kTile;
    --p.tileZ;
  }
  while (p.z > kHalfTile) {
    p.z -= kTile;
    ++p.tileZ;
  }
}

void NormalizeTileCoords(std::int16_t& tileX, std::int16_t& tileZ, float& x, float& z) {
  while (x >= kHalfTile) {
    x -= kTile;
    --tileX;
  }
  while (x < -kHalfTile) {
    x += kTile;
    ++tileX;
  }
  while (z >= kHalfTile) {
    z -= kTile;
    ++tileZ;
  }
  while (z < -kHalfTile) {
    z += kTile;
    --tileZ;
  }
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
  p.x = static_cast<float>((2048.0 * p.tileX + p.x) / scaleX);
  p.z = static_cast<float>((2048.0 * p.tileZ + p.z) / scaleZ);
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
