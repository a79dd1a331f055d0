// The game clock and the console's heartbeat: the clock's copies, the capped
// step, the ring, the weather's drift, what a paused server still does, and
// a tick that throws.
#include "session/console_ticks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dispatch/game_clock.h"
#include "dispatch/net_receive_link.h"
#include "dispatch/session_state.h"
#include "dispatch/weather_areas.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "platform/tick.h"
#include "route/route_loader.h"
#include "support/fake_console.h"
#include "support/weather_support.h"

namespace {

std::uint32_t now = 0;
std::uint32_t FakeNow() { return now; }

class ConsoleTicksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTickSource(&FakeNow);
    now = 0xFFFFF000u;  // close to the wrap: intervals must survive it
    SetGameClock(0);
    ResetTickBases();
    ringAlarm = 0;
    routeContext = &session_;  // a session is open
  }
  void TearDown() override {
    platform::SetTickSource(nullptr);
    ringAlarm = 0;
    routeContext = nullptr;
  }
  void TickAfter(std::uint32_t ms) {
    now += ms;
    ServerTick();
  }
  RouteContext session_;
  testsupport::FakeConsole console;
};

TEST(GameClock, DayAndTotalCopies) {
  struct Case {
    float clock;
    std::int32_t day, total;
  };
  for (const Case& c : {Case{86400.5f, 86400, 86400}, Case{86401.2f, 1, 86401}, Case{-30.0f, 86370, -30},
                        Case{86340.0f, 86340, 86340}, Case{-86400.0f, 86400, -86400}, Case{200000.0f, 27200, 200000}}) {
    SetGameClock(c.clock);
    EXPECT_EQ(gameClockDay, c.day) << c.clock;
    EXPECT_EQ(gameClockTotal, c.total) << c.clock;
  }
}

TEST_F(ConsoleTicksTest, StepsAreCappedAtOneSecondAndShownWithSeconds) {
  console.simulationRunning = true;
  SetGameClock(86340);
  TickAfter(700);
  EXPECT_FLOAT_EQ(gameClock, 86340.7f);
  TickAfter(5000);
  EXPECT_FLOAT_EQ(gameClock, 86341.7f);
  ASSERT_EQ(console.shownTimes.size(), 2u);
  EXPECT_EQ(console.shownTimes[0], u"23:59:00");
  EXPECT_EQ(console.shownTimes[1], u"23:59:01");
  // The step is the tick difference times 0.001 rounded once to f32, not a
  // product of floats (700 * 0.001f is one unit above 0.7f).
  SetGameClock(0);
  TickAfter(700);
  EXPECT_EQ(gameClock, 0.7f);
  SetGameClock(0);
  TickAfter(300);
  EXPECT_EQ(gameClock, 0.3f);
}

TEST_F(ConsoleTicksTest, PausedServerKeepsItsClockButStillRedraws) {
  TickAfter(700);
  TickAfter(700);
  EXPECT_EQ(gameClock, 0.0f);
  EXPECT_TRUE(console.shownTimes.empty());
  EXPECT_EQ(console.draws, 2);
  // Resuming resets the tick bases: the pause is not game time.
  now += 60000;
  ResetTickBases();
  console.simulationRunning = true;
  TickAfter(500);
  EXPECT_FLOAT_EQ(gameClock, 0.5f);
}

TEST_F(ConsoleTicksTest, WeatherAreasDriftByTheCappedStepOnlyWhileTheServerRuns) {
  testsupport::WeatherListScope list;
  testsupport::RecordingWeatherNet net;
  auto* area = new MultWeatherArea;
  area->id = 1;
  area->z = 100;
  area->speed = 10;  // north
  AppendWeatherArea(area, weatherAreas);
  TickAfter(700);
  EXPECT_EQ(area->z, 100) << "paused";
  console.simulationRunning = true;
  ResetTickBases();  // as resuming does
  TickAfter(700);
  EXPECT_FLOAT_EQ(area->z, 107);
  TickAfter(5000);
  EXPECT_FLOAT_EQ(area->z, 117);
  EXPECT_EQ(net.sent.size(), 2u);
  DispatcherClientTick();
  EXPECT_FLOAT_EQ(area->z, 117) << "a dispatcher client's areas come from its server";
}

TEST_F(ConsoleTicksTest, RingPlaysAtMostEveryTwentySecondsWhileRunning) {
  // The simulation clears the alarm every tick; a train held at a closed
  // entrance signal raises it again, as this stands for.
  console.onSimulationRunning = [] { ringAlarm = 1; };
  console.simulationRunning = true;
  for (int i = 0; i < 90; ++i) TickAfter(500);  // 45 s
  EXPECT_EQ(console.sounds, (std::vector<std::u16string>{u"Ring.wav", u"Ring.wav"}));
  console.simulationRunning = false;
  for (int i = 0; i < 90; ++i) TickAfter(500);
  EXPECT_EQ(console.sounds.size(), 2u);
}

