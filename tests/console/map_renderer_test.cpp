// The console map renderer on the sample route, drawn by the console panel
// under a display: pixels at points that the camera maps from known track
// positions show the track, its junction exits, the way ahead of a hovered
// junction, a station track, a route path, the trains' movement authorities,
// the junctions of waiting route settings blinking, and weather areas.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTest>
#include <cmath>
#include <functional>

#include "console/console_camera.h"
#include "console/console_panel.h"
#include "console/map_renderer.h"
#include "console/qt_console_link.h"
#include "console/state/console_view.h"
#include "dispatch/consist_files.h"
#include "dispatch/movement_authority.h"
#include "dispatch/route_settings.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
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
#include "route/track/track_queries.h"
#include "support/test_support.h"
#include "support/view_around.h"
#include "support/weather_support.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

using ColourTest = std::function<bool(const QColor&)>;

bool Near(int value, int expected) { return std::abs(value - expected) <= 8; }
ColourTest Rgb(int r, int g, int b) {
  return [=](const QColor& c) { return Near(c.red(), r) && Near(c.green(), g) && Near(c.blue(), b); };
}
const ColourTest kBlack = Rgb(0, 0, 0);
const ColourTest kGrey = Rgb(204, 204, 204);  // the clear colour 0.8
const ColourTest kGreen = Rgb(0, 255, 0);

// The sample route loaded with its signal units and stations for one test,
// shown in a console panel of 800 x 600 pixels that the camera reads.
class MapRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConsoleLink(&link_);  // the camera reads the panel's size through it
    panel_.resize(kWidth, kHeight);
    SetLoadReportSink([](const LoadReport&) {});
    mstsFolder = platform::FromUtf8(testsupport::SampleMstsFolder().string()) + u"/";
    routeFolder = mstsFolder + u"ROUTES\\SampleLine\\";
    routeContext = new RouteContext;
    routeContext->names = new RouteFileNames;
    routeContext->names->fileName = u"sampleline";
    ResetConsoleView();
    ASSERT_TRUE(LoadRouteData(u"tsection.dat"));
    ASSERT_TRUE(BuildSignalUnits());
    consoleLayers = ConsoleLayerButtons{};
    // Only the track unless a test asks for more: no sprites or names over the pixels looked at.
    consoleLayers.btPlatf = consoleLayers.btStations = consoleLayers.btSigShow = false;
    mapHighlights = MapHighlights{};
    panel_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel_));
  }

  void TearDown() override {
    mapHighlights = MapHighlights{};
    consoleLayers = ConsoleLayerButtons{};
    FreeStationList(&stationMarkers);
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

  static TDBNode* Node(std::uint32_t id) { return &trackNodes.at(id - 1); }

  static WorldPosition On(std::uint32_t node, float offset) {
    TrackPosition p;
    p.node = Node(node);
    p.nodeOffset = offset;
    EXPECT_TRUE(RebaseTrackPosition(p));
    return p.position;
  }

  static WorldPosition At(std::uint32_t node) { return SectionLocation(Node(node)->sections.at(0)); }

  // The pixel of a world point: the camera's view units inside the 5-pixel margin.
  static QPoint PixelOf(const WorldPosition& p) {
    float x = 0;
    float y = 0;
    WorldToView(ConsoleViewFrame(kWidth, kHeight), p, x, y);
    return PixelOfView(x, y);
  }

  // The pixel of a point in GL view units.
  static QPoint PixelOfView(double x, double y) {
    return QPoint(static_cast<int>(std::lround(5 + (x + 1) / 2 * (kWidth - 10) - 0.5)),
                  static_cast<int>(std::lround(5 + (y + 1) / 2 * (kHeight - 10) - 0.5)));
  }

  // Centres the view on p at the scale given.
  static void Focus(const WorldPosition& p, double scale) {
    CenterViewOn(p);
    SetZoomAnchor(0.5f, 0.5f);
    ZoomView(consoleView.scale / scale);
    // Farther out than the camera zooms on this route.
    if (consoleView.scale < scale) testsupport::ViewAround(p, scale, static_cast<double>(kHeight) / kWidth);
    ASSERT_NEAR(consoleView.scale, scale, 1e-9);
  }

  QImage Draw() { return panel_.grabFramebuffer(); }

  // Whether a pixel within radius of the point passes the test.
  static bool AnyNear(const QImage& image, const WorldPosition& p, const ColourTest& test, int radius = 2) {
    const QPoint centre = PixelOf(p);
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx) {
        const QPoint q = centre + QPoint(dx, dy);
        if (image.rect().contains(q) && test(image.pixelColor(q))) return true;
      }
    return false;
  }

  QtConsoleLink link_;
  ConsolePanel panel_;
};

