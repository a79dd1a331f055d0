// The train messages.
#include "net/train_messages.h"

#include <algorithm>

#include "dispatch/session_state.h"
#include "dispatch/train_net_link.h"
#include "net/event_messages.h"
#include "net/message_ids.h"
#include "net/message_read.h"
#include "net/message_send.h"
#include "net/net_package.h"
#include "net/players.h"
#include "net/train_positions.h"
#include "net/wire_format.h"
#include "route/track/track_nodes.h"

namespace {

// The builders that wake "the server thread" wake only a server's.
Wake WakeOnServer() { return ServerRole() ? Wake::Yes : Wake::No; }

// A builder of both roles: a dispatcher client sends to its server.
MessageAddress ByRole(const MessageAddress& serverAddress) {
  // On a client the given address is dropped, so the socket and except arguments of the builders
  // below take effect on a server alone.
  return CurrentNetRole() == NetRole::Client ? ToServer() : serverAddress;
}

// Null for an index past carCount, past the container, or at an empty slot. carCount and the
// container may disagree, so the loops below run to carCount and ask here for the car.
const MultWagon* CarAt(const MultTrain& train, std::uint32_t index) {
  return index < train.carCount && index < train.cars.size() ? train.cars[index].get() : nullptr;
}

bool TailLeads(const MultTrain& train) { return (train.flags & kTrainTailLeads) != 0; }

}  // namespace

// ---- writers ----

void WriteTrainFlag(WireWriter& writer, std::uint16_t type, std::uint32_t trainId, std::uint8_t value) {
  // The value returned by BeginRecord must reach the matching EndRecord, which closes the record.
  // Where records are nested, the inner one is closed first, as in WriteTrainPosition.
  const std::uint32_t record = writer.BeginRecord(type);
  writer.PutU32(trainId);
  writer.PutU8(value);
  writer.EndRecord(record);
}

// The new id travels as a float, which holds whole numbers exactly up to 16777216. A refusal sends
// 0 in its place, so the receiver has to look at ok before using the id.
void WriteNewTrainAck(WireWriter& writer, std::uint32_t requestedId, bool ok, std::uint32_t newId) {
  const std::uint32_t record = writer.BeginRecord(MsgNewTrainAck);
  writer.PutU32(1);
  writer.PutU32(requestedId);
  writer.PutU32(ok ? 1 : 0);
  writer.PutF32(ok ? static_cast<float>(newId) : 0.0f);
  writer.PutU32(0);
  writer.EndRecord(record);
}

void WriteTrainSpeedParams(WireWriter& writer, const MultTrain& train) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainSpeedParams);
  writer.PutU32(train.id);
  writer.PutF32(train.speed);
  writer.PutF32(train.maxVelocity);
  writer.PutF32(train.acceleration);
  writer.PutF32(train.deceleration);
  writer.EndRecord(record);
}

// One layout for two message types: MsgTrainDriverChange and MsgTrainControl. In both, value 1
// gives the train to the receiver and 0 takes it away.
void WriteTrainAssignment(WireWriter& writer, std::uint16_t type, const MultTrain& train, std::uint8_t value) {
  const std::uint32_t record = writer.BeginRecord(type);
  writer.PutU32(train.id);
  writer.PutU8(value);
  writer.PutU32(train.number);
  writer.PutU16(train.service);
  writer.PutU16(train.type);
  writer.EndRecord(record);
}

void WriteTrainRemoved(WireWriter& writer, const MultTrain& train, std::uint8_t deleted) {
  WriteTrainFlag(writer, MsgTrainRemoved, train.id, deleted);
}

void WriteTrainPosition(WireWriter& writer, const MultTrain& train) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainPosition);
  writer.PutU32(train.id);
  writer.PutF32(train.speed);
  writer.PutF32(train.currentAcceleration);
  // Node id 0 on the wire means that the tail stands on no node. The saved form marks the same
  // case with -1.
  writer.PutU32(train.tail.node != nullptr ? train.tail.node->id : 0);
  writer.PutF32(train.tail.nodeOffset);
  writer.PutU8(train.tail.direction);
  writer.PutU32(train.carCount);
  // One record is written per counted car, with zeros for a missing one, so that the count before
  // the loop and the records after it agree. Skipping a missing car would shift the cars behind it
  // to wrong indexes.
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    const MultWagon* car = CarAt(train, i);
    const std::uint32_t carRecord = writer.BeginRecord(MsgCarPosition);
    writer.PutF64(car != nullptr ? car->offset : 0.0);
    writer.PutF32(car != nullptr ? car->speed : 0.0f);
    writer.PutF32(car != nullptr ? car->acceleration : 0.0f);
    writer.EndRecord(carRecord);
  }
  writer.EndRecord(record);
}

void WriteTrainProperties(WireWriter& writer, const MultTrain& train) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainProperties);
  writer.PutU32(train.id);
  writer.PutU16(train.type);
  writer.PutU16(train.service);
  writer.PutU32(train.number);
  writer.PutU8(train.state);
  writer.EndRecord(record);
}

void WriteTrainPlaced(WireWriter& writer, const MultTrain& train) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainPlaced);
  writer.PutU32(train.id);
  writer.EndRecord(record);
}

