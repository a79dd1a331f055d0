// The server's train-position list: entries found by train id and made when
// a train has none, the head end's point and the driver taken each time, and
// lookups that stay right as entries go and come.
#include "net/train_positions.h"

#include <gtest/gtest.h>

#include "dispatch/trains.h"
#include "net/players.h"

namespace {

class TrainPositionsTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeTrainPositions(trainPositions); }
};

TEST_F(TrainPositionsTest, OneEntryPerTrainFollowingItsHead) {
  MultTrain a, b;
  a.id = 4;
  b.id = 9;
  Player driver;
  b.driver = &driver;
  a.head.position.tileX = 3;
  a.head.position.x = 10;
  UpdateTrainPositionEntry(a, trainPositions);
  UpdateTrainPositionEntry(b, trainPositions);
  a.head.position.x = 25;
  UpdateTrainPositionEntry(a, trainPositions);
  ASSERT_NE(trainPositions, nullptr);
  EXPECT_EQ(trainPositions->trainId, 9u);  // pushed at the head
  ASSERT_NE(trainPositions->next, nullptr);
  EXPECT_EQ(trainPositions->next->next, nullptr);
  const PosStack* entry = FindTrainPosition(4, trainPositions);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->position.tileX, 3);
  EXPECT_EQ(entry->position.x, 25);
  EXPECT_EQ(entry->driver, nullptr);
  EXPECT_EQ(FindTrainPosition(9, trainPositions)->driver, &driver);
  EXPECT_EQ(FindTrainPosition(5, trainPositions), nullptr);
}

TEST_F(TrainPositionsTest, LookupsFollowRemovalsAndEntriesMadeByHand) {
  MultTrain a;
  a.id = 2;
  UpdateTrainPositionEntry(a, trainPositions);
  RemoveTrainPosition(FindTrainPosition(2, trainPositions), trainPositions);
  EXPECT_EQ(trainPositions, nullptr);
  EXPECT_EQ(FindTrainPosition(2, trainPositions), nullptr);
  // An entry pushed and named by its caller is found too.
  PosStack* byHand = AddTrainPosition(trainPositions);
  byHand->trainId = 2;
  EXPECT_EQ(FindTrainPosition(2, trainPositions), byHand);
  UpdateTrainPositionEntry(a, trainPositions);
  EXPECT_EQ(trainPositions, byHand);
  EXPECT_EQ(byHand->next, nullptr);
  FreeTrainPositions(trainPositions);
  EXPECT_EQ(FindTrainPosition(2, trainPositions), nullptr);
  // Another list is searched as it stands.
  PosStack* other = nullptr;
  AddTrainPosition(other)->trainId = 2;
  EXPECT_EQ(FindTrainPosition(2, other), other);
  FreeTrainPositions(other);
}

}  // namespace