TEST_F(MapRendererTest, TheFirstViewFitsTheRouteAndDrawsItsTrack) {
  ASSERT_TRUE(consoleView.scale > 0);
  const ViewFrame frame = ConsoleViewFrame(kWidth, kHeight);
  for (std::uint32_t id = 1; id <= trackNodeCount; ++id) {
    float x = 0;
    float y = 0;
    WorldToView(frame, At(id), x, y);
    EXPECT_TRUE(x >= -1.001f && x <= 1.001f && y >= -1.001f && y <= 1.001f) << "node " << id;
  }
  const QImage image = Draw();
  ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
  EXPECT_TRUE(kGrey(image.pixelColor(2, 2)));  // the margin outside the viewport
  struct Case {
    std::uint32_t node;
    float offset;
  } cases[] = {{2, 300}, {11, 200}, {13, 400}, {14, 300}, {9, 150}};
  for (const Case& c : cases)
    EXPECT_TRUE(AnyNear(image, On(c.node, c.offset), kBlack)) << c.node << " at " << c.offset;
}

TEST_F(MapRendererTest, ZoomedInTheTrackFollowsTheCamera) {
  Focus(On(7, 75), 2);  // 256 m across the panel
  QImage image = Draw();
  EXPECT_TRUE(AnyNear(image, On(7, 75), kBlack));
  EXPECT_TRUE(AnyNear(image, On(7, 140), kBlack));
  WorldPosition aside = On(7, 75);
  aside.x += 12;  // 12 m west of straight north-south track: about 37 pixels
  EXPECT_FALSE(AnyNear(image, aside, kBlack, 3));

  // Panning by 100 pixels of the panel moves the track with the mouse (the
  // viewport inside the margins is 790 of the panel's 800 pixels wide).
  const QPoint before = PixelOf(On(7, 75));
  PanView(100, 0);
  image = Draw();
  EXPECT_NEAR(PixelOf(On(7, 75)).x(), before.x() + 100 * 790.0 / 800, 1);
  EXPECT_TRUE(AnyNear(image, On(7, 75), kBlack));
  EXPECT_FALSE(AnyNear(image, aside, kBlack, 3));
}

TEST_F(MapRendererTest, TrackFadesGreenTowardTheBranchThatIsSet) {
  Focus(On(4, 60), 2);
  TDBNode* points = Node(3);  // branch 1 (set) leads to node 4, branch 0 to node 5
  ASSERT_EQ(points->selectedBranch, 1u);
  // 60 m from the points the fade has 40 of its 100 m left: green 0.4.
  QImage image = Draw();
  EXPECT_TRUE(AnyNear(image, On(4, 60), Rgb(0, 102, 0)));
  EXPECT_TRUE(AnyNear(image, On(5, 60), kBlack));
  EXPECT_FALSE(AnyNear(image, On(5, 60), Rgb(0, 102, 0)));

  points->selectedBranch = 0;
  image = Draw();
  EXPECT_TRUE(AnyNear(image, On(5, 60), Rgb(0, 102, 0)));
  EXPECT_FALSE(AnyNear(image, On(4, 60), Rgb(0, 102, 0)));

  consoleLayers.btJuncExit = false;
  image = Draw();
  EXPECT_TRUE(AnyNear(image, On(5, 60), kBlack));
  EXPECT_FALSE(AnyNear(image, On(5, 60), Rgb(0, 102, 0)));
  points->selectedBranch = 1;
}

