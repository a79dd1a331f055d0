/*
 * Sets up what frame tests draw with: a shown panel, a loaded route and a folder for pictures, all
 * working through process-wide state such as the current folder and the route globals.
 */
#include "console/console_test_panel.h"

#include <gtest/gtest.h>

#include <QTest>

#include "console/map_renderer.h"
#include "console/state/console_view.h"
#include "route/route_loader.h"
#include "route/signals/signal_units.h"

namespace testsupport {

std::unique_ptr<ConsolePanel> ShowConsolePanel(int width, int height) {
  namespace fs = std::filesystem;
  const fs::path testFolder = fs::current_path();
  fs::current_path(QEL_WORKDIR);
  auto panel = std::make_unique<ConsolePanel>();
  panel->resize(width, height);
  panel->show();
  const bool exposed = QTest::qWaitForWindowExposed(panel.get());
  // Forces a frame while the sprite folder is still current, so files opened by relative path
  // during drawing resolve there.
  if (exposed) panel->grabFramebuffer();
  fs::current_path(testFolder);
  if (!exposed) panel.reset();
  return panel;
}

// A failed ASSERT returns from this function only; the calling test runs on unless it checks
// HasFatalFailure.
void LoadConsoleRoute() {
  ResetConsoleView();
  ASSERT_TRUE(LoadRouteData(u"tsection.dat"));
  ASSERT_TRUE(BuildSignalUnits());
  consoleLayers = ConsoleLayerButtons{};
  mapHighlights = MapHighlights{};
}

std::filesystem::path ArtefactFolder() {
  const std::filesystem::path folder = std::filesystem::current_path() / "artefacts";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace testsupport
