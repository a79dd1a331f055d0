// The handler of received messages on the sample route: messages fed into
// the receive queue, as a server's players and a dispatcher client's server
// send them, change the world as each column says and send what the server
// forwards; the walk of the queue (what came during a call, what waits for
// the player list, a connection that ends half-way).
#include "net/received_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/consist_files.h"
#include "dispatch/game_clock.h"
#include "dispatch/movement_authority.h"
#include "dispatch/net_receive_link.h"
#include "dispatch/route_setting_engine.h"
#include "dispatch/route_settings.h"
#include "dispatch/session_state.h"
#include "dispatch/train_events.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "message_test_support.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/network_wake.h"
#include "net/player_messages.h"
#include "net/players.h"
#include "net/route_setting_messages.h"
#include "net/session_messages.h"
#include "net/train_messages.h"
#include "net/wire_format.h"
#include "platform/local_time.h"
#include "platform/tick.h"
#include "platform/utf16.h"
#include "route/data/route_data.h"
#include "route/msts/console_link.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_catalogue.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track_fixture.h"
#include "session/route_session.h"
#include "support/test_support.h"

namespace {

using msgtest::Bytes;
using msgtest::Le;
using msgtest::Queued;

// The tick count the code under test reads. It moves only when a test sets it, so the order of
// arrival and the start of a call can be chosen exactly.
std::uint32_t now = 0;
std::uint32_t FakeNow() { return now; }

// Used both as a player's id and as his socket, so a request that names a player and the address
// of the answer compare with the same constant.
constexpr std::uint32_t kDispatcher = 11;  // the connections of the server's players
constexpr std::uint32_t kDriver = 12;
constexpr std::uint32_t kHelper = 13;

// What the handler shows and asks of the console.
class HandlerConsole final : public ConsoleLink {
 public:
  // Registers itself as the console link for as long as it lives, so each test's calls land in its
  // own record and none reach an object of an earlier test.
  HandlerConsole() { SetConsoleLink(this); }
  ~HandlerConsole() override { SetConsoleLink(nullptr); }
  struct Box {
    std::u16string text, caption;
    std::uint32_t flags;
  };
  std::vector<Box> boxes;
  std::vector<std::u16string> logLines;
  // Keeps the trains' addresses, not copies, so a test can tell that the row was inserted for the
  // very train in the list.
  std::vector<const MultTrain*> insertedRows;
  std::vector<std::pair<const MultTrain*, std::int32_t>> speeds;
  // Empty means the call never came, which a plain bool could not tell from a call with false.
  std::optional<bool> trainAdd, pauseButton;
  int cancelledEdits = 0, raisedServerButtons = 0, closes = 0, timerStops = 0;
  // Runs while the box counts as open, standing in for the event loop of a real modal box. The
  // test of nested calls uses it to enter the handler again.
  std::function<void()> onMessageBox;

  // The box is recorded before the hook runs, so a hook already sees it. The answer is OK at once
  // and no test waits for a user.
  int MessageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) override {
    boxes.push_back({std::u16string(text), std::u16string(caption), flags});
    if (onMessageBox) onMessageBox();
    return mb::kIdOk;
  }
  // Stores the line as formatted, with its time where there is one, so tests compare the text a
  // user would read.
  void LogLine(std::u16string_view text, std::int32_t seconds) override {
    logLines.push_back(FormatLogLine(text, seconds));
  }
  void PlaySound(std::u16string_view) override {}
  // Runs the work inside the call, so its effects are there when the handler returns and no test
  // has to drain a queue.
  void PostToGui(std::function<void()> work) override { work(); }
  void InsertTrainRow(const MultTrain& train) override { insertedRows.push_back(&train); }
  void ShowTrainSpeed(const MultTrain& train, std::int32_t kmh) override { speeds.emplace_back(&train, kmh); }
  void EnableTrainAdd(bool enabled) override { trainAdd = enabled; }
  void CancelConsoleEdit() override { ++cancelledEdits; }
  void SetPauseButton(bool down) override { pauseButton = down; }
  void RaiseServerButton() override { ++raisedServerButtons; }
  bool StopMainTimer() override {
    ++timerStops;
    return true;
  }
  void CloseConsole() override { ++closes; }
};

// The dispatcher client's side as a test sets it: the route check's answer,
// and the disconnections counted (the queues are emptied as the client does).
class TestClient final : public DispatcherClientLink {
 public:
  TestClient() { SetDispatcherClientLink(this); }
  ~TestClient() override { SetDispatcherClientLink(nullptr); }
  bool routeMatches = true;
  int disconnects = 0;
  std::vector<std::u16string> checkedRoutes;
  // Counts the call and then runs the base class's disconnection, whose effects the tests check:
  // the connection flag is down and the receive queue empty.
  void DspDisconnect() override {
    ++disconnects;
    DispatcherClientLink::DspDisconnect();
  }
  // Returns what the test chose in routeMatches and does not compare routes itself, so both
  // branches of the handler can be taken with the same sample route.
  bool CheckRouteInfo(const RouteInfoMsg& info) override {
    checkedRoutes.push_back(info.routeId);
    return routeMatches;
  }
};

// A role of this file's own. Only three names are taken from msgtest above, instead of the whole
// namespace, so it does not clash with the Role the other message tests use.
enum class Role { Server, Client };

// The trains, players and links a case starts from.
struct World {
  MultTrain* player = nullptr;   // a PLAYER train of four cars on the south approach, driven by the driver
  MultTrain* traffic = nullptr;  // a TRAFFIC train of four cars on platform 2 road
  MultTrain* shunter = nullptr;  // a STATIC engine laid on the north line, not on the track
  Player* dispatcher = nullptr;  // with the right to operate trains
  Player* driver = nullptr;
  Player* helper = nullptr;
};

// The addressing of a queued package without its bytes: enough to say who hears of a change. Rows
// that also care for the content use checkSent.
struct Sent {
  std::uint32_t type, mode, target;
  bool operator==(const Sent&) const = default;
};

// Lets the test framework print a mismatch readably. The hex setting holds for type and mode and
// is undone before the target, which is a socket or a kind and reads better in decimal.
std::ostream& operator<<(std::ostream& out, const Sent& s) {
  return out << std::hex << "{0x" << s.type << " mode " << s.mode << " target " << std::dec << s.target << "}";
}

std::vector<Sent> SentOf(const std::vector<Queued>& queued) {
  std::vector<Sent> sent;
  for (const Queued& q : queued) sent.push_back({q.type, q.mode, q.target});
  return sent;
}

// Runs a builder, which writes a whole frame, and strips its header, because the receive queue
// holds bodies only and the type travels in the package.
Bytes Body(const std::function<void(WireWriter&)>& write, std::uint16_t type) {
  return msgtest::BodyOf(msgtest::Written(write), type);
}

// A nested record with its own header: 6 + 8 + 4 + 4 = 22 bytes. The offset is a double while the
// two other values are floats.
Bytes CarRecord(double offset, float speed = 0, float acceleration = 0) {
  return Le().header(MsgCarPosition, 22).f64(offset).f32(speed).f32(acceleration);
}

// A position report: the tail at offset on the node (its id), and the car
// records given (offsets from the tail).
Bytes Position(const MultTrain& train, float speed, std::uint32_t nodeId, float offset, std::uint32_t carCount,
               const std::vector<double>& offsets) {
  // The fixed part takes 25 bytes and each car adds 22, so a train of four cars makes 113. The car
  // count is a separate argument, so a case can announce four cars and carry three.
  Le body;
  body.u32(train.id).f32(speed).f32(0.1f).u32(nodeId).f32(offset).u8(0).u32(carCount);
  for (double o : offsets) body.bytes(CarRecord(o, speed, 0.1f));
  return body;
}

// The cars' present offsets from the tail, front car first. A non-zero plus shifts each of them,
// which lets a case tell whether the records were applied or the train's own offsets kept.
std::vector<double> OffsetsOf(const MultTrain& train, double plus = 0) {
  std::vector<double> offsets;
  for (std::uint32_t i = 0; i < train.carCount; ++i) offsets.push_back(train.cars[i]->offset + plus);
  return offsets;
}

struct CarSpec {
  std::uint16_t kind;
  std::u16string path;
  std::uint32_t id;
};

// A train description: one car record per car, as a peer sends it.
Bytes Description(std::uint32_t id, std::uint16_t type, const std::vector<CarSpec>& cars) {
  Le list;
  list.u32(static_cast<std::uint32_t>(cars.size()));
  for (const CarSpec& car : cars) {
    // Without the path a record takes 38 bytes: 6 header, 2 kind, 4 count, 2 terminator, 8 for the
    // two ids and 16 for four floats. A path of 27 units adds 54 and gives 92. The length has to
    // be right, since the records lie back to back.
    const auto length = static_cast<std::uint32_t>(38 + 2 * car.path.size());
    list.header(MsgTrainCouple, length).u16(car.kind).u32(static_cast<std::uint32_t>(car.path.size()));
    list.units(car.path).u16(0).u32(car.id).u32(0).f32(1000).f32(3).f32(20).f32(4);
  }
  // The list is finished first because the header around it needs its size. Two cars of 92 bytes
  // and the count make 188, and with the header's own 6 the length written is 194.
  const Bytes cars_ = list;
  return Le()
      .u32(id)
      .u16(type)
      .u16(kServicePassenger)
      .f32(30)
      .u8(kTrainPowered)
      .header(MsgTrainSplit, static_cast<std::uint32_t>(6 + cars_.size()))
      .bytes(cars_)
      .f32(0.5f)
      .f32(1.0f);
}

// Node ids start at 1 and the vector at 0, so id 2 is element 1. With at(), an id of 0 or one past
// the end throws instead of giving a wrong node.
TDBNode* Node(std::uint32_t id) { return &trackNodes.at(id - 1); }

TrackPosition On(std::uint32_t node, float offset) { return testfixture::PositionOnNode(node, offset, 0); }

// The argument is an index into the track items, and that item must be a signal: the cast does not
// check it.
SignalUnit& UnitOfItem(std::uint32_t item) { return *static_cast<SignalItem*>(trackItems.at(item).get())->signalUnit; }

// A setting of the train route for the train, unlisted.
MultRouteSetting SettingFields(std::uint32_t routeId, MultTrain* train) {
  // The route must exist in the sample, as it is used without a check. The setting runs from the
  // route's own start to its end. The approach distance of 100 is a value the cases compare with
  // later, to see whether a message changed it.
  QELTrainRoute* route = FindTrainRouteById(trainRoutes, routeId);
  MultRouteSetting setting;
  setting.route = route;
  setting.from = route->start;
  setting.to = route->end;
  setting.train = train;
  setting.approachDistance = 100;
  return setting;
}

// A heap copy, since settings are listed by pointer. A test either hands it to the list, which
// then owns it, or deletes it itself.
MultRouteSetting* SettingOf(std::uint32_t routeId, MultTrain* train) {
  return new MultRouteSetting(SettingFields(routeId, train));
}

