// The train and car records: ids of the trains list, the accessors, car
// flips and freight animations, derailed-car records, the constructors from
// a description and from a saved session, what TrainDestroy announces and
// frees, and a car's rolling resistance.
#include "dispatch/trains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dispatch/look_ahead.h"
#include "dispatch/movement_authority.h"
#include "dispatch/train_movement.h"
#include "dispatch/train_world.h"
#include "console/state/console_picking_state.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"

namespace {

using trainworld::Cars;
using trainworld::MakeTrain;

// Adds nothing to the base fixture; it only groups the tests of the records under one name. They
// work on trainList, which MakeTrain fills, and read what was announced from net and console.
class TrainRecordTest : public trainworld::TrainTest {};

TEST_F(TrainRecordTest, IdsAreTheSmallestFreeOnes) {
  MultTrain* t1 = MakeTrain(Cars(1));
  MultTrain* t2 = MakeTrain(Cars(1));
  MultTrain* t3 = MakeTrain(Cars(1));
  MultTrain* t4 = MakeTrain(Cars(1));
  EXPECT_EQ(t4->id, 4u);
  // Frees an id below the highest one in use. Only then do the two possible rules differ: the
  // smallest free id is 3, the highest plus one would be 5.
  TrainDestroy(t3, true);
  // With trains 1, 2 and 4 the next gets 3.
  MultTrain* next = MakeTrain(Cars(1));
  EXPECT_EQ(next->id, 3u);
  EXPECT_EQ(FindTrainById(3, trainList), next);
  EXPECT_EQ(FindTrainById(9, trainList), nullptr);
  // List order is creation order; destroying the first keeps the rest.
  TrainDestroy(t1, true);
  EXPECT_EQ(trainList, t2);
  // The ids now run 2, 4, 3 along the list, so the list is not sorted by id and a reused id does
  // not take its former place.
  EXPECT_EQ(t2->next, t4);
  EXPECT_EQ(t4->next, next);
  EXPECT_EQ(MakeTrain(Cars(1))->id, 1u);
  MultTrain unlisted;
  // With no list set there is nothing to search, and the answer is 0. A list that exists but is
  // empty gives 1, the first id.
  EXPECT_EQ(TrainAllocateId(&unlisted), 0u);
  MultTrain* empty = nullptr;
  unlisted.list = &empty;
  EXPECT_EQ(TrainAllocateId(&unlisted), 1u);
}

TEST_F(TrainRecordTest, AccessorsPastTheCars) {
  // Car 1's offset is half its length plus 0.5 from a coupler, 5.5. The head offset is both
  // lengths, 20, plus 1.5 from the couplers, 21.5.
  MultTrain* train = MakeTrain(Cars(2, {.length = 10, .coupler1 = 1, .coupler2 = 1}));
  EXPECT_EQ(TrainGetCar(*train, 2), nullptr);
  EXPECT_DOUBLE_EQ(TrainGetCarOffset(*train, 2), -1.0);
  EXPECT_DOUBLE_EQ(TrainGetCarOffset(*train, 1), 5.5);
  TrackPosition p;
  // A value other than zero, so that the check below shows the position being cleared and not
  // merely left as it was.
  p.nodeOffset = 7;
  TrainGetCarTraveller(p, *train, 2);
  EXPECT_EQ(p.node, nullptr);
  EXPECT_EQ(p.nodeOffset, 0);
  EXPECT_FLOAT_EQ(TrainGetHeadOffset(*train), 21.5f);
  EXPECT_FLOAT_EQ(TrainGetMass(*train), 40000);
  EXPECT_TRUE(TrainLoadVehicles(*MakeTrain({}))) << "no cars: nothing to load";
}

TEST_F(TrainRecordTest, CarFlipTogglesAndSwapsTheEndBits) {
  MultWagon car;
  // One bit of the pair 0x100 and 0x200 is set and one of 0x400 and 0x800, so the swap shows:
  // 0x100 becomes 0x200 and 0x800 becomes 0x400. 0x1000 and 0x2000 are both set and read the same
  // whether or not they trade places.
  car.flags = kCarCold | 0x100 | 0x800 | 0x1000 | 0x2000;
  CarFlip(car);
  EXPECT_EQ(car.flags, kCarCold | kCarFlipped | 0x200 | 0x400 | 0x1000 | 0x2000);
  // The second flip must undo the first bit for bit; setting kCarFlipped instead of toggling it
  // would fail here.
  CarFlip(car);
  EXPECT_EQ(car.flags, kCarCold | 0x100 | 0x800 | 0x1000 | 0x2000);
}

TEST_F(TrainRecordTest, FreightAnimationsMatchByCargoAndPathWithoutCase) {
  MultWagon car;
  FreightAnimDscr d;
  // The 12 given with the shape comes back below as the animation's pathKind.
  d.shape = std::make_unique<FreightAnimShape>(FreightAnimShape{u"Loads\\Box.s", 12});
  d.cargoId = 4;
  d.mass = 100;
  CarAddFreightAnim(car, d);
  MultFreightAnim update;
  // Differs from the stored path only in letter case and has the same cargo id, so the update
  // finds the existing animation. Its mass goes from 100 to 250 in place, while path and pathKind
  // stay as they were.
  update.shapePath = u"LOADS\\box.S";
  update.cargoId = 4;
  update.mass = 250;
  update.pathKind = 0;
  EXPECT_EQ(CarUpdateFreightAnim(car, update), car.freightAnims[0].get());
  ASSERT_EQ(car.freightAnims.size(), 1u);
  EXPECT_FLOAT_EQ(car.freightAnims[0]->mass, 250);
  EXPECT_EQ(car.freightAnims[0]->shapePath, u"Loads\\Box.s") << "the path stays once there is one";
  EXPECT_EQ(car.freightAnims[0]->pathKind, 12);
  // Another cargo id is another animation, appended at the tail.
  update.cargoId = 5;
  // The path still matches and only the cargo differs, which shows that both must agree for an
  // update in place.
  MultFreightAnim* added = CarUpdateFreightAnim(car, update);
  ASSERT_EQ(car.freightAnims.size(), 2u);
  EXPECT_EQ(car.freightAnims[1].get(), added);
  // The second animation moves to index 0 but keeps its address, so a pointer to it outlives the
  // removal of another one.
  CarRemoveFreightAnim(car, car.freightAnims[0].get());
  ASSERT_EQ(car.freightAnims.size(), 1u);
  EXPECT_EQ(car.freightAnims[0].get(), added);
}

TEST_F(TrainRecordTest, CargoRecordsByCar) {
  MultTrain* train = MakeTrain(Cars(3));
  CargoRecord read;
  read.words = {1, 2, 3, 4};
  read.block1[0] = 9;
  TrainAddCargoRecord(*train, 1, read);
  read.words = {5, 6, 7, 8};
  TrainAddCargoRecord(*train, 1, read);  // overwrites the car's record
  TrainAddCargoRecord(*train, 3, read);  // past the cars: ignored
  ASSERT_EQ(train->cargoRecords.size(), 1u);
  // Records are added by car index but looked up by the car's address.
  const CargoRecord* record = TrainFindCargoRecord(*train, train->cars[1].get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->words[0], 5u);
  // Still 9 because the second call passed the same read with block1 untouched. The record is
  // replaced as a whole; this is no merge of old and new.
  EXPECT_EQ(record->block1[0], 9);
  EXPECT_EQ(TrainFindCargoRecord(*train, train->cars[0].get()), nullptr);
  EXPECT_NE(UnlinkCargoRecord(*train, record), nullptr);
  EXPECT_TRUE(train->cargoRecords.empty());
}

TEST_F(TrainRecordTest, TypeStateAndNotes) {
  MultTrain* train = MakeTrain(Cars(2), kTrainPlayer);
  train->speed = 4;
  train->cars[1]->speed = 4;
  // No Player stands behind this address, so nothing called while it is set may dereference it.
  // The change to kTrainLoose below clears it.
  train->driver = reinterpret_cast<Player*>(train);  // only compared
  train->playerStandingTime = 30;
  // The train is cold already, so the standing time must survive the call.
  TrainSetState(*train, kTrainCold);
  EXPECT_FLOAT_EQ(train->playerStandingTime, 30) << "no change of state";
  // A real change restarts the time at 1, not 0, the same value a train made from a description
  // begins with.
  TrainSetState(*train, kTrainMoving);
  EXPECT_FLOAT_EQ(train->playerStandingTime, 1);
  // Setting the type the train already has must not drop its driver.
  TrainSetType(*train, kTrainPlayer);
  EXPECT_NE(train->driver, nullptr);
  train->looseStandingTime = 9;
  // Leaving the player type takes the driver away, and becoming loose restarts the loose standing
  // time from 0.
  TrainSetType(*train, kTrainLoose);
  EXPECT_EQ(train->driver, nullptr);
  EXPECT_FLOAT_EQ(train->looseStandingTime, 0);
  // The train and each of its cars hold a speed of their own, so a static train has to have both
  // cleared; car 1 stands for the cars here.
  TrainSetType(*train, kTrainStatic);
  EXPECT_FLOAT_EQ(train->speed, 0);
  EXPECT_FLOAT_EQ(train->cars[1]->speed, 0);
  TrainSetNotes(*train, u"Заметка");
  EXPECT_EQ(train->notes, u"Заметка");
  TrainSetNotes(*train, u"");
  EXPECT_TRUE(train->notes.empty());
}

TEST_F(TrainRecordTest, DestroyAnnouncesOnlyListedTrainsAndClearsTheConsolesSelections) {
  MultTrain* listed = MakeTrain(Cars(1));
  // Three console pointers to one train. Each must be null after the destroy, or the console would
  // go on to use freed memory.
  consoleEditState.hoveredTrain = listed;
  consoleEditState.menuTrain = listed;
  consoleEditState.pathTrain = listed;
  TrainDestroy(listed, true);
  EXPECT_EQ(net.sent, std::vector<std::string>{"Removed 1 1 0"});
  EXPECT_EQ(consoleEditState.hoveredTrain, nullptr);
  EXPECT_EQ(consoleEditState.menuTrain, nullptr);
  EXPECT_EQ(consoleEditState.pathTrain, nullptr);
  EXPECT_EQ(console.deletedRows.size(), 1u);

  MultTrain* received = MakeTrain(Cars(1));
  // A removal that came in from the network is not sent out again, so net.sent stays at its one
  // entry.
  TrainDestroy(received, true, TrainRemoval::Received);
  auto* unlisted = new MultTrain;
  // The list pointer and the id are filled in, yet the train was never linked. Being listed is
  // decided by membership in the list, not by these two fields.
  unlisted->list = &trainList;
  unlisted->id = 5;
  TrainDestroy(unlisted, true);
  EXPECT_EQ(net.sent.size(), 1u) << "nor a received removal, nor a train never listed";
  // The selections live outside the fixture, so they are put back for the tests that follow.
  ResetConsoleEditState();
}

TEST_F(TrainRecordTest, FromADescription) {
  TrainDescription d;
  d.id = 40;
  d.type = kTrainTraffic;
  d.service = 2;
  d.maxVelocity = 20;
  d.state = kTrainPowered;
  d.carCapacity = 2;
  // The description sets no train number. The 7 expected below can come only from the cars' third
  // value, where it sits above the low 18 bits.
  d.cars = {{kCarDieselEngine, u"a\\b.eng", (7u << 18) | 1, kCarFlipped, 60000, 3, 12, 4},
            {kCarWagon, u"a\\c.wag", (7u << 18) | 2, 0, 20000, 3, 14, 4}};
  d.acceleration = 0.4f;
  d.deceleration = 0.8f;
  MultTrain* train = TrainCreateFromMessage(new MultTrain, d, &trainList);
  ASSERT_EQ(trainList, train);
  // The id of the description is kept, although 1 would be the smallest free one.
  EXPECT_EQ(train->id, 40u);
  EXPECT_EQ(train->number, 7u);
  EXPECT_EQ(train->carCount, 2u);
  EXPECT_EQ(train->cars[0]->vehiclePath, u"a\\b.eng");
  EXPECT_FLOAT_EQ(train->cars[1]->length, 14);
  EXPECT_FLOAT_EQ(train->deceleration, 0.8f);
  // A path length of -1 means no authority; 0 is not used for that.
  EXPECT_FLOAT_EQ(train->pathLength, -1);
  EXPECT_FLOAT_EQ(train->playerStandingTime, 1);

  // Only this flag changes, so it alone accounts for the missing cars. The caller still gets its
  // train back, empty and not in the list.
  d.carsWellFormed = false;
  MultTrain* broken = TrainCreateFromMessage(new MultTrain, d, &trainList);
  EXPECT_EQ(broken->carCount, 0u);
  EXPECT_FALSE(TrainIsListed(broken));
  // The list does not hold this train, so freeing the list would not reach it; the test has to
  // free it.
  TrainDestroy(broken, true);
  d.carsWellFormed = true;
  // A description that is well formed but has no cars is kept out of the list as well.
  d.carCapacity = 0;
  d.cars.clear();
  MultTrain* empty = TrainCreateFromMessage(new MultTrain, d, &trainList);
  EXPECT_FALSE(TrainIsListed(empty));
  TrainDestroy(empty, true);
}

// Saved trains laid on a small test line. Saved() builds a two-car record in which every
// version-dependent field differs from its default, and the tests vary the node, the offset, the
// version and single fields.
class SavedTrainTest : public trainworld::TrainTest {
 protected:
  void SetUp() override { line_ = std::make_unique<trainworld::Line>(f_); }
  static SavedTrain Saved(std::int32_t nodeIndex, float offset) {
    SavedTrain saved;
    saved.id = 3;
    saved.type = kTrainStatic;
    saved.flags = kTrainOnTrack;
    saved.tailNodeIndex = nodeIndex;
    saved.tailNodeOffset = offset;
    saved.reserved = 2;
    saved.pathLength = 0;
    saved.state = kTrainPowered;
    for (int i = 0; i < 2; ++i) {
      auto car = std::make_unique<MultWagon>();
      car->length = 20;
      car->height = 4;
      // With cars 20 long, centres at 30 and 10 make them touch: car 0 covers 20 to 40 from the
      // tail and car 1 covers 0 to 20.
      car->offset = i == 0 ? 30 : 10;
      saved.cars.push_back(std::move(car));
    }
    saved.carCount = 2;
    saved.carCapacity = 2;
    return saved;
  }
  // Declared before line_, which is built on it. Members are destroyed in reverse order, so the
  // line goes first.
  testfixture::TrackFixture f_;
  std::unique_ptr<trainworld::Line> line_;
};

TEST_F(SavedTrainTest, LaidAndPutBackOnTheTrack) {
  // The save holds a zero-based index into the node table while the line's ids count from 1, hence
  // the minus one.
  SavedTrain saved = Saved(static_cast<std::int32_t>(line_->v2 - 1), 100);
  MultTrain* train = TrainLoadFromSave(new MultTrain, saved, 108, &trainList);
  ASSERT_EQ(trainList, train);
  EXPECT_EQ(train->flags & kTrainOnTrack, kTrainOnTrack);
  EXPECT_FLOAT_EQ(train->tail.nodeOffset, 100);
  // The tail at 100 plus the car's offset of 30.
  EXPECT_FLOAT_EQ(train->cars[0]->position.nodeOffset, 130);
  EXPECT_EQ(train->tailLink.node, f_.Node(line_->v2));
  EXPECT_FLOAT_EQ(train->reserved, 2);
  EXPECT_EQ(train->state, kTrainPowered);
  EXPECT_FLOAT_EQ(train->cars[0]->height, 4);
  EXPECT_EQ(console.insertedRows, std::vector<const MultTrain*>{train}) << "a row of its own";
}

TEST_F(SavedTrainTest, VersionRulesAndRefusals) {
  // Before 101 neither the reserved value nor the path length; before 102 a
  // height of 5; before 107 no state.
  SavedTrain old = Saved(static_cast<std::int32_t>(line_->v2 - 1), 100);
  MultTrain* train = TrainLoadFromSave(new MultTrain, old, 100, &trainList);
  // The record holds 2, 4 and kTrainPowered, so the values expected here show that the stored ones
  // were passed over.
  EXPECT_FLOAT_EQ(train->reserved, 0);
  EXPECT_FLOAT_EQ(train->cars[1]->height, 5);
  EXPECT_EQ(train->state, kTrainCold);

  // A node outside the table: off the track.
  SavedTrain outside = Saved(99, 100);
  MultTrain* off = TrainLoadFromSave(new MultTrain, outside, 108, &trainList);
  EXPECT_EQ(off->flags & kTrainOnTrack, 0u);
  EXPECT_EQ(off->tail.node, nullptr);
  // A position that cannot be used costs the train its place on the track but not its place in the
  // list.
  EXPECT_TRUE(TrainIsListed(off));

  // Overlapping the first train: putting it on the track fails, and its flag stays clear.
  SavedTrain overlapping = Saved(static_cast<std::int32_t>(line_->v2 - 1), 90);
  MultTrain* refused = TrainLoadFromSave(new MultTrain, overlapping, 108, &trainList);
  EXPECT_EQ(refused->flags & kTrainOnTrack, 0u);
  EXPECT_EQ(refused->tailLink.node, nullptr);

  // At 500 the track is free of the other trains, so only the malformed cars can explain the
  // result.
  SavedTrain broken = Saved(static_cast<std::int32_t>(line_->v2 - 1), 500);
  broken.carsWellFormed = false;
  MultTrain* none = TrainLoadFromSave(new MultTrain, broken, 108, &trainList);
  EXPECT_EQ(none->carCount, 0u);
  EXPECT_FALSE(TrainIsListed(none));
  TrainDestroy(none, true);
}

// A saved path length gives back the authority only to a train that is on
// the track again and whose end can be reached; any other train has none,
// and so no length left, no signals opened for it and no points held.
TEST_F(SavedTrainTest, OnlyATrainBackOnTheTrackGetsItsAuthorityBack) {
  trainworld::TrackItems items;
  // The signal stands at 400, ahead of a train that reaches from 100 to 140 and well inside a path
  // of 1000, so a restored authority has to open it.
  const SignalUnit* signal = items.Signal(f_.Node(line_->v2), 400, 0)->signalUnit;
  TDBNode* points = f_.Node(line_->j3);
  const auto v2 = static_cast<std::int32_t>(line_->v2 - 1);
  const auto v4 = static_cast<std::int32_t>(line_->v4 - 1);
  struct Case {
    const char* what;
    std::int32_t node;
    float tail, pathLength;
    std::uint32_t version;
    bool blocked, authority;
  };
  const Case cases[] = {
      {"back on the track", v2, 100, 1000, 108, false, true},
      {"refused: another train stands there", v2, 100, 1000, 108, true, false},
      {"its end lies beyond the end of the track", v4, 300, 5000, 108, false, false},
      {"saved before path lengths were", v2, 100, 1000, 100, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.blocked) {
      // The blocker stands at 110, inside the 100 to 140 the saved train needs, and must be on the
      // track before the load.
      MultTrain* blocker = MakeTrain(Cars(1));
      ASSERT_TRUE(TrainPlaceAtReset(*blocker, f_.PositionOn(line_->v2, 110)));
      ASSERT_TRUE(TrainPutOnTrack(*blocker));
    }
    SavedTrain saved = Saved(c.node, c.tail);
    saved.pathLength = c.pathLength;
    MultTrain* train = TrainLoadFromSave(new MultTrain, saved, c.version, &trainList);
    // The path, its length, the signal and the points are checked against one flag, because they
    // must come and go together; a train with only some of them would hold track it has no right
    // to.
    EXPECT_EQ(train->path != nullptr, c.authority);
    EXPECT_FLOAT_EQ(train->pathLength, c.authority ? c.pathLength : -1);
    EXPECT_FLOAT_EQ(signal->controlMode, c.authority ? kSignalModeOpen : kSignalModeClosed);
    EXPECT_EQ(TrainHoldsJunction(*train, points), c.authority);
    // The cases share one track. Trains left standing would block the next case, and an authority
    // left over would keep the signal open where closed is expected.
    FreeTrainList(&trainList);
  }
}

TEST(CarResistance, TheLooseFrictionFormulaIsPinned) {
  std::array<float, kFrictionValues> f{};
  f = {500, 2, 3, 10, 0.5f};
  struct Case {
    float v, resistance;
  };
  // At or below f2: f0 v^f1 above 1 m/s, f0 below; above f2:
  // f0 + f2^f1 + f3 (f2 + (v - f2)^f4).
  const Case cases[] = {{0, 500}, {1, 500}, {2, 2000}, {3, 4500}, {7, 500 + 9 + 10 * (3 + 2)}};
  for (const Case& c : cases) EXPECT_NEAR(LooseFrictionResistance(f, c.v), c.resistance, 1e-3) << c.v;

  MultWagon car;
  // At 0.5 the speed is below both 1 and f2, so the base resistance is a plain 500 and whatever is
  // added below comes from the curve or the flags.
  car.friction = {500, 0, 100, 0, 0};
  car.mass = 50000;
  EXPECT_FLOAT_EQ(CarLooseResistance(car, 0.5f), 500);
  // Left- and right-hand curves of one radius resist alike.
  car.position.radius = -350;
  EXPECT_FLOAT_EQ(CarLooseResistance(car, 0.5f), 500 + 1000);
  car.position.radius = 350;
  EXPECT_FLOAT_EQ(CarLooseResistance(car, 0.5f), 500 + 1000);
  // The radius is still set, so the parts are shown to add up: 500 + 1000 + 20000 = 21500.
  car.flags = 0x100 | 0x200 | 0x400;
  EXPECT_FLOAT_EQ(CarLooseResistance(car, 0.5f), 500 + 1000 + 20000);
}

}  // namespace
