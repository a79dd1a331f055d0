// A hundred signal ticks on a generated route of 5,000 track nodes, each
// compared with a digest recorded from the tick as it first stood: every
// unit's aspect and links and every head's state, draw state, speed limit,
// semaphore position and signal mode after the tick, and the heads and units
// it sent. Between the ticks junctions are thrown, cars and train ends move
// over the nodes, and units change their control and signal modes, so that
// whatever the tick keeps from one run to the next meets changed track.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <cstdio>
#include <vector>

#include "bench/synthetic_route.h"
#include "route/msts/load_reports.h"
#include "route/route_loader.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_net_link.h"
#include "route/signals/signal_script_interpreter.h"
#include "route/signals/signal_units.h"
#include "route/signals/station_markers.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_queries.h"
#include "support/fake_console.h"

namespace {

constexpr int kTicks = 100;
constexpr std::uint32_t kRouteNodes = 5000;

// FNV-1a over 32-bit words.
class Digest {
 public:
  void Add(std::uint32_t word) {
    for (int i = 0; i < 4; ++i) {
      value_ ^= (word >> (8 * i)) & 0xFF;
      value_ *= 0x100000001B3ull;
    }
  }
  void Add(float value) { Add(std::bit_cast<std::uint32_t>(value)); }
  std::uint64_t Value() const { return value_; }

 private:
  std::uint64_t value_ = 0xCBF29CE484222325ull;
};

// Takes the tick's messages into the digest in the order they are sent.
class DigestNetLink final : public SignalNetLink {
 public:
  explicit DigestNetLink(Digest*& digest) : digest_(digest) {}
  void SendSignalState(const SignalItem* head) override {
    digest_->Add(0x460Cu);
    digest_->Add(head->headIndex);
  }
  void SendSignalUnitState(const SignalUnit* unit, std::uint32_t socket) override {
    digest_->Add(0x4618u);
    digest_->Add(static_cast<std::uint32_t>(SignalUnitIndex(unit)));
    digest_->Add(socket);
  }

 private:
  Digest*& digest_;
};

// A car or a train end that moves along the vector nodes in table order.
struct Mover {
  TrackPosition position;
  OccupancyLink link;
};

class SignalTickDigest : public ::testing::Test {
 protected:
  void SetUp() override {
    const SyntheticRoute& route = SyntheticRouteOfSize(kRouteNodes);
    UseRoute(route.mstsFolder, route.routeDir, route.fileName);
    SetLoadReportSink([](const LoadReport&) {});
    ASSERT_TRUE(LoadRouteData(u"tsection.dat"));
    ASSERT_TRUE(BuildSignalUnits());
    for (std::uint32_t n = 0; n < trackNodeCount; ++n) {
      if (trackNodes[n].type == kNodeJunction) junctions_.push_back(&trackNodes[n]);
      if (trackNodes[n].type == kNodeVector) vectors_.push_back(n);
    }
    ASSERT_FALSE(junctions_.empty());
    ASSERT_GT(signalUnitCount, 1000u);
    SetSignalNetLink(&netLink_);
  }

  void TearDown() override {
    SetSignalNetLink(nullptr);
    for (Mover& mover : movers_) {
      mover.position.node = nullptr;
      RelinkOccupancy(&mover.link);
    }
    movers_.clear();
    FreeStationList(&stationMarkers);
    FreeSignalUnits();
    UnloadRouteData();
    SetLoadReportSink(nullptr);
  }

  // Forty movers spread over the route, every other one a train's end.
  void PlaceMovers() {
    for (std::uint32_t k = 0; k < 40; ++k) {
      Mover& mover = movers_.emplace_back();
      mover.position.node = &trackNodes[vectors_[(k * 97) % vectors_.size()]];
      mover.position.nodeOffset = static_cast<float>((k * 53) % 200);
      mover.link.owner = k % 2 ? &train_ : nullptr;
      mover.link.position = &mover.position;
      RelinkOccupancy(&mover.link);
    }
  }