// A setting listed as the server lists one (announced, with an id).
MultRouteSetting* ListSetting(std::uint32_t routeId, MultTrain* train) {
  // Goes through the server's own path, so the setting gets the first free id, 1 in a fresh world,
  // and an announcement is queued. Cases drop that announcement before they send their own
  // message.
  MultRouteSetting* setting = SettingOf(routeId, train);
  std::u16string error;
  EXPECT_TRUE(SetTrainRoute(setting, train->id, error, true, false));
  return setting;
}

Bytes SettingBody(const MultRouteSetting& setting) {
  return Body([&](WireWriter& w) { WriteRouteSetting(setting, w); }, MsgRouteSetting);
}

std::size_t CountEvents() {
  std::size_t n = 0;
  // Walks the linked list, since a case wants to know that one event was raised and not two.
  for (const TrainEvent* e = trainEvents.events; e != nullptr; e = e->next) ++n;
  return n;
}

// A link without a node is in no occupancy list, so this tells whether a car or a tail still
// occupies track.
bool Linked(const OccupancyLink& link) { return link.node != nullptr; }

class ReceivedTest : public ::testing::Test {
 protected:
  // Loads the real sample route for each test, because the handler changes global trains, nodes,
  // signals and settings. If the installation is absent the test is skipped here and its body does
  // not run.
  void SetUp() override {
    if (!std::filesystem::exists(testsupport::SampleMstsFolder() / "ROUTES" / "SampleLine" / "SampleLine.qeldb"))
      GTEST_SKIP() << "sample installation absent";
    // Set before the route is loaded, so no tick of the real clock gets into the state under test.
    platform::SetTickSource(&FakeNow);
    now = 100000;
    SetLoadReportSink([](const LoadReport&) {});
    mstsFolder = platform::FromUtf8(testsupport::SampleMstsFolder().string()) + u"/";
    RouteSessionStart start;
    const std::vector<std::u16string> names = BuildRouteCatalogue(mstsFolder);
    // The loader takes an index into the catalogue, whose order depends on what is installed, so
    // the route is found by its name.
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == u"Sample Line") start.routeIndex = static_cast<std::int32_t>(i);
    start.displayName = u"Sample Line";
    start.startHour = 12;
    ASSERT_TRUE(LoadRoute(start));
    // Set only after a successful load. TearDown also runs after a skip or a failed assertion
    // above, and uses this to leave alone what was never set up.
    loaded_ = true;
    SetNetworkWake([this] { ++wakes; });
  }

  void TearDown() override {
    // After a skip there is no route to close and no source or sink that needs resetting for a
    // loaded session.
    if (!loaded_) return;
    // The wake function captures this fixture, so it is removed before anything below can call it.
    SetNetworkWake({});
    // The session's flags are globals and outlive the test. Each one a case or the handler may
    // have raised goes back to zero, or the next test would start as a connected client or a
    // running server.
    serverOn = 0;
    clientConnected = 0;
    clientMode = 0;
    dispatcherAdmitted = 0;
    syncState = 0;
    controlRight = 0;
    playerListInUse = 0;
    FreeNetQueues();
    CloseRoute();
    ClearRouteCatalogue();
    mstsFolder.clear();
    routeFolder.clear();
    SetLoadReportSink(nullptr);
    platform::SetTickSource(nullptr);
  }

  // The tail position is set first and the occupancy lists are joined only if asked, which gives
  // the shunter its state of being placed but not on the track. ASSERT cannot be used in a
  // function that returns a value, hence the EXPECT with an early return.
  static MultTrain* Train(const char16_t* consist, std::uint16_t type, const TrackPosition& tail, bool onTrack) {
    // Each train gets the number 7. Cases rely on it where the handler has to fill in a number
    // from the local train instead of the message.
    MultTrain* train = AddTrainFromConsist(consist, type, kServicePassenger, kTrainPowered, 7, u"");
    EXPECT_NE(train, nullptr);
    if (train == nullptr) return nullptr;
    EXPECT_TRUE(TrainPlaceAtReset(*train, tail));
    if (onTrack) {
      EXPECT_TRUE(TrainPutOnTrack(*train));
    }
    return train;
  }

  static Player* NewPlayer(const char16_t* name, std::uint32_t kind, std::uint32_t socket) {
    Player* player = NewPlayerInList(activePlayers);
    SetPlayerName(*player, name);
    player->kind = kind;
    player->socket = socket;
    // The id is made equal to the socket so one constant serves for both. The three flags below
    // make him a player who is fully in the game.
    player->id = socket;
    player->loggedIn = player->inGame = player->ready = 1;
    return player;
  }

  // The trains and players, then the role; what building them sent is gone.
  void Build(Role role) {
    // The order fixes the ids the cases write out: 1 for the player's train, 2 for the traffic
    // train, 3 for the shunter. The next free id is then 4, which the server's splits and new
    // trains are expected to take.
    w.player = Train(u"Sample Express", kTrainPlayer, On(2, 100), true);
    w.traffic = Train(u"Sample Goods", kTrainTraffic, On(5, 100), true);
    w.shunter = Train(u"Sample Shunter", kTrainStatic, On(11, 200), false);
    w.dispatcher = NewPlayer(u"disp", kPlayerKindDispatcher, kDispatcher);
    w.dispatcher->flags |= kPlayerTrainOpsAllowed;
    w.driver = NewPlayer(u"drv", kPlayerKindDriver, kDriver);
    w.helper = NewPlayer(u"help", kPlayerKindDriver, kHelper);
    if (role == Role::Server) {
      // Only the server starts with a driver on the train. On the client the driver is unknown
      // until a case sets him, and the two cases on brakes differ in just that.
      w.player->driver = w.driver;
      serverOn = 1;
    } else {
      // A client past its startup: connected, admitted, and in state 5, the one the end of the
      // startup data leads to. Cases about earlier stages set these back in arrange.
      clientConnected = 1;
      dispatcherAdmitted = 1;
      syncState = 5;
    }
    FreeNetQueues();
    wakes = 0;
  }

  static void Queue(std::uint32_t type, const Bytes& body, std::uint32_t sender) {
    // For a received package the target is the connection it came from, and the handler takes the
    // sender from there. The package also takes its time from the fake tick during this call, so
    // set now first if the order matters.
    auto package = NewNetPackage(AddrSocket, sender, type);
    ByteBufferReserve(package->payload, static_cast<std::uint32_t>(body.size()));
    // An empty body may have a null data pointer, which memcpy must not be given even for zero
    // bytes, so it is skipped for messages that are a bare type.
    if (!body.empty()) std::memcpy(package->payload.data, body.data(), body.size());
    package->payload.capacity = static_cast<std::uint32_t>(body.size());
    // Ownership moves to the queue. After this the handler, or FreeNetQueues, frees the package.
    AppendToReceiveQueue(std::move(package));
  }

  // Reads the types in order without unlinking, so a test can look at what is left and then call
  // the handler again.
  static std::vector<std::uint32_t> ReceiveQueueTypes() {
    std::vector<std::uint32_t> types;
    for (const NetPackage* p = ReceiveQueue; p != nullptr; p = p->next) types.push_back(p->type);
    return types;
  }

  // The two links register when constructed and so are in place before SetUp loads the route. They
  // are still there in TearDown and go only with the fixture.
  HandlerConsole console;
  TestClient client;
  World w;
  int wakes = 0;
  bool loaded_ = false;
};

// ---- the table ----

struct Case {
  const char* name;
  Role role;
  std::uint32_t type;
  // A function and not finished bytes, because the table is built before any route is loaded. Ids,
  // offsets and unit indexes exist only once the fixture has built its world, so this is called
  // then.
  std::function<Bytes(World&)> body;
  std::uint32_t sender;
  std::function<void(World&, HandlerConsole&)> check;
  // An empty vector is a demand that nothing was sent, not an absent expectation. Order counts as
  // well as content.
  std::optional<std::vector<Sent>> sent;  // the whole SendQueue afterwards; unset: check looks itself
  // Runs after the world is built and before the queues are cleared, so whatever it sends does not
  // show up in the result.
  std::function<void(World&)> arrange = nullptr;
  std::function<void(World&, const std::vector<Queued>&)> checkSent = nullptr;
};

// A position addressed to all, expected when a train is put on the track.
const Sent kPosToAll{MsgTrainPosition, AddrAll, 0};

