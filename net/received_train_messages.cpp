// The received train messages, as the server applies and forwards them and
// as a dispatcher client mirrors them.
#include "net/received_train_messages.h"

#include <cmath>
#include <string>

#include "dispatch/consist_files.h"
#include "dispatch/game_clock.h"
#include "dispatch/look_ahead.h"
#include "dispatch/movement_authority.h"
#include "dispatch/session_state.h"
#include "dispatch/train_events.h"
#include "dispatch/train_movement.h"
#include "dispatch/train_split_couple.h"
#include "dispatch/trains.h"
#include "net/game_server.h"
#include "net/message_ids.h"
#include "net/players.h"
#include "net/train_messages.h"
#include "net/wire_format.h"
#include "route/msts/console_link.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"

namespace {

constexpr std::uint32_t kCarIdNumberShift = 18;
constexpr std::uint32_t kCarIdUidMask = 0x3FF;
// No train is this long: a car reported farther from its train's tail is no
// report of a real train.
constexpr double kMaxCarOffset_m = 10000;
constexpr float kKmhPerMs = 3.6f;
constexpr std::int16_t kDerailmentSeverity = 3;

// A train awaiting its server's acknowledgement (a dispatcher client's own
// new train) still carries an id of its own making, which no message from
// the server can mean.
MultTrain* FindReceivedTrain(const ReceivedMessage& m, std::uint32_t id) {
  for (MultTrain* train = trainList; train != nullptr; train = train->next) {
    if (train->id == id && !(m.client && (train->flags & kTrainAwaitingAck) != 0)) return train;
  }
  return nullptr;
}

bool FromDispatcher(const ReceivedMessage& m) {
  return !m.client && GetPlayerKindBySocket(m.sender, activePlayers) == kPlayerKindDispatcher;
}

void SetFlag(MultTrain& train, std::uint32_t flag, std::uint8_t value) {
  if (value != 0)
    train.flags |= flag;
  else
    train.flags &= ~flag;
}

void TrainFlag(ReceivedMessage& m) {
  WireReader body(m.body);
  TrainFlagMsg msg;
  if (!ReadTrainFlag(body, msg)) return;
  MultTrain* train = FindReceivedTrain(m, msg.trainId);
  if (train == nullptr) return;
  switch (m.type) {
    case MsgTrainRunState:
      SetFlag(*train, kTrainStarted, msg.value);
      if (!m.client) SendTrainRunStop(train->id, msg.value);
      return;
    case MsgTrainDirection:
      SetFlag(*train, kTrainTailLeads, msg.value);
      if (!m.client) SendTrainDirection(train->id, msg.value);
      return;
    case MsgTrainCouplingAllowed:
      SetFlag(*train, kTrainCouplingAllowed, msg.value);
      if (!m.client) SendTrainCouplingAllowed(train->id, msg.value);
      return;
    default:
      return;
  }
}

void NewTrainAck(ReceivedMessage& m) {
  if (!m.client) return;
  WireReader body(m.body);
  NewTrainAckMsg msg;
  if (!ReadNewTrainAck(body, msg) || msg.first != 1) return;
  for (MultTrain* train = trainList; train != nullptr; train = train->next) {
    if (train->id != msg.requestedId || (train->flags & kTrainAwaitingAck) == 0) continue;
    train->flags &= ~kTrainAwaitingAck;
    if (msg.ok != 0)
      train->id = static_cast<std::uint32_t>(msg.newId);
    else
      train->flags |= kTrainRefused;
    return;
  }
}

void SpeedParams(ReceivedMessage& m) {
  WireReader body(m.body);
  TrainSpeedParamsMsg msg;
  if (!ReadTrainSpeedParams(body, msg)) return;
  MultTrain* train = FindReceivedTrain(m, msg.trainId);
  if (train == nullptr) return;
  train->speed = msg.speed;
  train->maxVelocity = msg.maxVelocity;
  train->acceleration = msg.acceleration;
  train->deceleration = msg.deceleration;
  if (!m.client) SendTrainSpeedParams(*train, m.sender);
}

void TrainRemoved(ReceivedMessage& m) {
  WireReader body(m.body);
  TrainFlagMsg msg;
  if (!ReadTrainFlag(body, msg)) return;
  MultTrain* train = FindReceivedTrain(m, msg.trainId);
  if (train == nullptr) return;
  Console().CancelConsoleEdit();
  train->flags &= ~kTrainOnTrack;
  Console().WriteTrainRow(*train);
  m.driversChanged = true;
  if (msg.value != 0) {
    // The server tells everybody; a client's removal came from its server.
    TrainDestroy(train, true, m.client ? TrainRemoval::Received : TrainRemoval::Local);
  } else if (!m.client) {
    TrainTakeOffTrack(*train);
  } else {
    // The server unlocks the junctions and says so; the mirror only leaves
    // the occupancy lists, which a train off the track is never in.
    for (std::uint32_t i = 0; i < train->carCount; ++i) UnlinkOccupancy(train->cars[i]->link);
    UnlinkOccupancy(train->tailLink);
    UnlinkOccupancy(train->headLink);
  }
}

// The tail end a report names: on its vector node at the offset, facing as
// reported. False for a report to refuse: an offset off that node. A node id
// that names no vector node gives no tail (hasTail false), and the report's
// offsets are not looked at.
bool ReportedTail(const TrainPositionMsg& msg, TrackPosition& tail, bool& hasTail) {
  hasTail = false;
  if (msg.tailNodeId == 0 || msg.tailNodeId > trackNodeCount || msg.tailNodeId > trackNodes.size()) return true;
  TDBNode* node = &trackNodes[msg.tailNodeId - 1];
  if (node->type != kNodeVector) return true;
  if (!(msg.tailOffset >= 0 && msg.tailOffset <= node->length)) return false;
  tail = TrackPosition{};
  TrackPositionAtNode(tail, node);
  if (!MoveTrackPosition(tail, msg.tailOffset, kLockNone)) return false;
  tail.direction = msg.tailDirection;
  hasTail = true;
  return true;
}

void TrainPosition(ReceivedMessage& m) {
  WireReader body(m.body);
  TrainPositionMsg msg;
  if (!ReadTrainPosition(body, msg)) return;
  MultTrain* train = FindReceivedTrain(m, msg.trainId);
  if (train == nullptr) return;
  const bool admittedClient = m.client && dispatcherAdmitted.load() != 0;
  if (train->type != kTrainPlayer && !admittedClient && !FromDispatcher(m)) return;

  TrackPosition tail;
  bool hasTail = false;
  if (!ReportedTail(msg, tail, hasTail)) return;
  const bool carsReported = hasTail && msg.carCount == train->carCount && msg.cars.size() >= train->carCount;
  if (carsReported) {
    for (std::uint32_t i = 0; i < train->carCount; ++i) {
      if (!(msg.cars[i].offset >= 0 && msg.cars[i].offset <= kMaxCarOffset_m)) return;
    }
  }

  train->speed = msg.speed;
  train->currentAcceleration = msg.currentAcceleration;
  if (hasTail) {
    train->tail = tail;
    if (carsReported) {
      for (std::uint32_t i = 0; i < train->carCount; ++i) {
        MultWagon& car = *train->cars[i];
        car.offset = msg.cars[i].offset;
        car.speed = msg.cars[i].speed;
        car.acceleration = msg.cars[i].acceleration;
      }
    }
    // Without the cars' offsets (another car count) the cars follow the tail
    // with their own, so that the train stays whole on the track.
    TrainSyncCarPositions(*train);
    if (carsReported && !m.client) SendTrainPosition(*train, 0, m.sender);
  }
  if (train->type == kTrainPlayer && train->speed != 0) TrainCurrentSpeedLimit(*train);
  if (admittedClient && train->type != kTrainStatic)
    Console().ShowTrainSpeed(*train, static_cast<std::int32_t>(std::lround(std::fabs(train->speed) * kKmhPerMs)));
}

// The number and, as the train dialog sets it, every car id's number part.
void SetTrainNumber(MultTrain& train, std::uint32_t number) {
  train.number = number;
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    MultWagon& car = *train.cars[i];
    car.id = (number << kCarIdNumberShift) | (car.id & kCarIdUidMask);
  }
}

