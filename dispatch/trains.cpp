// The trains list, the train constructors, destruction and accessors.
#include "dispatch/trains.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "dispatch/consist_files.h"
#include "dispatch/look_ahead.h"
#include "dispatch/movement_authority.h"
#include "dispatch/route_setting_engine.h"
#include "dispatch/train_movement.h"
#include "dispatch/train_net_link.h"
#include "route/msts/console_link.h"
#include "route/msts/route_context.h"
#include "route/signals/signal_block_state.h"
#include "route/signals/signal_control.h"
#include "route/track/track_nodes.h"
#include "route/track/track_path.h"

MultTrain* trainList = nullptr;

namespace {

constexpr float kNone = -1.0f;
constexpr float kFreshStandingTime = 1.0f;
constexpr std::uint32_t kCarIdNumberShift = 18;
constexpr float kHeightBeforeSaveVersion102 = 5.0f;

// The tail end of a saved train: on its node at its offset, facing as saved;
// false (no node) for an index outside the node table or an offset off it.
bool RebuildSavedTail(TrackPosition& tail, std::int32_t nodeIndex, float nodeOffset, std::uint8_t direction) {
  // Cleared on entry and again on failure, so the caller can tell from tail.node alone whether the
  // tail was rebuilt.
  tail = TrackPosition{};
  // The sign is tested before the cast, which would turn -1 into a huge index; the index must then
  // fit both the node count and the table itself.
  if (nodeIndex < 0 || static_cast<std::uint32_t>(nodeIndex) >= trackNodeCount ||
      static_cast<std::size_t>(nodeIndex) >= trackNodes.size())
    return false;
  TDBNode* node = &trackNodes[static_cast<std::size_t>(nodeIndex)];
  // An offset means a distance only along a vector node, and a NaN or infinite one is turned down
  // before the rebase computes with it.
  if (node->type != kNodeVector || !std::isfinite(nodeOffset)) return false;
  tail.node = node;
  tail.nodeOffset = nodeOffset;
  tail.direction = direction;
  if (RebaseTrackPosition(tail)) return true;
  tail = TrackPosition{};
  return false;
}

// An authority laid from a length measures it in single precision again:
// each of its points may add a rounding step or two of the lengths it adds up
// (the path's length and the lengths of the nodes it starts and ends on).
bool LengthsAgreeUpToRounding(float measured, float saved, TrPath& path) {
  constexpr float kStepsPerPoint = 4;
  float scale = std::max(std::fabs(measured), std::fabs(saved));
  for (const TrPathNode* end : {TrPathFirst(path), TrPathTail(path)}) {
    if (end != nullptr && end->position.node != nullptr) scale = std::max(scale, end->position.node->length);
  }
  const float step = std::numeric_limits<float>::epsilon() * scale;
  // At a scale of 10000 m one step is about 0.0012 m, so a path of 10 points may differ by some
  // 0.05 m. Counting at least one point keeps the tolerance above zero for an empty path.
  return std::fabs(measured - saved) <= kStepsPerPoint * static_cast<float>(std::max(TrPathCount(path), 1)) * step;
}

}  // namespace

// Until a speed post or signal is found, the route's own limit stands as the post limit and the
// rest are unset.
void SetFreshLimits(MultTrain& train) {
  train.signalLimit = kNone;
  train.postLimit = routeSpeedLimit;
  train.nextPostLimit = kNone;
  train.signalSpeed = kNone;
  train.reserved = kNone;
  train.pathLength = kNone;
}

// The end links hold addresses inside this very record, so a train has to stay where it was
// allocated: a copied or moved one would have links pointing at the old record.
MultTrain::MultTrain() {
  tailLink.owner = this;
  tailLink.position = &tail;
  headLink.owner = this;
  headLink.position = &head;
}

MultTrain::~MultTrain() = default;

