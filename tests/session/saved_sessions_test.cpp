// Saved sessions on the sample route: a whole situation saved, loaded and
// saved again to the same bytes; files that are cut short, of another route
// or malformed refused with the session untouched; a version-104 file; the
// warnings and the records left out when the route no longer fits; the
// auto save in the server's tick; and the name of a save.
#include "session/saved_sessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dispatch/game_clock.h"
#include "dispatch/movement_authority.h"
#include "dispatch/route_setting_engine.h"
#include "dispatch/route_settings.h"
#include "dispatch/session_state.h"
#include "dispatch/train_events.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/players.h"
#include "net/session_messages.h"
#include "net/train_messages.h"
#include "net/wire_format.h"
#include "platform/local_time.h"
#include "platform/tick.h"
#include "platform/utf16.h"
#include "route/data/route_data.h"
#include "route/msts/route_context.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track_fixture.h"
#include "session/auto_save.h"
#include "session/console_ticks.h"
#include "support/sample_session.h"
#include "support/fake_console.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t now = 0;
std::uint32_t FakeNow() { return now; }
platform::LocalDateTime FakeLocalTime() { return {2024, 3, 5, 7, 8, 9}; }

std::uint32_t GetU32(const Bytes& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The file's records from offset 8, each whole (a container with what it holds).
struct Record {
  std::uint16_t type;
  Bytes bytes;
};
std::vector<Record> Records(const Bytes& file) {
  std::vector<Record> records;
  for (std::size_t at = 8; at + 6 <= file.size();) {
    const std::uint32_t length = GetU32(file, at + 2);
    records.push_back({static_cast<std::uint16_t>(file[at] | file[at + 1] << 8),
                       Bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + length))});
    at += length;
  }
  return records;
}
// A file of the records with its header's length and the version.
Bytes FileOf(const std::vector<Record>& records, std::uint16_t version = 108) {
  Bytes file{0x00, 0x46, 0, 0, 0, 0, static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8)};
  for (const Record& r : records) file.insert(file.end(), r.bytes.begin(), r.bytes.end());
  PutU32(file, 2, static_cast<std::uint32_t>(file.size()));
  return file;
}
Record& First(std::vector<Record>& records, std::uint16_t type) {
  auto it = std::find_if(records.begin(), records.end(), [type](const Record& r) { return r.type == type; });
  EXPECT_NE(it, records.end()) << std::hex << type;
  return *it;
}
std::size_t CountOf(const std::vector<Record>& records, std::uint16_t type) {
  return static_cast<std::size_t>(
      std::count_if(records.begin(), records.end(), [type](const Record& r) { return r.type == type; }));
}
Bytes Framed(const std::function<void(WireWriter&)>& write) {
  ByteBuffer buffer;
  WireWriter writer(buffer);
  write(writer);
  return Bytes(buffer.data, buffer.data + writer.Position());
}

class SavedSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SampleInstallationPresent()) GTEST_SKIP() << "sample installation absent";
    platform::SetTickSource(&FakeNow);
    platform::SetLocalTimeSource(&FakeLocalTime);
    now = 100000;
    ASSERT_TRUE(OpenSampleLine());
  }
  void TearDown() override {
    serverOn = 0;
    autoSaveOn = 0;
    autoSaveInterval = 0;
    FreeNetQueues();
    CloseSampleLine();
    platform::SetTickSource(nullptr);
    platform::SetLocalTimeSource(nullptr);
  }

  static TDBNode* Node(std::uint32_t id) { return &trackNodes.at(id - 1); }
  static std::uint32_t Index(const TDBNode* node) { return static_cast<std::uint32_t>(node - trackNodes.data()); }
  static SignalUnit& UnitOfItem(std::uint32_t item) {
    return *static_cast<SignalItem*>(trackItems.at(item).get())->signalUnit;
  }
  static MultTrain* Train(const char16_t* consist, std::uint16_t type, std::uint32_t node, float offset) {
    MultTrain* train = AddTrainFromConsist(consist, type, kServicePassenger, kTrainPowered, 7, u"");
    EXPECT_NE(train, nullptr);
    if (train == nullptr) return nullptr;
    EXPECT_TRUE(TrainPlaceAtReset(*train, testfixture::PositionOnNode(node, offset)));
    EXPECT_TRUE(TrainPutOnTrack(*train));
    return train;
  }
  static Player* AddPlayer(std::uint32_t id, std::uint32_t kind, const char16_t* name, std::uint32_t flags) {
    auto* player = new Player;
    player->id = id;
    player->kind = kind;
    SetPlayerName(*player, name);
    player->inGame = 1;
    player->loggedIn = 1;
    player->flags = flags;
    player->ipv4Address = 0x0100007F;
    player->port = 0x1027;
    AppendPlayer(player, activePlayers);
    return player;
  }
  static std::uint32_t CountTrains() {
    std::uint32_t count = 0;
    for (const MultTrain* t = trainList; t != nullptr; t = t->next) ++count;
    return count;
  }

  // Junctions thrown and locked, a signal on automatic, remembered players
  // (one helping another), a driven train and a goods train with its loads
  // and a derailed car's record, two weather areas, a route setting and two events.
  void BuildSituation() {
    SetJunctionState(Index(Node(6)), 1, 0, 0);
    Node(3)->locked = 1;
    SetSignalUnitMode(&UnitOfItem(5), kSignalCommandAutomatic, false, false);
    Player* ivan = AddPlayer(1, kPlayerKindDriver, u"Ivan", kPlayerLeft | kPlayerPositionKnown);
    ivan->firstPosition = WorldPosition{1, 2, 100, 5, -50};
    ivan->reportedTrainId = 1;
    Player* petr = AddPlayer(2, kPlayerKindDriver, u"Petr", kPlayerLeft);
    petr->helpedPlayer = ivan;
    AddPlayer(3, kPlayerKindDispatcher, u"Disp", kPlayerLeft | kPlayerTrainOpsAllowed);

    MultTrain* express = Train(u"Sample Express", kTrainPlayer, 2, 100);
    ASSERT_NE(express, nullptr);
    express->driver = ivan;
    express->name = u"Экспресс";
    express->notes = u"notes";
    express->brakes = {1, 2, 3, 4};
    MultTrain* goods = Train(u"Sample Goods", kTrainStatic, 5, 100);
    ASSERT_NE(goods, nullptr);
    ASSERT_GE(goods->carCount, 4u);
    std::size_t loads = 0;
    for (std::uint32_t i = 0; i < goods->carCount; ++i) loads += goods->cars[i]->freightAnims.size();
    ASSERT_GT(loads, 0u) << "the goods consist carries freight animations";
    goods->cars[2]->flags |= kCarDerailed;
    CargoRecord cargo;
    cargo.block2.fill(0x5A);
    cargo.words = {1, 2, 3, 4};
    TrainAddCargoRecord(*goods, 2, cargo);

    auto* placed = new MultWeatherArea;
    WeatherAreaInit(*placed);
    placed->id = 4;
    placed->name = "\xC4\xEE\xE6\xE4\xFC";
    placed->tileX = Node(2)->sections[0].tileX;
    placed->tileZ = Node(2)->sections[0].tileZ;
    placed->x = 10;
    placed->radius = 2;
    placed->speed = 3;
    placed->environment = u"rain.env";
    AddWeatherArea(placed);
    auto* unplaced = new MultWeatherArea;
    WeatherAreaInit(*unplaced);
    unplaced->id = 9;
    unplaced->fadeInTime = u"12:30:00";
    AddWeatherArea(unplaced);

    QELTrainRoute* route = FindTrainRouteById(trainRoutes, 2);
    ASSERT_NE(route, nullptr);
    auto* setting = new MultRouteSetting;
    setting->route = route;
    setting->from = route->start;
    setting->to = route->end;
    setting->approachDistance = 100;
    setting->priority = 5;
    std::u16string error;
    ASSERT_TRUE(SetTrainRoute(setting, express->id, error, true, false)) << platform::ToUtf8(error);

    RegisterEvent(kEventDerailment, 3600, goods->id, goods->number, -1, false, 3, 40, -1);
    RegisterEvent(kEventSignalPassed, 3700, express->id, express->number, -1, false, 2, 55, -1);
  }

  Bytes Save(const char* name) {
    const fs::path file = dir_.path() / name;
    EXPECT_TRUE(SaveSituation(platform::FromUtf8(file.string()))) << name;
    return testsupport::ReadBytes(file);
  }
  bool Load(const Bytes& bytes, const char* name = "load.savmult") {
    const fs::path file = dir_.path() / name;
    testsupport::WriteBytes(file, bytes);
    return LoadSituation(platform::FromUtf8(file.string()));
  }

  testsupport::TempDir dir_;
  testsupport::FakeConsole console_;
};