void WriteTrainDescription(WireWriter& writer, const MultTrain& train) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainDescription);
  writer.PutU32(train.id);
  writer.PutU16(train.type);
  writer.PutU16(train.service);
  writer.PutF32(train.maxVelocity);
  writer.PutU8(train.state);
  // Inside a description the split and couple numbers serve as tags for the car list and for one
  // car. They do not stand for those messages here; ReadTrainDescription and ReadCarList test for
  // the same two numbers.
  const std::uint32_t carList = writer.BeginRecord(MsgTrainSplit);
  writer.PutU32(train.carCount);
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    // A default wagon stands in for a missing car and keeps the later cars at their indexes.
    static const MultWagon kNoCar;
    const MultWagon& car = CarAt(train, i) != nullptr ? *CarAt(train, i) : kNoCar;
    const std::uint32_t carRecord = writer.BeginRecord(MsgTrainCouple);
    writer.PutU16(car.kind);
    writer.PutStr32(car.vehiclePath);
    writer.PutU32(car.id);
    writer.PutU32(car.flags);
    writer.PutF32(car.mass);
    writer.PutF32(car.width);
    writer.PutF32(car.length);
    writer.PutF32(car.height);
    writer.EndRecord(carRecord);
  }
  writer.EndRecord(carList);
  // These two follow the nested list, so a reader must step over the whole list before it can
  // reach them.
  writer.PutF32(train.acceleration);
  writer.PutF32(train.deceleration);
  writer.EndRecord(record);
}

void WriteTrainSplit(WireWriter& writer, std::uint32_t trainId, std::uint32_t carIndex, std::uint32_t newId,
                     std::uint8_t takeFront) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainSplit);
  writer.PutU32(trainId);
  writer.PutU32(carIndex);
  writer.PutU32(newId);
  writer.PutU8(takeFront);
  writer.EndRecord(record);
}

void WriteTrainCouple(WireWriter& writer, std::uint32_t keptId, std::uint32_t absorbedId, std::uint8_t atHead,
                      std::uint8_t absorbedHeadTouches) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainCouple);
  writer.PutU32(keptId);
  writer.PutU32(absorbedId);
  writer.PutU8(atHead);
  writer.PutU8(absorbedHeadTouches);
  writer.EndRecord(record);
}

void WriteTrainIdChange(WireWriter& writer, std::uint32_t oldId, std::uint32_t newId) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainIdChange);
  writer.PutU32(oldId);
  writer.PutU32(newId);
  writer.EndRecord(record);
}

void WriteTrainBrakes(WireWriter& writer, const MultTrain& train) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainBrakes);
  writer.PutU32(train.id);
  for (float value : train.brakes) writer.PutF32(value);
  writer.EndRecord(record);
}

void WriteTrainPathState(WireWriter& writer, const MultTrain& train) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainPathState);
  writer.PutU32(train.id);
  // Sent as it is, including a negative length, so a receiver can also learn that a path is gone.
  writer.PutF32(train.pathLength);
  writer.PutU8(TailLeads(train) ? 1 : 0);
  writer.EndRecord(record);
}

void WriteTrainTexts(WireWriter& writer, const MultTrain& train) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainTexts);
  writer.PutU32(train.id);
  writer.PutStr32Opt(train.name);
  writer.PutStr32Opt(train.notes);
  writer.EndRecord(record);
}

namespace {

// The head that the network and the saved form of a car's freight animation
// share: its train and car, shape, place, load and cargo.
void WriteFreightAnimHead(WireWriter& writer, const MultFreightAnim& animation, std::uint32_t trainId,
                          std::uint32_t carIndex) {
  writer.PutU32(trainId);
  writer.PutU32(carIndex);
  writer.PutStr16Opt(animation.shapePath);
  writer.PutF32(animation.x);
  writer.PutF32(animation.y);
  writer.PutF32(animation.z);
  writer.PutF32(animation.mass);
  writer.PutF32(animation.volume);
  writer.PutU16(animation.cargoType);
  writer.PutU16(animation.cargoUnitKind);
  writer.PutU16(animation.containerId);
  writer.PutU32(animation.cargoId);
}

void ReadFreightAnimHead(WireReader& body, CarFreightAnimMsg& message) {
  // Must take the fields in the order in which WriteFreightAnimHead puts them; the network and the
  // saved form both depend on it. It reports no failure itself: the callers find out through
  // ReadOk after reading their own tails.
  message.trainId = body.GetU32();
  message.carIndex = body.GetU32();
  MultFreightAnim& animation = message.animation;
  animation.shapePath = body.GetStr16Opt();
  animation.x = body.GetFiniteF32();
  animation.y = body.GetFiniteF32();
  animation.z = body.GetFiniteF32();
  animation.mass = body.GetFiniteF32();
  animation.volume = body.GetFiniteF32();
  animation.cargoType = body.GetU16();
  animation.cargoUnitKind = body.GetU16();
  animation.containerId = body.GetU16();
  animation.cargoId = body.GetU32();
}

}  // namespace

// The network tail differs from the one in WriteSavedCarFreightAnim: a delete byte stands before
// the car's mass and a constant byte after it. The two forms therefore cannot be read by each
// other's reader.
void WriteCarFreightAnim(WireWriter& writer, const MultFreightAnim& animation, std::uint32_t trainId,
                         std::uint32_t carIndex, float carMass) {
  const std::uint32_t record = writer.BeginRecord(MsgCarFreightAnim);
  WriteFreightAnimHead(writer, animation, trainId, carIndex);
  writer.PutU8(0);  // delete: the receiver would remove the animation
  writer.PutF32(carMass);
  writer.PutU8(1);
  writer.PutU8(animation.pathKind);
  writer.PutU8(animation.remove);
  writer.EndRecord(record);
}

void WriteCargoRecord(WireWriter& writer, const CargoRecord& cargo, std::uint32_t carIndex) {
  const std::uint32_t record = writer.BeginRecord(RecCargo);
  writer.PutU32(carIndex);
  // The three blocks go out without lengths. ReadCargoRecord takes the sizes from its own
  // CargoRecord, so changing a block's size changes both the network messages and the saved
  // sessions.
  writer.PutBytes(cargo.block1.data(), static_cast<std::uint32_t>(cargo.block1.size()));
  writer.PutBytes(cargo.block2.data(), static_cast<std::uint32_t>(cargo.block2.size()));
  writer.PutBytes(cargo.block3.data(), static_cast<std::uint32_t>(cargo.block3.size()));
  for (std::uint32_t word : cargo.words) writer.PutU32(word);
  writer.PutU32(cargo.words[1]);
  writer.EndRecord(record);
}

