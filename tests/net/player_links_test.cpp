// The players' links to trains and to each other, and what each change
// tells the players concerned; the player menu's items and dialog lists.
// The messages are read from SendQueue as the builders leave them.
#include "net/player_links.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dispatch/trains.h"
#include "net/message_test_support.h"
#include "net/player_menu.h"
#include "net/players.h"
#include "support/fake_console.h"

namespace {

using msgtest::Queued;

struct Sent {
  std::uint16_t type;
  std::uint32_t socket;
  std::uint32_t first;  // sub-code for 0x461F, train id for the train messages
  std::uint8_t flag;    // made, gets or granted
  bool operator==(const Sent&) const = default;
};

// Taking the messages empties the queue, so each call returns what was sent since the previous
// one.
std::vector<Sent> Messages() {
  std::vector<Sent> sent;
  for (const Queued& q : msgtest::TakeSendQueue()) {
    const msgtest::Bytes& b = q.bytes;
    Sent s{static_cast<std::uint16_t>(q.type), q.target, 0, 0};
    // The body starts at offset 6. For 0x461F it is a two-byte sub-code, with a flag at offset 8
    // read for codes 2 and 3 alone; the train messages have a four-byte id and their flag at
    // offset 10.
    if (q.type == 0x461F) {
      s.first = b[6] | b[7] << 8;
      s.flag = s.first == 2 || s.first == 3 ? b[8] : 0;
    } else {
      s.first = b[6] | b[7] << 8 | b[8] << 16 | static_cast<std::uint32_t>(b[9]) << 24;
      s.flag = b[10];
    }
    sent.push_back(s);
  }
  return sent;
}

class PlayerLinks : public msgtest::MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    // Set after the base SetUp, which clears the role.
    msgtest::SetRole(msgtest::Role::kServer);
    // Gives A to D the ids 1 to 4 and the sockets 100 to 103, so an id mistaken for a socket shows
    // up in the comparisons.
    for (std::uint32_t i = 0; i < 4; ++i) {
      Player* player = NewPlayerInList(activePlayers);
      player->id = i + 1;
      player->socket = 100 + i;
      player->ready = 1;
      player->loggedIn = 1;
      SetPlayerName(*player, std::u16string(1, static_cast<char16_t>(u'A' + i)));
      players[i] = player;
    }
  }
  void TearDown() override {
    // Trains point to their drivers, so they go before the players do.
    FreeTrainList(&trainList);
    msgtest::SetRole(msgtest::Role::kNone);
    RemovePlayers(activePlayers);
    MessageTest::TearDown();
  }
  // The train belongs to trainList, which TearDown frees. Its list is set before the append
  // because TrainListAppend receives nothing but the train.
  MultTrain* Train(std::uint32_t id, std::uint16_t type = kTrainPlayer) {
    auto* train = new MultTrain;
    train->id = id;
    train->number = id * 10;
    train->type = type;
    train->list = &trainList;
    TrainListAppend(train);
    return train;
  }

  testsupport::FakeConsole console;
  Player* players[4] = {};
  // References to the array slots, bound while these are still null; they show the players once
  // SetUp has filled the slots.
  Player*& a = players[0];
  Player*& b = players[1];
  Player*& c = players[2];
  Player*& d = players[3];
};

TEST_F(PlayerLinks, AssigningATrainTellsTheOldAndTheNewDriverAndTheirHelpers) {
  MultTrain* train = Train(5);
  train->tail.position = {3, 4, 10, 0, 20};
  train->driver = a;
  c->helpedPlayer = a;  // A's helper
  d->helpedPlayer = b;  // B's helper
  AssignTrainToPlayer(5, b->id);
  EXPECT_EQ(train->driver, b);
  // The losing side is told first, the helper before the driver; then the new driver is told, and
  // his helper last.
  EXPECT_EQ(Messages(), (std::vector<Sent>{{0x461E, c->socket, 5, 0},
                                            {0x4601, a->socket, 5, 0},
                                            {0x4601, b->socket, 5, 1},
                                            {0x461E, d->socket, 5, 1}}));
  EXPECT_EQ(b->mayRequestStartup, 1);
  EXPECT_EQ(b->firstPosition.tileX, 3) << "placed at the train's tail while his position is unknown";
  EXPECT_EQ(b->drivenTrains, std::vector<std::uint32_t>{5});
  EXPECT_EQ(console.writtenRows, std::vector<const MultTrain*>{train});

  // Nobody: the old driver hears it; an unknown player or train changes nothing.
  AssignTrainToPlayer(5, 0);
  EXPECT_EQ(train->driver, nullptr);
  AssignTrainToPlayer(5, 99);
  AssignTrainToPlayer(6, b->id);
  EXPECT_EQ(train->driver, nullptr);
  // One read covers the three calls above, so the two with an unknown id are also shown to send
  // nothing.
  EXPECT_EQ(Messages(), (std::vector<Sent>{{0x461E, d->socket, 5, 0}, {0x4601, b->socket, 5, 0}}));
}

