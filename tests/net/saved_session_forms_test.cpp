// The saved session's forms of the messages: each record byte for byte with
// a read back, and the older versions' layouts that the readers accept.
#include <gtest/gtest.h>

#include <memory>

#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
#include "message_test_support.h"
#include "net/message_ids.h"
#include "net/player_messages.h"
#include "net/players.h"
#include "net/session_messages.h"
#include "net/signal_messages.h"
#include "net/train_messages.h"
#include "net/weather_messages.h"
#include "net/wire_format.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"

namespace {

using namespace msgtest;

TEST(SavedSessionForms, FileHeaderAndRouteName) {
  // Length 12 is the 6-byte record header, a 4-byte character count and the 2-byte zero; the ten
  // characters add 20. An empty name keeps the zero, so its record in the file below is 12 bytes
  // long.
  CheckBuilderCases({
      {"route name", RecRouteName, [](WireWriter& w) { WriteRouteNameRecord(w, u"Line\\a.trk"); },
       Le().header(0x4615, 12 + 2 * 10).u32(10).units(u"Line\\a.trk").u16(0),
       [](WireReader& body) {
         std::u16string trk;
         EXPECT_TRUE(ReadRouteNameRecord(body, trk));
         EXPECT_EQ(trk, u"Line\\a.trk");
       }},
  });
  // The header's length is the whole file's; a reader checks it against the size.
  const Bytes file = Written([](WireWriter& w) {
    // The header's length is not known until the records inside are written, so EndRecord gets the
    // start position and fills it in: 8 + 12 = 20.
    const std::uint32_t start = WriteSavedSessionHeader(w);
    WriteRouteNameRecord(w, u"");
    w.EndRecord(start);
  });
  EXPECT_EQ(file, Bytes(Le().header(0x4600, 20).u16(108).header(0x4615, 12).u32(0).u16(0)));
  std::uint16_t version = 0;
  WireReader whole = ReaderOf(file);
  EXPECT_TRUE(ReadSavedSessionHeader(whole, version));
  EXPECT_EQ(version, 108);
  // The reader stops behind the 6-byte header and the 2-byte version, at the first record inside.
  EXPECT_EQ(whole.Position(), 8u);
  const Bytes shortByOne(file.begin(), file.end() - 1);
  WireReader cut = ReaderOf(shortByOne);
  EXPECT_FALSE(ReadSavedSessionHeader(cut, version));
  Bytes otherType = file;
  // Types are stored low byte first, so this turns 0x4600 into 0x4700.
  otherType[1] = 0x47;
  WireReader other = ReaderOf(otherType);
  EXPECT_FALSE(ReadSavedSessionHeader(other, version));
}

// Two units: 0 with one head, linked to 1 as next; 1 with none, its prev 0.
class SavedSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resize comes before any address of a unit is taken, because growing the container may
    // move its elements.
    signalUnits.resize(2);
    signalUnitCount = 2;
    SignalUnit& first = signalUnits[0];
    first.aspect = 3;
    first.controlMode = kSignalModeAutomatic;
    first.distance = 150;
    first.next = &signalUnits[1];
    first.heads[0] = &head;
    first.headCount = 1;
    signalUnits[1].prev = &first;
    signalUnits[1].distance = 1;
    head.id = 12;
    head.aspectState = 3;
    head.drawState = 1;
    head.speedLimit = -1;
    head.signalUnit = &first;
  }
  // The global units hold pointers to the fixture's head and are dropped before it is destroyed.
  void TearDown() override {
    signalUnits.clear();
    signalUnitCount = 0;
  }
  SignalItem head;
};