// Two passes: first one derailed flag per car, then a cargo record for the derailed cars that have
// one. With three cars and the second derailed, the flags are 0, 1, 0 and a single record with car
// index 1 follows.
void WriteTrainCargo(WireWriter& writer, const MultTrain& train) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainCargo);
  writer.PutU32(train.id);
  writer.PutU32(train.carCount);
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    const MultWagon* car = CarAt(train, i);
    writer.PutU8(car != nullptr && (car->flags & kCarDerailed) != 0 ? 1 : 0);
  }
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    const MultWagon* car = CarAt(train, i);
    if (car == nullptr || (car->flags & kCarDerailed) == 0) continue;
    // A derailed car for which no record is found keeps its flag of 1 and simply has no record, so
    // a reader cannot pair flags and records by counting; the index inside the record links them.
    if (const CargoRecord* cargo = TrainFindCargoRecord(train, car)) WriteCargoRecord(writer, *cargo, i);
  }
  writer.EndRecord(record);
}

// ---- builders ----

void SendTrainDriverChange(const MultTrain& train, Player* newDriver) {
  // Must run while train.driver still names the old driver, since that is where the "loses"
  // message gets its address. A null newDriver just takes the train away. A driver without a
  // socket is passed over.
  if (!ServerRole()) return;
  if (train.driver != nullptr && train.driver->socket != 0) {
    SendMessage(MsgTrainDriverChange, ToSocket(train.driver->socket), Wake::Yes,
                [&](WireWriter& writer) { WriteTrainAssignment(writer, MsgTrainDriverChange, train, 0); });
  }
  if (newDriver != nullptr && newDriver->socket != 0) {
    SendMessage(MsgTrainDriverChange, ToSocket(newDriver->socket), Wake::Yes,
                [&](WireWriter& writer) { WriteTrainAssignment(writer, MsgTrainDriverChange, train, 1); });
    // A newly assigned driver may now ask for the startup data, just as after SendDriverGetsTrain.
    newDriver->mayRequestStartup = 1;
  }
}

void SendTrainControl(const MultTrain& train, std::uint32_t socket, bool granted) {
  // A socket of 0 ends here. The grant concerns one player and must not widen into a message to
  // everybody, as 0 does in the builders that use ToSocketOrAll.
  if (!ServerRole() || socket == 0) return;
  SendMessage(MsgTrainControl, ToSocket(socket), Wake::Yes, [&](WireWriter& writer) {
    WriteTrainAssignment(writer, MsgTrainControl, train, granted ? 1 : 0);
  });
}

void SendTrainRemoved(const MultTrain& train, std::uint8_t deleted) {
  if (!AnyNetRole()) return;
  // Queued without waking the network thread, unlike the position and brake messages, so it waits
  // for that thread's next turn or for a later message that wakes it.
  SendMessage(MsgTrainRemoved, ByRole({AddrAll, 0}), Wake::No,
              [&](WireWriter& writer) { WriteTrainRemoved(writer, train, deleted); });
}

void SendTrainPosition(const MultTrain& train, std::uint32_t socket, std::uint32_t except) {
  if (!AnyNetRole()) return;
  SendMessage(MsgTrainPosition, ByRole(ToSocketOrAllBut(socket, except)), Wake::Yes,
              [&](WireWriter& writer) { WriteTrainPosition(writer, train); });
}

void SendTrainProperties(const MultTrain& train) {
  if (!AnyNetRole()) return;
  SendMessage(MsgTrainProperties, ByRole({AddrAll, 0}), Wake::No,
              [&](WireWriter& writer) { WriteTrainProperties(writer, train); });
}

void SendTrainPlaced(const MultTrain& train, std::uint32_t socket) {
  if (!AnyNetRole()) return;
  // The position goes first, so that the train's place is known before the record that declares it
  // placed. It is sent with socket 0 and no exception, hence to all even when the placed record is
  // meant for one socket.
  SendTrainPosition(train, 0, 0);
  SendMessage(MsgTrainPlaced, ByRole(ToSocketOrAll(socket)), Wake::No,
              [&](WireWriter& writer) { WriteTrainPlaced(writer, train); });
}

void SendTrainDescription(const MultTrain& train, std::uint32_t socket, std::uint32_t except) {
  if (!AnyNetRole()) return;
  SendMessage(MsgTrainDescription, ByRole(ToSocketOrAllBut(socket, except)), Wake::No,
              [&](WireWriter& writer) { WriteTrainDescription(writer, train); });
  // The animations name their car by train id and index, so they must follow the description that
  // carries the car list. They get the same socket and exception and thus reach the same
  // receivers.
  SendTrainFreightAnims(train, socket, except);
}

// Needs no role test of its own because SendCarFreightAnim makes it for each animation. The index
// keeps counting past missing cars, so it matches the positions in the description's car list.
void SendTrainFreightAnims(const MultTrain& train, std::uint32_t socket, std::uint32_t except) {
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    const MultWagon* car = CarAt(train, i);
    if (car == nullptr) continue;
    for (const auto& animation : car->freightAnims) {
      if (animation != nullptr) SendCarFreightAnim(*animation, train.id, i, car->mass, socket, except);
    }
  }
}

void SendCarFreightAnim(const MultFreightAnim& animation, std::uint32_t trainId, std::uint32_t carIndex,
                        float carMass, std::uint32_t socket, std::uint32_t except) {
  if (!AnyNetRole()) return;
  // A long train can produce many of these messages in a row. A server wakes its network thread
  // for them, while a client leaves them queued.
  SendMessage(MsgCarFreightAnim, ByRole(ToSocketOrAllBut(socket, except)), WakeOnServer(),
              [&](WireWriter& writer) { WriteCarFreightAnim(writer, animation, trainId, carIndex, carMass); });
}

