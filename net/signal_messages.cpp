// The junction, signal head and signal unit messages.
#include "net/signal_messages.h"

#include "dispatch/session_state.h"
#include "net/message_ids.h"
#include "net/message_read.h"
#include "net/message_send.h"
#include "net/wire_format.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_net_link.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"

namespace {

// The draw state is a float index that may be dark (-1) or, from a script,
// out of the type's range: such a head has no semaphore position.
std::int16_t DrawStateSemaphorePosition(const SignalItem& head) {
  const SignalType* type = head.signalType;
  // Written as a negated comparison so that NaN, for which every comparison is false, is caught
  // together with the dark state -1. The upper bound is compared as a float, before any conversion
  // to an index.
  if (type == nullptr || !(head.drawState >= 0.0f) ||
      head.drawState >= static_cast<float>(type->drawStates.size())) {
    return -1;
  }
  // The cast drops the fraction, so a draw state of 1.7 uses entry 1.
  return static_cast<std::int16_t>(type->drawStates[static_cast<std::size_t>(head.drawState)].semaphorePos);
}

}  // namespace

void WriteJunctionState(WireWriter& writer, const TDBNode& junction) {
  const std::uint32_t record = writer.BeginRecord(MsgJunctionState);
  // Node ids count from 1 and the wire index from 0: the junction with id 5 goes out as 4. A
  // receiver must not take the value for an id.
  writer.PutU32(junction.id - 1);
  writer.PutU32(junction.selectedBranch);
  writer.PutU8(junction.locked);
  writer.EndRecord(record);
}

// The outer record holds no count; its length, filled in by EndRecord after the last nested
// record, is what bounds the list. Two junctions make 6 + 2 * 15 = 36 bytes, and a route with none
// gives a bare header.
void WriteJunctionStates(WireWriter& writer) {
  const std::uint32_t record = writer.BeginRecord(MsgJunctionStates);
  for (const TDBNode& node : trackNodes) {
    if (node.type == kNodeJunction) WriteJunctionState(writer, node);
  }
  writer.EndRecord(record);
}

void WriteSignalHeadState(WireWriter& writer, const SignalItem& head) {
  const std::uint32_t record = writer.BeginRecord(MsgSignalHeadState);
  // The item's own index: the head index a unit writes is the same value, but
  // a head that joined no unit has none, and 0 would name another item.
  writer.PutU32(head.id);
  writer.PutI16(DrawStateSemaphorePosition(head));
  writer.PutF32(head.aspectState);
  writer.PutF32(head.drawState);
  writer.PutU32(0);
  // A head that joined no unit has no control mode of its own and is reported as closed.
  writer.PutF32(head.signalUnit != nullptr ? head.signalUnit->controlMode : kSignalModeClosed);
  writer.PutF32(head.speedLimit);
  writer.EndRecord(record);
}

void WriteSignalHeads(WireWriter& writer) {
  const std::uint32_t record = writer.BeginRecord(MsgSignalHeads);
  for (const auto& item : trackItems) {
    // Slots of the item list may be null and hold other kinds of item; the kind check is what
    // makes the downcast valid. Skipped slots do not shift anything, since each record carries its
    // item's own id.
    if (item != nullptr && item->kind == kItemSignal) {
      WriteSignalHeadState(writer, static_cast<const SignalItem&>(*item));
    }
  }
  writer.EndRecord(record);
}

// The unit is named by its index in the array, so sender and receiver must have built their units
// in the same order for it to mean the same unit.
void WriteSignalUnitState(WireWriter& writer, const SignalUnit& unit) {
  const std::uint32_t record = writer.BeginRecord(MsgSignalUnitState);
  writer.PutI32(SignalUnitIndex(&unit));
  writer.PutU16(unit.aspect);
  writer.PutF32(unit.controlMode);
  writer.PutU8(unit.manual);
  writer.EndRecord(record);
}

void SendJunctionState(const TDBNode* junction, std::uint32_t exceptSocket) {
  const NetRole role = CurrentNetRole();
  if (role == NetRole::None || junction == nullptr) return;
  // exceptSocket matters only to the server, which can leave out the player a change came from; a
  // client has the one destination. The lambda captures by reference, so it may run only while
  // this call lasts.
  SendMessage(MsgJunctionState, role == NetRole::Client ? ToServer() : ToAllBut(exceptSocket), Wake::Yes,
              [&](WireWriter& writer) { WriteJunctionState(writer, *junction); });
}

void SendSignalState(const SignalItem* head) {
  // A client never sends head states, so on a client this does nothing, and a null head is dropped
  // here rather than by each caller.
  if (!ServerRole() || head == nullptr) return;
  SendMessage(MsgSignalHeadState, {AddrAll, 0}, Wake::Yes,
              [&](WireWriter& writer) { WriteSignalHeadState(writer, *head); });
}