std::vector<Case> Cases() {
  const Role S = Role::Server;
  const Role C = Role::Client;
  // The body shared by the messages that set or clear one thing on a train: 4 bytes of id and one
  // of value.
  auto flag = [](std::uint32_t id, std::uint8_t v) { return Bytes(Le().u32(id).u8(v)); };
  return {
      // ---- the server ----
      {"RunStateToTheDispatchers", S, MsgTrainRunState, [=](World& w) { return flag(w.traffic->id, 1); }, kDispatcher,
       [](World& w, HandlerConsole&) { EXPECT_NE(w.traffic->flags & kTrainStarted, 0u); },
       std::vector<Sent>{{MsgTrainRunState, AddrKind, kPlayerKindDispatcher}}},
      {"DirectionToTheDispatchers", S, MsgTrainDirection, [=](World& w) { return flag(w.traffic->id, 1); },
       kDispatcher, [](World& w, HandlerConsole&) { EXPECT_NE(w.traffic->flags & kTrainTailLeads, 0u); },
       std::vector<Sent>{{MsgTrainDirection, AddrKind, kPlayerKindDispatcher}}},
      {"CouplingAllowedToTheDispatchers", S, MsgTrainCouplingAllowed, [=](World& w) { return flag(w.traffic->id, 1); },
       kDispatcher, [](World& w, HandlerConsole&) { EXPECT_NE(w.traffic->flags & kTrainCouplingAllowed, 0u); },
       std::vector<Sent>{{MsgTrainCouplingAllowed, AddrKind, kPlayerKindDispatcher}}},
      {"SpeedParamsToAllButTheSender", S, MsgTrainSpeedParams,
       [](World& w) { return Bytes(Le().u32(w.traffic->id).f32(5).f32(20).f32(0.4f).f32(0.8f)); }, kDispatcher,
       [](World& w, HandlerConsole&) {
         // Four different numbers, so two fields read in the wrong order would show.
         EXPECT_EQ(w.traffic->speed, 5);
         EXPECT_EQ(w.traffic->maxVelocity, 20);
         EXPECT_FLOAT_EQ(w.traffic->acceleration, 0.4f);
         EXPECT_FLOAT_EQ(w.traffic->deceleration, 0.8f);
       },
       std::vector<Sent>{{MsgTrainSpeedParams, AddrAllBut, kDispatcher}}},
      {"TakenOffTheTrack", S, MsgTrainRemoved, [=](World& w) { return flag(w.traffic->id, 0); }, kDispatcher,
       [](World& w, HandlerConsole& console) {
         // Taken off, the train still exists: only the flag and the links of tail and cars go.
         // With the byte 1 in the next row it leaves the train list as well. The edit in progress
         // is cancelled because it might concern this train.
         EXPECT_EQ(w.traffic->flags & kTrainOnTrack, 0u);
         EXPECT_FALSE(Linked(w.traffic->tailLink));
         EXPECT_FALSE(Linked(w.traffic->cars[0]->link));
         EXPECT_EQ(console.cancelledEdits, 1);
       },
       std::vector<Sent>{{MsgTrainRemoved, AddrAll, 0}}},
      {"Deleted", S, MsgTrainRemoved, [=](World& w) { return flag(w.traffic->id, 1); }, kDispatcher,
       [](World& w, HandlerConsole&) { EXPECT_EQ(FindTrainById(2, trainList), nullptr); },
       std::vector<Sent>{{MsgTrainRemoved, AddrAll, 0}}},
      {"ADriversPositionMovesHisTrainAndGoesToTheOthers", S, MsgTrainPosition,
       [](World& w) { return Position(*w.player, 10, 2, 300, 4, OffsetsOf(*w.player)); }, kDriver,
       [](World& w, HandlerConsole&) {
         // The report puts the tail at 300 on node 2, where it stood at 100. Each car then stands
         // at 300 plus its offset; car 0 is the front one with the largest offset, and the head
         // lies beyond it. The occupancy link of the tail must follow the move too.
         const MultTrain& t = *w.player;
         EXPECT_EQ(t.speed, 10);
         EXPECT_FLOAT_EQ(t.currentAcceleration, 0.1f);
         EXPECT_EQ(t.tail.node, Node(2));
         EXPECT_NEAR(t.tail.nodeOffset, 300, 0.01);
         EXPECT_NEAR(t.cars[3]->position.nodeOffset, 300 + t.cars[3]->offset, 0.01);
         EXPECT_NEAR(t.cars[0]->position.nodeOffset, 300 + t.cars[0]->offset, 0.01);
         EXPECT_EQ(t.cars[0]->speed, 10);
         EXPECT_GT(t.head.nodeOffset, t.cars[0]->position.nodeOffset);
         EXPECT_EQ(t.tailLink.node, Node(2));
       },
       std::vector<Sent>{{MsgTrainPosition, AddrAllBut, kDriver}}},
      {"ANodeIdOfZeroChangesOnlyTheSpeeds", S, MsgTrainPosition,
       [](World& w) { return Position(*w.player, 7, 0, 300, 4, OffsetsOf(*w.player)); }, kDriver,
       [](World& w, HandlerConsole&) {
         // With node id 0 the speed is taken and the place is not: tail and cars stay at 100
         // although the body says 300. Nothing is passed on either.
         EXPECT_EQ(w.player->speed, 7);
         EXPECT_NEAR(w.player->tail.nodeOffset, 100, 0.01);
         EXPECT_NEAR(w.player->cars[0]->position.nodeOffset, 100 + w.player->cars[0]->offset, 0.01);
       },
       std::vector<Sent>{}},
      // Three car records for four cars, a record of another type after
      // them: the cars follow the tail with their own offsets, so that the
      // train stays whole; the report is not passed on.
      {"ThreeCarRecordsForFourCarsMoveTheTrainByItsTailOnly", S, MsgTrainPosition,
       [](World& w) {
         // The offsets are shifted by 5 so that a record wrongly applied would put a car at 305
         // plus its offset and not at 300. The last record is then dropped, and one of another
         // type fills the fourth place, so the body does not end early.
         std::vector<double> offsets = OffsetsOf(*w.player, 5);
         offsets.pop_back();
         return Bytes(Le().bytes(Position(*w.player, 3, 2, 300, 4, offsets)).header(MsgTrainPlaced, 10).u32(1));
       },
       kDriver,
       [](World& w, HandlerConsole&) {
         const MultTrain& t = *w.player;
         // The tail's new place counts even though the car records do not match, and the occupancy
         // link of the front car is renewed with it.
         EXPECT_NEAR(t.tail.nodeOffset, 300, 0.01);
         EXPECT_NEAR(t.cars[1]->position.nodeOffset, 300 + t.cars[1]->offset, 0.01);
         EXPECT_EQ(t.cars[1]->speed, 0);  // the records were not taken
         EXPECT_EQ(t.cars[0]->link.node, Node(2));
       },
       std::vector<Sent>{}},
      {"ACarRecordMissingAtTheEndIsRefused", S, MsgTrainPosition,
       [](World& w) {
         // Four cars announced and three records, with nothing behind them, so the body ends
         // inside the list. Unlike the row above, nothing at all is applied: the speed stays 0 and
         // the tail at 100. A body must be read whole before the train is touched.
         std::vector<double> offsets = OffsetsOf(*w.player);
         offsets.pop_back();
         return Position(*w.player, 3, 2, 300, 4, offsets);
       },
       kDriver,
       [](World& w, HandlerConsole&) {
         EXPECT_EQ(w.player->speed, 0);
         EXPECT_NEAR(w.player->tail.nodeOffset, 100, 0.01);
       },
       std::vector<Sent>{}},
      {"AnOffsetOffItsNodeIsRefused", S, MsgTrainPosition,
       [](World& w) { return Position(*w.player, 9, 2, 1e7f, 4, OffsetsOf(*w.player)); }, kDriver,
       [](World& w, HandlerConsole&) {
         // The node is known but an offset of ten million lies beyond it. The speed is checked as
         // well as the place, as it stands earlier in the body and must not be taken from a report
         // that fails later.
         EXPECT_EQ(w.player->speed, 0);
         EXPECT_NEAR(w.player->tail.nodeOffset, 100, 0.01);
       },
       std::vector<Sent>{}},
      {"ACarBehindItsTrainsTailIsRefused", S, MsgTrainPosition,
       [](World& w) {
         // The last car gets -1, a place behind the tail. Offsets count forward from the tail, so
         // a negative one contradicts the report, and the whole of it is dropped, speed included.
         std::vector<double> offsets = OffsetsOf(*w.player);
         offsets.back() = -1;
         return Position(*w.player, 9, 2, 300, 4, offsets);
       },
       kDriver,
       [](World& w, HandlerConsole&) {
         EXPECT_EQ(w.player->speed, 0);
         EXPECT_NEAR(w.player->tail.nodeOffset, 100, 0.01);
       },
       std::vector<Sent>{}},
      {"ADriverCannotMoveATrafficTrain", S, MsgTrainPosition,
       [](World& w) { return Position(*w.traffic, 4, 5, 150, 4, OffsetsOf(*w.traffic)); }, kDriver,
       [](World& w, HandlerConsole&) { EXPECT_NEAR(w.traffic->tail.nodeOffset, 100, 0.01); }, std::vector<Sent>{}},
      {"ADispatcherMovesATrafficTrain", S, MsgTrainPosition,
       [](World& w) { return Position(*w.traffic, 4, 5, 150, 4, OffsetsOf(*w.traffic)); }, kDispatcher,
       [](World& w, HandlerConsole&) { EXPECT_NEAR(w.traffic->tail.nodeOffset, 150, 0.01); },
       std::vector<Sent>{{MsgTrainPosition, AddrAllBut, kDispatcher}}},
      {"PropertiesWithTheNumberInTheCarIds", S, MsgTrainProperties,
       [](World& w) { return Bytes(Le().u32(w.traffic->id).u16(kTrainStatic).u16(2).u32(42).u8(kTrainCold)); },
       kDispatcher,
       [](World& w, HandlerConsole&) {
         // The train's number is part of each car's id, in the bits from 18 up: number 42 means
         // ids from 42 * 262144 = 11010048. Changing the number has to rewrite the cars, which the
         // shift below checks.
         EXPECT_EQ(w.traffic->type, kTrainStatic);
         EXPECT_EQ(w.traffic->service, 2);
         EXPECT_EQ(w.traffic->number, 42u);
         EXPECT_EQ(w.traffic->cars[0]->id >> 18, 42u);
         EXPECT_EQ(w.traffic->state, kTrainCold);
       },
       std::vector<Sent>{{MsgTrainProperties, AddrAll, 0}}},
      {"PlacedJoinsTheOccupancyListsAtOnce", S, MsgTrainPlaced, [](World& w) { return Bytes(Le().u32(w.shunter->id)); },
       kDispatcher,
       [](World& w, HandlerConsole&) {
         // The flag alone is not enough: tail and cars must be linked to node 11 within the same
         // call, as whatever looks at the occupancy lists next relies on it. The train was laid
         // there by Build without being linked.
         EXPECT_NE(w.shunter->flags & kTrainOnTrack, 0u);
         EXPECT_EQ(w.shunter->tailLink.node, Node(11));
         EXPECT_EQ(w.shunter->cars[0]->link.node, Node(11));
       },
       std::vector<Sent>{kPosToAll, {MsgTrainPlaced, AddrAll, 0}, {MsgTrainPosition, AddrAllBut, kDispatcher}}},
      {"SplitWithTheRequestersIdAndTheDriverOnBothParts", S, MsgTrainSplit,
       [](World& w) { return Bytes(Le().u32(w.player->id).u32(1).u32(77).u8(1)); }, kDispatcher,
       [](World& w, HandlerConsole&) {
         // One car is split off the front of four. The requester proposed the id 77, but the
         // server takes the smallest free one, 4, and tells him in an id change. The others learn
         // of it in the split message.
         EXPECT_EQ(w.player->carCount, 3u);
         const MultTrain* front = FindTrainById(4, trainList);
         ASSERT_NE(front, nullptr);
         EXPECT_EQ(front->carCount, 1u);
         EXPECT_EQ(front->driver, w.driver);
         // The permission gate's view follows.
         EXPECT_NE(std::find(w.driver->drivenTrains.begin(), w.driver->drivenTrains.end(), 4u),
                   w.driver->drivenTrains.end());
       },
       std::vector<Sent>{{MsgTrainIdChange, AddrSocket, kDispatcher},
                         {MsgTrainSplit, AddrAllBut, kDispatcher},
                         {MsgTrainPosition, AddrAllBut, kDispatcher}}},
      {"Coupled", S, MsgTrainCouple, [](World& w) { return Bytes(Le().u32(w.player->id).u32(w.shunter->id).u8(1).u8(0)); },
       kDispatcher,
       [](World& w, HandlerConsole&) {
         // Four cars and one make five, and the coupled train's id 3 no longer finds anything.
         // Code that keeps a train by id across a coupling has to expect that.
         EXPECT_EQ(w.player->carCount, 5u);
         EXPECT_EQ(FindTrainById(3, trainList), nullptr);
       },
       std::vector<Sent>{{MsgTrainCouple, AddrAllBut, kDispatcher}, {MsgTrainPosition, AddrAllBut, kDispatcher}}},
      {"ATrainIsNotCoupledToItself", S, MsgTrainCouple,
       [](World& w) { return Bytes(Le().u32(w.player->id).u32(w.player->id).u8(1).u8(0)); }, kDispatcher,
       [](World& w, HandlerConsole&) { EXPECT_EQ(w.player->carCount, 4u); }, std::vector<Sent>{}},
      {"BrakesOfADrivensTrain", S, MsgTrainBrakes,
       [](World& w) { return Bytes(Le().u32(w.player->id).f32(1).f32(2).f32(3).f32(4)); }, kDriver,
       [](World& w, HandlerConsole&) { EXPECT_EQ(w.player->brakes, (std::array<float, 4>{1, 2, 3, 4})); },
       std::vector<Sent>{{MsgTrainBrakes, AddrAllBut, kDriver}}},
      {"ADriversBrakesForATrafficTrainAreIgnored", S, MsgTrainBrakes,
       [](World& w) { return Bytes(Le().u32(w.traffic->id).f32(1).f32(2).f32(3).f32(4)); }, kDriver,
       [](World& w, HandlerConsole&) { EXPECT_EQ(w.traffic->brakes, (std::array<float, 4>{})); },
       std::vector<Sent>{}},
      {"ADispatchersBrakesForATrafficTrain", S, MsgTrainBrakes,
       [](World& w) { return Bytes(Le().u32(w.traffic->id).f32(1).f32(2).f32(3).f32(4)); }, kDispatcher,
       [](World& w, HandlerConsole&) { EXPECT_EQ(w.traffic->brakes, (std::array<float, 4>{1, 2, 3, 4})); },
       std::vector<Sent>{{MsgTrainBrakes, AddrAllBut, kDispatcher}}},
      {"PathStateGivesTheAuthorityAndAnnouncesIt", S, MsgTrainPathState,
       [](World& w) { return Bytes(Le().u32(w.player->id).f32(150).u8(0)); }, kDispatcher,
       [](World& w, HandlerConsole&) {
         // ASSERT stops the check here if no path was set. The length is compared within half a
         // metre of the 150 asked for.
         ASSERT_TRUE(w.player->path != nullptr);
         EXPECT_NEAR(w.player->pathLength, 150, 0.5);
       },
       std::nullopt, nullptr,
       [](World&, const std::vector<Queued>& queued) {
         // Searches the queue for the announcement and ignores the rest, because giving an
         // authority may queue other messages too.
         EXPECT_TRUE(std::any_of(queued.begin(), queued.end(), [](const Queued& q) {
           return q.type == MsgTrainPathState && q.mode == AddrAll;
         }));
       }},
      {"ANegativePathStateReleasesTheAuthority", S, MsgTrainPathState,
       [](World& w) { return Bytes(Le().u32(w.player->id).f32(-1).u8(0)); }, kDispatcher,
       [](World& w, HandlerConsole&) {
         // Arrange gives the train a path first, so the null pointer is the message's doing. A
         // length of -1 is the value of a train without an authority.
         EXPECT_TRUE(w.player->path == nullptr);
         EXPECT_EQ(w.player->pathLength, -1);
       },
       std::nullopt, [](World& w) { SetTrainPath(*w.player, On(2, 400), true, false, false); }},
      {"Texts", S, MsgTrainTexts,
       [](World& w) { return Bytes(Le().u32(w.traffic->id).u32(2).units(u"Ab").u16(0).u32(0)); }, kDispatcher,
       [](World& w, HandlerConsole&) {
         // The two texts are counted strings, one after the other. Notes are expected empty as
         // their count is zero; the message replaces both texts and not just the filled one.
         EXPECT_EQ(w.traffic->name, u"Ab");
         EXPECT_EQ(w.traffic->notes, u"");
       },
       std::vector<Sent>{{MsgTrainTexts, AddrAllBut, kDispatcher}}},
      {"AFreightAnimationJoinsItsCar", S, MsgCarFreightAnim,
       [](World& w) {
         // The number after the train id is the car's index, 1, and not a car id. The car takes
         // over the mass carried in the message, 30000, besides the animation itself.
         return Bytes(Le().u32(w.player->id).u32(1).u16(0).f32(0).f32(1).f32(0).f32(5000).f32(10).u16(3).u16(1)
                          .u16(0).u32(9).u8(0).f32(30000).u8(1).u8(12).u8(0));
       },
       kDriver,
       [](World& w, HandlerConsole&) {
         ASSERT_EQ(w.player->cars[1]->freightAnims.size(), 1u);
         EXPECT_EQ(w.player->cars[1]->freightAnims[0]->cargoId, 9u);
         EXPECT_EQ(w.player->cars[1]->mass, 30000);
       },
       std::vector<Sent>{}},
      {"AFreightAnimationWithTheDeleteByteGoes", S, MsgCarFreightAnim,
       [](World& w) {
         // The same body as above but for the delete byte, which is 1. Type 3, unit kind 1 and
         // cargo id 9 name the load, and the arrange step puts in one with just those values to be
         // found and removed.
         return Bytes(Le().u32(w.player->id).u32(1).u16(0).f32(0).f32(1).f32(0).f32(5000).f32(10).u16(3).u16(1)
                          .u16(0).u32(9).u8(1).f32(30000).u8(1).u8(12).u8(0));
       },
       kDriver, [](World& w, HandlerConsole&) { EXPECT_TRUE(w.player->cars[1]->freightAnims.empty()); },
       std::vector<Sent>{},
       [](World& w) {
         MultFreightAnim load;
         load.cargoType = 3;
         load.cargoUnitKind = 1;
         load.cargoId = 9;
         CarUpdateFreightAnim(*w.player->cars[1], load);
       }},
      {"ADerailmentRaisesOneEvent", S, MsgTrainCargo,
       [](World& w) {
         // Four derailment bytes, one per car, mark the car with index 1. The cargo record behind
         // them takes 6 + 4 + 40 + 20 = 70 bytes and names the same car by index.
         return Bytes(Le().u32(w.player->id).u32(4).u8(0).u8(1).u8(0).u8(0).header(RecCargo, 70).u32(1).zeros(40)
                          .u32(1).u32(2).u32(3).u32(4).u32(2));
       },
       kDriver,
       [](World& w, HandlerConsole&) {
         // The flag and the cargo record go to one car, and a single event is raised for the
         // train. Events are local: nothing is sent for them here.
         EXPECT_NE(w.player->cars[1]->flags & kCarDerailed, 0u);
         EXPECT_NE(TrainFindCargoRecord(*w.player, w.player->cars[1].get()), nullptr);
         ASSERT_EQ(CountEvents(), 1u);
         EXPECT_EQ(trainEvents.events->type, kEventDerailment);
         EXPECT_EQ(trainEvents.events->severity, 3);
       },
       std::vector<Sent>{}},
      {"ADerailmentOfATrainAlreadyDerailedRaisesNone", S, MsgTrainCargo,
       [](World& w) { return Bytes(Le().u32(w.player->id).u32(4).u8(0).u8(1).u8(1).u8(0)); }, kDriver,
       [](World& w, HandlerConsole&) {
         // Car 1 is derailed before the message, which marks cars 1 and 2. The new flag is still
         // taken, but the train had its event already and no second one is raised.
         EXPECT_NE(w.player->cars[2]->flags & kCarDerailed, 0u);
         EXPECT_EQ(CountEvents(), 0u);
       },
       std::vector<Sent>{}, [](World& w) { w.player->cars[1]->flags |= kCarDerailed; }},
      {"ARouteSettingIsListedAnnouncedAndAnswered", S, MsgRouteSetting,
       [](World& w) {
         // Sent as a client would: with a temporary id in the high range and in the state of
         // waiting for the server. The server has to replace both.
         MultRouteSetting setting = SettingFields(2, w.player);
         setting.id = 0xFF000001u;
         setting.state = kRouteSettingAwaitingServer;  // as a request carries it
         return SettingBody(setting);
       },
       kDispatcher,
       [](World& w, HandlerConsole&) {
         ASSERT_NE(routeSettings, nullptr);
         // The listed setting has the server's own id 1 and its own waiting state. The temporary
         // id survives only in the answer.
         EXPECT_EQ(routeSettings->id, 1u);
         EXPECT_EQ(routeSettings->train, w.player);
         EXPECT_EQ(routeSettings->state, kRouteSettingWaiting);
       },
       std::vector<Sent>{{MsgRouteSetting, AddrKind, kPlayerKindDispatcher},
                         {MsgRouteSettingResult, AddrSocket, kDispatcher}},
       nullptr,
       [](World&, const std::vector<Queued>& queued) {
         ASSERT_EQ(queued.size(), 2u);
         // The answer pairs the requester's id with the server's, so the client can find its
         // request and renumber it. 6 + 4 + 4 + 1 + 2 = 17 bytes, with an empty text after the
         // success byte.
         EXPECT_EQ(queued[1].bytes, Bytes(Le().header(MsgRouteSettingResult, 17).u32(0xFF000001u).u32(1).u8(1).u16(0)));
       }},
      {"ARouteSettingForAnUnknownTrainIsRefused", S, MsgRouteSetting,
       [](World& w) {
         MultRouteSetting setting = SettingFields(2, w.player);
         setting.id = 5;
         // A train that was never listed lends its id 99 to the setting. It has to live only until
         // the body is written, since that holds the id and no pointer.
         MultTrain stranger;
         stranger.id = 99;
         setting.train = &stranger;
         return SettingBody(setting);
       },
       kDispatcher, [](World&, HandlerConsole&) { EXPECT_EQ(routeSettings, nullptr); },
       std::vector<Sent>{{MsgRouteSettingResult, AddrSocket, kDispatcher}}, nullptr,
       [](World&, const std::vector<Queued>& queued) {
         ASSERT_EQ(queued.size(), 1u);
         // The first 6 bytes are the frame's header, which the reader of the body must not see.
         // The refusal repeats the requester's id 5, and its text names the train that was not
         // found.
         WireReader reader(queued[0].bytes.data() + 6, static_cast<std::uint32_t>(queued[0].bytes.size() - 6));
         RouteSettingResultMsg result;
         ASSERT_TRUE(ReadRouteSettingResult(reader, result));
         EXPECT_EQ(result.requesterId, 5u);
         EXPECT_EQ(result.ok, 0);
         EXPECT_EQ(result.text, u"Не найден поезд ID 99");
       }},
      {"ARouteSettingCancelled", S, MsgRouteSettingDelete, [](World&) { return Bytes(Le().u32(1)); }, kDispatcher,
       [](World&, HandlerConsole&) { EXPECT_EQ(routeSettings, nullptr); },
       std::vector<Sent>{{MsgRouteSettingDelete, AddrKind, kPlayerKindDispatcher},
                         {MsgRouteSettingResult, AddrSocket, kDispatcher}},
       [](World& w) {
         // The first listed setting gets id 1, the one the message cancels.
         ListSetting(2, w.player);
         FreeNetQueues();
       }},
      {"ARouteSettingStateChangesOnlyThePriority", S, MsgRouteSettingState,
       [](World&) { return Bytes(Le().u32(1).u8(3).u16(1).i32(9).f32(55).u16(2)); }, kDispatcher,
       [](World&, HandlerConsole&) {
         // The message also carries state 3, distance 55 and a points count, and none of them is
         // taken: the server works out the state of a setting itself. On the client the same
         // message is applied whole, as a later row shows.
         ASSERT_NE(routeSettings, nullptr);
         EXPECT_EQ(routeSettings->priority, 9);
         EXPECT_EQ(routeSettings->state, kRouteSettingWaiting);
         EXPECT_EQ(routeSettings->approachDistance, 100);
       },
       std::vector<Sent>{},
       [](World& w) {
         ListSetting(2, w.player);
         FreeNetQueues();
       }},
      {"AUnitClosedWithAnAspect", S, MsgSignalUnitState,
       [](World&) { return Bytes(Le().i32(SignalUnitIndex(&UnitOfItem(5))).u16(7).f32(0).u8(1)); }, kDispatcher,
       [](World&, HandlerConsole&) {
         // A manual aspect closes the unit. In the next row the aspect is 0 and the manual byte
         // clear, with 1 in the float between them, and the unit opens.
         EXPECT_EQ(UnitOfItem(5).aspect, 7);
         EXPECT_EQ(UnitOfItem(5).manual, 1);
         EXPECT_EQ(UnitOfItem(5).controlMode, kSignalModeClosed);
       },
       std::nullopt, nullptr,
       [](World&, const std::vector<Queued>& queued) {
         // Closing a unit may queue messages about its effects first, so only the last one is
         // fixed here.
         ASSERT_FALSE(queued.empty());
         EXPECT_EQ(SentOf(queued).back(), (Sent{MsgSignalUnitState, AddrKind, kPlayerKindDispatcher}));
       }},
      {"AUnitOpenedGoesToTheOtherDispatchers", S, MsgSignalUnitState,
       [](World&) { return Bytes(Le().i32(SignalUnitIndex(&UnitOfItem(5))).u16(0).f32(1).u8(0)); }, kDispatcher,
       [](World&, HandlerConsole&) { EXPECT_EQ(UnitOfItem(5).controlMode, kSignalModeOpen); },
       std::vector<Sent>{{MsgSignalUnitState, AddrKind, kPlayerKindDispatcher}}},
      {"AUnitOutsideTheArrayIsNone", S, MsgSignalUnitState,
       [](World&) { return Bytes(Le().i32(100000).u16(7).f32(0).u8(1)); }, kDispatcher,
       [](World&, HandlerConsole&) {}, std::vector<Sent>{}},
      {"AHelperHearsOfTheDriverHeHelps", S, MsgPlayerLink,
       [](World&) { return Bytes(Le().u16(4).u32(kHelper).u16(5).u32(6).u32(0)); }, kDriver,
       [](World&, HandlerConsole&) {}, std::vector<Sent>{{MsgPlayerLink, AddrSocket, kHelper}},
       [](World& w) { w.helper->helpedPlayer = w.driver; },
       [](World& w, const std::vector<Queued>& queued) {
         // The request carries sub-code 4 and the answer 1. The values 5 and 6 pass through
         // unchanged, while the name comes from the sender and the train from the one he drives,
         // since the request gave id 0.
         ASSERT_EQ(queued.size(), 1u);
         WireReader reader(queued[0].bytes.data() + 6, static_cast<std::uint32_t>(queued[0].bytes.size() - 6));
         PlayerLinkMsg link;
         ASSERT_TRUE(ReadPlayerLink(reader, link));
         EXPECT_EQ(link.subCode, 1);
         EXPECT_EQ(link.name, u"drv");
         EXPECT_EQ(link.a, 5);
         EXPECT_EQ(link.b, 6u);
         EXPECT_EQ(link.trainId, w.player->id);  // the train he drives, for the id 0
         EXPECT_EQ(link.trainNumber, 7u);
         EXPECT_EQ(link.trainType, kTrainPlayer);
       }},
      {"NoHelperNoAnswer", S, MsgPlayerLink, [](World&) { return Bytes(Le().u16(4).u32(kHelper).u16(5).u32(6).u32(0)); },
       kDriver, [](World&, HandlerConsole&) {}, std::vector<Sent>{}},
      {"AMessageForATrainsDriverGoesToHimWhole", S, MsgToTrainDriver,
       [](World& w) { return Bytes(Le().u32(2).u32(w.player->id).u32(0xABCD)); }, kDispatcher,
       [](World&, HandlerConsole&) {}, std::vector<Sent>{{MsgToTrainDriver, AddrSocket, kDriver}}, nullptr,
       [](World& w, const std::vector<Queued>& queued) {
         ASSERT_EQ(queued.size(), 1u);
         // Passed on with its last 4 bytes, which the handler does not read itself: 6 + 12 = 18.
         // Each row gets its expected bytes with the type and length put back in front.
         EXPECT_EQ(queued[0].bytes, Bytes(Le().header(MsgToTrainDriver, 18).u32(2).u32(w.player->id).u32(0xABCD)));
       }},
      {"TheServerDropsWhatOnlyAClientReads", S, MsgStartupBegin, [](World&) { return Bytes{}; }, kDispatcher,
       [](World&, HandlerConsole& console) {
         // The admission flag stays at 0 and nothing is logged, so a server ignores the message
         // although the handler knows its type.
         EXPECT_EQ(dispatcherAdmitted.load(), 0);
         EXPECT_TRUE(console.logLines.empty());
       },
       std::vector<Sent>{}},

      // ---- the dispatcher client ----
      {"TheServersTitleIsLogged", C, MsgServerTitle, [](World&) { return Bytes(Le().units(u"Маршрут: X").u16(0)); }, 0,
       [](World&, HandlerConsole& console) {
         // The case sets the client back to the stage before admission, where the title is the
         // first thing the server sends.
         ASSERT_EQ(console.logLines.size(), 1u);
         EXPECT_EQ(console.logLines[0], u"Маршрут: X");
       },
       std::vector<Sent>{}, [](World&) {
         dispatcherAdmitted = 0;
         syncState = 1;
       }},
      {"ARouteThatChecksWaitsForAdmission", C, MsgRouteInfo,
       [](World&) { return Bytes(Le().u8(1).u8(0).u16(2).units(u"ab").u16(0).u32(10).u32(20)); }, 0,
       [](World&, HandlerConsole& console) {
         // A matching route moves the state from 1 to 2 and only then is the waiting line logged.
         // TestClient answers yes by default.
         EXPECT_EQ(syncState.load(), 2u);
         EXPECT_EQ(console.logLines, std::vector<std::u16string>{u"\r\n Waiting for admission..."});
       },
       std::vector<Sent>{}, [](World&) {
         dispatcherAdmitted = 0;
         syncState = 1;
       }},
      {"TrainOperationsAllowed", C, MsgTrainOpsAllowed, [](World&) { return Bytes(Le().u8(1)); }, 0,
       [](World&, HandlerConsole& console) {
         // Two things follow from the one byte: the right itself and the button that depends on
         // it.
         EXPECT_EQ(controlRight.load(), 1);
         EXPECT_EQ(console.trainAdd, true);
       },
       std::vector<Sent>{}},
      {"ARunStateIsMirroredNotSent", C, MsgTrainRunState, [=](World& w) { return flag(w.traffic->id, 1); }, 0,
       [](World& w, HandlerConsole&) { EXPECT_NE(w.traffic->flags & kTrainStarted, 0u); }, std::vector<Sent>{}},
      {"TheAcknowledgedTrainTakesTheServersId", C, MsgNewTrainAck,
       [](World&) { return Bytes(Le().u32(1).u32(9).u32(1).f32(5).u32(0)); }, 0,
       [](World& w, HandlerConsole&) {
         // The answer names the client's temporary id 9 and gives the new one, 5, as a float. Both
         // flags must be clear afterwards, or the train would go on waiting.
         EXPECT_EQ(w.shunter->id, 5u);
         EXPECT_EQ(w.shunter->flags & (kTrainAwaitingAck | kTrainRefused), 0u);
       },
       std::vector<Sent>{},
       [](World& w) {
         // Plays the part of a train just created on the client: a provisional id and the flag
         // that an answer is due.
         w.shunter->id = 9;
         w.shunter->flags |= kTrainAwaitingAck;
       }},
      {"ARefusedTrainIsMarked", C, MsgNewTrainAck, [](World&) { return Bytes(Le().u32(1).u32(9).u32(0).f32(0).u32(0)); },
       0,
       [](World& w, HandlerConsole&) {
         // The train stays in the list under its provisional id and the waiting flag turns into
         // the refused one, so the user can see what became of it.
         EXPECT_EQ(w.shunter->id, 9u);
         EXPECT_EQ(w.shunter->flags & (kTrainAwaitingAck | kTrainRefused), kTrainRefused);
       },
       std::vector<Sent>{},
       [](World& w) {
         w.shunter->id = 9;
         w.shunter->flags |= kTrainAwaitingAck;
       }},
      {"AnEventIsRegisteredWithTheLocalNumber", C, MsgTrainEvent,
       [](World& w) { return Bytes(Le().u8(kEventOverspeed).i16(3).u32(w.player->id).i32(-1).u32(43200).f32(99).f32(60)); },
       0,
       [](World&, HandlerConsole&) {
         // The message carries -1 for the number, and the event shows 7, looked up from the local
         // train with the id given. Severity and time come from the message.
         ASSERT_EQ(CountEvents(), 1u);
         EXPECT_EQ(trainEvents.events->trainNumber, 7u);
         EXPECT_EQ(trainEvents.events->severity, 3);
         EXPECT_EQ(trainEvents.events->firstTime, 43200);
       },
       std::vector<Sent>{}},
      {"TheServersSettingIsListed", C, MsgRouteSetting,
       [](World& w) {
         // The server's id 4 and its state are kept as they are. The client gives no ids of its
         // own to settings the server announces.
         MultRouteSetting setting = SettingFields(2, w.player);
         setting.id = 4;
         setting.state = kRouteSettingSet;
         return SettingBody(setting);
       },
       0,
       [](World& w, HandlerConsole&) {
         ASSERT_NE(routeSettings, nullptr);
         EXPECT_EQ(routeSettings->id, 4u);
         EXPECT_EQ(routeSettings->train, w.player);
       },
       std::vector<Sent>{}},
      {"ASettingNamingAnUnknownTrainIsShown", C, MsgRouteSetting,
       [](World& w) {
         MultRouteSetting setting = SettingFields(2, w.player);
         MultTrain stranger;
         stranger.id = 99;
         setting.train = &stranger;
         return SettingBody(setting);
       },
       0,
       [](World&, HandlerConsole& console) {
         // Nothing is listed, and the reason appears in a box. On the server the same text goes
         // back to the sender instead, without a box.
         EXPECT_EQ(routeSettings, nullptr);
         ASSERT_EQ(console.boxes.size(), 1u);
         EXPECT_EQ(console.boxes[0].text, u"Не найден поезд ID 99");
         EXPECT_EQ(console.boxes[0].caption, u"Ошибка при сохранении маршрута с сервера");
       },
       std::vector<Sent>{}},
      {"TheServersRemovalRemoves", C, MsgRouteSettingDelete, [](World&) { return Bytes(Le().u32(4)); }, 0,
       [](World&, HandlerConsole&) { EXPECT_EQ(routeSettings, nullptr); }, std::vector<Sent>{},
       [](World& w) {
         // Put in the list directly with the id the message will name, without the route-setting
         // path, which would choose an id itself.
         MultRouteSetting* setting = SettingOf(2, w.player);
         setting->id = 4;
         AddRouteSetting(setting, true);
       }},
      {"TheServersStateIsTakenWhole", C, MsgRouteSettingState,
       [](World&) { return Bytes(Le().u32(4).u8(kRouteSettingSet).u16(1).i32(9).f32(55).u16(2)); }, 0,
       [](World&, HandlerConsole&) {
         // Each field of the message is taken over, unlike on the server: the distance goes from
         // 100 to 55. The path is expected too, since a setting in the set state must have one for
         // the client to show.
         ASSERT_NE(routeSettings, nullptr);
         EXPECT_EQ(routeSettings->state, kRouteSettingSet);
         EXPECT_EQ(routeSettings->priority, 9);
         EXPECT_EQ(routeSettings->approachDistance, 55);
         EXPECT_EQ(routeSettings->pointsSet, 2);
         EXPECT_NE(routeSettings->path, nullptr);
       },
       std::vector<Sent>{},
       [](World& w) {
         MultRouteSetting* setting = SettingOf(2, w.player);
         setting->id = 4;
         AddRouteSetting(setting, true);
       }},
      {"APassedStateDeletes", C, MsgRouteSettingState,
       [](World&) { return Bytes(Le().u32(4).u8(kRouteSettingPassed).u16(1).i32(0).f32(55).u16(2)); }, 0,
       [](World&, HandlerConsole&) { EXPECT_EQ(routeSettings, nullptr); }, std::vector<Sent>{},
       [](World& w) {
         // A state of passed is not stored but ends the setting. The list owns it and deletes it,
         // so no pointer from this step may be used afterwards.
         MultRouteSetting* setting = SettingOf(2, w.player);
         setting->id = 4;
         AddRouteSetting(setting, true);
       }},
      {"TakenOffTheTrackItLeavesTheOccupancyListsOnly", C, MsgTrainRemoved,
       [=](World& w) { return flag(w.traffic->id, 0); }, 0,
       [](World& w, HandlerConsole& console) {
         // The same effect on tail, cars and edit as on the server, but the queue stays empty: a
         // client mirrors what it is told and never echoes it.
         EXPECT_EQ(w.traffic->flags & kTrainOnTrack, 0u);
         EXPECT_FALSE(Linked(w.traffic->tailLink));
         EXPECT_FALSE(Linked(w.traffic->cars[2]->link));
         EXPECT_EQ(console.cancelledEdits, 1);
       },
       std::vector<Sent>{}},
      {"DeletedWithoutATrainRemovedBack", C, MsgTrainRemoved, [=](World& w) { return flag(w.traffic->id, 1); }, 0,
       [](World&, HandlerConsole&) { EXPECT_EQ(FindTrainById(2, trainList), nullptr); }, std::vector<Sent>{}},
      {"APositionOfAnyTrainWithTheSpeedShown", C, MsgTrainPosition,
       [](World& w) { return Position(*w.traffic, -4.2f, 5, 150, 4, OffsetsOf(*w.traffic)); }, 0,
       [](World& w, HandlerConsole& console) {
         EXPECT_NEAR(w.traffic->tail.nodeOffset, 150, 0.01);
         // The speed of -4.2 is in metres per second. Times 3.6 it gives -15.12, and the display
         // gets 15: rounded and without the sign, which only tells the direction.
         ASSERT_EQ(console.speeds.size(), 1u);
         EXPECT_EQ(console.speeds[0], std::make_pair(static_cast<const MultTrain*>(w.traffic), 15));
       },
       std::vector<Sent>{}},
      {"PropertiesMirrored", C, MsgTrainProperties,
       [](World& w) { return Bytes(Le().u32(w.traffic->id).u16(kTrainLoose).u16(0).u32(8).u8(kTrainCold)); }, 0,
       [](World& w, HandlerConsole&) {
         // The client accepts new properties for any train without a check of rights, because they
         // come from the server.
         EXPECT_EQ(w.traffic->type, kTrainLoose);
         EXPECT_EQ(w.traffic->number, 8u);
       },
       std::vector<Sent>{}},
      {"PlacedMirrored", C, MsgTrainPlaced, [](World& w) { return Bytes(Le().u32(w.shunter->id)); }, 0,
       [](World& w, HandlerConsole&) {
         EXPECT_NE(w.shunter->flags & kTrainOnTrack, 0u);
         EXPECT_EQ(w.shunter->tailLink.node, Node(11));
       },
       std::vector<Sent>{}},
      {"ANewTrainWithTheServersIdAndItsOffsets", C, MsgTrainDescription,
       [](World&) {
         // The number is packed into the car ids: (3 << 18) | 1 is car 1 of train number 3. The
         // description has no field for it, so the handler must get it from there.
         return Description(8, kTrainTraffic, {{kCarWagon, u"SampleCoach\\SampleCoach.wag", (3u << 18) | 1},
                                               {kCarWagon, u"SampleCoach\\SampleCoach.wag", (3u << 18) | 2}});
       },
       0,
       [](World&, HandlerConsole& console) {
         const MultTrain* train = FindTrainById(8, trainList);
         ASSERT_NE(train, nullptr);
         EXPECT_EQ(train->number, 3u);
         EXPECT_EQ(train->carCount, 2u);
         // Offsets are to the middle of a car and count from the tail: the rear car of 20 m lies
         // at 10, the front one at 20 + 10 = 30. The client uses the lengths in the message and
         // opens no vehicle file, so the coupler length stays 0.
         EXPECT_DOUBLE_EQ(train->cars[1]->offset, 10);  // 20 m bodies, no couplers
         EXPECT_DOUBLE_EQ(train->cars[0]->offset, 30);
         EXPECT_EQ(train->cars[0]->coupler1Length, 0);  // the vehicle files are the server's business
         EXPECT_EQ(console.insertedRows, std::vector<const MultTrain*>{train});
       },
       std::vector<Sent>{}},
      {"ADescriptionForAnIdThatIsHeldIsDropped", C, MsgTrainDescription,
       [](World& w) { return Description(w.traffic->id, kTrainTraffic, {{kCarWagon, u"SampleCoach\\SampleCoach.wag", 1}}); },
       0,
       [](World& w, HandlerConsole& console) {
         // The existing train must be untouched, with its four cars against the one described, and
         // no second row may appear for it.
         EXPECT_EQ(FindTrainById(w.traffic->id, trainList), w.traffic);
         EXPECT_EQ(w.traffic->carCount, 4u);
         EXPECT_TRUE(console.insertedRows.empty());
       },
       std::vector<Sent>{}},
      {"StartupEnd", C, MsgStartupEnd, [](World&) { return Bytes{}; }, 0,
       [](World&, HandlerConsole& console) {
         // State 4 is that of a client receiving its startup data, and the end message raises it
         // to 5.
         EXPECT_EQ(syncState.load(), 5u);
         EXPECT_EQ(console.logLines, std::vector<std::u16string>{u"Loading complete."});
       },
       std::vector<Sent>{}, [](World&) { syncState = 4; }},
      {"JunctionStatesInOrder", C, MsgJunctionStates,
       [](World&) {
         // The message names a junction by its index in the vector, 2 for node id 3. Two records
         // of 6 + 4 + 4 + 1 = 15 bytes set the same junction to different values.
         const auto j3 = static_cast<std::uint32_t>(Node(3) - trackNodes.data());
         return Bytes(Le().header(MsgJunctionState, 15).u32(j3).u32(0).u8(0).header(MsgJunctionState, 15).u32(j3)
                          .u32(1).u8(1));
       },
       0,
       [](World&, HandlerConsole&) {
         // The second record wins, so the records are applied in the order they stand in the body.
         EXPECT_EQ(Node(3)->selectedBranch, 1u);
         EXPECT_EQ(Node(3)->locked, 1);
       },
       std::vector<Sent>{}},
      {"TheClock", C, MsgGameClock, [](World&) { return Bytes(Le().f32(3600.5f)); }, 0,
       [](World&, HandlerConsole&) { EXPECT_EQ(gameClock, 3600.5f); }, std::vector<Sent>{}},
      {"ASplitTakesTheCarriedId", C, MsgTrainSplit,
       [](World& w) { return Bytes(Le().u32(w.player->id).u32(1).u32(12).u8(1)); }, 0,
       [](World& w, HandlerConsole&) {
         // The server has decided the id already, so the client takes 12 and not the 4 it would
         // have chosen itself. Otherwise the two sides would name the same train differently from
         // here on.
         EXPECT_EQ(w.player->carCount, 3u);
         const MultTrain* front = FindTrainById(12, trainList);
         ASSERT_NE(front, nullptr);
         EXPECT_EQ(front->carCount, 1u);
         EXPECT_EQ(FindTrainById(4, trainList), nullptr);
       },
       std::vector<Sent>{}},
      {"CoupledMirrored", C, MsgTrainCouple,
       [](World& w) { return Bytes(Le().u32(w.player->id).u32(w.shunter->id).u8(1).u8(0)); }, 0,
       [](World& w, HandlerConsole&) { EXPECT_EQ(w.player->carCount, 5u); }, std::vector<Sent>{}},
      {"BrakesOfATrainWhoseDriverIsKnown", C, MsgTrainBrakes,
       [](World& w) { return Bytes(Le().u32(w.player->id).f32(1).f32(2).f32(3).f32(4)); }, 0,
       [](World& w, HandlerConsole&) { EXPECT_EQ(w.player->brakes, (std::array<float, 4>{1, 2, 3, 4})); },
       std::vector<Sent>{}, [](World& w) { w.player->driver = w.driver; }},
      {"BrakesOfATrainWithoutAKnownDriverAreIgnored", C, MsgTrainBrakes,
       [](World& w) { return Bytes(Le().u32(w.player->id).f32(1).f32(2).f32(3).f32(4)); }, 0,
       [](World& w, HandlerConsole&) { EXPECT_EQ(w.player->brakes, (std::array<float, 4>{})); },
       std::vector<Sent>{}},
      {"Pause", C, MsgPause, [](World&) { return Bytes(Le().u8(1)); }, 0,
       [](World&, HandlerConsole& console) { EXPECT_EQ(console.pauseButton, true); }, std::vector<Sent>{}},
      // Applied without sending it back to the server.
      {"AUnitStateFromTheServer", C, MsgSignalUnitState,
       [](World&) { return Bytes(Le().i32(SignalUnitIndex(&UnitOfItem(5))).u16(7).f32(0).u8(1)); }, 0,
       [](World&, HandlerConsole&) {
         // The same body as in the server's row with the same effect on the unit; the difference
         // is in the empty send queue.
         EXPECT_EQ(UnitOfItem(5).aspect, 7);
         EXPECT_EQ(UnitOfItem(5).manual, 1);
       },
       std::vector<Sent>{}},
      {"AnUnknownUnitEndsTheConnection", C, MsgSignalUnitState,
       [](World&) { return Bytes(Le().i32(100000).u16(7).f32(0).u8(1)); }, 0,
       [](World&, HandlerConsole& console) {
         // An index past the end means that the two sides do not share the same signals, so the
         // client tells the user and leaves. The next row shows that an index of -1 is no such
         // sign and is passed over.
         EXPECT_EQ(clientConnected.load(), 0);
         ASSERT_EQ(console.boxes.size(), 1u);
         EXPECT_EQ(console.boxes[0].text, u"Failed to find signal");
         EXPECT_EQ(console.boxes[0].caption, u"Critical error");
         EXPECT_EQ(console.boxes[0].flags, mb::kIconWarning);
       },
       std::vector<Sent>{}},
      {"TheUnitOutsideTheArrayIsIgnored", C, MsgSignalUnitState,
       [](World&) { return Bytes(Le().i32(-1).u16(7).f32(0).u8(1)); }, 0,
       [](World&, HandlerConsole& console) {
         EXPECT_EQ(clientConnected.load(), 1);
         EXPECT_TRUE(console.boxes.empty());
       },
       std::vector<Sent>{}},
      {"APathStateWithoutAnnouncing", C, MsgTrainPathState,
       [](World& w) { return Bytes(Le().u32(w.player->id).f32(150).u8(0)); }, 0,
       [](World& w, HandlerConsole&) { EXPECT_TRUE(w.player->path != nullptr); }, std::vector<Sent>{}},
      {"TextsMirrored", C, MsgTrainTexts,
       [](World& w) { return Bytes(Le().u32(w.traffic->id).u32(0).u32(2).units(u"nb").u16(0)); }, 0,
       [](World& w, HandlerConsole&) { EXPECT_EQ(w.traffic->notes, u"nb"); }, std::vector<Sent>{}},
      {"ALaterRefusalIsDropped", C, MsgLoginRefusedName, [](World&) { return Bytes{}; }, 0,
       [](World&, HandlerConsole& console) {
         // A login refusal matters only before admission. Coming later it neither ends the
         // connection nor leaves a line in the log.
         EXPECT_EQ(clientConnected.load(), 1);
         EXPECT_TRUE(console.logLines.empty());
       },
       std::vector<Sent>{}},
  };
}

