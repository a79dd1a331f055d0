// The headless server program qel-test-server on the sample route, driven
// over loopback by the tests' own player program: logins and their
// refusals, the login reply, the startup data of an admitted player, a
// reconnect, relays between drivers, a banned address, and a clean stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "net/loopback_client.h"
#include "net/test_server_process.h"
#include "support/test_support.h"

namespace {

using namespace loopback;  // the tests' player program


// Frames up to and with the startup end.
std::vector<Frame> StartupData(Client& client) {
  std::vector<Frame> frames;
  const std::optional<Frame> end = client.ReadFrameOfType(0x4608, 5000, {}, &frames);
  if (end) frames.push_back(*end);
  return frames;
}

class LoopbackServer : public ::testing::Test {
 protected:
  void Start(bool admitAll) {
    port_ = loopback::FreePort();
    server_ = std::make_unique<loopback::TestServerProcess>("sampleline", port_, admitAll, work_.path());
    ASSERT_TRUE(server_->Ready());
  }
  std::unique_ptr<Client> LoggedIn(std::uint16_t type, std::u16string_view name, const char* from = "127.0.0.1") {
    auto client = std::make_unique<Client>(port_, from);
    EXPECT_TRUE(client->Login(type, name));
    EXPECT_TRUE(client->ReadLoginReply().has_value()) << testsupport::U8(name);
    return client;
  }

  testsupport::TempDir work_;
  std::uint16_t port_ = 0;
  std::unique_ptr<loopback::TestServerProcess> server_;
};

TEST_F(LoopbackServer, LoginReplyAndTheStartupDataInOrderForADriverAndADispatcher) {
  Start(true);
  Client driver(port_);
  ASSERT_TRUE(driver.Login(kDriverLogin, u"Driver1"));
  const std::optional<loopback::LoginReply> reply = driver.ReadLoginReply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->version, 100);
  EXPECT_EQ(reply->title, u"Маршрут: Sample Line\r\nСезон: Лето");
  EXPECT_EQ(reply->season, 1);
  EXPECT_EQ(reply->weather, 0);
  EXPECT_EQ(reply->routeId, u"sampleline");
  EXPECT_GT(reply->nodeCount, 1u);
  EXPECT_GT(reply->itemCount, 0u);

  // Admitted at the next tick: begin, clock, junctions, signal heads, pause
  // (the console is paused), end. The session has no trains.
  const std::vector<Frame> startup = StartupData(driver);
  EXPECT_EQ(FrameTypes(startup), (std::vector<std::uint16_t>{0x4600, 0x460D, 0x4609, 0x460B, 0x4616, 0x4608}));
  ASSERT_EQ(startup.size(), 6u);
  EXPECT_TRUE(startup[0].body.empty());
  EXPECT_EQ(startup[1].body.size(), 4u);
  BodyReader pause(startup[4].body);
  EXPECT_EQ(pause.U8(), 1);
  EXPECT_TRUE(startup[5].body.empty());
  // Each junction and each head as a nested record of its own layout.
  for (const auto& [container, nested, length] : {std::tuple{2, 0x460A, 15}, std::tuple{3, 0x460C, 32}}) {
    BodyReader records(startup[static_cast<std::size_t>(container)].body);
    int count = 0;
    while (records.Remaining() > 0) {
      EXPECT_EQ(records.U16(), nested);
      const std::uint32_t size = records.U32();
      EXPECT_EQ(size, static_cast<std::uint32_t>(length));
      records.Skip(size - 6);
      ++count;
    }
    EXPECT_GT(count, 0) << std::hex << nested;
    EXPECT_FALSE(records.failed);
  }

  // A dispatcher gets the signal units and his train operations flag too.
  std::unique_ptr<Client> dispatcher = LoggedIn(kDispatcherLogin, u"Disp1");
  const std::vector<Frame> his = StartupData(*dispatcher);
  ASSERT_GE(his.size(), 7u);
  std::vector<std::uint16_t> types = FrameTypes(his);
  EXPECT_EQ((std::vector<std::uint16_t>(types.begin(), types.begin() + 3)),
            (std::vector<std::uint16_t>{0x4600, 0x460D, 0x4609}));
  std::size_t at = 3;
  while (at < types.size() && types[at] == 0x4618) ++at;
  EXPECT_GT(at, 3u) << "signal unit states";
  EXPECT_EQ((std::vector<std::uint16_t>(types.begin() + static_cast<std::ptrdiff_t>(at), types.end())),
            (std::vector<std::uint16_t>{0x4504, 0x460B, 0x4616, 0x4608}));

