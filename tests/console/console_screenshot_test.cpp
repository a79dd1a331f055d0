// Whole frames of the console panel with the console's sprites, on the sample
// route and on the real route when it is present: the track lies where its
// geometry says and nothing else is drawn, junctions are points, signal and
// platform sprites show in the right cells below their zoom thresholds and
// not above them. One screenshot of each route is kept in artefacts/ of the
// working folder.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/console_camera.h"
#include "console/console_panel.h"
#include "console/console_test_panel.h"
#include "console/map_renderer.h"
#include "console/qt_console_link.h"
#include "console/state/console_view.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "platform/utf16.h"
#include "route/data/route_data.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/route_loader.h"
#include "route/signals/signal_units.h"
#include "route/signals/station_markers.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"
#include "route/track/track_sections.h"
#include "support/test_support.h"
#include "support/view_around.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr double kU = 1041.0 / kWidth;
constexpr double kA = static_cast<double>(kHeight) / kWidth;
constexpr int kArrowReach = 22;  // pixels

bool Near(const QColor& c, int r, int g, int b, int tolerance = 8) {
  return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
         std::abs(c.blue() - b) <= tolerance;
}
bool Background(const QColor& c) { return Near(c, 204, 204, 204); }  // the clear colour 0.8

struct RouteCase {
  const char* name;
  fs::path (*msts)();
  const char16_t* routeDir;
  const char16_t* fileName;
  const char* artefact;
};

const RouteCase kRoutes[] = {
    {"Sample", testsupport::SampleMstsFolder, u"ROUTES\\SampleLine\\", u"sampleline", "console_sample.png"},
    {"Dk24", testsupport::Dk24Folder, u"ROUTES\\OR_DK24TEST\\", u"dk24test", "console_dk24.png"},
};

// A pixel rectangle, inclusive.
struct Box {
  int x0, y0, x1, y1;
  bool Contains(int x, int y, int margin = 0) const {
    return x >= x0 - margin && x <= x1 + margin && y >= y0 - margin && y <= y1 + margin;
  }
};

class ConsoleScreenshotTest : public ::testing::TestWithParam<RouteCase> {
 protected:
  void SetUp() override {
    const RouteCase& route = GetParam();
    const fs::path msts = route.msts();
    if (msts.empty()) GTEST_SKIP() << "the real route's fixture is absent";
    SetConsoleLink(&link_);
    SetLoadReportSink([](const LoadReport&) {});
    mstsFolder = platform::FromUtf8(msts.string()) + u"/";
    routeFolder = mstsFolder + route.routeDir;
    routeContext = new RouteContext;
    routeContext->names = new RouteFileNames;
    routeContext->names->fileName = route.fileName;
    loaded_ = true;
    ASSERT_NO_FATAL_FAILURE(testsupport::LoadConsoleRoute());
    firstView_ = consoleView;

    artefacts_ = testsupport::ArtefactFolder();
    panel_ = testsupport::ShowConsolePanel(kWidth, kHeight);
    ASSERT_TRUE(panel_);
    ASSERT_TRUE(panel_->MissingSprite().empty()) << testsupport::U8(panel_->MissingSprite());
  }

  void TearDown() override {
    panel_.reset();
    mapHighlights = MapHighlights{};
    consoleLayers = ConsoleLayerButtons{};
    if (loaded_) {
      FreeStationList(&stationMarkers);
      FreeSignalUnits();
      UnloadRouteData();
      DestroyRouteContext(routeContext, true);
      routeContext = nullptr;
      mstsFolder.clear();
      routeFolder.clear();
    }
    SetLoadReportSink(nullptr);
    ResetConsoleView();
    SetConsoleLink(nullptr);
  }

