// The train event message and its saved record: bytes with a read back, and
// the builder's role and addressing.
#include "net/event_messages.h"

#include <gtest/gtest.h>

#include "dispatch/train_events.h"
#include "message_test_support.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/wire_format.h"

namespace {

using namespace msgtest;

// Checks the bytes a train event is written as, what reading them back yields, and where the event
// is sent. The tests share this one sample event: it is written in its network and saved forms,
// chained into a list, and sent under the client and server roles.
TrainEvent Overspeed() {
  TrainEvent event;
  event.id = 77;
  event.type = kEventOverspeed;
  event.severity = 2;
  event.active = 1;
  event.firstTime = 3600;
  // Differs from firstTime, so a writer or reader that swaps the two times fails the saved form's
  // checks.
  event.lastTime = 3661;
  event.trainId = 5;
  event.trainNumber = 2001;
  event.extra = -1;
  // This value and the limit are exact in binary floating point, so the tests can compare them
  // with plain equality.
  event.value = 87.5f;
  event.limit = 60.0f;
  return event;
}

TEST(EventMessages, BuildersByteForByte) {
  const TrainEvent event = Overspeed();
  CheckBuilderCases({
      {"network form", MsgTrainEvent, [&](WireWriter& w) { WriteTrainEvent(w, event); },
       Le().header(0x450A, 29).u8(0).i16(2).u32(5).i32(-1).u32(3600).f32(87.5f).f32(60.0f),
       [](WireReader& body) {
         // The network form carries no id, active, lastTime or trainNumber: 6 header bytes and 23
         // of fields make the 29 in its header.
         TrainEventMsg read;
         EXPECT_TRUE(ReadTrainEvent(body, read));
         EXPECT_EQ(read.type, kEventOverspeed);
         EXPECT_EQ(read.severity, 2);
         EXPECT_EQ(read.trainId, 5u);
         EXPECT_EQ(read.extra, -1);
         EXPECT_EQ(read.firstTime, 3600);
         EXPECT_EQ(read.value, 87.5f);
         EXPECT_EQ(read.limit, 60.0f);
       }},
      {"saved form", MsgTrainEvent, [&](WireWriter& w) { WriteEventRecord(w, event); },
       Le().header(0x450A, 38).u8(0).i16(2).u32(5).i32(-1).f32(87.5f).f32(60.0f).u8(1).u32(3600).u32(3661).u32(2001),
       [](WireReader& body) {
         TrainEvent read;
         // Preset to something other than the written event's 77, so that an id the reader
         // overwrites or clears shows up.
         read.id = 4;
         EXPECT_TRUE(ReadEventRecord(body, read));
         EXPECT_EQ(read.id, 4u);  // a loaded event gets a new id from its loader
         EXPECT_EQ(read.type, kEventOverspeed);
         EXPECT_EQ(read.severity, 2);
         EXPECT_EQ(read.active, 1);
         EXPECT_EQ(read.firstTime, 3600);
         EXPECT_EQ(read.lastTime, 3661);
         EXPECT_EQ(read.trainId, 5u);
         EXPECT_EQ(read.trainNumber, 2001u);
         EXPECT_EQ(read.extra, -1);
         EXPECT_EQ(read.value, 87.5f);
         EXPECT_EQ(read.limit, 60.0f);
       }},
  });
}

TEST(EventMessages, SavedEventsInListOrder) {
  TrainEvent first = Overspeed();
  TrainEvent second = Overspeed();
  second.type = kEventDerailment;
  first.next = &second;
  const Bytes written = Written([&](WireWriter& w) { WriteEvents(&first, w); });
  // Two records of 38 bytes with no count or separator around them; the second's type therefore
  // sits at 38 + 6 = 44, just past its header.
  ASSERT_EQ(written.size(), 76u);
  EXPECT_EQ(written[6], kEventOverspeed);
  EXPECT_EQ(written[38 + 6], kEventDerailment);
  EXPECT_TRUE(Written([](WireWriter& w) { WriteEvents(nullptr, w); }).empty());
}

class EventSendTest : public MessageTest {};

TEST_F(EventSendTest, ToOnePlayerOrTheDispatchersAndWakes) {
  const TrainEvent event = Overspeed();
  SetRole(Role::kClient);
  SendEvent(event, 0);
  // On a client the call queues nothing.
  EXPECT_EQ(SendQueue, nullptr);

  SetRole(Role::kServer);
  // Socket 0 addresses the dispatchers as a kind; a nonzero one, like 8 below, addresses that
  // single connection.
  SendEvent(event, 0);
  SendEvent(event, 8);
  const auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].mode, AddrKind);
  EXPECT_EQ(queued[0].target, kPlayerKindDispatcher);
  EXPECT_EQ(queued[1].mode, AddrSocket);
  EXPECT_EQ(queued[1].target, 8u);
  EXPECT_EQ(wakes, 2);
}

}  // namespace
