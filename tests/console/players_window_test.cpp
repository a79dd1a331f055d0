// The player windows: the players window's form, buttons and grids (a right
// press on a data row alone opens the player menu, with the items the
// player's state gives), rows removed on another thread reaching the grids
// on the GUI thread only, with Qt's warnings fatal; the ban window's list
// and deletes; the message dialog's recipient, empty text and length limit;
// the player selector and the train-assign dialog as the player menu shows
// them; the queue buttons at every session start. Over loopback, a driver
// and a dispatcher are taken through the operator's whole work from the
// menus, the train menu's message to a driver among it. Screenshots of the
// windows are kept in player_windows/.
#include "console/players_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>

#include "console/ban_window.h"
#include "console/console_walk.h"
#include "console/loopback_walk.h"
#include "console/player_select_dialog.h"
#include "console/qt_wait.h"
#include "console/send_message_dialog.h"
#include "console/state/train_commands.h"
#include "console/train_assign_dialog.h"
#include "dispatch/session_state.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "net/ban_list.h"
#include "net/loopback_client.h"
#include "net/net_package.h"
#include "net/player_menu.h"
#include "net/player_messages.h"
#include "net/players.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"

namespace {

using namespace consolewalk;

// Any warning of Qt ends the program while it lives, as QT_FATAL_WARNINGS
// does: a widget or timer used off its thread warns.
class FatalQtWarnings {
 public:
  FatalQtWarnings() { previous_ = qInstallMessageHandler(Handler); }
  ~FatalQtWarnings() { qInstallMessageHandler(previous_); }

 private:
  static void Handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "Qt: %s\n", message.toLocal8Bit().constData());
    if (type != QtDebugMsg && type != QtInfoMsg) std::abort();
  }
  QtMessageHandler previous_ = nullptr;
};

// Counts the grids' model signals that come on another thread than the GUI thread.
class GridThreadWatch {
 public:
  GridThreadWatch() {
    for (PlayerTableId table : {kQueueTable, kPlayersTable, kDispatchersTable}) {
      PlayerGridModel* model = fPlayers->Model(table);
      auto check = [this] {
        if (QThread::currentThread() != qApp->thread()) ++offGui;
      };
      connections_.push_back(QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, check));
      connections_.push_back(QObject::connect(model, &QAbstractItemModel::dataChanged, check));
    }
  }
  ~GridThreadWatch() {
    for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
  }
  std::atomic<int> offGui{0};

 private:
  std::vector<QMetaObject::Connection> connections_;
};

QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

QStringList Lines(const QListWidget* list) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

QStringList Names(const PlayerGridModel* model) {
  QStringList names;
  for (int row = 0; row < model->DataRowCount(); ++row) names << model->index(row, 1).data().toString();
  return names;
}

QAction* MenuItem(const char* name) { return PlayerMenuItem(name); }

// The player menu's items that are visible, by name, in menu order.
QStringList VisibleItems() {
  QStringList names;
  for (QAction* action : fPult->menuPlayer->actions())
    if (action->isVisible()) names << action->objectName();
  return names;
}

class PlayerWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program_.created);
    ASSERT_NE(fPlayers, nullptr);
    banList.reset();
  }
  void TearDown() override {
    if (fPult->isVisible()) {
      fPult->close();
      EXPECT_EVENTUALLY(fMenu->isVisible(), 5000);
    }
    fPult->menuPlayer->hide();
    RemovePlayers(activePlayers);
    ClearPlayerTables();
    banList.reset();
    driverQueueOpen = 0;
    dispatcherQueueOpen = 0;
  }

  // Test records of the active list, shown in their tables.
  Player* Listed(std::uint32_t id, const char16_t* name, std::uint32_t kind, PlayerTableId table) {
    Player* player = NewPlayerInList(activePlayers);
    player->id = id;
    player->kind = kind;
    player->loggedIn = 1;
    player->isNew = 1;
    SetPlayerName(*player, name);
    PutPlayerRow(table, *player, false);
    return player;
  }
  void Grab(QWidget* window, const char* screenshot) {
    QTest::qWait(50);
    EXPECT_TRUE(window->grab().save(work_.File(screenshot)));
  }

  SamplePrefixCopy prefix_;
  WorkingFolder work_{"player_windows"};
  Program program_;
  DialogAnswerer dialogs_;
};

