// The train event message and its saved record.
#include "net/event_messages.h"

#include "dispatch/train_events.h"
#include "net/message_ids.h"
#include "net/message_read.h"
#include "net/message_send.h"
#include "net/wire_format.h"

// Turns train events into records and back, in two forms that share one message id: a short one
// sent to dispatchers as an event happens, and a longer one for saved sessions. Each writer has a
// reader that takes the fields in the same order and widths, so the two must change together. The
// network form puts the first time before the value and limit, the saved form after them, so
// neither reader can take the other's body.
void WriteTrainEvent(WireWriter& writer, const TrainEvent& event) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainEvent);
  writer.PutU8(event.type);
  writer.PutI16(event.severity);
  writer.PutU32(event.trainId);
  writer.PutI32(event.extra);
  writer.PutI32(event.firstTime);
  writer.PutF32(event.value);
  writer.PutF32(event.limit);
  writer.EndRecord(record);
}

void SendEvent(const TrainEvent& event, std::uint32_t socket) {
  // Outside the server role the call does nothing, so callers need not check the role themselves.
  if (!ServerRole()) return;
  SendMessage(MsgTrainEvent, ToSocketOrDispatchers(socket), Wake::Yes,
              [&](WireWriter& writer) { WriteTrainEvent(writer, event); });
}

// The fields are filled before ReadOk gives its verdict, so on false the message may be partly
// filled and must not be used.
bool ReadTrainEvent(WireReader& body, TrainEventMsg& message) {
  message.type = body.GetU8();
  message.severity = body.GetI16();
  message.trainId = body.GetU32();
  message.extra = body.GetI32();
  message.firstTime = body.GetI32();
  message.value = body.GetFiniteF32();
  message.limit = body.GetFiniteF32();
  return ReadOk(body);
}

// The fields add up to 32 bytes, which with the 6-byte header gives the record's 38.
void WriteEventRecord(WireWriter& writer, const TrainEvent& event) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainEvent);
  writer.PutU8(event.type);
  writer.PutI16(event.severity);
  writer.PutU32(event.trainId);
  writer.PutI32(event.extra);
  writer.PutF32(event.value);
  writer.PutF32(event.limit);
  writer.PutU8(event.active);
  writer.PutI32(event.firstTime);
  writer.PutI32(event.lastTime);
  writer.PutU32(event.trainNumber);
  writer.EndRecord(record);
}

// An empty list writes nothing.
void WriteEvents(const TrainEvent* head, WireWriter& writer) {
  for (const TrainEvent* event = head; event != nullptr; event = event->next) WriteEventRecord(writer, *event);
}

bool ReadEventRecord(WireReader& body, TrainEvent& event) {
  event.type = body.GetU8();
  event.severity = body.GetI16();
  event.trainId = body.GetU32();
  event.extra = body.GetI32();
  event.value = body.GetFiniteF32();
  event.limit = body.GetFiniteF32();
  event.active = body.GetU8();
  event.firstTime = body.GetI32();
  event.lastTime = body.GetI32();
  event.trainNumber = body.GetU32();
  return ReadOk(body);
}
