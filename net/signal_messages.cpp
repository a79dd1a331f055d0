// Builders of the junction state (0x460A), signal head state (0x460C) and
// signal unit state (0x4618) messages.
//
//   0x460A  u32 junction node index (0-based); u32 selected branch; u8 locked.   15 bytes
//   0x460C  u32 signal item index; i16 semaphore position of the current draw
//           state; f32 aspect; f32 draw state; u32 0; f32 control mode of the
//           head's unit; f32 speed limit (-1 none).                              32 bytes
//   0x4618  i32 unit index (-1 outside the array); u16 aspect; f32 control
//           mode; u8 manual.                                                     17 bytes
#include "net/signal_messages.h"

#include <memory>
#include <utility>

#include "dispatch/session_state.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/network_wake.h"
#include "net/wire_format.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_net_link.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"

namespace {

enum class Role { None, Server, Client };

Role SessionRole() {
  if (!NetworkSessionActive()) return Role::None;
  return InDispatcherClientSession() ? Role::Client : Role::Server;
}

// A dispatcher client sends everything to its server whatever the mode; the
// package still says so.
std::unique_ptr<NetPackage> ToServer(std::uint32_t type) { return NewNetPackage(AddrSocket, 0, type); }

void QueueAndWake(std::unique_ptr<NetPackage> package, const WireWriter& writer) {
  if (!writer.Ok()) return;
  AppendToSendQueue(std::move(package));
  WakeNetworkThread();
}

// The draw state is a float index that may be dark (-1) or, from a script,
// out of the type's range: such a head has no semaphore position.
std::int16_t DrawStateSemaphorePosition(const SignalItem& head) {
  const SignalType* type = head.signalType;
  if (type == nullptr || !(head.drawState >= 0.0f) ||
      head.drawState >= static_cast<float>(type->drawStates.size())) {
    return -1;
  }
  return static_cast<std::int16_t>(type->drawStates[static_cast<std::size_t>(head.drawState)].semaphorePos);
}

}  // namespace

void SendJunctionState(const TDBNode* junction, std::uint32_t exceptSocket) {
  const Role role = SessionRole();
  if (role == Role::None || junction == nullptr) return;
  auto package = role == Role::Client
                     ? ToServer(MsgJunctionState)
                     : NewNetPackage(exceptSocket != 0 ? AddrAllBut : AddrAll, exceptSocket, MsgJunctionState);
  WireWriter writer(*package);
  const std::uint32_t record = writer.BeginRecord(MsgJunctionState);
  writer.PutU32(junction->id - 1);
  writer.PutU32(junction->selectedBranch);
  writer.PutU8(junction->locked);
  writer.EndRecord(record);
  writer.Finish();
  QueueAndWake(std::move(package), writer);
}

void SendSignalState(const SignalItem* head) {
  if (SessionRole() != Role::Server || head == nullptr) return;
  auto package = NewNetPackage(AddrAll, 0, MsgSignalHeadState);
  WireWriter writer(*package);
  const std::uint32_t record = writer.BeginRecord(MsgSignalHeadState);
  writer.PutU32(head->headIndex);
  writer.PutI16(DrawStateSemaphorePosition(*head));
  writer.PutF32(head->aspectState);
  writer.PutF32(head->drawState);
  writer.PutU32(0);
  writer.PutF32(head->signalUnit != nullptr ? head->signalUnit->controlMode : kSignalModeClosed);
  writer.PutF32(head->speedLimit);
  writer.EndRecord(record);
  writer.Finish();
  QueueAndWake(std::move(package), writer);
}

void SendSignalUnitState(const SignalUnit* unit, std::uint32_t socket) {
  const Role role = SessionRole();
  if (role == Role::None || unit == nullptr) return;
  auto package = role == Role::Client ? ToServer(MsgSignalUnitState)
                 : socket != 0        ? NewNetPackage(AddrSocket, socket, MsgSignalUnitState)
                                      : NewNetPackage(AddrKind, kPlayerKindDispatcher, MsgSignalUnitState);
  WireWriter writer(*package);
  const std::uint32_t record = writer.BeginRecord(MsgSignalUnitState);
  writer.PutI32(SignalUnitIndex(unit));
  writer.PutU16(unit->aspect);
  writer.PutF32(unit->controlMode);
  writer.PutU8(unit->manual);
  writer.EndRecord(record);
  writer.Finish();
  QueueAndWake(std::move(package), writer);
}

void SendSignalUnitAll(const SignalUnit* unit) {
  if (unit == nullptr) return;
  if (SessionRole() == Role::Server) {
    const std::uint32_t count = unit->headCount < kMaxSignalUnitHeads ? unit->headCount : kMaxSignalUnitHeads;
    for (std::uint32_t i = 0; i < count; ++i) SendSignalState(unit->heads[i]);
  }
  SendSignalUnitState(unit, 0);
}

namespace {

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
    return clientConnected.load() != 0 || clientMode.load() != 0 || dispatcherAdmitted.load() != 0;
  }
};

}  // namespace

SignalNetLink& NetworkSignalLink() {
  static NetSignalLink link;
  return link;
}