TEST_F(PlayerWindows, ThePlayersWindowItsButtonsAndTables) {
  TfPlayers* w = fPlayers;
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Участники"));
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(w->btBan->toolTip(), QStringLiteral("Бан-лист"));
  EXPECT_EQ(w->btQueueEnabled->toolTip(), QStringLiteral("Разрешить очередь"));
  EXPECT_EQ(w->btDispQueue->toolTip(), QStringLiteral("Разрешить очередь диспетчеров"));
  EXPECT_EQ(w->btMsgToAll->toolTip(), QStringLiteral("Послать сообщение всем"));
  EXPECT_EQ(w->btShowDisp->toolTip(), QStringLiteral("Показать диспетчеров"));
  EXPECT_EQ(w->Label1->text(), QStringLiteral("Очередь"));
  EXPECT_EQ(w->Label2->text(), QStringLiteral("В игре"));
  EXPECT_EQ(w->Label3->text(), QStringLiteral("Диспетчера"));
  EXPECT_FALSE(w->btBan->isEnabled()) << "no ban list";
  EXPECT_TRUE(w->btQueueEnabled->isChecked());
  EXPECT_FALSE(w->btDispQueue->isChecked());
  EXPECT_FALSE(w->btShowDisp->isChecked());

  // The titles; the id column practically hidden.
  for (QTableView* grid : {w->tblQueue, w->tblPlayers, w->tblDisp}) {
    SCOPED_TRACE(grid->objectName().toStdString());
    QStringList titles;
    for (int c = 0; c < 5; ++c) titles << grid->model()->headerData(c, Qt::Horizontal).toString();
    const QString time = grid == w->tblQueue ? QStringLiteral("В очереди") : QStringLiteral("В игре");
    EXPECT_EQ(titles, (QStringList{QStringLiteral("ID"), QStringLiteral("Никнейм"), QStringLiteral("Адрес"), time,
                                   QStringLiteral("Отклик")}));
    EXPECT_EQ(grid->columnWidth(0), 2);
    EXPECT_EQ(grid->model()->rowCount(), 1) << "the spare row alone";
  }

  fPult->btPlayers->setChecked(true);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  EXPECT_EQ(w->size(), QSize(416, 363));
  EXPECT_FALSE(w->tblDisp->isVisible());
  EXPECT_FALSE(w->Label3->isVisible());
  QTest::mouseClick(w->btShowDisp, Qt::LeftButton);
  EXPECT_EQ(w->size(), QSize(416, 476));
  EXPECT_TRUE(w->tblDisp->isVisible());
  EXPECT_TRUE(w->Label3->isVisible());
  QTest::mouseClick(w->btShowDisp, Qt::LeftButton);
  EXPECT_EQ(w->size(), QSize(416, 363));
  // A dispatcher who logs in shows the table with its button down.
  PlayersWindow().ShowDispatchersTable();
  EXPECT_TRUE(w->btShowDisp->isChecked());
  EXPECT_TRUE(w->tblDisp->isVisible());

  // The queue buttons: the user's presses set the queues, code's do not.
  driverQueueOpen = 1;
  dispatcherQueueOpen = 0;
  QTest::mouseClick(w->btQueueEnabled, Qt::LeftButton);
  EXPECT_EQ(driverQueueOpen.load(), 0);
  w->btQueueEnabled->setChecked(true);
  EXPECT_EQ(driverQueueOpen.load(), 0);
  QTest::mouseClick(w->btDispQueue, Qt::LeftButton);
  EXPECT_EQ(dispatcherQueueOpen.load(), 1);
  QTest::mouseClick(w->btDispQueue, Qt::LeftButton);
  EXPECT_EQ(dispatcherQueueOpen.load(), 0);

  // Hiding the window raises the console's button.
  w->hide();
  EXPECT_FALSE(fPult->btPlayers->isChecked());
}