TEST_F(SavedSessionTest, SaveLoadAndSaveAgainGiveTheSameBytes) {
  BuildSituation();
  const Bytes first = Save("first.savmult");
  const std::vector<Record> records = Records(first);
  std::vector<std::uint16_t> types;
  for (const Record& r : records)
    if (types.empty() || types.back() != r.type) types.push_back(r.type);
  // The records in the writer's order.
  EXPECT_EQ(types, (std::vector<std::uint16_t>{RecRouteName, MsgJunctionState, MsgSignalHeads, RecPlayer,
                                               MsgTrainDescription, MsgCarFreightAnim, MsgTrainCargo,
                                               MsgCarFreightAnim, MsgWeatherArea, MsgRouteSetting, MsgTrainEvent}));
  EXPECT_EQ(CountOf(records, RecPlayer), 3u);
  EXPECT_EQ(CountOf(records, MsgTrainDescription), 2u);
  EXPECT_EQ(CountOf(records, MsgWeatherArea), 2u);
  EXPECT_EQ(CountOf(records, MsgTrainEvent), 2u);
  EXPECT_EQ(GetU32(first, 2), first.size());

  // The load replaces what the session holds.
  Node(6)->selectedBranch = Node(6)->mainRoute;
  TrainDestroy(trainList, true);
  ClearEvents();
  ASSERT_TRUE(LoadSituation(platform::FromUtf8((dir_.path() / "first.savmult").string())));
  EXPECT_TRUE(console_.boxes.empty()) << platform::ToUtf8(console_.boxes.front().text);
  EXPECT_EQ(CountTrains(), 2u);
  EXPECT_EQ(Node(6)->selectedBranch, 1u);
  EXPECT_EQ(Node(3)->locked, 1);
  EXPECT_EQ(UnitOfItem(5).controlMode, kSignalModeAutomatic);
  ASSERT_EQ(CountPlayers(activePlayers), 3u);
  Player* ivan = FindPlayerById(1, activePlayers);
  ASSERT_NE(ivan, nullptr);
  EXPECT_EQ(FindPlayerById(2, activePlayers)->helpedPlayer, ivan);
  EXPECT_EQ(trainList->driver, ivan);
  EXPECT_EQ(trainList->name, u"Экспресс");
  EXPECT_NE(trainList->flags & kTrainOnTrack, 0u);
  EXPECT_EQ(ivan->connection, nullptr) << "a restored player has no connection";
  EXPECT_NE(ivan->flags & kPlayerLeft, 0u);
  const MultTrain* goods = trainList->next;
  EXPECT_NE(TrainFindCargoRecord(*goods, goods->cars[2].get()), nullptr);
  EXPECT_EQ(CountPlayers(activePlayers), 3u);
  ASSERT_NE(routeSettings, nullptr);
  EXPECT_EQ(routeSettings->train, trainList);
  EXPECT_EQ(routeSettings->next, nullptr);
  ASSERT_NE(trainEvents.events, nullptr);
  EXPECT_EQ(trainEvents.events->next->value, 55.0f);
  ASSERT_NE(weatherAreas, nullptr);
  EXPECT_EQ(weatherAreas->name, "\xC4\xEE\xE6\xE4\xFC");
  EXPECT_GE(weatherAreaIdCounter, 10u) << "new areas come after the restored ids";

  EXPECT_EQ(Save("second.savmult"), first);
}

// A train record whose capacity passes its cars and is backed only by bytes
// behind them: the train loads with its cars, and what is saved of it loads
// again (it used to be dropped on that second load, the capacity then backed
// by nothing).
TEST_F(SavedSessionTest, SpareCarSlotsOfALoadedTrainDoNotCostItOnTheNextLoad) {
  BuildSituation();
  std::vector<Record> records = Records(Save("spare.savmult"));
  Bytes& train = First(records, MsgTrainDescription).bytes;
  // Past the header, type, service, id, number and flags, the two Str32Opt
  // texts, the speed and the driver: the car count and the capacity.
  std::size_t at = 6 + 16;
  for (int text = 0; text < 2; ++text) {
    const std::uint32_t units = GetU32(train, at);
    at += 4 + (units > 0 ? 2 * units + 2 : 0);
  }
  at += 8;
  const std::uint32_t cars = GetU32(train, at);
  ASSERT_GT(cars, 0u);
  PutU32(train, at + 4, cars + 30);
  train.insert(train.end(), 30 * 100, 0);
  PutU32(train, 2, static_cast<std::uint32_t>(train.size()));
  ASSERT_TRUE(Load(FileOf(records)));
  ASSERT_EQ(CountTrains(), 2u);
  const Bytes again = Save("again.savmult");
  ASSERT_TRUE(Load(again));
  EXPECT_TRUE(console_.boxes.empty()) << platform::ToUtf8(console_.boxes.front().text);
  EXPECT_EQ(CountTrains(), 2u);
  EXPECT_EQ(Save("third.savmult"), again);
}

