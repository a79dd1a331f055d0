// The console camera's maths on consoleView, without GL: panel fractions to
// world points, zoom about the anchor, pan inside the bounds, centring, and
// world points to GL view units.
#include <gtest/gtest.h>

#include <cmath>

#include "console/console_camera.h"
#include "console/state/console_view.h"
#include "route/msts/console_link.h"
#include "route/msts/world_position.h"
#include "support/fake_console.h"

namespace {

// The camera's plane coordinates: X grows toward MSTS west, Z toward north.
double X(const WorldPosition& p) { return static_cast<double>(p.x) - 2048.0 * p.tileX; }
double Z(const WorldPosition& p) { return static_cast<double>(p.z) + 2048.0 * p.tileZ; }

WorldPosition AtXZ(double x, double z) {
  WorldPosition p;
  p.x = static_cast<float>(x);
  p.z = static_cast<float>(z);
  NormalizePosition(p);
  return p;
}

bool Normalised(const WorldPosition& p) { return p.x >= -1024 && p.x <= 1024 && p.z >= -1024 && p.z <= 1024; }

class ConsoleCameraTest : public ::testing::Test {
 protected:
  ConsoleCameraTest() {
    console.panelWidth = 800;
    console.panelHeight = 600;
    ResetConsoleView();
  }
  ~ConsoleCameraTest() override { ResetConsoleView(); }

  // A view with its top-left corner at (left, top) and bounds a few tiles out.
  void SetView(double left, double top, double scale) {
    ConsoleView& v = consoleView;
    v.scale = scale;
    v.viewTopLeft = AtXZ(left, top);
    v.viewBottomRight = AtXZ(left - 128 * scale, top - 128 * scale * aspect());
    v.boundTopLeft = AtXZ(8000, 8000);
    v.boundBottomRight = AtXZ(-8000, -8000);
  }
  double aspect() const { return static_cast<double>(console.panelHeight) / console.panelWidth; }

  // Both corners normalised and the far corner 128 * scale by 128 * scale * H / W away.
  void ExpectInvariant() const {
    const ConsoleView& v = consoleView;
    EXPECT_TRUE(Normalised(v.viewTopLeft));
    EXPECT_TRUE(Normalised(v.viewBottomRight));
    EXPECT_NEAR(X(v.viewTopLeft) - X(v.viewBottomRight), 128 * v.scale, 1e-3 * (1 + v.scale));
    EXPECT_NEAR(Z(v.viewTopLeft) - Z(v.viewBottomRight), 128 * v.scale * aspect(), 1e-3 * (1 + v.scale));
  }

