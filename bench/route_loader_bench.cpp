// Benchmarks of the route load: LoadRouteData (the data load) and the whole
// LoadRoute of a session, on the real route of the test fixtures and on
// made-up routes of 12,500 to 100,000 track nodes. Each runs, in the same
// iteration, the floor: a program's least work on the same files, reading
// each whole and decoding and lower-casing its UTF-16 text once (the 8-bit
// script file decoded only).
//
// Counters, per iteration: load_ms and floor_ms and their ratio; peak_MiB,
// the highest heap in use during the load above what was in use before it
// (the tables built included), kept_MiB, what stays in use once it is done
// (the tables), text_MiB, the files' text in UTF-8, and the peak's ratio to it; rss_MiB, the resident memory's rise to its high-water mark during
// the load. Bytes per second count the files read.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/heap_counter.h"
#include "bench/synthetic_route.h"
#include "platform/files.h"
#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_catalogue.h"
#include "route/route_loader.h"
#include "route/signals/signal_config.h"
#include "session/route_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

// A file of the load: UTF-16 text, or the 8-bit text of a script file.
struct LoadFile {
  fs::path path;
  bool utf16 = true;
};

struct RouteFiles {
  std::vector<LoadFile> files;
  std::uint64_t bytes = 0;      // on disk
  std::uint64_t utf8Bytes = 0;  // their text in UTF-8
};

std::optional<fs::path> Resolve(const fs::path& folder, std::u16string_view name) {
  return platform::ResolveCasePath(platform::FromFsPath(folder) + u"/" + std::u16string(name));
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::vector<std::uint8_t> bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    std::fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
  }
  return bytes;
}

