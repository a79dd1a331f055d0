// The train messages: bytes of every builder with a read back, the readers'
// tolerance of what the receiver tolerates, and the builders' roles,
// addressing and wakes, also through the trains' link.
#include "net/train_messages.h"

#include <gtest/gtest.h>

#include <memory>

#include "dispatch/train_cars.h"
#include "dispatch/train_net_link.h"
#include "dispatch/trains.h"
#include "message_test_support.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/players.h"
#include "net/wire_format.h"
#include "route/track/track_nodes.h"

namespace {

using namespace msgtest;

// A train of three cars standing on node 8 (id 8) of its own.
struct ThreeCarTrain {
  // Fills in a train whose fractions (-2.5, 0.25, 123.5) are exact in binary, so the tests can
  // compare them with plain equality. The tail points at the node member, so the object has to
  // stay where it was built.
  ThreeCarTrain() {
    node.id = 8;
    train.id = 21;
    train.number = 7001;
    train.type = kTrainPlayer;
    train.service = 2;
    train.state = kTrainMoving;
    train.speed = -2.5f;
    train.currentAcceleration = 0.25f;
    train.maxVelocity = 25.0f;
    train.acceleration = 0.5f;
    train.deceleration = 0.75f;
    train.pathLength = 1500.0f;
    // The second flag is what the path state message later reports as its last byte, 1.
    train.flags = kTrainOnTrack | kTrainTailLeads;
    train.brakes = {1, 2, 3, 4};
    train.tail.node = &node;
    train.tail.nodeOffset = 123.5f;
    train.tail.direction = 1;
    for (int i = 0; i < 3; ++i) {
      auto car = std::make_unique<MultWagon>();
      // The train number sits above the low 18 bits and the car's number, counted from 1, below
      // them: the ids are 7001 << 18 plus 1, 2 and 3.
      car->id = (7001u << 18) | static_cast<std::uint32_t>(i + 1);
      car->kind = i == 0 ? kCarDieselEngine : kCarWagon;
      // The first car alone has a path, so the cars' records differ in length and a reader that
      // assumes a fixed size would fail.
      car->vehiclePath = i == 0 ? u"dash9\\dash9.eng" : u"";
      car->flags = i == 2 ? kCarDerailed : 0;
      car->mass = 1000.0f * static_cast<float>(i + 1);
      car->width = 3;
      car->length = 20;
      car->height = 4.5f;
      // The cars stand 20 apart, one car length, at offsets 50, 30 and 10.
      car->offset = 50.0 - 20.0 * i;
      car->speed = -2.5f;
      car->acceleration = 0.25f;
      train.cars.push_back(std::move(car));
    }
    // The counts are separate fields and have to agree with the three cars just added.
    train.carCount = train.carCapacity = 3;
  }
  TDBNode node;
  MultTrain train;
};

// The position record of one car: 6 header bytes, an 8-byte offset and two 4-byte floats make 22.
// Speed and acceleration are fixed to the values that ThreeCarTrain gives its cars.
Bytes CarPosition(double offset) { return Le().header(0x4604, 22).f64(offset).f32(-2.5f).f32(0.25f); }

// Compares the writers with bytes spelled out by hand, and most of them with a read back. Writer
// and reader could share a mistake and still agree with each other, so the literal bytes are what
// fixes the format.
TEST(TrainMessages, BuildersByteForByte) {
  ThreeCarTrain t;
  const MultTrain& train = t.train;
  MultFreightAnim animation;
  animation.shapePath = u"coal.s";
  animation.pathKind = kFreightPathInWagonFolder;
  animation.x = -0.5f;
  animation.y = 1.5f;
  animation.z = 2.0f;
  animation.mass = 40000;
  animation.volume = 60;
  animation.cargoType = 3;
  animation.cargoUnitKind = 2;
  animation.containerId = 9;
  // Four different bytes, so that a wrong byte order cannot go unnoticed.
  animation.cargoId = 0x01020304;
  animation.remove = 1;
  CargoRecord cargo;
  // The three blocks start at 0x00, 0x10 and 0x20, so a byte that lands in the wrong block is
  // recognisable by its value.
  for (std::uint8_t i = 0; i < 12; ++i) cargo.block1[i] = i;
  for (std::uint8_t i = 0; i < 16; ++i) cargo.block2[i] = static_cast<std::uint8_t>(0x10 + i);
  for (std::uint8_t i = 0; i < 12; ++i) cargo.block3[i] = static_cast<std::uint8_t>(0x20 + i);
  cargo.words = {0xA1, 0xB2, 0xC3, 0xD4};
  // The blocks take 12 + 16 + 12 = 40 bytes. Five words follow, not four, because the second one
  // (0xB2) is written again at the end. That makes 60 bytes, and with header and car index the
  // record's length of 70.
  const Bytes cargoBlocks = [&] {
    Le le;
    for (std::uint8_t b : cargo.block1) le.u8(b);
    for (std::uint8_t b : cargo.block2) le.u8(b);
    for (std::uint8_t b : cargo.block3) le.u8(b);
    return Bytes(le.u32(0xA1).u32(0xB2).u32(0xC3).u32(0xD4).u32(0xB2));
  }();

  // A case with empty braces at the end has no read back. It is used where another case already
  // reads the same layout, as with the three train flags that share one 11-byte form.
  CheckBuilderCases({
      {"run state", MsgTrainRunState, [](WireWriter& w) { WriteTrainFlag(w, MsgTrainRunState, 21, 1); },
       Le().header(0x4505, 11).u32(21).u8(1),
       [](WireReader& body) {
         TrainFlagMsg read;
         EXPECT_TRUE(ReadTrainFlag(body, read));
         EXPECT_EQ(read.trainId, 21u);
         EXPECT_EQ(read.value, 1);
       }},
      {"direction", MsgTrainDirection, [](WireWriter& w) { WriteTrainFlag(w, MsgTrainDirection, 21, 0); },
       Le().header(0x4506, 11).u32(21).u8(0), {}},
      {"coupling allowed", MsgTrainCouplingAllowed,
       [](WireWriter& w) { WriteTrainFlag(w, MsgTrainCouplingAllowed, 21, 1); }, Le().header(0x4509, 11).u32(21).u8(1),
       {}},
      {"new train accepted", MsgNewTrainAck, [](WireWriter& w) { WriteNewTrainAck(w, 0xFF000001, true, 22); },
       Le().header(0x4507, 26).u32(1).u32(0xFF000001).u32(1).f32(22.0f).u32(0),
       [](WireReader& body) {
         NewTrainAckMsg read;
         EXPECT_TRUE(ReadNewTrainAck(body, read));
         EXPECT_EQ(read.first, 1u);
         EXPECT_EQ(read.requestedId, 0xFF000001u);
         EXPECT_EQ(read.ok, 1u);
         // The new id travels as a float, so 22 is read back as 22.0. A float holds whole numbers
         // exactly up to 16777216. In the refused case the writer puts 0 there, although it was
         // given 22.
         EXPECT_EQ(read.newId, 22.0f);
       }},
      {"new train refused", MsgNewTrainAck, [](WireWriter& w) { WriteNewTrainAck(w, 5, false, 22); },
       Le().header(0x4507, 26).u32(1).u32(5).u32(0).f32(0).u32(0), {}},
      {"speed params", MsgTrainSpeedParams, [&](WireWriter& w) { WriteTrainSpeedParams(w, train); },
       Le().header(0x4508, 26).u32(21).f32(-2.5f).f32(25).f32(0.5f).f32(0.75f),
       [](WireReader& body) {
         // The body is the train id and four floats, which with the header makes 26 bytes.
         TrainSpeedParamsMsg read;
         EXPECT_TRUE(ReadTrainSpeedParams(body, read));
         EXPECT_EQ(read.speed, -2.5f);
         EXPECT_EQ(read.maxVelocity, 25.0f);
         EXPECT_EQ(read.acceleration, 0.5f);
         EXPECT_EQ(read.deceleration, 0.75f);
       }},
      {"driver change", MsgTrainDriverChange,
       [&](WireWriter& w) { WriteTrainAssignment(w, MsgTrainDriverChange, train, 1); },
       Le().header(0x4601, 19).u32(21).u8(1).u32(7001).u16(2).u16(1),
       [](WireReader& body) {
         // The value byte stands between the train id and the number: 6 + 4 + 1 + 4 + 2 + 2 = 19.
         // The control message has the same layout under another type.
         TrainAssignmentMsg read;
         EXPECT_TRUE(ReadTrainAssignment(body, read));
         EXPECT_EQ(read.trainId, 21u);
         EXPECT_EQ(read.value, 1);
         EXPECT_EQ(read.number, 7001u);
         EXPECT_EQ(read.service, 2);
         EXPECT_EQ(read.type, kTrainPlayer);
       }},
      {"control", MsgTrainControl, [&](WireWriter& w) { WriteTrainAssignment(w, MsgTrainControl, train, 0); },
       Le().header(0x461E, 19).u32(21).u8(0).u32(7001).u16(2).u16(1), {}},
      {"removed", MsgTrainRemoved, [&](WireWriter& w) { WriteTrainRemoved(w, train, 1); },
       Le().header(0x4602, 11).u32(21).u8(1), {}},
      {"position of three cars", MsgTrainPosition, [&](WireWriter& w) { WriteTrainPosition(w, train); },
       Le().header(0x4603, 97).u32(21).f32(-2.5f).f32(0.25f).u32(8).f32(123.5f).u8(1).u32(3)
           .bytes(CarPosition(50)).bytes(CarPosition(30)).bytes(CarPosition(10)),
       [](WireReader& body) {
         // The fixed part takes 31 bytes with its header, and three car records of 22 bring the
         // length to 97.
         TrainPositionMsg read;
         EXPECT_TRUE(ReadTrainPosition(body, read));
         EXPECT_EQ(read.trainId, 21u);
         EXPECT_EQ(read.speed, -2.5f);
         EXPECT_EQ(read.currentAcceleration, 0.25f);
         EXPECT_EQ(read.tailNodeId, 8u);
         EXPECT_EQ(read.tailOffset, 123.5f);
         EXPECT_EQ(read.tailDirection, 1);
         EXPECT_EQ(read.carCount, 3u);
         ASSERT_EQ(read.cars.size(), 3u);
         // A car's offset is an 8-byte double, while the tail's offset above is a 4-byte float.
         EXPECT_EQ(read.cars[1].offset, 30.0);
         EXPECT_EQ(read.cars[2].speed, -2.5f);
         EXPECT_EQ(read.cars[2].acceleration, 0.25f);
       }},
      {"properties", MsgTrainProperties, [&](WireWriter& w) { WriteTrainProperties(w, train); },
       Le().header(0x4605, 19).u32(21).u16(1).u16(2).u32(7001).u8(2),
       [](WireReader& body) {
         TrainPropertiesMsg read;
         EXPECT_TRUE(ReadTrainProperties(body, read));
         EXPECT_EQ(read.type, kTrainPlayer);
         EXPECT_EQ(read.service, 2);
         EXPECT_EQ(read.number, 7001u);
         EXPECT_EQ(read.state, kTrainMoving);
       }},
      {"placed", MsgTrainPlaced, [&](WireWriter& w) { WriteTrainPlaced(w, train); }, Le().header(0x4606, 10).u32(21),
       [](WireReader& body) {
         std::uint32_t id = 0;
         EXPECT_TRUE(ReadTrainPlaced(body, id));
         EXPECT_EQ(id, 21u);
       }},
      {"description", MsgTrainDescription, [&](WireWriter& w) { WriteTrainDescription(w, train); },
       Le().header(0x4607, 6 + 13 + 10 + (38 + 30) + 38 + 38 + 8).u32(21).u16(1).u16(2).f32(25).u8(2)
           .header(0x460E, 10 + (38 + 30) + 38 + 38).u32(3)
           .header(0x460F, 68).u16(2).u32(15).units(u"dash9\\dash9.eng").u16(0).u32((7001u << 18) | 1).u32(0)
           .f32(1000).f32(3).f32(20).f32(4.5f)
           .header(0x460F, 38).u16(0).u32(0).u16(0).u32((7001u << 18) | 2).u32(0).f32(2000).f32(3).f32(20).f32(4.5f)
           .header(0x460F, 38).u16(0).u32(0).u16(0).u32((7001u << 18) | 3).u32(kCarDerailed).f32(3000).f32(3).f32(20)
           .f32(4.5f)
           .f32(0.5f).f32(0.75f),
       [](WireReader& body) {
         // The length adds up as 6 + 13 (id, type, service, maximum speed, state) + 10 (the car
         // list's header and count) + 68 + 38 + 38 (the cars) + 8 (acceleration and deceleration),
         // 181 in all. The last two floats follow the car list, so a reader has to get past the
         // list correctly to find them.
         TrainDescription read;
         EXPECT_TRUE(ReadTrainDescription(body, read));
         EXPECT_EQ(read.id, 21u);
         EXPECT_EQ(read.type, kTrainPlayer);
         EXPECT_EQ(read.service, 2);
         EXPECT_EQ(read.maxVelocity, 25.0f);
         EXPECT_EQ(read.state, kTrainMoving);
         EXPECT_TRUE(read.carsWellFormed);
         EXPECT_EQ(read.carCapacity, 3u);
         ASSERT_EQ(read.cars.size(), 3u);
         EXPECT_EQ(read.cars[0].kind, kCarDieselEngine);
         // Fifteen 16-bit units add 30 bytes to the 38 of a car without a path. A zero unit
         // follows the path even when its length is 0.
         EXPECT_EQ(read.cars[0].vehiclePath, u"dash9\\dash9.eng");
         EXPECT_EQ(read.cars[1].vehiclePath, u"");
         EXPECT_EQ(read.cars[2].id, (7001u << 18) | 3);
         EXPECT_EQ(read.cars[2].flags, kCarDerailed);
         EXPECT_EQ(read.cars[2].mass, 3000.0f);
         EXPECT_EQ(read.cars[2].height, 4.5f);
         EXPECT_EQ(read.acceleration, 0.5f);
         EXPECT_EQ(read.deceleration, 0.75f);
       }},
      {"split", MsgTrainSplit, [](WireWriter& w) { WriteTrainSplit(w, 21, 2, 22, 1); },
       Le().header(0x460E, 19).u32(21).u32(2).u32(22).u8(1),
       [](WireReader& body) {
         // Type 0x460E also marks the car list inside a description, and 0x460F, the couple
         // message, also marks a car in that list. What such a number means depends on where the
         // record stands.
         TrainSplitMsg read;
         EXPECT_TRUE(ReadTrainSplit(body, read));
         EXPECT_EQ(read.trainId, 21u);
         EXPECT_EQ(read.carIndex, 2u);
         EXPECT_EQ(read.newId, 22u);
         EXPECT_EQ(read.takeFront, 1);
       }},
      {"couple", MsgTrainCouple, [](WireWriter& w) { WriteTrainCouple(w, 21, 22, 1, 0); },
       Le().header(0x460F, 16).u32(21).u32(22).u8(1).u8(0),
       [](WireReader& body) {
         TrainCoupleMsg read;
         EXPECT_TRUE(ReadTrainCouple(body, read));
         EXPECT_EQ(read.keptId, 21u);
         EXPECT_EQ(read.absorbedId, 22u);
         EXPECT_EQ(read.atHead, 1);
         EXPECT_EQ(read.absorbedHeadTouches, 0);
       }},
      {"id change", MsgTrainIdChange, [](WireWriter& w) { WriteTrainIdChange(w, 0xFF000002, 23); },
       Le().header(0x4610, 14).u32(0xFF000002).u32(23),
       [](WireReader& body) {
         std::uint32_t oldId = 0, newId = 0;
         EXPECT_TRUE(ReadTrainIdChange(body, oldId, newId));
         EXPECT_EQ(oldId, 0xFF000002u);
         EXPECT_EQ(newId, 23u);
       }},
      {"brakes", MsgTrainBrakes, [&](WireWriter& w) { WriteTrainBrakes(w, train); },
       Le().header(0x4613, 26).u32(21).f32(1).f32(2).f32(3).f32(4),
       [](WireReader& body) {
         // The writer sends the brakes in stored order. SetTrainBrakes, tested further down, is
         // where the order of its arguments changes.
         TrainBrakesMsg read;
         EXPECT_TRUE(ReadTrainBrakes(body, read));
         EXPECT_EQ(read.brakes, (std::array<float, 4>{1, 2, 3, 4}));
       }},
      {"path state", MsgTrainPathState, [&](WireWriter& w) { WriteTrainPathState(w, train); },
       Le().header(0x4619, 15).u32(21).f32(1500).u8(1),
       [](WireReader& body) {
         TrainPathStateMsg read;
         EXPECT_TRUE(ReadTrainPathState(body, read));
         EXPECT_EQ(read.pathLength, 1500.0f);
         // This byte comes from the train's flags, not from a field of its own.
         EXPECT_EQ(read.tailLeads, 1);
       }},
      {"texts, none", MsgTrainTexts, [&](WireWriter& w) { WriteTrainTexts(w, train); },
       Le().header(0x461A, 18).u32(21).u32(0).u32(0),
       [](WireReader& body) {
         // An empty text is just its 4-byte length of 0, without the zero unit that follows a
         // car's path: 6 + 4 + 4 + 4 = 18.
         TrainTextsMsg read;
         EXPECT_TRUE(ReadTrainTexts(body, read));
         EXPECT_TRUE(read.name.empty());
         EXPECT_TRUE(read.notes.empty());
       }},
      {"freight animation", MsgCarFreightAnim,
       [&](WireWriter& w) { WriteCarFreightAnim(w, animation, 21, 2, 3000); },
       Le().header(0x461C, 54 + 14).u32(21).u32(2).u16(6).units(u"coal.s").u16(0).f32(-0.5f).f32(1.5f).f32(2)
           .f32(40000).f32(60).u16(3).u16(2).u16(9).u32(0x01020304).u8(0).f32(3000).u8(1).u8(7).u8(1),
       [](WireReader& body) {
         // Without a shape the message has 54 bytes. The path "coal.s" adds six 16-bit units and a
         // zero unit, 14 bytes; with no path, the next case shows that this zero unit is left out
         // as well.
         CarFreightAnimMsg read;
         EXPECT_TRUE(ReadCarFreightAnim(body, read));
         EXPECT_EQ(read.trainId, 21u);
         EXPECT_EQ(read.carIndex, 2u);
         EXPECT_EQ(read.animation.shapePath, u"coal.s");
         EXPECT_EQ(read.animation.x, -0.5f);
         EXPECT_EQ(read.animation.mass, 40000.0f);
         EXPECT_EQ(read.animation.volume, 60.0f);
         EXPECT_EQ(read.animation.cargoType, 3);
         EXPECT_EQ(read.animation.cargoUnitKind, 2);
         EXPECT_EQ(read.animation.containerId, 9);
         EXPECT_EQ(read.animation.cargoId, 0x01020304u);
         EXPECT_EQ(read.animation.pathKind, kFreightPathInWagonFolder);
         EXPECT_EQ(read.animation.remove, 1);
         EXPECT_EQ(read.deleted, 0);
         // The mass is the car's, handed to the writer as its own argument beside the animation's
         // 40000.
         EXPECT_EQ(read.carMass, 3000.0f);
       }},
      {"freight animation without a shape", MsgCarFreightAnim,
       [&](WireWriter& w) { WriteCarFreightAnim(w, MultFreightAnim{}, 21, 0, 0); },
       Le().header(0x461C, 54).u32(21).u32(0).u16(0).zeros(20).u16(0).u16(0).u16(0).u32(0).u8(0).f32(0).u8(1).u8(0)
           .u8(0),
       {}},
      {"cargo record", RecCargo, [&](WireWriter& w) { WriteCargoRecord(w, cargo, 2); },
       Le().header(0x4638, 70).u32(2).bytes(cargoBlocks),
       [&](WireReader& body) {
         CargoRecordMsg read;
         EXPECT_TRUE(ReadCargoRecord(body, read));
         EXPECT_EQ(read.carIndex, 2u);
         EXPECT_EQ(read.record.block1, cargo.block1);
         EXPECT_EQ(read.record.block2, cargo.block2);
         EXPECT_EQ(read.record.block3, cargo.block3);
         // Four words come back, although five are on the wire.
         EXPECT_EQ(read.record.words, cargo.words);
       }},
  });
}

// Covers the three mixes that matter: car 0 has a record but is not derailed, car 1 is derailed
// without a record, and car 2 is both. Only car 2 may contribute cargo.
TEST(TrainMessages, CargoOnlyForDerailedCarsWithARecord) {
  ThreeCarTrain t;
  MultTrain& train = t.train;
  auto cargo = std::make_unique<CargoRecord>();
  // A record belongs to a car through this pointer, not through its position in the list.
  cargo->car = train.cars[2].get();
  cargo->words = {1, 2, 3, 4};
  auto notDerailed = std::make_unique<CargoRecord>();
  notDerailed->car = train.cars[0].get();
  // Pushed first, so that the record for car 2 sits at place 1 of the list. A writer that mixed up
  // list place and car index would send the wrong number.
  train.cargoRecords.push_back(std::move(notDerailed));
  train.cargoRecords.push_back(std::move(cargo));
  train.cars[1]->flags = kCarDerailed;  // derailed, but nothing reported for it

  const Bytes written = Written([&](WireWriter& w) { WriteTrainCargo(w, train); });
  const Bytes record = Written([&](WireWriter& w) { WriteCargoRecord(w, *train.cargoRecords[1], 2); });
  // The 17 bytes are the header, the train id, the car count and one derailed flag for each of the
  // three cars; the single cargo record adds 70.
  EXPECT_EQ(written, Bytes(Le().header(0x4636, 17 + 70).u32(21).u32(3).u8(0).u8(1).u8(1).bytes(record)));

  const Bytes body = BodyOf(written, MsgTrainCargo);
  WireReader reader = ReaderOf(body);
  TrainCargoMsg read;
  EXPECT_TRUE(ReadTrainCargo(reader, read));
  EXPECT_EQ(read.trainId, 21u);
  // Car 1 is still flagged as derailed, though no cargo record follows for it.
  EXPECT_EQ(read.derailed, (std::vector<std::uint8_t>{0, 1, 1}));
  ASSERT_EQ(read.cargo.size(), 1u);
  EXPECT_EQ(read.cargo[0].carIndex, 2u);
  EXPECT_EQ(read.cargo[0].record.words, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
}

TEST(TrainMessages, PositionCarsStopAtARecordOfAnotherType) {
  // Three cars announced, one position record, then something else: the car
  // read so far is kept and the count says the train's cars do not match.
  const Bytes body = Le().u32(21).f32(0).f32(0).u32(8).f32(1).u8(0).u32(3).bytes(CarPosition(10))
                         .header(0x4605, 7).u8(0);
  WireReader reader = ReaderOf(body);
  TrainPositionMsg read;
  EXPECT_TRUE(ReadTrainPosition(reader, read));
  // The count stays as announced, so a receiver can compare 3 with the single car that was read
  // and tell that the list is incomplete.
  EXPECT_EQ(read.carCount, 3u);
  EXPECT_EQ(read.cars.size(), 1u);
}

// Damages the type of a nested record in an otherwise valid description. The read must still
// succeed and deliver the fields around the car list, while the cars are given up as a whole.
TEST(TrainMessages, DescriptionWithAForeignCarRecordHasNoCars) {
  ThreeCarTrain t;
  Bytes body = BodyOf(Written([&](WireWriter& w) { WriteTrainDescription(w, t.train); }), MsgTrainDescription);
  // The second car record retyped: the description stands, without cars.
  const std::size_t secondCar = 13 + 10 + 68;
  // Offsets count from the body, without the message header: 13 + 10 + 68 = 91 is the low byte of
  // the second car's type, which turns from 0x460F into 0x0404 plus 0x4200, that is 0x4604.
  body[secondCar] = 0x04;
  WireReader reader = ReaderOf(body);
  TrainDescription read;
  EXPECT_TRUE(ReadTrainDescription(reader, read));
  EXPECT_FALSE(read.carsWellFormed);
  // The first car was intact but is dropped too, unlike in the position message, which keeps the
  // cars read so far.
  EXPECT_TRUE(read.cars.empty());
  EXPECT_EQ(read.deceleration, 0.75f);  // read after the car list

  // Offset 13 is where the car list's header begins, right after the fixed fields; its type
  // changes from 0x460E to 0x460F.
  body[13] = 0x0F;  // the car list itself of another type
  // A new reader starts at the beginning of the body again, since the first one has already moved
  // through it.
  reader = ReaderOf(body);
  EXPECT_TRUE(ReadTrainDescription(reader, read));
  EXPECT_FALSE(read.carsWellFormed);
  EXPECT_EQ(read.acceleration, 0.5f);
}

// Gives a test its own three-car train along with the queue, role and wake handling of
// MessageTest.
class TrainSendTest : public MessageTest {
 protected:
  ThreeCarTrain t;
};

TEST_F(TrainSendTest, AddressingRolesAndWakes) {
  MultTrain& train = t.train;
  // A case gives the call, the role, then the expected type, address mode, target and number of
  // wakes. Where a sender takes both a receiver and a socket to skip, the receiver wins: (5, 6)
  // goes to socket 5, and (0, 6) to all but 6. A client's messages go to socket 0. Several kinds
  // expect 0 wakes: they are queued without waking the network thread.
  CheckAddressCases({
      {"position to one", [&] { SendTrainPosition(train, 5, 6); }, Role::kServer, MsgTrainPosition, AddrSocket, 5, 1},
      {"position to all but", [&] { SendTrainPosition(train, 0, 6); }, Role::kServer, MsgTrainPosition, AddrAllBut, 6,
       1},
      {"position from a client", [&] { SendTrainPosition(train, 0, 6); }, Role::kClient, MsgTrainPosition, AddrSocket,
       0, 1},
      {"removed", [&] { SendTrainRemoved(train, 0); }, Role::kServer, MsgTrainRemoved, AddrAll, 0, 0},
      {"properties", [&] { SendTrainProperties(train); }, Role::kClient, MsgTrainProperties, AddrSocket, 0, 0},
      {"brakes", [&] { SendTrainBrakes(train, 4); }, Role::kServer, MsgTrainBrakes, AddrAllBut, 4, 1},
      {"speed params", [&] { SendTrainSpeedParams(train, 0); }, Role::kServer, MsgTrainSpeedParams, AddrAll, 0, 1},
      {"path state", [&] { SendTrainPathState(train, 3); }, Role::kServer, MsgTrainPathState, AddrSocket, 3, 1},
      {"texts from the server", [&] { SendTrainTexts(train, 0, 4); }, Role::kServer, MsgTrainTexts, AddrAllBut, 4, 1},
      {"texts from a client", [&] { SendTrainTexts(train, 0, 0); }, Role::kClient, MsgTrainTexts, AddrSocket, 0, 0},
      {"run state", [&] { SendTrainRunStop(21, 1); }, Role::kServer, MsgTrainRunState, AddrKind, 1, 0},
      {"direction", [&] { SendTrainDirection(21, 1); }, Role::kServer, MsgTrainDirection, AddrKind, 1, 0},
      {"coupling allowed", [&] { SendTrainCouplingAllowed(21, 1); }, Role::kServer, MsgTrainCouplingAllowed, AddrKind,
       1, 0},
      {"new train ack", [&] { SendNewTrainAck(9, 5, true, 22); }, Role::kServer, MsgNewTrainAck, AddrSocket, 9, 0},
      {"cargo", [&] { SendTrainCargo(train, 0); }, Role::kServer, MsgTrainCargo, AddrAll, 0, 1},
      {"control", [&] { SendTrainControl(train, 7, true); }, Role::kServer, MsgTrainControl, AddrSocket, 7, 1},
      {"id change", [&] { SendTrainIdChange(1, 2, 7); }, Role::kServer, MsgTrainIdChange, AddrSocket, 7, 1},
      {"split", [&] { SendTrainSplit(21, 1, 22, 0, 7); }, Role::kServer, MsgTrainSplit, AddrAllBut, 7, 1},
      {"couple", [&] { SendTrainCouple(21, 22, 0, 1, 0); }, Role::kServer, MsgTrainCouple, AddrAll, 0, 1},
                    },
                    wakes);
  // The server's own messages are never built on a client.
  SetRole(Role::kClient);
  SendTrainCargo(train, 0);
  SendTrainControl(train, 7, true);
  SendTrainIdChange(1, 2, 7);
  SendTrainSplit(21, 1, 22, 0, 7);
  SendTrainCouple(21, 22, 0, 1, 0);
  SendTrainDriverChange(train, nullptr);
  // One check after the six calls is enough, because a package from whichever of them would still
  // be in the queue.
  EXPECT_EQ(SendQueue, nullptr);
}

// Placing a train sends its position first, and a description is followed by the freight
// animations of its cars. The test fixes this order as well as the addresses.
TEST_F(TrainSendTest, PlacedAndDescriptionCarryTheirCompanions) {
  MultTrain& train = t.train;
  // Two animations on the middle car, so that the car index in their messages is 1 and not the
  // default 0.
  train.cars[1]->freightAnims.push_back(std::make_unique<MultFreightAnim>());
  train.cars[1]->freightAnims.push_back(std::make_unique<MultFreightAnim>());
  SetRole(Role::kServer);
  SendTrainPlaced(train, 5);
  SendTrainDescription(train, 0, 6);
  const auto queued = TakeSendQueue();
  // One position, one placed message, one description and two freight animations.
  ASSERT_EQ(queued.size(), 5u);
  EXPECT_EQ(queued[0].type, MsgTrainPosition);
  // The position goes to all players, although the placed message behind it is meant for socket 5
  // alone.
  EXPECT_EQ(queued[0].mode, AddrAll);
  EXPECT_EQ(queued[0].bytes.size(), 97u);
  EXPECT_EQ(queued[1].type, MsgTrainPlaced);
  EXPECT_EQ(queued[1].target, 5u);
  EXPECT_EQ(queued[2].type, MsgTrainDescription);
  EXPECT_EQ(queued[2].mode, AddrAllBut);
  for (int i = 3; i < 5; ++i) {
    EXPECT_EQ(queued[i].type, MsgCarFreightAnim);
    // The animations take over the description's address, so the skipped player gets neither.
    EXPECT_EQ(queued[i].mode, AddrAllBut);
    EXPECT_EQ(queued[i].bytes[10], 1);  // car index 1
    // These animations have no shape, which leaves the 54 bytes of the fixed part.
    EXPECT_EQ(queued[i].bytes.size(), 54u);
  }
  EXPECT_EQ(wakes, 3);  // the position and each freight animation
}

// The second and third arguments change places when stored: 1, 2, 3, 4 becomes 1, 3, 2, 4. The
// message follows the stored order.
TEST_F(TrainSendTest, BrakesAreStoredInTheirOrderAndSent) {
  SetRole(Role::kServer);
  SetTrainBrakes(t.train, 1, 2, 3, 4);
  EXPECT_EQ(t.train.brakes, (std::array<float, 4>{1, 3, 2, 4}));
  const auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].bytes, Bytes(Le().header(0x4613, 26).u32(21).f32(1).f32(3).f32(2).f32(4)));
  EXPECT_EQ(queued[0].mode, AddrAll);
}

