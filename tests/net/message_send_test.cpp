// What the builders share: the addressing forms and the server's relays,
// which frame a received body whatever it begins with.
#include "net/message_send.h"

#include <gtest/gtest.h>

#include "message_test_support.h"
#include "net/message_ids.h"
#include "net/net_package.h"

namespace {

using namespace msgtest;

TEST(MessageSend, AddressingForms) {
  struct Case {
    const char* name;
    MessageAddress address;
    std::uint32_t mode, target;
  };
  // Zero means no socket, so ToSocketOrAll(0) and ToAllBut(0) both widen to AddrAll. When a socket
  // and an exception are both given the socket wins: (5, 6) yields AddrSocket 5 and the 6 is
  // dropped. ToServer() also has target 0 but keeps AddrSocket, so a zero target alone does not
  // mean everybody.
  const Case cases[] = {
      {"socket", ToSocketOrAll(5), AddrSocket, 5},
      {"all", ToSocketOrAll(0), AddrAll, 0},
      {"all but", ToAllBut(6), AddrAllBut, 6},
      {"all but nobody", ToAllBut(0), AddrAll, 0},
      {"socket before except", ToSocketOrAllBut(5, 6), AddrSocket, 5},
      {"except without socket", ToSocketOrAllBut(0, 6), AddrAllBut, 6},
      {"neither", ToSocketOrAllBut(0, 0), AddrAll, 0},
      {"dispatchers", ToSocketOrDispatchers(0), AddrKind, kPlayerKindDispatcher},
      {"one dispatcher", ToSocketOrDispatchers(7), AddrSocket, 7},
      {"server", ToServer(), AddrSocket, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.address.mode, c.mode) << c.name;
    EXPECT_EQ(c.address.target, c.target) << c.name;
  }
}

class RelayTest : public MessageTest {};

TEST_F(RelayTest, ABodyIsAlwaysFramedAgain) {
  ByteBuffer body;
  std::uint32_t position = 0;
  // A body that happens to begin with its own type and length: still a body.
  const Bytes looksFramed{0x1B, 0x46, 8, 0, 0, 0, 0xAA, 0xBB};
  ByteBufferAppend(body, looksFramed.data(), 8, position);
  // The capacity is read as the length of the body, so it is set to exactly the 8 bytes appended.
  body.capacity = 8;

  RelayReceivedBody(MsgRelayed461B, body, ToAllBut(3));
  EXPECT_EQ(SendQueue, nullptr);  // only a server relays

  SetRole(Role::kServer);
  RelayReceivedBody(MsgRelayed461B, body, ToAllBut(3));
  MessageAddress near{AddrNearTrain, 3, 3000};
  RelayReceivedBody(MsgRelayed4617, ByteBuffer{}, near);
  const auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 2u);
  // The body's own type and length match, a shape NetPackageAddHeader would leave alone, yet the
  // relay still prepends a header: 6 + 8 = 14.
  EXPECT_EQ(queued[0].bytes, Bytes(Le().header(0x461B, 14).bytes(looksFramed)));
  EXPECT_EQ(queued[0].mode, AddrAllBut);
  EXPECT_EQ(queued[0].target, 3u);
  EXPECT_EQ(queued[1].bytes, (Bytes{0x17, 0x46, 6, 0, 0, 0}));
  EXPECT_EQ(queued[1].mode, AddrNearTrain);
  EXPECT_EQ(queued[1].radius, 3000);
  // One wake for each relay made as server; the refused first call adds none.
  EXPECT_EQ(wakes, 2);
}

}  // namespace
