// Helpers of the console walks in which players talk to the console's own
// server over loopback: the session started with the server on, drivers'
// trains on the sample line, a player's login, and the player menu of the
// players window as the operator uses it (a right press on a row, an item
// chosen, a train assigned through the assign dialog).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "console/console_form.h"
#include "console/console_walk.h"
#include "console/players_window.h"
#include "console/start_dialog.h"
#include "console/train_assign_dialog.h"
#include "dispatch/session_state.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "net/loopback_client.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"

namespace consolewalk {

// Reads of the players' clients run the console's event loop while they wait.
inline loopback::Pump Pumping() {
  return [] { QApplication::processEvents(QEventLoop::AllEvents, 5); };
}

// The sample session started with the server on at a free port, its port;
// 0 when either failed. The bell that a login rings is put into the working
// folder first, so that playing it warns of nothing.
inline std::uint16_t StartSampleSessionWithServer() {
  for (const char* sound : {"doorbell.wav", "Ring.wav"})
    fs::copy_file(fs::path(QEL_WORKDIR) / sound, fs::current_path() / sound, fs::copy_options::overwrite_existing);
  const std::uint16_t port = loopback::FreePort();
  fMenu->edPort->setText(QString::number(port));
  if (StartSampleSession() == nullptr) return 0;
  QTest::mouseClick(fPult->btTurnServOn, Qt::LeftButton);
  return serverOn.load() == 1 ? port : 0;
}

// A drivers' train of the consist standing on the main line, its tail at nodeOffset.
inline MultTrain* TrainOnTrack(const char16_t* consist, std::uint32_t number, float nodeOffset) {
  MultTrain* train = AddTrainFromConsist(consist, kTrainPlayer, 1, kTrainCold, number, u"");
  EXPECT_NE(train, nullptr);
  if (train == nullptr) return nullptr;
  TrackPosition tail;
  tail.node = &trackNodes.at(1);
  tail.nodeOffset = nodeOffset;
  EXPECT_TRUE(RebaseTrackPosition(tail));
  EXPECT_TRUE(TrainPlaceAtReset(*train, tail));
  EXPECT_TRUE(TrainPutOnTrack(*train));
  return train;
}

// A player logged in at the port, the login reply read.
inline std::unique_ptr<loopback::Client> LogIn(std::uint16_t port, std::uint16_t kind, std::u16string_view name) {
  auto client = std::make_unique<loopback::Client>(port);
  EXPECT_TRUE(client->Login(kind, name));
  EXPECT_TRUE(client->ReadLoginReply(5000, Pumping()).has_value());
  return client;
}

inline QAction* PlayerMenuItem(const char* name) {
  return fPult->menuPlayer->findChild<QAction*>(QString::fromLatin1(name));
}

// A right press on a grid at a point; on a row's cell (the data row, column 1).
inline void RightPress(QTableView* grid, QPoint at) {
  fPult->menuPlayer->hide();
  QTest::mousePress(grid->viewport(), Qt::RightButton, {}, at);
  QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, at);
}
inline QPoint RowPoint(QTableView* grid, int row) { return grid->visualRect(grid->model()->index(row, 1)).center(); }
inline bool MenuOpenFor(QTableView* grid, int row) {
  RightPress(grid, RowPoint(grid, row));
  return fPult->menuPlayer->isVisible();
}

// The user picks the item from the open player menu.
inline void Choose(const char* item) {
  QMenu* menu = fPult->menuPlayer;
  ASSERT_TRUE(menu->isVisible());
  QAction* action = PlayerMenuItem(item);
  ASSERT_TRUE(action != nullptr && action->isVisible()) << item;
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// The player of a grid's row given the train of the assign dialog's item
// from his menu; seen looks at the dialog before its OK.
inline void AssignTrainFromMenu(QTableView* grid, int row, int item, std::function<void()> seen = {}) {
  ASSERT_TRUE(MenuOpenFor(grid, row));
  QTimer::singleShot(100, fTrAssign, [item, seen = std::move(seen)] {
    if (seen) seen();
    fTrAssign->cbTrain->setCurrentIndex(item);
    QTest::mouseClick(fTrAssign->btOk, Qt::LeftButton);
  });
  Choose("mnPlAssign");
}

}  // namespace consolewalk
