// The two script built-ins that look at the track in front of a signal head,
// "block_state" and "route_set": walks of the track database from the head,
// node by node through pins and junctions as they are set, to the next
// signal of the wanted kinds facing the same way.
//
// A walk on a track that loops back without such a signal ends after twice
// as many nodes as the route has, with 0 from either built-in.
#pragma once

#include <cstdint>

struct SignalItem;
struct OccupancyOwner;

inline constexpr std::uint32_t kBlockClear = 0;
inline constexpr std::uint32_t kBlockOccupied = 1;
inline constexpr std::uint32_t kBlockJunctionObstructed = 2;  // a trailing junction is set for another branch

// The signal kinds (bit n for function type n) that end a walk, from the
// built-in's argument (0 when none was given) and the head's own function
// type.
std::uint32_t SignalKindMask(std::uint16_t maskArgument, std::uint16_t fnType);

// kBlockClear, kBlockOccupied or kBlockJunctionObstructed for the block up to
// the next signal of the mask. With shunting, only the links of trains' ends
// (an owner with cars) count, not those of single cars.
std::uint32_t SignalBlockState(const SignalItem& head, std::uint16_t maskArgument, bool shunting);

// 0 when the head's route is not set; else the number of the head's direction
// records found set on the way, or 1 for a head without records.
std::uint32_t SignalRouteState(const SignalItem& head, std::uint16_t maskArgument);

// The car count of the train that owns an occupancy link; the trains install
// it. Until one is installed (or after null), every owner counts as a train
// with cars.
using OccupancyOwnerCarCount = std::uint32_t (*)(const OccupancyOwner& owner);
void SetOccupancyOwnerCarCount(OccupancyOwnerCarCount carCount);