// The former driver is told with value 0 and the new one with value 1. A player without a
// connection gets no message.
TEST_F(TrainSendTest, DriverChangeTellsTheOldDriverThenTheNew) {
  Player oldDriver, newDriver, gone;
  oldDriver.socket = 11;
  newDriver.socket = 12;
  // The sender does not replace this pointer: the second call below still reaches socket 11 as the
  // old driver.
  t.train.driver = &oldDriver;
  SetRole(Role::kServer);
  SendTrainDriverChange(t.train, &newDriver);
  SendTrainDriverChange(t.train, &gone);  // the new driver has no connection
  auto queued = TakeSendQueue();
  // Two packages come from the first call and one from the second, where the old driver alone is
  // told.
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0].target, 11u);
  // Offset 10 is the value byte, after 6 header bytes and the 4-byte train id.
  EXPECT_EQ(queued[0].bytes[10], 0);
  EXPECT_EQ(queued[1].target, 12u);
  EXPECT_EQ(queued[1].bytes[10], 1);
  EXPECT_EQ(queued[2].target, 11u);
  // The new driver is also allowed to request the startup data, but only if he has a connection;
  // the other player keeps 0.
  EXPECT_EQ(newDriver.mayRequestStartup, 1);
  EXPECT_EQ(gone.mayRequestStartup, 0);

  // Through the trains' link, only a ready driver is told, and his socket comes back.
  EXPECT_EQ(NetworkTrainLink().SendTrainDriverChangeLost(t.train), 0u);
  // The driver was not ready in the call above, which therefore returned 0 and queued nothing. The
  // single package found below confirms it.
  oldDriver.ready = 1;
  EXPECT_EQ(NetworkTrainLink().SendTrainDriverChangeLost(t.train), 11u);
  queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].type, MsgTrainDriverChange);
  EXPECT_EQ(queued[0].target, 11u);
}

}  // namespace
