// The console form on its own: its toolbar rows at every size from the least
// up, what its show work does on the form's own shows only, and the GID button.
#include "console/console_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QShowEvent>
#include <QTest>
#include <QToolButton>
#include <QtTest/qtestspontaneevent.h>

#include "console/console_picking.h"
#include "console/events_window.h"
#include "dispatch/train_graph_log.h"
#include "console/application.h"
#include "route/msts/route_context.h"
#include "support/test_support.h"

namespace {

// Every visible button lies whole inside the form and above BackPanel, none
// over another or over the time; BackPanel keeps its side and bottom
// distances and, where the rows fit above it, its place 84 pixels down.
void ExpectToolbarAbovePanel(TfPult& pult, const char* title) {
  SCOPED_TRACE(title);
  SCOPED_TRACE(testing::Message() << pult.width() << " x " << pult.height());
  const QRect back = pult.BackPanel->geometry();
  std::vector<QRect> taken{pult.Label1->geometry().translated(pult.Label1->parentWidget()->pos()),
                           pult.labTime->geometry().translated(pult.labTime->parentWidget()->pos())};
  int rowsBottom = 0;
  for (QToolButton* b : pult.findChildren<QToolButton*>()) {
    if (!b->isVisible()) continue;
    const QRect r = b->geometry().translated(b->parentWidget()->pos());
    EXPECT_TRUE(pult.rect().contains(r)) << b->objectName().toStdString();
    EXPECT_LE(r.bottom(), back.top()) << b->objectName().toStdString() << " is covered by the panel";
    for (const QRect& other : taken) EXPECT_FALSE(r.intersects(other)) << b->objectName().toStdString();
    taken.push_back(r);
    rowsBottom = std::max(rowsBottom, r.bottom());
  }
  EXPECT_EQ(back.left(), 11);
  EXPECT_EQ(back.width(), pult.width() - 22);
  EXPECT_EQ(back.bottom(), pult.height() - 12);
  EXPECT_GT(back.height(), 100) << "room for the map";
  if (rowsBottom < 84) {
    EXPECT_EQ(back.top(), 84);
  }
}

TEST(ConsoleForm, EveryToolbarButtonStaysVisibleAboveThePanelAtEverySize) {
  TfPult pult;
  pult.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pult));
  const QSize sizes[] = {{500, 380}, {640, 480}, {800, 600}, {1024, 768}, {1100, 800}, {1600, 1000}};
  for (const QSize& size : sizes) {
    pult.resize(size);
    QApplication::processEvents();
    ASSERT_EQ(pult.size(), size);
    ExpectToolbarAbovePanel(pult, "toolbar");
  }
  // An edit mode's three buttons join the rows.
  for (QToolButton* b : {pult.btCancel, pult.btSave, pult.btStartTr}) b->show();
  for (const QSize& size : {sizes[0], sizes[2]}) {
    pult.resize(size);
    QApplication::processEvents();
    ExpectToolbarAbovePanel(pult, "with the edit mode's buttons");
  }
  // Below the least size the form stays at it.
  pult.resize(300, 200);
  QApplication::processEvents();
  EXPECT_EQ(pult.size(), QSize(500, 380));
}

// Restoring the console from minimised is a spontaneous show: the pick lock
// and a pending event alert stay. A show of the form's own clears them.
TEST(ConsoleForm, RestoringFromMinimisedKeepsThePickLockAndTheEventAlert) {
  TfPult pult;
  pult.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pult));
  pickLock = 1;
  eventAlertLevel = 2;
  QShowEvent restored;
  QSpontaneKeyEvent::setSpontaneous(&restored);
  QApplication::instance()->notify(&pult, &restored);
  EXPECT_EQ(pickLock, 1);
  EXPECT_EQ(eventAlertLevel, 2);

  pult.hide();
  pult.show();
  EXPECT_EQ(pickLock, 0);
  EXPECT_EQ(eventAlertLevel, 0);
}

