/*
 * Shows the queue, the players and the dispatchers in three grids and hands the user's presses to
 * the player menu, the ban list, the message dialog and the two queue flags. Rows arrive through
 * the link that the form registers: RowsChanged leads to SyncTables, where each grid's model
 * copies its rows from playerTables and the selection stays on its player. The link also runs the
 * modal choosers for the core. Updates from another thread are posted to the GUI thread, while a
 * chooser called from another thread answers -1 at once.
 */
#include "console/players_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include "console/application.h"
#include "console/ban_window.h"
#include "console/console_form.h"
#include "console/owned_dialog.h"
#include "console/player_select_dialog.h"
#include "console/qt_text.h"
#include "console/send_message_dialog.h"
#include "console/train_assign_dialog.h"
#include "dispatch/session_state.h"
#include "net/ban_list.h"
#include "net/player_menu.h"

namespace {

// Less the layout's 8-pixel side margins, 400 pixels remain for a grid. The columns take 2 + 104 +
// 126 + 82 + 66 = 380 of them, which leaves 20 for the frame and the vertical scroll bar. The
// grids show no horizontal scroll bar, so wider columns would be cut off at the right.
constexpr int kClientWidth = 416;
constexpr int kHeightWithDispatchers = 476;
constexpr int kHeightWithoutDispatchers = 363;
// The queue and the players tables; the dispatchers table takes what is left.
constexpr int kTableHeight = 130;
constexpr int kRowHeight = 20;
// Column 0 holds the id, practically hidden.
constexpr int kColumnWidths[kPlayerTableColumns] = {2, 104, 126, 82, 66};

bool OnGuiThread() { return QThread::currentThread() == qApp->thread(); }

// The window that the player dialogs open over.
QWidget* DialogOwner() {
  if (fPlayers != nullptr && fPlayers->isVisible()) return fPlayers;
  return fPult;
}

// The players' core reaching the windows. Work that comes from another
// thread is posted to the GUI thread; a modal dialog is never opened there.
class QtPlayersWindowLink final : public PlayersWindowLink {
 public:
  explicit QtPlayersWindowLink(TfPlayers* window) : window_(window) {}

  void RowsChanged() override {
    OnGui([](TfPlayers* w) { w->SyncTables(); });
  }
  void ShowDispatchersTable() override {
    OnGui([](TfPlayers* w) {
      // setChecked emits no clicked signal, so the handler is called by hand to show the table and
      // resize the form. With the button already down there is nothing left to do.
      if (w->btShowDisp->isChecked()) return;
      w->btShowDisp->setChecked(true);
      w->btShowDispClick();
    });
  }
  void SetBanButtonEnabled(bool enabled) override {
    OnGui([enabled](TfPlayers* w) { w->btBan->setEnabled(enabled); });
  }
  std::int32_t ChooseTrain(const PlayerDialogChoice& trains) override {
    // -1 means no choice: the wrong thread, no dialog, or a cancelled one. Fill has to come before
    // PlaceOverOwner, which sizes the dialog to its contents and then centres it by that size.
    if (!OnGuiThread() || fTrAssign == nullptr) return -1;
    fTrAssign->Fill(trains);
    PlaceOverOwner(fTrAssign, DialogOwner());
    if (fTrAssign->exec() != QDialog::Accepted) return -1;
    return fTrAssign->cbTrain->currentIndex();
  }
  std::int32_t ChoosePlayer(const PlayerDialogChoice& players) override {
    if (!OnGuiThread() || fPlSelect == nullptr) return -1;
    fPlSelect->Fill(players);
    PlaceOverOwner(fPlSelect, DialogOwner());
    if (fPlSelect->exec() != QDialog::Accepted) return -1;
    return fPlSelect->Chosen();
  }
  void ShowSendMessage(std::uint32_t playerId, const std::u16string& name) override {
    if (!OnGuiThread() || fSendMsg == nullptr) return;
    fSendMsg->ShowFor(playerId, name);
  }

 private:
  // On the GUI thread the work is finished when this returns; from another thread it runs later,
  // when the event loop reaches it. The work must therefore hold its values by copy, as the
  // enabled flag is held, and not refer to the caller's locals.
  template <typename Work>
  void OnGui(Work work) {
    if (OnGuiThread()) {
      work(window_);
      return;
    }
    // The window as the context: the work is dropped if it goes first.
    TfPlayers* window = window_;
    QMetaObject::invokeMethod(window, [window, work] { work(window); }, Qt::QueuedConnection);
  }

