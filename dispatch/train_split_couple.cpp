// Splitting and coupling trains.
#include "dispatch/train_split_couple.h"

#include <memory>
#include <utility>
#include <vector>

#include "dispatch/movement_authority.h"
#include "dispatch/session_state.h"
#include "dispatch/train_net_link.h"
#include "dispatch/trains.h"
#include "route/msts/console_link.h"
#include "route/track/track_position.h"
#include "route/track/track_queries.h"

namespace {

// Marks a length or limit that is not set; the status report prints a path length only from 0 up.
constexpr float kNone = -1.0f;
constexpr float kFreshStandingTime = 1.0f;

bool OnTrack(const MultTrain& train) { return (train.flags & kTrainOnTrack) != 0; }

// position := from moved by distance, when the move succeeds.
void LayAt(TrackPosition& position, const TrackPosition& from, double distance) {
  // The move runs on a copy, so when it fails position keeps its old value whole.
  TrackPosition moved = from;
  if (MoveTrackPosition(moved, static_cast<float>(distance), kLockNone)) position = moved;
}

// A moved end of an on-track train is listed where it now stands.
void RelinkEnd(const MultTrain& train, OccupancyLink& link) {
  if (OnTrack(train)) RelinkOccupancy(&link);
}

// A car laid from its neighbour already in place, by the difference of their offsets.
void RelayFrom(const MultTrain& train, MultWagon& car, const MultWagon& laid) {
  // Unlinked first, while the link still belongs to the old place. Offsets grow from the tail to
  // the head: a car at offset 30 laid from one at 50 is moved by -20, back towards the tail. Off
  // the track it stays unlinked.
  UnlinkOccupancy(car.link);
  LayAt(car.position, laid.position, car.offset - laid.offset);
  if (OnTrack(train)) RelinkOccupancy(&car.link);
}

// Records are found by the car's address, which stays the same when its unique_ptr moves to
// another train. Cars without a record are passed over.
void MoveCargoRecordsOf(MultTrain& from, MultTrain& to, const std::vector<const MultWagon*>& cars) {
  for (const MultWagon* car : cars) {
    if (const CargoRecord* record = TrainFindCargoRecord(from, car))
      AppendCargoRecord(to, UnlinkCargoRecord(from, record));
  }
}

}  // namespace