TEST_F(SavedSignalsTest, UnitsWithTheirHeadsAndLinksByIndex) {
  // The head's aspect and draw state go out as floats, so 3 becomes 3.0f. The control mode, 2, is
  // a float as well; the fixture sets it on the unit only, not on the head.
  const Bytes savedHead = Le().header(0x460C, 34).u32(12).u16(0).i16(-1).f32(3).f32(1).u32(0).f32(2).f32(-1);
  // A unit's length includes its heads: 28 bytes of its own plus 34 for the one head. The links to
  // prev and next become indexes into signalUnits, with -1 for none, so the first unit has -1 and
  // 1, the second 0 and -1.
  const Bytes firstUnit = Le().header(0x4616, 28 + 34).u16(3).f32(2).f32(150).i32(-1).i32(1).u32(1).bytes(savedHead);
  const Bytes secondUnit = Le().header(0x4616, 28).u16(0).f32(0).f32(1).i32(0).i32(-1).u32(0);
  CheckBuilderCases({
      {"saved heads", MsgSignalHeads, [](WireWriter& w) { WriteSavedSignalHeads(w); },
       Le().header(0x460B, 10 + 62 + 28).u32(2).bytes(firstUnit).bytes(secondUnit),
       [](WireReader& body) {
         // This call reads the count alone and leaves the body at the first unit record.
         std::uint32_t count = 0;
         EXPECT_TRUE(ReadSavedSignalHeads(body, count));
         EXPECT_EQ(count, 2u);
         // The units follow as records of their own.
         WireRecord record;
         ASSERT_TRUE(body.GetRecord(record));
         EXPECT_EQ(record.type, RecSignalUnit);
         // The unit is read through a reader of its own record, so it cannot take bytes of the
         // next unit.
         WireReader unitBody = body.RecordBody(record);
         SavedSignalUnitMsg unit;
         ASSERT_TRUE(ReadSavedSignalUnit(unitBody, unit));
         EXPECT_EQ(unit.aspect, 3);
         EXPECT_EQ(unit.controlMode, kSignalModeAutomatic);
         EXPECT_EQ(unit.distance, 150.0f);
         EXPECT_EQ(unit.prevIndex, -1);
         EXPECT_EQ(unit.nextIndex, 1);
         EXPECT_EQ(unit.headCount, 1u);
         ASSERT_EQ(unit.heads.size(), 1u);
         EXPECT_EQ(unit.heads[0].itemIndex, 12u);
         EXPECT_EQ(unit.heads[0].semaphorePosition, -1);
         EXPECT_EQ(unit.heads[0].aspect, 3.0f);
         EXPECT_EQ(unit.heads[0].drawState, 1.0f);
         EXPECT_EQ(unit.heads[0].controlMode, kSignalModeAutomatic);
         EXPECT_EQ(unit.heads[0].speedLimit, -1.0f);
         body.SkipTo(body.End());
       }},
  });
}

TEST_F(SavedSignalsTest, HeadsEndAtARecordOfAnotherType) {
  // The unit announces two heads, but a 0x4605 record stands where the second should be. Reading
  // stops there without failing: headCount keeps the announced 2 while heads holds the one that
  // was read, so a loop has to go by the size of heads.
  const Bytes unit = Le().u16(1).f32(0).f32(0).i32(-1).i32(-1).u32(2)
                         .header(0x460C, 34).u32(4).u16(0).i16(2).f32(1).f32(0).u32(0).f32(0).f32(5)
                         .header(0x4605, 7).u8(0);
  WireReader body = ReaderOf(unit);
  SavedSignalUnitMsg read;
  ASSERT_TRUE(ReadSavedSignalUnit(body, read));
  EXPECT_EQ(read.headCount, 2u);
  ASSERT_EQ(read.heads.size(), 1u);
  EXPECT_EQ(read.heads[0].semaphorePosition, 2);
  EXPECT_EQ(read.heads[0].speedLimit, 5.0f);
  // A head that does not hold its fields spoils the record.
  const Bytes cutHead = Le().u16(1).f32(0).f32(0).i32(-1).i32(-1).u32(1).header(0x460C, 20).u32(4).u16(0).u16(0).u32(0)
                            .u32(0);
  WireReader cut = ReaderOf(cutHead);
  // The length 20 leaves 14 bytes after the record header, and a head's fields take 28.
  EXPECT_FALSE(ReadSavedSignalUnit(cut, read));
}

