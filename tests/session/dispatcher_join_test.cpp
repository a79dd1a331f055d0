// The test's own process joins qel-test-server (the sample route, every
// login admitted, dispatchers allowed to operate trains, the simulation
// running) as a dispatcher over loopback: the login and its log, the
// startup data, the mirror of junctions, signals and trains as the server
// changes them, and the dispatcher's commands that the server applies. A
// second dispatcher, the tests' player program, changes the server's world
// and sees what the server passes on. The wait for the startup data against
// a server of the test's own that never completes it or goes.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/net_receive_link.h"
#include "dispatch/route_settings.h"
#include "dispatch/session_state.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "net/dispatcher_client.h"
#include "net/joined_route.h"
#include "net/loopback_client.h"
#include "net/net_package.h"
#include "net/test_server_process.h"
#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_catalogue.h"
#include "route/msts/route_context.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"
#include "route/track/track_nodes.h"
#include "route/track_fixture.h"
#include "session/dispatcher_join.h"
#include "session/route_session.h"
#include "support/fake_console.h"
#include "support/sample_session.h"
#include "support/test_listener.h"
#include "support/test_support.h"

namespace {

using loopback::BodyReader;
using loopback::BodyWriter;
using loopback::Client;
using loopback::Frame;
using Clock = std::chrono::steady_clock;

struct JunctionRecord {
  std::uint32_t index = 0;
  std::uint32_t branch = 0;
};

std::vector<JunctionRecord> JunctionRecords(const loopback::Bytes& container) {
  std::vector<JunctionRecord> junctions;
  BodyReader records(container);
  while (records.Remaining() > 0 && !records.failed) {
    records.U16();
    records.U32();
    JunctionRecord record;
    record.index = records.U32();
    record.branch = records.U32();
    records.U8();
    junctions.push_back(record);
  }
  return junctions;
}

struct UnitState {
  std::int32_t index = 0;
  std::uint16_t aspect = 0;
  float mode = 0;
};

UnitState ReadUnitState(const loopback::Bytes& body) {
  BodyReader reader(body);
  UnitState state;
  state.index = static_cast<std::int32_t>(reader.U32());
  state.aspect = reader.U16();
  state.mode = reader.F32();
  return state;
}

class DispatcherJoin : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLoadReportSink([](const LoadReport&) {});
    mstsFolder = platform::FromUtf8(testsupport::SampleMstsFolder().string()) + u"/";
    names_ = BuildRouteCatalogue(mstsFolder);
    port_ = loopback::FreePort();
    server_ = std::make_unique<loopback::TestServerProcess>("sampleline", port_, true, work_.path(), Options());
    ASSERT_TRUE(server_->Ready());
    // The other dispatcher, in the game before us.
    observer_ = std::make_unique<Client>(port_);
    ASSERT_TRUE(observer_->Login(loopback::kDispatcherLogin, u"Obs"));
    ASSERT_TRUE(observer_->ReadLoginReply().has_value());
    std::vector<Frame> startup;
    ASSERT_TRUE(observer_->ReadFrameOfType(0x4608, 5000, {}, &startup).has_value());
    for (const Frame& frame : startup) {
      if (frame.type == 0x4609) junctions_ = JunctionRecords(frame.body);
    }
    ASSERT_FALSE(junctions_.empty());
  }
  void TearDown() override {
    if (routeContext != nullptr) CloseRoute();
    DspDisconnect();
    console_.RunPosted();
    ClearRouteCatalogue();
    mstsFolder.clear();
    routeFolder.clear();
    syncState = 0;
    dispatcherAdmitted = 0;
    controlRight = 0;
    SetLoadReportSink(nullptr);
  }

  // Dispatchers may operate trains, and the simulation runs.
  virtual loopback::TestServerOptions Options() const { return {true, true}; }

  // The received messages applied, and the work posted to the GUI thread
  // run, until done holds or the time passes.
  template <typename Done>
  bool ApplyUntil(Done done, int timeoutMs = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      NetReceive().ProcessNetPackages();
      console_.RunPosted();
      if (done()) return true;
      if (Clock::now() > deadline) return false;
      DspWaitOnClientThread(50);
    }
  }

  // As the start dialog joins: the connection, the connect timer's rounds
  // until the admission, the server's route loaded, the startup data.
  bool Join(std::u16string_view nickname = u"Disp") {
    if (!BeginJoin("127.0.0.1:" + std::to_string(port_), nickname)) return false;
    if (!ApplyUntil([] { return dispatcherAdmitted.load() != 0 || clientConnected.load() == 0; }, 10000)) return false;
    if (dispatcherAdmitted.load() == 0) return false;
    RouteSessionStart start;
    start.routeIndex = joinedRoute.routeIndex;
    start.displayName = names_.at(static_cast<std::size_t>(joinedRoute.routeIndex));
    start.season = joinedRoute.season;
    start.weather = joinedRoute.weather;
    start.startHour = 12;
    if (!LoadRoute(start)) return false;
    return WaitForStartupData();
  }

  // The observer's frames of a type for a while.
  std::vector<Frame> ObserverFrames(std::uint16_t type, int forMs) {
    std::vector<Frame> frames;
    for (Frame& frame : observer_->ReadFramesFor(forMs)) {
      if (frame.type == type) frames.push_back(std::move(frame));
    }
    return frames;
  }

  testsupport::FakeConsole console_;
  testsupport::TempDir work_;
  std::vector<std::u16string> names_;
  std::uint16_t port_ = 0;
  std::unique_ptr<loopback::TestServerProcess> server_;
  std::unique_ptr<Client> observer_;
  std::vector<JunctionRecord> junctions_;
};