// The cars change hands first, then the offsets are rebased, and only then are the new ends laid,
// since they are computed from the new offsets. The range is not checked here: firstCar <= lastCar
// < the source's car count must hold.
MultTrain* TrainCreateBySplit(MultTrain* record, MultTrain& source, std::uint32_t firstCar, std::uint32_t lastCar) {
  MultTrain& split = *record;
  const std::uint32_t oldCount = source.carCount;
  const std::uint32_t count = lastCar - firstCar + 1;
  const bool reachesTail = lastCar + 1 == oldCount;

  std::vector<const MultWagon*> moved;
  split.cars.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    split.cars[i] = std::move(source.cars[firstCar + i]);
    moved.push_back(split.cars[i].get());
  }
  split.carCount = split.carCapacity = count;
  // Closes the gap the moved cars left. With cars 1 and 2 taken out of five, cars 3 and 4 slide to
  // slots 1 and 2; when the range reaches the tail nothing slides. The vector keeps its size, so
  // carCount alone tells which slots are filled.
  for (std::uint32_t i = lastCar + 1; i < oldCount; ++i) source.cars[i - count] = std::move(source.cars[i]);
  source.carCount = oldCount - count;

  // Copied before any end is relinked, because RelinkEnd links only a train whose flags put it on
  // the track.
  split.flags = source.flags;
  // When the front is taken, its cars are now measured from the new train's own tail. Behind four
  // 20 m cars split in the middle, the remaining source is 40 m long, so front offsets 50 and 70
  // become 10 and 30.
  if (!reachesTail) {
    const double sourceHead = TrainGetHeadOffset(source);
    for (std::uint32_t i = 0; i < split.carCount; ++i) split.cars[i]->offset -= sourceHead;
  }
  // The same shift for the source when the rear is taken: its tail moves forward by the length of
  // the cars that left.
  if (firstCar > 0) {
    const double splitHead = TrainGetHeadOffset(split);
    for (std::uint32_t i = 0; i < source.carCount; ++i) source.cars[i]->offset -= splitHead;
  }

  // The train holding the old car 0 keeps the old head end; the other gets a head half a car
  // length ahead of its first car's centre, 10 m for a 20 m car.
  if (firstCar == 0) {
    split.head = source.head;
    if (source.carCount > 0) LayAt(source.head, source.cars[0]->position, source.cars[0]->length * 0.5);
    RelinkEnd(source, source.headLink);
  } else {
    LayAt(split.head, split.cars[0]->position, split.cars[0]->length * 0.5);
  }
  RelinkEnd(split, split.headLink);
  // A new tail lies behind the last car's centre by that car's whole offset, which is already
  // rebased here. If the split does not reach the tail, the source's tail end stays untouched.
  if (reachesTail) {
    split.tail = source.tail;
    if (source.carCount > 0) {
      const MultWagon& last = *source.cars[source.carCount - 1];
      LayAt(source.tail, last.position, -last.offset);
    }
    RelinkEnd(source, source.tailLink);
  } else {
    const MultWagon& last = *split.cars[split.carCount - 1];
    LayAt(split.tail, last.position, -last.offset);
  }
  RelinkEnd(split, split.tailLink);

  MoveCargoRecordsOf(source, split, moved);

  split.list = source.list;
  split.number = source.number;
  split.state = source.state;
  split.name = source.name;
  split.signalLimit = source.signalLimit;
  split.postLimit = source.postLimit;
  split.speed = source.speed;
  split.type = source.type;
  split.maxVelocity = source.maxVelocity;
  split.acceleration = source.acceleration;
  split.deceleration = source.deceleration;
  split.looseStandingTime = source.looseStandingTime;
  split.driver = source.driver;
  split.service = source.service;
  split.brakes = source.brakes;
  // The id is searched for in split.list, so the list is set above, and the record joins it only
  // afterwards.
  split.id = TrainAllocateId(record);
  split.playerStandingTime = kFreshStandingTime;
  split.reserved = kNone;
  // The source's movement authority is not handed over, so there is no length left to run.
  split.pathLength = kNone;
  TrainListAppend(record);
  return record;
}

MultTrain* TrainSplit(MultTrain& train, std::uint32_t carIndex, std::uint32_t requestId, bool takeFront,
                      std::uint32_t requesterSocket) {
  // Both parts must keep at least one car.
  if (carIndex == 0 || carIndex >= train.carCount) return nullptr;
  // With five cars and carIndex 2, takeFront takes cars 0 to 1, otherwise cars 2 to 4.
  const std::uint32_t first = takeFront ? 0 : carIndex;
  const std::uint32_t last = takeFront ? carIndex - 1 : train.carCount - 1;
  MultTrain* split = TrainCreateBySplit(new MultTrain, train, first, last);
  Console().InsertSplitTrainRow(train, *split);
  if (serverOn.load() != 0) {
    TrainNetLink& net = TrainNet();
    // The requester only learns which id replaces its temporary one; it is left out of the split
    // message, which goes to the others.
    if (requesterSocket != 0) net.SendTrainIdChange(requestId, split->id, requesterSocket);
    net.SendTrainSplit(train.id, carIndex, split->id, takeFront ? 1 : 0, requesterSocket);
    net.SendTrainPosition(*split, 0, requesterSocket);
  }
  return split;
}