// The text of a file as the floor makes it.
std::u16string FloorText(const LoadFile& file) {
  const std::vector<std::uint8_t> bytes = ReadAll(file.path);
  if (!file.utf16) return platform::FromWindows1251(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = platform::ToLower(static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return text;
}

std::uint64_t Floor(const RouteFiles& route) {
  std::uint64_t sum = 0;
  for (const LoadFile& file : route.files) {
    const std::u16string text = FloorText(file);
    sum += text.size() + (text.empty() ? 0 : text[text.size() / 2]);
  }
  return sum;
}

// The files the data load reads (and, for a session, the .trk and the route
// data file as well); the script file of both routes is sigscr.dat.
RouteFiles FilesOf(const fs::path& msts, std::u16string_view routeDir, std::u16string_view fileName, bool session) {
  const fs::path route = msts / "ROUTES" / fs::path(platform::ToUtf8(routeDir));
  const std::u16string base(fileName);
  std::vector<std::optional<fs::path>> found = {Resolve(msts / "GLOBAL", u"tsection.dat"),
                                                Resolve(route, u"tsection.dat"), Resolve(route, base + u".tdb"),
                                                Resolve(route, u"sigcfg.dat")};
  if (session) {
    found.push_back(Resolve(route, base + u".trk"));
    found.push_back(Resolve(route, base + u".qeldb"));
  }
  RouteFiles files;
  for (const std::optional<fs::path>& path : found)
    if (path) files.files.push_back({*path, true});
  if (const std::optional<fs::path> scripts = Resolve(route, u"sigscr.dat")) files.files.push_back({*scripts, false});
  for (const LoadFile& file : files.files) {
    files.bytes += fs::file_size(file.path);
    files.utf8Bytes += platform::ToUtf8(FloorText(file)).size();
  }
  return files;
}

// The resident memory: the high-water mark is set back to what is resident now.
void ResetResidentPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double StatusMiB(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size(), field) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

struct Measured {
  double loadSeconds = 0;
  double floorSeconds = 0;
  std::uint64_t peakBytes = 0;
  std::uint64_t keptBytes = 0;  // in use when the load is done: the tables
  double residentMiB = 0;
};

// Runs load and unload once per iteration, the floor beside them.
template <typename Load, typename Unload>
void Run(benchmark::State& state, const RouteFiles& files, Load load, Unload unload) {
  std::uint32_t errors = 0;
  SetLoadReportSink([&errors](const LoadReport& report) {
    if (report.kind == LoadReport::Kind::Error) ++errors;
  });
  Measured m;
  std::uint64_t floorSum = 0;
  for (auto _ : state) {
    const double residentBefore = StatusMiB("VmRSS:");
    ResetResidentPeak();
    heapcount::ResetPeak();
    const std::uint64_t heapBefore = heapcount::InUse();
    const Clock::time_point start = Clock::now();
    const bool loaded = load();
    const Clock::time_point loadedAt = Clock::now();
    m.peakBytes = std::max(m.peakBytes, heapcount::Peak() - heapBefore);
    m.keptBytes = std::max(m.keptBytes, heapcount::InUse() - heapBefore);
    m.residentMiB = std::max(m.residentMiB, StatusMiB("VmHWM:") - residentBefore);
    unload();
    if (!loaded) {
      state.SkipWithError("the load failed");
      break;
    }
    const Clock::time_point floorStart = Clock::now();
    floorSum += Floor(files);
    m.loadSeconds += std::chrono::duration<double>(loadedAt - start).count();
    m.floorSeconds += std::chrono::duration<double>(Clock::now() - floorStart).count();
  }
  SetLoadReportSink(nullptr);
  benchmark::DoNotOptimize(floorSum);
  using benchmark::Counter;
  state.counters["load_ms"] = Counter(m.loadSeconds * 1e3, Counter::kAvgIterations);
  state.counters["floor_ms"] = Counter(m.floorSeconds * 1e3, Counter::kAvgIterations);
  state.counters["load_per_floor"] = m.floorSeconds > 0 ? m.loadSeconds / m.floorSeconds : 0;
  state.counters["peak_MiB"] = static_cast<double>(m.peakBytes) / kMiB;
  state.counters["kept_MiB"] = static_cast<double>(m.keptBytes) / kMiB;
  state.counters["text_MiB"] = static_cast<double>(files.utf8Bytes) / kMiB;
  state.counters["peak_per_text"] = static_cast<double>(m.peakBytes) / static_cast<double>(files.utf8Bytes);
  state.counters["rss_MiB"] = m.residentMiB;
  state.counters["error_reports"] = Counter(errors, Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.bytes));
}

void RunDataLoad(benchmark::State& state, const fs::path& msts, std::u16string_view routeDir,
                 std::u16string_view fileName) {
  UseRoute(msts, routeDir, fileName);
  const RouteFiles files = FilesOf(msts, routeDir, fileName, false);
  Run(state, files, [] { return LoadRouteData(u"tsection.dat"); }, [] { UnloadRouteData(); });
}

// A whole session's LoadRoute of the installation's route of that folder.
void RunSessionLoad(benchmark::State& state, const fs::path& msts, std::u16string_view routeDir,
                    std::u16string_view fileName) {
  mstsFolder = platform::FromUtf8(msts.string()) + u"\\";
  const std::vector<std::u16string> names = BuildRouteCatalogue(mstsFolder);
  RouteSessionStart start;
  for (std::int32_t i = 0; GetRouteDescrAt(i); ++i) {
    if (GetRouteDescrAt(i)->routeDir == routeDir) {
      start.routeIndex = i;
      start.displayName = names[static_cast<std::size_t>(i)];
    }
  }
  const RouteFiles files = FilesOf(msts, routeDir, fileName, true);
  Run(state, files, [&] { return LoadRoute(start); }, [] { CloseRoute(); });
  ClearRouteCatalogue();
}

bool RealRouteHere(benchmark::State& state) {
  if (fs::exists(fs::path(QEL_DK24_FOLDER) / "ROUTES" / "OR_DK24TEST" / "DK24TEST.tdb")) return true;
  state.SkipWithError("the dk24test fixture is absent");
  for (auto _ : state) {
  }
  return false;
}

void BM_LoadRealRoute(benchmark::State& state) {
  if (RealRouteHere(state)) RunDataLoad(state, QEL_DK24_FOLDER, u"OR_DK24TEST", u"dk24test");
}
BENCHMARK(BM_LoadRealRoute)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadRouteSessionRealRoute(benchmark::State& state) {
  if (RealRouteHere(state)) RunSessionLoad(state, QEL_DK24_FOLDER, u"OR_DK24TEST", u"dk24test");
}
BENCHMARK(BM_LoadRouteSessionRealRoute)->Unit(benchmark::kMillisecond)->UseRealTime();

// The signal configuration alone: sigcfg.dat read and its 89 scripts compiled.
void BM_CompileRealSignalScripts(benchmark::State& state) {
  if (!RealRouteHere(state)) return;
  UseRoute(QEL_DK24_FOLDER, u"OR_DK24TEST", u"dk24test");
  for (auto _ : state) {
    if (!LoadSignalConfig()) {
      state.SkipWithError("LoadSignalConfig failed");
      break;
    }
    FreeSignalConfig();
  }
}
BENCHMARK(BM_CompileRealSignalScripts)->Unit(benchmark::kMillisecond)->UseRealTime();

void AddRouteCounters(benchmark::State& state, const SyntheticRoute& route) {
  state.counters["nodes"] = route.nodeCount;
  state.counters["items"] = route.itemCount;
  state.SetComplexityN(static_cast<std::int64_t>(route.nodeCount));
}

void BM_LoadSyntheticRoute(benchmark::State& state) {
  const SyntheticRoute& route = SyntheticRouteOfSize(static_cast<std::uint32_t>(state.range(0)));
  RunDataLoad(state, route.mstsFolder, route.routeDir, route.fileName);
  AddRouteCounters(state, route);
}
BENCHMARK(BM_LoadSyntheticRoute)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

void BM_LoadRouteSessionSyntheticRoute(benchmark::State& state) {
  const SyntheticRoute& route = SyntheticRouteOfSize(static_cast<std::uint32_t>(state.range(0)));
  RunSessionLoad(state, route.mstsFolder, route.routeDir, route.fileName);
  AddRouteCounters(state, route);
}
BENCHMARK(BM_LoadRouteSessionSyntheticRoute)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

}  // namespace