Player SavedPlayer() {
  Player player;
  player.id = 7;
  player.kind = 1;
  SetPlayerName(player, u"Ivan");
  player.isNew = 0;
  player.inGame = 1;
  player.flags = kPlayerLeft | kPlayerTrainOpsAllowed;
  player.ipv4Address = 0x0100007F;
  player.port = 0x3412;
  player.reportedTrainId = 3;
  player.reportedValue = 9;
  player.firstPosition = WorldPosition{-5, 14, 1.5f, 2.5f, 3.5f};
  player.secondPosition = WorldPosition{1, 2, 4, 5, 6};
  return player;
}

TEST(SavedSessionForms, PlayerRecord) {
  Player helped;
  helped.id = 2;
  Player player = SavedPlayer();
  // The pointer goes out as the id 2 and comes back as a number, which the caller still has to
  // turn into a player.
  player.helpedPlayer = &helped;
  // A position is 16 bytes: the tile x and z as 16-bit numbers, then three floats. Two of them,
  // the 32-byte name, 34 bytes of other fields and the 6-byte header make the 104.
  const Le positions = Le().i16(-5).i16(14).f32(1.5f).f32(2.5f).f32(3.5f).i16(1).i16(2).f32(4).f32(5).f32(6);
  CheckBuilderCases({
      {"player", RecPlayer, [&](WireWriter& w) { WritePlayerRecord(w, player); },
       Le().header(0x4614, 104).u32(7).u32(1).name32(u"Ivan").u8(0).u8(1).u32(0x202).u32(0x0100007F).u32(0x3412)
           .u32(2).u32(3).u32(9).bytes(positions),
       [](WireReader& body) {
         PlayerRecordMsg read;
         ASSERT_TRUE(ReadPlayerRecord(body, 108, read));
         EXPECT_EQ(read.id, 7u);
         EXPECT_EQ(read.kind, 1u);
         EXPECT_EQ(read.name, u"Ivan");
         EXPECT_EQ(read.inGame, 1);
         EXPECT_EQ(read.flags, 0x202u);
         EXPECT_EQ(read.ipv4Address, 0x0100007Fu);
         EXPECT_EQ(read.port, 0x3412u);
         EXPECT_EQ(read.helpedId, 2u);
         EXPECT_EQ(read.reportedTrainId, 3u);
         EXPECT_EQ(read.reportedValue, 9u);
         EXPECT_EQ(read.first.tileX, -5);
         EXPECT_EQ(read.first.z, 3.5f);
         EXPECT_EQ(read.second.y, 5.0f);
       }},
  });
}

// Each older version lacks fields: the name is shorter, and the kind, the
// helped id and the report with the positions come in later.
TEST(SavedSessionForms, OlderPlayerRecords) {
  // A fixed-width name: Ivan takes 8 bytes and zeros fill the rest, so bytes must be at least 8 or
  // the unsigned subtraction wraps around.
  auto name = [](std::size_t bytes) { return Le().units(u"Ivan").zeros(bytes - 8); };
  const Le tail = Le().u8(1).u8(1).u32(0x100).u32(0x0100007F).u32(80);
  const Le positions = Le().i16(3).i16(4).f32(1).f32(2).f32(3).i16(0).i16(0).f32(0).f32(0).f32(0);
  struct Case {
    std::uint32_t version;
    Bytes body;
    std::uint32_t kind, helpedId, reportedTrainId;
    std::int16_t tileX;
  };
  // By 102 the name has grown from 12 to 24 bytes, 103 has the kind, 104 the helped id, and 107
  // the two reported values and the positions. The fields compared below must read as 0 where a
  // version lacks them.
  const Case cases[] = {
      {100, Le().u32(7).bytes(name(12)).bytes(tail), 0, 0, 0, 0},
      {102, Le().u32(7).bytes(name(24)).bytes(tail), 0, 0, 0, 0},
      {103, Le().u32(7).u32(1).bytes(name(24)).bytes(tail), 1, 0, 0, 0},
      {104, Le().u32(7).u32(1).bytes(name(24)).bytes(tail).u32(2), 1, 2, 0, 0},
      {107, Le().u32(7).u32(1).bytes(name(24)).bytes(tail).u32(2).u32(5).u32(6).bytes(positions), 1, 2, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    WireReader body = ReaderOf(c.body);
    PlayerRecordMsg read;
    ASSERT_TRUE(ReadPlayerRecord(body, c.version, read));
    EXPECT_TRUE(body.AtEnd());
    EXPECT_EQ(read.id, 7u);
    EXPECT_EQ(read.name, u"Ivan");
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.isNew, 1);
    EXPECT_EQ(read.flags, 0x100u);
    EXPECT_EQ(read.port, 80u);
    EXPECT_EQ(read.helpedId, c.helpedId);
    EXPECT_EQ(read.reportedTrainId, c.reportedTrainId);
    EXPECT_EQ(read.first.tileX, c.tileX);
    // The same bytes read as the current version run short.
    WireReader asCurrent = ReaderOf(c.body);
    // Even the 107 body is too short by 8 bytes, because 108 has a 32-byte name instead of 24: 90
    // bytes against 98.
    EXPECT_FALSE(ReadPlayerRecord(asCurrent, 108, read));
  }
}

