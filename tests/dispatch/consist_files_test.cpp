// Trains built from consists: the sample installation's three consists down
// to each car's id, kind, flags, couplers, offset and loads; small consists
// and vehicles in a folder of their own for the readers' rules and failures
// (entries past the counted capacity, vehicle paths that leave TRAINSET,
// missing and short blocks); and the real consists of the dk24test fixture,
// whose vehicles are absent.
#include "dispatch/consist_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dispatch/train_world.h"
#include "dispatch/trains.h"
#include "platform/utf16.h"
#include "route/msts/console_link.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_context.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::U16;
using testsupport::U8;

// The train's number sits above the low 18 bits and the uid below them, so Id(3, 3) is 786432 + 3
// = 786435. The uid must fit under bit 18, or the OR would disturb the number.
constexpr std::uint32_t Id(std::uint32_t number, std::uint32_t uid) { return (number << 18) | uid; }

// What one car of a loaded train must show. The field order matters, since the tests fill it by
// position; offset is the distance from the train's tail to the middle of the car's body.
struct CarExpectation {
  std::uint32_t id;
  std::uint16_t kind;
  std::uint32_t flags;
  const char* path;
  float length;
  float coupler1, coupler2;
  std::uint8_t rigid2;
  double offset;
};

class SampleConsistTest : public trainworld::TrainTest {
 protected:
  // The folder is a global that the readers put straight in front of "TRAINS\\...", so it has to
  // end with a separator.
  void SetUp() override { mstsFolder = platform::FromUtf8(testsupport::SampleMstsFolder().string()) + u"/"; }
  // The base class clears up first, while the folder is still set; clearing the global then keeps
  // it from leaking into the next test.
  void TearDown() override {
    TrainTest::TearDown();
    mstsFolder.clear();
  }

  // Compares cars from the head (index 0) to the tail. The count is asserted first because the
  // loop indexes the train's cars by the expected list. A fatal failure here only leaves this
  // helper, so the calling test goes on with its own checks.
  static void ExpectCars(const MultTrain& train, const std::vector<CarExpectation>& cars) {
    ASSERT_EQ(train.carCount, cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i) {
      SCOPED_TRACE("car " + std::to_string(i));
      const MultWagon& car = *train.cars[i];
      EXPECT_EQ(car.id, cars[i].id);
      EXPECT_EQ(car.kind, cars[i].kind);
      EXPECT_EQ(car.flags, cars[i].flags);
      EXPECT_EQ(U8(car.vehiclePath), cars[i].path);
      EXPECT_FLOAT_EQ(car.length, cars[i].length);
      EXPECT_FLOAT_EQ(car.coupler1Length, cars[i].coupler1);
      EXPECT_FLOAT_EQ(car.coupler2Length, cars[i].coupler2);
      EXPECT_EQ(car.coupler2Rigid, cars[i].rigid2);
      EXPECT_NEAR(car.offset, cars[i].offset, 1e-5);
    }
  }
};