TEST_F(DispatcherJoin, JoinsMirrorsTheServerAndSendsCommandsItApplies) {
  // Before we join, the other dispatcher throws a junction: our startup data carries it.
  const JunctionRecord junction = junctions_.front();
  const std::uint32_t thrown = junction.branch ^ 1;
  ASSERT_TRUE(observer_->SendFrame(0x460A, BodyWriter().U32(junction.index).U32(thrown).U8(0).bytes));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  ASSERT_TRUE(Join());
  const std::u16string address = u"127.0.0.1:" + platform::FromUtf8(std::to_string(port_));
  EXPECT_EQ(console_.logLines,
            (std::vector<std::u16string>{u"Connecting to server " + address + u"...", u"Server connected",
                                         u"Маршрут: Sample Line\r\nСезон: Лето", u"\r\n Waiting for admission...",
                                         u"Loading startup data...", u"Loading complete."}));
  EXPECT_EQ(syncState.load(), 5u);
  EXPECT_EQ(controlRight.load(), 1);  // the server lets its dispatchers operate trains
  ASSERT_LT(junction.index, trackNodes.size());
  TDBNode& node = trackNodes[junction.index];
  EXPECT_EQ(node.selectedBranch, thrown);

  // Junctions as the server changes them: the other dispatcher throws it back.
  ASSERT_TRUE(observer_->SendFrame(0x460A, BodyWriter().U32(junction.index).U32(junction.branch).U8(0).bytes));
  EXPECT_TRUE(ApplyUntil([&] { return node.selectedBranch == junction.branch; }));

  // Signals: the other dispatcher sets a unit by hand; the server's
  // resulting unit state reaches both dispatchers, and ours shows it.
  ASSERT_GT(signalUnitCount, 0u);
  SignalUnit& unit = signalUnits[0];
  const std::uint16_t set = unit.aspect == 7 ? 0 : 7;
  ASSERT_TRUE(observer_->SendFrame(0x4618, BodyWriter().U32(0).U16(set).F32(0.0f).U8(1).bytes));
  std::vector<Frame> states = ObserverFrames(0x4618, 1500);
  std::optional<UnitState> last;
  for (const Frame& frame : states) {
    if (ReadUnitState(frame.body).index == 0) last = ReadUnitState(frame.body);
  }
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->aspect, set);
  EXPECT_TRUE(ApplyUntil([&] { return unit.aspect == last->aspect && unit.controlMode == last->mode; }));

  // Our commands: a junction thrown and a signal set here are applied by the
  // server, which passes them on to the other dispatcher.
  SwitchJunction(&node, static_cast<std::int32_t>(thrown), nullptr);
  const std::optional<Frame> passed = observer_->ReadFrameOfType(0x460A, 3000);
  ASSERT_TRUE(passed.has_value());
  BodyReader state(passed->body);
  EXPECT_EQ(state.U32(), junction.index);
  EXPECT_EQ(state.U32(), thrown);
  const std::uint16_t ours = set == 7 ? 0 : 7;
  SetSignalUnitAspect(&unit, ours, 1);
  states = ObserverFrames(0x4618, 1500);
  bool seen = false;
  for (const Frame& frame : states) {
    const UnitState state = ReadUnitState(frame.body);
    seen = seen || (state.index == 0 && state.aspect == ours);
  }
  EXPECT_TRUE(seen);

  // A train made here is acknowledged by the server under its own id and
  // announced to the other dispatcher; the server's change of its number
  // (asked for by the other dispatcher) comes back to us.
  MultTrain* train = AddTrainFromConsist(u"Sample Goods", kTrainStatic, 0, kTrainCold, 101, u"");
  ASSERT_NE(train, nullptr);
  train->flags |= kTrainAwaitingAck;
  ASSERT_TRUE(ApplyUntil([&] { return (train->flags & kTrainAwaitingAck) == 0; }));
  EXPECT_EQ(train->flags & kTrainRefused, 0u);
  const std::optional<Frame> announced = observer_->ReadFrameOfType(0x4607, 3000);
  ASSERT_TRUE(announced.has_value());
  EXPECT_EQ(BodyReader(announced->body).U32(), train->id);
  ASSERT_TRUE(observer_->SendFrame(
      0x4605, BodyWriter().U32(train->id).U16(kTrainStatic).U16(0).U32(202).U8(kTrainCold).bytes));
  EXPECT_TRUE(ApplyUntil([&] { return train->number == 202; }));
  EXPECT_EQ(FindTrainById(train->id, trainList), train);
}

