// The junction, signal head and signal unit messages: their writers, the
// builders that queue them for the players (0x460A, 0x460C, 0x4618 and the
// startup containers 0x4609 and 0x460B), their readers, and the signals'
// link to the builders.
//
//   0x460A  u32 junction node index (0-based); u32 selected branch; u8 locked.   15 bytes
//           Also the junction record of a saved session.
//   0x4609  one nested 0x460A per junction node, in node order.
//   0x460C  u32 signal item index; i16 semaphore position of the current draw
//           state; f32 aspect; f32 draw state; u32 0; f32 control mode of the
//           head's unit; f32 speed limit (-1 none).                              32 bytes
//           saved form, nested in 0x4616: u32 signal item index; u16 0; then
//           the fields of the network form from the semaphore position on.    34 bytes
//   0x460B  one nested 0x460C per signal track item, in item order.
//           saved form: u32 signal unit count, then one nested 0x4616 per
//           unit in array order (the reader takes them as records of its own).
//   0x4616  saved session only (the pause message's id): a signal unit: u16
//           aspect; f32 control mode; f32 distance; i32 index of its prev unit,
//           i32 of its next (-1 none); u32 head count; one nested saved 0x460C
//           per head, head 0 first.                                          28 + 34 per head
//   0x4618  i32 unit index (-1 outside the array); u16 aspect; f32 control
//           mode; u8 manual.                                                     17 bytes
#pragma once

#include <cstdint>
#include <vector>

struct TDBNode;
struct SignalItem;
struct SignalUnit;
class SignalNetLink;
class WireWriter;
class WireReader;

// Each writes one framed record at the writer's position.
void WriteJunctionState(WireWriter& writer, const TDBNode& junction);
void WriteJunctionStates(WireWriter& writer);
void WriteSignalHeadState(WireWriter& writer, const SignalItem& head);
void WriteSignalHeads(WireWriter& writer);
void WriteSignalUnitState(WireWriter& writer, const SignalUnit& unit);

// 0x460A: as server to every ready player but exceptSocket (all when 0); as a
// dispatcher client to the server. Wakes the network thread.
void SendJunctionState(const TDBNode* junction, std::uint32_t exceptSocket);
// 0x460C to every ready player; server only. Wakes the network thread.
void SendSignalState(const SignalItem* head);
// 0x4618: as server to socket, or to the dispatchers when socket is 0; as a
// dispatcher client to the server. Wakes the network thread.
void SendSignalUnitState(const SignalUnit* unit, std::uint32_t socket);
// 0x460C for each head (server only), then 0x4618 to the dispatchers.
void SendSignalUnitAll(const SignalUnit* unit);
// Startup data, server only, AddrSocket socket; they do not wake (the
// startup sequence wakes the thread after the signal heads).
void SendJunctionStates(std::uint32_t socket);
void SendSignalHeads(std::uint32_t socket);

// Readers, as every reader of the catalogue (net/message_read.h).
struct JunctionStateMsg {
  std::uint32_t nodeIndex = 0;
  std::uint32_t branch = 0;
  std::uint8_t locked = 0;
};
bool ReadJunctionState(WireReader& body, JunctionStateMsg& message);
bool ReadJunctionStates(WireReader& body, std::vector<JunctionStateMsg>& states);

struct SignalHeadStateMsg {
  std::uint32_t itemIndex = 0;
  std::int16_t semaphorePosition = 0;
  float aspect = 0;
  float drawState = 0;
  std::uint32_t reserved = 0;
  float controlMode = 0;
  float speedLimit = 0;
};
bool ReadSignalHeadState(WireReader& body, SignalHeadStateMsg& message);
bool ReadSignalHeads(WireReader& body, std::vector<SignalHeadStateMsg>& heads);

struct SignalUnitStateMsg {
  std::int32_t unitIndex = 0;
  std::uint16_t aspect = 0;
  float controlMode = 0;
  std::uint8_t manual = 0;
};
bool ReadSignalUnitState(WireReader& body, SignalUnitStateMsg& message);

// The saved session's forms.
void WriteSavedSignalHeads(WireWriter& writer);
void WriteSavedSignalUnit(WireWriter& writer, const SignalUnit& unit);
void WriteSavedSignalHeadState(WireWriter& writer, const SignalItem& head);
// The count of the saved 0x460B.
bool ReadSavedSignalHeads(WireReader& body, std::uint32_t& unitCount);
struct SavedSignalUnitMsg {
  std::uint16_t aspect = 0;
  float controlMode = 0;
  float distance = 0;
  std::int32_t prevIndex = -1;
  std::int32_t nextIndex = -1;
  std::uint32_t headCount = 0;
  // The head records up to the first nested record of another type, at most headCount.
  std::vector<SignalHeadStateMsg> heads;
};
bool ReadSavedSignalUnit(WireReader& body, SavedSignalUnitMsg& unit);
bool ReadSavedSignalHeadState(WireReader& body, SignalHeadStateMsg& head);

// The signals' link to these builders and to the session's role; the session
// installs it when a route opens.
SignalNetLink& NetworkSignalLink();