TEST_F(MapRendererTest, HoveredJunctionShowsTheWayAheadUpToACarOrAPointsSetAgainst) {
  consoleLayers.btJuncExit = false;
  Focus(On(4, 125), 3);  // 384 m across: both points in view
  mapHighlights.hoveredJunction = Node(3);
  QImage image = Draw();
  EXPECT_TRUE(AnyNear(image, On(4, 125), kGreen));
  EXPECT_TRUE(AnyNear(image, At(3), kGreen, 0));  // the 10-pixel point
  EXPECT_FALSE(AnyNear(image, On(5, 125), kGreen));

  // A car on node 4 ends the way ahead at it.
  TrackPosition carPosition;
  carPosition.node = Node(4);
  carPosition.nodeOffset = 150;
  OccupancyLink car;
  car.position = &carPosition;
  car.node = Node(4);
  Node(4)->occupants = &car;
  image = Draw();
  EXPECT_TRUE(AnyNear(image, On(4, 100), kGreen));
  EXPECT_FALSE(AnyNear(image, On(4, 200), kGreen));
  Node(4)->occupants = nullptr;

  // The walk meets the north points from branch 0; set to branch 1 they end it in yellow.
  Node(6)->selectedBranch = 1;
  image = Draw();
  EXPECT_TRUE(AnyNear(image, On(4, 200), kGreen));
  EXPECT_TRUE(AnyNear(image, At(6), Rgb(255, 255, 0), 0));
  EXPECT_FALSE(AnyNear(image, On(7, 50), kGreen));
  Node(6)->selectedBranch = 0;
}

TEST_F(MapRendererTest, TrainPathsRunFromTheLeadingEndToTheEndOfTheAuthority) {
  consoleLayers.btJuncExit = false;
  consoleLayers.btShowTrains = false;
  MultTrain* train = AddTrainFromConsist(u"Sample Shunter", kTrainTraffic, 0, kTrainCold, 1, u"");
  ASSERT_NE(train, nullptr);
  TrackPosition tail;
  tail.node = Node(4);
  tail.nodeOffset = 20;
  ASSERT_TRUE(RebaseTrackPosition(tail));
  ASSERT_TRUE(TrainPlaceAtReset(*train, tail));
  ASSERT_TRUE(TrainPutOnTrack(*train));
  TrackPosition target;
  target.node = Node(7);
  target.nodeOffset = 100;
  ASSERT_TRUE(RebaseTrackPosition(target));
  SetTrainPath(*train, target, true, false, false);
  ASSERT_TRUE(train->path);
  Focus(On(4, 200), 3);
  consoleLayers.btTrPaths = false;
  EXPECT_FALSE(AnyNear(Draw(), On(4, 150), kGreen));
  consoleLayers.btTrPaths = true;
  const std::int32_t blink = MapBlinkCounter();
  const QImage image = Draw();
  EXPECT_EQ(MapBlinkCounter(), (blink + 1) % 19);
  EXPECT_TRUE(AnyNear(image, On(4, 150), kGreen));
  EXPECT_TRUE(AnyNear(image, On(7, 60), kGreen));
  EXPECT_FALSE(AnyNear(image, On(7, 140), kGreen)) << "beyond the end";
  EXPECT_FALSE(AnyNear(image, On(4, 10), kGreen)) << "behind the train";
  FreeTrainList(&trainList);
}

TEST_F(MapRendererTest, StationTrackRoutePointDrawsTheTrackBetweenItsEnds) {
  consoleLayers.btJuncExit = false;
  Focus(On(4, 125), 3);
  QELRoutePoint point;
  point.type = kRoutePointStationTrack;
  point.point1.node = Node(4);
  point.point1.nodeOffset = 50;
  point.point1.direction = 0;  // the second end lies further along the node
  ASSERT_TRUE(RebaseTrackPosition(point.point1));
  point.point2.node = Node(4);
  point.point2.nodeOffset = 200;
  ASSERT_TRUE(RebaseTrackPosition(point.point2));
  mapHighlights.highlightedRoutePoint = &point;
  const ColourTest stationTrack = Rgb(77, 255, 77);
  const QImage image = Draw();
  EXPECT_TRUE(AnyNear(image, On(4, 125), stationTrack));
  EXPECT_FALSE(AnyNear(image, On(4, 30), stationTrack));
  EXPECT_FALSE(AnyNear(image, On(4, 230), stationTrack));
  EXPECT_TRUE(AnyNear(image, On(4, 230), kBlack));
}

