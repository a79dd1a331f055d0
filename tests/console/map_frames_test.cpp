// Frames of the console panel on a generated route of 5,000 track nodes and
// on the sample route, each compared pixel for pixel with the frame recorded in golden/ before
// the renderer kept anything between frames. The frames follow one another
// in one panel while the view moves and zooms, junctions are thrown and
// hovered, signals change their aspects, modes and names and the layer
// buttons go up, so that whatever the renderer keeps from one frame to the
// next meets each of those changes. Every frame is also written to
// artefacts/ of the working folder.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/synthetic_route.h"
#include "console/console_camera.h"
#include "console/console_panel.h"
#include "console/console_test_panel.h"
#include "console/map_renderer.h"
#include "console/qt_console_link.h"
#include "console/state/console_view.h"
#include "dispatch/session_state.h"
#include "route/msts/load_reports.h"
#include "route/route_loader.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"
#include "route/signals/station_markers.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

class MapFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConsoleLink(&link_);
    artefacts_ = testsupport::ArtefactFolder();
    panel_ = testsupport::ShowConsolePanel(kWidth, kHeight);
    ASSERT_TRUE(panel_);
    ASSERT_TRUE(panel_->MissingSprite().empty());
  }

  static void Load(const fs::path& msts, std::u16string_view routeDir, std::u16string_view fileName) {
    UseRoute(msts, routeDir, fileName);
    SetLoadReportSink([](const LoadReport&) {});
    ASSERT_NO_FATAL_FAILURE(testsupport::LoadConsoleRoute());
    firstView_ = consoleView;
  }

  void TearDown() override {
    panel_.reset();
    editorMode = 0;
    mapHighlights = MapHighlights{};
    consoleLayers = ConsoleLayerButtons{};
    FreeStationList(&stationMarkers);
    FreeSignalUnits();
    UnloadRouteData();
    SetLoadReportSink(nullptr);
    ResetConsoleView();
    SetConsoleLink(nullptr);
  }

  // Draws the frame three times, as the first frame of a new picture, as the
  // second and as a later one, and compares each with its golden frame.
  void ExpectFrame(const char* name) {
    const std::string file = std::string("map_") + name + ".png";
    const QImage golden = QImage(QString::fromStdString((fs::path(QEL_GOLDEN_FRAMES) / file).string()))
                              .convertToFormat(QImage::Format_RGB32);
    for (int time = 1; time <= 3; ++time) {
      const QImage frame = panel_->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
      if (time == 1) frame.save(QString::fromStdString((artefacts_ / file).string()));
      ASSERT_EQ(golden.size(), frame.size()) << name;
      int differing = 0;
      QRect where;
      for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
          if (frame.pixel(x, y) != golden.pixel(x, y)) {
            ++differing;
            where |= QRect(x, y, 1, 1);
          }
      EXPECT_EQ(differing, 0) << name << ", drawn " << time << " times: pixels from (" << where.left() << ", "
                              << where.top() << ") to (" << where.right() << ", " << where.bottom() << ") differ";
    }
  }

  static void Focus(const WorldPosition& p, double scale) {
    consoleView = firstView_;
    CenterViewOn(p);
    SetZoomAnchor(0.5f, 0.5f);
    ZoomView(consoleView.scale / scale);
  }

  static SignalUnit& MiddleUnit() { return signalUnits[signalUnitCount / 2]; }
  static WorldPosition Middle() { return ItemLocation(*MiddleUnit().heads[0]); }

  // The junctions nearest the middle unit's node in the table.
  static std::vector<TDBNode*> JunctionsNearTheMiddle(std::size_t count) {
    std::vector<TDBNode*> found;
    const TDBNode* middle = MiddleUnit().heads[0]->node;
    for (TDBNode* node = const_cast<TDBNode*>(middle); node < trackNodes.data() + trackNodeCount && found.size() < count;
         ++node) {
      if (node->type == kNodeJunction) found.push_back(node);
    }
    return found;
  }

  QtConsoleLink link_;
  std::unique_ptr<ConsolePanel> panel_;
  fs::path artefacts_;
  static inline ConsoleView firstView_;
};

