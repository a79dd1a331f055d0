// The players window's tables: a player's rows leave each table once, an id
// in no table changes nothing, and a removal from another thread that holds
// the player semaphore is handed to the GUI thread without waiting for it.
#include "net/player_tables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "net/net_package.h"
#include "net/players.h"
#include "support/fake_console.h"

namespace {

// The link's calls, counted with the thread they came on.
class CountingWindow final : public PlayersWindowLink {
 public:
  CountingWindow() { SetPlayersWindowLink(this); }
  ~CountingWindow() override { SetPlayersWindowLink(nullptr); }
  void RowsChanged() override {
    ++changes;
    if (std::this_thread::get_id() != gui) ++offGui;
  }
  std::thread::id gui = std::this_thread::get_id();
  int changes = 0;
  int offGui = 0;
};

class PlayerTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSessionSemaphores();
    for (std::uint32_t id = 1; id <= 3; ++id) {
      players[id - 1].id = id;
      SetPlayerName(players[id - 1], id == 1 ? u"A" : id == 2 ? u"B" : u"C");
    }
    PutPlayerRow(kQueueTable, players[0], false);
    PutPlayerRow(kQueueTable, players[1], false);
    PutPlayerRow(kPlayersTable, players[1], false);
    PutPlayerRow(kDispatchersTable, players[2], false);
  }
  void TearDown() override { ClearPlayerTables(); }

  static std::vector<std::uint32_t> Ids(PlayerTableId table) {
    std::vector<std::uint32_t> ids;
    for (const PlayerTableRow& row : playerTables.tables[table]) ids.push_back(row.playerId);
    return ids;
  }

  testsupport::FakeConsole console;
  CountingWindow window;
  Player players[3];
};

TEST_F(PlayerTablesTest, RemovingTakesThePlayersRowFromEveryTableAndAnUnknownIdNothing) {
  RemovePlayerRows(9);
  EXPECT_EQ(Ids(kQueueTable), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(Ids(kPlayersTable), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(Ids(kDispatchersTable), (std::vector<std::uint32_t>{3}));
  RemovePlayerRows(2);
  EXPECT_EQ(Ids(kQueueTable), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(Ids(kPlayersTable).empty());
  EXPECT_EQ(Ids(kDispatchersTable), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(console.RunPosted(), 0u) << "on the GUI thread it is done at once";
}

TEST_F(PlayerTablesTest, ARemovalOnAnotherThreadHoldingTheSemaphoreIsPostedWithoutWaiting) {
  // The GUI thread stands in the semaphore's queue meanwhile, as its tick would.
  std::future<void> removal = std::async(std::launch::async, [] {
    PlayerListLock players;
    RemovePlayerRows(2);
    RemovePlayerRows(3);
  });
  ASSERT_EQ(removal.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  removal.get();
  EXPECT_EQ(Ids(kQueueTable), (std::vector<std::uint32_t>{1, 2})) << "the tables wait for the GUI thread";
  EXPECT_EQ(Ids(kDispatchersTable), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(window.changes, 0);

  EXPECT_EQ(console.RunPosted(), 2u);
  EXPECT_EQ(Ids(kQueueTable), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(Ids(kPlayersTable).empty());
  EXPECT_TRUE(Ids(kDispatchersTable).empty());
  EXPECT_EQ(window.changes, 2);
  EXPECT_EQ(window.offGui, 0);
}

}  // namespace