// A two-car train on node id 5 with a name and no notes, car 1 with a freight
// animation and a derailed-car record.
class SavedTrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node.id = 5;
    driver.id = 4;
    train.type = kTrainPlayer;
    train.service = 2;
    train.id = 3;
    train.number = 77;
    train.flags = kTrainOnTrack | kTrainTailLeads;
    train.name = u"T";
    train.speed = -2.5f;
    train.driver = &driver;
    train.signalLimit = -1;
    train.postLimit = 20;
    train.looseStandingTime = 1.5f;
    train.acceleration = 0.5f;
    train.deceleration = 0.75f;
    train.maxVelocity = 30;
    train.brakes = {1, 2, 3, 4};
    train.reserved = -1;
    train.pathLength = 250;
    train.state = kTrainMoving;
    train.playerStandingTime = 6;
    train.tail.node = &node;
    train.tail.nodeOffset = 12.5f;
    train.tail.direction = 1;
    for (std::uint32_t i = 0; i < 2; ++i) {
      auto car = std::make_unique<MultWagon>();
      car->kind = i == 0 ? kCarDieselEngine : kCarWagon;
      car->vehiclePath = i == 0 ? u"a\\e.eng" : u"";
      // The car id packs the train number from bit 18 up and the car's index below it: 77 << 18 is
      // 20185088 for the first car and one more for the second.
      car->id = (77u << 18) | i;
      car->flags = 0x100;
      car->width = 3;
      car->length = 20;
      car->height = 4;
      for (std::size_t k = 0; k < car->friction.size(); ++k) car->friction[k] = static_cast<float>(k);
      car->mass = 50000;
      car->coupler1Length = 0.5f;
      car->coupler2Length = 0.25f;
      car->coupler1Rigid = 1;
      car->offset = 10.5 + 20 * i;
      car->speed = -2.5f;
      car->acceleration = 0.125f;
      TrainAppendCar(train, std::move(car));
    }
  }
  // Builds the expected car record by hand, independent of the writer. height is false for the
  // layout of versions before 102, which is 4 bytes shorter.
  static Bytes CarBytes(std::uint32_t i, bool height) {
    Le car;
    car.u16(i == 0 ? 2 : 0);
    // Unlike the train's empty notes, an empty path still has its terminating zero.
    if (i == 0) car.u32(7).units(u"a\\e.eng").u16(0);
    else car.u32(0).u16(0);
    car.u32((77u << 18) | i).u32(0x100).f32(3).f32(20);
    if (height) car.f32(4);
    for (int k = 0; k < 10; ++k) car.f32(static_cast<float>(k));
    car.f32(50000).f32(0.5f).f32(0.25f).u8(1).u8(0).f64(10.5 + 20 * i).f32(-2.5f).f32(0.125f);
    const Bytes body = car;
    return Le().header(0x4604, static_cast<std::uint32_t>(6 + body.size())).bytes(body);
  }
  TDBNode node;
  Player driver;
  MultTrain train;
};