  TfPlayers* window_;
};

QToolButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QString& hint, bool toggle) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(caption);
  button->setToolTip(hint);
  button->setCheckable(toggle);
  button->setAutoRaise(true);
  return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

PlayerGridModel::PlayerGridModel(PlayerTableId table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}

int PlayerGridModel::rowCount(const QModelIndex& parent) const {
  // One row more than the data: the last row is a blank spare one, so an empty table still shows a
  // row. With 3 players this returns 4, and only rows 0 to 2 have text. A valid parent is a cell,
  // and cells have no children in a flat table.
  return parent.isValid() ? 0 : DataRowCount() + 1;
}

int PlayerGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(kPlayerTableColumns);
}

QVariant PlayerGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= DataRowCount()) return {};
  return ToQString(rows_[static_cast<std::size_t>(index.row())].cells[static_cast<std::size_t>(index.column())]);
}

QVariant PlayerGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  switch (section) {
    case 0: return QStringLiteral("ID");
    case 1: return QStringLiteral("Никнейм");
    case 2: return QStringLiteral("Адрес");
    case 3: return table_ == kQueueTable ? QStringLiteral("В очереди") : QStringLiteral("В игре");
    case 4: return QStringLiteral("Отклик");
    default: return {};
  }
}

// Brings rows_ in line with the shared table. If the ids differ in number or order, the model is
// reset, which also clears the view's selection; SyncTables restores it. Otherwise only rows with
// changed text are replaced and announced, so the selection survives. Going from ids 5, 7, 9 to 5,
// 9 resets; a new text for player 7 alone emits one dataChanged, for row 1.
void PlayerGridModel::Sync() {
  const std::vector<PlayerTableRow>& rows = playerTables.tables[table_];
  bool sameRows = rows.size() == rows_.size();
  for (std::size_t i = 0; sameRows && i < rows.size(); ++i) sameRows = rows[i].playerId == rows_[i].playerId;
  if (!sameRows) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
    return;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].cells == rows_[i].cells) continue;
    rows_[i] = rows[i];
    const int row = static_cast<int>(i);
    emit dataChanged(index(row, 0), index(row, static_cast<int>(kPlayerTableColumns) - 1));
  }
}

// Returns 0, the value for no player, for the spare row and for a row number out of range, so
// callers need no check of their own.
std::uint32_t PlayerGridModel::RowPlayerId(int row) const {
  if (row < 0 || row >= DataRowCount()) return 0;
  return rows_[static_cast<std::size_t>(row)].playerId;
}

// Id 0 stands for no player and so matches no row; -1 also tells that the player has left this
// table.
int PlayerGridModel::RowOfPlayer(std::uint32_t playerId) const {
  for (int row = 0; row < DataRowCount(); ++row)
    if (playerId != 0 && RowPlayerId(row) == playerId) return row;
  return -1;
}