  QImage Draw() { return panel_->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

  // Only the track layer, which no button hides.
  static void TrackOnly() {
    consoleLayers = ConsoleLayerButtons{};
    consoleLayers.btPlatf = consoleLayers.btStations = consoleLayers.btSigShow = consoleLayers.btSigName = false;
    consoleLayers.btShowTrains = false;
  }

  // The whole route, as the first view shows it, at another scale about its centre.
  static void WholeRouteAt(double scale) {
    consoleView = firstView_;
    SetZoomAnchor(0.5f, 0.5f);
    if (scale != consoleView.scale) ZoomView(consoleView.scale / scale);
    ASSERT_NEAR(consoleView.scale, scale, 1e-6 * scale);
  }

  // The view of the given scale centred on the route's middle, set without
  // the camera: zooming out that far, its whole-tile clamp would push the
  // route into the top-left corner, half out of the viewport.
  static void RouteMiddleAt(double scale) {
    consoleView = firstView_;
    testsupport::ViewAround(ConsoleViewFrame(kWidth, kHeight).centre, scale, kA);
  }

  static void Focus(const WorldPosition& p, double scale) {
    consoleView = firstView_;
    CenterViewOn(p);
    SetZoomAnchor(0.5f, 0.5f);
    if (scale != consoleView.scale) ZoomView(consoleView.scale / scale);
    // Farther out than the camera zooms on this route.
    if (consoleView.scale < scale) testsupport::ViewAround(p, scale, kA);
    ASSERT_NEAR(consoleView.scale, scale, 1e-6 * scale);
  }

  static void ViewOf(const WorldPosition& p, double& x, double& y) {
    float fx = 0;
    float fy = 0;
    WorldToView(ConsoleViewFrame(kWidth, kHeight), p, fx, fy);
    x = fx;
    y = fy;
  }
  static double PixelX(double x) { return 5 + (x + 1) / 2 * (kWidth - 10); }
  static double PixelY(double y) { return 5 + (y + 1) / 2 * (kHeight - 10); }
  static QPoint PixelOf(const WorldPosition& p) {
    double x = 0;
    double y = 0;
    ViewOf(p, x, y);
    return QPoint(static_cast<int>(std::floor(PixelX(x))), static_cast<int>(std::floor(PixelY(y))));
  }

  static WorldPosition HeadPosition(const SignalUnit& unit) { return ItemLocation(*unit.heads[0]); }

  static WorldPosition NodeLocation(const TDBNode& node) { return SectionLocation(node.sections.at(0)); }

  // The pixels of the sig.ace quad of a unit: its corner 0.025 left of and
  // 0.05 above the head, 0.05 u wide and 0.05 u / a high.
  static Box SignalSpriteBox(const SignalUnit& unit) {
    double x = 0;
    double y = 0;
    ViewOf(HeadPosition(unit), x, y);
    const double left = x - 0.025;
    const double top = y - 0.05;
    return {static_cast<int>(std::floor(PixelX(left))), static_cast<int>(std::floor(PixelY(top))),
            static_cast<int>(std::ceil(PixelX(left + 0.05 * kU))),
            static_cast<int>(std::ceil(PixelY(top + 0.05 * kU / kA)))};
  }

  static std::vector<SignalUnit*> DrawnUnits() {
    std::vector<SignalUnit*> units;
    for (std::uint32_t i = 0; i < signalUnitCount; ++i)
      if (signalUnits[i].headCount > 0 && signalUnits[i].heads[0]) units.push_back(&signalUnits[i]);
    return units;
  }

  static bool InViewport(const Box& box) { return box.x0 >= 5 && box.y0 >= 5 && box.x1 < kWidth - 5 && box.y1 < kHeight - 5; }

  // The pixels that differ between two frames.
  static std::vector<QPoint> Differences(const QImage& a, const QImage& b) {
    std::vector<QPoint> out;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (a.pixel(x, y) != b.pixel(x, y)) out.emplace_back(x, y);
    return out;
  }

  // Where the track is: a mask of the pixels within radius of the track's
  // geometry, sampled every half pixel along each vector node, and of the
  // junction and end points.
  static std::vector<bool> TrackMask(int radius, std::vector<QPoint>* samples) {
    std::vector<bool> mask(static_cast<std::size_t>(kWidth) * kHeight, false);
    auto mark = [&](const QPoint& c) {
      for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
          const int x = c.x() + dx;
          const int y = c.y() + dy;
          if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) mask[static_cast<std::size_t>(y) * kWidth + x] = true;
        }
    };
    const double metresPerPixel = 128 * consoleView.scale / (kWidth - 10);
    for (std::uint32_t id = 1; id <= trackNodeCount; ++id) {
      TDBNode& node = trackNodes[id - 1];
      if (node.sections.empty()) continue;
      if (node.type != kNodeVector) {
        mark(PixelOf(NodeLocation(node)));
        continue;
      }
      const double step = std::max(0.5 * metresPerPixel, 0.05);
      for (double s = 0; s <= node.length; s += step) {
        TrackPosition p;
        p.node = &node;
        p.nodeOffset = static_cast<float>(s);
        if (!RebaseTrackPosition(p)) continue;
        const QPoint pixel = PixelOf(p.position);
        mark(pixel);
        if (samples && pixel.x() >= 8 && pixel.y() >= 8 && pixel.x() < kWidth - 8 && pixel.y() < kHeight - 8)
          samples->push_back(pixel);
      }
    }
    return mask;
  }

  static void ExpectTrackWhereTheTrackIsOnly(const QImage& image) {
    std::vector<QPoint> samples;
    const std::vector<bool> mask = TrackMask(4, &samples);
    ASSERT_FALSE(samples.empty());
    std::size_t missing = 0;
    for (const QPoint& p : samples) {
      bool drawn = false;
      for (int dy = -2; dy <= 2 && !drawn; ++dy)
        for (int dx = -2; dx <= 2 && !drawn; ++dx) drawn = !Background(image.pixelColor(p + QPoint(dx, dy)));
      if (!drawn) ++missing;
    }
    EXPECT_EQ(missing, 0u) << "of " << samples.size() << " track samples at scale " << consoleView.scale;
    std::size_t stray = 0;
    QPoint firstStray;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (!mask[static_cast<std::size_t>(y) * kWidth + x] && !Background(image.pixelColor(x, y))) {
          if (stray++ == 0) firstStray = QPoint(x, y);
        }
    EXPECT_EQ(stray, 0u) << "pixels off the track, the first at " << firstStray.x() << ", " << firstStray.y()
                         << " at scale " << consoleView.scale;
  }

  // Signal sprites: the frames with and without the signal layer differ
  // inside the sprite boxes of the units in view and, below scale 40, the
  // arrows about their heads, and nowhere else (names off).
  void ExpectSignalSpritesExactlyAtTheSignals(const char* where) {
    SCOPED_TRACE(where);
    TrackOnly();
    const QImage without = Draw();
    consoleLayers.btSigShow = true;
    const QImage with = Draw();
    const std::vector<SignalUnit*> units = DrawnUnits();
    std::vector<Box> boxes;
    for (const SignalUnit* unit : units) boxes.push_back(SignalSpriteBox(*unit));
    const std::vector<QPoint> changed = Differences(without, with);
    if (consoleView.scale >= 1500) {
      EXPECT_TRUE(changed.empty()) << changed.size() << " pixels of signal sprites at scale " << consoleView.scale;
      return;
    }
    // The arrow reaches sqrt(0.02^2 + (0.025 + 0.015 / u^2)^2) u from the
    // head, stretched by 1 / a upward: about 20 pixels either way.
    std::vector<QPoint> heads;
    if (consoleView.scale < 40)
      for (const SignalUnit* unit : units) heads.push_back(PixelOf(HeadPosition(*unit)));
    auto onArrow = [&](const QPoint& p) {
      return std::any_of(heads.begin(), heads.end(), [&](const QPoint& h) {
        return (p - h).manhattanLength() <= 2 * kArrowReach && std::abs(p.x() - h.x()) <= kArrowReach &&
               std::abs(p.y() - h.y()) <= kArrowReach;
      });
    };
    std::size_t outside = 0;
    for (const QPoint& p : changed)
      if (std::none_of(boxes.begin(), boxes.end(), [&](const Box& b) { return b.Contains(p.x(), p.y(), 1); }) &&
          !onArrow(p))
        ++outside;
    EXPECT_EQ(outside, 0u) << "changed pixels outside every sprite box at scale " << consoleView.scale;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (!InViewport(boxes[i])) continue;
      const auto inside = std::count_if(changed.begin(), changed.end(),
                                        [&](const QPoint& p) { return boxes[i].Contains(p.x(), p.y()); });
      EXPECT_GT(inside, 40) << "unit " << SignalUnitIndex(units[i]) << " at scale " << consoleView.scale;
      ++shown;
    }
    EXPECT_GT(shown, 0u) << "no sprite box wholly in view at scale " << consoleView.scale;
  }

  std::unique_ptr<ConsolePanel> panel_;
  QtConsoleLink link_;
  fs::path artefacts_;
  bool loaded_ = false;
  static inline ConsoleView firstView_;
};