TEST_F(SavedTrainTest, TrainWithItsCars) {
  const Bytes car0 = CarBytes(0, true), car1 = CarBytes(1, true);
  // An empty path gives 104 bytes; the 7 characters of the first car's path add 14.
  EXPECT_EQ(car0.size(), 104u + 14);
  EXPECT_EQ(car1.size(), 104u);
  // 108 is the train's own part with its header and two empty texts; the name adds 4 for one
  // character and its zero, while the empty notes stay a bare count of 0. The cars follow inside
  // the train's record, 118 and 104 bytes, so its length covers them.
  CheckBuilderCases({
      {"train", MsgTrainDescription, [&](WireWriter& w) { WriteSavedTrainDescription(w, train); },
       Le().header(0x4607, 108 + 4 + 118 + 104).u16(1).u16(2).u32(3).u32(77).u32(5).u32(1).units(u"T").u16(0).u32(0)
           .f32(-2.5f).u32(4).u32(2).u32(2).f32(-1).f32(20).f32(1.5f).f32(0.5f).f32(0.75f).f32(30).f32(1).f32(2).f32(3)
           .f32(4).f32(-1).f32(250).u8(2).f32(6).i32(4).f32(12.5f).u8(1).bytes(car0).bytes(car1),
       [](WireReader& body) {
         SavedTrainMsg read;
         ASSERT_TRUE(ReadSavedTrainDescription(body, 108, read));
         const SavedTrain& t = read.train;
         EXPECT_EQ(t.type, kTrainPlayer);
         EXPECT_EQ(t.id, 3u);
         EXPECT_EQ(t.number, 77u);
         EXPECT_EQ(t.flags, 5u);
         EXPECT_EQ(t.name, u"T");
         EXPECT_EQ(t.notes, u"");
         EXPECT_EQ(read.driverId, 4u);
         EXPECT_EQ(t.carCapacity, 2u);
         EXPECT_EQ(t.brakes[3], 4.0f);
         EXPECT_EQ(t.pathLength, 250.0f);
         EXPECT_EQ(t.state, kTrainMoving);
         EXPECT_EQ(t.playerStandingTime, 6.0f);
         // The record stores the node's id less one, so id 5 is written as index 4.
         EXPECT_EQ(t.tailNodeIndex, 4);
         EXPECT_EQ(t.tailNodeOffset, 12.5f);
         EXPECT_EQ(t.tailDirection, 1);
         ASSERT_TRUE(t.carsWellFormed);
         ASSERT_EQ(t.cars.size(), 2u);
         EXPECT_EQ(t.cars[0]->vehiclePath, u"a\\e.eng");
         EXPECT_EQ(t.cars[0]->kind, kCarDieselEngine);
         EXPECT_EQ(t.cars[0]->height, 4.0f);
         EXPECT_EQ(t.cars[1]->friction[9], 9.0f);
         EXPECT_EQ(t.cars[1]->coupler1Rigid, 1);
         EXPECT_EQ(t.cars[1]->offset, 30.5);
       }},
  });
  // Without a tail node the index is -1.
  train.tail.node = nullptr;
  const Bytes unplaced = Written([&](WireWriter& w) { WriteSavedTrainDescription(w, train); });
  // The index is at byte 97 of the body, behind the 6-byte header; the placed train has 4 there,
  // and the low byte of -1 is 0xFF.
  EXPECT_EQ(unplaced[6 + 97], 0xFF);
}