// A train whose first car lies some 3 km ahead of its tail (only a file
// can say so) runs from the south approach round the loop and comes back
// over the loop's junction by its other branch, which laying it sets again.
// Loading keeps the junctions as the file says, so that saving and loading
// again changes nothing (each load used to turn that junction over).
TEST_F(SavedSessionTest, ATrainLaidOverAJunctionTwiceLeavesItAsTheFileSays) {
  SetJunctionState(Index(Node(6)), 0, 0, 0);
  SetJunctionState(Index(Node(12)), 1, 0, 0);
  MultTrain* express = AddTrainFromConsist(u"Sample Express", kTrainPlayer, kServicePassenger, kTrainPowered, 7, u"");
  ASSERT_NE(express, nullptr);
  express->cars[0]->offset = 3086.4;
  ASSERT_TRUE(TrainPlaceAt(*express, testfixture::PositionOnNode(2, 100, 0), false));
  ASSERT_TRUE(TrainPutOnTrack(*express));
  ASSERT_EQ(Node(12)->selectedBranch, 0u) << "the train no longer stands over the junction twice";
  auto branches = [] {
    std::vector<std::uint32_t> selected;
    for (const TDBNode& node : trackNodes) selected.push_back(node.selectedBranch);
    return selected;
  };
  const std::vector<std::uint32_t> saved = branches();
  ASSERT_TRUE(Load(Save("first.savmult")));
  EXPECT_EQ(branches(), saved);
  // The load settles the train's other values once (its path length, its
  // authority); from then on a save and a load change nothing.
  const Bytes second = Save("second.savmult");
  ASSERT_TRUE(Load(second));
  EXPECT_EQ(branches(), saved);
  EXPECT_EQ(Save("third.savmult"), second);
}

// A train with an authority saves the length left of it, and a load lays the
// authority again from that length. Measured once more in single precision,
// such lengths came out a rounding step longer at each load (235.65004 m as
// 235.65007 m), so that every save and load moved the authority's end. The
// length saved holds; one that no path of the route covers (a file's length
// running on round the loop) gives way once to what the path laid covers.
// (The first load may still settle the signal units' links, so the bytes are
// compared from the second save on.)
TEST_F(SavedSessionTest, ALoadedTrainKeepsThePathLengthLeftItWasSavedWith) {
  MultTrain* express = Train(u"Sample Express", kTrainPlayer, 2, 100);
  ASSERT_NE(express, nullptr);
  auto saveAndLoad = [this](const char* name) {
    const Bytes saved = Save(name);
    EXPECT_TRUE(Load(saved));
    EXPECT_NE(trainList, nullptr);
    return saved;
  };
  for (const float length : {235.65f, 2686.2283f, 2797.6179f}) {
    SCOPED_TRACE(length);
    ReleaseTrainPath(*express, false);
    express->pathLength = length;
    TrackPosition target;
    GetTrainPathEnd(*express, target);
    SetTrainPath(*express, target, true, false, false);
    ASSERT_TRUE(express->path) << "the route holds an authority of that length";
    const float measured = express->pathLength;
    saveAndLoad("first.savmult");
    ASSERT_NE(trainList, nullptr);
    EXPECT_TRUE(trainList->path);
    EXPECT_EQ(trainList->pathLength, measured);
    const Bytes second = saveAndLoad("second.savmult");
    ASSERT_NE(trainList, nullptr);
    EXPECT_EQ(trainList->pathLength, measured);
    EXPECT_EQ(Save("third.savmult"), second);
    express = trainList;
  }

  // Round the loop and past the target's first passing: the path ends there.
  ReleaseTrainPath(*express, false);
  express->pathLength = 2600.25f;
  saveAndLoad("looped.savmult");
  ASSERT_NE(trainList, nullptr);
  ASSERT_TRUE(trainList->path);
  const float covered = trainList->pathLength;
  EXPECT_LT(covered, 2000.0f);
  const Bytes settled = saveAndLoad("settled.savmult");
  ASSERT_NE(trainList, nullptr);
  EXPECT_EQ(trainList->pathLength, covered);
  EXPECT_EQ(Save("again.savmult"), settled);
}

TEST_F(SavedSessionTest, AnEmptySessionHoldsItsRouteAndTheSignalUnits) {
  const Bytes file = Save("empty.savmult");
  std::vector<Record> records = Records(file);
  std::vector<std::uint16_t> types;
  for (const Record& r : records) types.push_back(r.type);
  // Junctions off their main route (the route data's defaults) come between.
  types.erase(std::remove(types.begin(), types.end(), MsgJunctionState), types.end());
  EXPECT_EQ(types, (std::vector<std::uint16_t>{RecRouteName, MsgSignalHeads}));
  const Record& route = First(records, RecRouteName);
  EXPECT_EQ(route.bytes.size(), 12u + 2 * std::u16string_view(u"SampleLine\\SampleLine.trk").size());
  EXPECT_EQ(GetU32(First(records, MsgSignalHeads).bytes, 6), signalUnitCount);
  EXPECT_FALSE(SaveSituation(platform::FromUtf8((dir_.path() / "no" / "such.savmult").string())));
}