void SendTrainCargo(const MultTrain& train, std::uint32_t socket) {
  // Server only, unlike the description and position builders: a client's call ends here without
  // sending.
  if (!ServerRole()) return;
  SendMessage(MsgTrainCargo, ToSocketOrAll(socket), Wake::Yes,
              [&](WireWriter& writer) { WriteTrainCargo(writer, train); });
}

void SetTrainBrakes(MultTrain& train, float a, float b, float c, float d) {
  // The two middle values change places between the arguments and the stored array: a call with 1,
  // 2, 3, 4 stores 1, 3, 2, 4. Writers and readers keep the stored order, so the swap must happen
  // here and nowhere else.
  train.brakes = {a, c, b, d};
  // Sent after the store, because the message is written from the train and not from the
  // arguments.
  SendTrainBrakes(train, 0);
}

// Takes an exception but no single receiver, so a caller that wants to inform one player, such as
// the startup data, informs the others too.
void SendTrainBrakes(const MultTrain& train, std::uint32_t except) {
  if (!AnyNetRole()) return;
  SendMessage(MsgTrainBrakes, ByRole(ToAllBut(except)), Wake::Yes,
              [&](WireWriter& writer) { WriteTrainBrakes(writer, train); });
}

void SendTrainSpeedParams(const MultTrain& train, std::uint32_t except) {
  if (!AnyNetRole()) return;
  SendMessage(MsgTrainSpeedParams, ByRole(ToAllBut(except)), Wake::Yes,
              [&](WireWriter& writer) { WriteTrainSpeedParams(writer, train); });
}

void SendTrainPathState(const MultTrain& train, std::uint32_t socket) {
  if (!AnyNetRole()) return;
  SendMessage(MsgTrainPathState, ByRole(ToSocketOrAll(socket)), Wake::Yes,
              [&](WireWriter& writer) { WriteTrainPathState(writer, train); });
}

void SendTrainTexts(const MultTrain& train, std::uint32_t socket, std::uint32_t except) {
  if (!AnyNetRole()) return;
  SendMessage(MsgTrainTexts, ByRole(ToSocketOrAllBut(socket, except)), WakeOnServer(),
              [&](WireWriter& writer) { WriteTrainTexts(writer, train); });
}

namespace {

// Common path of the three one-byte train states below. A server addresses its dispatchers, while
// a dispatcher client's message goes to its server. The type is used twice, for the message and
// for the record inside it, and the two must match.
void SendFlagToDispatchers(std::uint16_t type, std::uint32_t trainId, std::uint8_t value) {
  if (!AnyNetRole()) return;
  SendMessage(type, ByRole(ToDispatchers()), Wake::No,
              [&](WireWriter& writer) { WriteTrainFlag(writer, type, trainId, value); });
}

}  // namespace

void SendTrainRunStop(std::uint32_t trainId, std::uint8_t started) {
  SendFlagToDispatchers(MsgTrainRunState, trainId, started);
}

void SendTrainDirection(std::uint32_t trainId, std::uint8_t tailLeads) {
  SendFlagToDispatchers(MsgTrainDirection, trainId, tailLeads);
}

void SendTrainCouplingAllowed(std::uint32_t trainId, std::uint8_t allowed) {
  SendFlagToDispatchers(MsgTrainCouplingAllowed, trainId, allowed);
}

void SendNewTrainAck(std::uint32_t socket, std::uint32_t requestedId, bool ok, std::uint32_t newId) {
  if (!AnyNetRole()) return;
  SendMessage(MsgNewTrainAck, ByRole(ToSocketOrAll(socket)), Wake::No,
              [&](WireWriter& writer) { WriteNewTrainAck(writer, requestedId, ok, newId); });
}

void SendTrainIdChange(std::uint32_t oldId, std::uint32_t newId, std::uint32_t socket) {
  // The id change is meant for one connection; without a socket it is dropped and does not turn
  // into a broadcast.
  if (!ServerRole() || socket == 0) return;
  SendMessage(MsgTrainIdChange, ToSocket(socket), Wake::Yes,
              [&](WireWriter& writer) { WriteTrainIdChange(writer, oldId, newId); });
}

void SendTrainSplit(std::uint32_t trainId, std::uint32_t carIndex, std::uint32_t newId, std::uint8_t takeFront,
                    std::uint32_t except) {
  // Splits and couplings are announced by the server alone. A client that calls this sends
  // nothing, in contrast to the builders that go through ByRole.
  if (!ServerRole()) return;
  SendMessage(MsgTrainSplit, ToAllBut(except), Wake::Yes,
              [&](WireWriter& writer) { WriteTrainSplit(writer, trainId, carIndex, newId, takeFront); });
}

void SendTrainCouple(std::uint32_t keptId, std::uint32_t absorbedId, std::uint8_t atHead,
                     std::uint8_t absorbedHeadTouches, std::uint32_t except) {
  if (!ServerRole()) return;
  SendMessage(MsgTrainCouple, ToAllBut(except), Wake::Yes, [&](WireWriter& writer) {
    WriteTrainCouple(writer, keptId, absorbedId, atHead, absorbedHeadTouches);
  });
}

// ---- readers ----

bool ReadTrainFlag(WireReader& body, TrainFlagMsg& message) {
  // The pattern of the simple readers: the fields are taken one after another without tests and
  // ReadOk gives the verdict once at the end. When the result is false the message may be half
  // filled and must not be used.
  message.trainId = body.GetU32();
  message.value = body.GetU8();
  return ReadOk(body);
}