TEST_F(MapRendererTest, RoutePathFollowsItsJunctionsAndShowsWhereItBreaks) {
  consoleLayers.btJuncExit = false;
  QELRoutePoint start;
  start.type = kRoutePointExit;
  start.point1.node = Node(2);
  start.point1.nodeOffset = 550;
  ASSERT_TRUE(RebaseTrackPosition(start.point1));
  QELRoutePoint end;
  end.type = kRoutePointExit;
  end.point1.node = Node(11);
  end.point1.nodeOffset = 60;
  ASSERT_TRUE(RebaseTrackPosition(end.point1));
  QELTrainRoute route;
  route.start = &start;
  route.end = &end;
  auto junctionPoint = [](TDBNode* junction, std::uint32_t branch) {
    TrackPosition p;
    p.node = junction;
    p.sectionIndex = branch;
    return p;
  };
  QELTrainRoutePath path;
  path.route = &route;
  path.points = {junctionPoint(Node(3), 0), junctionPoint(Node(6), 1), junctionPoint(Node(8), 1)};
  path.pointCount = 3;
  mapHighlights.highlightedRoutePath = &path;
  const ColourTest routeColour = Rgb(255, 0, 230);

  // The whole path: from its start to its end point, and no further.
  Focus(On(4, 225), 10);
  QImage image = Draw();
  EXPECT_TRUE(AnyNear(image, On(2, 600), routeColour));
  EXPECT_FALSE(AnyNear(image, On(2, 500), routeColour));
  EXPECT_TRUE(AnyNear(image, On(2, 500), kBlack));
  EXPECT_TRUE(AnyNear(image, On(7, 75), routeColour));
  EXPECT_TRUE(AnyNear(image, On(11, 30), routeColour));
  EXPECT_FALSE(AnyNear(image, On(11, 120), routeColour));
  EXPECT_TRUE(AnyNear(image, On(11, 120), kBlack));

  // Between the platforms it takes branch 0 as stored, though the points are set to 1.
  Focus(On(4, 125), 3);
  image = Draw();
  EXPECT_TRUE(AnyNear(image, On(5, 125), routeColour));
  EXPECT_FALSE(AnyNear(image, On(4, 125), routeColour));

  // Without the north points' record the path breaks there: a red point, nothing beyond.
  path.points = {junctionPoint(Node(3), 0), junctionPoint(Node(8), 1)};
  path.pointCount = 2;
  image = Draw();
  EXPECT_TRUE(AnyNear(image, On(5, 125), routeColour));
  EXPECT_TRUE(AnyNear(image, At(6), Rgb(255, 0, 0), 0));
  Focus(On(4, 225), 10);
  image = Draw();
  EXPECT_FALSE(AnyNear(image, On(7, 75), routeColour));
}

// Signal labels are white boxes with alpha 0.7, 0.21 for a signal that is
// not a normal one (its colour's alpha 0.3), shown below scale 60.
TEST_F(MapRendererTest, SignalLabelsShowBelowScale60AndFadeForOtherSignals) {
  consoleLayers.btSigShow = true;
  auto unitOfHead = [](std::uint32_t id) { return static_cast<SignalItem*>(trackItems.at(id).get())->signalUnit; };
  SignalUnit* home = unitOfHead(5);     // sample_home: normal
  SignalUnit* distant = unitOfHead(3);  // sample_dist: distant
  ASSERT_EQ(home->mainFunctionType, 1);
  ASSERT_NE(distant->mainFunctionType, 1);
  GetSignalData(home)->name = u"Н1";
  GetSignalData(distant)->name = u"Д";
  // A pixel in the label's left part, clear of its text: the box runs from
  // the sprite corner (head - (0.025, 0.05)) 0.05 u wide and 0.02 u / a up.
  const double u = 1041.0 / kWidth;
  const double a = static_cast<double>(kHeight) / kWidth;
  auto labelPixel = [&](const SignalUnit* unit) {
    float x = 0;
    float y = 0;
    WorldToView(ConsoleViewFrame(kWidth, kHeight), ItemLocation(*unit->heads[0]), x, y);
    return PixelOfView(x - 0.025 + 0.1 * 0.05 * u, y - 0.05 - 0.5 * 0.02 * u / a);
  };
  Focus(On(2, 450), 10);
  QImage image = Draw();
  EXPECT_TRUE(Rgb(240, 240, 240)(image.pixelColor(labelPixel(home))));     // 0.7 white over 0.8 grey
  EXPECT_TRUE(Rgb(215, 215, 215)(image.pixelColor(labelPixel(distant))));  // 0.21 white

  Focus(On(2, 450), 60);
  image = Draw();
  EXPECT_FALSE(Rgb(240, 240, 240)(image.pixelColor(labelPixel(home))));
  EXPECT_FALSE(Rgb(215, 215, 215)(image.pixelColor(labelPixel(distant))));
}