TEST_F(SampleConsistTest, ExpressIsAnElectricEngineWithThreeCoaches) {
  // The train is allocated by the caller and handed over; the same pointer comes back and, when
  // cars were read, is also linked into trainList.
  MultTrain* train = TrainCreateFromConsist(new MultTrain, u"Sample Express", kTrainTraffic, 1, kTrainPowered, 12,
                                            u"Экспресс", &trainList);
  ASSERT_EQ(trainList, train);
  EXPECT_EQ(train->id, 1u);
  // Offsets from the tail: the last coach's half coupler and half body, then
  // for each car forward the two facing half couplers and two half bodies.
  ExpectCars(*train, {{Id(12, 0), kCarElectricEngine, 0, "sampleloco\\sampleloco.eng", 19.5f, 0.6f, 0.6f, 0, 84.45},
                      {Id(12, 1), kCarWagon, 0, "samplecoach\\samplecoach.wag", 24, 0.8f, 0.8f, 0, 62.0},
                      {Id(12, 2), kCarWagon, 0, "samplecoach\\samplecoach.wag", 24, 0.8f, 0.8f, 0, 37.2},
                      {Id(12, 3), kCarWagon, 0, "samplecoach\\samplecoach.wag", 24, 0.8f, 0.8f, 0, 12.4}});
  // The head lies half a body ahead of the first car's middle: 84.45 + 19.5 / 2 = 94.2. The
  // coupler at the free front end is not counted.
  EXPECT_NEAR(TrainGetHeadOffset(*train), 94.2, 1e-4);
  EXPECT_FLOAT_EQ(TrainGetMass(*train), 84000 + 3 * 40000);
  EXPECT_FLOAT_EQ(train->maxVelocity, 38.88889f);
  // The deceleration comes out as twice the acceleration, here 0.5 and 1.0; the two-car test below
  // shows the same ratio with 0.2 and 0.4.
  EXPECT_FLOAT_EQ(train->acceleration, 0.5f);
  EXPECT_FLOAT_EQ(train->deceleration, 1.0f);
  const MultWagon& loco = *train->cars[0];
  EXPECT_FLOAT_EQ(loco.width, 3.0f);
  EXPECT_FLOAT_EQ(loco.height, 4.3f);
  // Two runs of five values, the second equal to the first for this engine. The loop is bounded by
  // kFrictionValues, so this array must hold at least that many entries.
  const float friction[] = {95.2f, 0.1f, 1.15f, 4.8f, 1.8f, 95.2f, 0.1f, 1.15f, 4.8f, 1.8f};
  for (std::size_t i = 0; i < kFrictionValues; ++i) EXPECT_FLOAT_EQ(loco.friction[i], friction[i]) << i;
  EXPECT_EQ(U8(train->name), "Экспресс");
  EXPECT_EQ(train->type, kTrainTraffic);
  EXPECT_EQ(train->service, 1);
  EXPECT_EQ(train->state, kTrainPowered);
  // A new train starts under the route's own speed limit, while the signal limit, the path length
  // and the reserved length start at -1 rather than 0.
  EXPECT_FLOAT_EQ(train->postLimit, routeSpeedLimit);
  EXPECT_FLOAT_EQ(train->signalLimit, -1);
  EXPECT_FLOAT_EQ(train->pathLength, -1);
  EXPECT_FLOAT_EQ(train->reserved, -1);
  // The whole list is compared, so a second announcement would fail here just as a missing one
  // would. The first number is the train's id.
  EXPECT_EQ(net.sent, std::vector<std::string>{"Description 1 0 0"});
}