TEST_F(PlayerLinks, AHelperOfAHelperLosesHisLinkFirst) {
  // C helps A; A becomes B's helper: C's link goes first.
  c->helpedPlayer = a;
  MultTrain* bs = Train(7);
  bs->driver = b;
  AssignPlayerHelper(a, b);
  EXPECT_EQ(c->helpedPlayer, nullptr);
  EXPECT_EQ(a->helpedPlayer, b);
  EXPECT_EQ(a->mayRequestStartup, 1);
  // The first two messages undo C's link: A, who was helped, gets code 2 and C, who helped, gets
  // code 3. Then B learns of his new helper and A gains B's train 7.
  EXPECT_EQ(Messages(), (std::vector<Sent>{{0x461F, a->socket, 2, 0},
                                            {0x461F, c->socket, 3, 0},
                                            {0x461F, b->socket, 2, 1},
                                            {0x461E, a->socket, 7, 1}}));
}

TEST_F(PlayerLinks, ADriverMadeAHelperGivesUpHisTrain) {
  MultTrain* own = Train(3);
  own->driver = a;
  AssignPlayerHelper(a, b);
  EXPECT_EQ(own->driver, nullptr);
  const std::vector<Sent> sent = Messages();
  // Searched for and not compared as a whole list, since the same call also reports the new link
  // to B.
  EXPECT_NE(std::find(sent.begin(), sent.end(), Sent{0x4601, a->socket, 3, 0}), sent.end());
  // A helper may still be given a train.
  AssignTrainToPlayer(3, a->id);
  EXPECT_EQ(own->driver, a);
  EXPECT_EQ(a->helpedPlayer, b);
  // Removing the link: B hears it, A loses control of B's trains.
  MultTrain* bs = Train(4);
  bs->driver = b;
  // Discards what the assignment of train 3 queued, so the next comparison sees the removal alone.
  Messages();
  AssignPlayerHelper(a, nullptr);
  EXPECT_EQ(Messages(), (std::vector<Sent>{{0x461F, b->socket, 2, 0},
                                            {0x461F, a->socket, 3, 0},
                                            {0x461E, a->socket, 4, 0}}));
}

TEST_F(PlayerLinks, AGoingRecordLeavesNoLinkBehind) {
  MultTrain* train = Train(9);
  train->driver = a;
  c->helpedPlayer = a;
  a->helpedPlayer = b;
  // The links are cleared in both directions: C, who helps A, loses his, and so does A towards B.
  // The train loses its driver and its row is marked stale.
  UnlinkPlayer(a);
  EXPECT_EQ(train->driver, nullptr);
  EXPECT_NE(train->flags & kTrainRowStale, 0u);
  EXPECT_EQ(c->helpedPlayer, nullptr);
  EXPECT_EQ(a->helpedPlayer, nullptr);
  // Without a server nothing is told, and no helper keeps a pointer to him.
  msgtest::SetRole(msgtest::Role::kNone);
  d->helpedPlayer = b;
  UnlinkPlayer(b);
  EXPECT_EQ(d->helpedPlayer, nullptr);
}

TEST_F(PlayerLinks, TheMenuAndItsDialogLists) {
  c->helpedPlayer = b;
  d->helpedPlayer = b;
  a->helpedPlayer = c;
  std::vector<std::uint32_t> ids;
  const PlayerDialogChoice choice = FillPlayerSelector(*a, activePlayers, ids);
  // A himself is left out, and the bracketed number counts a player's helpers: C and D help B, A
  // helps C, and nobody helps D.
  EXPECT_EQ(choice.items, (std::vector<std::u16string>{u"[НЕТ]", u"B [2]", u"C [1]", u"D"}));
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 2, 3, 4}));
  // An index into items, not a player id: entry 2 is C, whom A helps, and the id at the same place
  // in ids is 3.
  EXPECT_EQ(choice.chosen, 2);

  MultTrain* free = Train(1);
  MultTrain* his = Train(2);
  MultTrain* taken = Train(3);
  MultTrain* traffic = Train(4, kTrainTraffic);
  // Put on track alike, so the two trains missing from the list below are left out for their
  // driver or their type.
  for (MultTrain* t : {free, his, taken, traffic}) t->flags |= kTrainOnTrack;
  his->name = u"Express";
  his->driver = a;
  taken->driver = b;
  const std::optional<PlayerMenuItems> items = PlayerMenuFor(a->id);
  ASSERT_TRUE(items.has_value());
  EXPECT_FALSE(items->assignHelper) << "he drives a train";
  EXPECT_TRUE(items->sendMessage);
  // Takes no player, so it depends on the earlier calls made for A and must follow them. The free
  // train and A's own are offered, B's and the traffic train are not, and A's stands at index 1.
  const PlayerDialogChoice trains = FillTrainAssignList();
  EXPECT_EQ(trains.items, (std::vector<std::u16string>{u"1:10", u"2:20 \"Express\""}));
  EXPECT_EQ(trains.chosen, 1);
}

}  // namespace