void TrainProperties(ReceivedMessage& m) {
  WireReader body(m.body);
  TrainPropertiesMsg msg;
  if (!ReadTrainProperties(body, msg)) return;
  MultTrain* train = FindReceivedTrain(m, msg.trainId);
  if (train == nullptr) return;
  // A train that is no PLAYER train any more has no driver.
  if (msg.type != train->type) {
    TrainSetType(*train, msg.type);
    m.driversChanged = true;
  }
  train->service = msg.service;
  if (msg.number != train->number) SetTrainNumber(*train, msg.number);
  TrainSetState(*train, msg.state);
  Console().WriteTrainRow(*train);
  if (!m.client) SendTrainProperties(*train);
}

// The links of a train put on the track join the occupancy lists where its
// ends and cars stand (a report has laid them, or the next one will).
void LinkWhereItStands(MultTrain& train) {
  RelinkWhenMoved(train.tailLink);
  for (std::uint32_t i = 0; i < train.carCount; ++i) RelinkWhenMoved(train.cars[i]->link);
  RelinkWhenMoved(train.headLink);
}

void TrainPlaced(ReceivedMessage& m) {
  WireReader body(m.body);
  std::uint32_t trainId = 0;
  if (!ReadTrainPlaced(body, trainId)) return;
  MultTrain* train = FindReceivedTrain(m, trainId);
  if (train == nullptr) return;
  train->flags |= kTrainOnTrack;
  LinkWhereItStands(*train);
  if (!m.client) {
    SendTrainPlaced(*train, 0);
    SendTrainPosition(*train, 0, m.sender);
  }
  Console().WriteTrainRow(*train);
}