TEST_F(SampleConsistTest, GoodsCarriesItsFlagsTheRigidCouplerAndItsLoads) {
  // The cold flag expected on the engine does not follow from kTrainCold alone: the shunter test
  // below passes the same state and expects only kCarFlipped.
  MultTrain* train = TrainCreateFromConsist(new MultTrain, u"Sample Goods", kTrainStatic, 2, kTrainCold, 3, u"",
                                            &trainList);
  // The shunter's second coupler is rigid and counts whole on its head side;
  // uid 1027 keeps its low ten bits.
  ExpectCars(*train, {{Id(3, 0), kCarDieselEngine, kCarCold, "sampleshunter\\sampleshunter.eng", 12, 0.5f, 0.3f, 1, 51.75},
                      {Id(3, 1), kCarWagon, 0, "samplegoods\\sampleboxvan.wag", 14, 0.5f, 0.5f, 0, 38.25},
                      {Id(3, 2), kCarWagon, kCarFlipped, "samplegoods\\sampleflat.wag", 16, 0.5f, 0.5f, 0, 22.75},
                      {Id(3, 3), kCarWagon, 0, "samplegoods\\sampleboxvan.wag", 14, 0.5f, 0.5f, 0, 7.25}});
  // An unflipped car has its first coupler towards the tail, so the shunter stands at 38.25 + 7 +
  // 0.25 + 0.25 + 6 = 51.75 and its rigid 0.3 at the front does not enter. The head is half its
  // body further on: 51.75 + 6 = 57.75. The flat wagon's flip moves nothing, as its two couplers
  // are equal.
  EXPECT_NEAR(TrainGetHeadOffset(*train), 57.75, 1e-5);

  // The third car carries two loads, kept in the order of the consist: one present, and one marked
  // for removal whose mass stays 0.
  const MultWagon& flat = *train->cars[2];
  ASSERT_EQ(flat.freightAnims.size(), 2u);
  const MultFreightAnim& box = *flat.freightAnims[0];
  EXPECT_EQ(U8(box.shapePath), "common loads\\container20.s");
  EXPECT_EQ(box.pathKind, kFreightPathKindCode1);
  EXPECT_FLOAT_EQ(box.x, 0);
  EXPECT_FLOAT_EQ(box.y, 1.4f);
  EXPECT_FLOAT_EQ(box.z, 4);
  EXPECT_FLOAT_EQ(box.mass, 12000);
  EXPECT_EQ(box.containerId, 7);
  EXPECT_EQ(box.cargoId, 2002u);
  EXPECT_EQ(box.cargoType, 300);  // mail
  EXPECT_EQ(box.cargoUnitKind, 6);
  EXPECT_EQ(box.remove, 0);
  const MultFreightAnim& gone = *flat.freightAnims[1];
  EXPECT_EQ(gone.containerId, 8);
  EXPECT_EQ(gone.remove, 1);
  EXPECT_FLOAT_EQ(gone.mass, 0);

  // Code 3: the shape lies in the wagon's folder.
  const MultWagon& coal = *train->cars[3];
  ASSERT_EQ(coal.freightAnims.size(), 1u);
  const MultFreightAnim& load = *coal.freightAnims[0];
  // The wagon's folder is put in front of the shape's name, unlike the container above, whose path
  // does not begin with its wagon's folder.
  EXPECT_EQ(U8(load.shapePath), "samplegoods\\coalload.s");
  EXPECT_EQ(load.pathKind, kFreightPathInWagonFolder);
  EXPECT_FLOAT_EQ(load.x, -0.2f);
  EXPECT_FLOAT_EQ(load.mass, 30000);
  EXPECT_FLOAT_EQ(load.volume, 40);
  EXPECT_EQ(load.cargoType, 10);  // coal
  EXPECT_EQ(load.cargoUnitKind, 1);
  EXPECT_EQ(load.cargoId, 1001u);
}

TEST_F(SampleConsistTest, AConsistWithoutMaxVelocityAndAFlippedRigidCarOnItsTail) {
  MultTrain* train = TrainCreateFromConsist(new MultTrain, u"Sample Shunter", kTrainStatic, 0, kTrainCold, 0, u"",
                                            &trainList);
  // Without a MaxVelocity block the speed falls back to 1 and both rates to 0.
  EXPECT_FLOAT_EQ(train->maxVelocity, 1.0f);
  EXPECT_FLOAT_EQ(train->acceleration, 0);
  EXPECT_FLOAT_EQ(train->deceleration, 0);
  // Flipped: the rigid second coupler stands on the tail side, whole.
  ExpectCars(*train, {{Id(0, 0), kCarDieselEngine, kCarFlipped, "sampleshunter\\sampleshunter.eng", 12, 0.5f, 0.3f, 1, 6.3}});
  // The tail side takes the rigid coupler whole, 0.3 + 12 / 2 = 6.3, where a normal one would give
  // 6.15. Half the body more reaches the head: 6.3 + 6 = 12.3.
  EXPECT_NEAR(TrainGetHeadOffset(*train), 12.3, 1e-5);
}

