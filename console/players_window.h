// TfPlayers: the players window. Three tables (the drivers waiting for
// admission, the drivers in the game, the dispatchers) shown from the
// players' Qt-free tables, the buttons of the two admission queues, the ban
// list, a message to everybody and the dispatchers table's display, and the
// player menu that a right click on a row opens. It installs the Qt side of
// PlayersWindowLink, through which the players' core reaches it and the
// player dialogs.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <memory>
#include <vector>

#include "console/qel_form.h"
#include "net/player_tables.h"

class QLabel;
class QMouseEvent;
class QTableView;
class QToolButton;

// A table's rows as the grid shows them: the title row is the header, the
// data rows follow in table order, and an empty spare row comes last.
class PlayerGridModel final : public QAbstractTableModel {
 public:
  PlayerGridModel(PlayerTableId table, QObject* parent);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Takes the table as it now is.
  void Sync();
  int DataRowCount() const { return static_cast<int>(rows_.size()); }
  // The player id of a data row; 0 for the spare row and outside.
  std::uint32_t RowPlayerId(int row) const;
  int RowOfPlayer(std::uint32_t playerId) const;

 private:
  PlayerTableId table_;
  std::vector<PlayerTableRow> rows_;
};

class TfPlayers : public QelForm {
 public:
  explicit TfPlayers(QWidget* parent = nullptr);
  ~TfPlayers() override;

  QToolButton* btBan = nullptr;
  QToolButton* btQueueEnabled = nullptr;
  QToolButton* btDispQueue = nullptr;
  QToolButton* btMsgToAll = nullptr;
  QToolButton* btShowDisp = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QTableView* tblQueue = nullptr;
  QTableView* tblPlayers = nullptr;
  QTableView* tblDisp = nullptr;

  void btShowDispClick();
  void btQueueEnabledClick();
  void btDispQueueClick();
  void btBanClick();
  void btMsgToAllClick();
  // The mouse-down handler of the three grids: a right press on a data row
  // opens the player menu for its player.
  void tblQueueMouseDown(QTableView* grid, QMouseEvent* event);

  // The grids show the tables now (GUI thread).
  void SyncTables();
  // A server session starts: the driver queue open, the dispatcher queue
  // closed, the ban button enabled exactly when a ban list exists, and the
  // previous session's rows gone.
  void SessionStarted();
  PlayerGridModel* Model(PlayerTableId table) const { return models_[table]; }

 protected:
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTableView* MakeGrid(const char* name, PlayerTableId table);

  PlayerGridModel* models_[kPlayerTableCount] = {};
  std::unique_ptr<PlayersWindowLink> link_;
};

// The player menu for the player (ShowPlayerMenu): its items as the player
// stands, popped up at the mouse position when asked. Nothing when the
// player list could not be read in time.
void ShowPlayerMenu(std::uint32_t playerId, bool popUp);