// Whatever is wrong with a file, the session it would have replaced stays.
TEST_F(SavedSessionTest, RefusedFilesLeaveTheSessionUntouched) {
  BuildSituation();
  const Bytes saved = Save("saved.savmult");
  const std::vector<Record> records = Records(saved);
  struct Case {
    const char* name;
    Bytes file;
    const char16_t* message;  // null: none
  };
  std::vector<Case> cases;
  cases.push_back({"one byte short", Bytes(saved.begin(), saved.end() - 1), nullptr});
  Bytes longer = saved;
  longer.push_back(0);
  cases.push_back({"one byte long", longer, nullptr});
  {
    std::vector<Record> other = records;
    First(other, RecRouteName).bytes[10] = 'X';  // "XampleLine\SampleLine.trk"
    cases.push_back({"another route", FileOf(other), u"Routes not match"});
  }
  {
    std::vector<Record> unknown = records;
    unknown.push_back({0x4700, Bytes{0x00, 0x47, 6, 0, 0, 0}});
    cases.push_back({"an unknown record", FileOf(unknown), nullptr});
  }
  {
    std::vector<Record> tooShort = records;
    tooShort.insert(tooShort.begin() + 1, {MsgJunctionState, Bytes{0x0A, 0x46, 4, 0, 0, 0}});
    cases.push_back({"a record shorter than its header", FileOf(tooShort), nullptr});
  }
  {
    std::vector<Record> cut = records;
    cut.push_back({MsgJunctionState, Bytes{0x0A, 0x46, 10, 0, 0, 0, 1, 0, 0, 0}});
    cases.push_back({"a junction record without its fields", FileOf(cut), nullptr});
  }
  {
    std::vector<Record> unnamed = records;
    unnamed.erase(unnamed.begin());
    cases.push_back({"no route name", FileOf(unnamed), nullptr});
  }
  {
    std::vector<Record> nan = records;
    Record& player = First(nan, RecPlayer);
    PutU32(player.bytes, 6 + 4 + 4 + 32 + 2 + 4 * 6 + 4, 0x7FC00000);  // the first position's x
    cases.push_back({"a position that is not a number", FileOf(nan), nullptr});
  }
  cases.push_back({"not there", {}, nullptr});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.boxes.clear();
    const bool loaded = c.file.empty() ? LoadSituation(platform::FromUtf8((dir_.path() / "none").string()))
                                       : Load(c.file);
    EXPECT_FALSE(loaded);
    if (c.message != nullptr) {
      ASSERT_EQ(console_.boxes.size(), 1u);
      EXPECT_EQ(console_.boxes[0].text, c.message);
      EXPECT_EQ(console_.boxes[0].caption, u"Error");
      EXPECT_EQ(console_.boxes[0].flags, 0u);
    } else {
      EXPECT_TRUE(console_.boxes.empty());
    }
    EXPECT_EQ(Save("after.savmult"), saved);
  }
  // The route's name is compared without regard to case.
  std::vector<Record> lower = records;
  First(lower, RecRouteName).bytes[10] = 's';
  EXPECT_TRUE(Load(FileOf(lower)));
  EXPECT_EQ(Save("lower.savmult"), saved);
  // Through the console's command, the failure has its message.
  console_.boxes.clear();
  OpenSituationFile(platform::FromUtf8((dir_.path() / "none").string()));
  ASSERT_EQ(console_.boxes.size(), 1u);
  EXPECT_EQ(console_.boxes[0].text, u"Failed to open file");
  EXPECT_EQ(console_.boxes[0].flags, 16u);
}

// A record that would end beyond the file ends the records there; what came
// before it is loaded.
TEST_F(SavedSessionTest, ARecordRunningPastTheEndEndsTheLoadThere) {
  BuildSituation();
  const Bytes saved = Save("saved.savmult");
  std::vector<Record> records = Records(saved);
  records.push_back({MsgRouteSetting, Bytes{0x0B, 0x45, 100, 0, 0, 0, 1, 2}});
  TrainDestroy(trainList, true);
  ASSERT_TRUE(Load(FileOf(records)));
  EXPECT_EQ(CountTrains(), 2u);
  EXPECT_EQ(Save("again.savmult"), saved);
}

