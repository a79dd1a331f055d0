// The route data editor window's work: the signal units' current states as
// their defaults and back, and the junction default table stored from the
// junctions and put back into them, with the signals following.
#include "console/state/route_data_editing.h"

#include <gtest/gtest.h>

#include <vector>

#include "route/signals/signal_units.h"
#include "sample_route_world.h"

namespace {

using testworld::SampleRouteWorld;

// Checks both directions between the live state of signals and junctions and their stored
// defaults. The tests write the global tables directly, call a store or restore function, and read
// the same tables back. Storing raises routeDataModified when it changes something, while
// restoring must leave it at 0. The fixture loads the sample route afresh for each test, so
// changed globals do not carry over.
class RouteDataEditingTest : public SampleRouteWorld {};

// The result indexes signalUnits and signalData alike. The cast is unchecked, so the id must
// belong to a signal item.
std::uint32_t UnitOfItem(std::uint32_t item) {
  return static_cast<std::uint32_t>(SignalUnitIndex(static_cast<SignalItem*>(trackItems.at(item).get())->signalUnit));
}

TEST_F(RouteDataEditingTest, SignalDefaultsFollowEachUnitsModeAndAspectAndKeepTheOtherFlags) {
  // The flags before carry stale default bits. The closed row starts with both the open and the
  // automatic bit and must end with neither, keeping only the entrance bit.
  struct Case {
    float mode;
    std::uint16_t aspect;
    std::uint32_t flagsBefore;
    std::uint32_t flagsAfter;
  };
  const std::vector<Case> cases = {
      {kSignalModeOpen, 6, kSignalDataEntrance | kSignalDataDefaultAutomatic, kSignalDataEntrance | kSignalDataDefaultOpen},
      {kSignalModeAutomatic, 7, kSignalDataDefaultOpen | 0x100, kSignalDataDefaultAutomatic | 0x100},
      {kSignalModeClosed, 3, kSignalDataEntrance | kSignalDataDefaultOpen | kSignalDataDefaultAutomatic,
       kSignalDataEntrance},
      {1.5f, 0, kSignalDataDefaultOpen, 0},  // neither open nor automatic exactly
  };
  // Case i is laid on unit i, so fewer units than cases would index past the tables.
  ASSERT_GE(signalUnitCount, cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    signalUnits[i].controlMode = cases[i].mode;
    signalUnits[i].aspect = cases[i].aspect;
    signalData[i].flags = cases[i].flagsBefore;
  }
  SetSignalDefaultsFromCurrent();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(signalData[i].flags, cases[i].flagsAfter) << i;
    EXPECT_EQ(signalData[i].defaultAspect, cases[i].aspect) << i;
  }
  EXPECT_EQ(routeDataModified, 1);
  EXPECT_EQ(console_.modifiedChanges.size(), signalUnitCount) << "marked for every unit";
}

TEST_F(RouteDataEditingTest, RestoringSignalDefaultsPutsEveryUnitBackWithoutMarkingAnything) {
  const std::uint32_t open = UnitOfItem(10);
  const std::uint32_t closed = UnitOfItem(14);
  // Each unit's live mode is set to differ from its stored default, so a restore that did nothing
  // would fail.
  signalData[open].flags = kSignalDataDefaultOpen;
  // With neither default bit set, the stored default is closed.
  signalData[closed].flags = 0;
  signalData[closed].defaultAspect = 0;
  signalUnits[open].controlMode = kSignalModeClosed;
  signalUnits[closed].controlMode = kSignalModeAutomatic;
  RestoreSignalDefaults();
  EXPECT_EQ(signalUnits[open].controlMode, kSignalModeOpen);
  EXPECT_EQ(signalUnits[closed].controlMode, kSignalModeClosed);
  EXPECT_EQ(signalUnits[closed].aspect, 0);
  EXPECT_EQ(routeDataModified, 0);
}

// Junctions by node index (0-based): J3 2, J6 5, J8 7, J12 11.
constexpr std::uint32_t kJ3 = 2, kJ6 = 5, kJ8 = 7, kJ12 = 11;

// Plain pairs let one EXPECT_EQ compare the whole table, its order included.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Table() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> table;
  for (const JunctionDefault& entry : junctionDefaults) table.emplace_back(entry.nodeIndex, entry.branch);
  return table;
}

