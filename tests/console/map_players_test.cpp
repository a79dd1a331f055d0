// The players layer of the console map on the sample route: a player whose
// position is known shows as the person sprite at his car or where he says
// he is, below scale 1500 and while the players button is down; a frame in
// which the player list is in use, or its semaphore is held elsewhere for
// more than 300 ms, is drawn without players.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "console/console_camera.h"
#include "console/console_panel.h"
#include "console/map_renderer.h"
#include "console/qt_console_link.h"
#include "console/state/console_view.h"
#include "dispatch/trains.h"
#include "net/net_package.h"
#include "net/players.h"
#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/route_loader.h"
#include "route/signals/signal_units.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"
#include "route/track/track_queries.h"
#include "support/test_support.h"
#include "support/view_around.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// Loads the sample route into the program's globals, shows a real panel and hangs one
// fixture-owned player in the player list. The tests then change that player, the layer button or
// the list's locks and judge the result by comparing two grabbed frames, so no recorded picture is
// needed.
class MapPlayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConsoleLink(&link_);
    SetLoadReportSink([](const LoadReport&) {});
    // LoadRouteData below is passed only a file name, so the folder globals and the route context
    // are filled in first.
    mstsFolder = platform::FromUtf8(testsupport::SampleMstsFolder().string()) + u"/";
    routeFolder = mstsFolder + u"ROUTES\\SampleLine\\";
    routeContext = new RouteContext;
    routeContext->names = new RouteFileNames;
    routeContext->names->fileName = u"sampleline";
    ResetConsoleView();
    ASSERT_TRUE(LoadRouteData(u"tsection.dat"));
    ASSERT_TRUE(BuildSignalUnits());
    consoleLayers = ConsoleLayerButtons{};
    consoleLayers.btPlatf = consoleLayers.btStations = consoleLayers.btSigShow = false;
    mapHighlights = MapHighlights{};
    CreateSessionSemaphores();

    // The sprites are read from the working folder when the panel's context is made.
    const fs::path testFolder = fs::current_path();
    // The folder stays switched until the first frame has been grabbed. It is put back before the
    // asserts, because a failed ASSERT leaves SetUp at once and would strand later tests in the
    // wrong folder.
    fs::current_path(QEL_WORKDIR);
    panel_ = std::make_unique<ConsolePanel>();
    panel_->resize(kWidth, kHeight);
    panel_->show();
    const bool exposed = QTest::qWaitForWindowExposed(panel_.get());
    if (exposed) panel_->grabFramebuffer();
    fs::current_path(testFolder);
    ASSERT_TRUE(exposed);
    ASSERT_TRUE(panel_->MissingSprite().empty());

    TrackPosition on;
    on.node = &trackNodes.at(6);  // node 7, plain track
    on.nodeOffset = 75;
    ASSERT_TRUE(RebaseTrackPosition(on));
    at_ = on.position;
    SetPlayerName(player_, u"Ivan");
    player_.ready = 1;
    player_.flags = kPlayerPositionKnown;
    player_.firstPosition = at_;
    // The list points at a member of the fixture, so TearDown only unhooks it and frees nothing.
    activePlayers = &player_;
  }

  void TearDown() override {
    activePlayers = nullptr;
    playerListInUse = 0;
    // The panel goes before the signal units and the route, so that no frame can be painted from
    // freed data.
    panel_.reset();
    mapHighlights = MapHighlights{};
    consoleLayers = ConsoleLayerButtons{};
    FreeSignalUnits();
    UnloadRouteData();
    DestroyRouteContext(routeContext, true);
    routeContext = nullptr;
    mstsFolder.clear();
    routeFolder.clear();
    SetLoadReportSink(nullptr);
    ResetConsoleView();
    SetConsoleLink(nullptr);
  }

  void Focus(double scale) {
    CenterViewOn(at_);
    SetZoomAnchor(0.5f, 0.5f);
    // The factor is the current scale over the wanted one: going from 400 to 100 passes 4. Where
    // the camera stops short of a far-out scale, ViewAround sets the view instead.
    ZoomView(consoleView.scale / scale);
    if (consoleView.scale < scale) testsupport::ViewAround(at_, scale, static_cast<double>(kHeight) / kWidth);
    ASSERT_NEAR(consoleView.scale, scale, 1e-6 * scale);
  }

  QImage Draw() { return panel_->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

  // Pixels that the players layer changed around the player's point.
  int PlayerPixels() {
    consoleLayers.btPlShow = false;
    const QImage without = Draw();
    consoleLayers.btPlShow = true;
    const QImage with = Draw();
    float vx = 0;
    float vy = 0;
    WorldToView(ConsoleViewFrame(kWidth, kHeight), at_, vx, vy);
    // Maps view units from -1 to 1 into the viewport inside its 5-pixel margin. A centred player
    // has vx = vy = 0, giving 5 + 790 / 2 = 400 and 5 + 590 / 2 = 300.
    const int cx = static_cast<int>(5 + (vx + 1) / 2 * (kWidth - 10));
    const int cy = static_cast<int>(5 + (vy + 1) / 2 * (kHeight - 10));
    int changed = 0;
    // The window of 120 x 120 pixels is clipped to the image, so a point near the edge reads no
    // pixel outside it.
    for (int y = std::max(cy - 60, 0); y < std::min(cy + 60, kHeight); ++y)
      for (int x = std::max(cx - 60, 0); x < std::min(cx + 60, kWidth); ++x)
        changed += without.pixel(x, y) != with.pixel(x, y) ? 1 : 0;
    return changed;
  }

  QtConsoleLink link_;
  std::unique_ptr<ConsolePanel> panel_;
  Player player_;
  WorldPosition at_;
};

