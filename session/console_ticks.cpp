#include "session/console_ticks.h"

#include <string>

#include "dispatch/game_clock.h"
#include "dispatch/net_receive_link.h"
#include "dispatch/route_setting_engine.h"
#include "dispatch/route_settings.h"
#include "dispatch/session_state.h"
#include "dispatch/simulation.h"
#include "dispatch/train_graph_log.h"
#include "dispatch/train_monitor.h"
#include "dispatch/weather_areas.h"
#include "net/session_messages.h"
#include "net/startup_data.h"
#include "platform/tick.h"
#include "route/msts/console_link.h"
#include "route/msts/string_utils.h"
#include "route/route_loader.h"
#include "route/signals/signal_units.h"
#include "session/auto_save.h"

namespace {

// A stall of the GUI thread (a modal dialog, a long save) counts as one second at most.
constexpr float kMaxTickSeconds = 1.0f;
constexpr std::uint32_t kRingPeriodMs = 20000;
constexpr std::uint32_t kClockBroadcastPeriodMs = 300000;

// Returns the game time elapsed, in seconds.
float AdvanceGameClock() {
  const std::uint32_t now = platform::GetTickCount();
  float dt = static_cast<float>((now - lastTickTime) * 0.001);
  if (dt > kMaxTickSeconds) dt = kMaxTickSeconds;
  lastTickTime = now;
  SetGameClock(gameClock + dt);
  std::u16string text;
  FormatTime(gameClockTotal, text, true);
  Console().ShowGameTime(text);
  return dt;
}

// The players' clocks drift from the server's; every five minutes they get it again.
void BroadcastClockWhenDue() {
  if (lastTickTime - lastClockSendTime <= kClockBroadcastPeriodMs) return;
  SendGameClock();
  lastClockSendTime = lastTickTime;
}

void RingWhenAlarmed() {
  if (ringAlarm.load() == 0 || lastTickTime - lastRingTime <= kRingPeriodMs) return;
  Console().PlaySound(u"Ring.wav");
  lastRingTime = lastTickTime;
}

// A thrown wide string (the range texts of the track model and others) stops
// the timer and asks whether the session goes on.
// Modal boxes run the event loop, so a tick could start inside another.
bool inTick = false;

template <typename Tick>
void Guarded(Tick tick) {
  if (inTick) return;
  inTick = true;
  struct Leave {
    ~Leave() { inTick = false; }
  } leave;
  try {
    tick();
  } catch (const std::u16string& text) {
    ConsoleLink& console = Console();
    const bool wasRunning = console.StopMainTimer();
    const int answer = console.MessageBox(text, u"Error", mb::kYesNo | mb::kIconWarning);
    if (answer == mb::kIdNo) {
      console.CloseConsole();
    } else if (wasRunning) {
      console.StartMainTimer();
    }
  }
}

// A step may close the session (a message box answered); the tick then ends.
bool SessionOpen() { return routeContext != nullptr; }

}  // namespace

void ServerTick() {
  Guarded([] {
    ConsoleLink& console = Console();
    if (!SessionOpen()) return;
    if (console.SimulationRunning()) {
      const float dt = AdvanceGameClock();
      BroadcastClockWhenDue();
      RingWhenAlarmed();
      SimulateTrains(dt);
      if (!SessionOpen()) return;
      if (routeSettings != nullptr) ProcessRouteSettings();
      // The weather drifts after the trains and the route settings have moved.
      MoveWeatherAreas(dt);
      // The train graph samples the world as this tick has moved it.
      if (GidLoggingOn()) SampleTrainGraph(dt);
      console.RepaintTrainsGrid();
    }
    if (!SessionOpen()) return;
    // While the server runs, paused or not: the players' admission and states, then the auto save.
    if (serverOn.load() != 0) {
      ProcessPlayerStates();
      AutoSaveWhenDue();
    }
    UpdateAllSignalUnits();
    console.DrawConsole();
  });
}

void DispatcherClientTick() {
  Guarded([] {
    ConsoleLink& console = Console();
    if (!SessionOpen()) return;
    if (console.SimulationRunning()) {
      const float dt = AdvanceGameClock();
      if (GidLoggingOn()) SampleTrainGraph(dt);
    }
    if (clientConnected.load() != 0) {
      NetReceive().ProcessNetPackages();
      if (!SessionOpen()) return;
      UpdateTrainMonitor();
    }
    console.RepaintTrainsGrid();
    if (!SessionOpen()) return;
    console.DrawConsole();
  });
}
