// qel-test-server WINEPREFIX ROUTE PORT [--admit-all [--train-ops]] [--run]
//
// A headless server session for loopback tests and for pointing another
// client at: it opens the route of the Wine prefix's MSTS installation whose
// folder under ROUTES is ROUTE (any letter case), turns the network server on
// at PORT with both admission queues open, and serves until it is ended;
// SIGTERM or SIGINT stop it cleanly (exit status 0). With --admit-all every
// player who logs in is admitted as the operator would admit him; with
// --train-ops as well, the dispatchers among them may operate trains. The console
// stays paused unless --run is given: the simulation then runs, and with it
// the handling of what the players send. It writes one line to standard
// output once it listens.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "dispatch/look_ahead.h"
#include "dispatch/session_state.h"
#include "net/ban_list.h"
#include "net/game_server.h"
#include "net/players.h"
#include "net/startup_data.h"
#include "platform/numbers.h"
#include "platform/registry.h"
#include "platform/tick.h"
#include "platform/utf16.h"
#include "route/msts/console_link.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_catalogue.h"
#include "session/console_ticks.h"
#include "session/route_session.h"

namespace {

constexpr char16_t kMstsKey[] = u"SOFTWARE\\Microsoft\\Microsoft Games\\Train Simulator\\1.0";
constexpr auto kTickPeriod = std::chrono::milliseconds(500);
constexpr auto kPollPeriod = std::chrono::milliseconds(50);

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

// The GUI thread of a program without windows: work posted by the network
// threads waits here until the main loop runs it.
// Message boxes and log lines go to standard error as without a console.
class HeadlessServerConsole final : public ConsoleLink {
 public:
  int MessageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) override {
    return headless_.MessageBox(text, caption, flags);
  }
  void LogLine(std::u16string_view text, std::int32_t seconds) override { headless_.LogLine(text, seconds); }
  void PlaySound(std::u16string_view) override {}
  // The pause button up.
  bool running = false;
  bool SimulationRunning() override { return running; }
  void PostToGui(std::function<void()> work) override {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(std::move(work));
    ready_.notify_one();
  }

  // Runs what was posted, waiting for it at most until the deadline.
  void RunPosted(std::chrono::steady_clock::time_point deadline) {
    std::deque<std::function<void()>> work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait_until(lock, deadline, [this] { return !posted_.empty(); });
      work.swap(posted_);
    }
    for (auto& item : work) item();
  }

 private:
  ConsoleLink& headless_ = Console();  // made before this link is installed
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> posted_;
};

std::optional<std::u16string> MstsFolderOfPrefix() {
  const std::optional<platform::RegistryKey> key = platform::RegistryKey::OpenLocalMachine(kMstsKey);
  if (!key) return std::nullopt;
  const std::optional<std::u16string> path = key->ReadString(u"Path");
  if (!path || path->empty()) return std::nullopt;
  const bool windowsPath = path->size() >= 2 && (*path)[1] == u':';
  std::optional<std::u16string> folder = windowsPath ? platform::MapWindowsPath(*path, key->Prefix()) : path;
  if (folder && folder->back() != u'\\' && folder->back() != u'/') folder->push_back(u'\\');
  return folder;
}

std::int32_t RouteIndexOfFolder(std::u16string_view folder) {
  for (std::int32_t i = 0; const RouteDescr* entry = GetRouteDescrAt(i); ++i) {
    if (platform::EqualsNoCase(entry->routeDir, folder)) return i;
  }
  return -1;
}

// As the operator admits a driver or a dispatcher from the players window
// (and allows a dispatcher to operate trains first, when asked to).
void AdmitEveryNewPlayer(bool trainOps) {
  PlayerListLock players;
  for (Player* player = activePlayers; player != nullptr; player = player->next) {
    if (player->isNew == 0 || player->loggedIn == 0 || (player->flags & kPlayerAdmit) != 0) continue;
    if (trainOps && player->kind == kPlayerKindDispatcher) player->flags |= kPlayerTrainOpsAllowed;
    AdmitPlayer(*player);
  }
}

int Usage() {
  std::fprintf(stderr, "usage: qel-test-server WINEPREFIX ROUTE PORT [--admit-all [--train-ops]] [--run]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  bool admitAll = false;
  bool trainOps = false;
  bool running = false;
  for (int i = 4; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--admit-all") {
      admitAll = true;
    } else if (option == "--train-ops") {
      trainOps = true;
    } else if (option == "--run") {
      running = true;
    } else {
      return Usage();
    }
  }
  if (trainOps && !admitAll) return Usage();
  std::int32_t port = 0;
  if (!platform::TryParseInt(platform::FromUtf8(argv[3]), port) || port < 1 || port > 65535) return Usage();
  ::setenv("WINEPREFIX", argv[1], 1);

  HeadlessServerConsole console;
  console.running = running;
  SetConsoleLink(&console);
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  const std::optional<std::u16string> folder = MstsFolderOfPrefix();
  if (!folder) {
    std::fprintf(stderr, "qel-test-server: MSTS not installed in %s\n", argv[1]);
    return 1;
  }
  mstsFolder = *folder;
  const std::vector<std::u16string> names = BuildRouteCatalogue(mstsFolder);
  const std::int32_t routeIndex = RouteIndexOfFolder(platform::FromUtf8(argv[2]));
  if (routeIndex < 0) {
    std::fprintf(stderr, "qel-test-server: no route folder %s\n", argv[2]);
    return 1;
  }
  LoadBanListFile();
  FillCurveSpeedLimits();

  serverPort = static_cast<std::uint32_t>(port);
  driverQueueOpen = 1;
  dispatcherQueueOpen = 1;
  RouteSessionStart start;
  start.routeIndex = routeIndex;
  start.displayName = names[static_cast<std::size_t>(routeIndex)];
  start.season = 1;
  start.startHour = 12;
  if (!LoadRoute(start)) return 1;
  if (!LaunchServerThread()) {
    CloseRoute();
    return 1;
  }
  std::printf("qel-test-server: serving %s on port %d\n", argv[2], port);
  std::fflush(stdout);

  auto nextTick = std::chrono::steady_clock::now();
  while (stopRequested == 0) {
    console.RunPosted(std::min(nextTick, std::chrono::steady_clock::now() + kPollPeriod));
    if (std::chrono::steady_clock::now() < nextTick) continue;
    nextTick += kTickPeriod;
    if (admitAll) AdmitEveryNewPlayer(trainOps);
    ServerTick();
  }
  StopServerThread();
  // Work that the stop posted finds nothing left to do.
  console.RunPosted(std::chrono::steady_clock::now());
  CloseRoute();
  SaveBanListAtExit();
  ClearRouteCatalogue();
  SetConsoleLink(nullptr);
  return 0;
}
