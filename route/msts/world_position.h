// WorldPosition: an MSTS tile pair plus metres within the tile, and the
// tile-by-tile arithmetic on it that keeps offsets small single floats.
//
// east(p) = 2048 * tileX - x, north(p) = 2048 * tileZ + z: x is stored negated
// against the MSTS files. A difference d of a from base b (PositionDifference)
// uses the same record for the offset towards east and south:
// 2048 * d.tileX + d.x = east(a) - east(b), 2048 * d.tileZ + d.z = north(b) - north(a).
#pragma once

#include <cstdint>

struct WorldPosition {
  std::int16_t tileX = 0;  // towards east
  std::int16_t tileZ = 0;  // towards north
  float x = 0;             // metres within the tile, negated against the files
  float y = 0;             // height in metres
  float z = 0;             // metres within the tile towards north
};

void CopyPosition(WorldPosition& destination, const WorldPosition& source);
void CopyPositionF(WorldPosition& destination, const WorldPosition& source);

void PositionDifference(WorldPosition& d, const WorldPosition& a, WorldPosition base);
// p becomes its difference from base.
void SubtractFromPosition(WorldPosition& p, WorldPosition base);
// r = p moved by the difference d; the inverse of PositionDifference.
void ShiftPosition(WorldPosition& r, const WorldPosition& p, WorldPosition d);
// The difference d becomes base moved by d.
void ShiftPositionInPlace(WorldPosition& d, WorldPosition base);
// Scales a difference by factor; the result is not normalised.
void ScalePosition(WorldPosition& r, const WorldPosition& d, double factor);

// Brings x and z into [-1024, 1024] by whole tiles.
void NormalizePosition(WorldPosition& p);
// As NormalizePosition on separate values, into [-1024, 1024).
//
// Tiles never wrap: where a result lies beyond the i16 tile range, its tile
// stops at the range's end (an offset at that tile's far edge), and a
// non-finite offset is left as it is.
void NormalizeTileCoords(std::int16_t& tileX, std::int16_t& tileZ, float& x, float& z);

// Squared plane length of a difference.
double PlaneLengthSq(const WorldPosition& d);
// Squared plane distance between two positions; heights ignored.
double PlaneDistanceSq(const WorldPosition& a, const WorldPosition& b);

// p becomes its difference from origin with x and z in view units: the
// difference's east and south metres divided by scaleX and scaleZ.
void PositionToView(WorldPosition& p, WorldPosition origin, double scaleX, double scaleZ);

// Move a bounding corner west and north (top left) or east and south
// (bottom right) so that it includes p; y is untouched.
void ExtendBoundsTopLeft(WorldPosition& corner, const WorldPosition& p);
void ExtendBoundsBottomRight(WorldPosition& corner, const WorldPosition& p);