TfPlayers::TfPlayers(QWidget* parent) : QelForm("fPlayers", QStringLiteral("Участники"), parent) {
  setWindowFlags(DialogBorder(true));

  btBan = MakeButton(this, "btBan", QStringLiteral("Бан-лист"), QStringLiteral("Бан-лист"), false);
  btQueueEnabled = MakeButton(this, "btQueueEnabled", QStringLiteral("Очередь"), QStringLiteral("Разрешить очередь"), true);
  btDispQueue = MakeButton(this, "btDispQueue", QStringLiteral("Очередь дисп."),
                           QStringLiteral("Разрешить очередь диспетчеров"), true);
  btMsgToAll = MakeButton(this, "btMsgToAll", QStringLiteral("Всем"), QStringLiteral("Послать сообщение всем"), false);
  btShowDisp = MakeButton(this, "btShowDisp", QStringLiteral("Диспетчера"), QStringLiteral("Показать диспетчеров"), true);
  // As the form was designed: the driver queue open.
  btQueueEnabled->setChecked(true);
  btBan->setEnabled(BanListPresent());

  Label1 = MakeLabel(this, "Label1", QStringLiteral("Очередь"));
  Label2 = MakeLabel(this, "Label2", QStringLiteral("В игре"));
  Label3 = MakeLabel(this, "Label3", QStringLiteral("Диспетчера"));
  tblQueue = MakeGrid("tblQueue", kQueueTable);
  tblPlayers = MakeGrid("tblPlayers", kPlayersTable);
  tblDisp = MakeGrid("tblDisp", kDispatchersTable);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  for (QToolButton* b : {btBan, btQueueEnabled, btDispQueue, btMsgToAll, btShowDisp}) buttons->addWidget(b);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 8);
  layout->setSpacing(2);
  layout->addLayout(buttons);
  for (QTableView* grid : {tblQueue, tblPlayers}) grid->setFixedHeight(kTableHeight);
  for (QWidget* w : std::initializer_list<QWidget*>{Label1, tblQueue, Label2, tblPlayers, Label3})
    layout->addWidget(w);
  layout->addWidget(tblDisp, 1);
  // Without the dispatchers the rest stays empty below the tables.
  layout->addStretch();

  // The user's presses only: setting a button from code runs no handler.
  connect(btBan, &QToolButton::clicked, this, [this] { btBanClick(); });
  connect(btQueueEnabled, &QToolButton::clicked, this, [this] { btQueueEnabledClick(); });
  connect(btDispQueue, &QToolButton::clicked, this, [this] { btDispQueueClick(); });
  connect(btMsgToAll, &QToolButton::clicked, this, [this] { btMsgToAllClick(); });
  connect(btShowDisp, &QToolButton::clicked, this, [this] { btShowDispClick(); });

  // FormCreate: the titles are the grids' headers; the dispatchers hidden.
  btShowDisp->setChecked(false);
  btShowDispClick();

  // The link is registered last, when the grids, models and buttons that its calls reach have been
  // made.
  link_ = std::make_unique<QtPlayersWindowLink>(this);
  SetPlayersWindowLink(link_.get());
}

TfPlayers::~TfPlayers() {
  // The link is taken down only if it is still the registered one, so a link set by someone else
  // stays. This must happen before link_ is destroyed, or the core would be left with a pointer to
  // a dead object.
  if (&PlayersWindow() == link_.get()) SetPlayersWindowLink(nullptr);
}

QTableView* TfPlayers::MakeGrid(const char* name, PlayerTableId table) {
  // The form is the parent of both model and grid and deletes them. The model has to be set before
  // the column widths below, because a header without a model has no sections to size.
  models_[table] = new PlayerGridModel(table, this);
  auto* grid = new QTableView(this);
  grid->setObjectName(QString::fromLatin1(name));
  grid->setModel(models_[table]);
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setMinimumSectionSize(kRowHeight);
  grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
  grid->horizontalHeader()->setMinimumSectionSize(1);
  grid->horizontalHeader()->setStretchLastSection(false);
  grid->horizontalHeader()->setSectionsClickable(false);
  for (std::size_t column = 0; column < kPlayerTableColumns; ++column)
    grid->setColumnWidth(static_cast<int>(column), kColumnWidths[column]);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setWordWrap(false);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Mouse presses are delivered to the viewport and not to the view around it, so the filter has
  // to sit there.
  grid->viewport()->installEventFilter(this);
  return grid;
}

// Follows the button's state and does not change it, so code that wants the table shown must set
// the button first. The fixed size means the user cannot resize the form: it is 476 pixels high
// with the dispatchers and 363 without.
void TfPlayers::btShowDispClick() {
  const bool shown = btShowDisp->isChecked();
  Label3->setVisible(shown);
  tblDisp->setVisible(shown);
  setFixedSize(kClientWidth, shown ? kHeightWithDispatchers : kHeightWithoutDispatchers);
}

void TfPlayers::btQueueEnabledClick() { driverQueueOpen = btQueueEnabled->isChecked() ? 1 : 0; }

void TfPlayers::btDispQueueClick() { dispatcherQueueOpen = btDispQueue->isChecked() ? 1 : 0; }

void TfPlayers::btBanClick() {
  if (fBan == nullptr) return;
  PlaceOverOwner(fBan, this);
  fBan->show();
  fBan->raise();
  fBan->activateWindow();
}

void TfPlayers::btMsgToAllClick() {
  // Id 0 goes with the name for everybody in place of one player's id.
  if (fSendMsg != nullptr) fSendMsg->ShowFor(0, u"Все");
}