  testsupport::FakeConsole console;
};

TEST_F(ConsoleCameraTest, PanelFractionsMapAcrossTheViewAndTileBorders) {
  SetView(1100, 2000, 10);  // 1280 m wide, crossing the border at X = 1024 and Z = 1024
  struct Case {
    double fx, fy;
  } cases[] = {{0, 0}, {1, 1}, {0.5, 0.5}, {0.25, 0.9}, {1, 0}};
  for (const Case& c : cases) {
    const WorldPosition p = PanelPointToWorld(c.fx, c.fy);
    EXPECT_NEAR(X(p), 1100 - c.fx * 1280, 1e-2) << c.fx << "," << c.fy;
    EXPECT_NEAR(Z(p), 2000 - c.fy * 960, 1e-2) << c.fx << "," << c.fy;
    EXPECT_TRUE(Normalised(p));
  }
}

TEST_F(ConsoleCameraTest, WorldPointsMapToViewUnitsFromCornerToCorner) {
  SetView(-3000, 500, 40);
  const ViewFrame frame = ConsoleViewFrame(800, 600);
  EXPECT_DOUBLE_EQ(frame.halfW, 64 * 40);
  EXPECT_DOUBLE_EQ(frame.halfH, 64 * 40 * 0.75);
  struct Case {
    WorldPosition p;
    float x, y;
  } cases[] = {{consoleView.viewTopLeft, -1, -1},
               {consoleView.viewBottomRight, 1, 1},
               {PanelPointToWorld(0.5, 0.5), 0, 0},
               {PanelPointToWorld(0.75, 0.25), 0.5f, -0.5f},
               {AtXZ(-3000 + 5120, 500), -3, -1}};  // one view width beyond the left edge
  for (const Case& c : cases) {
    float x = 0;
    float y = 0;
    WorldToView(frame, c.p, x, y);
    EXPECT_NEAR(x, c.x, 1e-4);
    EXPECT_NEAR(y, c.y, 1e-4);
  }
}

TEST_F(ConsoleCameraTest, ZoomKeepsTheAnchorUnderThePointer) {
  struct Case {
    double scale, factor, fx, fy, expectedScale;
  } cases[] = {
      {10, 2, 0.3, 0.8, 5},         // zoom in
      {10, 0.5, 0.9, 0.1, 20},      // zoom out
      {10, 1, 0.5, 0.5, 10},        // factor 1 changes nothing
      {0.25, 1.25, 0.5, 0.5, 0.25}, // would reach 0.2: nothing
      {0.25, 1.2, 0.5, 0.5, 0.25 / 1.2},
  };
  for (const Case& c : cases) {
    SetView(1000, 1000, c.scale);
    SetZoomAnchor(static_cast<float>(c.fx), static_cast<float>(c.fy));
    const WorldPosition anchor = consoleView.zoomAnchor;
    const WorldPosition before = consoleView.viewTopLeft;
    ZoomView(c.factor);
    EXPECT_DOUBLE_EQ(consoleView.scale, c.expectedScale) << c.scale << " / " << c.factor;
    if (c.expectedScale == c.scale) {
      EXPECT_EQ(X(consoleView.viewTopLeft), X(before));
      continue;
    }
    const WorldPosition under = PanelPointToWorld(static_cast<float>(c.fx), static_cast<float>(c.fy));
    EXPECT_NEAR(X(under), X(anchor), 1e-2);
    EXPECT_NEAR(Z(under), Z(anchor), 1e-2);
    ExpectInvariant();
  }
}

TEST_F(ConsoleCameraTest, ZoomOutIsPulledBackByWholeTilesOnlyAtTheTopLeftBound) {
  // The bounds: top-left at tile (0, 0) offsets (1000, 1000), i.e. X = Z = 1000.
  SetView(900, 900, 2);
  consoleView.boundTopLeft = AtXZ(1000, 1000);
  consoleView.boundBottomRight = AtXZ(-5000, -5000);
  SetZoomAnchor(0.5f, 0.5f);
  ZoomView(0.05);  // scale 40: 5120 m wide, the top-left corner at X = 900 - 128 + 2560
  const ConsoleView& v = consoleView;
  EXPECT_DOUBLE_EQ(v.scale, 40);
  // X 3332 would lie in tile -2; it is raised to the bound's tile 0 by whole
  // tiles, so the offset within the tile stays: 3332 - 4096 = -764.
  EXPECT_EQ(v.viewTopLeft.tileX, v.boundTopLeft.tileX);
  EXPECT_NEAR(X(v.viewTopLeft), 3332 - 4096, 1e-2);
  EXPECT_EQ(v.viewTopLeft.tileZ, v.boundTopLeft.tileZ);
  EXPECT_NEAR(X(v.viewTopLeft) - X(v.viewBottomRight), 5120, 1e-2);

  // Near the bottom-right bound nothing corrects the view.
  SetView(-4900, -4900, 2);
  consoleView.boundTopLeft = AtXZ(1000, 1000);
  consoleView.boundBottomRight = AtXZ(-5000, -5000);
  SetZoomAnchor(0.5f, 0.5f);
  ZoomView(0.05);
  EXPECT_NEAR(X(v.viewBottomRight), -4900 - 128 - 2560, 1e-2);
  ExpectInvariant();
}

// A long downward zoom drag: every motion zooms out by up to 10, and the
// scale stops at four times the one that shows the whole bounds (16 km square).
TEST_F(ConsoleCameraTest, ZoomingOutStopsAtFourTimesTheBounds) {
  struct Case {
    int width, height;
    double limit;
  } cases[] = {{800, 600, 4 * 16000 / 0.75 / 128.0},  // a wide panel: its height must show the 16 km
               {400, 600, 4 * 16000 / 128.0}};        // a tall one: its width
  for (const Case& c : cases) {
    console.panelWidth = c.width;
    console.panelHeight = c.height;
    SetView(1000, 1000, 10);
    SetZoomAnchor(0.2f, 0.7f);
    for (int motion = 0; motion < 100; ++motion) ZoomView(0.1);
    EXPECT_DOUBLE_EQ(consoleView.scale, c.limit);
    ExpectInvariant();
    ZoomView(0.5);
    EXPECT_DOUBLE_EQ(consoleView.scale, c.limit);
    ZoomView(2);  // zooming in again
    EXPECT_DOUBLE_EQ(consoleView.scale, c.limit / 2);
  }
}

TEST_F(ConsoleCameraTest, PanMovesWithTheMouseAndStopsAtTheBounds) {
  struct Case {
    int dx, dy;
    double left, top;  // expected top-left corner
  } cases[] = {
      {0, 0, 0, 0},
      {80, 0, 80 * 1280.0 / 800, 0},  // 10 * 128 / W metres a pixel
      {0, -60, 0, -60 * 1280.0 / 600},  // vertically by the panel's height
      {-1000000, 0, -7192, 0},        // far right: the top-left corner stops on the bottom-right bound
      {0, -1000000, 0, -7192},        // far down
      {1000000, 1000000, 7192, 7192}, // far left and up: on the top-left bound
  };
  for (const Case& c : cases) {
    SetView(0, 0, 10);
    // A clamped tile keeps its offset until the offset test: bounds whose
    // offsets lie at the tile's edges make that test decide every case.
    consoleView.boundTopLeft = AtXZ(7192, 7192);  // offsets -1000 in tile (-4, 4)
    consoleView.boundBottomRight = AtXZ(-7192, -7192);  // offsets 1000 in tile (4, -4)
    PanView(c.dx, c.dy);
    EXPECT_NEAR(X(consoleView.viewTopLeft), c.left, 1e-2) << c.dx << "," << c.dy;
    EXPECT_NEAR(Z(consoleView.viewTopLeft), c.top, 1e-2) << c.dx << "," << c.dy;
    ExpectInvariant();
  }
}

TEST_F(ConsoleCameraTest, CentringZoomsInOnlyFromWideViewsAndRedraws) {
  struct Case {
    double scale, expectedScale;
  } cases[] = {{400, 100}, {100, 100}, {30, 30}};
  for (const Case& c : cases) {
    SetView(6000, 6000, c.scale);
    const int draws = console.draws;
    const WorldPosition target = AtXZ(-1500.5, 2222.25);
    CenterViewOn(target);
    EXPECT_DOUBLE_EQ(consoleView.scale, c.expectedScale);
    const WorldPosition centre = PanelPointToWorld(0.5, 0.5);
    EXPECT_NEAR(X(centre), -1500.5, 1e-2);
    EXPECT_NEAR(Z(centre), 2222.25, 1e-2);
    ExpectInvariant();
    EXPECT_EQ(console.draws, draws + 1);
  }
}

// The first view shows the whole route in the middle of the panel, within the
// bounds that a pan holds it to, with its far corner where a pan puts it: the
// first pan moves it by the pan and nothing else.
TEST_F(ConsoleCameraTest, TheFirstViewFitsThePanelAndAPanMovesItByThePanOnly) {
  struct Case {
    const char* title;
    double left, top, right, bottom;  // the route's extent in X and Z
    double width;                     // of the first view
    double top_;                      // Z of its top edge
  } cases[] = {
      {"tall: widened", 0, 1333, -1000, 0, 1333 / 0.75, 1333},
      {"wide: centred", 0, 500, -1500, 0, 1500, 250 + 1500 * 0.75 / 2},
      // So flat that centring would lift the top edge over the bound, one tile above the route.
      {"flat: held by the bound", 0, 100, -8000, 0, 8000, 100 + 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RouteExtent extent;
    extent.topLeft = AtXZ(c.left, c.top);
    extent.bottomRight = AtXZ(c.right, c.bottom);
    extent.empty = false;
    ResetConsoleView();
    SetInitialView(extent);
    const ConsoleView first = consoleView;
    EXPECT_NEAR(first.scale, c.width / 128, 1e-6 * c.width);
    EXPECT_NEAR(Z(first.viewTopLeft), c.top_, 1e-2);
    EXPECT_NEAR(X(first.viewTopLeft) + X(first.viewBottomRight), c.left + c.right, 1e-2) << "centred in X";
    ExpectInvariant();

    PanView(0, 0);
    EXPECT_EQ(X(consoleView.viewTopLeft), X(first.viewTopLeft));
    EXPECT_EQ(Z(consoleView.viewTopLeft), Z(first.viewTopLeft));
    EXPECT_EQ(Z(consoleView.viewBottomRight), Z(first.viewBottomRight));
    PanView(-5, 0);  // toward the bottom-right bound, which is a tile away
    EXPECT_NEAR(X(consoleView.viewTopLeft), X(first.viewTopLeft) - 5 * 128 * first.scale / 800, 1e-2);
    EXPECT_NEAR(Z(consoleView.viewTopLeft), Z(first.viewTopLeft), 1e-2);
    EXPECT_NEAR(Z(consoleView.viewBottomRight), Z(first.viewBottomRight), 1e-2);
  }
}

}  // namespace
