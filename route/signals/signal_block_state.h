// The two script built-ins that look at the track in front of a signal head,
// "block_state" and "route_set": walks of the track database from the head,
// node by node through pins and junctions as they are set, to the next
// signal of the wanted kinds facing the same way.
//
// A walk on a track that loops back without such a signal ends after twice
// as many nodes as the route has, with 0 from either built-in.
//
// A head's signal unit keeps what its walks met (SignalHeadWalks): the next
// call with the same mask looks again only at what can have changed since,
// the junctions on the way and the occupancy of its nodes, and walks again
// when a junction on the way was thrown.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct SignalItem;
struct OccupancyOwner;
struct TDBNode;

inline constexpr std::uint32_t kBlockClear = 0;
inline constexpr std::uint32_t kBlockOccupied = 1;
inline constexpr std::uint32_t kBlockJunctionObstructed = 2;  // a trailing junction is set for another branch

// The signal kinds (bit n for function type n) that end a walk, from the
// built-in's argument (0 when none was given) and the head's own function
// type.
std::uint32_t SignalKindMask(std::uint16_t maskArgument, std::uint16_t fnType);

// The walks of one head, by built-in and mask, as they last went: the nodes
// on the way with the part of each the walk looked at, the branch each
// junction was set to, and how the walk ended. Valid for the head and the
// track database it was made on; the signal units make and drop them with
// their heads.
class SignalHeadWalks {
 public:
  struct Step {
    const TDBNode* node = nullptr;
    float from = 0;            // vector node: the window
    float to = 0;
    std::uint32_t branch = 0;  // junction: the branch it was set to
    bool junction = false;
    bool towardEnd = false;
    bool windowed = false;     // only the window's occupants count
  };
  enum class End : std::uint8_t { Signal, TrackEnd, Obstructed, Limit };
  struct Walk {
    bool kept = false;   // recorded whole; a walk too long to keep is walked each time
    bool route = false;  // "route_set", else "block_state"
    std::uint16_t maskArgument = 0;
    End end = End::Limit;
    std::uint32_t result = 0;  // "route_set": the result, fixed by the way itself
    std::vector<Step> steps;
  };

  // The walk kept for the built-in and mask; null when there is none.
  const Walk* Find(bool route, std::uint16_t maskArgument) const;
  // A walk to record into: the one of the built-in and mask, else a free one,
  // else the one taken longest ago.
  Walk& Take(bool route, std::uint16_t maskArgument);

  // Room for the steps of the first walks, taken now so that the ways of
  // heads made one after another lie one after another in memory.
  void Reserve(std::size_t walks, std::size_t steps);

  // Asks the processor to fetch the kept ways, and then, once they are in,
  // the nodes on them, some runs before they are needed.
  void PrefetchWays() const;
  void PrefetchNodes() const;

 private:
  static constexpr std::size_t kWalks = 4;
  std::array<Walk, kWalks> walks_;
  std::size_t used_ = 0;
  std::size_t next_ = 0;
};

// kBlockClear, kBlockOccupied or kBlockJunctionObstructed for the block up to
// the next signal of the mask. With shunting, only the links of trains' ends
// (an owner with cars) count, not those of single cars. With walks, the
// head's kept walk stands in for the walk while its junctions stand.
std::uint32_t SignalBlockState(const SignalItem& head, std::uint16_t maskArgument, bool shunting,
                               SignalHeadWalks* walks = nullptr);

// 0 when the head's route is not set; else the number of the head's direction
// records found set on the way, or 1 for a head without records.
std::uint32_t SignalRouteState(const SignalItem& head, std::uint16_t maskArgument, SignalHeadWalks* walks = nullptr);

// The car count of the train that owns an occupancy link; the trains install
// it. Until one is installed (or after null), every owner counts as a train
// with cars.
using OccupancyOwnerCarCount = std::uint32_t (*)(const OccupancyOwner& owner);
void SetOccupancyOwnerCarCount(OccupancyOwnerCarCount carCount);