void TrainCouple(MultTrain& a, MultTrain& b, bool atHead, bool bHeadTouches, std::uint32_t requesterSocket) {
  if (&a == &b || a.carCount == 0 || b.carCount == 0) return;
  // Both lengths are taken before any offset changes.
  const double lengthA = TrainGetHeadOffset(a);
  const double lengthB = TrainGetHeadOffset(b);
  const std::uint32_t absorbedId = b.id;

  ConsoleLink& console = Console();
  console.DeleteTrainRows(b);
  console.ForgetTrain(b);
  ReleaseTrainPath(b, false);

  // B's driver is told while B still has its id and driver; the surviving train's id follows once
  // the coupling is done.
  std::uint32_t handedDriverSocket = 0;
  if (a.type == kTrainPlayer && b.type == kTrainPlayer && a.driver != nullptr && b.driver != nullptr &&
      a.driver != b.driver)
    handedDriverSocket = TrainNet().SendTrainDriverChangeLost(b);

  const std::uint32_t countA = a.carCount;
  const std::uint32_t countB = b.carCount;
  std::vector<std::unique_ptr<MultWagon>> joined;
  joined.reserve(countA + countB);
  std::vector<const MultWagon*> absorbed;
  // B's cars, in their order or reversed and flipped, with their new offsets.
  auto takeB = [&](bool reversed, double base, bool mirrored) {
    // For A of 40 m and B of 30 m joined at A's head, a B car at offset 5 goes to 45 unmirrored,
    // or to 70 - 5 = 65 when B is turned round.
    for (std::uint32_t k = 0; k < countB; ++k) {
      std::unique_ptr<MultWagon> car = std::move(b.cars[reversed ? countB - 1 - k : k]);
      if (reversed) CarFlip(*car);
      car->offset = mirrored ? base - car->offset : car->offset + base;
      absorbed.push_back(car.get());
      joined.push_back(std::move(car));
    }
  };
  if (atHead) {
    UnlinkOccupancy(a.headLink);
    // Head to head, the trains face each other, so B's tail becomes the joint head and its
    // direction is turned to point outwards.
    if (bHeadTouches) {
      a.head = b.tail;
      a.head.direction ^= 1;
      takeB(true, lengthA + lengthB, true);
    } else {
      a.head = b.head;
      takeB(false, lengthA, false);
    }
    for (std::uint32_t i = 0; i < countA; ++i) joined.push_back(std::move(a.cars[i]));
    // Runs outwards from A's old first car, so that each car is laid from a neighbour already in
    // place.
    for (std::uint32_t i = countB; i-- > 0;) RelayFrom(a, *joined[i], *joined[i + 1]);
    RelinkEnd(a, a.headLink);
  } else {
    UnlinkOccupancy(a.tailLink);
    for (std::uint32_t i = 0; i < countA; ++i) {
      // The tail now lies B's length further back, so A's offsets grow by it.
      a.cars[i]->offset += lengthB;
      joined.push_back(std::move(a.cars[i]));
    }
    if (bHeadTouches) {
      a.tail = b.tail;
      takeB(false, 0, false);
    } else {
      a.tail = b.head;
      a.tail.direction ^= 1;
      takeB(true, lengthB, true);
    }
    for (std::uint32_t i = countA; i < countA + countB; ++i) RelayFrom(a, *joined[i], *joined[i - 1]);
    RelinkEnd(a, a.tailLink);
  }
  MoveCargoRecordsOf(b, a, absorbed);

  // B goes unannounced: its id is given up first.
  b.id = 0;
  TrainFreeCars(b);
  // This deletes b, so the messages below use the id copied at the start.
  TrainDestroy(&b, true);
  a.cars = std::move(joined);
  a.carCount = a.carCapacity = countA + countB;
  console.WriteTrainRow(a);

  if (serverOn.load() != 0) {
    TrainNetLink& net = TrainNet();
    net.SendTrainCouple(a.id, absorbedId, atHead ? 1 : 0, bHeadTouches ? 1 : 0, requesterSocket);
    if (handedDriverSocket != 0) net.SendTrainIdChange(absorbedId, a.id, handedDriverSocket);
    net.SendTrainPosition(a, 0, requesterSocket);
  }
}
