// Real trains in the signals' blocks: "block_state" from a shunting signal
// sees a train whose end stands in its block, and under the shunting rule
// neither the cars alone nor an end whose train has no cars; the car count
// comes from the trains' queries.
#include <gtest/gtest.h>

#include <memory>

#include "dispatch/train_movement.h"
#include "dispatch/train_world.h"
#include "dispatch/trains.h"
#include "route/signals/signal_block_state.h"
#include "route/signals/signal_config.h"
#include "route/track/track_items.h"
#include "route/track/track_queries.h"

namespace {

using trainworld::Cars;
using trainworld::MakeTrain;

constexpr std::uint16_t kNormal = 1;
constexpr std::uint16_t kShunting = 2;

// A shunting head at 100 and a home signal at 200 on the line's first node.
class TrainBlockTest : public trainworld::TrainTest {
 protected:
  void SetUp() override {
    line = std::make_unique<trainworld::Line>(f);
    items = std::make_unique<trainworld::TrackItems>();
    shunting.fnType = kShunting;
    normal.fnType = kNormal;
    head = items->Signal(f.Node(line->v2), 100, 0, kShunting);
    head->signalType = &shunting;
    items->Signal(f.Node(line->v2), 200, 0, kNormal)->signalType = &normal;
  }
  void TearDown() override {
    TrainTest::TearDown();
    items.reset();
  }
  MultTrain* Placed(std::uint32_t cars, float tail) {
    MultTrain* train = MakeTrain(Cars(cars));
    EXPECT_TRUE(TrainPlaceAtReset(*train, f.PositionOn(line->v2, tail)));
    EXPECT_TRUE(TrainPutOnTrack(*train));
    return train;
  }

  testfixture::TrackFixture f;
  std::unique_ptr<trainworld::Line> line;
  std::unique_ptr<trainworld::TrackItems> items;
  SignalType shunting, normal;
  SignalItem* head = nullptr;
};

TEST_F(TrainBlockTest, AnEndInTheBlockOccupiesItUnderEitherRule) {
  Placed(2, 120);
  EXPECT_EQ(SignalBlockState(*head, 0, false), kBlockOccupied);
  EXPECT_EQ(SignalBlockState(*head, 0, true), kBlockOccupied);
}

TEST_F(TrainBlockTest, OnlyCarsInTheBlockAreClearForShunting) {
  // 120 m from 90 to 210: its cars fill the block, its ends stand outside.
  MultTrain* train = Placed(6, 90);
  EXPECT_EQ(SignalBlockState(*head, 0, false), kBlockOccupied);
  EXPECT_EQ(SignalBlockState(*head, 0, true), kBlockClear);
  TrainTakeOffTrack(*train);
  EXPECT_EQ(SignalBlockState(*head, 0, false), kBlockClear);
}

TEST_F(TrainBlockTest, AnEndOfATrainWithoutCarsCountsOnlyOutsideTheShuntingRule) {
  MultTrain* empty = MakeTrain({});
  empty->tail = f.PositionOn(line->v2, 150);
  RelinkOccupancy(&empty->tailLink);
  EXPECT_EQ(SignalBlockState(*head, 0, false), kBlockOccupied);
  EXPECT_EQ(SignalBlockState(*head, 0, true), kBlockClear) << "its car count is 0";
  // Without the trains' answer every owner counts as a train with cars.
  SetOccupancyOwnerCarCount(nullptr);
  EXPECT_EQ(SignalBlockState(*head, 0, true), kBlockOccupied);
  InstallTrainQueries();
}

}  // namespace
