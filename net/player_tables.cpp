// The players window's tables and its link.
#include "net/player_tables.h"

#include <sys/types.h>
#include <unistd.h>

#include "dispatch/session_state.h"
#include "net/players.h"
#include "platform/wide_format.h"
#include "route/msts/console_link.h"

PlayerTables playerTables;

namespace {

PlayersWindowLink silentWindow;
PlayersWindowLink* installedWindow = &silentWindow;

// The session's GUI thread; before a session names it, the program's first.
bool OnGuiThread() {
  const std::uint32_t gui = guiThreadId.load();
  const auto self = static_cast<std::uint32_t>(::gettid());
  return gui != 0 ? self == gui : self == static_cast<std::uint32_t>(::getpid());
}

}  // namespace

PlayerTableRow* FindPlayerRow(PlayerTableId table, std::uint32_t playerId) {
  for (PlayerTableRow& row : playerTables.tables[table]) {
    if (row.playerId == playerId) return &row;
  }
  return nullptr;
}

PlayerTableRow& PutPlayerRow(PlayerTableId table, const Player& player, bool withAddress) {
  PlayerTableRow* row = FindPlayerRow(table, player.id);
  if (row == nullptr) {
    row = &playerTables.tables[table].emplace_back();
    row->playerId = player.id;
  }
  row->cells[0] = platform::FormatWide(u"%u", player.id);
  row->cells[1] = std::u16string(PlayerName(player));
  if (withAddress) row->cells[2] = GetPlayerAddressString(player);
  return *row;
}

void RemovePlayerRows(std::uint32_t playerId) {
  // The tables are the GUI thread's: another thread (which may hold the
  // player semaphore that the GUI thread's tick waits for) hands the id over
  // and does not wait.
  if (!OnGuiThread()) {
    Console().PostToGui([playerId] {
      RemovePlayerRows(playerId);
      PlayersWindow().RowsChanged();
    });
    return;
  }
  for (std::vector<PlayerTableRow>& rows : playerTables.tables) {
    for (auto row = rows.begin(); row != rows.end(); ++row) {
      if (row->playerId == playerId) {
        rows.erase(row);
        break;
      }
    }
  }
}

void ClearPlayerTables() {
  for (std::vector<PlayerTableRow>& rows : playerTables.tables) rows.clear();
}

PlayersWindowLink& PlayersWindow() { return *installedWindow; }

void SetPlayersWindowLink(PlayersWindowLink* link) { installedWindow = link != nullptr ? link : &silentWindow; }