// A version-104 file as an older program wrote it: player names of 24 bytes
// with the kind and the helped id but no positions, a train without its
// state and PLAYER standing time, a freight record without its path kind.
TEST_F(SavedSessionTest, AVersion104File) {
  MultTrain* model = Train(u"Sample Goods", kTrainPlayer, 2, 150);
  ASSERT_NE(model, nullptr);
  const WorldPosition head = model->head.position;
  auto player = [](std::uint32_t id, const char16_t* name, std::uint32_t helped) {
    return Framed([&](WireWriter& w) {
      const std::uint32_t record = w.BeginRecord(RecPlayer);
      w.PutU32(id);
      w.PutU32(kPlayerKindDriver);
      std::u16string field(name);
      field.resize(12, u'\0');
      w.PutUnits(field);
      w.PutU8(0);
      w.PutU8(1);
      w.PutU32(kPlayerLeft | kPlayerPositionKnown);
      w.PutU32(0x0100007F);
      w.PutU32(80);
      w.PutU32(helped);
      w.EndRecord(record);
    });
  };
  const Bytes train = Framed([&](WireWriter& w) {
    const std::uint32_t record = w.BeginRecord(MsgTrainDescription);
    w.PutU16(kTrainPlayer);
    w.PutU16(kServiceFreight);
    w.PutU32(5);
    w.PutU32(31);
    w.PutU32(kTrainOnTrack);
    w.PutStr32Opt(u"Old");
    w.PutStr32Opt(u"");
    w.PutF32(0);
    w.PutU32(1);  // driven by Ivan
    w.PutU32(model->carCount);
    w.PutU32(model->carCapacity);
    for (float value : {-1.0f, 20.0f, 0.0f, 0.5f, 0.75f, 30.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, -1.0f}) w.PutF32(value);
    w.PutI32(static_cast<std::int32_t>(model->tail.node->id) - 1);
    w.PutF32(model->tail.nodeOffset);
    w.PutU8(model->tail.direction);
    for (std::uint32_t i = 0; i < model->carCount; ++i) WriteSavedCarPosition(w, *model->cars[i]);
    w.EndRecord(record);
  });
  const Bytes freight = Framed([](WireWriter& w) {
    const std::uint32_t record = w.BeginRecord(MsgCarFreightAnim);
    w.PutU32(5);
    w.PutU32(1);
    w.PutStr16Opt(u"old\\load.s");
    for (float value : {1.0f, 2.0f, 3.0f, 500.0f, 2.0f}) w.PutF32(value);
    w.PutU16(0);
    w.PutU16(0);
    w.PutU16(0);
    w.PutU32(4242);
    w.PutF32(31000);
    w.EndRecord(record);
  });
  const Bytes route = Framed([](WireWriter& w) { WriteRouteNameRecord(w, u"SampleLine\\SampleLine.trk"); });
  const Bytes file = FileOf({{RecRouteName, route},
                             {RecPlayer, player(1, u"Ivan", 0)},
                             {RecPlayer, player(2, u"Petr", 1)},
                             {MsgTrainDescription, train},
                             {MsgCarFreightAnim, freight}},
                            104);
  ASSERT_TRUE(Load(file));
  EXPECT_TRUE(console_.boxes.empty()) << platform::ToUtf8(console_.boxes.front().text);
  Player* ivan = FindPlayerById(1, activePlayers);
  Player* petr = FindPlayerById(2, activePlayers);
  ASSERT_NE(ivan, nullptr);
  ASSERT_NE(petr, nullptr);
  EXPECT_EQ(PlayerName(*ivan), u"Ivan");
  EXPECT_EQ(petr->helpedPlayer, ivan);
  EXPECT_EQ(ivan->flags, kPlayerLeft) << "no position is known without the positions";
  // A driver without a position stands at the head of his train; one
  // without a train keeps none.
  EXPECT_EQ(ivan->firstPosition.tileX, head.tileX);
  EXPECT_EQ(ivan->firstPosition.tileZ, head.tileZ);
  EXPECT_FLOAT_EQ(ivan->firstPosition.x, head.x);
  EXPECT_FLOAT_EQ(ivan->firstPosition.z, head.z);
  EXPECT_EQ(petr->firstPosition.x, 0.0f);
  ASSERT_EQ(CountTrains(), 1u);
  const MultTrain& loaded = *trainList;
  EXPECT_EQ(loaded.id, 5u);
  EXPECT_EQ(loaded.name, u"Old");
  EXPECT_EQ(loaded.driver, ivan);
  EXPECT_EQ(loaded.state, kTrainCold) << "no state before version 107";
  EXPECT_NE(loaded.flags & kTrainOnTrack, 0u);
  const MultWagon& car = *loaded.cars[1];
  EXPECT_EQ(car.mass, 31000.0f);
  auto animation = std::find_if(car.freightAnims.begin(), car.freightAnims.end(),
                                [](const auto& a) { return a->cargoId == 4242; });
  ASSERT_NE(animation, car.freightAnims.end());
  EXPECT_EQ((*animation)->shapePath, u"old\\load.s");
  EXPECT_EQ((*animation)->pathKind, 0);
}