TEST_F(MapFramesTest, FramesOfTheGeneratedRouteStayAsRecorded) {
  const SyntheticRoute& route = SyntheticRouteOfSize(5000);
  ASSERT_NO_FATAL_FAILURE(Load(route.mstsFolder, route.routeDir, route.fileName));
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
    signalUnits[u].controlMode = u % 7 == 0 ? kSignalModeClosed : u % 7 == 1 ? kSignalModeOpen : kSignalModeAutomatic;
    if (u % 3 == 0) signalData[u].name = u"S" + std::u16string(1, static_cast<char16_t>(u'0' + u % 10));
    if (u % 5 == 0) signalData[u].flags |= kSignalDataEntrance;
  }
  for (int tick = 0; tick < 3; ++tick) UpdateAllSignalUnits();

  ExpectFrame("whole");
  Focus(Middle(), 1000);
  ExpectFrame("middle_1000");
  Focus(Middle(), 30);
  ExpectFrame("middle_30");

  for (TDBNode* junction : JunctionsNearTheMiddle(4)) SwitchJunction(junction, -1, nullptr);
  ExpectFrame("middle_30_thrown");
  UpdateAllSignalUnits();
  ExpectFrame("middle_30_ticked");

  mapHighlights.hoveredJunction = JunctionsNearTheMiddle(2).back();
  mapHighlights.hoveredSignalUnit = &MiddleUnit();
  ExpectFrame("middle_30_hovered");
  mapHighlights = MapHighlights{};
  ExpectFrame("middle_30_ticked");

  editorMode = 1;
  signalData[signalUnitCount / 2].name = u"M1";
  signalData[signalUnitCount / 2].flags |= kSignalDataEntrance;
  SetSignalUnitAspect(&MiddleUnit(), 5, 1, false);
  ExpectFrame("middle_30_edited");
  editorMode = 0;

  consoleLayers.btSigName = consoleLayers.btJuncExit = consoleLayers.btPlatf = false;
  ExpectFrame("middle_30_buttons_up");
  consoleLayers = ConsoleLayerButtons{};

  PanView(37, -21);
  ExpectFrame("middle_30_panned");
  Focus(Middle(), 3);
  ExpectFrame("middle_3");
  Focus(Middle(), 1000);
  ExpectFrame("middle_1000_ticked");
  consoleView = firstView_;
  ExpectFrame("whole_thrown");
}

// The sample line's curves, points, platforms, named signals and stations.
TEST_F(MapFramesTest, FramesOfTheSampleRouteStayAsRecorded) {
  ASSERT_NO_FATAL_FAILURE(Load(testsupport::SampleMstsFolder(), u"SampleLine", u"sampleline"));
  auto node = [](std::uint32_t id) { return &trackNodes.at(id - 1); };
  auto on = [&](std::uint32_t id, float offset) {
    TrackPosition p;
    p.node = node(id);
    p.nodeOffset = offset;
    EXPECT_TRUE(RebaseTrackPosition(p));
    return p.position;
  };
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) signalUnits[u].controlMode = kSignalModeAutomatic;
  UpdateAllSignalUnits();

  ExpectFrame("sample_whole");
  Focus(on(4, 60), 2);
  ExpectFrame("sample_points");
  node(3)->selectedBranch = 0;
  ExpectFrame("sample_points_thrown");
  mapHighlights.hoveredJunction = node(3);
  ExpectFrame("sample_points_hovered");
  mapHighlights = MapHighlights{};
  node(3)->selectedBranch = 1;
  ExpectFrame("sample_points");
  Focus(on(2, 450), 10);
  ExpectFrame("sample_signals");
  GetSignalData(&signalUnits[0])->name = u"Н1";
  ExpectFrame("sample_signals_renamed");
  Focus(on(4, 125), 3);
  ExpectFrame("sample_platforms");
  consoleView = firstView_;
  SetZoomAnchor(0.5f, 0.5f);
  ZoomView(consoleView.scale / 1100);
  ExpectFrame("sample_stations");
}

}  // namespace
