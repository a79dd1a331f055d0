/*
 * Opens one route as the running session and takes it down again. LoadRoute empties the world,
 * reads names and speed values from the .trk text into a fresh routeContext, then loads track data
 * and signals and sets the clock; if track data or signals fail, UnwindLoad brings routeContext
 * back to null. CloseRoute stops the threads and the connection before it frees the lists and
 * semaphores they share with the GUI thread, and ends at the start dialog. The session lives in
 * globals, and LoadRoute overwrites several list pointers without freeing them, so CloseRoute has
 * to come between two sessions.
 */
#include "session/route_session.h"

#include <cmath>
#include <string>
#include <vector>

#include "dispatch/game_clock.h"
#include "dispatch/net_receive_link.h"
#include "dispatch/route_setting_net_link.h"
#include "dispatch/route_settings.h"
#include "dispatch/session_state.h"
#include "dispatch/train_events.h"
#include "dispatch/train_graph_log.h"
#include "dispatch/train_net_link.h"
#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
#include "dispatch/weather_net_link.h"
#include "net/ban_list.h"
#include "net/dispatcher_client.h"
#include "net/game_server.h"
#include "net/net_package.h"
#include "net/player_tables.h"
#include "net/players.h"
#include "net/received_messages.h"
#include "net/route_setting_messages.h"
#include "net/signal_messages.h"
#include "net/train_messages.h"
#include "net/weather_messages.h"
#include "route/data/route_data.h"
#include "route/data/route_data_file.h"
#include "route/data/route_points.h"
#include "route/msts/block_values.h"
#include "route/msts/console_link.h"
#include "route/msts/keyword_tables.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/msts_tokenizer.h"
#include "route/msts/route_catalogue.h"
#include "route/msts/string_utils.h"
#include "route/route_loader.h"
#include "route/signals/signal_net_link.h"
#include "route/signals/signal_units.h"
#include "route/signals/station_markers.h"
#include "session/auto_save.h"

namespace {

constexpr float kDefaultRouteSpeedLimit = 33.3f;
constexpr float kDefaultTempRestrictedSpeed = 5.0f;

// The first value of a keyword block of the whole text, a speed in m/s
// unless a unit follows its digits ("35mph", "80kmh"); false when the block
// is missing or empty.
bool TrkSpeed(const std::u16string& lowerTrk, std::u16string_view keyword, float& value) {
  // value is written only when a first value is found, so a caller can put its default there
  // beforehand.
  const auto length = static_cast<std::uint32_t>(lowerTrk.size());
  std::optional<BlockRange> block = FindBlockIn(lowerTrk, keyword, BlockRange{0, length});
  if (!block) return false;
  BlockValues values(lowerTrk.data(), *block);
  if (values.AtEnd()) return false;
  const std::uint32_t first = values.Position();
  // The length runs from the first value to the end of the block, so a unit behind the digits is
  // still in reach: "80kmh" gives about 22.2 m/s.
  value = ParseValueWithUnits(lowerTrk.data() + first, block->end - first);
  return true;
}

// A string value of the .trk, searched without trimming and read within its block.
std::u16string TrkString(const std::u16string& lowerTrk, std::u16string_view keyword) {
  const auto length = static_cast<std::uint32_t>(lowerTrk.size());
  // Stays empty when the block is missing; LoadRoute relies on this to fall back to tsection.dat.
  std::u16string value;
  if (const std::optional<BlockRange> block = FindBlockIn(lowerTrk, keyword, BlockRange{0, length}, false)) {
    std::uint32_t end = block->end;
    CopyStrParam(lowerTrk.data(), nullptr, block->start, end, value);
  }
  return value;
}

int LoadError(std::u16string_view text) { return Console().MessageBox(text, u"Error", mb::kIconWarning); }

// What the route's readers reported reaches the log window once the load
// ends, one line per kind, so that a damaged route shows to the operator.
struct LoggedLoadReports {
  LoadReportTally tally;
  ~LoggedLoadReports() {
    const std::vector<std::u16string> lines = tally.Lines();
    if (lines.empty()) return;
    for (const std::u16string& line : lines) Console().LogLine(line, 0);
    Console().ShowLog();
  }
};

// A failed load leaves nothing behind for the next one.
void UnwindLoad() {
  // Signal units go before the route data, the context last. The null afterwards matters, because
  // a null routeContext is how WaitForStartupData and SaveSituation tell that no session is open.
  FreeStationList(&stationMarkers);
  FreeSignalUnits();
  UnloadRouteData();
  DestroyRouteContext(routeContext, true);
  routeContext = nullptr;
}

// Everything of the previous session is gone (CloseRoute freed it); the
// world starts empty, and what the model sends goes to the network.
void EmptyWorld() {
  Console().ResetEditState();
  SetSignalNetLink(&NetworkSignalLink());
  SetTrainNetLink(&NetworkTrainLink());
  SetRouteSettingNetLink(&NetworkRouteSettingLink());
  SetWeatherNetLink(&NetworkWeatherLink());
  SetNetReceiveLink(&NetworkReceiveLink());
  InstallTrainQueries();
  signalUnits.clear();
  signalUnitCount = 0;
  signalData.clear();
  // These pointers are dropped, not freed; with a session still open its objects would leak.
  stationMarkers = nullptr;
  trainList = nullptr;
  activePlayers = nullptr;
  playerListInUse = 0;
  ClearPlayerTables();
  ClearJunctionDefaults();
  ResetGidSampling();
  ResetAutoSaveStamp();
  routeSettings = nullptr;
  pendingRouteSetting = nullptr;
  // A dispatcher is already connected when its route loads, and messages waiting in the queues
  // belong to this session, so they are kept. A server starts with empty queues.
  if (clientConnected.load() == 0) FreeNetQueues();
}

}  // namespace

