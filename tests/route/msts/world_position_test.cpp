// World positions: sign conventions, differences and shifts, scaling,
// normalisation, plane distances and bounding corners.
#include "route/msts/world_position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

WorldPosition Pos(std::int16_t tileX, std::int16_t tileZ, float x, float y, float z) {
  WorldPosition p;
  p.tileX = tileX;
  p.tileZ = tileZ;
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

// Metres east of the origin of tile 0. Tiles are 2048 m wide and count eastwards, but the stored x
// grows westwards and is subtracted; z grows northwards and is added below. Doubles keep far tiles
// exact: 32767 * 2048 is about 67 million, more than a float holds to the metre.
double East(const WorldPosition& p) { return 2048.0 * p.tileX - p.x; }
double North(const WorldPosition& p) { return 2048.0 * p.tileZ + p.z; }

// Compares the spelling, not the place: one point written from two neighbouring tiles fails here.
// Infinite offsets compare equal, but NaN never does.
void ExpectSame(const WorldPosition& actual, const WorldPosition& expected) {
  EXPECT_EQ(actual.tileX, expected.tileX);
  EXPECT_EQ(actual.tileZ, expected.tileZ);
  EXPECT_FLOAT_EQ(actual.x, expected.x);
  EXPECT_FLOAT_EQ(actual.y, expected.y);
  EXPECT_FLOAT_EQ(actual.z, expected.z);
}

TEST(WorldPositionTest, StoredXIsNegatedFileX) {
  const float fileX = 100;
  const WorldPosition p = Pos(5, 0, -fileX, 0, 0);
  EXPECT_DOUBLE_EQ(East(p), 10340.0);
}

TEST(WorldPositionTest, CopyTakesAllFields) {
  const WorldPosition source = Pos(-3, 7, 1.5f, 2.5f, -3.5f);
  WorldPosition a, b;
  CopyPosition(a, source);
  CopyPositionF(b, source);
  ExpectSame(a, source);
  ExpectSame(b, source);
}

TEST(WorldPositionTest, DifferenceIsOffsetTowardsEastAndSouth) {
  const WorldPosition a = Pos(3, -2, -100, 40, 250);
  const WorldPosition b = Pos(1, 4, 300, 10, -700);
  WorldPosition d;
  // A difference has other signs than a position: x counts east and tileZ and z count south. So
  // tileX is 3 - 1 and y is 40 - 10, but x is 300 - (-100), tileZ is 4 - (-2) and z is -700 - 250.
  PositionDifference(d, a, b);
  EXPECT_EQ(d.tileX, 2);
  EXPECT_EQ(d.tileZ, 6);
  EXPECT_FLOAT_EQ(d.x, 400);
  EXPECT_FLOAT_EQ(d.y, 30);
  EXPECT_FLOAT_EQ(d.z, -950);
  // Tile and offset are added here, as both point east: 2 * 2048 + 400 = 4496, the same as 6244 -
  // 1748.
  EXPECT_DOUBLE_EQ(2048.0 * d.tileX + d.x, East(a) - East(b));
  EXPECT_DOUBLE_EQ(2048.0 * d.tileZ + d.z, North(b) - North(a));
  EXPECT_DOUBLE_EQ(PlaneLengthSq(d), PlaneDistanceSq(a, b));

  WorldPosition back;
  // Shifting b by the difference restores a field by field, so neither step may normalise.
  ShiftPosition(back, b, d);
  ExpectSame(back, a);

  WorldPosition inPlace = a;
  SubtractFromPosition(inPlace, b);
  ExpectSame(inPlace, d);
  // The roles are swapped: the object holds the difference, the argument is the position, and the
  // sum replaces the difference.
  ShiftPositionInPlace(inPlace, b);
  ExpectSame(inPlace, a);
}

TEST(WorldPositionTest, DifferenceFromItselfIsZero) {
  const WorldPosition b = Pos(-12, 30, 512.25f, 99, -1000);
  WorldPosition d;
  PositionDifference(d, b, b);
  ExpectSame(d, WorldPosition{});
  WorldPosition shifted;
  ShiftPosition(shifted, b, d);
  ExpectSame(shifted, b);
}

TEST(WorldPositionTest, ScaleIsNotNormalised) {
  struct Case {
    WorldPosition d;
    double factor;
    WorldPosition expected;
  };
  // The factor applies to the whole distance, which is then split again by 2048 with truncation
  // towards zero: 8192 * 0.25 = 2048 gives one tile and offset 0. The offset can therefore exceed
  // 1024, as 1500 does, and has the sign of the distance. Heights aren't scaled.
  const Case cases[] = {
      {Pos(1, 0, 952, 7, 0), 0.5, Pos(0, 0, 1500, 7, 0)},       // 3000 m east halved
      {Pos(-1, 0, -952, 0, 0), 0.5, Pos(0, 0, -1500, 0, 0)},    // tiles truncated towards zero
      {Pos(2, 1, 904, 0, 100), 1.0, Pos(2, 1, 904, 0, 100)},
      {Pos(0, 3, 0, 0, 2048), 0.25, Pos(0, 1, 0, 0, 0)},        // 8192 m south
      {Pos(1, -1, 0, 5, 0), -2.0, Pos(-2, 2, 0, 5, 0)},
  };
  for (const Case& c : cases) {
    WorldPosition r;
    ScalePosition(r, c.d, c.factor);
    ExpectSame(r, c.expected);
  }
}

TEST(WorldPositionTest, NormalizePositionKeepsInclusiveBounds) {
  struct Case {
    WorldPosition p;
    WorldPosition expected;
  };
  // Offsets of exactly 1024 and -1024 both stay. As x grows westwards, its tile moves against the
  // sign: -1500 becomes tile 1 with 548, and 5000 in tile 3 goes two tiles down to 904. For z the
  // tile moves with the sign.
  const Case cases[] = {
      {Pos(0, 0, -1500, 0, 0), Pos(1, 0, 548, 0, 0)},
      {Pos(0, 0, 1024, 0, 0), Pos(0, 0, 1024, 0, 0)},
      {Pos(0, 0, -1024, 0, -1024), Pos(0, 0, -1024, 0, -1024)},
      {Pos(0, 0, 1025, 0, 0), Pos(-1, 0, -1023, 0, 0)},
      {Pos(3, 0, 5000, 0, 0), Pos(1, 0, 904, 0, 0)},
      {Pos(0, 0, 0, 0, -1500), Pos(0, -1, 0, 0, 548)},
      {Pos(0, 0, 0, 0, 1500), Pos(0, 1, 0, 0, -548)},
      {Pos(0, 5, 0, 9, 1024), Pos(0, 5, 0, 9, 1024)},
  };
  for (const Case& c : cases) {
    WorldPosition p = c.p;
    NormalizePosition(p);
    ExpectSame(p, c.expected);
    // Normalising changes the spelling but must not move the point.
    EXPECT_DOUBLE_EQ(East(p), East(c.p));
    EXPECT_DOUBLE_EQ(North(p), North(c.p));
  }
}

TEST(WorldPositionTest, NormalizeTileCoordsMovesUpperBoundDown) {
  struct Case {
    WorldPosition p;
    WorldPosition expected;
  };
  // Here the upper bound is excluded, so each point has a single spelling: 1024 passes to the
  // neighbouring tile as -1024. In the last case x takes two steps, 3072 - 4096 = -1024, and z
  // takes one.
  const Case cases[] = {
      {Pos(0, 0, 1024, 0, 0), Pos(-1, 0, -1024, 0, 0)},
      {Pos(0, 0, -1024, 0, -1024), Pos(0, 0, -1024, 0, -1024)},
      {Pos(0, 0, 0, 0, 1024), Pos(0, 1, 0, 0, -1024)},
      {Pos(0, 0, -1500, 0, 0), Pos(1, 0, 548, 0, 0)},
      {Pos(2, 2, 3072, 0, -3072), Pos(0, 1, -1024, 0, -1024)},
  };
  for (const Case& c : cases) {
    WorldPosition p = c.p;
    NormalizeTileCoords(p.tileX, p.tileZ, p.x, p.z);
    ExpectSame(p, c.expected);
    EXPECT_DOUBLE_EQ(East(p), East(c.p));
    EXPECT_DOUBLE_EQ(North(p), North(c.p));
  }
}

// Any finite offset or factor ends in one step, and a tile never leaves the
// i16 range: beyond it the tile stops at the range's end with the offset at
// that tile's far edge. Non-finite offsets stay as they are.
TEST(WorldPositionTest, NormalisingAndScalingAreSafeForAnyInput) {
  constexpr float kHuge = 1e30f;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The largest float below 1024, which is the far edge where the upper bound is excluded. At the
  // lower edge both functions stop at -1024.
  const float belowEdge = std::nextafter(1024.0f, 0.0f);
  struct Case {
    WorldPosition p;
    WorldPosition normalised;  // NormalizePosition
    WorldPosition tileCoords;  // NormalizeTileCoords
  };
  // 5e7 / 2048 is 24414.0625, so 24414 tiles go and 0.0625 * 2048 = 128 remains. Where the tile is
  // held at the end of its range, the offset shows the direction: west of tile -32768 it is a
  // large x, east of 32767 a small one.
  const Case cases[] = {
      {Pos(0, 0, 5e7f, 0, -5e7f), Pos(-24414, -24414, 128, 0, -128), Pos(-24414, -24414, 128, 0, -128)},
      {Pos(0, 0, kHuge, 0, kHuge), Pos(-32768, 32767, 1024, 0, 1024), Pos(-32768, 32767, belowEdge, 0, belowEdge)},
      {Pos(0, 0, -kHuge, 0, -3.4e38f), Pos(32767, -32768, -1024, 0, -1024), Pos(32767, -32768, -1024, 0, -1024)},
      {Pos(32767, -32768, -1500, 0, -1500), Pos(32767, -32768, -1024, 0, -1024), Pos(32767, -32768, -1024, 0, -1024)},
      {Pos(-32768, 32767, 1500, 0, 1500), Pos(-32768, 32767, 1024, 0, 1024), Pos(-32768, 32767, belowEdge, 0, belowEdge)},
      {Pos(4, 5, kInf, 0, -kInf), Pos(4, 5, kInf, 0, -kInf), Pos(4, 5, kInf, 0, -kInf)},
  };
  for (const Case& c : cases) {
    WorldPosition p = c.p;
    NormalizePosition(p);
    ExpectSame(p, c.normalised);
    p = c.p;
    NormalizeTileCoords(p.tileX, p.tileZ, p.x, p.z);
    ExpectSame(p, c.tileCoords);
  }
  WorldPosition nan = Pos(4, 5, std::nanf(""), 0, 0);
  NormalizePosition(nan);
  // NaN is unequal to itself, so ExpectSame can't be used on it.
  EXPECT_EQ(nan.tileX, 4);
  EXPECT_TRUE(std::isnan(nan.x));

  struct ScaleCase {
    double factor;
    WorldPosition expected;  // of 3000 m east and 1000 m south
  };
  // For a difference the offset grows with the tile, so tile 32767 ends at +1024, not at -1024 as
  // for a position's x. The last case is 3e7 m: 14648 tiles and 896 m.
  const ScaleCase scales[] = {
      {1e5, Pos(32767, 32767, 1024, 0, 1024)},    // 300,000 km: beyond the tiles
      {-1e300, Pos(-32768, -32768, -1024, 0, -1024)},
      {1e4, Pos(14648, 4882, 896, 0, 1664)},      // 30,000 km still fits
  };
  for (const ScaleCase& c : scales) {
    WorldPosition r;
    ScalePosition(r, Pos(1, 0, 952, 0, 1000), c.factor);
    ExpectSame(r, c.expected);
  }
  WorldPosition r;
  ScalePosition(r, Pos(1, 0, 952, 0, 1000), std::numeric_limits<double>::infinity());
  // An infinite distance has no tile, so the tile is 0 and the offset carries the infinity.
  EXPECT_EQ(r.tileX, 0);
  EXPECT_EQ(r.x, kInf);

  // Tiles of a difference or a shift stop at the range's ends.
  WorldPosition d;
  // Both axes come to 60000 tiles, as tileZ is subtracted the other way round; a plain i16 would
  // wrap.
  PositionDifference(d, Pos(30000, -30000, 0, 0, 0), Pos(-30000, 30000, 0, 0, 0));
  EXPECT_EQ(d.tileX, 32767);
  EXPECT_EQ(d.tileZ, 32767);
  // Eastwards the tiles add up to 60000; the southward shift is subtracted and gives -60000.
  ShiftPosition(r, Pos(30000, -30000, 0, 0, 0), Pos(30000, 30000, 0, 0, 0));
  EXPECT_EQ(r.tileX, 32767);
  EXPECT_EQ(r.tileZ, -32768);
  // View units of a tiny scale stay finite single floats.
  WorldPosition view = Pos(1, 0, 0, 0, 0);
  // 2048 / 1e-300 is far above the float range, so the result stops at the largest float instead
  // of becoming infinite.
  PositionToView(view, Pos(0, 0, 0, 0, 0), 1e-300, 1.0);
  EXPECT_EQ(view.x, std::numeric_limits<float>::max());
}

TEST(WorldPositionTest, PlaneDistanceSq) {
  struct Case {
    WorldPosition a;
    WorldPosition b;
    double expected;
  };
  const Case cases[] = {
      {Pos(0, 0, -1000, 0, 0), Pos(1, 0, 1000, 0, 0), 48.0 * 48.0},   // east 1000 against 1048
      {Pos(0, 0, 0, 0, 0), Pos(0, 1, 0, 0, 0), 2048.0 * 2048.0},
      {Pos(0, 0, 0, 0, 0), Pos(0, 0, 3, 500, 4), 25.0},               // heights ignored
      {Pos(-5, 7, 10, 0, -20), Pos(-5, 7, 10, 0, -20), 0.0},
      {Pos(0, 0, 1024, 0, 1024), Pos(-1, 1, -1024, 0, -1024), 0.0},   // one point, two spellings
  };
  for (const Case& c : cases) {
    // Both orders are checked because the distance must not depend on which point comes first.
    EXPECT_DOUBLE_EQ(PlaneDistanceSq(c.a, c.b), c.expected);
    EXPECT_DOUBLE_EQ(PlaneDistanceSq(c.b, c.a), c.expected);
  }
}

TEST(WorldPositionTest, PlaneLengthSqOfDifference) {
  // The argument is a difference, so tile and offset add up: 2048 - 2045 = 3, and 3 squared is 9.
  // Reading it as a position would subtract and give 4093.
  EXPECT_DOUBLE_EQ(PlaneLengthSq(Pos(1, 0, -2045, 99, 0)), 9.0);
  EXPECT_DOUBLE_EQ(PlaneLengthSq(Pos(0, -1, 0, 0, 2052)), 16.0);
  EXPECT_DOUBLE_EQ(PlaneLengthSq(Pos(0, 0, 3, 0, -4)), 25.0);
}

TEST(WorldPositionTest, PositionToViewDividesTheDifference) {
  const WorldPosition origin = Pos(10, 20, 0, 0, 0);
  WorldPosition p = Pos(11, 19, -200, 5, 300);  // 2248 m east, 1748 m south of the origin
  PositionToView(p, origin, 1000.0, 500.0);
  // The tiles hold the plain tile difference, but x and z hold the whole distance, tiles included:
  // 2248 / 1000 and 1748 / 500. Adding the tiles to them again would count them twice.
  EXPECT_EQ(p.tileX, 1);
  EXPECT_EQ(p.tileZ, 1);
  EXPECT_FLOAT_EQ(p.x, 2.248f);
  EXPECT_FLOAT_EQ(p.z, 3.496f);
  EXPECT_FLOAT_EQ(p.y, 5);
}

TEST(WorldPositionTest, BoundsCorners) {
  struct Case {
    WorldPosition corner;
    WorldPosition p;
    WorldPosition topLeft;
    WorldPosition bottomRight;
  };
  // The height of 3 differs from the points' heights, which shows that a corner keeps its own y
  // while x and z move.
  const WorldPosition c0 = Pos(0, 0, 0, 3, 0);
  // Top left is north-west and bottom right south-east. On each axis the tile decides first and
  // the offset breaks a tie, so tile 1 with z -700 is still north of tile 0 with z 0. Tile and
  // offset are taken over together.
  const Case cases[] = {
      // West by tile, then within the tile (a larger stored x lies further west).
      {c0, Pos(-1, 0, -500, 0, 0), Pos(-1, 0, -500, 3, 0), c0},
      {c0, Pos(0, 0, 10, 0, 0), Pos(0, 0, 10, 3, 0), c0},
      // East by tile, then within the tile.
      {c0, Pos(1, 0, 500, 0, 0), c0, Pos(1, 0, 500, 3, 0)},
      {c0, Pos(0, 0, -10, 0, 0), c0, Pos(0, 0, -10, 3, 0)},
      // North by tile, then within the tile.
      {c0, Pos(0, 1, 0, 0, -700), Pos(0, 1, 0, 3, -700), c0},
      {c0, Pos(0, 0, 0, 0, 20), Pos(0, 0, 0, 3, 20), c0},
      // South by tile, then within the tile.
      {c0, Pos(0, -1, 0, 0, 700), c0, Pos(0, -1, 0, 3, 700)},
      {c0, Pos(0, 0, 0, 0, -20), c0, Pos(0, 0, 0, 3, -20)},
      // Both axes at once.
      {c0, Pos(-2, 2, 1, 9, 1), Pos(-2, 2, 1, 3, 1), c0},
  };
  for (const Case& c : cases) {
    // The functions change the corner in place, so both start from a fresh copy; a point beyond
    // one corner must leave the other alone.
    WorldPosition topLeft = c.corner;
    ExtendBoundsTopLeft(topLeft, c.p);
    ExpectSame(topLeft, c.topLeft);
    WorldPosition bottomRight = c.corner;
    ExtendBoundsBottomRight(bottomRight, c.p);
    ExpectSame(bottomRight, c.bottomRight);
  }
}

}  // namespace
