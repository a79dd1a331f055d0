// The players window's three tables without Qt: the drivers waiting for
// admission (queue), the drivers in the game (players) and the dispatchers.
// Each data row holds five texts: the player id, the nickname, the address
// and port, the time in the queue or in the game, the time since his last
// message. ProcessPlayerStates writes them; the window shows them and hears
// of changes through its link. GUI thread only (RemovePlayerRows hands
// itself over).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Player;

enum PlayerTableId : std::uint32_t { kQueueTable, kPlayersTable, kDispatchersTable, kPlayerTableCount };

inline constexpr std::uint32_t kPlayerTableColumns = 5;

struct PlayerTableRow {
  std::uint32_t playerId = 0;
  std::array<std::u16string, kPlayerTableColumns> cells;
};

struct PlayerTables {
  std::array<std::vector<PlayerTableRow>, kPlayerTableCount> tables;
};
extern PlayerTables playerTables;

// The row of the player in the table, or null.
PlayerTableRow* FindPlayerRow(PlayerTableId table, std::uint32_t playerId);
// Adds a row for the player unless there is one, and writes its id and name,
// and its address when withAddress; returns it.
PlayerTableRow& PutPlayerRow(PlayerTableId table, const Player& player, bool withAddress);
// The first row of the player in each table in turn is deleted; called on
// another thread, it posts the id to the GUI thread and returns at once.
void RemovePlayerRows(std::uint32_t playerId);
void ClearPlayerTables();

// A choice offered by one of the player dialogs: the item texts, the item
// chosen at first (-1 none).
struct PlayerDialogChoice {
  std::vector<std::u16string> items;
  std::int32_t chosen = -1;
};

// What the player windows and dialogs do for the players' core. The console
// installs its windows' link; without one nothing is shown and every modal
// dialog is cancelled.
class PlayersWindowLink {
 public:
  virtual ~PlayersWindowLink() = default;
  // The rows changed: the window shows the tables again.
  virtual void RowsChanged() {}
  // A dispatcher logged in: the dispatchers table is shown (its button down) when hidden.
  virtual void ShowDispatchersTable() {}
  // The ban button follows whether a ban list exists.
  virtual void SetBanButtonEnabled(bool enabled) {}
  // The train-assign dialog (modal): the index of the train chosen with OK,
  // -1 when cancelled.
  virtual std::int32_t ChooseTrain(const PlayerDialogChoice& trains) { return -1; }
  // The player selector (modal): the index chosen with OK, -1 when cancelled.
  virtual std::int32_t ChoosePlayer(const PlayerDialogChoice& players) { return -1; }
  // The message dialog shown for one player (id and name).
  virtual void ShowSendMessage(std::uint32_t playerId, const std::u16string& name) {}
};

PlayersWindowLink& PlayersWindow();
// nullptr restores the link that shows nothing.
void SetPlayersWindowLink(PlayersWindowLink* link);
