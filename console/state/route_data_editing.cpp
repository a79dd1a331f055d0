// The route data editor window's work on the signal and junction defaults.
#include "console/state/route_data_editing.h"

#include <algorithm>

#include "route/data/route_data.h"
#include "route/msts/route_data_modified.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"
#include "route/track/track_nodes.h"

namespace {

// Copies the live state of signals and junctions into their stored defaults and puts it back.
// Signal defaults sit in the signalData records, junction defaults in node index and branch pairs.
// Restoring junctions writes selectedBranch directly, so the old branches must be remembered
// before the first write and the signals relinked after the last. Walks over nodes and units stop
// at the smaller of the global count and the container's size, so neither alone can lead past the
// end.
std::uint32_t NodeCount() { return std::min<std::uint32_t>(trackNodeCount, static_cast<std::uint32_t>(trackNodes.size())); }

std::uint32_t OutPins(const TDBNode& node) {
  return std::min<std::uint32_t>(node.outPinCount, static_cast<std::uint32_t>(node.outPins.size()));
}

}  // namespace

void SetSignalDefaultsFromCurrent() {
  const std::uint32_t count = std::min<std::uint32_t>(signalUnitCount, static_cast<std::uint32_t>(signalData.size()));
  for (std::uint32_t i = 0; i < count; ++i) {
    SignalData& data = signalData[i];
    // Cleared first, so a closed unit, or a record without a unit, ends with neither bit. Without
    // a unit the stored aspect stays.
    data.flags &= ~(kSignalDataDefaultOpen | kSignalDataDefaultAutomatic);
    if (const SignalUnit* unit = data.unit) {
      if (unit->controlMode == kSignalModeAutomatic)
        data.flags |= kSignalDataDefaultAutomatic;
      else if (unit->controlMode == kSignalModeOpen)
        data.flags |= kSignalDataDefaultOpen;
      data.defaultAspect = unit->aspect;
    }
    MarkRouteDataModified();
  }
}

void RestoreSignalDefaults() {
  const std::uint32_t count = std::min<std::uint32_t>(signalUnitCount, static_cast<std::uint32_t>(signalData.size()));
  for (std::uint32_t i = 0; i < count; ++i) SetSignalStateFromFlags(&signalData[i]);
}

void StoreJunctionDefaults() {
  bool changed = false;
  const auto change = [&changed] {
    if (!changed) MarkRouteDataModified();
    changed = true;
  };
  for (std::uint32_t index = 0; index < NodeCount(); ++index) {
    const TDBNode& node = trackNodes[index];
    if (node.type != kNodeJunction) continue;
    const std::uint32_t selected = node.selectedBranch;
    // A file may hold the table in any order: the match is sought in all of it.
    const auto match = std::find_if(junctionDefaults.begin(), junctionDefaults.end(),
                                    [index](const JunctionDefault& entry) { return entry.nodeIndex == index; });
    // A pair is kept even when the junction is back at its main route: with main route 0, a stored
    // 1 becomes 0.
    if (match != junctionDefaults.end()) {
      if (match->branch != selected) {
        match->branch = selected;
        change();
      }
      continue;
    }
    if (selected == node.mainRoute) continue;
    // Pairs for nodes 2 and 9 with a new 5 give 2, 5, 9; with no larger index the pair goes last.
    const auto insertAt = std::find_if(junctionDefaults.begin(), junctionDefaults.end(),
                                       [index](const JunctionDefault& entry) { return entry.nodeIndex > index; });
    junctionDefaults.insert(insertAt, JunctionDefault{index, selected});
    // The separate count must follow each insertion.
    junctionDefaultCount = static_cast<std::uint32_t>(junctionDefaults.size());
    change();
  }
}

void RestoreJunctionDefaults() {
  const JunctionBranchWatch watch;
  for (std::uint32_t index = 0; index < NodeCount(); ++index) {
    TDBNode& node = trackNodes[index];
    // A main route outside the node's pins leaves the branch as it was.
    if (node.type == kNodeJunction && node.mainRoute < OutPins(node)) node.selectedBranch = node.mainRoute;
  }
  // Runs second so that stored pairs override the main routes; if a node is listed twice, the
  // later valid pair wins.
  for (const JunctionDefault& entry : junctionDefaults) {
    if (entry.nodeIndex >= NodeCount()) continue;
    TDBNode& node = trackNodes[entry.nodeIndex];
    if (node.type == kNodeJunction && entry.branch < OutPins(node)) node.selectedBranch = entry.branch;
  }
  watch.Relink();
}

JunctionBranchWatch::JunctionBranchWatch() {
  branches_.reserve(NodeCount());
  for (std::uint32_t index = 0; index < NodeCount(); ++index) branches_.push_back(trackNodes[index].selectedBranch);
}

void JunctionBranchWatch::Relink() const {
  const std::uint32_t count = std::min<std::uint32_t>(NodeCount(), static_cast<std::uint32_t>(branches_.size()));
  for (std::uint32_t index = 0; index < count; ++index) {
    TDBNode& node = trackNodes[index];
    // Compared with the remembered branch, not with each write: a junction going 1, 0, 1 during a
    // restore is not relinked.
    if (node.type == kNodeJunction && node.selectedBranch != branches_[index]) RelinkSignalsAtJunction(&node);
  }
}
