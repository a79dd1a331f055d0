// The train event message and the event record of a saved session, which
// share the id 0x450A and differ in their fields.
//
//   0x450A network: u8 type; i16 severity; u32 train id; u32 extra; u32 time
//          of the first report (s of the game day); f32 value; f32 limit.    29 bytes
//   0x450A saved:   u8 type; i16 severity; u32 train id; u32 extra; f32 value;
//          f32 limit; u8 active; u32 first time; u32 last time; u32 train
//          number.                                                           38 bytes
#pragma once

#include <cstdint>

struct TrainEvent;
class WireWriter;
class WireReader;

void WriteTrainEvent(WireWriter& writer, const TrainEvent& event);
// Server only; to socket, or to the dispatchers when 0; wakes.
void SendEvent(const TrainEvent& event, std::uint32_t socket);

// What a dispatcher client registers from the network form.
struct TrainEventMsg {
  std::uint8_t type = 0;
  std::int16_t severity = 0;
  std::uint32_t trainId = 0;
  std::int32_t extra = 0;
  std::int32_t firstTime = 0;
  float value = 0;
  float limit = 0;
};
bool ReadTrainEvent(WireReader& body, TrainEventMsg& message);

// The saved form: one record per event of the list from head, in list order.
void WriteEventRecord(WireWriter& writer, const TrainEvent& event);
void WriteEvents(const TrainEvent* head, WireWriter& writer);
// Fills the saved fields of event from a record's body; its id and links stay.
bool ReadEventRecord(WireReader& body, TrainEvent& event);