// Before 101 no reserved value and path length, before 102 no car height,
// before 107 no state and PLAYER standing time.
TEST_F(SavedTrainTest, OlderTrainRecords) {
  // The train's own fields with empty texts and a capacity of one car. The two flags add the later
  // fields at the places where they belong, in front of the tail's node index and not at the end
  // of the layout.
  auto fixed = [](bool pathLength, bool state) {
    Le t;
    t.u16(1).u16(2).u32(3).u32(77).u32(5).u32(0).u32(0).f32(0).u32(4).u32(1).u32(1).f32(-1).f32(20).f32(0).f32(0.5f)
        .f32(0.75f).f32(30).f32(1).f32(2).f32(3).f32(4);
    if (pathLength) t.f32(-1).f32(80);
    if (state) t.u8(1).f32(3);
    t.i32(4).f32(12.5f).u8(0);
    return Bytes(t);
  };
  struct Case {
    std::uint32_t version;
    bool pathLength, carHeight, state;
  };
  for (const Case& c : {Case{100, false, false, false}, Case{101, true, false, false}, Case{102, true, true, false},
                        Case{107, true, true, true}}) {
    SCOPED_TRACE(c.version);
    const Bytes body = Le().bytes(fixed(c.pathLength, c.state)).bytes(CarBytes(0, c.carHeight));
    WireReader reader = ReaderOf(body);
    SavedTrainMsg read;
    ASSERT_TRUE(ReadSavedTrainDescription(reader, c.version, read));
    EXPECT_TRUE(read.train.carsWellFormed);
    ASSERT_EQ(read.train.cars.size(), 1u);
    // Fields that the version lacks come out as defaults: height 0, path length 0 and the state
    // kTrainCold.
    EXPECT_EQ(read.train.cars[0]->height, c.carHeight ? 4.0f : 0.0f);
    EXPECT_EQ(read.train.cars[0]->offset, 10.5);
    EXPECT_EQ(read.train.pathLength, c.pathLength ? 80.0f : 0.0f);
    EXPECT_EQ(read.train.state, c.state ? kTrainPowered : kTrainCold);
    EXPECT_EQ(read.train.tailNodeIndex, 4);
  }
}

// Car records that are missing, of another type, or a capacity that the
// record could not have held leave the train without cars; its own fields
// cut short fail the read.
TEST_F(SavedTrainTest, BrokenCarsLeaveTheTrainWithoutCars) {
  const Bytes good = Written([&](WireWriter& w) { WriteSavedTrainDescription(w, train); });
  const Bytes body = BodyOf(good, MsgTrainDescription);
  // The train's own fields take 108 bytes, less the record header that BodyOf has removed, plus 4
  // for the name: the first car begins at body byte 106.
  const std::size_t carsAt = 108 - 6 + 4;
  struct Case {
    const char* name;
    Bytes body;
  };
  Bytes otherType = body;
  otherType[carsAt] = 0x05;  // the first car's record is a 0x4605
  // Cuts off the last 104 bytes, the whole second car, while the capacity still says 2.
  Bytes oneCarMissing(body.begin(), body.end() - 104);
  Bytes hugeCapacity = body;
  // The capacity is the 4 bytes at 40 to 43, low byte first, so this sets its top byte. Both cars
  // are still whole behind it, yet the count of 268435458 makes the reader give them up.
  hugeCapacity[43] = 0x10;  // capacity 0x10000002
  Bytes cutCar = body;
  cutCar[carsAt + 2] = 20;  // the first car's record says 20 bytes
  for (const Case& c : {Case{"another type", otherType}, Case{"one car missing", oneCarMissing},
                        Case{"capacity", hugeCapacity}, Case{"car cut short", cutCar}}) {
    SCOPED_TRACE(c.name);
    WireReader reader = ReaderOf(c.body);
    SavedTrainMsg read;
    ASSERT_TRUE(ReadSavedTrainDescription(reader, 108, read));
    EXPECT_FALSE(read.train.carsWellFormed);
    // It is all or nothing: with the second car missing, the first, which is whole, is not kept
    // either.
    EXPECT_TRUE(read.train.cars.empty());
    EXPECT_EQ(read.train.id, 3u);
  }
  const Bytes cutTrain(body.begin(), body.begin() + 90);
  WireReader reader = ReaderOf(cutTrain);
  SavedTrainMsg read;
  // 90 bytes end inside the train's own 106, so here the read itself fails.
  EXPECT_FALSE(ReadSavedTrainDescription(reader, 108, read));
}