// Adds the table's parameter to the fixture, so each row gets a freshly loaded route and no case
// sees the effects of another.
class ReceivedCase : public ReceivedTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ReceivedCase, ChangesTheWorldAsItsColumnSays) {
  const Case& c = GetParam();
  Build(c.role);
  // Ahead of the clearing below and of c.body, so the body can use what was arranged and the
  // packages it caused are gone.
  if (c.arrange) c.arrange(w);
  FreeNetQueues();
  Queue(c.type, c.body(w), c.sender);
  ProcessNetPackages();
  EXPECT_EQ(ReceiveQueue, nullptr) << "a handled package leaves the queue";
  // Runs while the send queue is still full and looks at the world only. The queue is taken
  // afterwards and compared in one piece.
  c.check(w, console);
  const std::vector<Queued> queued = msgtest::TakeSendQueue();
  if (c.sent) {
    EXPECT_EQ(SentOf(queued), *c.sent);
  }
  if (c.checkSent) c.checkSent(w, queued);
}

INSTANTIATE_TEST_SUITE_P(Table, ReceivedCase, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // The name becomes part of the test's name, which must be unique. The
                           // role in front allows the server and the client to have rows of the
                           // same name, and lets a filter pick one side.
                           return std::string(info.param.role == Role::Server ? "Server_" : "Client_") + info.param.name;
                         });