// The open lower bound admits values such as -0.5, which convert to 0, while 4294967296, one more
// than the largest u32, is refused. The test stands before the last field, but its failure shows
// in the final ReadOk.
bool ReadNewTrainAck(WireReader& body, NewTrainAckMsg& message) {
  message.first = body.GetU32();
  message.requestedId = body.GetU32();
  message.ok = body.GetU32();
  message.newId = body.GetFiniteF32();
  // The receiver takes the id as an integer; a float that no u32 holds would
  // make that conversion undefined.
  if (!(message.newId > -1.0f && message.newId < 4294967296.0f)) body.Fail();
  message.last = body.GetU32();
  return ReadOk(body);
}

bool ReadTrainSpeedParams(WireReader& body, TrainSpeedParamsMsg& message) {
  message.trainId = body.GetU32();
  message.speed = body.GetFiniteF32();
  message.maxVelocity = body.GetFiniteF32();
  message.acceleration = body.GetFiniteF32();
  message.deceleration = body.GetFiniteF32();
  return ReadOk(body);
}

// Reads both assignment types, as they share WriteTrainAssignment; the caller has to know from the
// record's type whether value speaks of driving or of control.
bool ReadTrainAssignment(WireReader& body, TrainAssignmentMsg& message) {
  message.trainId = body.GetU32();
  message.value = body.GetU8();
  message.number = body.GetU32();
  message.service = body.GetU16();
  message.type = body.GetU16();
  return ReadOk(body);
}

bool ReadTrainPosition(WireReader& body, TrainPositionMsg& message) {
  message.trainId = body.GetU32();
  message.speed = body.GetFiniteF32();
  message.currentAcceleration = body.GetFiniteF32();
  message.tailNodeId = body.GetU32();
  message.tailOffset = body.GetFiniteF32();
  message.tailDirection = body.GetU8();
  message.carCount = body.GetU32();
  // The caller may reuse the message, so cars of an earlier position must go before new ones are
  // appended.
  message.cars.clear();
  // Leaves before the loop, because the count is meaningless once a read has failed.
  if (body.Failed()) return false;
  // The receiver applies the cars only when their number matches its train's;
  // a record of another type ends them, as the sender's reader would stop there.
  for (std::uint32_t i = 0; i < message.carCount; ++i) {
    WireRecord record;
    // No memory is set aside from carCount. A count far above what was sent ends here as soon as
    // the records run out, having cost no more than the cars really read.
    if (!body.GetRecord(record)) return false;
    if (record.type != MsgCarPosition) break;
    WireReader car = body.RecordBody(record);
    CarPositionMsg position;
    position.offset = car.GetFiniteF64();
    position.speed = car.GetFiniteF32();
    position.acceleration = car.GetFiniteF32();
    if (car.Failed()) return false;
    message.cars.push_back(position);
    // Moves on by the record's own length and not by the bytes read, so fields added behind the
    // known ones would be skipped.
    body.SkipTo(record.End());
  }
  return ReadOk(body);
}

bool ReadTrainProperties(WireReader& body, TrainPropertiesMsg& message) {
  message.trainId = body.GetU32();
  message.type = body.GetU16();
  message.service = body.GetU16();
  message.number = body.GetU32();
  message.state = body.GetU8();
  return ReadOk(body);
}

bool ReadTrainPlaced(WireReader& body, std::uint32_t& trainId) {
  trainId = body.GetU32();
  return ReadOk(body);
}

namespace {

bool ReadCarDescription(WireReader& record, CarDescription& car) {
  // The field order is that of the network description: mass before width. A saved car has the
  // mass behind the friction values and is read by ReadSavedCar.
  car.kind = record.GetU16();
  car.vehiclePath = record.GetStr32();
  car.id = record.GetU32();
  car.flags = record.GetU32();
  car.mass = record.GetFiniteF32();
  car.width = record.GetFiniteF32();
  car.length = record.GetFiniteF32();
  car.height = record.GetFiniteF32();
  return ReadOk(record);
}

// The car list: false only when it is malformed; a foreign record clears wellFormed.
bool ReadCarList(WireReader& list, TrainDescription& description) {
  // The sender writes its carCount here. The number bounds the loop but is not used to reserve
  // space; a list shorter than it fails at GetRecord.
  description.carCapacity = list.GetU32();
  if (list.Failed()) return false;
  for (std::uint32_t i = 0; i < description.carCapacity; ++i) {
    WireRecord record;
    if (!list.GetRecord(record)) return false;
    if (record.type != MsgTrainCouple) {
      description.carsWellFormed = false;
      // Drops the cars already read too, so the train comes out with no cars and not with the
      // front part of them. Returning true lets the caller go on and keep the rest of the
      // description.
      description.cars.clear();
      return true;
    }
    WireReader carBody = list.RecordBody(record);
    CarDescription car;
    if (!ReadCarDescription(carBody, car)) return false;
    description.cars.push_back(std::move(car));
    list.SkipTo(record.End());
  }
  return ReadOk(list);
}

}  // namespace

bool ReadTrainDescription(WireReader& body, TrainDescription& description) {
  // Resets a reused object. Otherwise its old cars would stay in front of the new ones, and a
  // cleared carsWellFormed would stick.
  description = TrainDescription{};
  description.id = body.GetU32();
  description.type = body.GetU16();
  description.service = body.GetU16();
  description.maxVelocity = body.GetFiniteF32();
  description.state = body.GetU8();
  WireRecord carList;
  if (!body.GetRecord(carList)) return false;
  if (carList.type == MsgTrainSplit) {
    WireReader list = body.RecordBody(carList);
    if (!ReadCarList(list, description)) return false;
  } else {
    // A record of another type in the list's place does not reject the train: it is skipped below
    // and the description comes back marked, without cars.
    description.carsWellFormed = false;
  }
  // The list has a reader of its own, which may have stopped early at a foreign record. This sets
  // body behind the list whatever was read of it, so that acceleration is taken from the right
  // bytes.
  body.SkipTo(carList.End());
  description.acceleration = body.GetFiniteF32();
  description.deceleration = body.GetFiniteF32();
  return ReadOk(body);
}

