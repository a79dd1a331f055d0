// The log window: lines as they stand with the time in front only when one
// is given, 8-bit text in the system's code page, the local time, the clear
// button, the console link's lines (from any thread) and its show; the
// trains' status report window with the newer report on top. A screenshot
// of the log is kept in artefacts/.
#include "console/log_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <thread>

#include "console/application.h"
#include "console/qt_console_link.h"
#include "console/qt_wait.h"
#include "dispatch/game_clock.h"
#include "platform/local_time.h"
#include "console/console_test_panel.h"
#include "support/test_support.h"

namespace {

QString LastLine(const TfLog& log) {
  const QStringList lines = log.mmLog->toPlainText().split(QLatin1Char('\n'));
  return lines.back();
}

platform::LocalDateTime localNow;
platform::LocalDateTime FakeLocalNow() { return localNow; }

TEST(LogWindow, LinesWithAndWithoutTheTime) {
  TfLog log;
  EXPECT_EQ(log.windowTitle(), QStringLiteral("Лог событий"));
  EXPECT_EQ(log.objectName(), QStringLiteral("fLog"));
  EXPECT_TRUE(log.mmLog->isReadOnly());
  EXPECT_EQ(log.btClear->text(), QStringLiteral("Очистить"));

  LogAdd(&log, 3725, "x");
  EXPECT_EQ(LastLine(log), QStringLiteral("[01:02:05] x"));
  LogAdd(&log, 0, "bare");
  EXPECT_EQ(LastLine(log), QStringLiteral("bare"));
  // The text is never a format.
  LogAdd(&log, 0, "100% %s %n %d");
  EXPECT_EQ(LastLine(log), QStringLiteral("100% %s %n %d"));
  // 8-bit text is Windows-1251.
  LogAdd(&log, 86399, "\xcf\xee\xe4\xea\xeb\xfe\xf7\xe5\xed\xee");
  EXPECT_EQ(LastLine(log), QStringLiteral("[23:59:59] Подключено"));
  LogAddW(&log, 86400, u"Сервер");
  EXPECT_EQ(LastLine(log), QStringLiteral("[00:00:00] Сервер"));

  platform::SetLocalTimeSource(&FakeLocalNow);
  localNow = {2024, 5, 6, 17, 4, 9};
  LogAddNow(&log, "Server down");
  EXPECT_EQ(LastLine(log), QStringLiteral("[17:04:09] Server down"));
  // Midnight keeps its time.
  localNow = {2024, 5, 7, 0, 0, 0};
  LogAddNow(&log, "midnight");
  EXPECT_EQ(LastLine(log), QStringLiteral("[00:00:00] midnight"));
  platform::SetLocalTimeSource(nullptr);
  EXPECT_EQ(log.mmLog->blockCount(), 7);

  QTest::mouseClick(log.btClear, Qt::LeftButton);
  EXPECT_TRUE(log.mmLog->toPlainText().isEmpty());
}

// The console link's lines go to the log window; a network thread's line
// is added on the GUI thread, in order. The link shows the window once the
// work under way is done.
TEST(LogWindow, TheConsoleLinksLinesAndItsShow) {
  QtConsoleLink link;
  SetConsoleLink(&link);
  TfLog log;
  fLog = &log;
  Console().LogLine(u"first", 0);
  std::thread network([] { Console().LogLine(u"from the network", 61); });
  network.join();
  EXPECT_EQ(log.mmLog->blockCount(), 1);
  Console().LogLine(u"<b>peer</b>", 0);
  Console().ShowLog();
  EXPECT_FALSE(log.isVisible());
  EXPECT_EVENTUALLY(log.isVisible(), 2000);
  EXPECT_EQ(log.mmLog->toPlainText(),
            QStringLiteral("first\n<b>peer</b>\n[00:01:01] from the network"));
  fLog = nullptr;
  SetConsoleLink(nullptr);
}

// The status report window is made by the first report, keeps the earlier
// reports below the newer one and goes with the session.
TEST(LogWindow, TheStatusReportWindow) {
  QtConsoleLink link;
  SetConsoleLink(&link);
  ASSERT_EQ(trainReportWindow, nullptr);
  SetGameClock(3725);
  ShowTrainStatus(0);
  ASSERT_NE(trainReportWindow, nullptr);
  EXPECT_EQ(trainReportWindow->windowTitle(), QStringLiteral("Статус поездов"));
  EXPECT_TRUE(trainReportWindow->isVisible());
  SetGameClock(3785);
  ShowTrainStatus(2);
  EXPECT_EQ(trainReportWindow->mmLog->toPlainText(), QStringLiteral("[01:03:05]\n\n[01:02:05]\n"));
  Console().DeleteTrainReportWindow();
  EXPECT_EQ(trainReportWindow, nullptr);
  SetGameClock(0);
  SetConsoleLink(nullptr);
}

TEST(LogWindow, Screenshot) {
  TfLog log;
  LogAddW(&log, 0, u"146 x 12: section 40049 of node 81 in neither table");
  LogAddW(&log, 0, u"147 x 1: junction node 90 has unknown shape 777");
  LogAdd(&log, 43205, "Connecting to 127.0.0.1:800");
  LogAddW(&log, 43207, u"Подключено к серверу");
  log.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
  const QImage image = log.grab().toImage();
  EXPECT_EQ(image.size(), QSize(520, 420));
  EXPECT_TRUE(image.save(QString::fromStdString((testsupport::ArtefactFolder() / "log_window.png").string())));
}

}  // namespace