TEST_P(ConsoleScreenshotTest, TrackIsDrawnWhereItLiesAndNothingElse) {
  TrackOnly();
  const double whole = firstView_.scale;
  for (double scale : {whole, whole / 4}) {
    WholeRouteAt(scale);
    const QImage image = Draw();
    EXPECT_TRUE(Background(image.pixelColor(2, 2)));  // the margin
    EXPECT_TRUE(Background(image.pixelColor(kWidth - 3, kHeight - 3)));
    ExpectTrackWhereTheTrackIsOnly(image);
  }
  // Zoomed in on each junction in turn: its 5-pixel black point.
  std::size_t junctions = 0;
  consoleLayers.btJuncExit = false;
  for (std::uint32_t id = 1; id <= trackNodeCount; ++id) {
    const TDBNode& node = trackNodes[id - 1];
    if (node.type != kNodeJunction || node.sections.empty()) continue;
    Focus(NodeLocation(node), 2);
    const QImage image = Draw();
    const QPoint centre = PixelOf(NodeLocation(node));
    int black = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) black += Near(image.pixelColor(centre + QPoint(dx, dy)), 0, 0, 0) ? 1 : 0;
    // A point centred on a pixel corner lands one pixel aside: 16 of the 25 still overlap.
    EXPECT_GE(black, 16) << "junction " << id;
    ExpectTrackWhereTheTrackIsOnly(image);
    if (++junctions == 8) break;  // a handful is enough on the real route
  }
  EXPECT_GT(junctions, 0u);
}

