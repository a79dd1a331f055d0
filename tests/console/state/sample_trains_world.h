// The sample route with trains made from the sample installation's consists,
// for the tests of the console's train work: the trains' queries installed,
// trains laid and put on the track at positions of the route, what the
// console sends read back from the send queue, and every train, row and
// hook gone at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/state/train_commands.h"
#include "console/state/trains_table.h"
#include "dispatch/session_state.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "net/net_package.h"
#include "sample_route_world.h"

namespace testworld {

class SampleTrainsWorld : public SampleRouteWorld {
 protected:
  void SetUp() override {
    SampleRouteWorld::SetUp();
    InstallTrainQueries();
    ResetTrainsTable();
  }
  void TearDown() override {
    SetTrainCommandHooks({});
    FreeTrainList(&trainList);
    ResetTrainsTable();
    FreeNetQueues();
    serverOn = 0;
    dispatcherAdmitted = 0;
    controlRight = 0;
    SampleRouteWorld::TearDown();
  }
  static void ResetTrainsTable() {
    trainsTable.Clear();
    trainsTable.sortMode = kSortByNumber;
    trainsTable.filterMode = kFilterNone;
    trainsTable.typeFilter = 0;
    trainsTable.filterText.clear();
    trainsTable.filterItems.clear();
    trainsTable.changed = nullptr;
  }

  // A train of a sample consist ("Sample Express": an engine and three
  // coaches; "Sample Goods"; "Sample Shunter": one engine), listed with a row.
  static MultTrain* NewTrain(const char16_t* consist, std::uint16_t type, std::uint32_t number = 0,
                             const std::u16string& name = {}) {
    MultTrain* train = TrainCreateFromConsist(new MultTrain, consist, type, 2, kTrainCold, number, name, &trainList);
    EXPECT_GT(train->carCount, 0u) << "the sample consist loads";
    trainsTable.InsertTrainRow(*train);
    return train;
  }
  // Laid with its tail at the position and put on the track.
  static bool PutOn(MultTrain& train, const TrackPosition& tail) {
    return TrainPlaceAtReset(train, tail) && TrainPutOnTrack(train);
  }

  // The types of the packages the console queued since the last call.
  static std::vector<std::uint32_t> Sent() {
    std::vector<std::uint32_t> types;
    for (const NetPackage* p = SendQueue; p != nullptr; p = p->next) types.push_back(p->type);
    FreeNetQueues();
    return types;
  }

  // The shown grid's ids, top to bottom.
  static std::vector<std::u16string> ShownIds() {
    std::vector<std::u16string> ids;
    for (int row = 1; row < trainsTable.shown.RowCount() - 1; ++row) ids.push_back(trainsTable.shown.Cell(0, row));
    return ids;
  }
  static std::u16string Id(const MultTrain* train) {
    const std::string digits = std::to_string(train->id);
    return std::u16string(digits.begin(), digits.end());
  }
};

}  // namespace testworld
