// What the train tests share: trains made of cars given in code, a record of
// what the trains send, signals and speed posts added to an in-memory track,
// and a fixture that installs the trains' queries and destroys every train
// of the list when a test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/train_net_link.h"
#include "dispatch/trains.h"
#include "route/signals/signal_net_link.h"
#include "route/track_fixture.h"
#include "support/fake_console.h"

struct SignalItem;
struct SignalUnit;
struct SpeedPostItem;

namespace trainworld {

struct CarSpec {
  float length = 20;
  float coupler1 = 0;
  float coupler2 = 0;
  std::uint8_t rigid1 = 0;
  std::uint8_t rigid2 = 0;
  std::uint32_t flags = 0;
  std::uint16_t kind = kCarWagon;
  std::uint32_t id = 0;
  float width = 3;
  float mass = 20000;
};

// A listed train of the cars (car 0 first) with its offsets computed and the
// fresh limits of a new train; not laid.
MultTrain* MakeTrain(const std::vector<CarSpec>& cars, std::uint16_t type = kTrainStatic, MultTrain** list = &trainList);
// n cars of the same spec, numbered by id from 1 (car 0) on.
std::vector<CarSpec> Cars(std::uint32_t n, CarSpec spec = {});

// Every call of the trains' network link, one line each ("Removed 3 1").
class RecordingTrainNet final : public TrainNetLink {
 public:
  RecordingTrainNet() { SetTrainNetLink(this); }
  ~RecordingTrainNet() override { SetTrainNetLink(nullptr); }
  std::vector<std::string> sent;

  void SendTrainDescription(const MultTrain& train, std::uint32_t socket, std::uint32_t except) override;
  void SendTrainRemoved(const MultTrain& train, std::uint8_t deleted) override;
  void SendTrainPlaced(const MultTrain& train, std::uint32_t socket) override;
  void SendTrainPosition(const MultTrain& train, std::uint32_t socket, std::uint32_t except) override;
  void SendTrainPathState(const MultTrain& train, std::uint32_t socket) override;
  void SendTrainRunStop(std::uint32_t trainId, std::uint8_t started) override;
  void SendTrainIdChange(std::uint32_t oldId, std::uint32_t newId, std::uint32_t socket) override;
  void SendTrainSplit(std::uint32_t trainId, std::uint32_t carIndex, std::uint32_t newId, std::uint8_t takeFront,
                      std::uint32_t except) override;
  void SendTrainCouple(std::uint32_t keptId, std::uint32_t absorbedId, std::uint8_t atHead,
                       std::uint8_t absorbedHeadTouches, std::uint32_t except) override;
  std::uint32_t SendTrainDriverChangeLost(const MultTrain& train) override;
  std::uint32_t driverSocket = 0;  // what SendTrainDriverChangeLost answers
  void SendTrainProperties(const MultTrain& train) override;
  void SendEvent(const TrainEvent& event, std::uint32_t socket) override;  // "Event <id> <socket> <severity>"
  void UpdateTrainPosition(const MultTrain& train) override;
  // How many lines of sent begin with the word.
  std::size_t Count(const std::string& word) const;
};

// The signal units sent, by unit index ("All 2", "State 2").
class RecordingSignalNet final : public SignalNetLink {
 public:
  RecordingSignalNet() { SetSignalNetLink(this); }
  ~RecordingSignalNet() override { SetSignalNetLink(nullptr); }
  std::vector<std::string> sent;
  void SendSignalUnitState(const SignalUnit* unit, std::uint32_t socket) override;
  void SendSignalUnitAll(const SignalUnit* unit) override;
};

// The trains' queries installed, the console and the links recorded; every
// train of the list is destroyed (and the signal units freed) at the end.
class TrainTest : public ::testing::Test {
 protected:
  TrainTest();
  ~TrainTest() override;
  // Destroys the trains while the track they stand on is still there; a
  // fixture with a TearDown of its own calls this one first.
  void TearDown() override;

  testsupport::FakeConsole console;
  RecordingTrainNet net;
  RecordingSignalNet signalNet;
};

// On an in-memory track: track items and signal units made by hand. Units
// are kept in the global array (room made once, so pointers hold).
class TrackItems {
 public:
  TrackItems();
  ~TrackItems();
  // One head in a unit of its own, showing aspect with speed limit (m/s, -1 none).
  SignalItem* Signal(TDBNode* node, float offset, std::uint32_t direction, std::uint16_t fnType = 1,
                     float aspect = 0, float speedLimit = -1);
  // A further head on the unit of another.
  SignalItem* AddHead(SignalItem* first, float aspect, float speedLimit);
  // flags 2: a limit; facesAlong: toward trains running along the node (on a
  // node heading north).
  SpeedPostItem* Post(TDBNode* node, float offset, float speed, bool facesAlong, std::uint32_t flags = 2);
  // Links every unit to the next ahead, as the route loader would.
  void LinkUnits();
  static SignalUnit* UnitOf(const SignalItem* head);

 private:
  void Register(std::unique_ptr<TrackItem> item, TDBNode* node);
};

// A straight line laid north on an in-memory track: E1 - V2 (1000 m) - J3
// trunk; J3 branch 0 - V4 (500 m) - E5, branch 1 - V6 (500 m) - E7; J3 at
// branch 0. Sections of 100 m each.
struct Line {
  explicit Line(testfixture::TrackFixture& f);
  std::uint32_t e1, v2, j3, v4, e5, v6, e7;
};

// Trains on the straight line with track items made by hand; the events are
// cleared, the ring alarm off and the clock at 10:00 when a test starts.
class LineTest : public TrainTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  TrackPosition On(std::uint32_t node, float offset, std::uint8_t direction = 0) {
    return f.PositionOn(node, offset, direction);
  }
  // Three 30 m cars of 20 t (90 m) with the tail at the offset, put on the track.
  MultTrain* Placed(std::uint16_t type, std::uint32_t node, float tail, std::uint8_t direction = 0);

  testfixture::TrackFixture f;
  std::unique_ptr<Line> line;
  TrackItems items;
};

}  // namespace trainworld