TEST_P(ConsoleScreenshotTest, SignalSpritesShowBelowScale1500Only) {
  ASSERT_FALSE(DrawnUnits().empty());
  // The whole route below the threshold, then at it and beyond.
  for (double scale : {std::min(firstView_.scale, 1000.0), 1499.0, 1500.0, 3000.0}) {
    RouteMiddleAt(scale);
    ExpectSignalSpritesExactlyAtTheSignals("whole route");
  }
  // Close to a few units, at the scales where names and arrows would also show.
  std::size_t focused = 0;
  for (SignalUnit* unit : DrawnUnits()) {
    for (double scale : {30.0, 200.0}) {
      Focus(HeadPosition(*unit), scale);
      ExpectSignalSpritesExactlyAtTheSignals("one unit");
    }
    if (++focused == 4) break;
  }
}

// The sig.ace cell of a unit follows its aspect (lamps) and its control mode (rim).
TEST_P(ConsoleScreenshotTest, SignalSpriteShowsTheUnitsAspectAndControlMode) {
  struct Case {
    std::uint16_t aspect;
    float mode;
    QColor lamp;  // the lamp at the cell's centre
    QColor rim;
  } cases[] = {
      {0, kSignalModeClosed, QColor(230, 30, 30), QColor(70, 70, 70)},
      {3, kSignalModeOpen, QColor(250, 205, 0), QColor(255, 255, 255)},
      {6, kSignalModeAutomatic, QColor(40, 215, 60), QColor(40, 110, 255)},
  };
  std::vector<SignalUnit*> normal;
  for (SignalUnit* unit : DrawnUnits())
    if (unit->mainFunctionType == 1) normal.push_back(unit);
  ASSERT_FALSE(normal.empty());
  SignalUnit* unit = normal.front();
  // The other units stand aside so that no sprite covers this one's.
  std::vector<std::pair<SignalUnit*, std::uint32_t>> hidden;
  for (SignalUnit* other : DrawnUnits())
    if (other != unit) hidden.emplace_back(other, std::exchange(other->headCount, 0));
  TrackOnly();
  consoleLayers.btSigShow = true;
  const std::uint16_t aspect = unit->aspect;
  const float mode = unit->controlMode;
  Focus(HeadPosition(*unit), 50);  // no arrow over the sprite
  const Box box = SignalSpriteBox(*unit);
  const QPoint centre((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
  // 13.5 of the cell's 32 texels right of its centre lies on the rim.
  const QPoint rim(static_cast<int>(std::lround(centre.x() + 13.5 / 32 * (box.x1 - box.x0))), centre.y());
  for (const Case& c : cases) {
    unit->aspect = c.aspect;
    unit->controlMode = c.mode;
    const QImage image = Draw();
    EXPECT_TRUE(Near(image.pixelColor(centre), c.lamp.red(), c.lamp.green(), c.lamp.blue(), 12))
        << "aspect " << c.aspect << ": " << image.pixelColor(centre).name().toStdString();
    EXPECT_TRUE(Near(image.pixelColor(rim), c.rim.red(), c.rim.green(), c.rim.blue(), 40))
        << "mode " << c.mode << ": " << image.pixelColor(rim).name().toStdString();
  }
  unit->aspect = aspect;
  unit->controlMode = mode;
  for (auto& [other, heads] : hidden) other->headCount = heads;
}

// Platform and siding sprites below scale 250, and none from there.
TEST_P(ConsoleScreenshotTest, PlatformSpritesShowBelowScale250) {
  const PlatformItem* platform = nullptr;
  for (const auto& item : trackItems)
    if (item && (item->kind == kItemPlatform || item->kind == kItemSiding)) {
      platform = static_cast<const PlatformItem*>(item.get());
      break;
    }
  if (!platform) GTEST_SKIP() << "no platforms";
  WorldPosition at;
  at.tileX = platform->rTileX;
  at.tileZ = platform->rTileZ;
  at.x = platform->rX;
  at.z = platform->rZ;
  for (double scale : {20.0, 249.0, 250.0, 1000.0}) {
    Focus(at, scale);
    TrackOnly();
    const QImage without = Draw();
    consoleLayers.btPlatf = true;
    const QImage with = Draw();
    const QPoint centre = PixelOf(at);
    const auto changed = Differences(without, with);
    const auto nearby = std::count_if(changed.begin(), changed.end(), [&](const QPoint& p) {
      return std::abs(p.x() - centre.x()) <= 12 && std::abs(p.y() - centre.y()) <= 18;
    });
    if (scale < 250)
      EXPECT_GT(nearby, 100) << "scale " << scale;
    else
      EXPECT_TRUE(changed.empty()) << "scale " << scale;
  }
}

// A station track's route point: the start marker in white, the end marker
// tinted like the track drawn between them (white texels show as 0.3, 1, 0.3).
TEST_P(ConsoleScreenshotTest, StationTrackEndMarkerKeepsTheTrackTint) {
  TDBNode* node = nullptr;
  for (TDBNode& n : trackNodes)
    if (n.type == kNodeVector && !n.sections.empty() && n.length >= 150) {
      node = &n;
      break;
    }
  ASSERT_NE(node, nullptr);
  QELRoutePoint point;
  point.type = kRoutePointStationTrack;
  point.point1.node = node;
  point.point1.nodeOffset = 30;
  ASSERT_TRUE(RebaseTrackPosition(point.point1));
  point.point2.node = node;
  point.point2.nodeOffset = 120;
  ASSERT_TRUE(RebaseTrackPosition(point.point2));
  TrackOnly();
  mapHighlights.highlightedRoutePoint = &point;
  WorldPosition middle;
  PositionDifference(middle, point.point2.position, point.point1.position);
  ScalePosition(middle, middle, 0.5);
  ShiftPosition(middle, point.point1.position, middle);
  NormalizePosition(middle);
  Focus(middle, 2);  // 256 m wide: both markers in view
  const QImage image = Draw();
  // The markers' centres carry the white of their symbols (start triangle, end square).
  auto count = [&](const WorldPosition& at, int r, int g, int b) {
    const QPoint centre = PixelOf(at);
    int n = 0;
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) n += Near(image.pixelColor(centre + QPoint(dx, dy)), r, g, b, 12) ? 1 : 0;
    return n;
  };
  EXPECT_GT(count(point.point1.position, 255, 255, 255), 5);
  EXPECT_EQ(count(point.point2.position, 255, 255, 255), 0);
  EXPECT_GT(count(point.point2.position, 77, 255, 77), 40);
  mapHighlights = MapHighlights{};
}

// Trains: one 12-pixel point at car 0 zoomed out (scale 100 and above), the
// outlines of their cars zoomed in, in the colour of their type, an engine
// marked inside its outline. One screenshot of each is kept.
TEST_P(ConsoleScreenshotTest, TrainsArePointsZoomedOutAndCarOutlinesZoomedIn) {
  if (std::string(GetParam().name) != "Sample") GTEST_SKIP() << "the real route's consists have no vehicles";
  MultTrain* express = AddTrainFromConsist(u"Sample Express", kTrainTraffic, 1, kTrainCold, 12, u"Express");
  MultTrain* goods = AddTrainFromConsist(u"Sample Goods", kTrainStatic, 2, kTrainCold, 3, u"");
  ASSERT_TRUE(express && goods);
  auto place = [](MultTrain& train, std::uint32_t node, float offset) {
    TrackPosition tail;
    tail.node = &trackNodes.at(node - 1);
    tail.nodeOffset = offset;
    ASSERT_TRUE(RebaseTrackPosition(tail));
    ASSERT_TRUE(TrainPlaceAtReset(train, tail));
    ASSERT_TRUE(TrainPutOnTrack(train));
  };
  place(*express, 2, 300);  // on the south approach
  place(*goods, 9, 40);     // on the goods siding
  goods->flags |= kTrainFrontAtLastCar;  // its front mark on the last car leaves car 0's clear
  TrackOnly();
  consoleLayers.btShowTrains = true;
  consoleLayers.btTrainName = false;
  const QColor traffic(178, 153, 0), stationary(153, 25, 153);
  auto count = [](const QImage& image, const QPoint& centre, int reach, const QColor& c) {
    int n = 0;
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx)
        n += Near(image.pixelColor(centre + QPoint(dx, dy)), c.red(), c.green(), c.blue()) ? 1 : 0;
    return n;
  };

  RouteMiddleAt(150);
  QImage image = Draw();
  ASSERT_TRUE(image.save(QString::fromStdString((artefacts_ / "console_trains_points.png").string()), "PNG"));
  for (const MultTrain* train : {express, goods}) {
    const QColor& colour = train == express ? traffic : stationary;
    const QPoint car0 = PixelOf(train->cars[0]->position.position);
    EXPECT_TRUE(Near(image.pixelColor(car0), colour.red(), colour.green(), colour.blue()))
        << image.pixelColor(car0).name().toStdString();
    // A 12-pixel point, whatever pixel its centre falls in.
    EXPECT_GE(count(image, car0, 8, colour), 110);
    EXPECT_LE(count(image, car0, 8, colour), 170);
  }

  // Zoomed in, 128 m across, the track running about north through the
  // cars: the second coach of the express is an outline with nothing inside
  // beside the track; the electric engine carries its mark (1, 1, 0) and the
  // goods train's diesel engine its mark (0.5, 0, 0), at 0.8 over the grey.
  Focus(express->cars[1]->position.position, 1);
  image = Draw();
  ASSERT_TRUE(image.save(QString::fromStdString((artefacts_ / "console_trains_cars.png").string()), "PNG"));
  const QPoint coach = PixelOf(express->cars[1]->position.position);
  EXPECT_TRUE(Background(image.pixelColor(coach + QPoint(5, 0))));
  EXPECT_GT(count(image, coach, 40, traffic), 150) << "the outlines of the coaches about it";
  EXPECT_GT(count(image, PixelOf(express->cars[0]->position.position), 8, QColor(245, 245, 41)), 20);
  Focus(goods->cars[0]->position.position, 1);
  image = Draw();
  const QPoint engine = PixelOf(goods->cars[0]->position.position);
  EXPECT_GT(count(image, engine, 7, QColor(143, 41, 41)), 30);
  EXPECT_GT(count(image, engine, 40, stationary), 100);

  // With the trains' button up nothing of them shows.
  consoleLayers.btShowTrains = false;
  image = Draw();
  EXPECT_EQ(count(image, engine, 7, QColor(143, 41, 41)), 0);
  EXPECT_EQ(count(image, engine, 40, stationary), 0);
  FreeTrainList(&trainList);
}

// The artefact: the whole route with the buttons as the form starts them.
TEST_P(ConsoleScreenshotTest, SavesTheWholeRoute) {
  consoleView = firstView_;
  const QImage image = Draw();
  const fs::path file = artefacts_ / GetParam().artefact;
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
  std::size_t drawn = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) drawn += Background(image.pixelColor(x, y)) ? 0 : 1;
  EXPECT_GT(drawn, 1000u);
}

void PrintTo(const RouteCase& route, std::ostream* out) { *out << route.name; }

INSTANTIATE_TEST_SUITE_P(Routes, ConsoleScreenshotTest, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

}  // namespace
