// The player messages: bytes of every builder with a read back, and the
// builders' lookups, roles and addressing.
#include "net/player_messages.h"

#include <gtest/gtest.h>

#include "message_test_support.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/players.h"
#include "net/wire_format.h"
#include "platform/tick.h"

namespace {

using namespace msgtest;

// Zeroes the whole array before copying, so a shorter name leaves no units of an earlier one
// behind it. At most 15 units are taken and a longer name is cut silently.
void SetName(Player& player, std::u16string_view name) {
  player.name.fill(0);
  for (std::size_t i = 0; i < name.size() && i < 15; ++i) player.name[i] = name[i];
}

// Only tileX and x vary between calls; tileZ, y and z are fixed. Two positions built here
// therefore differ in just those two fields, and they are what shows a builder or reader that
// swaps the first and second position.
WorldPosition Position(std::int16_t tileX, float x) {
  WorldPosition p;
  p.tileX = tileX;
  p.tileZ = -3;
  p.x = x;
  p.y = 12.5f;
  p.z = -7.25f;
  return p;
}

// The wire form of one position takes 2 + 2 + 3 * 4 = 16 bytes, so the pair used in the position
// messages adds 32 to their length.
Bytes PositionBytes(const WorldPosition& p) { return Le().i16(p.tileX).i16(p.tileZ).f32(p.x).f32(p.y).f32(p.z); }

struct Players {
  // Id and socket differ for each player (3 and 30, 4 and 40), so a lookup or an address that
  // mixes up the two gives a wrong number in the tests below. The driver also gets a reported
  // train, two positions and the flag that marks them as known, which the state message needs
  // before it is sent.
  Players() {
    SetName(driver, u"Иван");
    driver.id = 3;
    driver.socket = 30;
    driver.ipv4Address = 0x0100007F;
    driver.reportedTrainId = 12;
    driver.reportedValue = 0xDEADBEEF;
    driver.firstPosition = Position(5, 100.5f);
    driver.secondPosition = Position(6, -1.0f);
    driver.flags = kPlayerPositionKnown;
    SetName(helper, u"helper");
    helper.id = 4;
    helper.socket = 40;
    helper.ipv4Address = 0x0201A8C0;
  }
  Player driver;
  Player helper;
};

// Compares a sample of the fields after a read back. The expected bytes in the table already pin
// each field of the layout; this shows that the reader puts both positions in their own places.
void ExpectPositions(const PlayerPositionMsg& read, const Player& player) {
  EXPECT_EQ(read.first.tileX, player.firstPosition.tileX);
  EXPECT_EQ(read.first.x, player.firstPosition.x);
  EXPECT_EQ(read.first.z, player.firstPosition.z);
  EXPECT_EQ(read.second.tileX, player.secondPosition.tileX);
  EXPECT_EQ(read.second.y, player.secondPosition.y);
}

TEST(PlayerMessages, BuildersByteForByte) {
  const Players p;
  // Built once because the report, the relay and the player state carry the same 32 bytes at
  // different places in their bodies.
  const Bytes positions = Le().bytes(PositionBytes(p.driver.firstPosition)).bytes(PositionBytes(p.driver.secondPosition));
  // Each row gives a label, the message id, a builder call, the expected frame and a reader for
  // its body. A frame starts with a 16-bit type and a 32-bit length that counts the 6 header bytes
  // too: the first row has one body byte and so a length of 7. A row with {} in the last place has
  // no read back.
  CheckBuilderCases({
      {"train ops allowed", MsgTrainOpsAllowed, [](WireWriter& w) { WriteTrainOpsAllowed(w, 1); },
       Bytes{0x04, 0x45, 7, 0, 0, 0, 1},
       [](WireReader& body) {
         // Starts at a value other than the expected one, so the comparison fails if the reader
         // reports success without storing anything.
         std::uint8_t value = 0;
         EXPECT_TRUE(ReadTrainOpsAllowed(body, value));
         EXPECT_EQ(value, 1);
       }},
      {"chat", MsgChat, [](WireWriter& w) { WriteChat(w, u"Привет"); },
       Le().header(0x4611, 28).u32(6).units(u"Привет").u16(0).u32(0),
       [](WireReader& body) {
         // Six letters make a frame of 28 bytes: 6 for the header, 4 for the unit count, 12 for
         // the text, 2 for the terminator and 4 for the closing number. The count is in UTF-16
         // units and leaves out the terminator.
         std::u16string text;
         EXPECT_TRUE(ReadChat(body, text));
         EXPECT_EQ(text, u"Привет");
       }},
      {"empty chat", MsgChat, [](WireWriter& w) { WriteChat(w, u""); },
       Le().header(0x4611, 16).u32(0).u16(0).u32(0),
       [](WireReader& body) {
         // Begins non-empty, so the test passes only if reading a zero count clears the text the
         // caller passed in.
         std::u16string text = u"x";
         EXPECT_TRUE(ReadChat(body, text));
         EXPECT_EQ(text, u"");
       }},
      {"link info", MsgPlayerLink,
       [&](WireWriter& w) { WritePlayerLinkInfo(w, p.driver, 0x1234, 0x89ABCDEF, 12, 7001, 1); },
       Le().header(0x461F, 60).u16(1).name32(u"Иван").u32(0x0100007F).u16(0x1234).u32(0x89ABCDEF).u32(12).u32(7001).u16(1),
       [](WireReader& body) {
         // The four link messages share one type, and the 16-bit sub-code at the front of the body
         // decides which fields follow. The reader fills one struct for all of them, so a caller
         // has to look at subCode before it uses any other field. The name takes a fixed 32 bytes
         // whatever its length, which gives this frame its 60.
         PlayerLinkMsg read;
         EXPECT_TRUE(ReadPlayerLink(body, read));
         EXPECT_EQ(read.subCode, kLinkInfo);
         EXPECT_EQ(read.name, u"Иван");
         EXPECT_EQ(read.ipv4Address, 0x0100007Fu);
         EXPECT_EQ(read.a, 0x1234);
         EXPECT_EQ(read.b, 0x89ABCDEFu);
         EXPECT_EQ(read.trainId, 12u);
         EXPECT_EQ(read.trainNumber, 7001u);
         EXPECT_EQ(read.trainType, 1);
       }},
      {"link made", MsgPlayerLink, [&](WireWriter& w) { WritePlayerLinkMade(w, p.helper, true, 0xA0B0C0D0); },
       Le().header(0x461F, 53).u16(2).u8(1).u32(4).name32(u"helper").u32(0x0201A8C0).u32(0xA0B0C0D0),
       [](WireReader& body) {
         PlayerLinkMsg read;
         EXPECT_TRUE(ReadPlayerLink(body, read));
         EXPECT_EQ(read.subCode, kLinkMade);
         EXPECT_EQ(read.made, 1);
         EXPECT_EQ(read.playerId, 4u);
         EXPECT_EQ(read.name, u"helper");
         EXPECT_EQ(read.ipv4Address, 0x0201A8C0u);
         EXPECT_EQ(read.tick, 0xA0B0C0D0u);
       }},
      {"link removed", MsgPlayerLink, [](WireWriter& w) { WritePlayerLinkRemoved(w); },
       Le().header(0x461F, 9).u16(3).u8(0),
       [](WireReader& body) {
         PlayerLinkMsg read;
         EXPECT_TRUE(ReadPlayerLink(body, read));
         EXPECT_EQ(read.subCode, kLinkRemoved);
       }},
      {"link request", MsgPlayerLink, [](WireWriter& w) { WritePlayerLinkRequest(w, 4, 7, 8, 0); },
       Le().header(0x461F, 22).u16(4).u32(4).u16(7).u32(8).u32(0),
       [](WireReader& body) {
         // In a request the fields a and b follow the player id, as 16 and 32 bits, whereas the
         // info message has them after the name and address. The same struct members are filled
         // from different offsets.
         PlayerLinkMsg read;
         EXPECT_TRUE(ReadPlayerLink(body, read));
         EXPECT_EQ(read.subCode, kLinkRequest);
         EXPECT_EQ(read.playerId, 4u);
         EXPECT_EQ(read.a, 7);
         EXPECT_EQ(read.b, 8u);
         EXPECT_EQ(read.trainId, 0u);
       }},
      {"position report of a driver", MsgPlayerPosition,
       [&](WireWriter& w) {
         WritePlayerPositionReport(w, 12, 0xDEADBEEF, p.driver.firstPosition, p.driver.secondPosition);
       },
       Le().header(0x462D, 46).u32(12).u32(0xDEADBEEF).bytes(positions),
       [&](WireReader& body) {
         // The report begins with the train id and carries no player, since the sender is known by
         // his connection. The relay in the next row has the player id in that place and adds his
         // name, which brings 46 bytes to 78.
         PlayerPositionMsg read;
         EXPECT_TRUE(ReadPlayerPositionReport(body, read));
         EXPECT_EQ(read.trainId, 12u);
         EXPECT_EQ(read.value, 0xDEADBEEFu);
         ExpectPositions(read, p.driver);
       }},
      {"position relayed", MsgPlayerPosition, [&](WireWriter& w) { WritePlayerPositionRelay(w, p.driver); },
       Le().header(0x462D, 78).u32(3).u32(0xDEADBEEF).bytes(positions).name32(u"Иван"),
       [&](WireReader& body) {
         PlayerPositionMsg read;
         EXPECT_TRUE(ReadPlayerPositionRelay(body, read));
         EXPECT_EQ(read.playerId, 3u);
         EXPECT_EQ(read.value, 0xDEADBEEFu);
         ExpectPositions(read, p.driver);
         EXPECT_EQ(read.name, u"Иван");
       }},
      {"player state", MsgPlayerPosition, [&](WireWriter& w) { WritePlayerState(w, p.driver, false); },
       Le().header(0x462D, 82).u32(3).u32(12).u32(0xDEADBEEF).bytes(positions).name32(u"Иван"),
       [&](WireReader& body) {
         // Holds both the player id and the train id, so it is 4 bytes longer than the relay: 82.
         // The three layouts share one message type, which is why each has a reader of its own and
         // the caller must know which one it expects.
         PlayerPositionMsg read;
         EXPECT_TRUE(ReadPlayerState(body, read));
         EXPECT_EQ(read.playerId, 3u);
         EXPECT_EQ(read.trainId, 12u);
         ExpectPositions(read, p.driver);
         EXPECT_EQ(read.name, u"Иван");
       }},
      {"own position", MsgOwnPosition, [&](WireWriter& w) { WritePlayerState(w, p.driver, true); },
       Le().header(0x462E, 82).u32(3).u32(12).u32(0xDEADBEEF).bytes(positions).name32(u"Иван"), {}},
  });
}

TEST(PlayerMessages, ToTrainDriverReadsOnlyWhatItForwards) {
  // The train id is read for sub-code 2, and the five bytes after it are left alone. They belong
  // to the receiver, to whom the message is passed on as it came.
  const Bytes forward = Le().u32(2).u32(77).u32(0xFFFFFFFF).u8(1);
  WireReader reader = ReaderOf(forward);
  std::uint32_t subCode = 0, trainId = 0;
  EXPECT_TRUE(ReadToTrainDriver(reader, subCode, trainId));
  EXPECT_EQ(subCode, 2u);
  EXPECT_EQ(trainId, 77u);

  // A body of 4 bytes with another sub-code still reads successfully. trainId held 77 from the
  // first read, so the 0 expected below shows that the reader resets it and no stale id can be
  // acted on.
  const Bytes other = Le().u32(5);
  reader = ReaderOf(other);
  EXPECT_TRUE(ReadToTrainDriver(reader, subCode, trainId));
  EXPECT_EQ(subCode, 5u);
  EXPECT_EQ(trainId, 0u);
}

class PlayerSendTest : public MessageTest {
 protected:
  // The list head points into this fixture's own players, which are destroyed after TearDown. It
  // is cleared first so that neither the base class nor a later test walks freed memory.
  void TearDown() override {
    activePlayers = nullptr;
    MessageTest::TearDown();
  }
  Players p;
};

TEST_F(PlayerSendTest, ChatFindsThePlayerAndNeedsHisSocket) {
  // Links the list by hand, driver first, so finding id 4 takes a step past the head.
  p.driver.next = &p.helper;
  activePlayers = &p.driver;
  SetRole(Role::kServer);
  SendChatMessage(4, u"a");   // the helper's socket
  SendChatMessage(0, u"b");   // everybody
  SendChatMessage(99, u"c");  // nobody of that id
  p.helper.socket = 0;        // left: no socket
  SendChatMessage(4, u"d");
  auto queued = TakeSendQueue();
  // Four sends leave two packages: the unknown id and the player without a socket queue nothing.
  // The id 4 has become socket 40, and each queued package has woken the network once.
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].mode, AddrSocket);
  EXPECT_EQ(queued[0].target, 40u);
  EXPECT_EQ(queued[1].mode, AddrAll);
  EXPECT_EQ(wakes, 2);

  // A held player semaphore delays the lookup by its bound, then it goes on.
  p.helper.socket = 40;
  // Takes the semaphore on the test's own thread, so the send below cannot get it. ASSERT is
  // needed because the rest proves nothing if the semaphore was not free.
  ASSERT_TRUE(playerSemaphore->Wait(0));
  SendChatMessage(4, u"e");
  queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].target, 40u);
  // The timed-out wait did not release what another holder holds.
  EXPECT_FALSE(playerSemaphore->Wait(0));
  playerSemaphore->Release();

  SetRole(Role::kClient);
  SendChatMessage(0, u"f");
  EXPECT_EQ(SendQueue, nullptr);
}

