// A server session of the sample route inside the test process.
#include "net/server_session.h"

#include <string>
#include <vector>

#include "dispatch/session_state.h"
#include "net/game_server.h"
#include "net/player_menu.h"
#include "net/startup_data.h"
#include "platform/tick.h"
#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_catalogue.h"
#include "session/route_session.h"
#include "support/test_support.h"

namespace loopback {

// Static because TestTick is handed over as a plain function and has no fixture object to reach.
// Neither SetUp nor TearDown resets it, so an advance lasts into later tests of the same process.
std::atomic<std::uint32_t> ServerSession::clockOffset{0};

// The cast keeps the low 32 bits of the milliseconds, so the count wraps after about 49.7 days and
// only unsigned differences of it mean anything.
std::uint32_t ServerSession::TestTick() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) +
         clockOffset.load();
}

void ServerSession::SetUp() {
  // Before any thread of the session reads it.
  platform::SetTickSource(TestTick);
  SetLoadReportSink([](const LoadReport&) {});
  mstsFolder = platform::FromUtf8(testsupport::SampleMstsFolder().string()) + u"/";
  const std::vector<std::u16string> names = BuildRouteCatalogue(mstsFolder);
  RouteSessionStart start;
  // The index is the name's position in the catalogue just built; should the name occur twice, the
  // last one counts.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == u"Sample Line") start.routeIndex = static_cast<std::int32_t>(i);
  start.displayName = u"Sample Line";
  start.season = 1;
  start.startHour = 12;
  // A failure here leaves SetUp at once. The test body is then skipped, but TearDown still runs.
  ASSERT_TRUE(LoadRoute(start));
  port_ = FreePort();
  serverPort = port_;
  driverQueueOpen = 1;
  dispatcherQueueOpen = 1;
  ASSERT_TRUE(LaunchServerThread());
}

// The posted calls run after the route closes, so those that closing posts are run too, while the
// catalogue and folders still stand. The tick source goes back last.
void ServerSession::TearDown() {
  CloseRoute();
  console_.RunPosted();
  ClearRouteCatalogue();
  mstsFolder.clear();
  routeFolder.clear();
  driverQueueOpen = 0;
  dispatcherQueueOpen = 0;
  SetLoadReportSink(nullptr);
  platform::SetTickSource(nullptr);
}

void ServerSession::Pump() {
  console_.RunPosted();
  if (serverOn.load() != 0) ProcessPlayerStates();
}

// The checks are EXPECT, since ASSERT cannot be used in a function that returns a value. The
// client therefore comes back even after a failed step.
std::unique_ptr<Client> ServerSession::LoggedIn(std::uint16_t type, std::u16string_view name, const char* from) {
  auto client = std::make_unique<Client>(port_, from);
  EXPECT_TRUE(client->Login(type, name));
  EXPECT_TRUE(client->ReadLoginReply(3000, Pumping()).has_value()) << testsupport::U8(name);
  EXPECT_TRUE(PumpUntil([&] { return Active(name).found; })) << testsupport::U8(name);
  return client;
}

std::unique_ptr<Client> ServerSession::Admitted(std::uint16_t type, std::u16string_view name) {
  std::unique_ptr<Client> client = LoggedIn(type, name);
  // The menu must be pointed at the player before the command is given. Without an active record
  // the id would be 0.
  PlayerMenuFor(Active(name).id);
  PlayerMenuCommand(kPlayerMenuAdmit);
  EXPECT_TRUE(client->ReadFrameOfType(0x4608, 3000, Pumping()).has_value()) << testsupport::U8(name);
  EXPECT_TRUE(PumpUntil([&] { return Active(name).ready; })) << testsupport::U8(name);
  return client;
}

// Fields are copied while the lock is held, so the view stays usable after the record changes. No
// match leaves found false and id 0; of several matches the last wins.
ServerSession::PlayerView ServerSession::Active(std::u16string_view name) {
  PlayerView view;
  PlayerListLock players;
  for (const Player* player = activePlayers; player != nullptr; player = player->next) {
    if (PlayerName(*player) != name) continue;
    view.found = true;
    view.id = player->id;
    view.socket = player->socket;
    view.flags = player->flags;
    view.kind = player->kind;
    view.inGame = player->inGame != 0;
    view.ready = player->ready != 0;
    view.isNew = player->isNew != 0;
  }
  return view;
}

std::uint32_t ServerSession::PendingCount() {
  PlayerListLock players;
  return CountPlayers(pendingPlayers);
}

std::uint32_t ServerSession::ActiveCount() {
  PlayerListLock players;
  return CountPlayers(activePlayers);
}

}  // namespace loopback