TEST_F(SampleConsistTest, ConsistNamesAndPaths) {
  // A bare name gets the consists folder in front and ".con" behind. The result mixes the folder's
  // slash with backslashes, so opening the file has to cope with both.
  EXPECT_EQ(ConsistFilePath(u"Sample Goods"), mstsFolder + u"TRAINS\\CONSISTS\\Sample Goods.con");
  // A drive path is read as it stands, through the prefix's drive links.
  const testsupport::PrefixEnvironment prefix(testsupport::SamplePrefix());
  const std::u16string drivePath = u"C:\\Program Files\\Microsoft Games\\Train Simulator\\TRAINS\\CONSISTS\\Sample Shunter.con";
  MultTrain* train = TrainCreateFromConsist(new MultTrain, drivePath, kTrainStatic, 0, kTrainCold, 0, u"", &trainList);
  EXPECT_EQ(train->carCount, 1u);
  // A path of this machine, as the consist dialog's file chooser gives it, too.
  const std::u16string linuxPath = mstsFolder + u"TRAINS/CONSISTS/Sample Shunter.con";
  // Guards the premise: only a path starting with a slash exercises the branch that returns it
  // untouched.
  ASSERT_EQ(linuxPath.front(), u'/');
  EXPECT_EQ(ConsistFilePath(linuxPath), linuxPath);
  MultTrain* chosen = TrainCreateFromConsist(new MultTrain, linuxPath, kTrainStatic, 0, kTrainCold, 0, u"", &trainList);
  EXPECT_EQ(chosen->carCount, 1u);
  // No consist name: no cars and not listed.
  auto* none = TrainCreateFromConsist(new MultTrain, u"", kTrainStatic, 0, kTrainCold, 0, u"", &trainList);
  EXPECT_EQ(none->carCount, 0u);
  EXPECT_FALSE(TrainIsListed(none));
  // A train without cars is not in trainList, so the test itself has to free it.
  TrainDestroy(none, true);
  // Two trains were listed, so two announcements are expected; neither creating nor destroying the
  // empty one sent anything.
  EXPECT_EQ(net.sent, (std::vector<std::string>{"Description 1 0 0", "Description 2 0 0"}));
}

// An MSTS folder of its own with consists and vehicles written by the test.
class ConsistFileTest : public trainworld::TrainTest {
 protected:
  void SetUp() override {
    mstsFolder = dir_.wide();
    fs::create_directories(dir_.path() / "TRAINS" / "CONSISTS");
    // The sink keeps a pointer to this fixture, so it must be taken out again before the fixture
    // is destroyed.
    SetLoadReportSink([this](const LoadReport& report) { reports_.push_back(report); });
  }
  // The sink stays in place while the base class clears up, and is removed before reports_ goes
  // away.
  void TearDown() override {
    TrainTest::TearDown();
    SetLoadReportSink(nullptr);
    mstsFolder.clear();
  }

  // The body goes inside TrainCfg, after the name, so callers pass only the inner blocks. Loops
  // write the same name again for each case and count on the new text replacing the old.
  void Consist(const std::string& name, const std::string& body) {
    testsupport::WriteUtf16File(dir_.path() / "TRAINS" / "CONSISTS" / (name + ".con"),
                                "SIMISA@@@@@@@@@@JINX0D0t______\n\nTrain (\n\tTrainCfg ( \"" + name + "\"\n" + body +
                                    "\t)\n)\n");
  }
  // Unlike Consist, this takes the complete top-level blocks. Consists name the file without its
  // extension: a Wagon entry leads to the .wag file and an Engine entry to the .eng one.
  void Vehicle(const std::string& folder, const std::string& file, const std::string& body) {
    fs::create_directories(dir_.path() / "TRAINS" / "TRAINSET" / folder);
    testsupport::WriteUtf16File(dir_.path() / "TRAINS" / "TRAINSET" / folder / file,
                                "SIMISA@@@@@@@@@@JINX0D0t______\n\n" + body);
  }
  // A wagon of length m with one coupling of r0 couplerM.
  static std::string Wagon(float length, float couplerM, const std::string& extra = "") {
    // The extra text lands before the closing bracket, so it becomes part of the Wagon block.
    // Numbers are written with six decimals, 0.6 as "0.600000m". Only r0's first value, couplerM,
    // is the coupler length the tests expect.
    return "Wagon ( w\n\tSize ( 3m 4m " + std::to_string(length) + "m )\n\tMass ( 20t )\n\tCoupling (\n\t\tSpring ( r0 ( " +
           std::to_string(couplerM) + "m 0.9m ) )\n\t)\n\tFriction ( 1N/m/s 0 1 0 1 1N/m/s 0 1 0 1 )\n" + extra + ")\n";
  }

