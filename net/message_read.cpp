// Nested records for the message readers.
#include "net/message_read.h"

bool GetNestedRecord(WireReader& body, std::uint16_t type, WireReader& nested) {
  WireRecord record;
  if (!body.GetRecord(record)) return false;
  if (record.type != type) {
    body.Fail();  // a foreign record is not read as this one
    return false;
  }
  nested = body.RecordBody(record);
  body.SkipTo(record.End());
  return !body.Failed();
}