  // Nobody gave him the right to ask for the startup data.
  ASSERT_TRUE(driver.SendFrame(0x4608, {}));
  const std::optional<Frame> refused = driver.ReadFrameOfType(0x4703);
  ASSERT_TRUE(refused.has_value());
  EXPECT_TRUE(refused->body.empty());

  EXPECT_EQ(server_->Stop(), 0);
  EXPECT_TRUE(driver.ClosedByServer());
}

TEST_F(LoopbackServer, EveryRefusalWithItsPrecedence) {
  Start(false);
  // A driver is waiting for admission.
  std::unique_ptr<Client> waiting = LoggedIn(kDriverLogin, u"Taken");

  struct Case {
    const char* what;
    Bytes bytes;
    const char* from;
    int refusal;  // 0: closed without an answer; -1: accepted
  };
  const std::u16string sixteen(16, u'x');
  BodyWriter longLogin;  // 64 bytes in all: read
  longLogin.Raw(loopback::LoginBody(u"Long")).Raw(Bytes(64 - 6 - 14, 0));
  BodyWriter tooLong;  // 65 bytes: dropped unread
  tooLong.Raw(loopback::LoginBody(u"Long2")).Raw(Bytes(65 - 6 - 16, 0));
  const Case cases[] = {
      {"neither login type", loopback::Framed(0x4601, loopback::LoginBody(u"A")), "127.0.0.1", 0x4704},
      {"neither type, wrong version", loopback::Framed(0x4601, loopback::LoginBody(u"A", 99)), "127.0.0.1", 0x4704},
      {"wrong version", loopback::Framed(kDriverLogin, loopback::LoginBody(u"B", 101)), "127.0.0.1", 0x4705},
      {"wrong version before a bad name", loopback::Framed(kDriverLogin, loopback::LoginBody(sixteen, 99)),
       "127.0.0.1", 0x4705},
      {"16 units", loopback::Framed(kDriverLogin, loopback::LoginBody(sixteen)), "127.0.0.1", 0x4701},
      {"empty name", loopback::Framed(kDispatcherLogin, loopback::LoginBody(u"")), "127.0.0.1", 0x4701},
      {"control unit", loopback::Framed(kDriverLogin, loopback::LoginBody(u"a\x01" u"b")), "127.0.0.1", 0x4701},
      {"zero unit inside", loopback::Framed(kDriverLogin, loopback::LoginBody(std::u16string(u"a\0b", 3))),
       "127.0.0.1", 0x4701},
      {"taken by a driver elsewhere", loopback::Framed(kDriverLogin, loopback::LoginBody(u"TAKEN")), "127.0.0.2",
       0x4701},
      {"64 bytes", loopback::Framed(kDriverLogin, longLogin.bytes), "127.0.0.1", -1},
      {"65 bytes", loopback::Framed(kDriverLogin, tooLong.bytes), "127.0.0.1", 0},
      {"shorter than a login", loopback::Framed(kDriverLogin, {}), "127.0.0.1", 0},
      {"a torn frame", Bytes{0x00, 0x46, 0x20, 0x00}, "127.0.0.1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(port_, c.from);
    ASSERT_TRUE(client.Send(c.bytes));
    if (c.refusal > 0) {
      EXPECT_EQ(client.ReadBareRefusal(), std::optional<std::uint16_t>(static_cast<std::uint16_t>(c.refusal)));
      EXPECT_TRUE(client.ClosedByServer());
    } else if (c.refusal == 0) {
      EXPECT_TRUE(client.ClosedByServer());
    } else {
      EXPECT_TRUE(client.ReadLoginReply().has_value());
    }
  }

  // Names are compared within the kind among the logged-in, across kinds
  // among those still logging in.
  std::unique_ptr<Client> sameNameOtherKind = LoggedIn(kDispatcherLogin, u"taken");
  EXPECT_NE(sameNameOtherKind, nullptr);
  EXPECT_EQ(server_->Stop(), 0);
}

TEST_F(LoopbackServer, AReconnectFromTheSameAddressTakesOverTheRecord) {
  Start(true);
  std::unique_ptr<Client> driver = LoggedIn(kDriverLogin, u"Ivan");
  ASSERT_EQ(StartupData(*driver).back().type, 0x4608);
  std::unique_ptr<Client> other = LoggedIn(kDriverLogin, u"Petr");
  ASSERT_EQ(StartupData(*other).back().type, 0x4608);
  driver->Close();

  // Another address may not take his name; his own address takes his record.
  Client stranger(port_, "127.0.0.2");
  ASSERT_TRUE(stranger.Login(kDriverLogin, u"ivan"));
  EXPECT_EQ(stranger.ReadBareRefusal(), std::optional<std::uint16_t>(0x4701));
  std::unique_ptr<Client> back = LoggedIn(kDriverLogin, u"IVAN");
  // A player who left may ask for the startup data once.
  ASSERT_TRUE(back->SendFrame(0x4608, {}));
  const std::vector<Frame> again = StartupData(*back);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.front().type, 0x4600);
  EXPECT_EQ(again.back().type, 0x4608);
  ASSERT_TRUE(back->SendFrame(0x4608, {}));
  EXPECT_TRUE(back->ReadFrameOfType(0x4703).has_value());

  // He is the one record, and ready again: a relay from the other driver reaches him.
  ASSERT_TRUE(other->SendFrame(0x461B, {1, 2, 3}));
  const std::optional<Frame> relayed = back->ReadFrameOfType(0x461B);
  ASSERT_TRUE(relayed.has_value());
  EXPECT_EQ(relayed->body, (Bytes{1, 2, 3}));
  EXPECT_EQ(server_->Stop(), 0);
}