void SendSignalUnitState(const SignalUnit* unit, std::uint32_t socket) {
  const NetRole role = CurrentNetRole();
  if (role == NetRole::None || unit == nullptr) return;
  // On a client the socket is ignored and the state goes to the server; on the server socket 0
  // means the dispatchers, not every player.
  SendMessage(MsgSignalUnitState, role == NetRole::Client ? ToServer() : ToSocketOrDispatchers(socket), Wake::Yes,
              [&](WireWriter& writer) { WriteSignalUnitState(writer, *unit); });
}

void SendSignalUnitAll(const SignalUnit* unit) {
  if (unit == nullptr) return;
  if (ServerRole()) {
    // headCount is limited to the size of the heads array before it is used as a bound. Null
    // entries are left to SendSignalState, which drops them.
    const std::uint32_t count = unit->headCount < kMaxSignalUnitHeads ? unit->headCount : kMaxSignalUnitHeads;
    for (std::uint32_t i = 0; i < count; ++i) SendSignalState(unit->heads[i]);
  }
  // Runs in either role: a client skips the heads above and sends only the unit's state to the
  // server.
  SendSignalUnitState(unit, 0);
}

void SendJunctionStates(std::uint32_t socket) {
  if (!ServerRole()) return;
  SendMessage(MsgJunctionStates, ToSocket(socket), Wake::No, [](WireWriter& writer) { WriteJunctionStates(writer); });
}

void SendSignalHeads(std::uint32_t socket) {
  if (!ServerRole()) return;
  SendMessage(MsgSignalHeads, ToSocket(socket), Wake::No, [](WireWriter& writer) { WriteSignalHeads(writer); });
}

bool ReadJunctionState(WireReader& body, JunctionStateMsg& message) {
  message.nodeIndex = body.GetU32();
  message.branch = body.GetU32();
  message.locked = body.GetU8();
  return ReadOk(body);
}

bool ReadJunctionStates(WireReader& body, std::vector<JunctionStateMsg>& states) {
  // Each nested record is read by the same reader as a single 0x460A, so a change to that layout
  // reaches both messages.
  return ReadNestedRecords(body, MsgJunctionState, states, ReadJunctionState);
}

// The order must match WriteSignalHeadState field by field. The saved form has two more bytes
// after the item index and needs ReadSavedSignalHeadState.
bool ReadSignalHeadState(WireReader& body, SignalHeadStateMsg& message) {
  message.itemIndex = body.GetU32();
  message.semaphorePosition = body.GetI16();
  message.aspect = body.GetFiniteF32();
  message.drawState = body.GetFiniteF32();
  message.reserved = body.GetU32();
  message.controlMode = body.GetFiniteF32();
  message.speedLimit = body.GetFiniteF32();
  return ReadOk(body);
}

bool ReadSignalHeads(WireReader& body, std::vector<SignalHeadStateMsg>& heads) {
  return ReadNestedRecords(body, MsgSignalHeadState, heads, ReadSignalHeadState);
}

bool ReadSignalUnitState(WireReader& body, SignalUnitStateMsg& message) {
  message.unitIndex = body.GetI32();
  message.aspect = body.GetU16();
  message.controlMode = body.GetFiniteF32();
  message.manual = body.GetU8();
  return ReadOk(body);
}

void WriteSavedSignalHeads(WireWriter& writer) {
  const std::uint32_t record = writer.BeginRecord(MsgSignalHeads);
  // The smaller of the counter and the container's size is used both for the written count and for
  // the loop, so the count matches the records that follow. A counter of 12 over 10 units writes
  // 10.
  const std::uint32_t count = signalUnitCount < signalUnits.size() ? signalUnitCount
                                                                   : static_cast<std::uint32_t>(signalUnits.size());
  writer.PutU32(count);
  for (std::uint32_t i = 0; i < count; ++i) WriteSavedSignalUnit(writer, signalUnits[i]);
  writer.EndRecord(record);
}

void WriteSavedSignalUnit(WireWriter& writer, const SignalUnit& unit) {
  const std::uint32_t record = writer.BeginRecord(RecSignalUnit);
  // The limited count is also the one written, so the reader never expects more heads than there
  // are records. Two heads make 28 + 2 * 34 = 96 bytes.
  const std::uint32_t heads = unit.headCount < kMaxSignalUnitHeads ? unit.headCount : kMaxSignalUnitHeads;
  writer.PutU16(unit.aspect);
  writer.PutF32(unit.controlMode);
  writer.PutF32(unit.distance);
  // Neighbours are saved as array indices, since pointers mean nothing in a file; a unit without a
  // neighbour gets -1.
  writer.PutI32(SignalUnitIndex(unit.prev));
  writer.PutI32(SignalUnitIndex(unit.next));
  writer.PutU32(heads);
  for (std::uint32_t k = 0; k < heads; ++k) {
    // An empty slot is written as a default head, so that the heads after it keep their positions
    // and the number of records equals the count.
    static const SignalItem kNoHead;
    WriteSavedSignalHeadState(writer, unit.heads[k] != nullptr ? *unit.heads[k] : kNoHead);
  }
  writer.EndRecord(record);
}