TEST_F(PlayerWindows, OnlyARightPressOnADataRowOpensTheMenuWithThePlayersItems) {
  CreateSessionSemaphores();
  Player* driver = Listed(1, u"<b>Иван</b>", kPlayerKindDriver, kQueueTable);
  Player* dispatcher = Listed(2, u"Disp", kPlayerKindDispatcher, kDispatchersTable);
  PlayersWindow().RowsChanged();
  fPlayers->btShowDisp->click();
  fPlayers->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fPlayers));
  QTableView* queue = fPlayers->tblQueue;
  ASSERT_EQ(queue->model()->rowCount(), 2);
  // A peer's name as plain text, as the grid's plain cells show it.
  EXPECT_EQ(queue->model()->index(0, 1).data().toString(), QStringLiteral("<b>Иван</b>"));
  EXPECT_EQ(queue->model()->index(0, 0).data().toString(), QStringLiteral("1"));

  EXPECT_FALSE(MenuOpenFor(queue, 1)) << "the spare row";
  RightPress(queue, QPoint(queue->viewport()->width() / 2, queue->viewport()->height() - 2));
  EXPECT_FALSE(fPult->menuPlayer->isVisible()) << "below the rows";
  QTest::mouseClick(queue->viewport(), Qt::LeftButton, {}, RowPoint(queue, 0));
  EXPECT_FALSE(fPult->menuPlayer->isVisible()) << "a left press";
  // The title row is the header: a press there reaches no row.
  QHeaderView* header = queue->horizontalHeader();
  QTest::mousePress(header->viewport(), Qt::RightButton, {}, QPoint(header->sectionViewportPosition(1) + 5, 5));
  EXPECT_FALSE(fPult->menuPlayer->isVisible()) << "the title row";

  // A driver waiting: the train, the kick and the ban.
  ASSERT_TRUE(MenuOpenFor(queue, 0));
  EXPECT_EQ(VisibleItems(),
            (QStringList{QStringLiteral("mnPlAssign"), QStringLiteral("mnPlBan"), QStringLiteral("mnPlDelete"),
                         QStringLiteral("mnPlAssignHelp")}));
  EXPECT_EQ(PlayerMenuPlayerId(), 1u);
  // Ready with a connection: also a message.
  driver->ready = 1;
  driver->socket = 7;
  ASSERT_TRUE(MenuOpenFor(queue, 0));
  EXPECT_TRUE(MenuItem("mnPlSendMsg")->isVisible());

  // A dispatcher not yet in the game is admitted; in the game, train operations ticked by his flag.
  QTableView* dispatchers = fPlayers->tblDisp;
  ASSERT_TRUE(MenuOpenFor(dispatchers, 0));
  EXPECT_EQ(VisibleItems(),
            (QStringList{QStringLiteral("mnPlBan"), QStringLiteral("mnPlDelete"), QStringLiteral("mnPlAdmit")}));
  dispatcher->inGame = 1;
  dispatcher->flags |= kPlayerTrainOpsAllowed;
  ASSERT_TRUE(MenuOpenFor(dispatchers, 0));
  EXPECT_EQ(VisibleItems(), (QStringList{QStringLiteral("mnPlBan"), QStringLiteral("mnPlDelete"),
                                         QStringLiteral("mnPlAllowTrainOp")}));
  EXPECT_TRUE(MenuItem("mnPlAllowTrainOp")->isChecked());
  // Choosing the item toggles his flag (no server: nothing is sent).
  Choose("mnPlAllowTrainOp");
  EXPECT_EQ(dispatcher->flags & kPlayerTrainOpsAllowed, 0u);
  ASSERT_TRUE(MenuOpenFor(dispatchers, 0));
  EXPECT_FALSE(MenuItem("mnPlAllowTrainOp")->isChecked());
  fPult->menuPlayer->hide();

  // Rows of an id in no table: nothing changes.
  RemovePlayerRows(9);
  PlayersWindow().RowsChanged();
  EXPECT_EQ(Names(fPlayers->Model(kQueueTable)), QStringList{QStringLiteral("<b>Иван</b>")});
  EXPECT_EQ(Names(fPlayers->Model(kDispatchersTable)), QStringList{QStringLiteral("Disp")});
}

TEST_F(PlayerWindows, RowsRemovedOnAnotherThreadReachTheGridsOnTheGuiThreadOnly) {
  CreateSessionSemaphores();
  Listed(1, u"A", kPlayerKindDriver, kQueueTable);
  Listed(2, u"B", kPlayerKindDriver, kQueueTable);
  Listed(3, u"C", kPlayerKindDispatcher, kDispatchersTable);
  PlayersWindow().RowsChanged();
  fPlayers->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fPlayers));
  fPlayers->tblQueue->selectRow(1);
  ASSERT_EQ(Names(fPlayers->Model(kQueueTable)), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

  // A time column rewritten that the grid has not shown yet.
  playerTables.tables[kQueueTable][1].cells[4] = u"0:00:07";

  FatalQtWarnings fatal;
  GridThreadWatch watch;
  // As the server thread removes a kicked player: under the player
  // semaphore, which the GUI thread's tick waits for, and without waiting.
  std::future<void> removal = std::async(std::launch::async, [] {
    PlayerListLock players;
    RemovePlayerRows(1);
    RemovePlayerRows(3);
    PlayersWindow().RowsChanged();
    PlayersWindow().SetBanButtonEnabled(true);
  });
  ASSERT_EQ(removal.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  removal.get();
  EXPECT_EQ(Names(fPlayers->Model(kQueueTable)), (QStringList{QStringLiteral("A"), QStringLiteral("B")}))
      << "the grids change on the GUI thread";
  EXPECT_TRUE(fPlayers->Model(kQueueTable)->index(1, 4).data().toString().isEmpty());
  EXPECT_FALSE(fPlayers->btBan->isEnabled());
  EXPECT_EVENTUALLY(Names(fPlayers->Model(kQueueTable)) == QStringList{QStringLiteral("B")}, 3000);
  EXPECT_EQ(fPlayers->Model(kQueueTable)->index(0, 4).data().toString(), QStringLiteral("0:00:07"));
  EXPECT_EVENTUALLY(Names(fPlayers->Model(kDispatchersTable)).isEmpty(), 3000);
  EXPECT_TRUE(fPlayers->btBan->isEnabled());
  EXPECT_EQ(watch.offGui.load(), 0);
  // The selection stayed with its player.
  const QModelIndexList selected = fPlayers->tblQueue->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.first().row(), 0);
}

