// The console's mouse on the map: the pointer measured within the drawn
// viewport, so that what is drawn under it is what is hovered; the pick
// lock; the form's buttons; the signal menu hook; and the selection handed
// to the map renderer.
#include "console/console_picking.h"

#include <gtest/gtest.h>

#include <memory>

#include "console/console_camera.h"
#include "console/map_renderer.h"
#include "console/state/console_view.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "support/fake_console.h"

namespace {

class ConsolePickingTest : public ::testing::Test {
 protected:
  ConsolePickingTest() {
    console_.panelWidth = 800;
    console_.panelHeight = 600;
    ResetConsoleView();
    ResetConsoleEditState();
    mapHighlights = MapHighlights{};
    pickLock = 0;
    SetPickingButtons(true, true);
    // The view: scale 10 centred on the origin.
    ConsoleView& v = consoleView;
    v.scale = 10;
    v.viewTopLeft.x = 640;
    v.viewTopLeft.z = 480;
    v.viewBottomRight.x = -640;
    v.viewBottomRight.z = -480;

    trackNodes.assign(1, TDBNode{});
    trackNodeCount = 1;
    TDBNode& junction = trackNodes[0];
    junction.id = 1;
    junction.type = kNodeJunction;
    junction.sections.resize(1);
    junction.outPinCount = 2;
    junction.outPins.resize(2);
    junction.inPinCount = 1;
    junction.inPins.resize(1);

    signalUnits.assign(1, SignalUnit{});
    signalData.assign(1, SignalData{});
    signalUnitCount = 1;
    head_.kind = kItemSignal;
    head_.signalUnit = &signalUnits[0];
    signalUnits[0].heads[signalUnits[0].headCount++] = &head_;
    PlaceSignal(WorldPosition{.x = 3000, .z = 3000});
  }
  ~ConsolePickingTest() override {
    ResetConsoleEditState();
    mapHighlights = MapHighlights{};
    SetSignalMenuHook(nullptr);
    pickLock = 0;
    SetPickingButtons(true, true);
    signalUnits.clear();
    signalData.clear();
    signalUnitCount = 0;
    trackNodes.clear();
    trackNodeCount = 0;
    ResetConsoleView();
  }

  TDBNode* Junction() { return &trackNodes[0]; }
  void PlaceJunction(const WorldPosition& p) {
    TrVectorSection& at = Junction()->sections[0];
    at.tileX = p.tileX;
    at.tileZ = p.tileZ;
    at.X = p.x;
    at.Z = p.z;
  }
  void PlaceSignal(const WorldPosition& p) {
    head_.rTileX = p.tileX;
    head_.rTileZ = p.tileZ;
    head_.rX = p.x;
    head_.rZ = p.z;
  }
  // The world point that the map draws at a pixel of the panel.
  WorldPosition DrawnAt(double px, double py) const {
    const ViewFrame frame = ConsoleViewFrame(console_.panelWidth, console_.panelHeight);
    // View units span the viewport inside the 5-pixel margin.
    const double vx = 2 * (px - 5) / (console_.panelWidth - 10) - 1;
    const double vy = 2 * (py - 5) / (console_.panelHeight - 10) - 1;
    WorldPosition p = frame.centre;
    p.x = static_cast<float>(p.x - vx * frame.halfW);
    p.z = static_cast<float>(p.z - vy * frame.halfH);
    NormalizePosition(p);
    float x = 0, y = 0;
    WorldToView(frame, p, x, y);
    EXPECT_NEAR(x, vx, 1e-5);
    EXPECT_NEAR(y, vy, 1e-5);
    return p;
  }
  double Fx(double px) const { return px / console_.panelWidth; }
  double Fy(double py) const { return py / console_.panelHeight; }