// A route set here is a round trip to the server: the request waits for its
// answer, the setting is listed under the server's id, and the server's
// engine sets it for our train (the states come back as it moves on).
TEST_F(DispatcherJoin, ARouteSetHereIsListedAndSetByTheServer) {
  ASSERT_TRUE(Join());
  MultTrain* train = AddTrainFromConsist(u"Sample Express", kTrainTraffic, kServicePassenger, kTrainPowered, 7, u"");
  ASSERT_NE(train, nullptr);
  train->flags |= kTrainAwaitingAck;
  ASSERT_TRUE(ApplyUntil([&] { return (train->flags & kTrainAwaitingAck) == 0; }));
  ASSERT_TRUE(TrainPlaceAtReset(*train, testfixture::PositionOnNode(2, 100, 0)));
  ASSERT_TRUE(TrainPutOnTrack(*train));
  ASSERT_TRUE(observer_->ReadFrameOfType(0x4606, 3000).has_value());  // the server has placed it

  MultRouteSetting* setting = SampleRouteSetting(2, train);  // South => 2
  ASSERT_NE(setting, nullptr);
  ASSERT_TRUE(AddRouteSetting(setting, false));
  const std::uint32_t id = setting->id;
  EXPECT_LT(id, kClientRouteSettingIdBase);
  EXPECT_EQ(FindRouteSetting(routeSettings, id), setting);
  EXPECT_EQ(pendingRouteSetting, nullptr);
  EXPECT_TRUE(observer_->ReadFrameOfType(0x450B, 3000).has_value());
  EXPECT_TRUE(ApplyUntil([&] {
    const MultRouteSetting* listed = FindRouteSetting(routeSettings, id);
    return listed == nullptr || listed->state != kRouteSettingWaiting;
  }));
}

// A server that runs no simulation never answers; the wait for the answer
// ends with the connection, not after its 25 s.
class DispatcherJoinPausedServer : public DispatcherJoin {
 protected:
  loopback::TestServerOptions Options() const override { return {true, false}; }
};

TEST_F(DispatcherJoinPausedServer, ARouteSettingsWaitEndsWithTheConnection) {
  ASSERT_TRUE(Join());
  MultTrain* train = AddTrainFromConsist(u"Sample Express", kTrainStatic, kServicePassenger, kTrainPowered, 7, u"");
  ASSERT_NE(train, nullptr);
  std::unique_ptr<MultRouteSetting> setting(SampleRouteSetting(2, train));
  ASSERT_NE(setting, nullptr);
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    server_->Stop();
  });
  const auto start = Clock::now();
  const bool added = AddRouteSetting(setting.get(), false);
  const auto waited = Clock::now() - start;
  stopper.join();
  EXPECT_FALSE(added);
  EXPECT_EQ(setting->state, kRouteSettingAwaitingServer);
  EXPECT_EQ(FindRouteSetting(routeSettings, setting->id), nullptr);
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(clientConnected.load(), 0);
}

