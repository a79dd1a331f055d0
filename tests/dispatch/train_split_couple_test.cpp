// Splitting a train of five cars both ways and coupling two trains in all
// four ways their ends can touch, on a straight line: cars, offsets, flips,
// end positions, occupancy links, ids, derailed-car records, the trains
// window's rows and the server's messages.
#include "dispatch/train_split_couple.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/session_state.h"
#include "dispatch/train_movement.h"
#include "dispatch/train_world.h"
#include "dispatch/trains.h"
#include "route/track/track_nodes.h"

namespace {

using trainworld::CarSpec;
using trainworld::Cars;
using trainworld::MakeTrain;

class SplitCoupleTest : public trainworld::TrainTest {
 protected:
  void SetUp() override { line = std::make_unique<trainworld::Line>(f); }

  MultTrain* Placed(std::vector<CarSpec> cars, float tail, std::uint8_t direction) {
    MultTrain* train = MakeTrain(cars);
    EXPECT_TRUE(TrainPlaceAtReset(*train, f.PositionOn(line->v2, tail, direction)));
    EXPECT_TRUE(TrainPutOnTrack(*train));
    return train;
  }
  std::vector<std::uint32_t> Ids(const MultTrain& train) const {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < train.carCount; ++i) ids.push_back(train.cars[i]->id);
    return ids;
  }
  std::size_t Occupants() const {
    std::size_t n = 0;
    for (const OccupancyLink* link = f.Node(line->v2)->occupants; link; link = link->next) ++n;
    return n;
  }
  // Every car stands at its offset from the tail, facing along the line.
  static void ExpectLaidAlongTheLine(const MultTrain& train) {
    for (std::uint32_t i = 0; i < train.carCount; ++i) {
      const MultWagon& car = *train.cars[i];
      EXPECT_NEAR(car.position.nodeOffset, train.tail.nodeOffset + car.offset, 1e-3) << "car " << i;
      EXPECT_EQ(car.position.direction, 0) << "car " << i;
      EXPECT_EQ(car.link.node, car.position.node) << "car " << i;
    }
  }

  testfixture::TrackFixture f;
  std::unique_ptr<trainworld::Line> line;
};