// The record is returned in every case, and a caller learns of a failure from a car count of 0. A
// failed or empty one is not listed, though it already has an id.
MultTrain* TrainCreateFromConsist(MultTrain* record, const std::u16string& consist, std::uint16_t type,
                                  std::uint16_t service, std::uint8_t state, std::uint32_t number,
                                  const std::u16string& name, MultTrain** list) {
  MultTrain& train = *record;
  // TrainAllocateId reads the list through the record, and would give 0 without it.
  train.list = list;
  train.id = TrainAllocateId(record);
  train.number = number;
  train.state = state;
  train.playerStandingTime = kFreshStandingTime;
  if (consist.empty()) return record;
  // A consist without an engine or wagon is no train: none is announced.
  if (!LoadConsist(train, ConsistFilePath(consist)) || train.carCount == 0) {
    TrainFreeCars(train);
    return record;
  }
  train.type = type;
  train.service = service;
  TrainListAppend(record);
  train.name = name;
  SetFreshLimits(train);
  // Sent last, once the name, cars and limits that a description may draw on are in place.
  TrainNet().SendTrainDescription(train, 0, 0);
  return record;
}

MultTrain* AddTrainFromConsist(const std::u16string& consist, std::uint16_t type, std::uint16_t service,
                               std::uint8_t state, std::uint32_t number, const std::u16string& name) {
  MultTrain* train = TrainCreateFromConsist(new MultTrain, consist, type, service, state, number, name, &trainList);
  // A record without cars never reached the list, so it is destroyed here rather than left to
  // FreeTrainList.
  if (train->carCount > 0) return train;
  Console().MessageBox(u"Failed to load train", u"Error", mb::kIconError);
  // Never announced, so never announced as gone.
  train->id = 0;
  TrainDestroy(train, true);
  return nullptr;
}

// The id comes from the message and is not allocated here, so both sides speak of the same train.
MultTrain* TrainCreateFromMessage(MultTrain* record, const TrainDescription& description, MultTrain** list) {
  MultTrain& train = *record;
  train.id = description.id;
  train.type = description.type;
  train.service = description.service;
  train.maxVelocity = description.maxVelocity;
  train.state = description.state;
  // A description that can't be used gives a record with its basic fields but no cars, and it is
  // not listed.
  if (!description.carsWellFormed || description.carCapacity == 0) return record;
  for (const CarDescription& d : description.cars) {
    auto car = std::make_unique<MultWagon>();
    car->kind = d.kind;
    car->vehiclePath = d.vehiclePath;
    car->id = d.id;
    car->flags = d.flags;
    car->mass = d.mass;
    car->width = d.width;
    car->length = d.length;
    car->height = d.height;
    TrainAppendCar(train, std::move(car));
  }
  train.acceleration = description.acceleration;
  train.deceleration = description.deceleration;
  SetFreshLimits(train);
  // A car's id carries its train's number above the low 18 bits: 1310722 >> 18 is 5.
  train.number = train.carCount > 0 ? train.cars[0]->id >> kCarIdNumberShift : 0;
  train.playerStandingTime = kFreshStandingTime;
  train.list = list;
  TrainListAppend(record);
  return record;
}