// A station's name shows while the scale is below 300 per platform item:
// "Central" has four.
TEST_F(MapRendererTest, StationNamesShowBelowTheirPlatformsScale) {
  consoleLayers.btStations = true;
  const StationMarker* central = stationMarkers;
  while (central && central->name != u"Central") central = central->next;
  ASSERT_NE(central, nullptr);
  ASSERT_EQ(central->platformCount, 4u);
  // Dark pixels where the name starts: 0.03 right of and above the marker.
  auto namePixels = [&](const QImage& image) {
    float x = 0;
    float y = 0;
    WorldToView(ConsoleViewFrame(kWidth, kHeight), central->position, x, y);
    const QPoint origin = PixelOfView(x + 0.03, y - 0.03);
    int dark = 0;
    for (int py = origin.y() - 16; py <= origin.y() + 2; ++py)
      for (int px = origin.x(); px <= origin.x() + 60; ++px)
        if (image.rect().contains(px, py) && kBlack(image.pixelColor(px, py))) ++dark;
    return dark;
  };
  Focus(central->position, 1100);
  EXPECT_GT(namePixels(Draw()), 10);
  Focus(central->position, 1300);
  EXPECT_EQ(namePixels(Draw()), 0);
}

// The trains' paths in green from their leading end to the end of their
// authority; the junctions of every path of a waiting route setting in red,
// two frames on and two off, the blink standing still while the layer is off.
TEST_F(MapRendererTest, TrainPathsAndTheWaitingRouteSettingsBlinking) {
  consoleLayers.btJuncExit = false;
  InstallTrainQueries();
  auto* train = new MultTrain;
  train->list = &trainList;
  auto car = std::make_unique<MultWagon>();
  car->length = 20;
  TrainAppendCar(*train, std::move(car));
  TrainComputeCarOffsets(*train);
  TrainListAppend(train);
  TrackPosition tail;
  tail.node = Node(2);
  tail.nodeOffset = 100;
  ASSERT_TRUE(RebaseTrackPosition(tail));
  ASSERT_TRUE(TrainPlaceAtReset(*train, tail));
  ASSERT_TRUE(TrainPutOnTrack(*train));
  TrackPosition target = tail;
  target.nodeOffset = 400;
  ASSERT_TRUE(RebaseTrackPosition(target));
  SetTrainPath(*train, target, true, false, false);
  ASSERT_TRUE(train->path != nullptr);

  QELTrainRoute* route = NewTrainRoute(trainRoutes, true);
  QELTrainRoutePath* path = NewTrainRoutePath(trainRoutePaths, true);
  path->route = route;
  TrackPosition point;
  point.node = Node(3);
  path->points.push_back(point);
  path->pointCount = 1;
  auto* waiting = new MultRouteSetting;
  waiting->route = route;
  routeSettings = waiting;

  Focus(On(2, 400), 6);
  const ColourTest red = Rgb(255, 0, 0);
  consoleLayers.btTrPaths = false;
  const std::int32_t still = MapBlinkCounter();
  QImage image = Draw();
  EXPECT_EQ(MapBlinkCounter(), still);
  EXPECT_FALSE(AnyNear(image, On(2, 250), kGreen));
  EXPECT_FALSE(AnyNear(image, At(3), red, 1));

  consoleLayers.btTrPaths = true;
  int redFrames = 0;
  for (int frame = 0; frame < 4; ++frame) {
    const bool on = (MapBlinkCounter() / 2) % 2 == 1;
    image = Draw();
    EXPECT_TRUE(AnyNear(image, On(2, 250), kGreen)) << frame;
    EXPECT_FALSE(AnyNear(image, On(2, 500), kGreen)) << frame;
    EXPECT_EQ(AnyNear(image, At(3), red, 1), on) << frame;
    redFrames += on ? 1 : 0;
  }
  EXPECT_EQ(redFrames, 2);
  // A set route's junctions do not blink; the train in path mode shows no
  // authority (its path mode's own way ends at its head, where its cursor stands).
  waiting->state = kRouteSettingSet;
  mapHighlights.pathTrain = train;
  mapHighlights.cursorPosition = train->head;
  for (int frame = 0; frame < 4; ++frame) {
    image = Draw();
    EXPECT_FALSE(AnyNear(image, At(3), red, 1)) << frame;
    EXPECT_FALSE(AnyNear(image, On(2, 250), kGreen)) << frame;
  }
  mapHighlights = MapHighlights{};

  FreeRouteSettingList(routeSettings);
  FreeTrainList(&trainList);
  ClearRouteData();
}