// ---- a new train on the server ----

TEST_F(ReceivedTest, ANewTrainIsLoadedFromTheVehicleFilesAndAcknowledged) {
  Build(Role::Server);
  // The client's provisional id is 9 and the number 5 sits in the car ids. The server takes the
  // ids and paths from the description but reads the vehicles' data itself.
  Queue(MsgTrainDescription,
        Description(9, kTrainTraffic, {{kCarDieselEngine, u"SampleShunter\\SampleShunter.eng", (5u << 18) | 1},
                                       {kCarWagon, u"SampleGoods\\SampleFlat.wag", (5u << 18) | 2}}),
        kDispatcher);
  ProcessNetPackages();
  const MultTrain* train = FindTrainById(4, trainList);  // the smallest free id, not the sender's 9
  ASSERT_NE(train, nullptr);
  EXPECT_EQ(FindTrainById(9, trainList), nullptr);
  EXPECT_EQ(train->number, 5u);
  // The message said 1000 for each car, so another value shows that the vehicle file was read. The
  // coupler length, which the message does not supply, is there for the same reason.
  EXPECT_NE(train->cars[0]->mass, 1000);  // the file's, not the message's
  EXPECT_GT(train->cars[0]->coupler1Length, 0);
  EXPECT_GT(train->cars[1]->offset, 0);
  EXPECT_EQ(console.insertedRows, std::vector<const MultTrain*>{train});
  const std::vector<Queued> queued = msgtest::TakeSendQueue();
  ASSERT_GE(queued.size(), 2u);
  // The answer goes first and to the sender alone, with the success word 1 and the new id 4 as a
  // float: 6 + 5 * 4 = 26 bytes. The others then get a full description, which tells them the
  // server's id.
  EXPECT_EQ(queued[0].bytes, Bytes(Le().header(MsgNewTrainAck, 26).u32(1).u32(9).u32(1).f32(4).u32(0)));
  EXPECT_EQ(queued[0].mode, AddrSocket);
  EXPECT_EQ(queued[0].target, kDispatcher);
  EXPECT_EQ(SentOf(queued)[1], (Sent{MsgTrainDescription, AddrAllBut, kDispatcher}));
}