// The fields come first, then the cars, the listing, the position and the authority, each step
// needing those before it. The cars are taken out of saved, which is left without them.
MultTrain* TrainLoadFromSave(MultTrain* record, SavedTrain& saved, std::uint32_t version, MultTrain** list) {
  MultTrain& train = *record;
  train.type = saved.type;
  train.service = saved.service;
  train.id = saved.id;
  train.number = saved.number;
  train.flags = saved.flags;
  train.name = saved.name;
  train.notes = saved.notes;
  train.speed = saved.speed;
  train.driver = saved.driver;
  train.signalLimit = saved.signalLimit;
  train.postLimit = saved.postLimit;
  train.looseStandingTime = saved.looseStandingTime;
  train.acceleration = saved.acceleration;
  train.deceleration = saved.deceleration;
  train.maxVelocity = saved.maxVelocity;
  train.brakes = saved.brakes;
  // Fields that an older save lacks keep the values the record was made with.
  if (version >= kSaveVersionPathLength) {
    train.reserved = saved.reserved;
    train.pathLength = saved.pathLength;
  }
  if (version >= kSaveVersionState) {
    train.state = saved.state;
    train.playerStandingTime = saved.playerStandingTime;
  }
  TrackPosition tail;
  // Without a usable tail there is nowhere to put the train, so the flag goes and the steps below
  // leave it off the track.
  if (!RebuildSavedTail(tail, saved.tailNodeIndex, saved.tailNodeOffset, saved.tailDirection))
    train.flags &= ~kTrainOnTrack;

  // The train is returned without cars and unlisted, so the caller has to check for that.
  if (!saved.carsWellFormed) {
    saved.cars.clear();
    return record;
  }
  for (std::unique_ptr<MultWagon>& car : saved.cars) {
    if (!car) continue;
    if (version < kSaveVersionCarHeight) car->height = kHeightBeforeSaveVersion102;
    TrainAppendCar(train, std::move(car));
  }
  saved.cars.clear();
  // Restores the spare slots of the save; they stay empty and carCount does not include them.
  if (saved.carCapacity > train.carCapacity) {
    train.cars.resize(saved.carCapacity);
    train.carCapacity = saved.carCapacity;
  }

  train.list = list;
  TrainListAppend(record);
  // New to the session: its row is made, in number order.
  Console().InsertTrainRow(train);
  // No reset, so the saved speed survives the laying.
  if (tail.node != nullptr) TrainPlaceAt(train, tail, false);
  if ((train.flags & kTrainOnTrack) != 0) {
    // Putting it on the track sets the flag again when it succeeds.
    train.flags &= ~kTrainOnTrack;
    TrainPutOnTrack(train);
  }
  // Only a train back on the track runs on an authority: one left off it
  // would open signals and hold points for nothing. Without an authority
  // there is no length left either.
  if (train.pathLength > 0 && (train.flags & kTrainOnTrack) != 0) {
    // Kept aside because SetTrainPath measures the length anew into the same field.
    const float saved = train.pathLength;
    TrackPosition target;
    GetTrainPathEnd(train, target);
    SetTrainPath(train, target, true, false, false);
    // Measured again, the authority can come out a rounding step off the
    // length saved, and every save and load would move its end: the saved
    // length holds. One that the path laid does not cover (a file's length
    // running on round a loop past the target's first passing) gives way to
    // what the path covers.
    if (train.path && LengthsAgreeUpToRounding(train.pathLength, saved, *train.path))
      train.pathLength = saved;
  }
  if (!train.path) train.pathLength = kNone;
  return record;
}

// Undoes the train's ties from the outside in: the announcement, routes and authority first, then
// occupancy, cars and list, and the record at the end. With deleteRecord the train must come from
// new, and no pointer to it may be used afterwards.
void TrainDestroy(MultTrain* train, bool deleteRecord, TrainRemoval removal) {
  if (train == nullptr) return;
  // Only a train that others were told of is announced as gone.
  if (train->id != 0 && removal == TrainRemoval::Local && TrainIsListed(train))
    TrainNet().SendTrainRemoved(*train, 1);
  train->flags &= ~kTrainOnTrack;
  CancelTrainRouteSettings(*train, false);
  ReleaseTrainPath(*train, false);
  train->name.clear();
  train->notes.clear();
  // Cars still linked to a node are taken out of its occupancy before TrainFreeCars deletes them;
  // otherwise the node would go on pointing at freed cars. A position without a node makes the
  // relink an unlink.
  for (std::uint32_t i = 0; i < train->carCount; ++i) {
    MultWagon* car = train->cars[i].get();
    if (car == nullptr || car->link.node == nullptr) continue;
    car->position.node = nullptr;
    RelinkOccupancy(&car->link);
  }
  TrainFreeCars(*train);
  FreeCargoRecords(*train);
  TrainListRemove(train);
  UnlinkOccupancy(train->tailLink);
  UnlinkOccupancy(train->headLink);
  ConsoleLink& console = Console();
  console.DeleteTrainRows(*train);
  console.ForgetTrain(*train);
  // Otherwise the emptied record stays with the caller.
  if (deleteRecord) delete train;
}

void FreeTrainList(MultTrain** list) {
  if (list == nullptr) return;
  // Takes the first train until none is left. TrainDestroy unlinks through train->list, so with a
  // wrong pointer there the loop would meet the deleted record again.
  while (MultTrain* train = *list) {
    // Never leave a record in the list, even one whose list pointer lies.
    train->list = list;
    TrainDestroy(train, true);
  }
}