// What no longer fits the route shows its warning, once, and the rest loads.
TEST_F(SavedSessionTest, WhatNoLongerFitsIsWarnedAboutOrLeftOut) {
  BuildSituation();
  const Bytes saved = Save("saved.savmult");
  const std::u16string warningA =
      u"Probably, route TDB has changed since the save was made.       \r\n"
      u" Loading will continue, but the game may be not working properly";
  const std::u16string warningB =
      u"Probably, route TDB has changed since the save was made.         \r\n"
      u" Loading will continue, but the game may be not working properly";
  auto texts = [this] {
    std::vector<std::u16string> shown;
    for (const auto& box : console_.boxes) shown.push_back(box.text);
    console_.boxes.clear();
    return shown;
  };

  // Junctions of a track database with fewer nodes, or nodes that are no junctions.
  std::vector<Record> junctions = Records(saved);
  const Bytes& junction = First(junctions, MsgJunctionState).bytes;
  Bytes beyond = junction, vector = junction, noBranch = junction;
  PutU32(beyond, 6, trackNodeCount);
  PutU32(vector, 6, Index(Node(2)));
  PutU32(noBranch, 10, 7);
  junctions.insert(junctions.begin() + 1, {{MsgJunctionState, beyond}, {MsgJunctionState, vector},
                                           {MsgJunctionState, noBranch}});
  console_.boxes.clear();
  ASSERT_TRUE(Load(FileOf(junctions)));
  EXPECT_EQ(texts(), std::vector<std::u16string>{warningA});
  EXPECT_EQ(Save("junctions.savmult"), saved);

  // A unit count of another route: warning A, and no head warning after it.
  std::vector<Record> units = Records(saved);
  Bytes& heads = First(units, MsgSignalHeads).bytes;
  PutU32(heads, 6, signalUnitCount + 1);
  PutU32(heads, 10 + 24, GetU32(heads, 10 + 24) + 1);  // unit 0's head count
  ASSERT_TRUE(Load(FileOf(units)));
  EXPECT_EQ(texts(), std::vector<std::u16string>{warningA});

  // A unit whose head count changed: warning B once; its own fields load,
  // its heads keep their state, the other units load.
  std::vector<Record> oneUnit = Records(saved);
  Bytes& unitHeads = First(oneUnit, MsgSignalHeads).bytes;
  const std::size_t unit5 = 10;  // unit 0's record
  const std::uint32_t heads0 = GetU32(unitHeads, unit5 + 24);
  ASSERT_GT(heads0, 0u);
  PutU32(unitHeads, unit5 + 24, heads0 + 1);
  unitHeads[unit5 + 6] = 6;  // its aspect CLEAR_1
  const float headAspect = signalUnits[0].heads[0]->aspectState;
  const float otherAspect = headAspect + 1;
  std::uint32_t otherBits;
  std::memcpy(&otherBits, &otherAspect, 4);
  PutU32(unitHeads, unit5 + 28 + 14, otherBits);  // its first head's saved aspect
  std::size_t unit1 = unit5 + GetU32(unitHeads, unit5 + 2);
  PutU32(unitHeads, unit1 + 24, GetU32(unitHeads, unit1 + 24) + 1);  // unit 1 too: still one warning
  ASSERT_TRUE(Load(FileOf(oneUnit)));
  EXPECT_EQ(texts(), std::vector<std::u16string>{warningB});
  EXPECT_EQ(signalUnits[0].aspect, 6);
  EXPECT_EQ(signalUnits[0].heads[0]->aspectState, headAspect);
  EXPECT_EQ(UnitOfItem(5).controlMode, kSignalModeAutomatic);

  // A train whose first car record is of another type is left out with its
  // message; the other train, its loads and the rest load.
  std::vector<Record> brokenTrain = Records(saved);
  Record& express = First(brokenTrain, MsgTrainDescription);
  const std::uint32_t expressId = GetU32(express.bytes, 10);
  const std::size_t name = 2 * std::u16string_view(u"Экспресс").size() + 2;
  const std::size_t notes = 2 * 5 + 2;
  express.bytes[108 + name + notes] = 0x05;
  ASSERT_TRUE(Load(FileOf(brokenTrain)));
  EXPECT_EQ(texts(), std::vector<std::u16string>{u"Failed to restore train ID" + platform::FromUtf8(std::to_string(expressId))});
  ASSERT_EQ(CountTrains(), 1u);
  EXPECT_NE(trainList->id, expressId);
  EXPECT_EQ(routeSettings, nullptr) << "the setting of the train left out is dropped";
  EXPECT_EQ(CountPlayers(activePlayers), 3u);

  // A second train of an id already loaded is left out with its message:
  // the first keeps the id and its loads.
  std::vector<Record> twice = Records(saved);
  const Record expressRecord = First(twice, MsgTrainDescription);
  const std::uint32_t twiceId = GetU32(expressRecord.bytes, 10);
  twice.push_back(expressRecord);
  ASSERT_TRUE(Load(FileOf(twice)));
  EXPECT_EQ(texts(), std::vector<std::u16string>{u"Failed to restore train ID" + platform::FromUtf8(std::to_string(twiceId))});
  EXPECT_EQ(CountTrains(), 2u);
  const MultTrain* first = FindTrainById(twiceId, trainList);
  ASSERT_NE(first, nullptr);
  EXPECT_GT(first->carCount, 0u);

  // A freight record of a car the train does not have, and a route setting
  // of a train route the route data no longer holds, are left out silently.
  std::vector<Record> strays = Records(saved);
  const std::uint32_t goodsId = GetU32(First(strays, MsgCarFreightAnim).bytes, 6);
  Bytes stray = First(strays, MsgCarFreightAnim).bytes;
  PutU32(stray, 10, 7);
  strays.push_back({MsgCarFreightAnim, stray});
  PutU32(First(strays, MsgRouteSetting).bytes, 6 + 8, 999);  // its train route's id
  ASSERT_TRUE(Load(FileOf(strays)));
  EXPECT_TRUE(texts().empty());
  EXPECT_NE(FindTrainById(goodsId, trainList), nullptr);
  EXPECT_EQ(routeSettings, nullptr);
  EXPECT_EQ(CountTrains(), 2u);
}