  // Each mover runs 37 m on, to the next vector node of the table past a node's end.
  void MoveMovers() {
    for (Mover& mover : movers_) {
      mover.position.nodeOffset += 37.0f;
      while (mover.position.nodeOffset > mover.position.node->length) {
        mover.position.nodeOffset -= mover.position.node->length;
        std::uint32_t n = static_cast<std::uint32_t>(mover.position.node - trackNodes.data());
        do {
          n = (n + 1) % trackNodeCount;
        } while (trackNodes[n].type != kNodeVector);
        mover.position.node = &trackNodes[n];
      }
      RelinkOccupancy(&mover.link);
    }
  }

  // What changes before tick t.
  void ChangeWorld(int t) {
    if (t % 3 == 1) {
      for (std::size_t j = 0; j < junctions_.size(); ++j) {
        if ((j * 7 + static_cast<std::size_t>(t)) % 11 == 0) SwitchJunction(junctions_[j], -1, nullptr);
      }
      // The links as a whole relink makes them, whatever a throw repairs itself.
      LinkAllSignalUnits();
    }
    MoveMovers();
    const int period = t / 10;
    for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
      SignalUnit& unit = signalUnits[u];
      const std::uint32_t pattern = (u * 5 + static_cast<std::uint32_t>(period)) % 13;
      unit.controlMode = pattern == 0 ? kSignalModeClosed : pattern == 1 ? kSignalModeOpen : kSignalModeAutomatic;
      if (t % 25 == 12 && u % 97 == static_cast<std::uint32_t>(t) % 97) ApplySignalModeToUnit(&unit, 1);
      if (t % 25 == 20 && u % 89 == 7) ApplySignalModeToUnit(&unit, 0);
      if (t == 40 && u % 211 == 3) ApplySignalModeToUnit(&unit, 2);
      if (t == 70 && u % 211 == 3) {
        unit.signalMode = 0;
        for (std::uint32_t h = 0; h < unit.headCount; ++h) unit.heads[h]->signalMode = 0;
      }
    }
  }

  static void AddState(Digest& digest) {
    for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
      const SignalUnit& unit = signalUnits[u];
      digest.Add(std::uint32_t{unit.aspect});
      digest.Add(unit.signalMode);
      digest.Add(static_cast<std::uint32_t>(SignalUnitIndex(unit.next)));
      for (std::uint32_t h = 0; h < unit.headCount; ++h) {
        const SignalItem& head = *unit.heads[h];
        digest.Add(head.aspectState);
        digest.Add(head.drawState);
        digest.Add(head.speedLimit);
        digest.Add(std::uint32_t{head.semaphorePosition});
        digest.Add(head.signalMode);
      }
    }
  }

  Digest* current_ = nullptr;
  DigestNetLink netLink_{current_};
  testsupport::FakeConsole console_;
  OccupancyOwner train_;
  std::vector<TDBNode*> junctions_;
  std::vector<std::uint32_t> vectors_;
  std::deque<Mover> movers_;
};