  testsupport::FakeConsole console_;
  SignalItem head_;
};

TEST_F(ConsolePickingTest, PointerIsMeasuredWithinTheDrawnViewport) {
  const double pixels[][2] = {{5, 5}, {795, 595}, {400, 300}, {20, 580}, {700, 40}};
  for (const auto& px : pixels) {
    SCOPED_TRACE(testing::Message() << px[0] << ", " << px[1]);
    const WorldPosition m = ConsoleMousePoint(Fx(px[0]), Fy(px[1]));
    EXPECT_LT(PlaneDistanceSq(m, DrawnAt(px[0], px[1])), 1e-4);
  }
}

TEST_F(ConsolePickingTest, WhatIsDrawnUnderThePointerIsHovered) {
  // Near a corner the margin alone moves the pointer by some 7.7 m here,
  // more than the 6.4 m junction radius at scale 10.
  PlaceJunction(DrawnAt(20, 20));
  UpdateCursorFromMouse(Fx(20), Fy(20));
  EXPECT_EQ(consoleEditState.hoveredJunction, Junction());
  EXPECT_EQ(mapHighlights.hoveredJunction, Junction());
  EXPECT_GE(console_.draws, 1);

  UpdateCursorFromMouse(Fx(400), Fy(300));
  EXPECT_EQ(consoleEditState.hoveredJunction, nullptr);
  EXPECT_EQ(mapHighlights.hoveredJunction, nullptr) << "the map forgets it too";
}

TEST_F(ConsolePickingTest, LeftClickThrowsAndRespectsTheButtonsAndThePickLock) {
  PlaceJunction(DrawnAt(300, 200));
  UpdateCursorFromMouse(Fx(300), Fy(200));
  EXPECT_TRUE(HandleConsoleLeftClick(Fx(300), Fy(200)));
  EXPECT_EQ(Junction()->selectedBranch, 1u);

  // While the lock is on nothing is picked or thrown: the form pans.
  pickLock = 1;
  UpdateCursorFromMouse(Fx(600), Fy(500));
  EXPECT_EQ(consoleEditState.hoveredJunction, Junction()) << "the hover stands still";
  EXPECT_FALSE(HandleConsoleLeftClick(Fx(300), Fy(200)));
  EXPECT_EQ(Junction()->selectedBranch, 1u);
  pickLock = 0;

  // btJuncSwitch up: junctions are no longer hovered.
  SetPickingButtons(false, true);
  UpdateCursorFromMouse(Fx(300), Fy(200));
  EXPECT_EQ(consoleEditState.hoveredJunction, nullptr);
  EXPECT_FALSE(HandleConsoleLeftClick(Fx(300), Fy(200)));
  EXPECT_EQ(Junction()->selectedBranch, 1u);
}

TEST_F(ConsolePickingTest, RightClickOnASignalAsksForTheSignalMenu) {
  int calls = 0;
  SetSignalMenuHook([&](SignalUnit& unit, const SignalMenuItems& items) {
    ++calls;
    EXPECT_EQ(&unit, &signalUnits[0]);
    EXPECT_TRUE(items.aspectVisible[0]);
  });
  PlaceSignal(DrawnAt(500, 100));
  UpdateCursorFromMouse(Fx(501), Fy(101));
  ASSERT_EQ(consoleEditState.hoveredSignalUnit, &signalUnits[0]);
  EXPECT_EQ(mapHighlights.hoveredSignalUnit, &signalUnits[0]);
  EXPECT_TRUE(HandleConsoleRightClick(Fx(501), Fy(101)));
  EXPECT_EQ(calls, 1);

  // The pick lock holds the hover, and the menu opens for what it holds
  // wherever the pointer now is.
  pickLock = 1;
  UpdateCursorFromMouse(Fx(100), Fy(500));
  ASSERT_EQ(consoleEditState.hoveredSignalUnit, &signalUnits[0]);
  EXPECT_TRUE(HandleConsoleRightClick(Fx(100), Fy(500)));
  EXPECT_EQ(calls, 2);
  pickLock = 0;

  // btSig up: signals are not hovered, so the right click zooms.
  SetPickingButtons(true, false);
  UpdateCursorFromMouse(Fx(501), Fy(101));
  EXPECT_EQ(consoleEditState.hoveredSignalUnit, nullptr);
  EXPECT_FALSE(HandleConsoleRightClick(Fx(501), Fy(101)));
  EXPECT_EQ(calls, 2);
}

}  // namespace