// Five 20 m cars with their tail at 100: offsets 90, 70, 50, 30, 10; head at 200.
TEST_F(SplitCoupleTest, SplittingOffTheFrontPart) {
  MultTrain* train = Placed(Cars(5), 100, 0);
  CargoRecord derailed;
  TrainAddCargoRecord(*train, 1, derailed);
  serverOn = 1;
  net.sent.clear();
  MultTrain* front = TrainSplit(*train, 2, 900, true, 77);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(Ids(*front), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(Ids(*train), (std::vector<std::uint32_t>{3, 4, 5}));
  EXPECT_EQ(front->carCapacity, 2u);
  EXPECT_NEAR(front->cars[0]->offset, 30, 1e-6);
  EXPECT_NEAR(front->cars[1]->offset, 10, 1e-6);
  // The new train's tail stands where the old train's new head does: the
  // front face of the remaining part's front car.
  EXPECT_NEAR(front->tail.nodeOffset, 160, 1e-3);
  EXPECT_NEAR(front->head.nodeOffset, 200, 1e-3);
  EXPECT_NEAR(train->tail.nodeOffset, 100, 1e-3);
  EXPECT_NEAR(train->head.nodeOffset, 160, 1e-3);
  EXPECT_NEAR(train->cars[0]->offset, 50, 1e-6);
  ExpectLaidAlongTheLine(*front);
  ExpectLaidAlongTheLine(*train);
  EXPECT_EQ(Occupants(), 9u);  // five cars, four ends
  EXPECT_EQ(front->id, 2u);
  EXPECT_EQ(front->flags & kTrainOnTrack, kTrainOnTrack);
  ASSERT_EQ(front->cargoRecords.size(), 1u);
  EXPECT_EQ(front->cargoRecords[0]->car, front->cars[1].get());
  EXPECT_TRUE(train->cargoRecords.empty());
  ASSERT_EQ(console.splitRows.size(), 1u);
  EXPECT_EQ(console.splitRows[0].first, train);
  EXPECT_EQ(console.splitRows[0].second, front);
  EXPECT_EQ(net.sent, (std::vector<std::string>{"IdChange 900 2 77", "Split 1 2 2 1 77", "Position 2 0 77"}));
}

TEST_F(SplitCoupleTest, SplittingOffTheRearPart) {
  MultTrain* train = Placed(Cars(5), 100, 0);
  net.sent.clear();
  MultTrain* rear = TrainSplit(*train, 2, 0, false, 0);
  ASSERT_NE(rear, nullptr);
  EXPECT_EQ(Ids(*rear), (std::vector<std::uint32_t>{3, 4, 5}));
  EXPECT_EQ(Ids(*train), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_NEAR(rear->cars[0]->offset, 50, 1e-6) << "the old tail stays its tail";
  EXPECT_NEAR(rear->tail.nodeOffset, 100, 1e-3);
  EXPECT_NEAR(rear->head.nodeOffset, 160, 1e-3);
  // The old train's tail: its car 1 moved back by car 1's new offset.
  EXPECT_NEAR(train->cars[1]->offset, 10, 1e-6);
  EXPECT_NEAR(train->tail.nodeOffset, 160, 1e-3);
  EXPECT_NEAR(train->head.nodeOffset, 200, 1e-3);
  ExpectLaidAlongTheLine(*rear);
  ExpectLaidAlongTheLine(*train);
  EXPECT_TRUE(net.sent.empty()) << "no server runs";
  EXPECT_EQ(TrainSplit(*train, 0, 0, true, 0), nullptr);
  EXPECT_EQ(TrainSplit(*train, 2, 0, true, 0), nullptr);
  EXPECT_EQ(train->carCount, 2u);
}

// A: two 20 m cars (ids 1, 2), tail at 300, 40 m long. B: three 10 m cars
// (ids 11, 12, 13), 30 m long, laid so that the named ends touch.
TEST_F(SplitCoupleTest, CouplingInTheFourWaysTheEndsTouch) {
  struct Case {
    bool atHead, bHeadTouches;
    float bTail;
    std::uint8_t bDirection;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> flipped;  // the ids of flipped cars
    float tail, head;
  };
  const Case cases[] = {
      {true, true, 370, 1, {13, 12, 11, 1, 2}, {13, 12, 11}, 300, 370},
      {true, false, 340, 0, {11, 12, 13, 1, 2}, {}, 300, 370},
      {false, true, 270, 0, {1, 2, 11, 12, 13}, {}, 270, 340},
      {false, false, 300, 1, {1, 2, 13, 12, 11}, {13, 12, 11}, 270, 340},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.atHead ? "at A's head" : "at A's tail") + (c.bHeadTouches ? ", B's head" : ", B's tail"));
    MultTrain* a = Placed(Cars(2), 300, 0);
    std::vector<CarSpec> bCars = Cars(3, {.length = 10});
    for (CarSpec& car : bCars) car.id += 10;
    MultTrain* b = Placed(bCars, c.bTail, c.bDirection);
    ASSERT_EQ(b->id, 2u);
    CargoRecord derailed;
    TrainAddCargoRecord(*b, 0, derailed);
    const MultWagon* derailedCar = b->cars[0].get();
    serverOn = 1;
    net.sent.clear();
    console.forgottenTrains.clear();

    TrainCouple(*a, *b, c.atHead, c.bHeadTouches, 0);
    EXPECT_EQ(Ids(*a), c.ids);
    for (std::uint32_t i = 0; i < a->carCount; ++i) {
      const MultWagon& car = *a->cars[i];
      const bool flipped = std::find(c.flipped.begin(), c.flipped.end(), car.id) != c.flipped.end();
      EXPECT_EQ((car.flags & kCarFlipped) != 0, flipped) << car.id;
    }
    EXPECT_EQ(a->carCount, 5u);
    EXPECT_EQ(a->carCapacity, 5u);
    EXPECT_NEAR(a->tail.nodeOffset, c.tail, 1e-3);
    EXPECT_EQ(a->tail.direction, 0);
    EXPECT_NEAR(a->head.nodeOffset, c.head, 1e-3);
    EXPECT_EQ(a->head.direction, 0);
    EXPECT_NEAR(TrainGetHeadOffset(*a), 70, 1e-4);
    ExpectLaidAlongTheLine(*a);
    EXPECT_EQ(Occupants(), 7u) << "five cars and A's two ends";
    EXPECT_EQ(a->headLink.node, f.Node(line->v2));
    ASSERT_EQ(a->cargoRecords.size(), 1u) << "B's derailed-car record follows its car";
    EXPECT_EQ(a->cargoRecords[0]->car, derailedCar);
    // B is gone unannounced and its id is free.
    EXPECT_EQ(FindTrainById(2, trainList), nullptr);
    EXPECT_EQ(trainList, a);
    EXPECT_EQ(a->next, nullptr);
    ASSERT_FALSE(console.forgottenTrains.empty());
    EXPECT_EQ(console.forgottenTrains[0], b);
    EXPECT_EQ(net.sent, (std::vector<std::string>{"Couple 1 2 " + std::to_string(c.atHead) + " " +
                                                      std::to_string(c.bHeadTouches) + " 0",
                                                  "Position 1 0 0"}));
    serverOn = 0;
    TrainDestroy(a, true);
  }
}

TEST_F(SplitCoupleTest, ADriverOfTheAbsorbedTrainIsToldAndGetsTheNewId) {
  MultTrain* a = Placed(Cars(2), 300, 0);
  MultTrain* b = Placed(Cars(2), 340, 0);
  a->type = b->type = kTrainPlayer;
  a->driver = reinterpret_cast<Player*>(&a);  // two drivers, only compared
  b->driver = reinterpret_cast<Player*>(&b);
  net.driverSocket = 55;
  serverOn = 1;
  net.sent.clear();
  TrainCouple(*a, *b, true, false, 9);
  EXPECT_EQ(net.sent,
            (std::vector<std::string>{"DriverLost 2 0 0", "Couple 1 2 1 0 9", "IdChange 2 1 55", "Position 1 0 9"}));
  EXPECT_EQ(a->type, kTrainPlayer);
  EXPECT_EQ(a->driver, reinterpret_cast<Player*>(&a));
  EXPECT_EQ(MakeTrain(Cars(1))->id, 2u) << "the absorbed train's id is free again";
}

}  // namespace