  // The train comes back even when loading failed, then empty and unlisted, and the caller must
  // destroy it. With the default number 0 a car's id is just its masked uid.
  MultTrain* Load(const char16_t* consist, std::uint32_t number = 0) {
    return TrainCreateFromConsist(new MultTrain, consist, kTrainStatic, 0, kTrainCold, number, u"", &trainList);
  }

  testsupport::TempDir dir_;
  std::vector<LoadReport> reports_;
};

TEST_F(ConsistFileTest, OffsetsOfTwoCarsAndTheUidMask) {
  // One vehicle file serves both cars, so any difference between their offsets comes from their
  // place in the train.
  Vehicle("f", "car.wag", Wagon(20, 0.6f));
  Consist("two", "\t\tMaxVelocity ( 0.5 0.2 )\n\t\tWagon ( UiD ( 1025 ) WagonData ( car f ) )\n"
                 "\t\tWagon ( UiD ( 1 ) WagonData ( car f ) )\n");
  MultTrain* train = Load(u"two", 3);
  ASSERT_EQ(train->carCount, 2u);
  // The tail car stands at 0.3 + 10 = 10.3; the next adds 10 + 0.3 + 0.3 + 10 and reaches 30.9;
  // half a body more gives the head, 40.9.
  EXPECT_NEAR(train->cars[1]->offset, 10.3, 1e-5);
  EXPECT_NEAR(train->cars[0]->offset, 30.9, 1e-5);
  EXPECT_NEAR(TrainGetHeadOffset(*train), 40.9, 1e-5);
  // 1025 keeps its low ten bits, 1025 - 1024 = 1, so both cars of this consist end up with the
  // same id, 786433.
  EXPECT_EQ(train->cars[0]->id, (3u << 18) | 1);
  // One coupling block gives both ends the same coupler.
  EXPECT_FLOAT_EQ(train->cars[0]->coupler2Length, 0.6f);
  // The file asks for 0.5 but the train gets 1, the same value as with no block at all. The
  // acceleration is taken as written and doubled for the deceleration.
  EXPECT_FLOAT_EQ(train->maxVelocity, 1.0f);
  EXPECT_FLOAT_EQ(train->acceleration, 0.2f);
  EXPECT_FLOAT_EQ(train->deceleration, 0.4f);
}

TEST_F(ConsistFileTest, EntriesPastTheCountedCapacityGrowTheArray) {
  Vehicle("f", "car.wag", Wagon(10, 0));
  // An engine file holds two blocks: Wagon gives the size, mass and couplers, and Engine gives the
  // type that decides the car's kind.
  Vehicle("f", "loco.eng", Wagon(10, 0, "\tType ( Engine )\n") + "Engine ( l Type ( Steam ) )\n");
  // "wagon2" and "wagon3" are entries but not counted: capacity 1 for three cars.
  Consist("names", "\t\tEngine ( EngineData ( loco f ) )\n\t\tWagon2 ( WagonData ( car f ) )\n"
                   "\t\tWagon3 ( WagonData ( car f ) )\n\t\tNextWagonUID ( 3 )\n");
  MultTrain* train = Load(u"names");
  ASSERT_EQ(train->carCount, 3u);
  // The capacity ends exactly at the number of cars; growth by doubling from 1 would give 4 and
  // fail here.
  EXPECT_EQ(train->carCapacity, 3u);
  EXPECT_EQ(train->cars[0]->kind, kCarElectricEngine);  // neither electric nor diesel
  EXPECT_EQ(train->cars[1]->kind, kCarWagon);
}