TEST_F(LoopbackServer, DriversRelayToEachOtherButNotToThemselves) {
  Start(true);
  std::unique_ptr<Client> a = LoggedIn(kDriverLogin, u"A");
  std::unique_ptr<Client> b = LoggedIn(kDriverLogin, u"B");
  StartupData(*a);
  StartupData(*b);

  // A position report reaches the others with the sender's id and name in
  // place of his train id.
  BodyWriter report;
  report.U32(77).U32(3).Position({1, -2, 10.5f, 1.0f, -20.25f}).Position({1, -2, 11.5f, 1.0f, -21.25f});
  ASSERT_TRUE(a->SendFrame(0x462D, report.bytes));
  const std::optional<Frame> position = b->ReadFrameOfType(0x462D);
  ASSERT_TRUE(position.has_value());
  ASSERT_EQ(position->body.size(), 72u);
  BodyReader relayed(position->body);
  EXPECT_EQ(relayed.U32(), 1u) << "the first player's id";
  EXPECT_EQ(relayed.U32(), 3u);
  const WorldPosition first = relayed.Position();
  EXPECT_EQ(first.tileZ, -2);
  EXPECT_FLOAT_EQ(first.z, -20.25f);
  relayed.Position();
  EXPECT_EQ(relayed.Units(16).substr(0, 2), std::u16string(u"A\0", 2)) << "his name, zero-padded";

  ASSERT_TRUE(b->SendFrame(0x461D, {9}));
  EXPECT_TRUE(a->ReadFrameOfType(0x461D).has_value());
  EXPECT_TRUE(b->ReadFramesFor(300).empty()) << "nothing comes back to the sender";
  EXPECT_EQ(server_->Stop(), 0);
}

TEST_F(LoopbackServer, ABannedAddressIsClosedAtOnceAndTheListIsKept) {
  testsupport::WriteText(work_.path() / "banlist.txt", "127.0.0.2\r\n10.0.0.1\r\n");
  Start(true);
  Client banned(port_, "127.0.0.2");
  EXPECT_TRUE(banned.ClosedByServer());
  std::unique_ptr<Client> allowed = LoggedIn(kDriverLogin, u"Ok");
  EXPECT_EQ(server_->Stop(), 0);
  EXPECT_EQ(testsupport::ReadBytes(work_.path() / "banlist.txt"),
            (Bytes{'1', '2', '7', '.', '0', '.', '0', '.', '2', '\r', '\n', '1', '0', '.', '0', '.', '0', '.', '1',
                   '\r', '\n'}));
}

}  // namespace