TEST_F(ReceivedTest, ANewTrainOfVehiclesOutsideTheTrainsetIsRefusedWithoutABox) {
  Build(Role::Server);
  // Paths that climb out of the folder, start at a root or name a drive, one that climbs out after
  // a valid first part, and one inside the folder that names no file. Each is expected to fail in
  // the same way.
  const std::vector<std::u16string> paths = {u"..\\..\\ROUTES\\SampleLine\\SampleLine.trk", u"\\etc\\passwd",
                                             u"C:\\x.wag", u"SampleCoach\\..\\..\\x.wag", u"SampleCoach\\Missing.wag"};
  for (const std::u16string& path : paths) {
    SCOPED_TRACE(platform::ToUtf8(path));
    console.logLines.clear();
    // The first car is always valid, so the refusal is due to the second. One bad car has to undo
    // the whole train, including what was built for the good one.
    Queue(MsgTrainDescription,
          Description(9, kTrainTraffic, {{kCarWagon, u"SampleCoach\\SampleCoach.wag", 1}, {kCarWagon, path, 2}}),
          kDispatcher);
    ProcessNetPackages();
    // Neither the id the server would have given nor the sender's own may be in the list. A server
    // shows no box for a bad request, since a modal box would hold up the session; it writes one
    // log line.
    EXPECT_EQ(FindTrainById(4, trainList), nullptr);
    EXPECT_EQ(FindTrainById(9, trainList), nullptr);
    EXPECT_TRUE(console.boxes.empty());
    EXPECT_EQ(console.logLines.size(), 1u);
    const std::vector<Queued> queued = msgtest::TakeSendQueue();
    // Refused, and never announced as gone.
    ASSERT_EQ(queued.size(), 1u);
    // The same 26 bytes as for a success, with 0 for the success word and for the new id. The
    // sender's id 9 tells him which train was refused.
    EXPECT_EQ(queued[0].bytes, Bytes(Le().header(MsgNewTrainAck, 26).u32(1).u32(9).u32(0).f32(0).u32(0)));
  }
  // A description without cars, and a body cut short after the id.
  Queue(MsgTrainDescription, Description(9, kTrainTraffic, {}), kDispatcher);
  // The body breaks off after 6 bytes, but the sender's id is in it, so a refusal can still be
  // sent and his train does not wait for ever.
  Queue(MsgTrainDescription, Bytes(Le().u32(9).u16(1)), kDispatcher);
  ProcessNetPackages();
  EXPECT_EQ(SentOf(msgtest::TakeSendQueue()),
            (std::vector<Sent>{{MsgNewTrainAck, AddrSocket, kDispatcher}, {MsgNewTrainAck, AddrSocket, kDispatcher}}));
  EXPECT_EQ(CountEvents(), 0u);
}