void WriteSavedSignalHeadState(WireWriter& writer, const SignalItem& head) {
  const std::uint32_t record = writer.BeginRecord(MsgSignalHeadState);
  writer.PutU32(head.id);
  // These two bytes set the saved form apart: 34 bytes against 32. Read by the network reader,
  // they would be taken for the semaphore position and every later field would be shifted.
  writer.PutU16(0);
  writer.PutI16(DrawStateSemaphorePosition(head));
  writer.PutF32(head.aspectState);
  writer.PutF32(head.drawState);
  writer.PutU32(0);
  writer.PutF32(head.signalUnit != nullptr ? head.signalUnit->controlMode : kSignalModeClosed);
  writer.PutF32(head.speedLimit);
  writer.EndRecord(record);
}

// Reads the count alone and leaves the reader at the first unit record; the caller then steps
// through the units and gives each body to ReadSavedSignalUnit.
bool ReadSavedSignalHeads(WireReader& body, std::uint32_t& unitCount) {
  unitCount = body.GetU32();
  return ReadOk(body);
}

bool ReadSavedSignalUnit(WireReader& body, SavedSignalUnitMsg& unit) {
  // Clears what an earlier read left, above all the heads, which are appended below.
  unit = SavedSignalUnitMsg{};
  unit.aspect = body.GetU16();
  unit.controlMode = body.GetFiniteF32();
  unit.distance = body.GetFiniteF32();
  unit.prevIndex = body.GetI32();
  unit.nextIndex = body.GetI32();
  unit.headCount = body.GetU32();
  // Stops at the announced count, at the end of the body or on a failure, whichever comes first.
  // With a count of 4 and only two records, heads holds two while headCount stays 4, so loops over
  // the heads should go by heads.size().
  while (!body.Failed() && !body.AtEnd() && unit.heads.size() < unit.headCount) {
    WireRecord record;
    if (!body.GetRecord(record)) break;
    // A record of another type ends the list without failing the unit.
    if (record.type != MsgSignalHeadState) break;
    WireReader nested = body.RecordBody(record);
    SignalHeadStateMsg head;
    // One malformed head fails the outer reader, and with it the whole unit.
    if (!ReadSavedSignalHeadState(nested, head)) body.Fail();
    unit.heads.push_back(head);
    // The nested reader does not move the outer one, so it is taken to the record's end here; any
    // bytes the head reader left are passed over.
    body.SkipTo(record.End());
  }
  return ReadOk(body);
}

bool ReadSavedSignalHeadState(WireReader& body, SignalHeadStateMsg& head) {
  head.itemIndex = body.GetU32();
  body.GetU16();  // reserved
  head.semaphorePosition = body.GetI16();
  head.aspect = body.GetFiniteF32();
  head.drawState = body.GetFiniteF32();
  head.reserved = body.GetU32();
  head.controlMode = body.GetFiniteF32();
  head.speedLimit = body.GetFiniteF32();
  return ReadOk(body);
}

namespace {

// Lets the signal code send through an interface without depending on the network code. It holds
// no state. The leading :: in the calls is needed: without it each method would find its own name
// first and call itself without end.
class NetSignalLink final : public SignalNetLink {
 public:
  void SendJunctionState(const TDBNode* junction, std::uint32_t exceptSocket) override {
    ::SendJunctionState(junction, exceptSocket);
  }
  void SendSignalState(const SignalItem* head) override { ::SendSignalState(head); }
  void SendSignalUnitState(const SignalUnit* unit, std::uint32_t socket) override {
    ::SendSignalUnitState(unit, socket);
  }
  void SendSignalUnitAll(const SignalUnit* unit) override { ::SendSignalUnitAll(unit); }
  bool InDispatcherClientSession() override { return ::InDispatcherClientSession(); }
  bool MirrorsServerSignals() override {
    // Any one of the three flags is enough. They are loaded one after another, so the answer is
    // not a single snapshot of all three.
    return clientConnected.load() != 0 || clientMode.load() != 0 || dispatcherAdmitted.load() != 0;
  }
};

}  // namespace

// The link is built on the first call and lasts until the program ends, so callers may keep the
// reference but do not own it.
SignalNetLink& NetworkSignalLink() {
  static NetSignalLink link;
  return link;
}