TEST_F(ConsistFileTest, VehiclePathsStayInsideTrainset) {
  // A readable wagon file outside TRAINSET is never reached.
  fs::create_directories(dir_.path() / "secret");
  testsupport::WriteUtf16File(dir_.path() / "secret" / "car.wag", "Wagon (\n" + Wagon(10, 0) + ")\n");
  // Three ways out: steps upwards, an absolute path and a drive path. Two steps up from
  // TRAINS/TRAINSET is the test's folder, so the first case would reach the readable file if it
  // were followed.
  for (const char* folder : {"..\\..\\secret", "\"/tmp\"", "\"c:secret\""}) {
    SCOPED_TRACE(folder);
    console.boxes.clear();
    Consist("escape", std::string("\t\tWagon ( WagonData ( car ") + folder + " ) )\n");
    MultTrain* train = Load(u"escape");
    EXPECT_EQ(train->carCount, 0u);
    EXPECT_TRUE(train->cars.empty());
    EXPECT_FALSE(TrainIsListed(train));
    // One box only: the path is refused before the wagon reader can add its own message, which a
    // broken file does bring up in the next test.
    ASSERT_EQ(console.boxes.size(), 1u);
    EXPECT_EQ(U8(console.boxes[0].caption), "Failed to load train");
    // A search for the text at position 0 only, that is, a check that the message starts with it;
    // the path after it differs from case to case.
    EXPECT_EQ(U8(console.boxes[0].text).rfind("Failed to load file \"", 0), 0u);
    TrainDestroy(train, true);
  }
}

TEST_F(ConsistFileTest, ABrokenVehicleFileShowsItsMessageThenTheConsists) {
  Vehicle("f", "car.wag", Wagon(10, 0));
  Vehicle("f", "nofriction.wag", "Wagon ( w Size ( 3m 4m 10m ) Mass ( 20t ) Coupling ( ) )\n");
  Vehicle("f", "short.wag", "Wagon ( w Size ( 3m 4m ) Mass ( 20t ) Coupling ( ) Friction ( 1 2 3 4 5 6 7 8 9 10 ) )\n");
  // The first file lacks its Friction block; the second has two Size values where three are
  // needed. Both must end in the same pair of messages.
  for (const char* name : {"nofriction", "short"}) {
    SCOPED_TRACE(name);
    console.boxes.clear();
    // A sound car comes first, so the failure strikes when the train already holds one.
    Consist("broken", std::string("\t\tWagon ( WagonData ( car f ) )\n\t\tWagon ( WagonData ( ") + name +
                          " f ) )\n");
    MultTrain* train = Load(u"broken");
    // The car read before the broken one is freed with it.
    EXPECT_EQ(train->carCount, 0u);
    EXPECT_TRUE(train->cars.empty());
    const std::string path = std::string("f\\") + name + ".wag";
    // The order counts: the vehicle reader warns first, then the consist loader reports the error,
    // both naming the file by its path below TRAINSET.
    ASSERT_EQ(console.boxes.size(), 2u);
    EXPECT_EQ(U8(console.boxes[0].text), "Error while loading wagon file \"" + path + "\"");
    EXPECT_EQ(U8(console.boxes[0].caption), "Error");
    EXPECT_EQ(console.boxes[0].flags, mb::kIconWarning);
    EXPECT_EQ(U8(console.boxes[1].text), "Failed to load file \"" + path + "\"");
    EXPECT_EQ(U8(console.boxes[1].caption), "Failed to load train");
    EXPECT_EQ(console.boxes[1].flags, mb::kIconError);
    TrainDestroy(train, true);
  }
}