TEST_F(PlayerWindows, TheBanWindowListsTheAddressesAndDeletesTheSelected) {
  BanAddress(0x0100000A);  // 10.0.0.1
  BanAddress(0x1401A8C0);  // 192.168.1.20
  BanAddress(0x0300007F);  // 127.0.0.3
  fPlayers->SessionStarted();
  ASSERT_TRUE(fPlayers->btBan->isEnabled());
  fPlayers->show();
  QTest::mouseClick(fPlayers->btBan, Qt::LeftButton);
  TfBan* ban = fBan;
  ASSERT_TRUE(ban->isVisible());
  EXPECT_EQ(ban->windowTitle(), QStringLiteral("Бан-лист"));
  EXPECT_TRUE(ban->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(ban->btDelete->text(), QStringLiteral("Удалить"));
  EXPECT_EQ(Lines(ban->lbBan),
            (QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("192.168.1.20"), QStringLiteral("127.0.0.3")}));
  Grab(ban, "ban_window.png");

  ban->lbBan->item(0)->setSelected(true);
  ban->lbBan->item(2)->setSelected(true);
  QTest::mouseClick(ban->btDelete, Qt::LeftButton);
  EXPECT_EQ(Lines(ban->lbBan), QStringList{QStringLiteral("192.168.1.20")});
  EXPECT_FALSE(AddressBanned(0x0100000A));
  EXPECT_TRUE(AddressBanned(0x1401A8C0));
  EXPECT_TRUE(fPlayers->btBan->isEnabled());

  // Shown again, it lists the list as it is; deleting the last disables the button.
  ban->hide();
  ban->show();
  ASSERT_EQ(ban->lbBan->count(), 1);
  ban->lbBan->item(0)->setSelected(true);
  QTest::mouseClick(ban->btDelete, Qt::LeftButton);
  EXPECT_EQ(ban->lbBan->count(), 0);
  EXPECT_FALSE(BanListPresent());
  EXPECT_FALSE(fPlayers->btBan->isEnabled());
  // Delete again with the window open: nothing.
  QTest::mouseClick(ban->btDelete, Qt::LeftButton);
  EXPECT_FALSE(BanListPresent());
  ban->hide();
}

