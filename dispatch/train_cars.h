// The cars of a train and what hangs on them: the car record with its
// vehicle data and track position, its freight animations (and the transient
// form read from a consist), the derailed-car records a driver's side reports,
// and the car's share of a rolling train's resistance.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "route/track/track_position.h"
#include "route/track/track_queries.h"

// Car kinds.
inline constexpr std::uint16_t kCarWagon = 0;
inline constexpr std::uint16_t kCarElectricEngine = 1;
inline constexpr std::uint16_t kCarDieselEngine = 2;

// Car flags.
inline constexpr std::uint32_t kCarFlipped = 1;
inline constexpr std::uint32_t kCarCold = 2;
inline constexpr std::uint32_t kCarDerailed = 4;
// The four pairs of per-end bits (front, rear) that descriptions and saved
// sessions carry; the first pair adds resistance to a rolling train.
inline constexpr std::uint32_t kCarEndBitPairs[4][2] = {{0x100, 0x200}, {0x400, 0x800}, {0x1000, 0x2000},
                                                        {0x4000, 0x8000}};

inline constexpr std::size_t kFrictionValues = 10;

// Freight animation path kinds (a consist's codes 1, 2, 3 map to these).
inline constexpr std::uint8_t kFreightPathKindCode1 = 12;
inline constexpr std::uint8_t kFreightPathKindCode2 = 0;
inline constexpr std::uint8_t kFreightPathInWagonFolder = 7;  // relative to the wagon's folder, already resolved

// A freight animation of a car: the load shown on it.
struct MultFreightAnim {
  std::u16string shapePath;  // empty: none
  std::uint8_t pathKind = 0;
  float x = 0, y = 0, z = 0;  // on the car; x as read, negated
  float mass = 0;             // kg
  float volume = 0;
  std::uint16_t cargoType = 0;
  std::uint16_t cargoUnitKind = 0;
  std::uint16_t containerId = 0;
  std::uint32_t cargoId = 0;
  std::uint8_t remove = 0;
};

struct FreightAnimShape {
  std::u16string path;
  std::uint8_t kind = 0;
};

// One "freightanim" block of a consist entry as read; turned into a
// MultFreightAnim at once.
struct FreightAnimDscr {
  std::unique_ptr<FreightAnimShape> shape;
  float x = 0, y = 0, z = 0;
  float mass = 0;
  float volume = 0;
  std::uint16_t cargoType = 0;
  std::uint16_t containerId = 0;
  std::uint16_t cargoUnitKind = 0;
  std::uint32_t cargoId = 0;
  std::uint8_t remove = 0;
};

struct MultWagon {
  std::uint32_t id = 0;     // (train number << 18) | (consist uid & 0x3FF)
  std::uint32_t flags = 0;
  std::uint16_t kind = kCarWagon;
  std::u16string vehiclePath;  // relative to TRAINS\TRAINSET: folder\name.eng or .wag
  float width = 0, length = 0, height = 0;  // metres; length is the body length
  std::array<float, kFrictionValues> friction{};
  float mass = 0;  // kg
  float coupler1Length = 0, coupler2Length = 0;  // the r0 values of the two "coupling" blocks
  std::uint8_t coupler1Rigid = 0, coupler2Rigid = 0;
  TrackPosition position;  // the car's centre
  OccupancyLink link;      // follows position; no owner (cars are found, never coupled to)
  double offset = 0;       // of the centre from the train's tail end, metres
  float speed = 0, acceleration = 0;  // the train's at its last move
  std::vector<std::unique_ptr<MultFreightAnim>> freightAnims;  // in list order

  MultWagon() { link.position = &position; }
  // The link points into the record.
  MultWagon(const MultWagon&) = delete;
  MultWagon& operator=(const MultWagon&) = delete;
};

// The record a driver's side reports for a derailed car: opaque to the
// system, stored, saved and relayed unchanged.
struct CargoRecord {
  MultWagon* car = nullptr;
  std::array<std::uint8_t, 12> block1{};
  std::array<std::uint8_t, 16> block2{};
  std::array<std::uint8_t, 12> block3{};
  std::array<std::uint32_t, 4> words{};
};

// A coupler's share of the distance between two cars: half its length, or
// all of it when rigid.
float CouplerReach(float length, std::uint8_t rigid);
// The couplers on the side of a car that faces the train's head or tail.
float HeadSideCoupler(const MultWagon& car);
float TailSideCoupler(const MultWagon& car);

// Toggles the flipped flag and swaps each pair of per-end bits.
void CarFlip(MultWagon& car);

// Appends a new animation filled from the descriptor (the shape's path and
// kind, position, mass, volume, cargo fields, remove flag).
MultFreightAnim* CarAddFreightAnim(MultWagon& car, const FreightAnimDscr& descriptor);
// The first animation of the car with the same cargo type, unit kind,
// container id and cargo id (and, when the given one has a path, the same
// path regardless of case) is overwritten and returned; else a copy is appended.
MultFreightAnim* CarUpdateFreightAnim(MultWagon& car, const MultFreightAnim& animation);
// Every field is copied; the path (with its kind) only when the target has none.
void FreightAnimCopy(MultFreightAnim& target, const MultFreightAnim& source);
void CarRemoveFreightAnim(MultWagon& car, const MultFreightAnim* animation);

// The resistance (N) that a car opposes to a rolling train at speed v (m/s):
// its friction (LooseFrictionResistance), 7 / |radius| x mass on a curve, and
// 10000 N for each of the flags 0x100 and 0x200.
float CarLooseResistance(const MultWagon& car, float v);
// The friction part from the car's first five friction values f0..f4: at or
// below f2, f0 x v^f1 above 1 m/s and f0 below; above f2,
// f0 + f2^f1 + f3 x (f2 + (v - f2)^f4).
float LooseFrictionResistance(const std::array<float, kFrictionValues>& f, float v);