TEST_F(ConsoleTicksTest, ClockGoesToThePlayersEveryFiveMinutesWhileRunning) {
  CreateSessionSemaphores();
  FreeNetQueues();
  serverOn = 1;
  auto clockMessages = [] {
    int count = 0;
    for (const NetPackage* p = SendQueue; p != nullptr; p = p->next) count += p->type == MsgGameClock ? 1 : 0;
    return count;
  };
  console.simulationRunning = true;
  for (int i = 0; i < 600; ++i) TickAfter(500);  // exactly 300 s: not yet more than the period
  EXPECT_EQ(clockMessages(), 0);
  TickAfter(500);
  ASSERT_EQ(clockMessages(), 1);
  EXPECT_EQ(SendQueue->mode, AddrAll);
  float sent = 0;
  std::memcpy(&sent, SendQueue->payload.data + 6, 4);
  EXPECT_EQ(sent, gameClock);
  for (int i = 0; i < 600; ++i) TickAfter(500);
  EXPECT_EQ(clockMessages(), 1);
  TickAfter(500);
  EXPECT_EQ(clockMessages(), 2);
  // Paused, the clock is not sent.
  console.simulationRunning = false;
  for (int i = 0; i < 1300; ++i) TickAfter(500);
  EXPECT_EQ(clockMessages(), 2);
  serverOn = 0;
  FreeNetQueues();
}

TEST_F(ConsoleTicksTest, ClientTickKeepsItsClockAndDisplayOnly) {
  console.simulationRunning = true;
  now += 400;
  DispatcherClientTick();
  EXPECT_FLOAT_EQ(gameClock, 0.4f);
  EXPECT_EQ(console.draws, 1);
}

// A connected client's tick runs the train monitor after the received
// messages, paused or not; the monitor clears the ring alarm.
TEST_F(ConsoleTicksTest, ConnectedClientTickRunsTheTrainMonitor) {
  ringAlarm = 1;
  DispatcherClientTick();
  EXPECT_TRUE(console.counters.empty());
  EXPECT_EQ(ringAlarm.load(), 1);
  clientConnected = 1;
  DispatcherClientTick();
  clientConnected = 0;
  ASSERT_EQ(console.counters.size(), 1u);
  EXPECT_EQ(console.counters[0].total, 0u);
  EXPECT_EQ(ringAlarm.load(), 0);
}

TEST_F(ConsoleTicksTest, NeverStartsInsideItselfNorRunsOnAfterTheSessionClosed) {
  console.simulationRunning = true;
  console.onSimulationRunning = [this] {
    now += 500;
    ServerTick();  // as from a modal box's event loop
  };
  TickAfter(500);
  EXPECT_FLOAT_EQ(gameClock, 1.0f);
  EXPECT_EQ(console.draws, 1);

  console.onSimulationRunning = [] { routeContext = nullptr; };
  TickAfter(500);
  EXPECT_EQ(console.draws, 1);
  routeContext = nullptr;
  console.onSimulationRunning = nullptr;
  TickAfter(500);
  DispatcherClientTick();
  EXPECT_EQ(console.draws, 1);
}

TEST_F(ConsoleTicksTest, ThrownTextAsksAndGoesOnOrClosesTheConsole) {
  console.onSimulationRunning = [] { throw std::u16string(u"Track section index out of range"); };
  struct Case {
    int answer;
    bool timerBefore;
    bool timerAfter;
    int closes;
  };
  for (const Case& c : {Case{mb::kIdYes, true, true, 0}, Case{mb::kIdYes, false, false, 0},
                        Case{mb::kIdNo, true, false, 1}}) {
    console.boxes.clear();
    console.consoleCloses = 0;
    console.timerRunning = c.timerBefore;
    console.answers = {c.answer};
    TickAfter(500);
    ASSERT_EQ(console.boxes.size(), 1u);
    EXPECT_EQ(console.boxes[0].text, u"Track section index out of range");
    EXPECT_EQ(console.boxes[0].caption, u"Error");
    EXPECT_EQ(console.boxes[0].flags, 0x34u);
    EXPECT_EQ(console.timerRunning, c.timerAfter);
    EXPECT_EQ(console.consoleCloses, c.closes);
  }
}

// Received messages are applied by the server only while its simulation runs
// (the step's first call), by a connected dispatcher client on every tick.
TEST_F(ConsoleTicksTest, ReceivedMessagesAreAppliedInTheirTicks) {
  struct Counting final : NetReceiveLink {
    Counting() { SetNetReceiveLink(this); }
    ~Counting() override { SetNetReceiveLink(nullptr); }
    void ProcessNetPackages() override { ++calls; }
    int calls = 0;
  } receive;
  TickAfter(500);
  EXPECT_EQ(receive.calls, 0);  // paused
  console.simulationRunning = true;
  TickAfter(500);
  EXPECT_EQ(receive.calls, 1);
  console.simulationRunning = false;
  now += 500;
  DispatcherClientTick();
  EXPECT_EQ(receive.calls, 1);  // not connected
  clientConnected = 1;
  now += 500;
  DispatcherClientTick();
  clientConnected = 0;
  EXPECT_EQ(receive.calls, 2);
}

}  // namespace