// ---- a dispatcher client's sequence ----

TEST_F(ReceivedTest, TheStartupBeginEndsTheCallAndIsDroppedByTheNext) {
  Build(Role::Client);
  dispatcherAdmitted = 0;
  syncState = 2;
  // The clock behind it is not handled in the same call, which ends at the startup begin. State 2
  // is that of a client waiting for admission.
  Queue(MsgStartupBegin, {}, 0);
  Queue(MsgGameClock, Le().f32(100), 0);
  ProcessNetPackages();
  EXPECT_EQ(dispatcherAdmitted.load(), 1);
  EXPECT_EQ(syncState.load(), 4u);
  EXPECT_EQ(console.logLines, std::vector<std::u16string>{u"Loading startup data..."});
  // The handled package is still in the queue with its type set to 0, and the next call drops it.
  // The clock message stays behind it in its place.
  EXPECT_EQ(ReceiveQueueTypes(), (std::vector<std::uint32_t>{0, MsgGameClock}));
  EXPECT_NE(gameClock, 100);
  ProcessNetPackages();
  EXPECT_EQ(ReceiveQueue, nullptr);
  EXPECT_EQ(gameClock, 100);
  // The second call does not go through the startup begin again: the state is still 4.
  EXPECT_EQ(syncState.load(), 4u);
  // Once admitted, another startup begin is dropped.
  Queue(MsgStartupBegin, {}, 0);
  ProcessNetPackages();
  EXPECT_EQ(ReceiveQueue, nullptr);
}

// A refusal, a failed route check, the server's going or an unknown unit
// ends the connection; the call returns at once and nothing queued behind is
// applied.
TEST_F(ReceivedTest, TheEndsOfAConnectionBeforeTheStartupData) {
  // One way for a connection to end: the message, its body and the line expected in the log, empty
  // where the row does not check it.
  struct Ending {
    const char* name;
    std::uint32_t type;
    Bytes body;
    std::u16string log;
  };
  const std::vector<Ending> endings = {
      {"nickname busy", MsgLoginRefusedName, {}, u"Failed to log in: nickname busy"},
      {"closed", MsgLoginRefusedClosed, {}, u"Failed to log in: server will not accept new dispatchers"},
      {"startup refused", MsgStartupRefused, {},
       u"Failed to receive startup data: server responded, that it appears he already sent you startup data."},
      {"kind", MsgLoginRefusedKind, {}, u"Failed to log in: unexpected error, probably wrong engine version."},
      {"protocol", MsgLoginRefusedProtocol, {},
       u"Failed to log in: incompatible QEL network protocol is used by server."},
      {"another route", MsgRouteInfo, Le().u8(0).u8(0).u16(1).units(u"z").u16(0).u32(1).u32(2), u""},
      {"server down", MsgServerDown, {}, u"[10:20:30] Server down"},
  };
  // Fixes the time of day, as the line for a server going down is logged with it. The fixture does
  // not reset this source, so the test does so at its end.
  platform::SetLocalTimeSource([] { return platform::LocalDateTime{2024, 5, 6, 10, 20, 30}; });
  Build(Role::Client);
  // Needed by the row with another route. The other messages never get as far as the route check.
  client.routeMatches = false;
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    // Each round ends with the connection closed, so the state of a client before admission is set
    // up again. The disconnections are compared with the count before the round for the same
    // reason.
    clientConnected = 1;
    clientMode = 1;
    dispatcherAdmitted = 0;
    syncState = 1;
    console.logLines.clear();
    const int before = client.disconnects;
    const std::uint32_t started = w.traffic->flags & kTrainStarted;
    Queue(e.type, e.body, 0);
    // The opposite of the train's present state, so applying it would change the flag whichever
    // way it stood.
    Queue(MsgTrainRunState, Le().u32(w.traffic->id).u8(started ? 0 : 1), 0);
    ProcessNetPackages();
    EXPECT_EQ(client.disconnects, before + 1);
    EXPECT_EQ(ReceiveQueue, nullptr);
    EXPECT_EQ(w.traffic->flags & kTrainStarted, started) << "nothing behind it is applied";
    EXPECT_EQ(clientConnected.load(), 0);
    // The failed route check puts the state back to 0, while the other endings leave it at 1.
    EXPECT_EQ(syncState.load(), e.type == MsgRouteInfo ? 0u : 1u);
    if (!e.log.empty()) {
      EXPECT_EQ(console.logLines, std::vector<std::u16string>{e.log});
    }
  }
  // Before the startup data the ending is told in the log only: no box and the console stays open.
  // During a session it is different, as the next test shows.
  EXPECT_TRUE(console.boxes.empty());
  EXPECT_EQ(console.closes, 0);
  platform::SetLocalTimeSource(nullptr);
}