TEST(SavedSessionForms, FreightAnimationAndCargo) {
  MultFreightAnim animation;
  animation.shapePath = u"coal.s";
  animation.pathKind = 7;
  animation.x = -1;
  animation.y = 2;
  animation.z = 3;
  animation.mass = 1000;
  animation.volume = 5;
  animation.cargoType = 4;
  animation.cargoUnitKind = 2;
  animation.containerId = 9;
  animation.cargoId = 11;
  animation.remove = 1;
  CargoRecord cargo;
  // Each block has its own fill byte, so blocks written in the wrong order or with a wrong size
  // show in the bytes.
  cargo.block1.fill(0xA1);
  cargo.block2.fill(0xB2);
  cargo.block3.fill(0xC3);
  cargo.words = {1, 2, 3, 4};
  const Le cargoBlocks = Le().bytes(Bytes(12, 0xA1)).bytes(Bytes(16, 0xB2)).bytes(Bytes(12, 0xC3));
  CheckBuilderCases({
      {"freight", MsgCarFreightAnim, [&](WireWriter& w) { WriteSavedCarFreightAnim(w, animation, 3, 1, 62000); },
       Le().header(0x461C, 52 + 14).u32(3).u32(1).u16(6).units(u"coal.s").u16(0).f32(-1).f32(2).f32(3).f32(1000).f32(5)
           .u16(4).u16(2).u16(9).u32(11).f32(62000).u8(7).u8(1),
       [](WireReader& body) {
         // The car's mass is a separate argument of the writer, not a field of the animation, and
         // comes back as carMass.
         CarFreightAnimMsg read;
         ASSERT_TRUE(ReadSavedCarFreightAnim(body, 108, read));
         EXPECT_EQ(read.trainId, 3u);
         EXPECT_EQ(read.carIndex, 1u);
         EXPECT_EQ(read.animation.shapePath, u"coal.s");
         EXPECT_EQ(read.animation.x, -1.0f);
         EXPECT_EQ(read.animation.cargoId, 11u);
         EXPECT_EQ(read.carMass, 62000.0f);
         EXPECT_EQ(read.animation.pathKind, 7);
         EXPECT_EQ(read.animation.remove, 1);
       }},
      {"cargo", MsgTrainCargo, [&](WireWriter& w) { WriteSavedTrainCargo(w, 3, cargo, 1); },
       Le().header(0x4636, 80).u32(3).header(0x4638, 70).u32(1).bytes(cargoBlocks).u32(1).u32(2).u32(3).u32(4).u32(2),
       [](WireReader& body) {
         std::uint32_t trainId = 0;
         CargoRecordMsg read;
         ASSERT_TRUE(ReadSavedTrainCargo(body, trainId, read));
         EXPECT_EQ(trainId, 3u);
         EXPECT_EQ(read.carIndex, 1u);
         EXPECT_EQ(read.record.block2[15], 0xB2);
         EXPECT_EQ(read.record.words[3], 4u);
       }},
  });
  // Before 106 the record ends with the car's mass.
  const Bytes old = Le().u32(3).u32(1).u16(0).f32(0).f32(0).f32(0).f32(0).f32(0).u16(1).u16(1).u16(1).u32(1).f32(10);
  WireReader body = ReaderOf(old);
  CarFreightAnimMsg read;
  ASSERT_TRUE(ReadSavedCarFreightAnim(body, 105, read));
  EXPECT_TRUE(body.AtEnd());
  EXPECT_EQ(read.carMass, 10.0f);
  // The version 105 record has no path kind, so the field reads as 0.
  EXPECT_EQ(read.animation.pathKind, 0);
  // The nested cargo record must lie within its container; its type is not checked.
  const Bytes overlong = Le().u32(3).header(0x4600, 71).u32(1).zeros(60);
  // The nested record claims 71 bytes, but 6 of header, 4 and 60 are only 70; one byte too many is
  // refused.
  WireReader cargoBody = ReaderOf(overlong);
  std::uint32_t trainId = 0;
  CargoRecordMsg cargoRead;
  EXPECT_FALSE(ReadSavedTrainCargo(cargoBody, trainId, cargoRead));
  const Bytes anyType = Le().u32(3).header(0x4600, 70).u32(1).zeros(60);
  WireReader anyBody = ReaderOf(anyType);
  EXPECT_TRUE(ReadSavedTrainCargo(anyBody, trainId, cargoRead));
}