TEST_F(PlayerSendTest, AChatTextIsHeldToTheFrameAPlayerAccepts) {
  SetRole(Role::kServer);
  // The limit follows from the frame: 10240 bytes less 16 of header, count, terminator and closing
  // number leaves 10224, or 5112 units.
  const std::u16string a(kMaxChatUnits, u'a');
  struct Case {
    const char* what;
    std::u16string text;
    std::size_t units;
  };
  // The units column is the length expected after cutting. In the third row 5111 letters and a
  // pair make 5113 units; a cut at 5112 would keep half the pair, so the text ends at 5111. In the
  // last row the pair fills units 5111 and 5112 and stays, and only the b is dropped.
  const Case cases[] = {
      {"at the limit", a, kMaxChatUnits},
      {"one over", a + u"b", kMaxChatUnits},
      // A surrogate pair across the limit is left out whole.
      {"pair across the limit", a.substr(1) + u"\U0001F600", kMaxChatUnits - 1},
      {"pair within the limit", a.substr(2) + u"\U0001F600" + u"b", kMaxChatUnits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendChatMessage(0, c.text);
    const auto queued = TakeSendQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_LE(queued[0].bytes.size(), 10240u);
    const Bytes bytes = BodyOf(queued[0].bytes, MsgChat);
    WireReader body = ReaderOf(bytes);
    std::u16string text;
    ASSERT_TRUE(ReadChat(body, text));
    EXPECT_EQ(text, c.text.substr(0, c.units));
  }
  // Ties the constant to the frame size, so changing one without the other fails here.
  EXPECT_EQ(16 + 2 * kMaxChatUnits, 10240u);
}

TEST_F(PlayerSendTest, LinkGoesToTheHelpedAndTheRemovalToTheHelper) {
  SetRole(Role::kServer);
  // Three calls queue four packages. The helped driver on socket 30 hears of the link made and
  // then unmade; the helper on socket 40 gets the short removal twice, once for a call that names
  // nobody he helped.
  SendPlayerLink(&p.helper, &p.driver, true);
  SendPlayerLink(&p.helper, &p.driver, false);
  SendPlayerLink(&p.helper, nullptr, true);
  const auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 4u);
  EXPECT_EQ(queued[0].target, 30u);
  // Byte 6 is the first after the header and so the low byte of the sub-code; byte 8, behind the
  // 16-bit sub-code, is the made flag.
  EXPECT_EQ(queued[0].bytes[6], 2);   // sub-code 2
  EXPECT_EQ(queued[0].bytes[8], 1);   // made
  EXPECT_EQ(queued[1].target, 30u);
  EXPECT_EQ(queued[1].bytes[8], 0);
  EXPECT_EQ(queued[2].target, 40u);
  EXPECT_EQ(queued[2].bytes, Bytes(Le().header(0x461F, 9).u16(3).u8(0)));
  EXPECT_EQ(queued[3].target, 40u);
  EXPECT_EQ(queued[3].bytes[6], 3);
  for (const Queued& q : queued) EXPECT_EQ(q.mode, AddrSocket);
  EXPECT_EQ(wakes, 4);

  SetRole(Role::kClient);
  SendPlayerLinkInfo(p.helper, p.driver, 1, 2, 3, 4, 5);
  SendPlayerLink(&p.helper, &p.driver, true);
  EXPECT_EQ(SendQueue, nullptr);  // server only
  SetRole(Role::kServer);
  SendPlayerLinkInfo(p.helper, p.driver, 1, 2, 3, 4, 5);
  const auto info = TakeSendQueue();
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].target, 40u);
  EXPECT_EQ(info[0].bytes.size(), 60u);
}