// "Запись ГИД" down opens the log of the open route, up closes its file and
// keeps the writer.
TEST(ConsoleForm, TheGidButtonSwitchesTheTrainGraphLog) {
  testsupport::TempDir work;
  testsupport::ScopedCurrentPath workingFolder(work.path());
  RouteFileNames* names = new RouteFileNames;
  names->routeId = u"sampleline";
  routeContext = new RouteContext;
  routeContext->names = names;
  TfPult pult;
  pult.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pult));
  EXPECT_EQ(pult.btWriteGID->text(), QStringLiteral("Запись ГИД"));
  EXPECT_FALSE(pult.btWriteGID->isChecked());

  QTest::mouseClick(pult.btWriteGID, Qt::LeftButton);
  EXPECT_TRUE(pult.btWriteGID->isChecked());
  EXPECT_TRUE(GidLoggingOn());
  EXPECT_TRUE(GidLogThreadRunning());
  QTest::mouseClick(pult.btWriteGID, Qt::LeftButton);
  EXPECT_FALSE(pult.btWriteGID->isChecked());
  EXPECT_FALSE(GidLoggingOn());
  EXPECT_TRUE(GidLogThreadRunning());
  StopGidLogThread();

  std::vector<std::filesystem::path> logs;
  for (const auto& entry : std::filesystem::directory_iterator(work.path() / "Log")) logs.push_back(entry.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(testsupport::ReadBytes(logs[0]), (std::vector<std::uint8_t>{0x00, 0x45, 0x64, 0x00, 0xE4, 0x01}));
  DestroyRouteContext(routeContext, true);
  routeContext = nullptr;
}

// The events button shows the events window exactly while it is down and
// clears the alert; the window's own close puts it up. An alert raised while
// the window is hidden blinks the caption by its level on the heartbeat,
// green for about ten seconds at level 1; raised while it is visible, it
// leaves the button alone.
TEST(ConsoleForm, TheEventsButtonAndItsBlink) {
  TfPult pult;
  TfrmEvents events;
  frmEvents = &events;
  pult.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pult));
  auto colour = [&pult] { return pult.btEvents->styleSheet(); };
  EXPECT_EQ(pult.btEvents->text(), QStringLiteral("!"));
  EXPECT_EQ(pult.btEvents->toolTip(), QStringLiteral("События"));

  pult.RaiseEventAlert(2);
  EXPECT_EQ(eventAlertLevel, 2);
  QTest::mouseClick(pult.btEvents, Qt::LeftButton);
  EXPECT_TRUE(events.isVisible());
  EXPECT_EQ(eventAlertLevel, 0);
  EXPECT_TRUE(colour().contains(QStringLiteral("black")));
  pult.RaiseEventAlert(3);
  EXPECT_EQ(eventAlertLevel, 0);
  events.close();
  EXPECT_FALSE(pult.btEvents->isChecked());
  QTest::mouseClick(pult.btEvents, Qt::LeftButton);
  EXPECT_TRUE(events.isVisible());
  QTest::mouseClick(pult.btEvents, Qt::LeftButton);
  EXPECT_FALSE(events.isVisible());

  pult.RaiseEventAlert(3);
  pult.RaiseEventAlert(2);
  EXPECT_EQ(eventAlertLevel, 3);
  pult.MainTimerTimer();
  EXPECT_TRUE(colour().contains(QStringLiteral("red")));
  pult.MainTimerTimer();
  EXPECT_TRUE(colour().contains(QStringLiteral("black")));
  EXPECT_EQ(eventAlertLevel, 3);  // the higher levels blink until the window is opened

  eventAlertLevel = 0;
  pult.MainTimerTimer();
  EXPECT_EQ(eventAlertBlink, 0);
  pult.RaiseEventAlert(1);
  for (int beat = 1; beat <= 20; ++beat) {
    pult.MainTimerTimer();
    EXPECT_TRUE(colour().contains(beat % 2 == 1 ? QStringLiteral("green") : QStringLiteral("black"))) << beat;
  }
  EXPECT_EQ(eventAlertLevel, 1);
  pult.MainTimerTimer();
  EXPECT_EQ(eventAlertLevel, 0);
  pult.MainTimerTimer();
  EXPECT_TRUE(colour().contains(QStringLiteral("green")));
  EXPECT_EQ(eventAlertBlink, 0);
  frmEvents = nullptr;
}

}  // namespace