bool ReadTrainSplit(WireReader& body, TrainSplitMsg& message) {
  message.trainId = body.GetU32();
  message.carIndex = body.GetU32();
  message.newId = body.GetU32();
  message.takeFront = body.GetU8();
  return ReadOk(body);
}

bool ReadTrainCouple(WireReader& body, TrainCoupleMsg& message) {
  message.keptId = body.GetU32();
  message.absorbedId = body.GetU32();
  message.atHead = body.GetU8();
  message.absorbedHeadTouches = body.GetU8();
  return ReadOk(body);
}

bool ReadTrainIdChange(WireReader& body, std::uint32_t& oldId, std::uint32_t& newId) {
  oldId = body.GetU32();
  newId = body.GetU32();
  return ReadOk(body);
}

bool ReadTrainBrakes(WireReader& body, TrainBrakesMsg& message) {
  message.trainId = body.GetU32();
  // Fills the array in the stored order, with the middle values already swapped by SetTrainBrakes.
  // Passing them through that function again in this order would swap them back.
  for (float& value : message.brakes) value = body.GetFiniteF32();
  return ReadOk(body);
}

bool ReadTrainPathState(WireReader& body, TrainPathStateMsg& message) {
  message.trainId = body.GetU32();
  message.pathLength = body.GetFiniteF32();
  message.tailLeads = body.GetU8();
  return ReadOk(body);
}

bool ReadTrainTexts(WireReader& body, TrainTextsMsg& message) {
  message.trainId = body.GetU32();
  message.name = body.GetStr32Opt();
  message.notes = body.GetStr32Opt();
  return ReadOk(body);
}

bool ReadCarFreightAnim(WireReader& body, CarFreightAnimMsg& message) {
  // The head fills the animation inside message; the tail below adds to the same object, so the
  // reference taken next must not point to a copy.
  ReadFreightAnimHead(body, message);
  MultFreightAnim& animation = message.animation;
  message.deleted = body.GetU8();
  message.carMass = body.GetFiniteF32();
  body.GetU8();  // always 1, not read by the receiver
  animation.pathKind = body.GetU8();
  animation.remove = body.GetU8();
  return ReadOk(body);
}

bool ReadCargoRecord(WireReader& body, CargoRecordMsg& message) {
  message.carIndex = body.GetU32();
  CargoRecord& cargo = message.record;
  // Copies as many bytes as the receiving array holds, since the record carries no block lengths.
  body.GetBytes(cargo.block1.data(), static_cast<std::uint32_t>(cargo.block1.size()));
  body.GetBytes(cargo.block2.data(), static_cast<std::uint32_t>(cargo.block2.size()));
  body.GetBytes(cargo.block3.data(), static_cast<std::uint32_t>(cargo.block3.size()));
  for (std::uint32_t& word : cargo.words) word = body.GetU32();
  body.GetU32();  // the second word repeated
  return ReadOk(body);
}

bool ReadTrainCargo(WireReader& body, TrainCargoMsg& message) {
  message.trainId = body.GetU32();
  const std::uint32_t count = body.GetU32();
  message.derailed.clear();
  // Checks the count against the bytes left, at one byte per flag, before resize allocates for it.
  // A corrupt count near 4 billion fails here and not in the allocation.
  if (!body.CheckCount(count, 1)) return false;
  message.derailed.resize(count);
  for (std::uint8_t& flag : message.derailed) flag = body.GetU8();
  // What follows the flags is taken as cargo records up to the end of the body; their number is
  // not sent, since only derailed cars have one.
  return ReadNestedRecords(body, RecCargo, message.cargo, ReadCargoRecord);
}

// ---- the saved session's forms ----

namespace {

// A car record without vehicle path and without height (before version 102).
constexpr std::uint32_t kMinSavedCarBytes = 100;

}  // namespace

// The saved form has its own field order and more fields than WriteTrainDescription, though both
// use the same record type. ReadSavedTrainDescription must follow this order step by step, and a
// new field needs a version test there so that older sessions still load.
void WriteSavedTrainDescription(WireWriter& writer, const MultTrain& train) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainDescription);
  writer.PutU16(train.type);
  writer.PutU16(train.service);
  writer.PutU32(train.id);
  writer.PutU32(train.number);
  writer.PutU32(train.flags);
  writer.PutStr32Opt(train.name);
  writer.PutStr32Opt(train.notes);
  writer.PutF32(train.speed);
  // The driver is saved by player id, with 0 for none, because a pointer means nothing in a later
  // session.
  writer.PutU32(train.driver != nullptr ? train.driver->id : 0);
  writer.PutU32(train.carCount);
  writer.PutU32(train.carCapacity);
  writer.PutF32(train.signalLimit);
  writer.PutF32(train.postLimit);
  writer.PutF32(train.looseStandingTime);
  writer.PutF32(train.acceleration);
  writer.PutF32(train.deceleration);
  writer.PutF32(train.maxVelocity);
  for (float value : train.brakes) writer.PutF32(value);
  writer.PutF32(train.reserved);
  writer.PutF32(train.pathLength);
  writer.PutU8(train.state);
  writer.PutF32(train.playerStandingTime);
  // Saved as a zero-based index: node id 7 is written as 6, and a tail without a node as -1.
  // WriteTrainPosition sends the id itself and uses 0 for no node.
  writer.PutI32(train.tail.node != nullptr ? static_cast<std::int32_t>(train.tail.node->id) - 1 : -1);
  writer.PutF32(train.tail.nodeOffset);
  writer.PutU8(train.tail.direction);
  // Writes exactly carCount car records, with a default wagon for a missing one. ReadSavedCars
  // rejects the whole list if one record is short.
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    static const MultWagon kNoCar;
    WriteSavedCarPosition(writer, CarAt(train, i) != nullptr ? *CarAt(train, i) : kNoCar);
  }
  writer.EndRecord(record);
}