TEST_F(PlayerSendTest, PlayerStateNeedsASocketAndAKnownPosition) {
  SetRole(Role::kServer);
  // The second argument is the receiver's socket. When it equals the player's own, the type
  // changes to the own position message, and 0 addresses everybody. The two later calls queue
  // nothing: one lacks the known-position flag, the other the player's socket.
  SendPlayerState(p.driver, 40);  // to another player
  SendPlayerState(p.driver, 30);  // to himself
  SendPlayerState(p.driver, 0);   // to all
  p.driver.flags = 0;
  SendPlayerState(p.driver, 40);
  p.driver.flags = kPlayerPositionKnown;
  p.driver.socket = 0;
  SendPlayerState(p.driver, 40);
  const auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0].type, MsgPlayerPosition);
  EXPECT_EQ(queued[0].target, 40u);
  EXPECT_EQ(queued[1].type, MsgOwnPosition);
  // Looks at the low byte of the type inside the frame, since the package's type field and the
  // bytes sent are separate and both have to change.
  EXPECT_EQ(queued[1].bytes[0], 0x2E);
  EXPECT_EQ(queued[2].type, MsgPlayerPosition);
  EXPECT_EQ(queued[2].mode, AddrAll);
}

TEST_F(PlayerSendTest, RelayAndFlagAddressing) {
  SetRole(Role::kServer);
  // The relay is addressed to all but the driver's own socket, because he is the source of the
  // position and needs no echo.
  SendPlayerPositionRelay(p.driver);
  SendPlayerFlag(1, 40);
  const auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].mode, AddrAllBut);
  EXPECT_EQ(queued[0].target, 30u);
  EXPECT_EQ(queued[1].type, MsgTrainOpsAllowed);
  EXPECT_EQ(queued[1].mode, AddrSocket);
  EXPECT_EQ(queued[1].target, 40u);
  EXPECT_EQ(wakes, 1);  // the flag waits for the next timer tick
}

}  // namespace
