// Players who send what they may not, or what cannot be read: each is
// refused or closed, and an admitted player goes on receiving the traffic.
// What passes the permission gate is read from the receive queue.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "dispatch/trains.h"
#include "net/game_server.h"
#include "net/net_package.h"
#include "net/player_links.h"
#include "net/server_session.h"
#include "net/session_messages.h"
#include "route/track/track_nodes.h"

namespace {

using namespace loopback;  // the tests' player program

// The body is a copy of its own, since TakeReceiveQueue frees the package as soon as it has been
// read.
struct Received {
  std::uint32_t type;
  std::uint32_t target;
  Bytes body;
};

// Empties the receive queue under its semaphore and returns the packages in the order they stood
// in it. Each pass takes the package now at the head, and unlinking it is what moves the loop on.
std::vector<Received> TakeReceiveQueue() {
  std::vector<Received> taken;
  receiveQueueSemaphore->Wait();
  while (NetPackage* package = ReceiveQueue) {
    QueueUnlink(package, ReceiveQueue);
    taken.push_back({package->type, package->target,
                     Bytes(package->payload.data, package->payload.data + package->payload.capacity)});
    // Freed last: the type, target and payload were read from the package just above, and the
    // queue no longer points to it.
    NetPackageFree(package, kFreePackage);
  }
  receiveQueueSemaphore->Release();
  return taken;
}

// Asks for more than one out pin so that there is another branch to switch to. Index 0 means none
// was found, which the test rules out before it uses the result.
std::uint32_t FirstJunction() {
  for (std::uint32_t i = 0; i < trackNodes.size(); ++i)
    if (trackNodes[i].type == kNodeJunction && trackNodes[i].outPinCount > 1) return i;
  return 0;
}

// Nine bytes: two U32 values and the lock byte.
Bytes JunctionBody(std::uint32_t index, std::uint32_t branch, std::uint8_t locked) {
  BodyWriter body;
  body.U32(index).U32(branch).U8(locked);
  return body.bytes;
}

class HostilePlayers : public loopback::ServerSession {
 protected:
  // The true state that a refused junction state brings back.
  void ExpectJunctionStateBack(Client& client, std::uint32_t index) {
    const std::optional<Frame> back = client.ReadFrameOfType(0x460A, 3000, Pumping());
    ASSERT_TRUE(back.has_value());
    BodyReader state(back->body);
    // The reply is compared with the node as it is now, so an applied change would match too. The
    // callers therefore also check the branch against the one they noted before sending.
    EXPECT_EQ(state.U32(), index);
    EXPECT_EQ(state.U32(), trackNodes[index].selectedBranch);
    EXPECT_EQ(state.U8(), trackNodes[index].locked);
  }
  // What the players' messages put into the receive queue, once each of
  // them has sent a marker behind them (a message for a train's driver, which
  // every player in the game may send and the server queues).
  std::vector<Received> QueuedUpTo(std::initializer_list<Client*> senders) {
    // A refused message leaves nothing in the queue to wait for. The marker follows it on the same
    // connection, and TCP keeps the order, so once the marker is queued the earlier messages have
    // been dealt with.
    for (Client* sender : senders) EXPECT_TRUE(sender->SendFrame(0x4623, BodyWriter().U32(kMarker).bytes));
    std::vector<Received> queued;
    // Counted over all rounds of the pump, because the markers of two senders may turn up in
    // different rounds. Each round empties the queue, so the other packages are collected in
    // queued as they come.
    std::size_t markers = 0;
    EXPECT_TRUE(PumpUntil([&] {
      for (Received& r : TakeReceiveQueue()) {
        if (r.type == 0x4623 && BodyReader(r.body).U32() == kMarker) {
          ++markers;
        } else {
          queued.push_back(std::move(r));
        }
      }
      return markers == senders.size();
    }));
    return queued;
  }
  static constexpr std::uint32_t kMarker = 0xFEED;
};

// The cases run in table order against one server and share the three admitted players, so what
// one leaves behind is there for the next, such as the branch switched by the junction case. The
// keeper takes no part in the offences: he is the bystander whose traffic is checked after each
// case.
TEST_F(HostilePlayers, AllRefusedOrClosedWhileTheServerServesTheOthers) {
  std::unique_ptr<Client> keeper = Admitted(kDriverLogin, u"Keeper");
  std::unique_ptr<Client> dispatcher = Admitted(kDispatcherLogin, u"Disp");
  std::unique_ptr<Client> driver = Admitted(kDriverLogin, u"Drv");
  MultTrain* his = AddTrainFromConsist(u"Sample Shunter", kTrainPlayer, 0, kTrainCold, 1, u"");
  MultTrain* other = AddTrainFromConsist(u"Sample Goods", kTrainPlayer, 0, kTrainCold, 2, u"");
  ASSERT_TRUE(his != nullptr && other != nullptr);
  const std::uint32_t driverId = Active(u"Drv").id;
  {
    // The braces end the lock's lifetime before the cases start pumping. Only the first train is
    // assigned; the other is the one the driver may not move.
    PlayerListLock players;
    AssignTrainToPlayer(his->id, driverId);
  }
  const std::uint32_t junction = FirstJunction();
  ASSERT_NE(junction, 0u);
  // Drops what the setup may have queued, so that the exact counts below cover only what the cases
  // send.
  TakeReceiveQueue();

  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"an unadmitted player sends a junction state",
       [&] {
         std::unique_ptr<Client> waiting = LoggedIn(kDriverLogin, u"Waiting");
         const std::uint32_t before = trackNodes[junction].selectedBranch;
         // The branch asked for always differs from the current one (0 gives 1, anything else
         // gives 0), so a change that was wrongly applied would show.
         ASSERT_TRUE(waiting->SendFrame(0x460A, JunctionBody(junction, before == 0 ? 1 : 0, 0)));
         ExpectJunctionStateBack(*waiting, junction);
         EXPECT_EQ(trackNodes[junction].selectedBranch, before);
       }},
      {"a driver moves another's train",
       [&] {
         BodyWriter theirs;
         theirs.U32(other->id).F32(5).F32(0).U32(0);
         BodyWriter own;
         own.U32(his->id).F32(5).F32(0).U32(0);
         // The two messages for the other train go first and his own last. A single queued package
         // then shows both that the first two were dropped and that the connection still works
         // after them.
         ASSERT_TRUE(driver->SendFrame(0x4603, theirs.bytes));
         ASSERT_TRUE(driver->SendFrame(0x460E, theirs.bytes));
         ASSERT_TRUE(driver->SendFrame(0x4603, own.bytes));
         const std::vector<Received> queued = QueuedUpTo({driver.get()});
         ASSERT_EQ(queued.size(), 1u);
         EXPECT_EQ(queued[0].type, 0x4603u);
         EXPECT_EQ(queued[0].target, Active(u"Drv").socket);
         EXPECT_EQ(queued[0].body, own.bytes) << "the body only";
       }},
      {"train operations and route settings without the right",
       [&] {
         BodyWriter speed;
         speed.U32(his->id).F32(10).F32(20).F32(1).F32(1);
         ASSERT_TRUE(dispatcher->SendFrame(0x4508, speed.bytes));  // not allowed to operate trains
         ASSERT_TRUE(driver->SendFrame(0x4508, speed.bytes));
         ASSERT_TRUE(driver->SendFrame(0x450D, BodyWriter().U32(1).bytes));
         BodyWriter unit;
         unit.U32(0).U16(0).F32(0).U8(0);
         ASSERT_TRUE(driver->SendFrame(0x4618, unit.bytes));
         // Four messages must have vanished: one from the dispatcher and three from the driver.
         EXPECT_TRUE(QueuedUpTo({dispatcher.get(), driver.get()}).empty());
         // The dispatcher may set a signal unit.
         ASSERT_TRUE(dispatcher->SendFrame(0x4618, unit.bytes));
         // These are the same bytes the driver was refused with, so it is the sender's right that
         // decides and not the content.
         const std::vector<Received> unitState = QueuedUpTo({dispatcher.get()});
         ASSERT_EQ(unitState.size(), 1u);
         EXPECT_EQ(unitState[0].type, 0x4618u);
       }},
      {"a driver's junction state on a locked junction",
       [&] {
         // A reference to the live node: the lock is set directly in the server's state, without
         // any message.
         TDBNode& node = trackNodes[junction];
         node.locked = 1;
         const std::uint32_t before = node.selectedBranch;
         ASSERT_TRUE(driver->SendFrame(0x460A, JunctionBody(junction, before == 0 ? 1 : 0, 0)));
         ExpectJunctionStateBack(*driver, junction);
         EXPECT_EQ(node.selectedBranch, before);
         // Free, it is applied, and his lock byte is not taken.
         node.locked = 0;
         ASSERT_TRUE(driver->SendFrame(0x460A, JunctionBody(junction, before == 0 ? 1 : 0, 1)));
         // Waiting for the relay to the keeper ensures that the server has handled the message
         // before the node is checked. With branch 0 before, the driver sends branch 1 and lock 1,
         // and the node must end with branch 1 and lock 0.
         const std::optional<Frame> relayed = keeper->ReadFrameOfType(0x460A, 3000, Pumping());
         ASSERT_TRUE(relayed.has_value());
         EXPECT_EQ(node.selectedBranch, before == 0 ? 1u : 0u);
         EXPECT_EQ(node.locked, 0);
       }},
      {"an oversize frame",
       [&] {
         std::unique_ptr<Client> big = Admitted(kDriverLogin, u"Big");
         // The length field announces 10241 bytes but only 64 follow, so the close has to come
         // from the announced length and not from the amount received.
         ASSERT_TRUE(big->Send(BodyWriter().U16(0x4603).U32(10241).Raw(Bytes(64, 0)).bytes));
         EXPECT_TRUE(big->ClosedByServer(3000, Pumping()));
         ASSERT_TRUE(PumpUntil([&] { return Active(u"Big").socket == 0; }));
         EXPECT_NE(Active(u"Big").flags & kPlayerLeft, 0u) << "in the game: he may come back";
         // Not yet in the game: his record goes.
         std::unique_ptr<Client> queued = LoggedIn(kDriverLogin, u"Queued");
         // The length counts the six header bytes, so 5 is too small for any frame.
         ASSERT_TRUE(queued->Send(BodyWriter().U16(0x4611).U32(5).bytes));
         EXPECT_TRUE(queued->ClosedByServer(3000, Pumping()));
         EXPECT_TRUE(PumpUntil([&] { return !Active(u"Queued").found; }));
       }},
      {"a torn frame",
       [&] {
         std::unique_ptr<Client> torn = Admitted(kDriverLogin, u"Torn");
         // Little-endian, this is the type 0x4603 and the first two of the four length bytes. The
         // rest is never sent and this side stays open, so the closing is left to the server.
         ASSERT_TRUE(torn->Send(Bytes{0x03, 0x46, 0x20, 0x00}));
         EXPECT_TRUE(torn->ClosedByServer(3000, Pumping()));
         EXPECT_TRUE(PumpUntil([&] { return (Active(u"Torn").flags & kPlayerLeft) != 0; }));
       }},
      {"a login that never completes",
       [&] {
         Client silent(port_);
         ASSERT_TRUE(PumpUntil([&] { return PendingCount() == 1; }));
         // Silence alone must not end the connection this early; only after the clock is advanced
         // is the close expected.
         EXPECT_FALSE(silent.ClosedByServer(600, Pumping()));
         AdvanceClock(10500);
         EXPECT_TRUE(silent.ClosedByServer(3000, Pumping()));
         EXPECT_EQ(PendingCount(), 0u);
       }},
      {"100 connections at once",
       [&] {
         std::vector<std::unique_ptr<Client>> flood;
         for (int i = 0; i < 100; ++i) flood.push_back(std::make_unique<Client>(port_));
         ASSERT_TRUE(PumpUntil([&] { return PendingCount() == kMaxPendingPlayers; }));
         const int refused = 100 - static_cast<int>(kMaxPendingPlayers);
         int closed = 0;
         EXPECT_TRUE(PumpUntil([&] {
           // Counted afresh each round, because a client once seen closed answers true again every
           // time.
           closed = 0;
           for (auto& client : flood) closed += client->ClosedByServer(1) ? 1 : 0;
           return closed >= refused;
         }));
         // The wait ends at or above the expected number; this check also catches a server that
         // closed too many.
         EXPECT_EQ(closed, refused);
         // Destroying the clients closes their sockets. The pending places must then come free,
         // which the login below confirms.
         flood.clear();
         EXPECT_TRUE(PumpUntil([&] { return PendingCount() == 0; }));
         EXPECT_NE(LoggedIn(kDispatcherLogin, u"After"), nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fatal assertion inside a case returns from its lambda only, so the clock check and the
    // remaining cases still run.
    c.run();
    SendGameClock();
    EXPECT_TRUE(keeper->ReadFrameOfType(0x460D, 3000, Pumping()).has_value()) << "the others are still served";
  }
}

}  // namespace