// Serves all three grids, not just the queue. The event comes from the viewport's filter, so its
// position is already in the viewport coordinates that indexAt expects.
void TfPlayers::tblQueueMouseDown(QTableView* grid, QMouseEvent* event) {
  if (event->button() != Qt::RightButton) return;
  const auto* model = static_cast<const PlayerGridModel*>(grid->model());
  const QModelIndex cell = grid->indexAt(event->position().toPoint());
  // The spare row and the space below the rows hold no player.
  if (!cell.isValid() || cell.row() >= model->DataRowCount()) return;
  ShowPlayerMenu(model->RowPlayerId(cell.row()), true);
}

void TfPlayers::SyncTables() {
  for (QTableView* grid : {tblQueue, tblPlayers, tblDisp}) {
    auto* model = static_cast<PlayerGridModel*>(grid->model());
    // The selection stays with its player when rows come and go.
    const QModelIndexList selected = grid->selectionModel()->selectedRows();
    // The id must be read before Sync, since afterwards the old row number may belong to another
    // player. For example, with player 7 selected in row 1, the player in row 0 leaves: the reset
    // clears the selection, 7 is found in row 0 and is selected there. If 7 itself left, nothing
    // stays selected.
    const std::uint32_t selectedId = selected.isEmpty() ? 0 : model->RowPlayerId(selected.first().row());
    model->Sync();
    if (selectedId == 0) continue;
    const int row = model->RowOfPlayer(selectedId);
    const QModelIndexList now = grid->selectionModel()->selectedRows();
    if (!now.isEmpty() && now.first().row() == row) continue;
    grid->selectionModel()->clearSelection();
    if (row >= 0)
      grid->selectionModel()->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

// Copies the session's queue flags onto the buttons. setChecked does not run the click handlers,
// so the flags are not written back from here.
void TfPlayers::SessionStarted() {
  btQueueEnabled->setChecked(driverQueueOpen.load() != 0);
  btDispQueue->setChecked(dispatcherQueueOpen.load() != 0);
  btBan->setEnabled(BanListPresent());
  SyncTables();
}

void TfPlayers::hideEvent(QHideEvent* event) {
  QelForm::hideEvent(event);
  // FormHide: the console's button follows the window (a minimise is not a hide of the form).
  if (!event->spontaneous() && fPult != nullptr) fPult->btPlayers->setChecked(false);
}

// Returning true ends the delivery of the press, so the view never handles it; a left press
// returns false and selects its row as usual. tblQueueMouseDown is called for either and ignores
// buttons other than the right one.
bool TfPlayers::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    for (QTableView* grid : {tblQueue, tblPlayers, tblDisp}) {
      if (watched != grid->viewport()) continue;
      auto* mouse = static_cast<QMouseEvent*>(event);
      tblQueueMouseDown(grid, mouse);
      // A right press opens the menu and leaves the selection as it is.
      return mouse->button() == Qt::RightButton;
    }
  }
  return QelForm::eventFilter(watched, event);
}

// Shows or hides the items of the console's one player menu to suit this player; with popUp false
// it does just that and opens nothing. When PlayerMenuFor gives no items, the menu is neither
// changed nor opened. Actions are told apart by the number in their data, and those with another
// number are left as they are.
void ShowPlayerMenu(std::uint32_t playerId, bool popUp) {
  if (fPult == nullptr) return;
  const std::optional<PlayerMenuItems> items = PlayerMenuFor(playerId);
  if (!items) return;
  for (QAction* action : fPult->menuPlayer->actions()) {
    switch (action->data().toInt()) {
      case kPlayerMenuAssign: action->setVisible(items->assign); break;
      case kPlayerMenuSendMessage: action->setVisible(items->sendMessage); break;
      case kPlayerMenuKick: action->setVisible(items->kick); break;
      case kPlayerMenuBan: action->setVisible(items->ban); break;
      case kPlayerMenuAdmit: action->setVisible(items->admit); break;
      case kPlayerMenuAssignHelper: action->setVisible(items->assignHelper); break;
      case kPlayerMenuAllowTrainOps:
        action->setVisible(items->allowTrainOps);
        action->setChecked(items->trainOpsChecked);
        break;
      default: break;
    }
  }
  // popup returns at once, unlike exec, so the mouse press that led here is fully handled while
  // the menu is still open.
  if (popUp) fPult->menuPlayer->popup(QCursor::pos());
}
