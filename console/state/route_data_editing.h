// What the route data editor window does to the world: the signal units'
// and junctions' current states taken as their defaults and the defaults put
// back, with the junctions set without any message.
#pragma once

#include <cstdint>
#include <vector>

// For every signal unit: the default-on and default-automatic bits follow
// its control mode (open, automatic; closed keeps neither), the other bits
// stay, the default aspect becomes the aspect shown. Marks the route data
// modified.
void SetSignalDefaultsFromCurrent();
// Every unit back into its default state; the route data stays as it is.
void RestoreSignalDefaults();

// Stores the branch of every junction that is not at its main route as its
// default: an existing pair is updated, a new one goes before the first pair
// with a larger node index. A stored pair of a junction now at its main route
// takes the main route; no pair is added for it. Marks the route data
// modified at the first change.
void StoreJunctionDefaults();
// Every junction to its main route, then the stored pairs that name a
// junction and one of its branches; the signal units are relinked at every
// junction that changed. Nothing is sent and nothing marked modified.
void RestoreJunctionDefaults();

// Remembers every junction's branch; Relink then relinks the signal units at
// each junction whose branch has changed since (for branches set directly,
// without SwitchJunction). Nothing is sent.
class JunctionBranchWatch {
 public:
  JunctionBranchWatch();
  void Relink() const;

 private:
  std::vector<std::uint32_t> branches_;  // by node index
};
