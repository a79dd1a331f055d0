// Benchmarks of a train's per-tick work on the made-up route of 50,000 track
// nodes, its signal units built and automatic (their aspects settled by a few
// ticks): TrainMove and TrainScanAhead, the time per call.
//
// TrainMove: one train of ten 20 m cars on the track shuttles 10 m per call
// (20 m/s in a 0.5 s tick) over up to 3 km and back, its ends locking and
// unlocking the junctions they pass; nodes_per_call is how often an end
// crossed into another node.
// TrainScanAhead: 256 trains laid at the middles of vector nodes spread over
// the route, each way, scanned in turn at 20 m/s (up to 8000 m ahead for the
// signal ahead, its chain and the next speed post).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/synthetic_route.h"
#include "dispatch/consist_files.h"
#include "dispatch/look_ahead.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "route/msts/load_reports.h"
#include "route/route_loader.h"
#include "route/signals/signal_units.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"

namespace {

constexpr std::uint32_t kRouteNodes = 50000;
constexpr std::uint32_t kCars = 10;
constexpr float kCarLength_m = 20;
constexpr float kStep_m = 10;
constexpr float kShuttle_m = 3000;
constexpr std::size_t kScannedTrains = 256;

// The route once for all benchmarks: loaded, its units built and automatic.
bool EnsureRoute(benchmark::State& state) {
  static bool loaded = false;
  if (loaded) return true;
  const SyntheticRoute& route = SyntheticRouteOfSize(kRouteNodes);
  UseRoute(route.mstsFolder, route.routeDir, route.fileName);
  SetLoadReportSink([](const LoadReport&) {});
  loaded = LoadRouteData(u"tsection.dat") && BuildSignalUnits();
  SetLoadReportSink(nullptr);
  if (!loaded) {
    state.SkipWithError("the route did not load");
    return false;
  }
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) signalUnits[u].controlMode = kSignalModeAutomatic;
  for (int tick = 0; tick < 5; ++tick) UpdateAllSignalUnits();
  return true;
}

std::unique_ptr<MultTrain> MakeBenchTrain() {
  auto train = std::make_unique<MultTrain>();
  for (std::uint32_t i = 0; i < kCars; ++i) {
    auto car = std::make_unique<MultWagon>();
    car->length = kCarLength_m;
    car->coupler1Length = car->coupler2Length = 0.6f;
    car->width = 3;
    car->mass = 40000;
    TrainAppendCar(*train, std::move(car));
  }
  TrainComputeCarOffsets(*train);
  train->type = kTrainTraffic;
  train->speed = 20;
  train->postLimit = 33.3f;
  train->signalLimit = -1;
  return train;
}

// The middles of vector nodes long enough for a train, facing along them.
std::vector<TrackPosition> Middles(float atLeast) {
  std::vector<TrackPosition> positions;
  for (TDBNode& node : trackNodes) {
    if (node.type != kNodeVector || node.length < atLeast) continue;
    TrackPosition p{};
    p.node = &node;
    p.nodeOffset = node.length / 2;
    if (RebaseTrackPosition(p)) positions.push_back(p);
  }
  return positions;
}

void BM_TrainMove(benchmark::State& state) {
  if (!EnsureRoute(state)) {
    for (auto _ : state) {
    }
    return;
  }
  std::unique_ptr<MultTrain> train = MakeBenchTrain();
  const float length = TrainGetHeadOffset(*train);
  const std::vector<TrackPosition> middles = Middles(2 * length);
  bool placed = false;
  for (std::size_t i = middles.size() / 2; i < middles.size() && !placed; ++i) {
    TrackPosition tail = middles[i];
    tail.nodeOffset -= length / 2;
    placed = RebaseTrackPosition(tail) && TrainPlaceAtReset(*train, tail) && TrainPutOnTrack(*train);
  }
  if (!placed) {
    state.SkipWithError("no place for the train");
    for (auto _ : state) {
    }
    return;
  }
  float direction = 1;
  float travelled = 0;
  std::int64_t crossings = 0;
  for (auto _ : state) {
    const TDBNode* headNode = train->head.node;
    const TDBNode* tailNode = train->tail.node;
    train->speed = 20 * direction;
    if (!TrainMove(*train, kStep_m * direction, 0) || (travelled += kStep_m) >= kShuttle_m) {
      direction = -direction;
      travelled = 0;
    }
    crossings += (train->head.node != headNode) + (train->tail.node != tailNode);
  }
  state.counters["nodes_per_call"] =
      static_cast<double>(crossings) / static_cast<double>(state.iterations() ? state.iterations() : 1);
  TrainTakeOffTrack(*train);
  TrainDestroy(train.get(), false);
}
BENCHMARK(BM_TrainMove)->Unit(benchmark::kMicrosecond);

void BM_TrainScanAhead(benchmark::State& state) {
  if (!EnsureRoute(state)) {
    for (auto _ : state) {
    }
    return;
  }
  const std::vector<TrackPosition> middles = Middles(0);
  std::vector<std::unique_ptr<MultTrain>> trains;
  const std::size_t stride = middles.size() > kScannedTrains / 2 ? middles.size() / (kScannedTrains / 2) : 1;
  for (std::size_t i = 0; i < middles.size() && trains.size() < kScannedTrains; i += stride) {
    for (std::uint8_t direction : {0, 1}) {
      std::unique_ptr<MultTrain> train = MakeBenchTrain();
      TrackPosition tail = middles[i];
      tail.direction = direction;
      TrainPlaceAtReset(*train, tail);
      train->speed = 20;
      trains.push_back(std::move(train));
    }
  }
  const float dt = 0.5f;
  std::size_t next = 0;
  double signalMetres = 0;
  for (auto _ : state) {
    MultTrain& train = *trains[next];
    next = (next + 1) % trains.size();
    TrainScanAhead(train, &dt);
    signalMetres += train.signalDistance;
  }
  state.counters["trains"] = static_cast<double>(trains.size());
  state.counters["mean_signal_m"] =
      signalMetres / static_cast<double>(state.iterations() ? state.iterations() : 1);
  for (std::unique_ptr<MultTrain>& train : trains) TrainDestroy(train.get(), false);
}
BENCHMARK(BM_TrainScanAhead)->Unit(benchmark::kMicrosecond);

}  // namespace