TEST_F(ConsistFileTest, BrokenConsistsFailWithoutAMessage) {
  Vehicle("f", "car.wag", Wagon(10, 0));
  // Each body fails at another point: the entry itself, the vehicle's path, and a train block with
  // one value instead of two. In the last one the wagon is sound, so only the short block can be
  // the cause.
  const char* bodies[] = {
      "\t\tWagon ( UiD ( 1 ) )\n",                      // no data block
      "\t\tWagon ( WagonData ( car \"\" ) )\n",         // an empty folder
      "\t\tMaxVelocity ( 30 )\n\t\tWagon ( WagonData ( car f ) )\n",  // a short block
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    Consist("bad", body);
    MultTrain* train = Load(u"bad");
    EXPECT_EQ(train->carCount, 0u);
    EXPECT_TRUE(train->cars.empty());
    TrainDestroy(train, true);
  }
  // The boxes are not cleared between cases, so this one check covers the three of them.
  EXPECT_TRUE(console.boxes.empty());
  // A consist file that does not exist fails just as quietly; telling the user is left to
  // AddTrainFromConsist.
  MultTrain* missing = Load(u"no such consist");
  EXPECT_EQ(missing->carCount, 0u);
  TrainDestroy(missing, true);
  // Checked after the trains are destroyed, so it also shows that no removal was sent for a train
  // the players had not been told of.
  EXPECT_TRUE(net.sent.empty()) << "nothing was announced";
}

// A consist that names no engine or wagon reads without error but makes no
// train: it is neither listed nor announced to the players (who would be
// told of a train of no cars, then of its removal).
TEST_F(ConsistFileTest, AConsistWithoutEntriesMakesNoTrain) {
  Consist("empty", "\t\tName ( \"empty\" )\n\t\tNextWagonUID ( 0 )\n");
  MultTrain* train = Load(u"empty");
  EXPECT_EQ(train->carCount, 0u);
  EXPECT_FALSE(TrainIsListed(train));
  TrainDestroy(train, true);
  // The same consist through the outer call: it returns null instead of an empty train and adds
  // the message the user sees.
  EXPECT_EQ(AddTrainFromConsist(u"empty", kTrainTraffic, 0, kTrainCold, 1, u""), nullptr);
  // Both attempts are counted together, so the single box also shows that the direct load above
  // was silent.
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(U8(console.boxes[0].text), "Failed to load train");
  EXPECT_EQ(trainList, nullptr);
  EXPECT_TRUE(net.sent.empty()) << "nothing was announced";
}

TEST_F(ConsistFileTest, AnEmptyFreightAnimationIsSkippedThroughTheReportHook) {
  Vehicle("f", "car.wag", Wagon(10, 0));
  Consist("loads", "\t\tWagon ( UiD ( 5 ) WagonData ( car f )\n"
                   "\t\t\tFreightAnim ( FreightAnimPosition ( 1 2 3 ) )\n"
                   "\t\t\tFreightAnim ( FreightAnimVolume ( 2.5 ) FreightAnimCargoType ( gravel ) )\n\t\t)\n");
  MultTrain* train = Load(u"loads", 1);
  ASSERT_EQ(train->carCount, 1u);
  // The first animation has only a position, with no shape or cargo, and is dropped; the second is
  // kept and moves up to index 0. The car itself loads normally.
  ASSERT_EQ(train->cars[0]->freightAnims.size(), 1u);
  EXPECT_FLOAT_EQ(train->cars[0]->freightAnims[0]->volume, 2.5f);
  EXPECT_EQ(train->cars[0]->freightAnims[0]->cargoType, 50);
  // The dropped animation is reported once, with the vehicle's path and the car's id, 262144 + 5 =
  // 262149, to tell which car it was.
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].code, 152u);
  EXPECT_EQ(U8(reports_[0].a.text), "f\\car.wag");
  EXPECT_EQ(reports_[0].b.number, (1 << 18) | 5);
}