// The count is a separate global and must be set along with the vector.
void SetTable(std::vector<JunctionDefault> table) {
  junctionDefaults = std::move(table);
  junctionDefaultCount = static_cast<std::uint32_t>(junctionDefaults.size());
}

void AllAtMainRoute() {
  for (TDBNode& node : trackNodes)
    if (node.type == kNodeJunction) node.selectedBranch = node.mainRoute;
}

TEST_F(RouteDataEditingTest, StoringJunctionDefaultsUpdatesInsertsAndFollowsJunctionsBackAtTheirMainRoute) {
  // In the last case J6's pair is updated where it stands, from 1 to 0, and J3 (index 2) goes in
  // front of J12 (index 11), which gives J3, J12, J6.
  struct Case {
    const char* what;
    std::vector<JunctionDefault> before;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> thrown;  // node index, branch
    std::vector<std::pair<std::uint32_t, std::uint32_t>> after;
    bool modified;
  };
  const std::vector<Case> cases = {
      {"a thrown junction goes between the pairs around it", {{kJ3, 0}, {kJ12, 1}}, {{kJ3, 0}, {kJ8, 2}, {kJ12, 1}},
       {{kJ3, 0}, {kJ8, 2}, {kJ12, 1}}, true},
      {"a stored junction back at its main route stores the main route", {{kJ3, 0}, {kJ8, 0}}, {{kJ3, 0}},
       {{kJ3, 0}, {kJ8, 1}}, true},
      {"no pair for a junction at its main route", {}, {}, {}, false},
      {"nothing changed, nothing marked", {{kJ6, 1}}, {{kJ6, 1}}, {{kJ6, 1}}, false},
      {"a table in the file's order is matched in all of it and kept in that order", {{kJ12, 1}, {kJ6, 1}},
       {{kJ6, 0}, {kJ12, 1}, {kJ3, 0}}, {{kJ3, 0}, {kJ12, 1}, {kJ6, 0}}, true},
  };
  for (const Case& c : cases) {
    SetTable(c.before);
    // This must come before the throws, which it would undo, and it clears those left by the
    // previous case.
    AllAtMainRoute();
    for (const auto& [index, branch] : c.thrown) trackNodes[index].selectedBranch = branch;
    routeDataModified = 0;
    console_.modifiedChanges.clear();
    StoreJunctionDefaults();
    EXPECT_EQ(Table(), c.after) << c.what;
    EXPECT_EQ(junctionDefaultCount, c.after.size()) << c.what;
    EXPECT_EQ(routeDataModified, c.modified ? 1 : 0) << c.what;
    EXPECT_EQ(console_.modifiedChanges.size(), c.modified ? 1u : 0u) << c.what << ": marked once";
  }
}

TEST_F(RouteDataEditingTest, RestoringJunctionDefaultsAppliesOnlyPairsThatFitAndRelinksTheSignals) {
  const std::uint32_t home = UnitOfItem(5);
  AllAtMainRoute();
  // Links depend on how the junctions lie when they are built, so the starting link is made after
  // the junctions are set.
  LinkAllSignalUnits();
  ASSERT_EQ(signalUnits[home].next->heads[0]->id, 10u) << "J3 at its main route leads to platform 1";
  // J3 to platform 2; J6 to a branch it lacks; a node that is no junction; a node beyond the table.
  SetTable({{kJ3, 0}, {kJ6, 2}, {1, 0}, {99, 0}});
  trackNodes[kJ6].selectedBranch = 1;
  // J8 has no pair in the table and lies off its main route 1, so the restore must also reset
  // junctions that the table does not name.
  trackNodes[kJ8].selectedBranch = 0;
  RestoreJunctionDefaults();
  EXPECT_EQ(trackNodes[kJ3].selectedBranch, 0u);
  EXPECT_EQ(trackNodes[kJ6].selectedBranch, trackNodes[kJ6].mainRoute) << "the unfit pair is ignored";
  EXPECT_EQ(trackNodes[kJ8].selectedBranch, trackNodes[kJ8].mainRoute);
  // The test does not link the units again, so the new neighbour comes from the restore itself.
  EXPECT_EQ(signalUnits[home].next->heads[0]->id, 14u) << "the home signal now reads platform 2's";
  EXPECT_EQ(routeDataModified, 0);
  EXPECT_EQ(Table().size(), 4u) << "the table stays as it was";
}

}  // namespace
