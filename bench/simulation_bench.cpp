// Benchmarks of the server's tick with many trains on the generated route of
// 10,000 track nodes (about 770 stations along one line): half of them
// traffic trains driving along movement authorities a few kilometres long,
// half drivers' trains reported moving (one in ten over its limit, so that
// events are raised), with the network server on (the train-position list
// and the messages are built). The time is that of one tick: the simulation
// step, the route settings, the signal scripts; the step alone is measured
// too. Each run starts from the same placement and runs 200 ticks (100 s of
// game time); the messages queued are freed between ticks, untimed.
//
// Before each tick, 100 of the drivers report where their simulators have
// moved their trains (a position with every car's offset, as each driver's
// connection queues it, untimed); the tick applies them through the receive
// queue with the handler of received messages (SimulateTrains' first step),
// which moves each train and relays the report to the other players. The
// other drivers' trains keep their place and speed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/synthetic_route.h"
#include "dispatch/consist_files.h"
#include "dispatch/game_clock.h"
#include "dispatch/look_ahead.h"
#include "dispatch/movement_authority.h"
#include "dispatch/net_receive_link.h"
#include "dispatch/route_setting_engine.h"
#include "dispatch/route_settings.h"
#include "dispatch/session_state.h"
#include "dispatch/simulation.h"
#include "dispatch/train_events.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "dispatch/route_setting_net_link.h"
#include "dispatch/train_net_link.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/received_messages.h"
#include "net/route_setting_messages.h"
#include "net/signal_messages.h"
#include "net/train_messages.h"
#include "net/train_positions.h"
#include "net/wire_format.h"
#include "route/msts/load_reports.h"
#include "route/msts/route_context.h"
#include "route/route_loader.h"
#include "route/signals/signal_net_link.h"
#include "route/signals/signal_units.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"

