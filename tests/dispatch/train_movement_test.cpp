// Trains on a straight line with points at its end: where placing puts the
// ends, what putting on the track refuses (another train closer than the
// train's length, points set against it, the end of the track), what it
// links, locks and announces; moving both ways through the points, stopping
// at the end of the track, re-laying after a reported tail end, taking off
// the track and the distance left to the end of an authority.
#include "dispatch/train_movement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/movement_authority.h"
#include "dispatch/train_split_couple.h"
#include "dispatch/train_world.h"
#include "dispatch/trains.h"
#include "route/track/track_nodes.h"
#include "route/track/track_queries.h"

namespace {

using trainworld::CarSpec;
using trainworld::Cars;
using trainworld::MakeTrain;

class MovementTest : public trainworld::TrainTest {
 protected:
  void SetUp() override { line = std::make_unique<trainworld::Line>(f); }

  TrackPosition On(std::uint32_t node, float offset, std::uint8_t direction = 0) {
    return f.PositionOn(node, offset, direction);
  }
  // Two cars of 20 m without couplers: 40 m long.
  MultTrain* Placed(std::uint32_t node, float tail, std::uint8_t direction = 0, std::uint16_t type = kTrainStatic) {
    MultTrain* train = MakeTrain(Cars(2), type);
    EXPECT_TRUE(TrainPlaceAtReset(*train, On(node, tail, direction)));
    EXPECT_TRUE(TrainPutOnTrack(*train));
    return train;
  }
  static std::size_t Occupants(const TDBNode* node) {
    std::size_t n = 0;
    for (const OccupancyLink* link = node->occupants; link; link = link->next) ++n;
    return n;
  }
  TDBNode* J3() { return f.Node(line->j3); }

