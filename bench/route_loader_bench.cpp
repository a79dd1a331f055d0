// Benchmarks of the route loader: LoadRouteData followed by UnloadRouteData
// on the real route of the test fixtures and on made-up routes of 12,500,
// 25,000 and 50,000 track nodes. The iteration time is the wall time of load
// and unload together; the counters give each apart (ms per iteration), the
// error reports of a load, and the process's peak resident memory so far
// (MiB; it only grows, so run one benchmark alone with --benchmark_filter for
// the peak of that load). Bytes per second count the three track files.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "bench/synthetic_route.h"
#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/route_loader.h"
#include "route/signals/signal_config.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double PeakResidentMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

std::uintmax_t SizeOf(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  return error ? 0 : size;
}

void LoadAndUnload(benchmark::State& state, std::uintmax_t fileBytes) {
  std::uint32_t errors = 0;
  SetLoadReportSink([&errors](const LoadReport& report) {
    if (report.kind == LoadReport::Kind::Error) ++errors;
  });
  double loadSeconds = 0;
  double unloadSeconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const bool loaded = LoadRouteData(u"tsection.dat");
    const Clock::time_point loadedAt = Clock::now();
    UnloadRouteData();
    const Clock::time_point end = Clock::now();
    if (!loaded) {
      state.SkipWithError("LoadRouteData failed");
      break;
    }
    loadSeconds += std::chrono::duration<double>(loadedAt - start).count();
    unloadSeconds += std::chrono::duration<double>(end - loadedAt).count();
  }
  SetLoadReportSink(nullptr);
  using benchmark::Counter;
  state.counters["load_ms"] = Counter(loadSeconds * 1e3, Counter::kAvgIterations);
  state.counters["unload_ms"] = Counter(unloadSeconds * 1e3, Counter::kAvgIterations);
  state.counters["error_reports"] = Counter(errors, Counter::kAvgIterations);
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
}

bool UseRealRoute(benchmark::State& state) {
  const fs::path msts = QEL_DK24_FOLDER;
  if (!fs::exists(msts / "ROUTES" / "OR_DK24TEST" / "DK24TEST.tdb")) {
    state.SkipWithError("the dk24test fixture is absent");
    for (auto _ : state) {
    }
    return false;
  }
  UseRoute(msts, u"OR_DK24TEST", u"dk24test");
  return true;
}

void BM_LoadRealRoute(benchmark::State& state) {
  if (!UseRealRoute(state)) return;
  const fs::path msts = QEL_DK24_FOLDER;
  const fs::path route = msts / "ROUTES" / "OR_DK24TEST";
  LoadAndUnload(state, SizeOf(msts / "GLOBAL" / "tsection.dat") + SizeOf(route / "tsection.dat") +
                           SizeOf(route / "DK24TEST.tdb"));
}
BENCHMARK(BM_LoadRealRoute)->Unit(benchmark::kMillisecond)->UseRealTime();

// The signal configuration alone: sigcfg.dat read and its 89 scripts compiled.
void BM_CompileRealSignalScripts(benchmark::State& state) {
  if (!UseRealRoute(state)) return;
  for (auto _ : state) {
    if (!LoadSignalConfig()) {
      state.SkipWithError("LoadSignalConfig failed");
      break;
    }
    FreeSignalConfig();
  }
}
BENCHMARK(BM_CompileRealSignalScripts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadSyntheticRoute(benchmark::State& state) {
  const SyntheticRoute& route = SyntheticRouteOfSize(static_cast<std::uint32_t>(state.range(0)));
  UseRoute(route.mstsFolder, route.routeDir, route.fileName);
  LoadAndUnload(state, route.fileBytes);
  state.counters["nodes"] = route.nodeCount;
  state.counters["items"] = route.itemCount;
  state.counters["file_MiB"] = static_cast<double>(route.fileBytes) / (1024.0 * 1024.0);
  state.SetComplexityN(static_cast<std::int64_t>(route.fileBytes));
}
BENCHMARK(BM_LoadSyntheticRoute)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

}  // namespace