// Gives the lowest free id from 1 up: with 1, 2 and 4 in use it is 3. Nothing is reserved, so a
// second call before the train is appended gives the same id. Without a list the result is 0,
// which TrainDestroy reads as never announced.
std::uint32_t TrainAllocateId(const MultTrain* train) {
  if (train == nullptr || train->list == nullptr) return 0;
  std::vector<std::uint32_t> ids;
  for (const MultTrain* t = *train->list; t != nullptr; t = t->next) ids.push_back(t->id);
  std::sort(ids.begin(), ids.end());
  std::uint32_t candidate = 1;
  for (std::uint32_t id : ids) {
    // Ids below the candidate, such as 0 or a duplicate, match neither branch and are skipped; the
    // first gap ends the search.
    if (id == candidate) ++candidate;
    else if (id > candidate) break;
  }
  return candidate;
}

void TrainListAppend(MultTrain* train) {
  // A train already listed must not be appended again, since clearing its next pointer would cut
  // off the trains behind it.
  if (train == nullptr || train->list == nullptr || TrainIsListed(train)) return;
  train->next = nullptr;
  MultTrain** slot = train->list;
  while (*slot != nullptr) slot = &(*slot)->next;
  *slot = train;
}

void TrainListRemove(MultTrain* train) {
  if (train == nullptr || train->list == nullptr) return;
  // The slot is the pointer that leads to the train, either the list's head or the next field
  // before it, so removing the first train needs no case of its own.
  for (MultTrain** slot = train->list; *slot != nullptr; slot = &(*slot)->next) {
    if (*slot == train) {
      *slot = train->next;
      train->next = nullptr;
      return;
    }
  }
}

// Compares addresses, not ids, so a record with a duplicate id is not taken for a listed one.
bool TrainIsListed(const MultTrain* train) {
  if (train == nullptr || train->list == nullptr) return false;
  for (const MultTrain* t = *train->list; t != nullptr; t = t->next) {
    if (t == train) return true;
  }
  return false;
}

MultTrain* FindTrainById(std::uint32_t id, MultTrain* list) {
  for (MultTrain* t = list; t != nullptr; t = t->next) {
    if (t->id == id) return t;
  }
  return nullptr;
}

// The bound is carCount, not the vector's size, which may include empty spare slots.
MultWagon* TrainGetCar(const MultTrain& train, std::uint32_t index) {
  return index < train.carCount ? train.cars[index].get() : nullptr;
}

// A missing car gives -1.
double TrainGetCarOffset(const MultTrain& train, std::uint32_t index) {
  const MultWagon* car = TrainGetCar(train, index);
  return car != nullptr ? car->offset : -1.0;
}

void TrainGetCarTraveller(TrackPosition& out, const MultTrain& train, std::uint32_t index) {
  const MultWagon* car = TrainGetCar(train, index);
  out = car != nullptr ? car->position : TrackPosition{};
}

// The distance from the tail to car 0's front face, which splitting and coupling use as the
// train's length. A 20 m car 0 centred at 30 gives 40; a train without cars gives 0.
float TrainGetHeadOffset(const MultTrain& train) {
  const MultWagon* car = TrainGetCar(train, 0);
  return car != nullptr ? static_cast<float>(car->offset + car->length * 0.5) : 0.0f;
}

float TrainGetMass(const MultTrain& train) {
  float mass = 0;
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    if (train.cars[i]) mass += train.cars[i]->mass;
  }
  return mass;
}

// Stops at the first failure; cars before it stay loaded.
bool TrainLoadVehicles(MultTrain& train) {
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    if (!train.cars[i] || !LoadVehicleFile(*train.cars[i])) return false;
  }
  return true;
}

void TrainSetState(MultTrain& train, std::uint8_t state) {
  // Setting the same state again must not restart the standing time.
  if (train.state == state) return;
  train.state = state;
  train.playerStandingTime = kFreshStandingTime;
}

// A static train is stopped along with its cars, a loose one starts its standing time from 0, and
// only a player train keeps its driver.
void TrainSetType(MultTrain& train, std::uint16_t type) {
  if (type == kTrainStatic) {
    train.speed = 0;
    for (std::uint32_t i = 0; i < train.carCount; ++i) {
      if (!train.cars[i]) continue;
      train.cars[i]->speed = 0;
      train.cars[i]->acceleration = 0;
    }
  }
  if (type == kTrainLoose) train.looseStandingTime = 0;
  if (type != kTrainPlayer) train.driver = nullptr;
  train.type = type;
}

