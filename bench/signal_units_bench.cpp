// Benchmarks of the per-tick script run of the signal units
// (UpdateAllSignalUnits) on the real dk24 route and on made-up routes of
// 5,000 and 50,000 track nodes, every unit automatic, as the worst case of a
// tick (closed units run nothing). The time is that of one tick; the counters
// give the units and heads run and the time BuildSignalUnits took once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench/synthetic_route.h"
#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/route_loader.h"
#include "route/signals/signal_units.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct LoadedUnits {
  std::string key;
  double buildMs = 0;
  std::uint32_t heads = 0;
};

// Loads the route and builds its units once for all runs of a benchmark.
bool EnsureRoute(benchmark::State& state, const std::string& key, const fs::path& msts,
                 std::u16string_view routeDir, std::u16string_view fileName, LoadedUnits& loaded) {
  static LoadedUnits current;
  if (current.key != key) {
    UseRoute(msts, routeDir, fileName);
    current = {};
    SetLoadReportSink([](const LoadReport&) {});
    const bool ok = LoadRouteData(u"tsection.dat");
    SetLoadReportSink(nullptr);
    if (!ok) {
      state.SkipWithError("LoadRouteData failed");
      return false;
    }
    const Clock::time_point start = Clock::now();
    BuildSignalUnits();
    current.buildMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
      current.heads += signalUnits[u].headCount;
      signalUnits[u].controlMode = kSignalModeAutomatic;
    }
    // A few ticks for the aspects to settle along the line.
    for (int tick = 0; tick < 5; ++tick) UpdateAllSignalUnits();
    current.key = key;
  }
  loaded = current;
  return true;
}

void RunTicks(benchmark::State& state, const LoadedUnits& loaded) {
  for (auto _ : state) UpdateAllSignalUnits();
  state.counters["units"] = signalUnitCount;
  state.counters["heads"] = loaded.heads;
  state.counters["build_ms"] = loaded.buildMs;
  state.counters["heads_per_s"] =
      benchmark::Counter(static_cast<double>(loaded.heads) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_UpdateAllSignalUnitsRealRoute(benchmark::State& state) {
  const fs::path msts = QEL_DK24_FOLDER;
  if (!fs::exists(msts / "ROUTES" / "OR_DK24TEST" / "DK24TEST.tdb")) {
    state.SkipWithError("the dk24test fixture is absent");
    for (auto _ : state) {
    }
    return;
  }
  LoadedUnits loaded;
  if (!EnsureRoute(state, "dk24", msts, u"OR_DK24TEST", u"dk24test", loaded)) {
    for (auto _ : state) {
    }
    return;
  }
  RunTicks(state, loaded);
}
BENCHMARK(BM_UpdateAllSignalUnitsRealRoute)->Unit(benchmark::kMicrosecond);

void BM_UpdateAllSignalUnitsSyntheticRoute(benchmark::State& state) {
  const SyntheticRoute& route = SyntheticRouteOfSize(static_cast<std::uint32_t>(state.range(0)));
  LoadedUnits loaded;
  if (!EnsureRoute(state, "synthetic " + std::to_string(state.range(0)), route.mstsFolder, route.routeDir,
                   route.fileName, loaded)) {
    for (auto _ : state) {
    }
    return;
  }
  RunTicks(state, loaded);
  state.counters["nodes"] = route.nodeCount;
}
BENCHMARK(BM_UpdateAllSignalUnitsSyntheticRoute)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
