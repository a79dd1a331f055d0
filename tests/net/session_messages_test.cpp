// The session, login and control messages: bytes of every builder with a
// read back, the login reply and the local packages, and the clock and
// pause builders' roles and addressing.
#include "net/session_messages.h"

#include <gtest/gtest.h>

#include "dispatch/game_clock.h"
#include "message_test_support.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/wire_format.h"

namespace {

using namespace msgtest;

// The node count has four different bytes, so a swapped byte order would show.
const RouteInfoMsg kRoute{2, 1, u"ring", 0x01020304, 7};

void ExpectRoute(const RouteInfoMsg& read) {
  EXPECT_EQ(read.season, 2);
  EXPECT_EQ(read.weather, 1);
  EXPECT_EQ(read.routeId, u"ring");
  EXPECT_EQ(read.nodeCount, 0x01020304u);
  EXPECT_EQ(read.itemCount, 7u);
}

// The block takes 22 bytes: season and weather one each, the unit count 2, four units 8, the
// terminator 2, and two counts of 4. The unit count is 4, leaving out the terminator.
const Bytes kRouteBlock = Le().u8(2).u8(1).u16(4).units(u"ring").u16(0).u32(0x01020304).u32(7);

// Each row holds a name, the message type, the builder, the exact bytes and, where given, a read
// back. A framed message opens with a 16-bit type and a 32-bit length that counts these six bytes
// too. The rows ending in false are those without a length: the login reply and the bare refusals.
TEST(SessionMessages, BuildersByteForByte) {
  CheckBuilderCases({
      {"dispatcher login abc", MsgLoginDispatcher, [](WireWriter& w) { WriteDispatcherLogin(w, u"abc"); },
       Bytes{0x00, 0x45, 0x12, 0, 0, 0, 0x64, 0, 3, 0, 0x61, 0, 0x62, 0, 0x63, 0, 0, 0},
       [](WireReader& body) {
         // The length 0x12 is 18: header 6, version 2, unit count 2, three units 6, terminator 2.
         LoginMsg login;
         EXPECT_TRUE(ReadLogin(body, login));
         EXPECT_EQ(login.version, 100);
         EXPECT_EQ(login.nickname, u"abc");
       }},
      {"dispatcher login cut to 15", MsgLoginDispatcher,
       [](WireWriter& w) { WriteDispatcherLogin(w, u"abcdefghijklmnopqrst"); },
       Le().header(0x4500, 42).u16(100).u16(15).units(u"abcdefghijklmno").u16(0),
       [](WireReader& body) {
         // Twenty letters go in and fifteen are written, so the length is 6 + 2 + 2 + 30 + 2 = 42.
         // ReadLogin refuses sixteen, so the cut keeps a long name readable.
         LoginMsg login;
         EXPECT_TRUE(ReadLogin(body, login));
         EXPECT_EQ(login.nickname, u"abcdefghijklmno");
       }},
      {"driver login", MsgSession, [](WireWriter& w) { WriteDriverLogin(w, u"Иван"); },
       Le().header(0x4600, 20).u16(100).u16(4).units(u"Иван").u16(0),
       [](WireReader& body) {
         // The count is in UTF-16 units, not bytes: four Cyrillic letters give 4 and take 8 bytes,
         // for a length of 20.
         LoginMsg login;
         EXPECT_TRUE(ReadLogin(body, login));
         EXPECT_EQ(login.nickname, u"Иван");
       }},
      {"login reply", MsgSession, [](WireWriter& w) { WriteLoginReply(w, u"T", kRoute); },
       Le().u16(0x4600).u16(100).u16(1).units(u"T").u16(0).bytes(kRouteBlock),
       [](WireReader& reply) {
         // With no length after the type, the reply's end follows only from its fields: the unit
         // counts of the title and route id, and the fixed sizes around them.
         LoginReplyMsg read;
         EXPECT_TRUE(ReadLoginReply(reply, read));
         EXPECT_EQ(read.version, 100);
         EXPECT_EQ(read.title, u"T");
         ExpectRoute(read.route);
       },
       false},
      {"startup begin", MsgSession, [](WireWriter& w) { WriteStartupBegin(w); }, Bytes{0x00, 0x46, 6, 0, 0, 0}, {}},
      {"startup end", MsgStartupEnd, [](WireWriter& w) { WriteStartupEnd(w); }, Bytes{0x08, 0x46, 6, 0, 0, 0}, {}},
      {"login refused, name", MsgLoginRefusedName, [](WireWriter& w) { WriteLoginRefusal(w, MsgLoginRefusedName); },
       Bytes{0x01, 0x47}, {}, false},
      {"login refused, closed", MsgLoginRefusedClosed,
       [](WireWriter& w) { WriteLoginRefusal(w, MsgLoginRefusedClosed); }, Bytes{0x02, 0x47}, {}, false},
      {"login refused, kind", MsgLoginRefusedKind, [](WireWriter& w) { WriteLoginRefusal(w, MsgLoginRefusedKind); },
       Bytes{0x04, 0x47}, {}, false},
      {"login refused, protocol", MsgLoginRefusedProtocol,
       [](WireWriter& w) { WriteLoginRefusal(w, MsgLoginRefusedProtocol); }, Bytes{0x05, 0x47}, {}, false},
      {"startup refused", MsgStartupRefused, [](WireWriter& w) { WriteStartupRefused(w); },
       Bytes{0x03, 0x47, 6, 0, 0, 0}, {}},
      {"game clock", MsgGameClock, [](WireWriter& w) { WriteGameClock(w, 45000.5f); },
       Le().header(0x460D, 10).f32(45000.5f),
       [](WireReader& body) {
         // 45000.5 is half a second past 12:30:00. A float holds it exactly, so plain equality is
         // right here.
         float seconds = 0;
         EXPECT_TRUE(ReadGameClock(body, seconds));
         EXPECT_EQ(seconds, 45000.5f);
       }},
      {"pause", MsgPause, [](WireWriter& w) { WritePause(w, true); }, Bytes{0x16, 0x46, 7, 0, 0, 0, 1},
       [](WireReader& body) {
         std::uint8_t paused = 0;
         EXPECT_TRUE(ReadPause(body, paused));
         EXPECT_EQ(paused, 1);
       }},
      {"running", MsgPause, [](WireWriter& w) { WritePause(w, false); }, Bytes{0x16, 0x46, 7, 0, 0, 0, 0}, {}},
  });
}

// Seasons run from 0, spring, to 3, winter. An empty display name falls back to the route id, and
// a season out of range, such as 9, leaves the label with nothing after it.
TEST(SessionMessages, ServerTitleNamesRouteAndSeason) {
  EXPECT_EQ(MakeServerTitle(u"Кольцо", u"ring", 1), u"Маршрут: Кольцо\r\nСезон: Лето");
  EXPECT_EQ(MakeServerTitle(u"", u"ring", 3), u"Маршрут: ring\r\nСезон: Зима");
  EXPECT_EQ(MakeServerTitle(u"A", u"a", 0), u"Маршрут: A\r\nСезон: Весна");
  EXPECT_EQ(MakeServerTitle(u"A", u"a", 2), u"Маршрут: A\r\nСезон: Осень");
  EXPECT_EQ(MakeServerTitle(u"A", u"a", 9), u"Маршрут: A\r\nСезон: ");
}

// Local packages hold the body alone, with neither type nor length in the payload. The title also
// goes without a unit count: ten units and a terminator, 22 bytes. The route block has the same
// bytes as inside the login reply.
TEST(SessionMessages, LocalPackagesOfTheLoginReply) {
  const auto title = MakeServerTitlePackage(u"Маршрут: A");
  EXPECT_EQ(title->type, MsgServerTitle);
  EXPECT_EQ(title->mode, AddrAll);
  // The payload's capacity serves as the body's size, so a buffer larger than its contents would
  // fail the comparison.
  const Bytes titleBody(title->payload.data, title->payload.data + title->payload.capacity);
  EXPECT_EQ(titleBody, Bytes(Le().units(u"Маршрут: A").u16(0)));
  WireReader titleReader(title->payload);
  std::u16string read;
  EXPECT_TRUE(ReadServerTitle(titleReader, read));
  EXPECT_EQ(read, u"Маршрут: A");

  const auto route = MakeRouteInfoPackage(kRoute);
  EXPECT_EQ(route->type, MsgRouteInfo);
  EXPECT_EQ(Bytes(route->payload.data, route->payload.data + route->payload.capacity), kRouteBlock);
  WireReader routeReader(route->payload);
  RouteInfoMsg info;
  EXPECT_TRUE(ReadRouteInfo(routeReader, info));
  ExpectRoute(info);

  for (std::uint32_t type : {MsgStartupBegin, MsgStartupEnd, MsgServerDown, MsgLoginRefusedName, MsgStartupRefused}) {
    const auto empty = MakeEmptyLocalPackage(type);
    EXPECT_EQ(empty->type, type);
    EXPECT_EQ(empty->payload.capacity, 0u);
  }
}

// A bare refusal is the two type bytes and nothing more, so a reader that waited for a length
// after it would take bytes that are not there.
TEST(SessionMessages, RefusalsOnTheWire) {
  for (std::uint32_t type : {MsgLoginRefusedName, MsgLoginRefusedClosed, MsgLoginRefusedKind, MsgLoginRefusedProtocol}) {
    EXPECT_TRUE(IsBareRefusal(type)) << type;
  }
  // Startup refused carries a length, which a reader must take before the next message.
  EXPECT_FALSE(IsBareRefusal(MsgStartupRefused));
  EXPECT_FALSE(IsBareRefusal(MsgSession));
}

// A nickname has 1 to 15 units, none of them zero, and the count must fit the body. A missing
// terminator is accepted. Another version still reads well, which leaves the refusal to the
// caller.
TEST(SessionMessages, LoginNicknameRulesAndVersion) {
  struct Case {
    const char* name;
    Bytes body;
    bool ok;
    std::uint16_t version;
  };
  const Case cases[] = {
      {"one unit", Le().u16(100).u16(1).units(u"a").u16(0), true, 100},
      {"fifteen units", Le().u16(100).u16(15).units(u"abcdefghijklmno").u16(0), true, 100},
      {"other version, read for the refusal", Le().u16(99).u16(1).units(u"a").u16(0), true, 99},
      {"no terminator", Le().u16(100).u16(1).units(u"a"), true, 100},
      {"sixteen units", Le().u16(100).u16(16).units(u"abcdefghijklmnop").u16(0), false, 100},
      {"empty", Le().u16(100).u16(0).u16(0), false, 100},
      {"zero inside the name", Le().u16(100).u16(2).units(u"a").u16(0).u16(0), false, 100},
      {"count beyond the body", Le().u16(100).u16(5).units(u"ab"), false, 100},
      {"version only", Le().u16(100), false, 100},
  };
  for (const Case& c : cases) {
    WireReader reader = ReaderOf(c.body);
    LoginMsg login;
    EXPECT_EQ(ReadLogin(reader, login), c.ok) << c.name;
    // The version is checked for failed reads too: it comes first in the body and must be stored
    // before the nickname is judged.
    EXPECT_EQ(login.version, c.version) << c.name;
  }
}

class SessionSendTest : public MessageTest {};

// The first calls run in the fixture's starting role and the next as client; neither may queue a
// message or wake the network thread. As server, the same calls give six messages in the order
// they were made.
TEST_F(SessionSendTest, ClockAndPauseAreServerOnly) {
  SetGameClock(3600.25f);
  SendGameClock();
  SendPauseState(true, 0);
  SendStartupBegin(5);
  SendStartupEnd(5);
  SetRole(Role::kClient);
  SendGameClock();
  SendPauseState(true, 0);
  SendStartupBegin(5);
  SendStartupEnd(5);
  EXPECT_EQ(SendQueue, nullptr);
  EXPECT_EQ(wakes, 0);

  SetRole(Role::kServer);
  SendGameClock();
  SendGameClock(7);
  SendPauseState(true, 0);
  SendPauseState(false, 9);
  SendStartupBegin(5);
  SendStartupEnd(5);
  const auto queued = TakeSendQueue();
  // This must stop the test on a wrong count, as the lines below index up to queued[5].
  ASSERT_EQ(queued.size(), 6u);
  EXPECT_EQ(queued[0].type, MsgGameClock);
  EXPECT_EQ(queued[0].mode, AddrAll);
  EXPECT_EQ(queued[0].bytes, Bytes(Le().header(0x460D, 10).f32(3600.25f)));
  // A socket number addresses that one player. The clock sent without an argument and the pause
  // sent to 0 go to all.
  EXPECT_EQ(queued[1].mode, AddrSocket);
  EXPECT_EQ(queued[1].target, 7u);
  EXPECT_EQ(queued[2].type, MsgPause);
  EXPECT_EQ(queued[2].mode, AddrAll);
  EXPECT_EQ(queued[2].bytes.back(), 1);
  EXPECT_EQ(queued[3].mode, AddrSocket);
  EXPECT_EQ(queued[3].target, 9u);
  EXPECT_EQ(queued[3].bytes.back(), 0);
  EXPECT_EQ(queued[4].type, MsgSession);
  EXPECT_EQ(queued[4].mode, AddrSocket);
  EXPECT_EQ(queued[4].target, 5u);
  EXPECT_EQ(queued[5].type, MsgStartupEnd);
  // The pause wakes the network thread, and so does the end of the startup data; the clock and the begin wait.
  EXPECT_EQ(wakes, 3);
}

}  // namespace