namespace {

constexpr std::uint32_t kRouteNodes = 10000;
constexpr std::int64_t kTicks = 200;
constexpr float kTickSeconds = 0.5f;
constexpr std::uint32_t kNodesPerStation = 13;
constexpr std::uint32_t kFirstStation = 3;
// The line's vector nodes between a station's points: its b+4, b+8 and b+12.
constexpr std::uint32_t kLineNodes[] = {4, 8, 12};
constexpr std::uint32_t kCarsPerTrain = 5;
constexpr float kTailOffset_m = 150;
constexpr std::uint32_t kAuthorityStations = 2;  // about 3.6 km ahead
constexpr std::uint32_t kReportingDrivers = 100;

TrackPosition On(std::uint32_t nodeId, float offset) {
  TrackPosition p;
  p.node = &trackNodes[nodeId - 1];
  p.nodeOffset = offset;
  RebaseTrackPosition(p);
  return p;
}

// Five 20 m cars of 40 t with the sample wagons' friction.
MultTrain* MakeBenchTrain(std::uint16_t type, std::uint32_t number) {
  auto* train = new MultTrain;
  train->list = &trainList;
  train->id = number;
  train->number = number;
  train->type = type;
  for (std::uint32_t i = 0; i < kCarsPerTrain; ++i) {
    auto car = std::make_unique<MultWagon>();
    car->id = (number << 18) | i;
    car->length = 20;
    car->width = 3;
    car->mass = 40000;
    car->coupler1Length = car->coupler2Length = 0.5f;
    car->friction = {95.2f, 0.1f, 1.15f, 4.8f, 1.8f, 95.2f, 0.1f, 1.15f, 4.8f, 1.8f};
    TrainAppendCar(*train, std::move(car));
  }
  TrainComputeCarOffsets(*train);
  train->acceleration = 0.5f;
  train->deceleration = 0.7f;
  train->maxVelocity = 30;
  SetFreshLimits(*train);
  train->playerStandingTime = 1;
  TrainListAppend(train);
  return train;
}

struct BenchWorld {
  std::uint32_t stations = 0;
  std::uint32_t traffic = 0, players = 0;
  std::vector<MultTrain*> reporting;  // the drivers' trains whose positions come in
};

// Each reporting driver's position: his train's tail moved on by a tick at
// its speed, and its cars' offsets, from a connection of his own.
void QueuePositionReports(const BenchWorld& world) {
  std::uint32_t connection = 1;
  for (const MultTrain* train : world.reporting) {
    TrackPosition tail = train->tail;
    MoveTrackPosition(tail, train->speed * kTickSeconds, kLockNone);
    auto package = NewNetPackage(AddrSocket, connection++, MsgTrainPosition);
    WireWriter writer(*package);
    writer.PutU32(train->id);
    writer.PutF32(train->speed);
    writer.PutF32(0);
    writer.PutU32(static_cast<std::uint32_t>(tail.node - trackNodes.data()) + 1);
    writer.PutF32(tail.nodeOffset);
    writer.PutU8(tail.direction);
    writer.PutU32(train->carCount);
    for (std::uint32_t i = 0; i < train->carCount; ++i) {
      const std::uint32_t record = writer.BeginRecord(MsgCarPosition);
      writer.PutF64(train->cars[i]->offset);
      writer.PutF32(train->speed);
      writer.PutF32(0);
      writer.EndRecord(record);
    }
    writer.Finish();
    AppendToReceiveQueue(std::move(package));
  }
}

// The route loaded afresh, its units built, the trains laid one to a line node
// from the south end on, alternately traffic trains with an authority and
// drivers' trains.
bool BuildWorld(benchmark::State& state, std::uint32_t trainCount, BenchWorld& world) {
  const SyntheticRoute& route = SyntheticRouteOfSize(kRouteNodes);
  UseRoute(route.mstsFolder, route.routeDir, route.fileName);
  SetLoadReportSink([](const LoadReport&) {});
  const bool loaded = LoadRouteData(u"tsection.dat") && BuildSignalUnits();
  SetLoadReportSink(nullptr);
  if (!loaded) {
    state.SkipWithError("the generated route did not load");
    return false;
  }
  FillCurveSpeedLimits();
  InstallTrainQueries();
  CreateSessionSemaphores();
  // What the model sends goes to the builders, as in a session.
  SetSignalNetLink(&NetworkSignalLink());
  SetTrainNetLink(&NetworkTrainLink());
  SetRouteSettingNetLink(&NetworkRouteSettingLink());
  SetNetReceiveLink(&NetworkReceiveLink());
  world.stations = (trackNodeCount - 3) / kNodesPerStation;
  const std::uint32_t slots = world.stations * 3;
  if (trainCount + 3 * kAuthorityStations > slots) {
    state.SkipWithError("the route has too few line nodes for the trains");
    return false;
  }
  for (std::uint32_t i = 0; i < trainCount; ++i) {
    const std::uint32_t station = i / 3;
    const std::uint32_t nodeId = kFirstStation + kNodesPerStation * station + kLineNodes[i % 3];
    const bool traffic = i % 2 == 0;
    MultTrain* train = MakeBenchTrain(traffic ? kTrainTraffic : kTrainPlayer, i + 1);
    TrainPlaceAtReset(*train, On(nodeId, kTailOffset_m));
    if (!TrainPutOnTrack(*train)) {
      state.SkipWithError("a train could not be put on the track");
      return false;
    }
    if (traffic) {
      const std::uint32_t targetNode = nodeId + kNodesPerStation * kAuthorityStations;
      SetTrainPath(*train, On(targetNode, 100), true, false, true);
      ++world.traffic;
    } else {
      // Reported moving; one in ten over its limit.
      train->state = kTrainMoving;
      train->speed = i % 20 == 1 ? train->postLimit + 6 : 12;
      ++world.players;
      if (world.reporting.size() < kReportingDrivers) world.reporting.push_back(train);
    }
  }
  serverOn = 1;
  return true;
}

void TearDownWorld() {
  serverOn = 0;
  FreeNetQueues();
  FreeTrainPositions(trainPositions);
  FreeTrainList(&trainList);
  FreeRouteSettingList(routeSettings);
  ClearEvents();
  FreeSignalUnits();
  UnloadRouteData();
  SetSignalNetLink(nullptr);
  SetTrainNetLink(nullptr);
  SetRouteSettingNetLink(nullptr);
  SetNetReceiveLink(nullptr);
}

// What a server tick runs while the simulation goes: the received messages
// (SimulateTrains' first step), the trains, the route settings, and then the
// signal scripts.
void ServerTickWork(bool wholeTick) {
  SimulateTrains(kTickSeconds);
  if (!wholeTick) return;
  if (routeSettings != nullptr) ProcessRouteSettings();
  UpdateAllSignalUnits();
}

void RunTicks(benchmark::State& state, bool wholeTick) {
  const auto trainCount = static_cast<std::uint32_t>(state.range(0));
  BenchWorld world;
  if (BuildWorld(state, trainCount, world)) {
    SetGameClock(43200);
    QueuePositionReports(world);
    std::uint64_t relayed = 0;
    for (auto _ : state) {
      ServerTickWork(wholeTick);
      state.PauseTiming();
      SetGameClock(gameClock + kTickSeconds);
      // The reports applied are those relayed to the other players.
      for (const NetPackage* p = SendQueue; p != nullptr; p = p->next)
        relayed += p->type == MsgTrainPosition && p->mode == AddrAllBut ? 1 : 0;
      FreeNetQueues();
      QueuePositionReports(world);
      state.ResumeTiming();
    }
    std::uint32_t moving = 0;
    for (const MultTrain* t = trainList; t != nullptr; t = t->next) moving += t->speed != 0 ? 1 : 0;
    state.counters["trains"] = trainCount;
    state.counters["traffic"] = world.traffic;
    state.counters["players"] = world.players;
    state.counters["reports_per_tick"] = static_cast<double>(world.reporting.size());
    state.counters["relayed_per_tick"] = static_cast<double>(relayed) / static_cast<double>(state.iterations());
    state.counters["moving_at_end"] = moving;
    state.counters["units"] = signalUnitCount;
    std::uint32_t events = 0;
    for (const TrainEvent* e = trainEvents.events; e != nullptr; e = e->next) ++events;
    state.counters["events"] = events;
  } else {
    for (auto _ : state) {
    }
  }
  TearDownWorld();
}

void BM_ServerTickTrains(benchmark::State& state) { RunTicks(state, true); }
BENCHMARK(BM_ServerTickTrains)->Arg(500)->Arg(1000)->Arg(2000)->Iterations(kTicks)->Unit(benchmark::kMillisecond);

void BM_SimulateTrains(benchmark::State& state) { RunTicks(state, false); }
BENCHMARK(BM_SimulateTrains)->Arg(500)->Arg(1000)->Arg(2000)->Iterations(kTicks)->Unit(benchmark::kMillisecond);

}  // namespace