TEST_F(SavedSessionTest, TheNameOfASave) {
  EXPECT_EQ(MakeSaveFileName(), u"sampleline 20240305_070809.savmult");
  routeContext->names->routeId = u"../up\\x";
  EXPECT_EQ(MakeSaveFileName(), u".._up_x 20240305_070809.savmult");
}

TEST_F(SavedSessionTest, TheIntervalOfTheAutoSave) {
  EXPECT_EQ(AutoSaveIntervalText(), u"500");
  for (const char16_t* refused : {u"0", u"-5", u"abc", u"", u"12x", u"4294968"}) {
    EXPECT_FALSE(StartAutoSave(refused)) << platform::ToUtf8(refused);
    EXPECT_EQ(autoSaveOn, 0);
  }
  EXPECT_TRUE(StartAutoSave(u" 120 "));
  EXPECT_EQ(autoSaveOn, 1);
  EXPECT_EQ(autoSaveInterval, 120000u);
  EXPECT_EQ(autoSaveStamp, now);
  EXPECT_EQ(AutoSaveIntervalText(), u"120");
}

// The server's tick saves once the interval has passed, while the server runs,
// paused or not, into "SAVES" under the current folder.
TEST_F(SavedSessionTest, TheAutoSaveInTheServerTick) {
  BuildSituation();
  testsupport::ScopedCurrentPath here(dir_.path());
  ASSERT_TRUE(StartAutoSave(u"120"));
  const fs::path file = dir_.path() / "SAVES" / "Auto sampleline 20240305_070809.savmult";
  now += 120000;
  ServerTick();
  EXPECT_TRUE(console_.boxes.empty()) << "not before the interval has passed";
  now += 1;
  ServerTick();
  EXPECT_TRUE(console_.boxes.empty()) << "the server is off";
  serverOn = 1;
  ServerTick();
  ASSERT_EQ(console_.boxes.size(), 1u) << "the folder is missing";
  EXPECT_EQ(console_.boxes[0].text, u"Failed to auto save");
  EXPECT_EQ(console_.boxes[0].flags, 16u);
  fs::create_directory(dir_.path() / "SAVES");
  ServerTick();
  EXPECT_FALSE(fs::exists(file)) << "the stamp moved at the failed save";
  now += 120001;
  ServerTick();
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(console_.boxes.size(), 1u);
  serverOn = 0;
  EXPECT_TRUE(LoadSituation(platform::FromUtf8(file.string())));
  EXPECT_EQ(CountTrains(), 2u);
}

TEST_F(SavedSessionTest, NoOpeningWhileTheServerRuns) {
  EXPECT_TRUE(MayOpenSituation());
  serverOn = 1;
  EXPECT_FALSE(MayOpenSituation());
  ASSERT_EQ(console_.boxes.size(), 1u);
  EXPECT_EQ(console_.boxes[0].text, u"Can't load situation while server is running");
  EXPECT_EQ(console_.boxes[0].caption, u"Error");
  EXPECT_EQ(console_.boxes[0].flags, 16u);
  console_.boxes.clear();
  SaveSituationAsFile(platform::FromUtf8((dir_.path() / "no" / "x.savmult").string()));
  ASSERT_EQ(console_.boxes.size(), 1u);
  EXPECT_EQ(console_.boxes[0].text, u"Failed to save file");
}

}  // namespace
