// Benchmarks of the walks over the track database: MoveTrackPosition over
// long distances in one call, and FindPath between many pairs of positions,
// on the real route of the test fixtures and on made-up routes of 12,500 and
// 50,000 track nodes. The route is loaded before the timed loop.
//
// MoveTrackPosition: from the middle of sampled vector nodes, each way, one
// move to 1 m short of where the track ends as the junctions lie (at most
// 20 km; the real route's stretches are short); km_per_s is the distance
// moved per second, mean_km the length of a move.
// FindPath: pairs of node middles (every pair on the real route; on a made-up
// route a start and a target up to about 30 station patterns ahead or behind),
// limit 32, both directions; pairs_per_s, and the share of pairs joined.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/synthetic_route.h"
#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/route_loader.h"
#include "route/track/path_search.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"

namespace {

namespace fs = std::filesystem;

constexpr float kMoveCap = 20000;  // metres

bool LoadRoute(const fs::path& msts, std::u16string_view routeDir, std::u16string_view fileName) {
  static RouteFileNames names;
  static RouteContext context;
  UnloadRouteData();
  names.fileName = fileName;
  context.names = &names;
  routeContext = &context;
  mstsFolder = platform::FromUtf8(msts.string()) + u"\\";
  routeFolder = mstsFolder + u"ROUTES\\" + std::u16string(routeDir) + u"\\";
  SetLoadReportSink([](const LoadReport&) {});
  const bool loaded = LoadRouteData(u"tsection.dat");
  SetLoadReportSink(nullptr);
  return loaded;
}

// Loads the route a benchmark names: the real one (0) or a made-up one of
// that many nodes.
bool LoadBenchRoute(benchmark::State& state, std::int64_t nodes) {
  if (nodes == 0) {
    const fs::path msts = QEL_DK24_FOLDER;
    if (!fs::exists(msts / "ROUTES" / "OR_DK24TEST" / "DK24TEST.tdb")) {
      state.SkipWithError("the dk24test fixture is absent");
      return false;
    }
    if (!LoadRoute(msts, u"OR_DK24TEST", u"dk24test")) {
      state.SkipWithError("LoadRouteData failed");
      return false;
    }
    return true;
  }
  const SyntheticRoute& route = SyntheticRouteOfSize(static_cast<std::uint32_t>(nodes));
  if (!LoadRoute(route.mstsFolder, route.routeDir, route.fileName)) {
    state.SkipWithError("LoadRouteData failed");
    return false;
  }
  return true;
}

// The middle of every vector node of the loaded route, facing along it.
std::vector<TrackPosition> NodeMiddles() {
  std::vector<TrackPosition> positions;
  for (TDBNode& node : trackNodes) {
    if (node.type != kNodeVector) continue;
    TrackPosition p{};
    p.node = &node;
    p.nodeOffset = node.length / 2;
    if (RebaseTrackPosition(p)) positions.push_back(p);
  }
  return positions;
}

// How far a position can move the way it faces before the track ends, as
// the junctions lie (at most the cap).
float Reach(const TrackPosition& from, float cap) {
  std::uint8_t travel = from.direction == 0 ? 1 : 0;
  float reach = travel ? from.node->length - from.nodeOffset : from.nodeOffset;
  TDBNode* node = from.node;
  for (std::uint64_t steps = 0; reach < cap && steps < 2ull * trackNodeCount; ++steps) {
    node = NextNodeThroughPin(node, travel);
    if (node == nullptr || node->type == kNodeEnd) break;
    reach += node->length;
  }
  return reach < cap ? reach : cap;
}

void StopIfNothing(benchmark::State& state, bool nothing, const char* why) {
  if (!nothing) return;
  state.SkipWithError(why);
}

void BM_MoveTrackPosition(benchmark::State& state) {
  if (!LoadBenchRoute(state, state.range(0))) {
    for (auto _ : state) {
    }
    return;
  }
  const std::vector<TrackPosition> middles = NodeMiddles();
  struct Move {
    TrackPosition from;
    float distance;
  };
  std::vector<Move> moves;
  const std::size_t stride = middles.size() > 256 ? middles.size() / 256 : 1;
  for (std::size_t i = 0; i < middles.size(); i += stride) {
    for (std::uint8_t direction : {0, 1}) {
      TrackPosition p = middles[i];
      p.direction = direction;
      const float reach = Reach(p, kMoveCap);
      if (reach > 10) moves.push_back({p, reach - 1});
    }
  }
  StopIfNothing(state, moves.empty(), "no long stretch of track");
  double metres = 0;
  std::int64_t failed = 0;
  for (auto _ : state) {
    for (const Move& m : moves) {
      TrackPosition p = m.from;
      const bool moved = MoveTrackPosition(p, m.distance, kLockNone);
      failed += !moved;
      benchmark::DoNotOptimize(p);
      metres += m.distance;
    }
  }
  using benchmark::Counter;
  state.counters["moves"] = static_cast<double>(moves.size());
  state.counters["mean_km"] = metres / 1000.0 / static_cast<double>(state.iterations() * moves.size());
  state.counters["km_per_s"] = Counter(metres / 1000.0, Counter::kIsRate);
  state.counters["failed"] = static_cast<double>(failed);
  UnloadRouteData();
}
BENCHMARK(BM_MoveTrackPosition)->Arg(0)->Arg(12500)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindPath(benchmark::State& state) {
  if (!LoadBenchRoute(state, state.range(0))) {
    for (auto _ : state) {
    }
    return;
  }
  const std::vector<TrackPosition> middles = NodeMiddles();
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  if (state.range(0) == 0) {
    for (std::size_t a = 0; a < middles.size(); ++a) {
      for (std::size_t b = 0; b < middles.size(); ++b) {
        if (a != b) pairs.emplace_back(a, b);
      }
    }
  } else {
    // Vector nodes follow the line in table order, about ten per station.
    std::mt19937 random(24);
    std::uniform_int_distribution<std::size_t> pick(0, middles.size() - 1);
    std::uniform_int_distribution<int> ahead(-300, 300);
    while (pairs.size() < 4000) {
      const std::size_t a = pick(random);
      const long b = static_cast<long>(a) + ahead(random);
      if (b >= 0 && static_cast<std::size_t>(b) < middles.size() && static_cast<std::size_t>(b) != a) {
        pairs.emplace_back(a, static_cast<std::size_t>(b));
      }
    }
  }
  StopIfNothing(state, pairs.empty(), "no pairs of positions");
  std::int64_t joined = 0;
  std::int64_t junctions = 0;
  for (auto _ : state) {
    for (const auto& [a, b] : pairs) {
      TrackPosition start = middles[a];
      auto path = FindPath(start, middles[b], 32, 0);
      if (path) {
        ++joined;
        junctions += TrPathCount(*path);
      }
      benchmark::DoNotOptimize(path);
    }
  }
  using benchmark::Counter;
  const double searches = static_cast<double>(state.iterations() * pairs.size());
  state.counters["pairs"] = static_cast<double>(pairs.size());
  state.counters["pairs_per_s"] = Counter(searches, Counter::kIsRate);
  state.counters["joined"] = static_cast<double>(joined) / searches;
  state.counters["junctions_per_path"] = joined ? static_cast<double>(junctions) / static_cast<double>(joined) : 0;
  UnloadRouteData();
}
BENCHMARK(BM_FindPath)->Arg(0)->Arg(12500)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