TEST_F(MapPlayersTest, APlayerShowsBelowScale1500WithThePlayersButtonDown) {
  Focus(100);
  EXPECT_GT(PlayerPixels(), 100);
  player_.flags = 0;  // position not known
  EXPECT_EQ(PlayerPixels(), 0);
  player_.flags = kPlayerPositionKnown;
  // The limit itself is already too far out: the sprite needs a scale below 1500.
  Focus(1500);
  EXPECT_EQ(PlayerPixels(), 0);
}

TEST_F(MapPlayersTest, NoPlayersWhileTheListIsInUseOrHeldElsewhereForMoreThan300Ms) {
  Focus(100);
  playerListInUse = 1;
  EXPECT_EQ(PlayerPixels(), 0);
  playerListInUse = 0;

  // This thread takes the semaphore itself and the helper gives it back. The 2000 ms leave room
  // even if both frames of PlayerPixels waited out their 300 ms.
  playerSemaphore->Wait();
  std::thread holder([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    playerSemaphore->Release();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PlayerPixels(), 0);
  // Shows that the drawing really waited for the semaphore before giving up, and did not skip the
  // players at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // After the join the semaphore is surely released, so the next frame can take it.
  holder.join();
  EXPECT_GT(PlayerPixels(), 100) << "the next frame has him again";
}

TEST_F(MapPlayersTest, APlayerIsDrawnAtTheCarHeReportsElseWhereHeSaysHeIs) {
  // With no train reported yet, the player's own firstPosition is used.
  EXPECT_EQ(PlaneDistanceSq(GetPlayerDrawPos(player_), at_), 0);
  MultTrain* train = AddTrainFromConsist(u"Sample Express", kTrainPlayer, 0, kTrainCold, 1, u"");
  ASSERT_NE(train, nullptr);
  ASSERT_GE(train->carCount, 2u);
  // Puts the second car in a tile away from the player's own point, so tile 7 and z 200 can only
  // come from that car. The reported value 1 is its zero-based index.
  train->cars[1]->position.position = {7, 8, 100, 0, 200};
  player_.reportedTrainId = train->id;
  player_.reportedValue = 1;
  const WorldPosition car = GetPlayerDrawPos(player_);
  EXPECT_EQ(car.tileX, 7);
  EXPECT_EQ(car.z, 200);
  player_.reportedValue = 99;  // no such car
  EXPECT_EQ(PlaneDistanceSq(GetPlayerDrawPos(player_), at_), 0);
  // TearDown does not free trains, so the test empties the global list itself.
  FreeTrainList(&trainList);
}

}  // namespace