TEST_F(PlayerWindows, TheMessageDialogNamesItsRecipientSendsOnlyATextAndHoldsItToTheFrame) {
  fPlayers->show();
  QTest::mouseClick(fPlayers->btMsgToAll, Qt::LeftButton);
  TfSendMsg* msg = fSendMsg;
  ASSERT_TRUE(msg->isVisible());
  EXPECT_EQ(msg->windowTitle(), QStringLiteral("Отправить сообщение"));
  EXPECT_EQ(msg->Label1->text(), QStringLiteral("Получатель"));
  EXPECT_TRUE(msg->Label1->font().bold());
  EXPECT_EQ(msg->Label2->text(), QStringLiteral("Все"));
  EXPECT_EQ(msg->Label2->textFormat(), Qt::PlainText);
  EXPECT_EQ(msg->Target(), 0u);
  EXPECT_EQ(msg->btSend->text(), QStringLiteral("Отправить"));

  // An empty text sends nothing and the dialog stays.
  QTest::mouseClick(msg->btSend, Qt::LeftButton);
  EXPECT_TRUE(msg->isVisible());

  // Lines go as CR LF; the text stays within the units its message may hold.
  TypeText(msg->mmMsg, QStringLiteral("Привет"));
  QTest::keyClick(msg->mmMsg, Qt::Key_Return);
  TypeText(msg->mmMsg, QStringLiteral("x"));
  EXPECT_EQ(msg->MessageText(), u"Привет\r\nx");
  msg->mmMsg->clear();
  msg->mmMsg->insertPlainText(QString(6000, QLatin1Char('a')));
  EXPECT_EQ(msg->MessageText().size(), kMaxChatUnits);
  msg->mmMsg->clear();
  msg->mmMsg->insertPlainText(QString(static_cast<qsizetype>(kMaxChatUnits) - 1, QLatin1Char('a')));
  QTest::keyClick(msg->mmMsg, Qt::Key_Return);
  EXPECT_EQ(msg->MessageText().size(), kMaxChatUnits - 1) << "a line break is two units";
  // Pasted in the middle, the end of what was pasted goes.
  msg->mmMsg->clear();
  msg->mmMsg->insertPlainText(QStringLiteral("<") + QString(static_cast<qsizetype>(kMaxChatUnits) - 4, QLatin1Char('a')) +
                              QStringLiteral(">"));
  QTextCursor cursor = msg->mmMsg->textCursor();
  cursor.setPosition(1);
  msg->mmMsg->setTextCursor(cursor);
  msg->mmMsg->insertPlainText(QStringLiteral("bcd"));
  const std::u16string held = msg->MessageText();
  EXPECT_EQ(held.size(), kMaxChatUnits);
  EXPECT_EQ(held.substr(0, 4), u"<bca");
  EXPECT_EQ(held.back(), u'>');

  // The player menu's form: his name as he gave it; shown again, the memo is empty.
  msg->hide();
  PlayersWindow().ShowSendMessage(5, u"<i>Петя</i>");
  ASSERT_TRUE(msg->isVisible());
  EXPECT_EQ(msg->Target(), 5u);
  EXPECT_EQ(msg->Label2->text(), QStringLiteral("<i>Петя</i>"));
  EXPECT_TRUE(msg->mmMsg->toPlainText().isEmpty());
  // A text is sent (nowhere, without a server) and the dialog goes.
  TypeText(msg->mmMsg, QStringLiteral("hi"));
  QTest::mouseClick(msg->btSend, Qt::LeftButton);
  EXPECT_FALSE(msg->isVisible());
}