// A received train's vehicle files; a failure is logged (a box would stall
// the tick) and refuses the train.
bool LoadReceivedVehicles(MultTrain& train) {
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    MultWagon& car = *train.cars[i];
    if (!LoadVehicleFile(car, true)) {
      Console().LogLine(u"Failed to load file \"" + car.vehiclePath + u"\" of a train received", 0);
      return false;
    }
  }
  return true;
}

// An unlisted or refused new train goes without being announced.
void DropNewTrain(MultTrain* train) {
  train->id = 0;
  TrainDestroy(train, true, TrainRemoval::Received);
}

void TrainDescriptionMessage(ReceivedMessage& m) {
  WireReader body(m.body);
  TrainDescription description;
  const bool read = ReadTrainDescription(body, description);
  if (m.client) {
    if (!read || FindReceivedTrain(m, description.id) != nullptr) return;
    MultTrain* train = TrainCreateFromMessage(new MultTrain, description, &trainList);
    if (train->carCount == 0) {
      DropNewTrain(train);
      return;
    }
    TrainComputeCarOffsets(*train);
    Console().InsertTrainRow(*train);
    return;
  }
  // The requester waits for an answer: a body too short for its id gets none.
  WireReader idReader(m.body);
  const std::uint32_t requestedId = idReader.GetU32();
  if (idReader.Failed()) return;
  m.driversChanged = true;
  MultTrain* train = read ? TrainCreateFromMessage(new MultTrain, description, &trainList) : nullptr;
  bool kept = train != nullptr && train->carCount > 0;
  if (kept) {
    train->id = 0;  // the sender's id is no id of this session
    train->id = TrainAllocateId(train);
    kept = LoadReceivedVehicles(*train);
  }
  if (!kept) {
    if (train != nullptr) DropNewTrain(train);
    SendNewTrainAck(m.sender, requestedId, false, 0);
    return;
  }
  // With the couplers of its vehicle files the train has its true length.
  TrainComputeCarOffsets(*train);
  Console().InsertTrainRow(*train);
  SendNewTrainAck(m.sender, requestedId, true, train->id);
  SendTrainDescription(*train, 0, m.sender);
}

void Split(ReceivedMessage& m) {
  WireReader body(m.body);
  TrainSplitMsg msg;
  if (!ReadTrainSplit(body, msg)) return;
  MultTrain* train = FindReceivedTrain(m, msg.trainId);
  if (train == nullptr) return;
  m.driversChanged = true;
  if (!m.client) {
    TrainSplit(*train, msg.carIndex, msg.newId, msg.takeFront != 0, m.sender);
    return;
  }
  MultTrain* split = TrainSplit(*train, msg.carIndex, 0, msg.takeFront != 0, 0);
  if (split == nullptr || msg.newId == 0) return;
  // The new train takes the server's id, unless another train holds it.
  for (const MultTrain* t = trainList; t != nullptr; t = t->next) {
    if (t != split && t->id == msg.newId) return;
  }
  split->id = msg.newId;
  Console().WriteTrainRow(*split);
}

void Couple(ReceivedMessage& m) {
  WireReader body(m.body);
  TrainCoupleMsg msg;
  if (!ReadTrainCouple(body, msg)) return;
  MultTrain* kept = FindReceivedTrain(m, msg.keptId);
  MultTrain* absorbed = FindReceivedTrain(m, msg.absorbedId);
  if (kept == nullptr || absorbed == nullptr || kept == absorbed) return;
  m.driversChanged = true;
  TrainCouple(*kept, *absorbed, msg.atHead != 0, msg.absorbedHeadTouches != 0, m.client ? 0 : m.sender);
}