  testfixture::TrackFixture f;
  std::unique_ptr<trainworld::Line> line;
};

TEST_F(MovementTest, PutOnTrackAcceptsExactlyItsLengthBehindAnotherTrain) {
  Placed(line->v2, 500);
  net.sent.clear();
  struct Case {
    float tail;
    bool accepted;
  };
  // The other train's tail end stands at 500; this one is 40 m long.
  const Case cases[] = {{460.01f, false}, {460, true}, {459, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    MultTrain* train = MakeTrain(Cars(2));
    ASSERT_TRUE(TrainPlaceAtReset(*train, On(line->v2, c.tail)));
    EXPECT_EQ(TrainPutOnTrack(*train), c.accepted);
    EXPECT_EQ((train->flags & kTrainOnTrack) != 0, c.accepted);
    EXPECT_EQ(train->tailLink.node != nullptr, c.accepted);
    EXPECT_EQ(train->cars[0]->link.node != nullptr, c.accepted);
    TrainDestroy(train, true);
  }
  // Each is destroyed after its case; the refused one was never placed.
  EXPECT_EQ(net.sent, (std::vector<std::string>{"Removed 2 1 0", "Placed 2 0 0", "Position 2 0 0", "Removed 2 1 0",
                                                "Placed 2 0 0", "Position 2 0 0", "Removed 2 1 0"}));
}

// The two parts of a split train touch: one part's head and the other's
// tail are one point, reached by moves of their own whose float offsets
// differ in the last digits. Taken off and put back, as a saved session lays
// them again, each part stands exactly its length behind the other, or with
// the other's end at its tail.
TEST_F(MovementTest, PutOnTrackAcceptsEachPartOfASplitTrainBack) {
  const std::vector<CarSpec> cars = {{.length = 19.5f, .coupler1 = 0.6f, .coupler2 = 0.6f},
                                     {.length = 24, .coupler1 = 0.8f, .coupler2 = 0.3f, .flags = kCarFlipped},
                                     {.length = 13.7f, .coupler1 = 0.8f, .coupler2 = 0.8f},
                                     {.length = 24, .coupler1 = 0.45f, .coupler2 = 0.8f}};
  // Split at the tail given, facing north or south, at a car index, taking
  // the front or the rear part; the parts put back in one order or the other.
  auto refusals = [&](float tail, std::uint8_t direction, std::uint32_t index, bool takeFront, bool splitFirst) {
    MultTrain* source = MakeTrain(cars);
    EXPECT_TRUE(TrainPlaceAtReset(*source, On(line->v2, tail, direction)));
    EXPECT_TRUE(TrainPutOnTrack(*source));
    MultTrain* split = TrainSplit(*source, index, 0, takeFront, 0);
    MultTrain* first = splitFirst ? split : source;
    MultTrain* second = splitFirst ? source : split;
    TrainTakeOffTrack(*first);
    TrainTakeOffTrack(*second);
    const int refused = (TrainPutOnTrack(*first) ? 0 : 1) + (TrainPutOnTrack(*second) ? 0 : 1);
    TrainDestroy(source, true);
    TrainDestroy(split, true);
    return refused;
  };
  int refused = 0;
  for (float tail = 101.37f; tail < 850; tail += 7.77f) {
    for (std::uint32_t k = 0; k < 24; ++k) {
      const std::uint8_t direction = k % 2;
      refused += refusals(direction == 0 ? tail : tail + 100, direction, 1 + k / 2 % 3, k / 6 % 2 != 0, k / 12 != 0);
    }
  }
  EXPECT_EQ(refused, 0);
}

// A short train whose tail stands within another train overlaps it even
// where no end or car centre of that train lies ahead of it within its
// length; ends that touch do not.
TEST_F(MovementTest, PutOnTrackRefusesATrainStandingWithinAnother) {
  // Three 20 m cars facing north from 500 to 560, car centres at 510, 530
  // and 550; two more from 600 to 640.
  MultTrain* standing = MakeTrain(Cars(3));
  ASSERT_TRUE(TrainPlaceAtReset(*standing, On(line->v2, 500)));
  ASSERT_TRUE(TrainPutOnTrack(*standing));
  Placed(line->v2, 600);
  struct Case {
    const char* what;
    float tail;
    std::uint8_t direction;
    bool accepted;
  };
  // An 8 m car, facing north (0) or south (1) from its tail.
  const Case cases[] = {
      {"on the other's tail, the same way", 500, 0, false},
      {"between two car centres, the same way", 531, 0, false},
      {"between two car centres, the other way", 539, 1, false},
      {"on the other's head, the other way", 560, 1, false},
      {"20 mm within the other's tail, the other way", 500.02f, 1, false},
      {"tail to tail", 500, 1, true},
      {"its head on the other's tail", 492, 0, true},
      {"its tail on the other's head, the same way", 560, 0, true},
      {"between the two trains", 575, 0, true},
      {"tail to tail with the second train", 600, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MultTrain* train = MakeTrain({{.length = 8}});
    ASSERT_TRUE(TrainPlaceAtReset(*train, On(line->v2, c.tail, c.direction)));
    EXPECT_EQ(TrainPutOnTrack(*train), c.accepted);
    EXPECT_EQ(train->tailLink.node != nullptr, c.accepted);
    TrainDestroy(train, true);
  }
}

TEST_F(MovementTest, PutOnTrackRefusesPointsSetAgainstTheTrackEndAndAnUnlaidTrain) {
  // Facing the points from branch 0, 30 m before them: 40 m long.
  MultTrain* train = MakeTrain(Cars(2));
  ASSERT_TRUE(TrainPlaceAtReset(*train, On(line->v4, 30, 1)));
  J3()->selectedBranch = 1;
  EXPECT_FALSE(TrainPutOnTrack(*train));
  EXPECT_EQ(J3()->locked, 0);
  J3()->selectedBranch = 0;
  ASSERT_TRUE(TrainPutOnTrack(*train));
  // The head stands beyond the points, which it locked.
  EXPECT_EQ(train->head.node, f.Node(line->v2));
  EXPECT_NEAR(train->head.nodeOffset, 990, 1e-3);
  EXPECT_EQ(J3()->locked, 1);
  EXPECT_EQ(train->headLink.node, f.Node(line->v2));

  // 20 m of car whose head would stand 5 m beyond the end of the track: laid
  // up to its car, never put on the track.
  MultTrain* overhanging = MakeTrain(Cars(1));
  EXPECT_FALSE(TrainPlaceAtReset(*overhanging, On(line->v6, 485)));
  EXPECT_NE(overhanging->cars[0]->position.node, nullptr);
  EXPECT_FALSE(TrainPutOnTrack(*overhanging));
  EXPECT_EQ(overhanging->cars[0]->link.node, nullptr);

  EXPECT_FALSE(TrainPutOnTrack(*MakeTrain(Cars(2)))) << "never laid";
}

TEST_F(MovementTest, PutOnTrackLinksTakesThePostBehindAndStartsAMovingTrafficTrain) {
  trainworld::TrackItems items;
  items.Post(f.Node(line->v2), 50, 20, true);    // behind, facing the train
  items.Post(f.Node(line->v2), 80, 15, false);   // behind, facing the other way
  items.Post(f.Node(line->v2), 150, 10, true);   // under it
  MultTrain* standing = Placed(line->v2, 100, 0, kTrainTraffic);
  EXPECT_FLOAT_EQ(standing->postLimit, 20);
  EXPECT_EQ(standing->flags & kTrainStarted, 0u);
  EXPECT_EQ(Occupants(f.Node(line->v2)), 4u);  // two cars and both ends

  MultTrain* moving = MakeTrain(Cars(2), kTrainTraffic);
  ASSERT_TRUE(TrainPlaceAt(*moving, On(line->v2, 600), false));
  moving->speed = 5;
  ASSERT_TRUE(TrainPutOnTrack(*moving));
  EXPECT_EQ(moving->flags & (kTrainStarted | kTrainOnTrack), kTrainStarted | kTrainOnTrack);
  EXPECT_FLOAT_EQ(moving->postLimit, 10) << "the post under the first train is behind this one";
}

TEST_F(MovementTest, HeadEndsDifferByTheOperationThatSetsThem) {
  struct Case {
    std::uint32_t car0Flags;
    float placeAt, putOnTrack, sync;
  };
  // Car 0 with couplers of 1 m and 3 m (half each), car 1 without; 20 m cars.
  const Case cases[] = {{0, 42.0f, 40.5f, 40.5f}, {kCarFlipped, 42.0f, 41.5f, 42.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.car0Flags);
    MultTrain* train = MakeTrain({{.length = 20, .coupler1 = 1, .coupler2 = 3, .flags = c.car0Flags}, {.length = 20}});
    ASSERT_TRUE(TrainPlaceAtReset(*train, On(line->v2, 100)));
    EXPECT_NEAR(train->head.nodeOffset - 100, c.placeAt, 1e-3);
    ASSERT_TRUE(TrainPutOnTrack(*train));
    EXPECT_NEAR(train->head.nodeOffset - 100, c.putOnTrack, 1e-3);
    TrainSyncCarPositions(*train);
    EXPECT_NEAR(train->head.nodeOffset - 100, c.sync, 1e-3);
    TrainDestroy(train, true);
  }
}

TEST_F(MovementTest, MovingForwardTheHeadLocksThePointsAndTheTailUnlocksThem) {
  MultTrain* train = Placed(line->v2, 940);
  train->speed = 6;
  ASSERT_TRUE(TrainMove(*train, 30, 0.5f));
  EXPECT_EQ(train->head.node, f.Node(line->v4));
  EXPECT_NEAR(train->head.nodeOffset, 10, 1e-3);
  EXPECT_EQ(J3()->locked, 1);
  EXPECT_EQ(train->headLink.node, f.Node(line->v4));
  // Car 0 ends exactly at the end of its node: it stands at the start of the next.
  EXPECT_EQ(train->cars[0]->position.node, f.Node(line->v4));
  EXPECT_NEAR(train->cars[0]->position.nodeOffset, 0, 1e-3);
  EXPECT_FLOAT_EQ(train->cars[1]->speed, 6);
  EXPECT_FLOAT_EQ(train->cars[1]->acceleration, 0.5f);
  EXPECT_EQ(Occupants(f.Node(line->v4)), 2u);  // car 0 and the head

  ASSERT_TRUE(TrainMove(*train, 50, 0));
  EXPECT_EQ(train->tail.node, f.Node(line->v4));
  EXPECT_NEAR(train->tail.nodeOffset, 20, 1e-3);
  EXPECT_EQ(J3()->locked, 0);
  EXPECT_EQ(Occupants(f.Node(line->v2)), 0u);
  EXPECT_EQ(Occupants(f.Node(line->v4)), 4u);
}

TEST_F(MovementTest, MovingBackwardTheTailLocksAndThrowsThePointsAndTheHeadUnlocksThem) {
  MultTrain* train = Placed(line->v4, 20);
  J3()->selectedBranch = 1;  // set for the other branch: the tail trails through it
  ASSERT_TRUE(TrainMove(*train, -50, 0));
  EXPECT_EQ(train->tail.node, f.Node(line->v2));
  EXPECT_NEAR(train->tail.nodeOffset, 970, 1e-3);
  EXPECT_EQ(J3()->selectedBranch, 0u);
  EXPECT_EQ(J3()->locked, 1);
  ASSERT_TRUE(TrainMove(*train, -30, 0));
  EXPECT_EQ(train->head.node, f.Node(line->v2));
  EXPECT_EQ(J3()->locked, 0);
}

TEST_F(MovementTest, AMoveOffTheTrackStopsTheTrainWholeAndANonFiniteOneIsRefused) {
  MultTrain* train = Placed(line->v4, 440);
  train->speed = 8;
  EXPECT_FALSE(TrainMove(*train, 30, 1));
  EXPECT_FLOAT_EQ(train->speed, 0);
  EXPECT_NEAR(train->tail.nodeOffset, 440, 1e-3);
  EXPECT_NEAR(train->head.nodeOffset, 480, 1e-3);
  EXPECT_NEAR(train->cars[0]->position.nodeOffset, 470, 1e-3);
  EXPECT_FLOAT_EQ(train->cars[0]->acceleration, 0);

  train->speed = 3;
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    EXPECT_FALSE(TrainMove(*train, bad, 0));
    EXPECT_NEAR(train->tail.nodeOffset, 440, 1e-3);
    EXPECT_FLOAT_EQ(train->speed, 3);
  }
}

TEST_F(MovementTest, ReLayingAfterAReportedTailEnd) {
  MultTrain* train = Placed(line->v2, 100);
  struct Case {
    float speed;
    std::uint32_t flagsBefore, flagsAfter;
  };
  const Case cases[] = {{0.1f, kTrainTailLeads, kTrainTailLeads},
                        {-0.1f, 0, 0},
                        {0.3f, kTrainTailLeads, 0},
                        {-0.3f, 0, kTrainTailLeads}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    train->flags = (train->flags & ~kTrainTailLeads) | c.flagsBefore;
    train->speed = c.speed;
    train->tail = On(line->v2, 980);
    TrainSyncCarPositions(*train);
    EXPECT_EQ(train->flags & kTrainTailLeads, c.flagsAfter);
    EXPECT_EQ(train->cars[0]->position.node, f.Node(line->v4));
    EXPECT_NEAR(train->cars[0]->position.nodeOffset, 10, 1e-3);
    EXPECT_EQ(train->cars[1]->link.node, f.Node(line->v2));
    EXPECT_EQ(train->headLink.node, f.Node(line->v4));
    train->tail = On(line->v2, 100);
    TrainSyncCarPositions(*train);
  }
}

TEST_F(MovementTest, NearAPointIsWithin10_24MetresOfCarZero) {
  MultTrain* train = Placed(line->v2, 100);
  WorldPosition point = train->cars[0]->position.position;
  point.x += 10.24f;
  EXPECT_TRUE(TrainIsNearPoint(*train, point));
  point.x += 0.01f;
  EXPECT_FALSE(TrainIsNearPoint(*train, point));

  // Off the track: only while being placed, at the cursor.
  MultTrain* placing = MakeTrain(Cars(2));
  const TrackPosition cursor = On(line->v2, 600);
  const WorldPosition atCar0 = On(line->v2, 630).position;
  EXPECT_FALSE(TrainIsNearPoint(*placing, atCar0));
  EXPECT_TRUE(TrainIsNearPoint(*placing, atCar0, &cursor));
}

TEST_F(MovementTest, TakenOffTheTrackItLeavesNoLinksLocksOrAuthority) {
  MultTrain* train = Placed(line->v2, 980, 0, kTrainTraffic);
  EXPECT_EQ(J3()->locked, 1);
  train->cars[1]->flags |= kCarDerailed;
  train->speed = 4;
  train->flags |= kTrainStarted;
  SetTrainPath(*train, On(line->v4, 300), true, false, false);
  ASSERT_TRUE(train->path);
  net.sent.clear();
  TrainTakeOffTrack(*train);
  EXPECT_EQ(J3()->locked, 0);
  EXPECT_EQ(Occupants(f.Node(line->v2)) + Occupants(f.Node(line->v4)), 0u);
  EXPECT_EQ(train->cars[1]->flags & kCarDerailed, 0u);
  EXPECT_NEAR(train->cars[0]->position.nodeOffset, 10, 1e-3) << "positions keep their values";
  EXPECT_FALSE(train->path);
  EXPECT_FLOAT_EQ(train->pathLength, -1);
  EXPECT_FLOAT_EQ(train->speed, 0);
  EXPECT_EQ(train->flags & (kTrainOnTrack | kTrainStarted), 0u);
  EXPECT_EQ(net.sent, std::vector<std::string>{"Removed 1 0 0"});
}

TEST_F(MovementTest, DistanceToTheEndOfTheAuthority) {
  MultTrain* train = Placed(line->v2, 900);
  SetTrainPath(*train, On(line->v4, 200), true, false, false);
  ASSERT_TRUE(train->path);
  EXPECT_NEAR(train->pathLength, 60 + 200, 1e-3);
  train->pathLength = 0;
  TrainDistanceToPathEnd(*train);
  EXPECT_NEAR(train->pathLength, 260, 1e-3) << "through the points on the path";
  ASSERT_TRUE(TrainMove(*train, 110, 0));
  TrainDistanceToPathEnd(*train);
  EXPECT_NEAR(train->pathLength, 150, 1e-3) << "on the node of the end";
  // Thrown the other way, the points beyond lie off the path.
  ASSERT_TRUE(TrainMove(*train, -110, 0));
  J3()->locked = 0;
  J3()->selectedBranch = 1;
  TrainDistanceToPathEnd(*train);
  EXPECT_NEAR(train->pathLength, 260, 1e-3) << "the path keeps its junction";
  train->path.reset();
  train->pathLength = 5;
  TrainDistanceToPathEnd(*train);
  EXPECT_FLOAT_EQ(train->pathLength, 5) << "no authority: nothing to measure";
}

}  // namespace