void TrainSetNotes(MultTrain& train, const std::u16string& text) { train.notes = text; }

// Fills a spare slot before growing: with 3 cars in 8 slots the new one goes to slot 3 and the
// capacity stays 8. The returned pointer outlives later growth, because the vector holds only
// pointers to the cars.
MultWagon* TrainAppendCar(MultTrain& train, std::unique_ptr<MultWagon> car) {
  if (train.carCount >= train.cars.size()) train.cars.resize(train.carCount + 1);
  train.cars[train.carCount] = std::move(car);
  train.carCapacity = static_cast<std::uint32_t>(train.cars.size());
  return train.cars[train.carCount++].get();
}

// Cargo records refer to cars by address, so those of the freed cars have to be moved or freed as
// well.
void TrainFreeCars(MultTrain& train) {
  train.cars.clear();
  train.carCount = 0;
  train.carCapacity = 0;
}

// Keeps one record per car: a second reading overwrites the data of the first. An index without a
// car is ignored.
void TrainAddCargoRecord(MultTrain& train, std::uint32_t carIndex, const CargoRecord& read) {
  MultWagon* car = TrainGetCar(train, carIndex);
  if (car == nullptr) return;
  if (CargoRecord* existing = TrainFindCargoRecord(train, car)) {
    existing->block1 = read.block1;
    existing->block2 = read.block2;
    existing->block3 = read.block3;
    existing->words = read.words;
    return;
  }
  auto fresh = std::make_unique<CargoRecord>(read);
  // The copy must point at this train's car, since lookups go by that address.
  fresh->car = car;
  AppendCargoRecord(train, std::move(fresh));
}

CargoRecord* TrainFindCargoRecord(const MultTrain& train, const MultWagon* car) {
  for (const std::unique_ptr<CargoRecord>& record : train.cargoRecords) {
    if (record->car == car) return record.get();
  }
  return nullptr;
}

void AppendCargoRecord(MultTrain& train, std::unique_ptr<CargoRecord> record) {
  if (record) train.cargoRecords.push_back(std::move(record));
}

// Ownership passes to the caller, who drops the record or appends it to another train. Null when
// the train does not hold it.
std::unique_ptr<CargoRecord> UnlinkCargoRecord(MultTrain& train, const CargoRecord* record) {
  auto& list = train.cargoRecords;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() != record) continue;
    std::unique_ptr<CargoRecord> unlinked = std::move(*it);
    list.erase(it);
    return unlinked;
  }
  return nullptr;
}

void FreeCargoRecords(MultTrain& train) { train.cargoRecords.clear(); }

// Relinking with no position takes the link off its node. The pointer is then put back, so that a
// later RelinkOccupancy can link it again where its position stands.
void UnlinkOccupancy(OccupancyLink& link) {
  if (link.node == nullptr) return;
  TrackPosition* position = link.position;
  link.position = nullptr;
  RelinkOccupancy(&link);
  link.position = position;
}

// The link belongs to a node, not to a place on it, so a move within the same node needs no
// relinking.
void RelinkWhenMoved(OccupancyLink& link) {
  const TDBNode* now = link.position != nullptr ? link.position->node : nullptr;
  if (link.node != now) RelinkOccupancy(&link);
}

// Hands the track code two callbacks through which it asks about trains. The cast holds only while
// each occupancy owner is a MultTrain, as the constructor sets it for the end links.
void InstallTrainQueries() {
  SetOccupancyOwnerCarCount(
      [](const OccupancyOwner& owner) { return static_cast<const MultTrain&>(owner).carCount; });
  // The ignored train's own hold does not count, and with null every train in trainList is asked.
  SetJunctionHoldQuery([](const TDBNode* junction, const MultTrain* ignore) {
    for (const MultTrain* train = trainList; train != nullptr; train = train->next) {
      if (train != ignore && TrainHoldsJunction(*train, junction)) return true;
    }
    return false;
  });
}