// East of all the sample's track: file X 1000, Z 0 in tile (-1, 0), moved by metres east and north.
WorldPosition EastOfTheTrack(double east, double north) {
  WorldPosition p;
  p.tileX = -1;
  p.x = static_cast<float>(-1000 - east);
  p.z = static_cast<float>(north);
  return p;
}

TEST_F(MapRendererTest, WeatherAreasShowTheirDiscInsideTheFadeRingWhileTheLayerIsOn) {
  // Grey under the disc (alpha 0.2) and the fade ring (0.4) of (0.1, 0.1, 0.5).
  const ColourTest kDisc = Rgb(111, 111, 164);
  const ColourTest kRing = Rgb(133, 133, 173);
  testsupport::WeatherListScope list;
  auto* area = new MultWeatherArea;
  area->radius = 0.2f;  // the ring reaches 1.224 km
  area->tileX = -1;
  area->x = -1000;
  AppendWeatherArea(area, weatherAreas);
  auto* global = new MultWeatherArea;  // never drawn
  global->startMode = kWeatherStartOnTime;
  global->radius = 5;
  AppendWeatherArea(global, weatherAreas);
  Focus(EastOfTheTrack(0, 0), 30);

  QImage image = Draw();
  EXPECT_TRUE(AnyNear(image, EastOfTheTrack(0, 40), kGrey, 0)) << "the layer's button is up";
  consoleLayers.btWeather = true;
  image = Draw();
  EXPECT_TRUE(AnyNear(image, EastOfTheTrack(0, 40), kDisc, 0));
  EXPECT_TRUE(AnyNear(image, EastOfTheTrack(-150, -100), kDisc, 0));
  EXPECT_TRUE(AnyNear(image, EastOfTheTrack(600, 0), kRing, 0));
  EXPECT_TRUE(AnyNear(image, EastOfTheTrack(0, -1100), kRing, 0));
  EXPECT_TRUE(AnyNear(image, EastOfTheTrack(1400, 0), kGrey, 0));

  // The area being placed follows the pointer while it has no cursor.
  mapHighlights.placingWeatherArea = area;
  mapHighlights.savedPosition.position = EastOfTheTrack(0, 900);
  image = Draw();
  EXPECT_TRUE(AnyNear(image, EastOfTheTrack(0, 940), kDisc, 0));
  EXPECT_TRUE(AnyNear(image, EastOfTheTrack(0, 40), kRing, 0)) << "not also at its own place";
  mapHighlights.cursorPosition.position = EastOfTheTrack(0, -900);
  image = Draw();
  EXPECT_TRUE(AnyNear(image, EastOfTheTrack(0, -860), kDisc, 0));
  EXPECT_TRUE(AnyNear(image, EastOfTheTrack(0, 940), kGrey, 0)) << "the pointer's place is left";
}

}  // namespace