TEST_F(ConsistFileTest, FreightShapePathsByTheirCode) {
  const std::u16string vehicle = u"folder\\car.wag";
  struct Case {
    const char* block;
    const char* path;
    std::uint8_t kind;
  };
  // Codes 3 and 9 look in the vehicle's folder, and a step upwards is resolved against it:
  // folder\..\common\load.s becomes common\load.s. Codes 1 and 2 leave the path as written and
  // differ only in the kind.
  const Case cases[] = {{"freightanimshape ( load.s 3 )", "folder\\load.s", 7},
                        {"freightanimshape ( load.s 9 )", "folder\\load.s", 7},
                        {"freightanimshape ( ..\\common\\load.s 3 )", "common\\load.s", 7},
                        {"freightanimshape ( load.s 1 )", "load.s", 12},
                        {"freightanimshape ( load.s 2 )", "load.s", 0}};
  for (const Case& c : cases) {
    // The reader gets a bare pointer with start and end positions, so the converted text needs a
    // name to stay alive during the call.
    const std::u16string text = U16(c.block);
    FreightAnimDscr d;
    ASSERT_TRUE(ReadFreightAnimDscr(d, text.data(), 0, static_cast<std::uint32_t>(text.size()), &vehicle)) << c.block;
    ASSERT_TRUE(d.shape);
    EXPECT_EQ(U8(d.shape->path), c.path) << c.block;
    EXPECT_EQ(d.shape->kind, c.kind) << c.block;
  }
}

// The real consists: their vehicles are not in the fixture.
TEST_F(SampleConsistTest, RealConsistsWhoseVehiclesAreAbsentFailWithTwoMessages) {
  const fs::path dk24 = testsupport::Dk24Folder();
  if (dk24.empty()) GTEST_SKIP() << "the dk24test fixture is absent";
  // Replaces the sample folder that SetUp chose; TearDown clears the global either way.
  mstsFolder = platform::FromUtf8(dk24.string()) + u"/";
  struct Case {
    const char16_t* consist;
    const char* firstVehicle;
  };
  // The last three consists start with the same vehicle. Loading stops at the first one that is
  // absent, so only that one is named.
  const Case cases[] = {{u"CFL 185 519-6 solo", "cfl185\\cfl185.eng"},
                        {u"CFL MY 1146 solo", "cfl_my1146\\cfl_my1146.eng"},
                        {u"Contec MX 1008 solo", "contec_mx1008\\contec_mx1008.eng"},
                        {u"DSB IC3 VIA x1", "dsb ic3 via\\mfavia.eng"},
                        {u"DSB IC3 VIA x2", "dsb ic3 via\\mfavia.eng"},
                        {u"DSB IC3 VIA x3", "dsb ic3 via\\mfavia.eng"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.consist));
    console.boxes.clear();
    EXPECT_EQ(AddTrainFromConsist(c.consist, kTrainTraffic, 1, kTrainCold, 7, u""), nullptr);
    // The first box comes from reading the consist, the second from AddTrainFromConsist. An absent
    // file brings no wagon file warning, unlike one that is found but broken.
    ASSERT_EQ(console.boxes.size(), 2u);
    EXPECT_EQ(U8(console.boxes[0].text), std::string("Failed to load file \"") + c.firstVehicle + "\"");
    EXPECT_EQ(U8(console.boxes[0].caption), "Failed to load train");
    EXPECT_EQ(U8(console.boxes[1].text), "Failed to load train");
    EXPECT_EQ(U8(console.boxes[1].caption), "Error");
    EXPECT_EQ(trainList, nullptr);
  }
  EXPECT_TRUE(net.sent.empty()) << "a train that never was listed is never announced";
}

}  // namespace