TEST(SavedSessionForms, WeatherArea) {
  MultWeatherArea area;
  // Fields not assigned below keep these defaults, among them the air temperature, which is read
  // back as kAirTemperatureNotSet.
  WeatherAreaInit(area);
  area.id = 6;
  area.startMode = kWeatherStartOnTime;
  area.fadeInMode = kWeatherFadeInRoll;
  area.x = -523.75f;
  area.z = 12;
  area.radius = 1.5f;
  area.direction = 90;
  area.speed = 10;
  area.tileX = -3;
  area.tileZ = 7;
  area.startTime = u"10:00:00";
  area.endTime = u"9:30";
  area.fadeRadius = 0.5f;
  area.name = "\xC4\xEE\xE6\xE4\xFC";  // "Дождь" in the users' code page
  area.environment = u"rain.env";
  area.fadeInTime = u"10:05:00";
  area.adhesion = 0.7f;
  area.soundExternal = u"wind.wav";
  area.fogDistance = 300;
  area.fogColour1 = 0x808080;
  area.fogColour2 = 0xFFFFFF;
  area.precipitationKind = 2;
  // Time texts have no length: they fill exactly 8 characters, and 9:30 is padded with 8 zero
  // bytes for the 4 it lacks.
  const Le endTime = Le().units(u"9:30").zeros(8);
  // The 131 bytes are the fixed part, with three time texts of 16 bytes each; name, environment
  // and external sound add 12, 18 and 18, which is two bytes per character and a zero. An empty
  // sound is a bare count of 0.
  CheckBuilderCases({
      {"weather", MsgWeatherArea, [&](WireWriter& w) { WriteSavedWeatherArea(w, area); },
       Le().header(0x4634, 131 + 12 + 18 + 18).u32(6).u16(1).u16(1).f32(-523.75f).f32(12).f32(1.5f).f32(90).f32(10)
           .i16(-3).i16(7).units(u"10:00:00").bytes(endTime).u32(0).u32(0).f32(0.5f).u16(5).units(u"Дождь").u16(0)
           .u16(8).units(u"rain.env").u16(0).units(u"10:05:00").f32(-301).f32(0.7f).f32(-1).u16(0).u16(8)
           .units(u"wind.wav").u16(0).i32(300).u32(0x808080).u32(0xFFFFFF).u8(2),
       [&](WireReader& body) {
         MultWeatherArea read;
         WeatherAreaInit(read);
         ASSERT_TRUE(ReadSavedWeatherArea(body, read));
         EXPECT_EQ(read.id, 6u);
         EXPECT_EQ(read.startMode, kWeatherStartOnTime);
         EXPECT_EQ(read.x, -523.75f);
         EXPECT_EQ(read.tileX, -3);
         EXPECT_EQ(read.startTime, u"10:00:00");
         EXPECT_EQ(read.endTime, u"9:30");
         // In memory the name is 5 bytes of the code page, in the record 5 UTF-16 characters; the
         // round trip has to give the same bytes.
         EXPECT_EQ(read.name, area.name);
         EXPECT_EQ(read.environment, u"rain.env");
         EXPECT_EQ(read.fadeInTime, u"10:05:00");
         EXPECT_EQ(read.airTemperature, kAirTemperatureNotSet);
         EXPECT_EQ(read.soundInternal, u"");
         EXPECT_EQ(read.soundExternal, u"wind.wav");
         EXPECT_EQ(read.fogColour2, 0xFFFFFFu);
         EXPECT_EQ(read.precipitationKind, 2);
       }},
  });
  // A time text longer than its 8 units keeps those.
  area.startTime = u"10:00:00.5";
  // The text is cut, not refused, and the fields behind it keep their places, so the read still
  // succeeds.
  const Bytes cut = Written([&](WireWriter& w) { WriteSavedWeatherArea(w, area); });
  MultWeatherArea read;
  WeatherAreaInit(read);
  const Bytes cutBody = BodyOf(cut, MsgWeatherArea);
  WireReader body = ReaderOf(cutBody);
  ASSERT_TRUE(ReadSavedWeatherArea(body, read));
  EXPECT_EQ(read.startTime, u"10:00:00");
}

}  // namespace
