// Cars, their freight animations and a car's rolling resistance.
#include "dispatch/train_cars.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/utf16.h"

namespace {

constexpr float kCurveResistancePerKg = 7.0f;  // N x m / kg, divided by the radius
constexpr float kEndBitResistance_N = 10000.0f;

// The four fields together identify a load. Mass, volume and position are left out, so a load
// whose amount changed still counts as the same one.
bool SameCargo(const MultFreightAnim& a, const MultFreightAnim& b) {
  return a.cargoType == b.cargoType && a.cargoUnitKind == b.cargoUnitKind && a.containerId == b.containerId &&
         a.cargoId == b.cargoId;
}

}  // namespace

// Two coupled cars each add their own share, so an ordinary coupler of 0.8 m gives 0.4 m and a
// rigid one the full 0.8 m.
float CouplerReach(float length, std::uint8_t rigid) { return rigid != 0 ? length : length * 0.5f; }

// On a car that is not flipped coupler 2 faces the head and coupler 1 the tail. The flag swaps the
// two, so this function and TailSideCoupler must always pick opposite couplers.
float HeadSideCoupler(const MultWagon& car) {
  return (car.flags & kCarFlipped) != 0 ? CouplerReach(car.coupler1Length, car.coupler1Rigid)
                                        : CouplerReach(car.coupler2Length, car.coupler2Rigid);
}

float TailSideCoupler(const MultWagon& car) {
  return (car.flags & kCarFlipped) != 0 ? CouplerReach(car.coupler2Length, car.coupler2Rigid)
                                        : CouplerReach(car.coupler1Length, car.coupler1Rigid);
}

void CarFlip(MultWagon& car) {
  car.flags ^= kCarFlipped;
  for (const auto& pair : kCarEndBitPairs) {
    // Both bits are read before either is cleared, since each one's new value is the other's old
    // one. Flags 0x101 become 0x200: the flipped bit goes out and the front bit moves to the rear.
    // A second call restores the flags.
    const bool front = (car.flags & pair[0]) != 0;
    const bool rear = (car.flags & pair[1]) != 0;
    car.flags &= ~(pair[0] | pair[1]);
    if (front) car.flags |= pair[1];
    if (rear) car.flags |= pair[0];
  }
}

MultFreightAnim* CarAddFreightAnim(MultWagon& car, const FreightAnimDscr& descriptor) {
  auto animation = std::make_unique<MultFreightAnim>();
  if (descriptor.shape) {
    animation->shapePath = descriptor.shape->path;
    animation->pathKind = descriptor.shape->kind;
  }
  animation->x = descriptor.x;
  animation->y = descriptor.y;
  animation->z = descriptor.z;
  animation->mass = descriptor.mass;
  animation->volume = descriptor.volume;
  animation->cargoType = descriptor.cargoType;
  animation->cargoUnitKind = descriptor.cargoUnitKind;
  animation->containerId = descriptor.containerId;
  animation->cargoId = descriptor.cargoId;
  animation->remove = descriptor.remove;
  car.freightAnims.push_back(std::move(animation));
  // The list holds pointers, so this address stays valid when the list grows, until the animation
  // itself is removed.
  return car.freightAnims.back().get();
}

void FreightAnimCopy(MultFreightAnim& target, const MultFreightAnim& source) {
  // The path and its kind travel together, as the kind tells how to read the path. A fresh target
  // has no path and so takes both.
  if (target.shapePath.empty()) {
    target.shapePath = source.shapePath;
    target.pathKind = source.pathKind;
  }
  target.x = source.x;
  target.y = source.y;
  target.z = source.z;
  target.mass = source.mass;
  target.volume = source.volume;
  target.cargoType = source.cargoType;
  target.cargoUnitKind = source.cargoUnitKind;
  target.containerId = source.containerId;
  target.cargoId = source.cargoId;
  target.remove = source.remove;
}

MultFreightAnim* CarUpdateFreightAnim(MultWagon& car, const MultFreightAnim& animation) {
  for (const std::unique_ptr<MultFreightAnim>& existing : car.freightAnims) {
    if (!SameCargo(*existing, animation)) continue;
    // Without a path the given animation matches on its cargo alone, and the first such entry is
    // overwritten while keeping the path it has.
    if (!animation.shapePath.empty() && !platform::EqualsNoCase(existing->shapePath, animation.shapePath)) continue;
    FreightAnimCopy(*existing, animation);
    return existing.get();
  }
  auto copy = std::make_unique<MultFreightAnim>();
  FreightAnimCopy(*copy, animation);
  car.freightAnims.push_back(std::move(copy));
  return car.freightAnims.back().get();
}

// The comparison is by address, not by cargo. The matching animation is freed here, so the
// caller's pointer must not be used afterwards; an address that is not in the list changes
// nothing.
void CarRemoveFreightAnim(MultWagon& car, const MultFreightAnim* animation) {
  auto& list = car.freightAnims;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [animation](const std::unique_ptr<MultFreightAnim>& a) { return a.get() == animation; }),
             list.end());
}

float LooseFrictionResistance(const std::array<float, kFrictionValues>& f, float v) {
  const float f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3], f4 = f[4];
  // At 1 m/s or less the power is skipped, so with a positive exponent the force does not fade to
  // zero as the car stops. With f0 = 100, f1 = 0.5 and f2 = 5, a speed of 4 gives 200 and a speed
  // of 0.5 gives 100.
  if (v <= f2) return v > 1 ? f0 * std::pow(v, f1) : f0;
  // The formula stands as the rolling trains have always used it: f2^f1 is
  // added on its own, not scaled by f0.
  return f0 + std::pow(f2, f1) + f3 * (f2 + std::pow(v - f2, f4));
}

// A radius of 0 stands for straight track and must skip the division. A car of 20000 kg on a
// radius of -350 m adds 7 / 350 x 20000 = 400 N.
float CarLooseResistance(const MultWagon& car, float v) {
  float resistance = LooseFrictionResistance(car.friction, v);
  // Route sections have signed radii; a left-hand curve resists as much as a right-hand one.
  if (car.position.radius != 0) resistance += kCurveResistancePerKg / std::fabs(car.position.radius) * car.mass;
  // The ends count separately, 20000 N when both bits are set. CarFlip only swaps them, so turning
  // a car round leaves its resistance unchanged.
  if ((car.flags & kCarEndBitPairs[0][0]) != 0) resistance += kEndBitResistance_N;
  if ((car.flags & kCarEndBitPairs[0][1]) != 0) resistance += kEndBitResistance_N;
  return resistance;
}