// Recorded from the tick before it kept anything between runs.
constexpr std::array<std::uint64_t, kTicks> kRecorded = {
    0x419165cf163758fcull, 0x83a09dc9330e333cull, 0x2f05c1161f37a439ull,
    0xe563503fe95b4628ull, 0x497f62c27b5b1461ull, 0x4e5a8e3623eaefe0ull,
    0x582ae8ee03a725cdull, 0x7977cd434dd46685ull, 0x91c3471eeb176fd8ull,
    0x2bfc1c5d41ed3a44ull, 0x8c704b048f212dafull, 0xb98dd20586ffb4b1ull,
    0x13ffac77db50d7eaull, 0x76d8063ae6bb76d2ull, 0x757a6e55bb679099ull,
    0xb1e0e78d40388fd6ull, 0xa535759d83cc1560ull, 0x8d97355e95151bfaull,
    0xad9e4324072d8fdfull, 0xc4ada9082b7f9b18ull, 0x5e3d3bd62b20e96bull,
    0x857e5deb5bf94784ull, 0x43f8fd18c4a1d015ull, 0x0c34d48df550e757ull,
    0x5d787fdad9917eb3ull, 0x2db4b3f40201aa75ull, 0xdfd10432bad4171aull,
    0x85189a9d95346256ull, 0xce4258ec5383c19bull, 0x953cb35dd151488full,
    0xdfe82fc9a0b1b8d6ull, 0x5d98cd60c2944b36ull, 0xa21ac4aa856310a1ull,
    0x9c2dc87f0611e293ull, 0xdedc316a22a7d42cull, 0x5235e8f321363992ull,
    0x607648bf3a0692bfull, 0x3275933f0708b488ull, 0x31c4608c08a4c03eull,
    0xaf7d26bcbdd905b1ull, 0xf643e71035c19b03ull, 0x944092469aa7efeeull,
    0x86cce894e36c7591ull, 0xbd68b15b24420d40ull, 0x223b3cf0ed26cfadull,
    0x2fc43370e9a650d1ull, 0x99cf41e628b9cf36ull, 0xe649208f02b7558full,
    0xbdca30fdd2cdfcabull, 0x4c84cfedaad36907ull, 0xb33100efb61db8edull,
    0x54e22334da81b9a2ull, 0x24cc985476edad8cull, 0x213c546613cb97b9ull,
    0x6517491cefd37b09ull, 0xc965888cb701c018ull, 0xa370096e7faf2c49ull,
    0x983f9cd54bc263e5ull, 0x444ed54130ec0403ull, 0xec7fc57de4dd73d6ull,
    0xdf5cbea64154ed5eull, 0xf8f659f1114b419eull, 0xee1e547d89300078ull,
    0xd523f1a7c98993c3ull, 0x1ea09514c2331f00ull, 0x9975db6b79db6257ull,
    0x233be644af8eb04eull, 0xb33d666e3771541dull, 0xcbdd6d2d3a2d8fa9ull,
    0x372b374413e0375eull, 0x3e010d63e81a03f6ull, 0xa939251203bfc9f0ull,
    0x5cefc9e11cf78bcfull, 0x9a8e00f07f3773ddull, 0x5987ddf7a55f691bull,
    0x72e4700f8fcbe4adull, 0xd07f4428533b1680ull, 0x16f4c400305e757eull,
    0x245a986b27434011ull, 0xd5ee6a7804f31b77ull, 0x9eec039881e9a9beull,
    0xd4505c3d38f6b0a2ull, 0xa8c52eaffb5faeebull, 0x5f87a4edc3b19c4cull,
    0x84d3488d38444c10ull, 0xbc4422b523f80aa8ull, 0x7a797bf77ab97a7bull,
    0x972a286034bc308aull, 0x63ada039970cdc2dull, 0x8949b3f815f5bb49ull,
    0x8dca7291bd049598ull, 0x82d88cbc550cac99ull, 0xef2c6b657fcdacb0ull,
    0x6203f7b9cd664a8full, 0x79208b3a451dc0a6ull, 0xe1d2312af0919762ull,
    0xd880c4657ca33a58ull, 0x6a352c84cc9f95acull, 0xb02e5642cae2e704ull,
    0xca6f901582aa4a6cull,
};

TEST_F(SignalTickDigest, AHundredTicksShowWhatTheyShowedBefore) {
  PlaceMovers();
  std::vector<std::uint64_t> digests;
  for (int t = 0; t < kTicks; ++t) {
    ChangeWorld(t);
    Digest digest;
    current_ = &digest;
    UpdateAllSignalUnits();
    current_ = nullptr;
    AddState(digest);
    digests.push_back(digest.Value());
  }
  for (std::uint64_t d : digests) std::printf("RECORD 0x%016llxull,\n", static_cast<unsigned long long>(d));
  for (int t = 0; t < kTicks; ++t) ASSERT_EQ(digests[t], kRecorded[t]) << "tick " << t;
}

}  // namespace
