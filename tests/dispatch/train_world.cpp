/*
 * Builds trains, signals, speed posts and a small branching line directly in the program's global
 * lists, and turns outgoing network calls into text lines that tests compare. A test lays the
 * track first, then adds items to its nodes and places trains on it. Teardown runs the other way:
 * trains go while their track still exists, then the items and signal units. Because the lists,
 * the clock and the installed queries are shared by all tests in the process, the fixtures reset
 * what they touch.
 */
#include "dispatch/train_world.h"

#include <algorithm>
#include <numbers>
#include <utility>

#include "dispatch/consist_files.h"
#include "dispatch/session_state.h"
#include "dispatch/game_clock.h"
#include "dispatch/train_events.h"
#include "dispatch/train_movement.h"
#include "route/msts/route_context.h"
#include "route/signals/signal_block_state.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"

namespace trainworld {

using testfixture::BranchOf;
using testfixture::EndOf;
using testfixture::StartOf;

// Returns a plain pointer to a train that belongs to the given list. The fixture frees only
// trainList, so a caller that passes another list has to free it. An empty car vector is allowed
// and gives a listed train without cars.
MultTrain* MakeTrain(const std::vector<CarSpec>& cars, std::uint16_t type, MultTrain** list) {
  auto* train = new MultTrain;
  train->list = list;
  train->id = TrainAllocateId(train);
  train->type = type;
  train->playerStandingTime = 1;
  for (const CarSpec& spec : cars) {
    auto car = std::make_unique<MultWagon>();
    car->length = spec.length;
    car->width = spec.width;
    car->coupler1Length = spec.coupler1;
    car->coupler2Length = spec.coupler2;
    car->coupler1Rigid = spec.rigid1;
    car->coupler2Rigid = spec.rigid2;
    car->flags = spec.flags;
    car->kind = spec.kind;
    car->id = spec.id;
    car->mass = spec.mass;
    TrainAppendCar(*train, std::move(car));
  }
  // Offsets are measured from the tail, so they can be computed only once the last car is in. Five
  // 20 m cars without coupler lengths get 90, 70, 50, 30 and 10.
  TrainComputeCarOffsets(*train);
  SetFreshLimits(*train);
  TrainListAppend(train);
  return train;
}

std::vector<CarSpec> Cars(std::uint32_t n, CarSpec spec) {
  std::vector<CarSpec> cars(n, spec);
  // Overwrites any id given in the spec, so the cars of one call differ. Two calls repeat the same
  // ids; a test that needs them distinct shifts one set afterwards.
  for (std::uint32_t i = 0; i < n; ++i) cars[i].id = i + 1;
  return cars;
}

namespace {
// Writes three numbers whatever the call supplies, with 0 for those left out: removing train 3
// with deleted 1 reads "Removed 3 1 0". Tests that compare whole lines must include these zeros.
std::string Entry(const char* what, std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0) {
  return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
}
}  // namespace

void RecordingTrainNet::SendTrainDescription(const MultTrain& train, std::uint32_t socket, std::uint32_t except) {
  sent.push_back(Entry("Description", train.id, socket, except));
}
void RecordingTrainNet::SendTrainRemoved(const MultTrain& train, std::uint8_t deleted) {
  sent.push_back(Entry("Removed", train.id, deleted));
}
void RecordingTrainNet::SendTrainPlaced(const MultTrain& train, std::uint32_t socket) {
  sent.push_back(Entry("Placed", train.id, socket));
}
void RecordingTrainNet::SendTrainPosition(const MultTrain& train, std::uint32_t socket, std::uint32_t except) {
  sent.push_back(Entry("Position", train.id, socket, except));
}
void RecordingTrainNet::SendTrainPathState(const MultTrain& train, std::uint32_t socket) {
  sent.push_back(Entry("PathState", train.id, socket));
}
void RecordingTrainNet::SendTrainRunStop(std::uint32_t trainId, std::uint8_t started) {
  sent.push_back(Entry("RunStop", trainId, started));
}
void RecordingTrainNet::SendTrainIdChange(std::uint32_t oldId, std::uint32_t newId, std::uint32_t socket) {
  sent.push_back(Entry("IdChange", oldId, newId, socket));
}
// Carries five numbers, so two are added after Entry's three. "Split 1 2 2 1 77" is train 1 split
// at car index 2, new id 2, front part taken, socket 77 excepted.
void RecordingTrainNet::SendTrainSplit(std::uint32_t trainId, std::uint32_t carIndex, std::uint32_t newId,
                                       std::uint8_t takeFront, std::uint32_t except) {
  sent.push_back(Entry("Split", trainId, carIndex, newId) + " " + std::to_string(takeFront) + " " +
                 std::to_string(except));
}
void RecordingTrainNet::SendTrainCouple(std::uint32_t keptId, std::uint32_t absorbedId, std::uint8_t atHead,
                                        std::uint8_t absorbedHeadTouches, std::uint32_t except) {
  sent.push_back(Entry("Couple", keptId, absorbedId, atHead) + " " + std::to_string(absorbedHeadTouches) + " " +
                 std::to_string(except));
}
// The answer is whatever the test stored beforehand, which lets it follow the socket into later
// messages: with 55 set, coupling then sends "IdChange 2 1 55".
std::uint32_t RecordingTrainNet::SendTrainDriverChangeLost(const MultTrain& train) {
  sent.push_back(Entry("DriverLost", train.id));
  return driverSocket;
}
void RecordingTrainNet::SendTrainProperties(const MultTrain& train) {
  sent.push_back(Entry("Properties", train.id, train.type, train.state));
}
void RecordingTrainNet::SendEvent(const TrainEvent& event, std::uint32_t socket) {
  sent.push_back(Entry("Event", event.id, socket, static_cast<std::uint32_t>(event.severity)));
}
void RecordingTrainNet::UpdateTrainPosition(const MultTrain& train) { sent.push_back(Entry("PosStack", train.id)); }
// The match is anchored at the start of the line and includes the space after the word, so a word
// that merely begins another one is not counted.
std::size_t RecordingTrainNet::Count(const std::string& word) const {
  std::size_t n = 0;
  for (const std::string& line : sent) n += line.rfind(word + " ", 0) == 0 ? 1 : 0;
  return n;
}

// Records the unit's index rather than its address, which keeps expected lines predictable. The
// socket is left out of the line.
void RecordingSignalNet::SendSignalUnitState(const SignalUnit* unit, std::uint32_t socket) {
  sent.push_back("State " + std::to_string(SignalUnitIndex(unit)));
}
void RecordingSignalNet::SendSignalUnitAll(const SignalUnit* unit) {
  sent.push_back("All " + std::to_string(SignalUnitIndex(unit)));
}

TrainTest::TrainTest() { InstallTrainQueries(); }

void TrainTest::TearDown() { FreeTrainList(&trainList); }

// Frees the list again for fixtures whose own TearDown skipped the base one. By now the derived
// fixture's members, such as its track, are gone, which is why TearDown is the proper place. The
// console and the links are still alive here, since members are destroyed after this body.
TrainTest::~TrainTest() {
  FreeTrainList(&trainList);
  SetOccupancyOwnerCarCount(nullptr);
  SetJunctionHoldQuery({});
  serverOn = 0;
}

TrackItems::TrackItems() {
  FreeSignalUnits();
  // Heads and signal data keep pointers to units, and growing the array past its capacity would
  // move the units. Up to 256 units stay where they are.
  signalUnits.reserve(256);
  trackItems.clear();
  trackItemCount = 0;
}

// The nodes hold indexes into trackItems, so their references are cleared along with the items.
// The track must outlive this object; LineTest ensures that by declaring items after f.
TrackItems::~TrackItems() {
  for (TDBNode& node : trackNodes) {
    node.itemRefs.clear();
    node.itemRefCount = 0;
  }
  FreeSignalUnits();
  trackItems.clear();
  trackItemCount = 0;
}

void TrackItems::Register(std::unique_ptr<TrackItem> item, TDBNode* node) {
  // The id is the item's index in trackItems, and the sort below looks offsets up by it. The
  // offset must therefore be set before registering. Items added at 200 and then at 100 get ids 0
  // and 1, and the node lists them as 1, 0.
  item->id = static_cast<std::uint32_t>(trackItems.size());
  node->itemRefs.push_back(item->id);
  trackItems.push_back(std::move(item));
  trackItemCount = static_cast<std::uint32_t>(trackItems.size());
  // A node's references run in offset order.
  std::stable_sort(node->itemRefs.begin(), node->itemRefs.end(),
                   [](std::uint32_t a, std::uint32_t b) { return trackItems[a]->offset < trackItems[b]->offset; });
  node->itemRefCount = static_cast<std::uint32_t>(node->itemRefs.size());
}

SignalItem* TrackItems::Signal(TDBNode* node, float offset, std::uint32_t direction, std::uint16_t fnType,
                               float aspect, float speedLimit) {
  auto item = std::make_unique<SignalItem>();
  SignalItem* head = item.get();
  head->kind = kItemSignal;
  head->offset = offset;
  head->direction = direction;
  head->node = node;
  head->aspectState = aspect;
  head->speedLimit = speedLimit;
  Register(std::move(item), node);
  SignalUnit& unit = signalUnits.emplace_back();
  unit.mainFunctionType = fnType;
  // The unit takes the head's aspect with any fraction cut off.
  unit.aspect = static_cast<std::uint16_t>(aspect);
  unit.heads[0] = head;
  unit.headCount = 1;
  head->signalUnit = &unit;
  signalUnitCount = static_cast<std::uint32_t>(signalUnits.size());
  SignalData& data = signalData.emplace_back();
  data.unit = &unit;
  return head;
}

// Copies the first head's place, and the stable sort keeps heads at equal offsets in the order
// they were added. The unit's own aspect stays as Signal set it, whatever this head shows.
SignalItem* TrackItems::AddHead(SignalItem* first, float aspect, float speedLimit) {
  auto item = std::make_unique<SignalItem>();
  SignalItem* head = item.get();
  head->kind = kItemSignal;
  head->offset = first->offset;
  head->direction = first->direction;
  head->node = first->node;
  head->aspectState = aspect;
  head->speedLimit = speedLimit;
  Register(std::move(item), first->node);
  SignalUnit& unit = *first->signalUnit;
  unit.heads[unit.headCount++] = head;
  head->signalUnit = &unit;
  return head;
}

SpeedPostItem* TrackItems::Post(TDBNode* node, float offset, float speed, bool facesAlong, std::uint32_t flags) {
  auto item = std::make_unique<SpeedPostItem>();
  SpeedPostItem* post = item.get();
  post->kind = kItemSpeedPost;
  post->offset = offset;
  post->flags = flags;
  post->speed = speed;
  // The two facings are half a turn apart, a quarter turn to either side of zero.
  post->angle = facesAlong ? std::numbers::pi_v<float> / 2 : -std::numbers::pi_v<float> / 2;
  Register(std::move(item), node);
  return post;
}

// Call it after the last signal has been added, since units made later are not linked by it.
void TrackItems::LinkUnits() { LinkAllSignalUnits(); }

SignalUnit* TrackItems::UnitOf(const SignalItem* head) { return head->signalUnit; }

Line::Line(testfixture::TrackFixture& f) {
  const std::uint32_t s100 = f.Straight(100);
  e1 = f.End();
  v2 = f.Vector(std::vector<std::uint32_t>(10, s100));
  j3 = f.Junction(2, 0, testfixture::At(0, 1000));
  // Ten 100 m sections bring V2 to 1000, where the junction and both branches start; five more
  // bring V4 to 1500, where E5 stands.
  v4 = f.Vector(std::vector<std::uint32_t>(5, s100), testfixture::At(0, 1000));
  e5 = f.End(testfixture::At(0, 1500));
  v6 = f.Vector(std::vector<std::uint32_t>(5, s100), testfixture::At(0, 1000), 0.1f);
  e7 = f.End();
  f.Connect(StartOf(e1), StartOf(v2));
  f.Connect(EndOf(v2), StartOf(j3));
  f.Connect(BranchOf(j3, 0), StartOf(v4));
  f.Connect(EndOf(v4), StartOf(e5));
  f.Connect(BranchOf(j3, 1), StartOf(v6));
  f.Connect(EndOf(v6), StartOf(e7));
  f.Build();
}

void LineTest::SetUp() {
  line = std::make_unique<Line>(f);
  ClearEvents();
  ringAlarm = 0;
  SetGameClock(36000);
}

void LineTest::TearDown() {
  // Trains go first, so events raised while they are destroyed are cleared as well.
  TrainTest::TearDown();
  ClearEvents();
  ringAlarm = 0;
}

// The three cars make 90 m, so a tail at 50 in direction 0 puts the head at 140. A failed
// placement is reported by EXPECT_TRUE but does not stop the test, and the train is still
// returned.
MultTrain* LineTest::Placed(std::uint16_t type, std::uint32_t node, float tail, std::uint8_t direction) {
  MultTrain* train = MakeTrain(Cars(3, {.length = 30}), type);
  EXPECT_TRUE(TrainPlaceAtReset(*train, On(node, tail, direction)));
  EXPECT_TRUE(TrainPutOnTrack(*train));
  // Set after MakeTrain, whose fresh limits would otherwise replace them. The round figures keep
  // expected distances easy to work out: braking from 20 at 1.0 takes 20 * 20 / 2 = 200. The post
  // limit of 100 lies above the maximum of 20, so it does not bind at first.
  train->acceleration = 0.5f;
  train->deceleration = 1.0f;
  train->maxVelocity = 20;
  train->postLimit = 100;
  return train;
}

}  // namespace trainworld