// The server goes while we play: the loss is logged, the console closes and
// the connection ends.
TEST_F(DispatcherJoin, AServerThatGoesEndsTheConnection) {
  ASSERT_TRUE(Join());
  console_.logLines.clear();
  EXPECT_EQ(server_->Stop(), 0);
  EXPECT_TRUE(ApplyUntil([] { return clientConnected.load() == 0; }));
  ASSERT_FALSE(console_.logLines.empty());
  EXPECT_NE(console_.logLines.front().find(u"Server down"), std::u16string::npos);
  EXPECT_EQ(console_.consoleCloses, 1);
  EXPECT_EQ(ReceiveQueue, nullptr);
}

// A nickname that the server refuses: the refusal is logged and the attempt ends.
TEST_F(DispatcherJoin, ARefusedLoginEndsTheAttempt) {
  EXPECT_FALSE(Join(u""));
  EXPECT_EQ(clientConnected.load(), 0);
  EXPECT_EQ(dispatcherAdmitted.load(), 0);
  ASSERT_FALSE(console_.logLines.empty());
  EXPECT_EQ(console_.logLines.back(), u"Failed to log in: nickname busy");
}

// The server admits us and begins the startup data, then sends no more:
// the wait gives up at its limit, sleeping rather than spinning; or it goes,
// and the wait ends with it.
class StartupWait : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SampleInstallationPresent()) GTEST_SKIP() << "sample installation absent";
    ASSERT_TRUE(OpenSampleLine());
    loaded_ = true;
    ASSERT_TRUE(BeginJoin(listener_.Address(), u"Disp"));
    ASSERT_TRUE(listener_.Accept());
    ASSERT_TRUE(listener_.Read(6 + 2 + 2 + 2 * 5).has_value());
    syncState = 2;  // the route checked: the login reply's part is tested above
    listener_.Send({0x00, 0x46, 0x06, 0x00, 0x00, 0x00});
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (dispatcherAdmitted.load() == 0 && Clock::now() < deadline) {
      DspWaitOnClientThread(50);
      NetReceive().ProcessNetPackages();
    }
    ASSERT_EQ(syncState.load(), 4u);
  }
  void TearDown() override {
    if (!loaded_) return;
    AbandonJoin();
    console_.RunPosted();
    CloseSampleLine();
  }
  static double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }

  testsupport::FakeConsole console_;
  testsupport::TestListener listener_;
  bool loaded_ = false;
};

TEST_F(StartupWait, GivesUpAtItsLimitWithoutSpinning) {
  const double cpuBefore = ThreadCpuSeconds();
  const auto start = Clock::now();
  EXPECT_FALSE(WaitForStartupData(1500));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_LT(waited, std::chrono::seconds(10));
  // A thread that slept between its rounds, not one that polled.
  EXPECT_LT(ThreadCpuSeconds() - cpuBefore, 0.5);
  EXPECT_EQ(clientConnected.load(), 1);  // the console's ticks apply the rest

  // The attempt given up (as after a failed route load): disconnected, the flags reset.
  AbandonJoin();
  EXPECT_TRUE(listener_.SeesClose());
  EXPECT_EQ(clientConnected.load(), 0);
  EXPECT_EQ(clientMode.load(), 0);
  EXPECT_EQ(dispatcherAdmitted.load(), 0);
  EXPECT_EQ(syncState.load(), 0u);
  EXPECT_EQ(controlRight.load(), 0);
}

TEST_F(StartupWait, EndsWhenTheServerGoes) {
  std::thread closer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    listener_.CloseConnection();
  });
  const auto start = Clock::now();
  EXPECT_FALSE(WaitForStartupData(20000));
  closer.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(clientConnected.load(), 0);
  EXPECT_EQ(console_.consoleCloses, 1);  // the server's going closes the console
}

}  // namespace