void Brakes(ReceivedMessage& m) {
  WireReader body(m.body);
  TrainBrakesMsg msg;
  if (!ReadTrainBrakes(body, msg)) return;
  MultTrain* train = FindReceivedTrain(m, msg.trainId);
  if (train == nullptr) return;
  const bool drivenPlayerTrain = train->type == kTrainPlayer && train->driver != nullptr;
  if (!drivenPlayerTrain && !FromDispatcher(m)) return;
  train->brakes = msg.brakes;
  if (!m.client) SendTrainBrakes(*train, m.sender);
}

void PathState(ReceivedMessage& m) {
  WireReader body(m.body);
  TrainPathStateMsg msg;
  if (!ReadTrainPathState(body, msg)) return;
  MultTrain* train = FindReceivedTrain(m, msg.trainId);
  if (train == nullptr) return;
  const bool announce = !m.client;
  train->pathLength = msg.pathLength;
  if (msg.pathLength >= 0) {
    SetFlag(*train, kTrainTailLeads, msg.tailLeads);
    TrackPosition target;
    GetTrainPathEnd(*train, target);
    SetTrainPath(*train, target, true, announce, false);
  } else {
    ReleaseTrainPath(*train, announce);
  }
}

void Texts(ReceivedMessage& m) {
  WireReader body(m.body);
  TrainTextsMsg msg;
  if (!ReadTrainTexts(body, msg)) return;
  MultTrain* train = FindReceivedTrain(m, msg.trainId);
  if (train == nullptr) return;
  train->name = msg.name;
  train->notes = msg.notes;
  Console().WriteTrainRow(*train);
  if (!m.client) SendTrainTexts(*train, 0, m.sender);
}

void FreightAnim(ReceivedMessage& m) {
  WireReader body(m.body);
  CarFreightAnimMsg msg;
  if (!ReadCarFreightAnim(body, msg)) return;
  MultTrain* train = FindReceivedTrain(m, msg.trainId);
  if (train == nullptr) return;
  MultWagon* car = TrainGetCar(*train, msg.carIndex);
  if (car == nullptr) return;
  car->mass = msg.carMass;
  MultFreightAnim* animation = CarUpdateFreightAnim(*car, msg.animation);
  if (msg.deleted != 0) CarRemoveFreightAnim(*car, animation);
  Console().WriteTrainRow(*train);
}

void Cargo(ReceivedMessage& m) {
  WireReader body(m.body);
  TrainCargoMsg msg;
  if (!ReadTrainCargo(body, msg)) return;
  MultTrain* train = FindReceivedTrain(m, msg.trainId);
  if (train == nullptr) return;
  auto anyDerailed = [train] {
    for (std::uint32_t i = 0; i < train->carCount; ++i) {
      if ((train->cars[i]->flags & kCarDerailed) != 0) return true;
    }
    return false;
  };
  const bool derailedBefore = anyDerailed();
  for (std::uint32_t i = 0; i < msg.derailed.size() && i < train->carCount; ++i) {
    std::uint32_t& flags = train->cars[i]->flags;
    flags = msg.derailed[i] != 0 ? flags | kCarDerailed : flags & ~kCarDerailed;
  }
  for (const CargoRecordMsg& record : msg.cargo) TrainAddCargoRecord(*train, record.carIndex, record.record);
  if (!derailedBefore && anyDerailed()) {
    RegisterEvent(kEventDerailment, gameClockDay, train->id, train->number, -1, false, kDerailmentSeverity,
                  std::fabs(train->speed) * kKmhPerMs, -1);
  }
}

}  // namespace

bool HandleTrainMessage(ReceivedMessage& m) {
  switch (m.type) {
    case MsgTrainRunState:
    case MsgTrainDirection:
    case MsgTrainCouplingAllowed: TrainFlag(m); return true;
    case MsgNewTrainAck: NewTrainAck(m); return true;
    case MsgTrainSpeedParams: SpeedParams(m); return true;
    case MsgTrainRemoved: TrainRemoved(m); return true;
    case MsgTrainPosition: TrainPosition(m); return true;
    case MsgTrainProperties: TrainProperties(m); return true;
    case MsgTrainPlaced: TrainPlaced(m); return true;
    case MsgTrainDescription: TrainDescriptionMessage(m); return true;
    case MsgTrainSplit: Split(m); return true;
    case MsgTrainCouple: Couple(m); return true;
    case MsgTrainBrakes: Brakes(m); return true;
    case MsgTrainPathState: PathState(m); return true;
    case MsgTrainTexts: Texts(m); return true;
    case MsgCarFreightAnim: FreightAnim(m); return true;
    case MsgTrainCargo: Cargo(m); return true;
    default: return false;
  }
}