// Keeps more of the car than the network description does: friction, couplers, offset and motion,
// which a reloaded session cannot get from anywhere else in the record.
void WriteSavedCarPosition(WireWriter& writer, const MultWagon& car) {
  const std::uint32_t record = writer.BeginRecord(MsgCarPosition);
  writer.PutU16(car.kind);
  writer.PutStr32(car.vehiclePath);
  writer.PutU32(car.id);
  writer.PutU32(car.flags);
  writer.PutF32(car.width);
  writer.PutF32(car.length);
  writer.PutF32(car.height);
  for (float value : car.friction) writer.PutF32(value);
  writer.PutF32(car.mass);
  writer.PutF32(car.coupler1Length);
  writer.PutF32(car.coupler2Length);
  writer.PutU8(car.coupler1Rigid);
  writer.PutU8(car.coupler2Rigid);
  writer.PutF64(car.offset);
  writer.PutF32(car.speed);
  writer.PutF32(car.acceleration);
  writer.EndRecord(record);
}

void WriteSavedCarFreightAnim(WireWriter& writer, const MultFreightAnim& animation, std::uint32_t trainId,
                              std::uint32_t carIndex, float carMass) {
  const std::uint32_t record = writer.BeginRecord(MsgCarFreightAnim);
  WriteFreightAnimHead(writer, animation, trainId, carIndex);
  writer.PutF32(carMass);
  writer.PutU8(animation.pathKind);
  writer.PutU8(animation.remove);
  writer.EndRecord(record);
}

// One record per car, where the network message gathers a whole train. It needs no derailed flags,
// as those are part of the car flags that WriteSavedCarPosition stores.
void WriteSavedTrainCargo(WireWriter& writer, std::uint32_t trainId, const CargoRecord& record,
                          std::uint32_t carIndex) {
  const std::uint32_t start = writer.BeginRecord(MsgTrainCargo);
  writer.PutU32(trainId);
  WriteCargoRecord(writer, record, carIndex);
  writer.EndRecord(start);
}

namespace {

bool ReadSavedCar(WireReader& record, std::uint32_t version, MultWagon& car) {
  car.kind = record.GetU16();
  car.vehiclePath = record.GetStr32();
  car.id = record.GetU32();
  car.flags = record.GetU32();
  car.width = record.GetFiniteF32();
  car.length = record.GetFiniteF32();
  // Sessions older than this version have no height in the record; reading one would shift the
  // fields behind it. The car then keeps its default height.
  if (version >= kSaveVersionCarHeight) car.height = record.GetFiniteF32();
  for (float& value : car.friction) value = record.GetFiniteF32();
  car.mass = record.GetFiniteF32();
  car.coupler1Length = record.GetFiniteF32();
  car.coupler2Length = record.GetFiniteF32();
  car.coupler1Rigid = record.GetU8();
  car.coupler2Rigid = record.GetU8();
  car.offset = record.GetFiniteF64();
  car.speed = record.GetFiniteF32();
  car.acceleration = record.GetFiniteF32();
  return ReadOk(record);
}

// The nested car records of a saved train; false when they are not all there
// and well formed.
bool ReadSavedCars(WireReader& body, std::uint32_t version, SavedTrain& train) {
  // An upper bound for the cars that the remaining bytes can hold: 650 bytes left give 6, so a
  // carCount of 7 is refused before any car is allocated.
  const std::uint64_t roomFor = body.Remaining() / kMinSavedCarBytes;
  // The capacity is tested only where it exceeds the car count, because a smaller one is already
  // covered by the first test.
  if (train.carCount > roomFor || (train.carCapacity > train.carCount && train.carCapacity > roomFor)) return false;
  // Slots past the cars hold nothing, and only bytes behind the cars would
  // back them: the train keeps its cars alone, so that the record written
  // for it again (its cars and nothing behind them) still reads.
  train.carCapacity = std::min(train.carCapacity, train.carCount);
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    WireRecord record;
    // Stricter than the network readers: a foreign record here fails the list. Cars already
    // appended stay in the train until the caller clears them.
    if (!body.GetRecord(record) || record.type != MsgCarPosition) return false;
    WireReader nested = body.RecordBody(record);
    auto car = std::make_unique<MultWagon>();
    if (!ReadSavedCar(nested, version, *car)) return false;
    train.cars.push_back(std::move(car));
    body.SkipTo(record.End());
  }
  return true;
}

}  // namespace

bool ReadSavedTrainDescription(WireReader& body, std::uint32_t version, SavedTrainMsg& message) {
  message = SavedTrainMsg{};
  SavedTrain& train = message.train;
  train.type = body.GetU16();
  train.service = body.GetU16();
  train.id = body.GetU32();
  train.number = body.GetU32();
  train.flags = body.GetU32();
  train.name = body.GetStr32Opt();
  train.notes = body.GetStr32Opt();
  train.speed = body.GetFiniteF32();
  // Kept beside the train and not in it: this reader has no player list to turn the id into a
  // player.
  message.driverId = body.GetU32();
  train.carCount = body.GetU32();
  train.carCapacity = body.GetU32();
  train.signalLimit = body.GetFiniteF32();
  train.postLimit = body.GetFiniteF32();
  train.looseStandingTime = body.GetFiniteF32();
  train.acceleration = body.GetFiniteF32();
  train.deceleration = body.GetFiniteF32();
  train.maxVelocity = body.GetFiniteF32();
  for (float& value : train.brakes) value = body.GetFiniteF32();
  // Fields added by later versions are read only from sessions that have them; otherwise the
  // defaults set by the reset above remain. The tests must stand at the places where the writer
  // puts the fields.
  if (version >= kSaveVersionPathLength) {
    train.reserved = body.GetFiniteF32();
    train.pathLength = body.GetFiniteF32();
  }
  if (version >= kSaveVersionState) {
    train.state = body.GetU8();
    train.playerStandingTime = body.GetFiniteF32();
  }
  // Signed, because -1 stands for a tail without a node.
  train.tailNodeIndex = body.GetI32();
  train.tailNodeOffset = body.GetFiniteF32();
  train.tailDirection = body.GetU8();
  // A failure in the fixed part rejects the train altogether. From here on the result stays true,
  // even if the cars turn out to be unreadable.
  if (body.Failed()) return false;
  // A train whose cars cannot be read comes back without them; its loader says so.
  if (!ReadSavedCars(body, version, train)) {
    // carCount keeps the number read from the record while cars is empty, so a loader must look at
    // carsWellFormed before it uses that count as an index limit.
    train.carsWellFormed = false;
    train.cars.clear();
  }
  // Does not end with ReadOk like the other readers: a broken car list may have left body failed,
  // and that would reject a train which is meant to come back without cars.
  return true;
}