float TrkSpeedLimit(const std::u16string& lowerTrk) {
  float value = kDefaultRouteSpeedLimit;
  // The result can be ignored: without a block the default set above remains.
  TrkSpeed(lowerTrk, u"speedlimit", value);
  return value;
}

float TrkTempRestrictedSpeed(const std::u16string& lowerTrk) {
  float value = kDefaultTempRestrictedSpeed;
  // Written as !(value >= 0) because a comparison with NaN is false, so NaN takes the default just
  // as -1 does; 0 passes.
  if (!TrkSpeed(lowerTrk, u"temprestrictedspeed", value) || !(value >= 0)) value = kDefaultTempRestrictedSpeed;
  return value;
}

bool LoadRoute(const RouteSessionStart& start) {
  EmptyWorld();
  const RouteDescr* entry = GetRouteDescrAt(start.routeIndex);
  if (entry == nullptr) return false;

  routeFolder = mstsFolder + u"ROUTES\\" + entry->routeDir + u"\\";
  std::u16string trk;
  // No context exists yet at this point, so this failure needs no UnwindLoad.
  if (!ReadWholeFile(routeFolder + entry->trkFile, trk, true)) {
    LoadError(u"Failed to load trk-file");
    return false;
  }

  routeContext = new RouteContext;
  routeContext->names = new RouteFileNames;
  RouteFileNames& names = *routeContext->names;
  // Saved sessions store this path and are matched against it on loading, so its form, folder,
  // backslash, file, has to stay the same.
  names.trkPath = entry->routeDir + u"\\" + entry->trkFile;
  names.routeDir = entry->routeDir;
  names.routeId = TrkString(trk, u"routeid");
  names.displayName = start.displayName;
  names.fileName = TrkString(trk, u"filename");
  std::u16string tsectionName = TrkString(trk, u"usetsection");
  if (tsectionName.empty()) tsectionName = u"tsection.dat";
  routeSpeedLimit = TrkSpeedLimit(trk);
  tempRestrictedSpeed = TrkTempRestrictedSpeed(trk);
  routeContext->season = start.season;
  routeContext->weather = start.weather;

  // Declared ahead of the loading steps so that its destructor runs on the failing returns below
  // as well as on success.
  LoggedLoadReports reports;
  if (!LoadRouteData(tsectionName)) {
    // Unwound before the box opens, so that no half-loaded route stands behind it.
    UnwindLoad();
    LoadError(u"Failed to load route tdb");
    return false;
  }
  if (!BuildSignalUnits()) {
    UnwindLoad();
    LoadError(u"Failed to load route signals");
    return false;
  }
  // Unlike the two steps above, a failure here is only shown and the session opens without this
  // data.
  if (!LoadQelDb()) LoadError(u"Failed to load QEL route data");
  // For a dispatcher BeginJoin made the semaphores before connecting; new ones here would replace
  // those already in use by the connection.
  if (clientConnected.load() == 0) CreateSessionSemaphores();

  // Seconds since midnight: 7:30 gives 7 * 3600 + 30 * 60 = 27000.
  SetGameClock(static_cast<float>(start.startHour * 3600 + start.startMinute * 60));
  std::u16string time;
  FormatTime(gameClockTotal, time, true);
  Console().ShowGameTime(time);

  ListEnvFiles(routeFolder);
  TakeRoutePointSnapshot();
  return true;
}

void CloseRoute() {
  // The train-graph log ends with the session: its writer is joined first.
  StopGidLogThread();
  // Either flag is enough, since the thread can still be active once the server is switched off.
  if (serverOn.load() != 0 || serverThreadActive.load() != 0) StopServerThread();
  if (clientConnected.load() != 0 || clientMode.load() != 0) DspDisconnect();
  FreeStationList(&stationMarkers);
  routePointSnapshot = {};
  ClearRouteData();
  FreeTrainList(&trainList);
  RemovePlayers(activePlayers);
  ClearPlayerTables();
  ClearJunctionDefaults();
  FreeRouteSettingList(routeSettings);
  UnloadRouteData();
  FreeSignalUnits();
  // The test lets CloseRoute run after a failed load too, when the context is already gone.
  if (routeContext != nullptr) DestroyRouteContext(routeContext, true);
  routeContext = nullptr;
  SetSignalNetLink(nullptr);
  SetTrainNetLink(nullptr);
  SetRouteSettingNetLink(nullptr);
  SetWeatherNetLink(nullptr);
  SetNetReceiveLink(nullptr);
  Console().FreeConsoleGraphics();
  // The semaphores go only after the server thread and the connection have been stopped above, as
  // both use them.
  playerSemaphore.reset();
  sendQueueSemaphore.reset();
  receiveQueueSemaphore.reset();
  StoreBanListFile();
  Console().ReleaseConsoleContext();
  Console().DeleteTrainReportWindow();
  ClearEvents();
  ClearWeatherAreas();
  Console().ShowStartDialog();
}
