// Benchmarks of one console frame (DrawConsoleFrame, what the panel's paint
// runs) of 800 x 600 pixels into an offscreen framebuffer, with the console's
// sprites and fonts and the form's starting buttons, on the real route of the
// test fixtures and on made-up routes of 12,500 and 50,000 track nodes:
// zoomed out to the whole route (the first view), and zoomed in about the
// route's middle at scale 1000 (signal sprites shown) and 30 (their names and
// arrows too). The iteration time is one frame, glFinish included; the
// panned frames move the view each time, so that the layers' lists are made
// again for every frame.
// Needs a display (xvfb-run) and the sprites in the working folder of the
// build (QEL_WORKDIR).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <GL/gl.h>

#include "bench/synthetic_route.h"
#include "console/console_camera.h"
#include "console/map_renderer.h"
#include "console/state/console_view.h"
#include "platform/utf16.h"
#include "route/msts/console_link.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/route_loader.h"
#include "route/signals/signal_units.h"
#include "route/signals/station_markers.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

class BenchConsoleLink final : public ConsoleLink {
 public:
  int MessageBox(std::u16string_view, std::u16string_view, std::uint32_t) override { return 0; }
  void LogLine(std::u16string_view, std::int32_t) override {}
  void PlaySound(std::u16string_view) override {}
  void PostToGui(std::function<void()> work) override { work(); }
  void PanelSize(int& width, int& height) override {
    width = kWidth;
    height = kHeight;
  }
  void SetInitialView(const RouteExtent& extent) override {
    ::SetInitialView(extent);
    InvalidateMapLists();
  }
};

// The application, context and framebuffer, made once for the process.
struct OffscreenConsole {
  std::unique_ptr<QGuiApplication> application;
  std::unique_ptr<QOffscreenSurface> surface;
  std::unique_ptr<QOpenGLContext> context;
  std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
  std::string error;
};

OffscreenConsole& Offscreen() {
  static OffscreenConsole console = [] {
    OffscreenConsole c;
    static int argc = 1;
    static char name[] = "qel_bench";
    static char* argv[] = {name, nullptr};
    c.application = std::make_unique<QGuiApplication>(argc, argv);
    // The renderer draws with the fixed-function pipeline.
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    c.context = std::make_unique<QOpenGLContext>();
    c.context->setFormat(format);
    if (!c.context->create()) {
      c.error = "no OpenGL context";
      return c;
    }
    c.surface = std::make_unique<QOffscreenSurface>();
    c.surface->setFormat(c.context->format());
    c.surface->create();
    if (!c.context->makeCurrent(c.surface.get())) {
      c.error = "the OpenGL context cannot be made current";
      return c;
    }
    // With a depth buffer, as the console panel's has.
    c.framebuffer = std::make_unique<QOpenGLFramebufferObject>(kWidth, kHeight,
                                                               QOpenGLFramebufferObject::CombinedDepthStencil);
    c.framebuffer->bind();
    glClearColor(0.8f, 0.8f, 0.8f, 1);
    // The sprites are read from the working folder.
    const fs::path old = fs::current_path();
    fs::current_path(QEL_WORKDIR);
    const std::u16string missing = LoadConsoleResources();
    fs::current_path(old);
    if (!missing.empty()) c.error = "sprite missing: " + platform::ToUtf8(missing);
    return c;
  }();
  return console;
}

BenchConsoleLink benchLink;

void UnloadBenchRoute() {
  FreeStationList(&stationMarkers);
  FreeSignalUnits();
  UnloadRouteData();
}

// Loads the route a benchmark names, the real one (0) or a made-up one of
// that many nodes, with its signal units and the console's first view; kept
// loaded while the following benchmarks use the same route.
bool UseBenchRoute(benchmark::State& state, std::int64_t nodes) {
  static std::int64_t current = -1;
  if (current == nodes) return true;
  UnloadBenchRoute();
  current = -1;
  fs::path msts;
  std::u16string routeDir;
  std::u16string fileName;
  if (nodes == 0) {
    msts = QEL_DK24_FOLDER;
    if (!fs::exists(msts / "ROUTES" / "OR_DK24TEST")) {
      state.SkipWithError("the dk24test fixture is absent");
      return false;
    }
    routeDir = u"OR_DK24TEST";
    fileName = u"dk24test";
  } else {
    const SyntheticRoute& route = SyntheticRouteOfSize(static_cast<std::uint32_t>(nodes));
    msts = route.mstsFolder;
    routeDir = route.routeDir;
    fileName = route.fileName;
  }
  UseRoute(msts, routeDir, fileName);
  SetLoadReportSink([](const LoadReport&) {});
  ResetConsoleView();
  const bool loaded = LoadRouteData(u"tsection.dat") && BuildSignalUnits();
  SetLoadReportSink(nullptr);
  if (!loaded) {
    state.SkipWithError("the route did not load");
    return false;
  }
  current = nodes;
  return true;
}

// The middle of the route's middle vector node.
WorldPosition RouteMiddle() {
  for (std::uint32_t i = trackNodeCount / 2; i < trackNodeCount; ++i) {
    TDBNode& node = trackNodes[i];
    if (node.type != kNodeVector) continue;
    TrackPosition p;
    p.node = &node;
    p.nodeOffset = node.length / 2;
    if (RebaseTrackPosition(p)) return p.position;
  }
  return consoleView.viewTopLeft;
}

// scale 0: the whole route as the first view shows it. panned: the view moves
// by three pixels each frame, back and forth, as while the mouse drags it.
void DrawFrames(benchmark::State& state, bool panned) {
  OffscreenConsole& console = Offscreen();
  if (!console.error.empty()) {
    state.SkipWithError(console.error.c_str());
    return;
  }
  SetConsoleLink(&benchLink);
  if (!UseBenchRoute(state, state.range(0))) return;
  static ConsoleView firstView;
  static std::int64_t firstViewOf = -1;
  if (firstViewOf != state.range(0)) {
    firstView = consoleView;
    firstViewOf = state.range(0);
  }
  consoleView = firstView;
  if (const double scale = static_cast<double>(state.range(1)); scale > 0) {
    CenterViewOn(RouteMiddle());
    SetZoomAnchor(0.5f, 0.5f);
    ZoomView(consoleView.scale / scale);
  }
  consoleLayers = ConsoleLayerButtons{};
  mapHighlights = MapHighlights{};
  std::int32_t step = 3;
  for (auto _ : state) {
    if (panned) {
      PanView(step, 0);
      step = -step;
    }
    SetupConsoleViewport(kWidth, kHeight, 1.0);
    DrawConsoleFrame(MakeMapFrame(kWidth, kHeight, false));
    glFinish();
  }
  state.counters["scale"] = consoleView.scale;
  state.counters["signal_units"] = signalUnitCount;
  state.counters["nodes"] = trackNodeCount;
  SetConsoleLink(nullptr);
}

void DrawFrame(benchmark::State& state) { DrawFrames(state, false); }
void DrawFramePanned(benchmark::State& state) { DrawFrames(state, true); }

BENCHMARK(DrawFrame)
    ->ArgNames({"nodes", "scale"})
    ->ArgsProduct({{0, 12500, 50000}, {0, 1000, 30}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(DrawFramePanned)
    ->ArgNames({"nodes", "scale"})
    ->ArgsProduct({{12500, 50000}, {0, 1000, 30}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
