// The server in the test's process over loopback: closed admission queues,
// the operator's admission with the players window's rows, a driver given a
// train who asks for the startup data, a reconnect while the queue is
// closed, the routing of every addressing mode, and the server started and
// stopped again and again without a thread or socket left behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>

#include "dispatch/session_state.h"
#include "dispatch/trains.h"
#include "net/game_server.h"
#include "net/message_ids.h"
#include "net/message_send.h"
#include "net/network_wake.h"
#include "net/player_links.h"
#include "net/player_menu.h"
#include "net/player_messages.h"
#include "net/server_session.h"
#include "net/session_messages.h"
#include "net/signal_messages.h"
#include "net/train_positions.h"
#include "route/signals/signal_units.h"
#include "support/test_support.h"

namespace {

using namespace loopback;  // the tests' player program

std::size_t CountEntries(const char* folder) {
  std::size_t count = 0;
  if (DIR* dir = ::opendir(folder)) {
    while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count;
}

class GameServer : public loopback::ServerSession {};

TEST_F(GameServer, ClosedQueuesRefuseWith4702InItsPlaceOfPrecedence) {
  // Both closed: the listener answers with the two bytes and keeps no record.
  driverQueueOpen = 0;
  dispatcherQueueOpen = 0;
  {
    Client client(port_);
    const std::optional<Bytes> bytes = client.Read(2, 3000, Pumping());
    EXPECT_EQ(bytes, std::optional<Bytes>(Bytes{0x02, 0x47}));
    EXPECT_TRUE(client.ClosedByServer(3000, Pumping()));
    EXPECT_EQ(PendingCount(), 0u);
  }
  // Only the dispatchers' queue open.
  dispatcherQueueOpen = 1;
  struct Case {
    const char* what;
    std::uint16_t type;
    std::u16string name;
    std::uint16_t version;
    std::uint16_t refusal;
  };
  for (const Case& c : {Case{"driver", kDriverLogin, u"Drv", 100, 0x4702},
                        Case{"driver, wrong version", kDriverLogin, u"Drv", 99, 0x4705},
                        Case{"driver, 16 units", kDriverLogin, std::u16string(16, u'd'), 100, 0x4701},
                        Case{"dispatcher", kDispatcherLogin, u"Disp", 100, 0}}) {
    SCOPED_TRACE(c.what);
    Client client(port_);
    ASSERT_TRUE(client.Login(c.type, c.name, c.version));
    if (c.refusal != 0) {
      EXPECT_EQ(client.ReadBareRefusal(3000, Pumping()), std::optional<std::uint16_t>(c.refusal));
      EXPECT_TRUE(client.ClosedByServer(3000, Pumping()));
    } else {
      EXPECT_TRUE(client.ReadLoginReply(3000, Pumping()).has_value());
    }
  }
  EXPECT_TRUE(PumpUntil([&] { return PendingCount() == 0; }));
}

TEST_F(GameServer, TheOperatorAdmitsADispatcherFromThePlayerMenu) {
  std::unique_ptr<Client> dispatcher = LoggedIn(kDispatcherLogin, u"Disp");
  const PlayerView logged = Active(u"Disp");
  EXPECT_EQ(logged.id, 1u);
  EXPECT_EQ(logged.kind, 1u);
  EXPECT_TRUE(logged.isNew);
  Pump();
  // His row, the dispatchers' table shown, the bell.
  const PlayerTableRow* row = FindPlayerRow(kDispatchersTable, logged.id);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->cells[0], u"1");
  EXPECT_EQ(row->cells[1], u"Disp");
  EXPECT_EQ(row->cells[2].rfind(u"127.0.0.1:", 0), 0u);
  EXPECT_EQ(row->cells[3], u"Нет") << "not in the game";
  EXPECT_GE(window_.dispatchersShown, 1);
  EXPECT_EQ(console_.sounds.front(), u"doorbell.wav");
  // Nothing but what is addressed to him reaches him before he is ready.
  SendGameClock();
  EXPECT_TRUE(dispatcher->ReadFramesFor(300, Pumping()).empty());

  std::optional<PlayerMenuItems> items = PlayerMenuFor(logged.id);
  ASSERT_TRUE(items.has_value());
  EXPECT_TRUE(items->admit);
  EXPECT_FALSE(items->allowTrainOps);
  EXPECT_FALSE(items->assign);
  PlayerMenuCommand(kPlayerMenuAdmit);

  std::vector<Frame> startup;
  ASSERT_TRUE(dispatcher->ReadFrameOfType(0x4608, 3000, Pumping(), &startup).has_value());
  ASSERT_GE(startup.size(), 5u);
  EXPECT_EQ(startup[0].type, 0x4600);
  EXPECT_EQ(startup[1].type, 0x460D);
  EXPECT_EQ(startup[2].type, 0x4609);
  std::size_t units = 0;
  while (3 + units < startup.size() && startup[3 + units].type == 0x4618) ++units;
  EXPECT_EQ(units, signalUnitCount);
  const std::vector<std::uint16_t> types = FrameTypes(startup);
  EXPECT_EQ((std::vector<std::uint16_t>(types.begin() + 3 + static_cast<std::ptrdiff_t>(units), types.end())),
            (std::vector<std::uint16_t>{0x4504, 0x460B, 0x4616}));
  ASSERT_TRUE(PumpUntil([&] { return Active(u"Disp").ready; }));
  EXPECT_TRUE(Active(u"Disp").inGame);

  // In the game: the train operations item, ticked when allowed.
  items = PlayerMenuFor(logged.id);
  EXPECT_TRUE(items->allowTrainOps);
  EXPECT_FALSE(items->trainOpsChecked);
  EXPECT_FALSE(items->admit);
  PlayerMenuCommand(kPlayerMenuAllowTrainOps);
  const std::optional<Frame> allowed = dispatcher->ReadFrameOfType(0x4504, 3000, Pumping());
  ASSERT_TRUE(allowed.has_value());
  EXPECT_EQ(allowed->body, Bytes{1});
  EXPECT_TRUE(PlayerMenuFor(logged.id)->trainOpsChecked);
  // Ready: the ordinary traffic reaches him.
  SendGameClock();
  EXPECT_TRUE(dispatcher->ReadFrameOfType(0x460D, 3000, Pumping()).has_value());
  Pump();
  EXPECT_EQ(FindPlayerRow(kDispatchersTable, logged.id)->cells[3].substr(0, 4), u"0:00") << "h:mm:ss in the game";
}

TEST_F(GameServer, ADriverGivenATrainAsksForTheStartupDataOnceOnly) {
  MultTrain* train = AddTrainFromConsist(u"Sample Express", kTrainPlayer, 1, kTrainCold, 12, u"Express");
  ASSERT_NE(train, nullptr);
  std::unique_ptr<Client> driver = LoggedIn(kDriverLogin, u"Drv");
  Pump();
  const std::uint32_t id = Active(u"Drv").id;
  ASSERT_NE(FindPlayerRow(kQueueTable, id), nullptr);
  // Asking before he has a train is refused.
  ASSERT_TRUE(driver->SendFrame(0x4608, {}));
  ASSERT_TRUE(driver->ReadFrameOfType(0x4703, 3000, Pumping()).has_value());

  // The operator assigns him the train: he hears it, though not yet ready.
  std::optional<PlayerMenuItems> items = PlayerMenuFor(id);
  EXPECT_TRUE(items->assign);
  EXPECT_TRUE(items->assignHelper);
  {
    PlayerListLock players;
    AssignTrainToPlayer(train->id, id);
  }
  const std::optional<Frame> gets = driver->ReadFrameOfType(0x4601, 3000, Pumping());
  ASSERT_TRUE(gets.has_value());
  BodyReader assignment(gets->body);
  EXPECT_EQ(assignment.U32(), train->id);
  EXPECT_EQ(assignment.U8(), 1);
  EXPECT_EQ(assignment.U32(), 12u);
  EXPECT_FALSE(PlayerMenuFor(id)->assignHelper) << "he drives a train";

  ASSERT_TRUE(driver->SendFrame(0x4608, {}));
  std::vector<Frame> startup;
  ASSERT_TRUE(driver->ReadFrameOfType(0x4608, 3000, Pumping(), &startup).has_value());
  EXPECT_EQ(FrameTypes(startup), (std::vector<std::uint16_t>{0x4600, 0x460D, 0x4609, 0x460B, 0x4607, 0x4603, 0x4636,
                                                         0x4601, 0x4616}));
  BodyReader description(startup[4].body);
  EXPECT_EQ(description.U32(), train->id);
  ASSERT_TRUE(PumpUntil([&] { return Active(u"Drv").ready; }));
  EXPECT_EQ(FindPlayerRow(kQueueTable, id), nullptr);
  EXPECT_NE(FindPlayerRow(kPlayersTable, id), nullptr);

  ASSERT_TRUE(driver->SendFrame(0x4608, {}));
  const std::optional<Frame> refused = driver->ReadFrameOfType(0x4703, 3000, Pumping());
  ASSERT_TRUE(refused.has_value());
  EXPECT_TRUE(refused->body.empty());
  EXPECT_TRUE(AnyParticipantsInGame());
}

TEST_F(GameServer, AReconnectTakesOverTheRecordEvenWhileTheQueueIsClosed) {
  MultTrain* train = AddTrainFromConsist(u"Sample Shunter", kTrainPlayer, 0, kTrainCold, 7, u"");
  ASSERT_NE(train, nullptr);
  std::unique_ptr<Client> driver = Admitted(kDriverLogin, u"Drv");
  const PlayerView before = Active(u"Drv");
  {
    PlayerListLock players;
    AssignTrainToPlayer(train->id, before.id);
  }
  ASSERT_TRUE(driver->ReadFrameOfType(0x4601, 3000, Pumping()).has_value());
  driver->Close();
  ASSERT_TRUE(PumpUntil([&] { return (Active(u"Drv").flags & kPlayerLeft) != 0; }));
  EXPECT_EQ(Active(u"Drv").socket, 0u);
  EXPECT_FALSE(Active(u"Drv").ready);
  EXPECT_EQ(train->driver != nullptr, true) << "he keeps his train";
  Pump();
  EXPECT_EQ(FindPlayerRow(kPlayersTable, before.id)->cells[3], u"Выбыл");

  driverQueueOpen = 0;
  std::unique_ptr<Client> back = LoggedIn(kDriverLogin, u"Drv");
  const PlayerView after = Active(u"Drv");
  EXPECT_EQ(after.id, before.id);
  EXPECT_NE(after.socket, before.socket) << "a new connection id";
  EXPECT_EQ(ActiveCount(), 1u);
  // The rejoin gives him his train again; then he asks for the startup data.
  const std::optional<Frame> gets = back->ReadFrameOfType(0x4601, 3000, Pumping());
  ASSERT_TRUE(gets.has_value());
  EXPECT_EQ(BodyReader(gets->body).U32(), train->id);
  ASSERT_TRUE(back->SendFrame(0x4608, {}));
  EXPECT_TRUE(back->ReadFrameOfType(0x4608, 3000, Pumping()).has_value());
  EXPECT_TRUE(PumpUntil([&] { return Active(u"Drv").ready; }));
  EXPECT_EQ(Active(u"Drv").flags & (kPlayerLeft | kPlayerRejoined), 0u);
}

TEST_F(GameServer, RoutesEveryAddressingMode) {
  std::unique_ptr<Client> dispatcher = Admitted(kDispatcherLogin, u"D");
  std::unique_ptr<Client> a = Admitted(kDriverLogin, u"A");
  std::unique_ptr<Client> b = Admitted(kDriverLogin, u"B");
  std::unique_ptr<Client> waiting = LoggedIn(kDriverLogin, u"W");  // not admitted
  const PlayerView pa = Active(u"A");
  const PlayerView pw = Active(u"W");
  // B reports a position far from everybody; D and A stand at the origin.
  BodyWriter far;
  far.U32(0).U32(0).Position({10, 10, 0, 0, 0}).Position({10, 10, 0, 0, 0});
  ASSERT_TRUE(b->SendFrame(0x462D, far.bytes));
  ASSERT_TRUE(a->ReadFrameOfType(0x462D, 3000, Pumping()).has_value());
  ASSERT_TRUE(dispatcher->ReadFrameOfType(0x462D, 3000, Pumping()).has_value());

  auto received = [&](Client& client) {
    std::vector<std::uint16_t> types = FrameTypes(client.ReadFramesFor(250, Pumping()));
    return types;
  };
  using Types16 = std::vector<std::uint16_t>;

  // AddrAll: the ready players. (The clock does not wake the server thread.)
  SendGameClock();
  WakeNetworkThread();
  EXPECT_EQ(received(*dispatcher), Types16{0x460D});
  EXPECT_EQ(received(*a), Types16{0x460D});
  EXPECT_EQ(received(*b), Types16{0x460D});
  EXPECT_EQ(received(*waiting), Types16{});
  // AddrKind 1: the dispatchers.
  SendSignalUnitState(&signalUnits[0], 0);
  EXPECT_EQ(received(*dispatcher), Types16{0x4618});
  EXPECT_EQ(received(*a), Types16{});
  // AddrSocket: one player, ready or not; socket 0 is nobody.
  SendPlayerFlag(1, pa.socket);
  SendPlayerFlag(1, pw.socket);
  SendMessage(MsgPause, ToSocket(0), Wake::Yes, [](WireWriter& writer) { WritePause(writer, true); });
  EXPECT_EQ(received(*a), Types16{0x4504});
  EXPECT_EQ(received(*waiting), Types16{0x4504});
  EXPECT_EQ(received(*b), Types16{});
  EXPECT_EQ(received(*dispatcher), Types16{});
  // AddrAllBut: a driver's relay goes to every other ready player.
  ASSERT_TRUE(a->SendFrame(0x461B, {5}));
  EXPECT_EQ(received(*b), Types16{0x461B});
  EXPECT_EQ(received(*dispatcher), Types16{0x461B});
  EXPECT_EQ(received(*a), Types16{});
  // AddrNearTrain: within 3000 m of the train's head, the sender excluded;
  // nobody for a train without a position.
  {
    PlayerListLock players;
    PosStack* entry = AddTrainPosition(trainPositions);
    entry->trainId = 42;
    entry->position = {0, 0, 2500, 0, 0};
  }
  BodyWriter near;
  near.U32(42).U32(0xABCD);
  ASSERT_TRUE(a->SendFrame(0x4617, near.bytes));
  BodyWriter unknown;
  unknown.U32(43);
  ASSERT_TRUE(a->SendFrame(0x4639, unknown.bytes));
  EXPECT_EQ(received(*dispatcher), Types16{0x4617});
  EXPECT_EQ(received(*b), Types16{}) << "too far";
  EXPECT_EQ(received(*a), Types16{});
  EXPECT_EQ(received(*waiting), Types16{});
}

TEST_F(GameServer, StartedAndStoppedTwiceItBindsAgainAtOnceAndLeavesNoThreadOrSocket) {
  // A second start while it runs is refused without a word.
  EXPECT_FALSE(LaunchServerThread());
  EXPECT_TRUE(console_.boxes.empty());
  StopServerThread();
  console_.RunPosted();
  const std::size_t threads = CountEntries("/proc/self/task");
  const std::size_t descriptors = CountEntries("/proc/self/fd");

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(LaunchServerThread());
    {
      std::unique_ptr<Client> player = Admitted(kDriverLogin, u"P");
      std::unique_ptr<Client> pending = std::make_unique<Client>(port_);
      std::unique_ptr<Client> waiting = LoggedIn(kDispatcherLogin, u"Q");
      ASSERT_TRUE(PumpUntil([&] { return PendingCount() == 1; }));
      StopServerThread();
      console_.RunPosted();
      EXPECT_EQ(ActiveCount(), 0u);
      EXPECT_EQ(PendingCount(), 0u);
      EXPECT_TRUE(player->ClosedByServer());
      EXPECT_TRUE(pending->ClosedByServer());
      EXPECT_TRUE(waiting->ClosedByServer());
    }
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);
    EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors);
  }
  // A port that another listener holds cannot be bound: the server stays off.
  const int other = ::socket(AF_INET, SOCK_STREAM, 0);
  const int reuse = 1;  // past the connections that the stops left waiting
  ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  EXPECT_FALSE(LaunchServerThread());
  ASSERT_EQ(console_.boxes.size(), 1u);
  EXPECT_EQ(console_.boxes[0].text, u"Failed to initialize server thread");
  EXPECT_EQ(serverOn.load(), 0);
  EXPECT_EQ(serverThreadActive.load(), 0u);
  ::close(other);
  EXPECT_TRUE(LaunchServerThread());
}

}  // namespace