TEST_F(PlayerWindows, ThePlayerSelectorAsTheMenuShowsIt) {
  TfPlSelect* select = fPlSelect;
  EXPECT_EQ(select->windowTitle(), QStringLiteral("Выбор игрока"));
  EXPECT_TRUE(select->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(Items(select->cbPlayers), QStringList{QStringLiteral("[НЕТ]")});
  EXPECT_EQ(select->btOK->text(), QStringLiteral("Выбрать"));
  EXPECT_TRUE(select->btOK->font().bold());
  fPlayers->show();

  struct Case {
    const char* what;
    PlayerDialogChoice players;
    std::function<void()> user;
    std::int32_t result;
  };
  const PlayerDialogChoice alone{{u"[НЕТ]"}, 0};
  const PlayerDialogChoice several{{u"[НЕТ]", u"Иван [2]", u"Петя"}, 2};
  const Case cases[] = {
      {"nobody else: none", alone, [select] { QTest::mouseClick(select->btOK, Qt::LeftButton); }, 0},
      {"Escape cancels", several, [select] { QTest::keyClick(select->cbPlayers, Qt::Key_Escape); }, -1},
      {"the helped player chosen", several, [select] { QTest::mouseClick(select->btOK, Qt::LeftButton); }, 2},
      {"the user's choice",
       several,
       [select] {
         select->cbPlayers->setCurrentIndex(1);
         emit select->cbPlayers->activated(1);
         QTest::mouseClick(select->btOK, Qt::LeftButton);
       },
       1},
      {"a choice from code runs no handler",
       several,
       [select] {
         select->cbPlayers->setCurrentIndex(0);
         QTest::mouseClick(select->btOK, Qt::LeftButton);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool shown = false;
    QTimer::singleShot(50, select, [&] {
      shown = select->isVisible();
      if (c.players.items.size() == 3) {
        EXPECT_EQ(Items(select->cbPlayers),
                  (QStringList{QStringLiteral("[НЕТ]"), QStringLiteral("Иван [2]"), QStringLiteral("Петя")}));
        if (c.result == 2 && c.what[0] == 't') Grab(select, "player_select_dialog.png");
      }
      c.user();
    });
    EXPECT_EQ(PlayersWindow().ChoosePlayer(c.players), c.result);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(select->isVisible());
  }
}

TEST_F(PlayerWindows, TheTrainAssignDialogClosesWithOkOnlyWithATrain) {
  TfTrAssign* assign = fTrAssign;
  EXPECT_EQ(assign->windowTitle(), QStringLiteral("Назначение поезда"));
  EXPECT_EQ(assign->Label1->text(), QStringLiteral("Поезд"));
  EXPECT_EQ(assign->btOk->text(), QStringLiteral("ОК"));
  EXPECT_EQ(assign->btCancel->text(), QStringLiteral("Отмена"));
  const PlayerDialogChoice free{{u"1:10", u"2:20 \"Express\""}, -1};
  const PlayerDialogChoice his{{u"1:10", u"2:20 \"Express\""}, 1};

  // No train chosen for him: OK leaves the dialog open, Cancel closes it.
  bool stayed = false;
  int current = 0;
  QTimer::singleShot(50, assign, [&] {
    current = assign->cbTrain->currentIndex();
    QTest::mouseClick(assign->btOk, Qt::LeftButton);
    stayed = assign->isVisible();
    QTest::mouseClick(assign->btCancel, Qt::LeftButton);
  });
  EXPECT_EQ(PlayersWindow().ChooseTrain(free), -1);
  EXPECT_EQ(current, -1) << "no train chosen for the user";
  EXPECT_TRUE(stayed);
  // His own train chosen at first; the user's choice goes back with OK.
  QTimer::singleShot(50, assign, [&] {
    current = assign->cbTrain->currentIndex();
    assign->cbTrain->setCurrentIndex(0);
    QTest::mouseClick(assign->btOk, Qt::LeftButton);
  });
  EXPECT_EQ(PlayersWindow().ChooseTrain(his), 0);
  EXPECT_EQ(current, 1);
  // Escape cancels.
  QTimer::singleShot(50, assign, [&] { QTest::keyClick(assign->cbTrain, Qt::Key_Escape); });
  EXPECT_EQ(PlayersWindow().ChooseTrain(his), -1);
}

TEST_F(PlayerWindows, EverySessionStartsWithTheDriverQueueOpenAndTheServerOff) {
  fMenu->edPort->setText(QString::number(loopback::FreePort()));
  ASSERT_NE(StartSampleSession(), nullptr);
  QTest::mouseClick(fPult->btPlayers, Qt::LeftButton);
  ASSERT_TRUE(fPlayers->isVisible());
  QTest::mouseClick(fPlayers->btQueueEnabled, Qt::LeftButton);
  QTest::mouseClick(fPlayers->btDispQueue, Qt::LeftButton);
  EXPECT_EQ(driverQueueOpen.load(), 0);
  EXPECT_EQ(dispatcherQueueOpen.load(), 1);
  QTest::mouseClick(fPult->btTurnServOn, Qt::LeftButton);
  ASSERT_EQ(serverOn.load(), 1);
  EXPECT_FALSE(fPult->btOpenAll->isEnabled());
  // The session closes with the server on.
  fPult->close();
  ASSERT_EVENTUALLY(fMenu->isVisible(), 5000);
  EXPECT_FALSE(fPlayers->isVisible());
  EXPECT_FALSE(fPult->btPlayers->isChecked());

  ASSERT_NE(StartSampleSession(), nullptr);
  EXPECT_TRUE(fPlayers->btQueueEnabled->isChecked());
  EXPECT_FALSE(fPlayers->btDispQueue->isChecked());
  EXPECT_EQ(driverQueueOpen.load(), 1);
  EXPECT_EQ(dispatcherQueueOpen.load(), 0);
  EXPECT_TRUE(fPult->btOpenAll->isEnabled()) << "the server is off";
  EXPECT_FALSE(fPult->btTurnServOn->isChecked());
}

// The operator's work over loopback, from the windows and the menus alone.
class PlayersOverLoopback : public PlayerWindows {
 protected:
  void SetUp() override {
    PlayerWindows::SetUp();
    port_ = StartSampleSessionWithServer();
    ASSERT_NE(port_, 0);
    QTest::mouseClick(fPult->btPlayers, Qt::LeftButton);
    ASSERT_TRUE(fPlayers->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fPlayers));
  }
  std::unique_ptr<loopback::Client> LogIn(std::uint16_t kind, std::u16string_view name) {
    return consolewalk::LogIn(port_, kind, name);
  }
  static std::u16string ChatText(const loopback::Frame& frame) {
    loopback::BodyReader body(frame.body);
    const std::uint32_t n = body.U32();
    std::u16string text = body.Units(n);
    return text;
  }

  std::uint16_t port_ = 0;
};

TEST_F(PlayersOverLoopback, TheOperatorAdmitsMessagesAssignsKicksAndBans) {
  MultTrain* express = TrainOnTrack(u"Sample Express", 12, 300);
  MultTrain* goods = TrainOnTrack(u"Sample Goods", 34, 900);
  ASSERT_TRUE(express != nullptr && goods != nullptr);
  TfPlayers* w = fPlayers;

  // A driver logs in: his row comes into the queue, with his address.
  std::unique_ptr<loopback::Client> driver = LogIn(loopback::kDriverLogin, u"Иван");
  ASSERT_EVENTUALLY(w->Model(kQueueTable)->DataRowCount() == 1, 5000);
  EXPECT_EQ(Names(w->Model(kQueueTable)), QStringList{QStringLiteral("Иван")});
  EXPECT_TRUE(w->Model(kQueueTable)->index(0, 2).data().toString().startsWith(QStringLiteral("127.0.0.1:")));

  // A dispatcher logs in once the operator opens his queue; his table shows itself.
  QTest::mouseClick(w->btDispQueue, Qt::LeftButton);
  std::unique_ptr<loopback::Client> dispatcher = LogIn(loopback::kDispatcherLogin, u"Disp");
  ASSERT_EVENTUALLY(w->Model(kDispatchersTable)->DataRowCount() == 1, 5000);
  EXPECT_TRUE(w->btShowDisp->isChecked());
  EXPECT_TRUE(w->tblDisp->isVisible());
  // The operator admits the dispatcher from the menu: the startup data follows.
  ASSERT_TRUE(MenuOpenFor(w->tblDisp, 0));
  Choose("mnPlAdmit");
  ASSERT_TRUE(dispatcher->ReadFrameOfType(0x4608, 5000, Pumping()).has_value());

  // A driver is admitted with a train: the operator assigns him the express.
  QStringList offered;
  int preselected = 0;
  ASSERT_NO_FATAL_FAILURE(AssignTrainFromMenu(w->tblQueue, 0, 0, [&] {
    offered = Items(fTrAssign->cbTrain);
    preselected = fTrAssign->cbTrain->currentIndex();
    Grab(fTrAssign, "train_assign_dialog.png");
  }));
  const QString expressItem = QString::number(express->id) + QStringLiteral(":12");
  EXPECT_EQ(offered, (QStringList{expressItem, QString::number(goods->id) + QStringLiteral(":34")}));
  EXPECT_EQ(preselected, -1);
  const std::optional<loopback::Frame> gets = driver->ReadFrameOfType(0x4601, 5000, Pumping());
  ASSERT_TRUE(gets.has_value());
  EXPECT_EQ(loopback::BodyReader(gets->body).U32(), express->id);
  EXPECT_EQ(express->driver != nullptr, true);
  // He asks for the startup data and comes into the game.
  ASSERT_TRUE(driver->SendFrame(0x4608, {}));
  ASSERT_TRUE(driver->ReadFrameOfType(0x4608, 5000, Pumping()).has_value());
  ASSERT_EVENTUALLY(w->Model(kPlayersTable)->DataRowCount() == 1, 5000);
  EXPECT_EQ(w->Model(kQueueTable)->DataRowCount(), 0);

  // A message to him from his menu, once he is ready.
  ASSERT_EVENTUALLY(MenuOpenFor(w->tblPlayers, 0) && MenuItem("mnPlSendMsg")->isVisible(), 5000);
  Choose("mnPlSendMsg");
  ASSERT_TRUE(fSendMsg->isVisible());
  EXPECT_EQ(fSendMsg->Label2->text(), QStringLiteral("Иван"));
  TypeText(fSendMsg->mmMsg, QStringLiteral("Путь свободен"));
  Grab(fSendMsg, "send_message_dialog.png");
  QTest::mouseClick(fSendMsg->btSend, Qt::LeftButton);
  EXPECT_FALSE(fSendMsg->isVisible());
  std::optional<loopback::Frame> chat = driver->ReadFrameOfType(0x4611, 5000, Pumping());
  ASSERT_TRUE(chat.has_value());
  EXPECT_EQ(ChatText(*chat), u"Путь свободен");
  // The train menu's message goes to the train's driver through the same dialog.
  ShowTrainMenuById(express->id);
  ASSERT_EVENTUALLY(fPult->menuTrain->isVisible(), 2000);
  QAction* trainMessage = fPult->menuTrain->findChild<QAction*>(QStringLiteral("mnTrainSendMsg"));
  ASSERT_TRUE(trainMessage != nullptr && trainMessage->isVisible());
  QTest::mouseClick(fPult->menuTrain, Qt::LeftButton, {}, fPult->menuTrain->actionGeometry(trainMessage).center());
  ASSERT_TRUE(fSendMsg->isVisible());
  EXPECT_EQ(fSendMsg->Label2->text(), QStringLiteral("Иван"));
  EXPECT_NE(fSendMsg->Target(), 0u);
  EXPECT_TRUE(fSendMsg->mmMsg->toPlainText().isEmpty());
  TypeText(fSendMsg->mmMsg, QStringLiteral("Поезд 12"));
  QTest::mouseClick(fSendMsg->btSend, Qt::LeftButton);
  chat = driver->ReadFrameOfType(0x4611, 5000, Pumping());
  ASSERT_TRUE(chat.has_value());
  EXPECT_EQ(ChatText(*chat), u"Поезд 12");
  // And one to everybody: both receive it.
  QTest::mouseClick(w->btMsgToAll, Qt::LeftButton);
  EXPECT_EQ(fSendMsg->Label2->text(), QStringLiteral("Все"));
  TypeText(fSendMsg->mmMsg, QStringLiteral("Всем"));
  QTest::mouseClick(fSendMsg->btSend, Qt::LeftButton);
  for (loopback::Client* client : {driver.get(), dispatcher.get()}) {
    chat = client->ReadFrameOfType(0x4611, 5000, Pumping());
    ASSERT_TRUE(chat.has_value());
    EXPECT_EQ(ChatText(*chat), u"Всем");
  }

  // The operator gives him the goods train too; his express is chosen at first.
  ASSERT_NO_FATAL_FAILURE(
      AssignTrainFromMenu(w->tblPlayers, 0, 1, [&] { preselected = fTrAssign->cbTrain->currentIndex(); }));
  EXPECT_EQ(preselected, 0);
  const std::optional<loopback::Frame> second = driver->ReadFrameOfType(0x4601, 5000, Pumping());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(loopback::BodyReader(second->body).U32(), goods->id);
  EXPECT_EQ(goods->driver, express->driver);

  QTest::qWait(600);  // the times of the rows are written
  Grab(w, "players_window.png");

  {
    // The removals come from the server thread, with Qt's warnings fatal.
    FatalQtWarnings fatal;
    GridThreadWatch watch;
    // Kicked: he is in the game, so the operator is asked first.
    ASSERT_TRUE(MenuOpenFor(w->tblPlayers, 0));
    dialogs_.texts.clear();
    Choose("mnPlDelete");
    EXPECT_EQ(dialogs_.texts, std::vector<QString>{QStringLiteral("Удалить игрока?")});
    EXPECT_TRUE(driver->ClosedByServer(5000, Pumping()));
    EXPECT_EVENTUALLY(w->Model(kPlayersTable)->DataRowCount() == 0, 5000);
    EXPECT_EQ(express->driver, nullptr) << "his trains lose their driver";
    EXPECT_EQ(goods->driver, nullptr);

    // He comes back and is banned: the connection closes and the ban list shows him.
    driver = LogIn(loopback::kDriverLogin, u"Иван");
    ASSERT_EVENTUALLY(w->Model(kQueueTable)->DataRowCount() == 1, 5000);
    ASSERT_TRUE(MenuOpenFor(w->tblQueue, 0));
    dialogs_.texts.clear();
    Choose("mnPlBan");
    EXPECT_EQ(dialogs_.texts, std::vector<QString>{QStringLiteral("Забанить игрока?")});
    EXPECT_TRUE(driver->ClosedByServer(5000, Pumping()));
    EXPECT_EVENTUALLY(w->Model(kQueueTable)->DataRowCount() == 0, 5000);
    EXPECT_EQ(watch.offGui.load(), 0);
  }
  EXPECT_TRUE(w->btBan->isEnabled());
  QTest::mouseClick(w->btBan, Qt::LeftButton);
  ASSERT_TRUE(fBan->isVisible());
  EXPECT_EQ(Lines(fBan->lbBan), QStringList{QStringLiteral("127.0.0.1")});
  // Banned, he cannot come back.
  {
    loopback::Client again(port_);
    EXPECT_TRUE(again.ClosedByServer(5000, Pumping()));
  }

  // Deleting every entry empties the list.
  fBan->lbBan->selectAll();
  QTest::mouseClick(fBan->btDelete, Qt::LeftButton);
  EXPECT_EQ(fBan->lbBan->count(), 0);
  EXPECT_FALSE(BanListPresent());
  EXPECT_FALSE(w->btBan->isEnabled());
  fBan->hide();

  // The dispatcher is in the game: the server stays on until he goes.
  EXPECT_EQ(w->Model(kDispatchersTable)->DataRowCount(), 1);
  dispatcher->Close();
}

}  // namespace