TEST_F(ReceivedTest, TheServerGoingDuringTheSessionClosesTheConsole) {
  Build(Role::Client);
  Queue(MsgServerDown, {}, 0);
  ProcessNetPackages();
  // The order of a user's view: the button is raised and the timer stopped, so the simulation does
  // not run on behind the box, and then the console closes. No state is set back here, so the
  // client counts as being in the session.
  EXPECT_EQ(console.raisedServerButtons, 1);
  EXPECT_EQ(console.timerStops, 1);
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].text, u"Server down");
  EXPECT_EQ(console.boxes[0].caption, u"Error");
  EXPECT_EQ(console.boxes[0].flags, mb::kIconError);
  EXPECT_EQ(console.closes, 1);
  EXPECT_EQ(client.disconnects, 1);
}

// The round trip of a request: the server's copy announced first, then the
// answer for the request's temporary id; refusals are shown; a refused
// removal ends its wait.
TEST_F(ReceivedTest, TheAnswersToAClientsRouteSettingRequests) {
  Build(Role::Client);
  MultRouteSetting* request = SettingOf(2, w.player);
  request->id = 0xFF000001u;
  request->state = kRouteSettingAwaitingServer;
  // The global through which the handler knows the request the user is waiting for. The request is
  // in no list yet and belongs to this test.
  pendingRouteSetting = request;
  // The server's version of the same setting, with its own id and state, as the announcement
  // brings it. A separate object, because the client makes a new one from the message.
  MultRouteSetting copy = *request;
  copy.id = 6;
  copy.state = kRouteSettingWaiting;
  Queue(MsgRouteSetting, SettingBody(copy), 0);
  Queue(MsgRouteSettingResult, Le().u32(0xFF000001u).u32(6).u8(1).u16(0), 0);
  ProcessNetPackages();
  // The answer finds the request by its temporary id and gives it the server's id 6. The pending
  // pointer then moves to the listed setting, so the user goes on with the one that later messages
  // will change.
  EXPECT_EQ(request->id, 6u);
  EXPECT_EQ(request->state, kRouteSettingWaiting);
  ASSERT_NE(pendingRouteSetting, nullptr);
  EXPECT_EQ(pendingRouteSetting->id, 6u);
  EXPECT_NE(pendingRouteSetting, request);
  EXPECT_TRUE(console.boxes.empty());

  // Refused, with the server's reason.
  MultRouteSetting* second = SettingOf(2, w.player);
  // Another temporary id, so the answer cannot be taken for the first request's.
  second->id = 0xFF000002u;
  second->state = kRouteSettingAwaitingServer;
  pendingRouteSetting = second;
  // A refusal: no new id, a success byte of 0, and four units of text as the reason. The request
  // is not listed, only marked, so it is this test that deletes it.
  Queue(MsgRouteSettingResult, Le().u32(0xFF000002u).u32(0).u8(0).u16(4).units(u"Нет!").u16(0), 0);
  ProcessNetPackages();
  EXPECT_EQ(second->state, kRouteSettingRefused);
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].caption, u"Ошибка при задании маршрута");
  EXPECT_EQ(console.boxes[0].flags, mb::kIconError);
  delete second;

  // A removal the server refuses: shown, and its wait is over.
  MultRouteSetting* listed = FindRouteSetting(routeSettings, 6);
  ASSERT_NE(listed, nullptr);
  listed->state = kRouteSettingAwaitingServer;
  pendingRouteSetting = listed;
  // Both ids are 6, because a change or removal names a setting the server already knows. The
  // caption of the box differs from the one for a new request by that.
  Queue(MsgRouteSettingResult, Le().u32(6).u32(6).u8(0).u16(3).units(u"Нет").u16(0), 0);
  ProcessNetPackages();
  EXPECT_EQ(listed->state, kRouteSettingRefused);
  ASSERT_EQ(console.boxes.size(), 2u);
  EXPECT_EQ(console.boxes[1].caption, u"Ошибка при изменении маршрута");
  // Cleared by hand, as the listed setting is freed when the route closes and the global would
  // still point to it.
  pendingRouteSetting = nullptr;
  delete request;
  EXPECT_TRUE(msgtest::TakeSendQueue().empty());
}

// ---- the walk ----

// What the handler sent; the receive queue keeps what it holds.
std::vector<Sent> TakeSent() {
  std::vector<Sent> sent;
  // Takes the head until the queue is empty. The package is unlinked before it is freed, so the
  // head never points to freed memory and the loop moves on.
  while (NetPackage* p = SendQueue) {
    sent.push_back({p->type, p->mode, p->target});
    QueueUnlink(p, SendQueue);
    NetPackageFree(p, kFreePackage);
  }
  return sent;
}

// Only what was queued before the call started, by a comparison that holds
// across the tick count's wrap.
TEST_F(ReceivedTest, APackageQueuedAfterTheCallStartedWaitsForTheNext) {
  Build(Role::Server);
  // Close below the wrap: the first package comes at 0xFFFFFF00, the call starts at 0xFFFFFFF0 and
  // the second package comes at 0x10, which is 32 ticks after the start.
  now = 0xFFFFFF00u;
  Queue(MsgTrainRunState, Le().u32(w.traffic->id).u8(1), kDispatcher);
  now = 0x10;  // after the wrap
  Queue(MsgTrainDirection, Le().u32(w.traffic->id).u8(1), kDispatcher);
  now = 0xFFFFFFF0u;  // the call starts between the two
  ProcessNetPackages();
  // The difference from the start of the call is 240 ticks for the first package and, as a signed
  // number, -32 for the second. A plain comparison would take 0x10 for the earlier time and apply
  // it too soon.
  EXPECT_NE(w.traffic->flags & kTrainStarted, 0u);
  EXPECT_EQ(w.traffic->flags & kTrainTailLeads, 0u);
  EXPECT_EQ(ReceiveQueueTypes(), std::vector<std::uint32_t>{MsgTrainDirection});
  // Now 16 ticks after the second package, so it is due.
  now = 0x20;
  ProcessNetPackages();
  EXPECT_NE(w.traffic->flags & kTrainTailLeads, 0u);
  EXPECT_EQ(ReceiveQueue, nullptr);
}

TEST_F(ReceivedTest, WhatNeedsThePlayerListWaitsWhileItIsInUse) {
  Build(Role::Server);
  // Without this the link request would go unanswered even when the list is free, and the second
  // half of the test would show nothing.
  w.helper->helpedPlayer = w.driver;
  // Stands for another part of the program that is walking the player list. The handler must not
  // wait for it, as the rest of the queue can go on.
  playerListInUse = 1;
  Queue(MsgPlayerLink, Le().u16(4).u32(kHelper).u16(5).u32(6).u32(0), kDriver);
  Queue(MsgToTrainDriver, Le().u32(2).u32(w.player->id), kDispatcher);
  Queue(MsgTrainRunState, Le().u32(w.traffic->id).u8(1), kDispatcher);
  ProcessNetPackages();
  // The run state came last and is applied first. The two that need the list keep their order in
  // the queue, so for them only the time changes.
  EXPECT_NE(w.traffic->flags & kTrainStarted, 0u);
  EXPECT_EQ(ReceiveQueueTypes(), (std::vector<std::uint32_t>{MsgPlayerLink, MsgToTrainDriver}));
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{MsgTrainRunState, AddrKind, kPlayerKindDispatcher}}));
  // Nothing is sent again: the second call takes the two packages that were left, in the order
  // they came.
  playerListInUse = 0;
  ProcessNetPackages();
  EXPECT_EQ(ReceiveQueue, nullptr);
  EXPECT_EQ(TakeSent(),
            (std::vector<Sent>{{MsgPlayerLink, AddrSocket, kHelper}, {MsgToTrainDriver, AddrSocket, kDriver}}));
}

// A modal box of the handler runs the event loop; a tick or wait that calls
// the handler meanwhile does nothing, and the first call goes on.
TEST_F(ReceivedTest, ACallDuringACallDoesNothing) {
  Build(Role::Client);
  MultTrain stranger;
  stranger.id = 99;
  // A setting that names an unknown train makes the handler show a box, which is the way to get
  // control back in the middle of a call.
  MultRouteSetting refused = SettingFields(2, w.player);
  refused.train = &stranger;
  Queue(MsgRouteSetting, SettingBody(refused), 0);
  // Stands behind the setting, so it is still unhandled while the box is open and shows whether
  // the nested call did anything.
  Queue(MsgTrainRunState, Le().u32(w.traffic->id).u8(1), 0);
  int nested = 0;
  console.onMessageBox = [&] {
    ++nested;
    ProcessNetPackages();
    EXPECT_EQ(w.traffic->flags & kTrainStarted, 0u);
  };
  ProcessNetPackages();
  // The count proves that the hook ran, since otherwise the expectation inside it would never have
  // been checked. After the box closes the first call continues and applies the run state.
  EXPECT_EQ(nested, 1);
  EXPECT_NE(w.traffic->flags & kTrainStarted, 0u);
  EXPECT_EQ(ReceiveQueue, nullptr);
}

// The session installs the handler for the model: the simulation step
// applies what was received first.
TEST_F(ReceivedTest, TheSimulationStepAppliesWhatWasReceived) {
  Build(Role::Server);
  Queue(MsgTrainPosition, Position(*w.player, 10, 2, 300, 4, OffsetsOf(*w.player)), kDriver);
  // Calls through the link the simulation uses and not the handler directly, so the test fails if
  // loading the route did not install it. The effect is the same as in the table's row: the tail
  // goes from 100 to 300.
  NetReceive().ProcessNetPackages();
  EXPECT_NEAR(w.player->tail.nodeOffset, 300, 0.01);
  // A server has no client thread to wait on, so the answer is false.
  EXPECT_FALSE(NetReceive().WaitOnClientThread(10));
}

}  // namespace