bool ReadSavedCarFreightAnim(WireReader& body, std::uint32_t version, CarFreightAnimMsg& message) {
  message = CarFreightAnimMsg{};
  ReadFreightAnimHead(body, message);
  MultFreightAnim& animation = message.animation;
  message.carMass = body.GetFiniteF32();
  // An older session ends after the car's mass; pathKind and remove then keep the defaults from
  // the reset above.
  if (version >= kSaveVersionFreightPathKind) {
    animation.pathKind = body.GetU8();
    animation.remove = body.GetU8();
  }
  return ReadOk(body);
}

bool ReadSavedTrainCargo(WireReader& body, std::uint32_t& trainId, CargoRecordMsg& cargo) {
  trainId = body.GetU32();
  WireRecord record;
  if (!body.GetRecord(record)) return false;
  WireReader nested = body.RecordBody(record);
  // The cargo has a reader of its own, so its failure has to be carried over to body by hand;
  // otherwise the final ReadOk would not see it.
  if (!ReadCargoRecord(nested, cargo)) body.Fail();
  body.SkipTo(record.End());
  return ReadOk(body);
}

// ---- the trains' link ----

namespace {

// Gives the dispatch side access to the senders above through the TrainNetLink interface. Most
// methods share their name with a free function, and the leading :: is essential: without it the
// call would find the method itself and recurse without end. The object holds no data.
class NetTrainLink final : public TrainNetLink {
 public:
  void SendTrainDescription(const MultTrain& train, std::uint32_t socket, std::uint32_t except) override {
    ::SendTrainDescription(train, socket, except);
  }
  void SendTrainRemoved(const MultTrain& train, std::uint8_t deleted) override { ::SendTrainRemoved(train, deleted); }
  void SendTrainPlaced(const MultTrain& train, std::uint32_t socket) override { ::SendTrainPlaced(train, socket); }
  void SendTrainPosition(const MultTrain& train, std::uint32_t socket, std::uint32_t except) override {
    ::SendTrainPosition(train, socket, except);
  }
  void SendTrainPathState(const MultTrain& train, std::uint32_t socket) override {
    ::SendTrainPathState(train, socket);
  }
  void SendTrainRunStop(std::uint32_t trainId, std::uint8_t started) override { ::SendTrainRunStop(trainId, started); }
  void SendTrainProperties(const MultTrain& train) override { ::SendTrainProperties(train); }
  void SendEvent(const TrainEvent& event, std::uint32_t socket) override { ::SendEvent(event, socket); }
  // Sends nothing: it updates the train's entry in the shared trainPositions under the player
  // semaphore. It takes that semaphore itself, and does nothing before the server is on or the
  // semaphore exists.
  void UpdateTrainPosition(const MultTrain& train) override {
    if (serverOn.load() == 0 || playerSemaphore == nullptr) return;
    playerSemaphore->Wait();
    UpdateTrainPositionEntry(train, trainPositions);
    playerSemaphore->Release();
  }
  void SendTrainIdChange(std::uint32_t oldId, std::uint32_t newId, std::uint32_t socket) override {
    ::SendTrainIdChange(oldId, newId, socket);
  }
  void SendTrainSplit(std::uint32_t trainId, std::uint32_t carIndex, std::uint32_t newId, std::uint8_t takeFront,
                      std::uint32_t except) override {
    ::SendTrainSplit(trainId, carIndex, newId, takeFront, except);
  }
  void SendTrainCouple(std::uint32_t keptId, std::uint32_t absorbedId, std::uint8_t atHead,
                       std::uint8_t absorbedHeadTouches, std::uint32_t except) override {
    ::SendTrainCouple(keptId, absorbedId, atHead, absorbedHeadTouches, except);
  }
  // Tells the current driver that he loses the train and returns the socket that was told, or 0
  // when nobody was. The driver must be ready, not merely connected. train.driver is left as it
  // was, so clearing it is up to the caller.
  std::uint32_t SendTrainDriverChangeLost(const MultTrain& train) override {
    if (!ServerRole() || playerSemaphore == nullptr) return 0;
    playerSemaphore->Wait();
    const Player* driver = train.driver;
    // Driver and socket are read under the semaphore, and the number is copied, so the caller gets
    // a plain value that stays usable after the release.
    const std::uint32_t socket = driver != nullptr && driver->ready != 0 ? driver->socket : 0;
    // The null new driver limits the change to its first half: value 0 to the old driver, and
    // nobody receives the train.
    if (socket != 0) ::SendTrainDriverChange(train, nullptr);
    playerSemaphore->Release();
    return socket;
  }
};

}  // namespace

TrainNetLink& NetworkTrainLink() {
  // Built at the first call, which C++ guards against threads arriving together, and kept until
  // the program ends, so callers may hold on to the reference.
  static NetTrainLink link;
  return link;
}
