// The program as its user drives it: the start dialog, a server session of
// the sample route in the console, and back. Screenshots of the start
// dialog and the console are kept in console_session/ of the working folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSoundEffect>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>

#include "console/application.h"
#include "console/console_camera.h"
#include "console/console_form.h"
#include "console/console_panel.h"
#include "console/console_picking.h"
#include "console/log_window.h"
#include "console/qt_console_link.h"
#include "console/qt_wait.h"
#include "console/signal_turn_on_dialog.h"
#include "console/start_dialog.h"
#include "console/state/console_view.h"
#include "console/trains_window.h"
#include "net/test_server_process.h"
#include "dispatch/game_clock.h"
#include "dispatch/session_state.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "route/route_loader.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr QRgb kBackground = qRgb(204, 204, 204);

// The program's working folder with the console's sprites; the screenshots are saved there.
class WorkingFolder {
 public:
  explicit WorkingFolder(const char* name = "console_session") : old_(fs::current_path()), folder_(old_ / name) {
    fs::create_directories(folder_);
    for (const char* sprite : {"sig.ace", "circle.ace", "arrow.ace", "platf.ace", "finish.ace", "person.ace", "points.ace"})
      fs::copy_file(fs::path(QEL_WORKDIR) / sprite, folder_ / sprite, fs::copy_options::overwrite_existing);
    fs::current_path(folder_);
  }
  ~WorkingFolder() { fs::current_path(old_); }
  void Remove(const char* name) const { fs::remove(folder_ / name); }
  QString File(const char* name) const { return QString::fromStdString((folder_ / name).string()); }

 private:
  fs::path old_;
  fs::path folder_;
};

// Answers the program's message boxes as the test wants, remembering their texts.
class BoxAnswerer {
 public:
  BoxAnswerer() {
    timer_.setInterval(30);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      texts.push_back(box->text());
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      if (yes && box->text() == QStringLiteral("Выйти?")) yes->click();
      else box->reject();
    });
    timer_.start();
  }
  std::vector<QString> texts;

 private:
  QTimer timer_;
};

// The console's link, with a hook into the middle of a tick.
class TickHookLink final : public ConsoleLink {
 public:
  int MessageBox(std::u16string_view t, std::u16string_view c, std::uint32_t f) override { return qt.MessageBox(t, c, f); }
  void LogLine(std::u16string_view t, std::int32_t s) override { qt.LogLine(t, s); }
  void PlaySound(std::u16string_view f) override { qt.PlaySound(f); }
  void PostToGui(std::function<void()> w) override { qt.PostToGui(std::move(w)); }
  void PanelSize(int& w, int& h) override { qt.PanelSize(w, h); }
  void SetSignalTypeNames(const std::vector<std::u16string>& n) override { qt.SetSignalTypeNames(n); }
  void SetInitialView(const RouteExtent& e) override { qt.SetInitialView(e); }
  void ResetEditState() override { qt.ResetEditState(); }
  void DrawConsole() override { qt.DrawConsole(); }
  bool SimulationRunning() override { return qt.SimulationRunning(); }
  void ShowGameTime(std::u16string_view t) override {
    qt.ShowGameTime(t);
    if (onGameTime) std::exchange(onGameTime, nullptr)();
  }
  bool StopMainTimer() override { return qt.StopMainTimer(); }
  void StartMainTimer() override { qt.StartMainTimer(); }
  void CloseConsole() override { qt.CloseConsole(); }
  void FreeConsoleGraphics() override { qt.FreeConsoleGraphics(); }
  void ReleaseConsoleContext() override { qt.ReleaseConsoleContext(); }
  void ShowStartDialog() override { qt.ShowStartDialog(); }

  std::function<void()> onGameTime;
  QtConsoleLink qt;
};

class Program {
 public:
  explicit Program(const fs::path& prefix = testsupport::SamplePrefix()) : prefix_(prefix) {
    SetConsoleLink(&link);
    created = CreateForms();
    QApplication::setQuitOnLastWindowClosed(false);
  }
  ~Program() {
    DestroyForms();
    SetConsoleLink(nullptr);
  }
  bool created = false;
  TickHookLink link;

 private:
  testsupport::PrefixEnvironment prefix_;
};

void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
  QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void Drag(QWidget* panel, Qt::MouseButton button, QPoint from, QPoint to) {
  SendMouse(panel, QEvent::MouseButtonPress, button, button, from);
  for (int step = 1; step <= 4; ++step)
    SendMouse(panel, QEvent::MouseMove, Qt::NoButton, button, from + (to - from) * step / 4);
  SendMouse(panel, QEvent::MouseButtonRelease, button, Qt::NoButton, to);
}

int CountNotBackground(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != (kBackground & 0xFFFFFF)) ++count;
  return count;
}

int CountColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  return static_cast<int>(colours.size());
}

// Where a world point lies on the panel, in its pixels, unrounded.
QPointF PanelPointF(const QWidget* panel, const WorldPosition& point) {
  const double w = panel->width();
  const double h = panel->height();
  float vx = 0;
  float vy = 0;
  WorldToView(ConsoleViewFrame(w, h), point, vx, vy);
  return QPointF(5 + (vx + 1) / 2 * (w - 10), 5 + (vy + 1) / 2 * (h - 10));
}

// The same in whole pixels.
QPoint PanelPoint(const QWidget* panel, const WorldPosition& point) {
  const QPointF p = PanelPointF(panel, point);
  return QPoint(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

WorldPosition HeadPosition(const SignalUnit& unit) { return ItemLocation(*unit.heads[0]); }

int RouteIndex(const TfMenu& menu, const QString& name) { return menu.cbRoute->findText(name); }

TEST(ConsoleSession, StartRunPauseZoomPanSignalMenuAndCloseBackToTheStartDialog) {
  WorkingFolder work;
  Program program;
  ASSERT_TRUE(program.created);
  BoxAnswerer boxes;

  // The start dialog lists the sample routes; nothing is selected and nothing starts.
  fMenu->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fMenu));
  ASSERT_EQ(fMenu->cbRoute->count(), 3);
  const int sampleLine = RouteIndex(*fMenu, QStringLiteral("Sample Line"));
  ASSERT_GE(sampleLine, 0);
  EXPECT_GE(RouteIndex(*fMenu, QStringLiteral("Ветка Северная")), 0);
  EXPECT_TRUE(fMenu->routeHint->isVisible());
  EXPECT_EQ(fMenu->cbHour->value(), 12);
  EXPECT_EQ(fMenu->edMinute->value(), 0);
  const QImage dialog = fMenu->grab().toImage();
  EXPECT_TRUE(dialog.save(work.File("start_dialog.png")));
  EXPECT_GT(CountColours(dialog), 3);
  QTest::mouseClick(fMenu->btStart, Qt::LeftButton);
  EXPECT_FALSE(fPult->isVisible());
  EXPECT_TRUE(fMenu->isVisible());
  EXPECT_EQ(routeContext, nullptr);

  // A port that is no port: a message, the button stays usable, nothing starts.
  fMenu->cbRoute->setCurrentIndex(sampleLine);
  EXPECT_FALSE(fMenu->routeHint->isVisible());
  for (const char* badPort : {"abc", "0", "65536"}) {
    fMenu->edPort->setText(QString::fromLatin1(badPort));
    QTest::mouseClick(fMenu->btStart, Qt::LeftButton);
    ASSERT_FALSE(boxes.texts.empty()) << badPort;
    EXPECT_TRUE(boxes.texts.back().contains(QStringLiteral("not a valid port"))) << badPort;
    EXPECT_TRUE(fMenu->btStart->isEnabled());
    EXPECT_FALSE(fPult->isVisible());
  }
  fMenu->edPort->setText(QStringLiteral("800"));
  boxes.texts.clear();

  // Start time 07:59, one minute up carries into the hour: 08:00.
  fMenu->cbHour->setValue(7);
  fMenu->edMinute->setValue(59);
  fMenu->edMinute->stepUp();
  EXPECT_EQ(fMenu->cbHour->value(), 8);
  EXPECT_EQ(fMenu->edMinute->value(), 0);

  QTest::mouseClick(fMenu->btStart, Qt::LeftButton);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front().toStdString();
  ASSERT_TRUE(fPult->isVisible());
  EXPECT_FALSE(fMenu->isVisible());
  ASSERT_NE(routeContext, nullptr);
  ASSERT_NE(fPult->Panel1, nullptr);
  EXPECT_TRUE(fPult->MainTimer->isActive());
  EXPECT_TRUE(fPult->btPause->isChecked());
  EXPECT_FALSE(fPult->btTurnServOn->isChecked());
  EXPECT_TRUE(fTrains->btAdd->isEnabled());
  EXPECT_TRUE(fTrains->btDelete->isEnabled());
  EXPECT_EQ(fPult->labTime->text(), QStringLiteral("8:00:00"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fPult));
  ConsolePanel* panel = fPult->Panel1;

  // The console shows the route.
  QTest::qWait(300);
  const QImage map = panel->grabFramebuffer();
  EXPECT_TRUE(map.save(work.File("console_panel.png")));
  EXPECT_TRUE(fPult->grab().toImage().save(work.File("console.png")));
  EXPECT_GT(CountNotBackground(map), 200);

  // Paused, the clock stands; running, it goes from the start time; paused again it stands.
  QTest::qWait(1200);
  EXPECT_EQ(fPult->labTime->text(), QStringLiteral("8:00:00"));
  QTest::mouseClick(fPult->btPause, Qt::LeftButton);
  EXPECT_FALSE(fPult->btPause->isChecked());
  EXPECT_EVENTUALLY(fPult->labTime->text() == QStringLiteral("8:00:01"), 3000);
  QTest::mouseClick(fPult->btPause, Qt::LeftButton);
  const QString stopped = fPult->labTime->text();
  QTest::qWait(1600);
  EXPECT_EQ(fPult->labTime->text(), stopped);
  // Resuming does not count the pause as game time: the first tick after it
  // adds one heartbeat, not the capped second of the whole pause.
  const float clockStopped = gameClock;
  QTest::mouseClick(fPult->btPause, Qt::LeftButton);
  EXPECT_EVENTUALLY(gameClock != clockStopped, 3000);
  EXPECT_LT(gameClock - clockStopped, 0.95f);
  EXPECT_EVENTUALLY(fPult->labTime->text() != stopped, 3000);
  QTest::mouseClick(fPult->btPause, Qt::LeftButton);
  // With the server on, the players hear of the pause and of the resumption.
  serverOn = 1;
  QTest::mouseClick(fPult->btPause, Qt::LeftButton);
  QTest::mouseClick(fPult->btPause, Qt::LeftButton);
  serverOn = 0;
  ASSERT_NE(SendQueue, nullptr);
  ASSERT_NE(SendQueue->next, nullptr);
  EXPECT_EQ(SendQueue->type, MsgPause);
  EXPECT_EQ(SendQueue->payload.data[6], 0);
  EXPECT_EQ(SendQueue->next->payload.data[6], 1);
  FreeNetQueues();

  // A right drag on empty ground zooms, a left drag pans, and the picture follows.
  const QPoint corner(12, 12);
  const double scaleBefore = consoleView.scale;
  Drag(panel, Qt::RightButton, corner, corner + QPoint(0, -30));
  EXPECT_LT(consoleView.scale, scaleBefore);
  QTest::qWait(100);
  const QImage zoomed = panel->grabFramebuffer();
  EXPECT_NE(zoomed, map);
  const WorldPosition topLeft = consoleView.viewTopLeft;
  Drag(panel, Qt::LeftButton, QPoint(panel->width() / 2, panel->height() / 2),
       QPoint(panel->width() / 2 + 40, panel->height() / 2 + 20));
  EXPECT_TRUE(consoleView.viewTopLeft.x != topLeft.x || consoleView.viewTopLeft.tileX != topLeft.tileX)
      << "the pan moved nothing";
  QTest::qWait(100);
  EXPECT_NE(panel->grabFramebuffer(), zoomed);

  // The signal menu on a signal: zoom in on it, point at it, right-click.
  ASSERT_GT(signalUnitCount, 0u);
  SignalUnit& unit = signalUnits[0];
  ASSERT_NE(unit.heads[0], nullptr);
  const QPoint centre(panel->width() / 2, panel->height() / 2);
  Drag(panel, Qt::LeftButton, centre, centre + (centre - PanelPoint(panel, HeadPosition(unit))));
  ASSERT_TRUE(panel->rect().contains(PanelPoint(panel, HeadPosition(unit))));
  for (int i = 0; i < 40 && consoleView.scale > 40; ++i) {
    const QPoint at = PanelPoint(panel, HeadPosition(unit));
    Drag(panel, Qt::RightButton, at, at + QPoint(0, -20));
  }
  ASSERT_LE(consoleView.scale, 40);
  auto openSignalMenu = [&] {
    const QPoint at = PanelPoint(panel, HeadPosition(unit));
    ASSERT_TRUE(panel->rect().contains(at));
    SendMouse(panel, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at);
    SendMouse(panel, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, at);
    SendMouse(panel, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, at);
    EXPECT_EVENTUALLY(fPult->menuSig->isVisible(), 2000);
  };
  unit.controlMode = kSignalModeClosed;
  openSignalMenu();
  EXPECT_FALSE(fPult->mnSigOpen->isChecked());
  EXPECT_TRUE(fPult->mnSigSetAspect[0]->isVisible());  // STOP
  EXPECT_FALSE(fPult->mnSigName->isVisible());         // editor mode only
  QTest::mouseClick(fPult->menuSig, Qt::LeftButton, {}, fPult->menuSig->actionGeometry(fPult->mnSigOpen).center());
  EXPECT_EVENTUALLY(!fPult->menuSig->isVisible(), 2000);
  EXPECT_EQ(unit.controlMode, kSignalModeOpen);
  openSignalMenu();
  EXPECT_TRUE(fPult->mnSigOpen->isChecked());
  QTest::mouseClick(fPult->menuSig, Qt::LeftButton, {}, fPult->menuSig->actionGeometry(fPult->mnSigOpen).center());
  EXPECT_EVENTUALLY(!fPult->menuSig->isVisible(), 2000);
  EXPECT_EQ(unit.controlMode, kSignalModeClosed);

  // Every signal of the unit's type to automatic working, through the switch-on dialog.
  const SignalType* type = unit.heads[0]->signalType;
  ASSERT_NE(type, nullptr);
  const int typeIndex = static_cast<int>(type - signalTypes.data());
  ASSERT_EQ(fSigTurnOn->cbType->count(), static_cast<int>(signalTypes.size()));
  bool answered = false;
  QTimer::singleShot(100, [&] {
    if (!fSigTurnOn->isVisible()) return;
    fSigTurnOn->cbType->setCurrentIndex(typeIndex);
    fSigTurnOn->rbAuto->setChecked(true);
    QTest::mouseClick(fSigTurnOn->btOk, Qt::LeftButton);
    answered = true;
  });
  QTest::mouseClick(fPult->btSigTurnOn, Qt::LeftButton);
  EXPECT_TRUE(answered);
  EXPECT_EQ(unit.controlMode, kSignalModeAutomatic);

  // A left click on a junction throws it, and the drawing shows the new branch.
  TDBNode* junction = nullptr;
  for (TDBNode& node : trackNodes) {
    if (node.type == kNodeJunction && node.branchCount >= 2 && !node.sections.empty()) {
      junction = &node;
      break;
    }
  }
  ASSERT_NE(junction, nullptr);
  const WorldPosition junctionAt = SectionLocation(junction->sections[0]);
  Drag(panel, Qt::LeftButton, centre, centre + (centre - PanelPoint(panel, junctionAt)));
  for (int i = 0; i < 40 && consoleView.scale > 15; ++i) {
    const QPoint at = PanelPoint(panel, junctionAt);
    Drag(panel, Qt::RightButton, at, at + QPoint(0, -20));
  }
  ASSERT_LE(consoleView.scale, 15);
  const QPoint junctionPoint = PanelPoint(panel, junctionAt);
  ASSERT_TRUE(panel->rect().contains(junctionPoint));
  SendMouse(panel, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, junctionPoint);
  QTest::qWait(100);
  const QImage beforeThrow = panel->grabFramebuffer();
  const std::uint32_t branchBefore = junction->selectedBranch;
  const WorldPosition viewBeforeClick = consoleView.viewTopLeft;
  SendMouse(panel, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, junctionPoint);
  SendMouse(panel, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, junctionPoint);
  EXPECT_NE(junction->selectedBranch.load(), branchBefore);
  EXPECT_EQ(consoleView.viewTopLeft.x, viewBeforeClick.x) << "a click that throws a junction starts no pan";
  QTest::qWait(100);
  EXPECT_NE(panel->grabFramebuffer(), beforeThrow);
  EXPECT_TRUE(panel->grabFramebuffer().save(work.File("console_junction_thrown.png")));

  // Space toggles the pick lock; the console keeps its least size and its panel follows the form.
  QTest::keyClick(fPult, Qt::Key_Space);
  EXPECT_EQ(pickLock, 1);
  QTest::keyClick(fPult, Qt::Key_Space);
  EXPECT_EQ(pickLock, 0);
  fPult->resize(300, 200);
  EXPECT_GE(fPult->width(), 500);
  EXPECT_GE(fPult->height(), 380);
  fPult->resize(900, 700);
  EXPECT_EVENTUALLY(fPult->Panel1->size() == QSize(fPult->width() - 37, fPult->height() - 111), 2000);

  // A window that a button opened gives the button up when closed by its close box.
  QTest::mouseClick(fPult->btTrain, Qt::LeftButton);
  EXPECT_TRUE(fTrains->isVisible());
  fTrains->close();
  EXPECT_FALSE(fPult->btTrain->isChecked());

  // Closing the console asks, then returns to the start dialog.
  fPult->close();
  EXPECT_EVENTUALLY(fMenu->isVisible(), 3000);
  EXPECT_FALSE(fPult->isVisible());
  EXPECT_EQ(routeContext, nullptr);
  EXPECT_FALSE(fPult->MainTimer->isActive());
  EXPECT_EQ(fPult->Panel1, nullptr);
  ASSERT_FALSE(boxes.texts.empty());
  EXPECT_EQ(boxes.texts.back(), QStringLiteral("Выйти?"));

  // The same route again gets a fresh drawing context that draws it.
  boxes.texts.clear();
  QTest::mouseClick(fMenu->btStart, Qt::LeftButton);
  ASSERT_TRUE(fPult->isVisible());
  EXPECT_TRUE(boxes.texts.empty());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fPult));
  QTest::qWait(300);
  EXPECT_GT(CountNotBackground(fPult->Panel1->grabFramebuffer()), 200);
  fPult->CloseSession();
  EXPECT_TRUE(fMenu->isVisible());
  EXPECT_EQ(routeContext, nullptr);
}

// A prefix whose registry names the real dk24 route's folder as its MSTS folder.
class Dk24Prefix {
 public:
  explicit Dk24Prefix(const fs::path& mstsFolder) { testsupport::WriteMstsRegistryPath(dir_.path(), mstsFolder.string()); }
  const fs::path& path() const { return dir_.path(); }

 private:
  testsupport::TempDir dir_;
};

// Freshly opened, a real route fills the panel, and the first drags move the
// map by the drag (vertically at the camera's rate of W / H per pixel),
// without a jump; after a resize of the console too.
TEST(ConsoleSession, TheFirstDragsOnARealRouteMoveTheMapByTheirOwnDistance) {
  const fs::path folder = testsupport::Dk24Folder();
  if (folder.empty()) GTEST_SKIP() << "dk24test fixture absent";
  WorkingFolder work("console_session_dk24");
  Dk24Prefix prefix(folder);
  Program program(prefix.path());
  ASSERT_TRUE(program.created);
  BoxAnswerer boxes;
  fMenu->show();
  ASSERT_EQ(fMenu->cbRoute->count(), 1);
  fMenu->cbRoute->setCurrentIndex(0);
  QTest::mouseClick(fMenu->btStart, Qt::LeftButton);
  ASSERT_TRUE(fPult->isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fPult));
  ConsolePanel* panel = fPult->Panel1;
  ASSERT_NE(panel, nullptr);

  const QRectF drawn(4.5, 4.5, panel->width() - 9, panel->height() - 9);
  for (const TDBNode& node : trackNodes)
    for (const TrVectorSection& section : node.sections)
      ASSERT_TRUE(drawn.contains(PanelPointF(panel, SectionLocation(section)))) << "the whole route in view";

  for (const QSize size : {fPult->size(), QSize(800, 600)}) {
    fPult->resize(size);
    QApplication::processEvents();
    SCOPED_TRACE(testing::Message() << "console " << size.width() << " x " << size.height());
    const double w = panel->width();
    const double h = panel->height();
    const QPoint centre(panel->width() / 2, panel->height() / 2);
    struct Case {
      QPoint drag;
      double x, y;  // the pixels the map moves
    };
    for (const Case& c : {Case{{5, 0}, 5 * (w - 10) / w, 0}, Case{{0, 5}, 0, 5 * w * (h - 10) / (h * h)},
                          Case{{-7, -3}, -7 * (w - 10) / w, -3 * w * (h - 10) / (h * h)}}) {
      const WorldPosition mark = PanelPointToWorld(0.5, 0.5);
      const QPointF before = PanelPointF(panel, mark);
      Drag(panel, Qt::LeftButton, centre, centre + c.drag);
      const QPointF moved = PanelPointF(panel, mark) - before;
      EXPECT_NEAR(moved.x(), c.x, 0.05) << c.drag.x() << "," << c.drag.y();
      EXPECT_NEAR(moved.y(), c.y, 0.05) << c.drag.x() << "," << c.drag.y();
    }
  }
  fPult->CloseSession();
  EXPECT_TRUE(boxes.texts.empty());
}

// A tick that closes the console (an error answered No) leaves the start dialog usable.
TEST(ConsoleSession, ClosingTheConsoleFromTheHeartbeatIsSafe) {
  WorkingFolder work;
  Program program;
  ASSERT_TRUE(program.created);
  BoxAnswerer boxes;
  fMenu->show();
  fMenu->cbRoute->setCurrentIndex(RouteIndex(*fMenu, QStringLiteral("Sample Line")));
  QTest::mouseClick(fMenu->btStart, Qt::LeftButton);
  ASSERT_TRUE(fPult->isVisible());
  // In the middle of a tick, what the ticks do when the operator gives up after an error.
  bool closed = false;
  program.link.onGameTime = [&] {
    Console().CloseConsole();
    closed = true;
  };
  fPult->btPause->click();
  fPult->MainTimerTimer();
  ASSERT_TRUE(closed);
  EXPECT_TRUE(fMenu->isVisible());
  QTest::qWait(50);  // the released panel goes
  fPult->MainTimerTimer();  // a tick after the close finds no session
  EXPECT_EQ(routeContext, nullptr);
  EXPECT_FALSE(fPult->isVisible());
  EXPECT_TRUE(fMenu->btStart->isEnabled());
}

// A sprite that does not load: its message, then the context's, and the start dialog is usable again.
TEST(ConsoleSession, AMissingSpriteClosesTheNewSessionAgain) {
  struct Case {
    const char* sprite;
    const char* message;
  };
  for (const Case& c : {Case{"sig.ace", "Failed to load signal texture"}, Case{"circle.ace", "Failed to load circle.ace"},
                        Case{"points.ace", "Failed to load points.ace"}}) {
    WorkingFolder work("console_session_sprites");
    work.Remove(c.sprite);
    Program program;
    ASSERT_TRUE(program.created);
    BoxAnswerer boxes;
    fMenu->show();
    fMenu->cbRoute->setCurrentIndex(RouteIndex(*fMenu, QStringLiteral("Sample Line")));
    QTest::mouseClick(fMenu->btStart, Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), 2u) << c.sprite;
    EXPECT_EQ(boxes.texts[0], QString::fromLatin1(c.message));
    EXPECT_EQ(boxes.texts[1], QStringLiteral("Failed to create OpenGL context"));
    EXPECT_FALSE(fPult->isVisible());
    EXPECT_FALSE(fPult->MainTimer->isActive());
    EXPECT_TRUE(fMenu->isVisible());
    EXPECT_TRUE(fMenu->btStart->isEnabled());
    EXPECT_EQ(routeContext, nullptr);
  }
}

// A listening socket on a loopback port of its own that takes connections
// and says nothing, or, once closed, a port where nothing listens.
class SilentServer {
 public:
  SilentServer() : socket_(testsupport::ListenOnLoopback(port_)) {}
  ~SilentServer() { Close(); }
  void Close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }
  QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
  std::uint16_t Port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  int socket_ = -1;
};

// A join that cannot connect, or whose log window is closed while it waits
// for the server, gives the start dialog back; without a nickname none starts.
TEST(ConsoleSession, AJoinThatFailsOrIsGivenUpGivesTheStartDialogBack) {
  WorkingFolder work;
  Program program;
  ASSERT_TRUE(program.created);
  BoxAnswerer boxes;
  fMenu->show();
  QTest::mouseClick(fMenu->chConnect, Qt::LeftButton);
  ASSERT_TRUE(fMenu->edNick->isEnabled());
  QTest::mouseClick(fMenu->btStart, Qt::LeftButton);
  EXPECT_FALSE(fMenu->ConnectTimer->isActive());
  EXPECT_FALSE(fLog->isVisible());
  EXPECT_TRUE(fMenu->isEnabled());

  SilentServer gone;
  const QString nowhere = gone.Address();
  gone.Close();
  fMenu->edNick->setText(QStringLiteral("Disp"));
  fMenu->edServPar->setText(nowhere);
  QTest::mouseClick(fMenu->btStart, Qt::LeftButton);
  EXPECT_TRUE(fLog->isVisible());
  EXPECT_TRUE(fLog->btClear->isHidden());
  EXPECT_EQ(fLog->Lines(), (std::vector<std::u16string>{u"Connecting to server " + testsupport::U16(nowhere.toStdString()) + u"...",
                                                       u"Failed to connect to server"}));
  EXPECT_FALSE(fMenu->isEnabled());
  EXPECT_EVENTUALLY(fMenu->isEnabled() && fMenu->btStart->isEnabled(), 3000);
  EXPECT_FALSE(fMenu->ConnectTimer->isActive());
  EXPECT_EQ(clientMode.load(), 0);

  SilentServer silent;
  fMenu->edServPar->setText(silent.Address());
  QTest::mouseClick(fMenu->btStart, Qt::LeftButton);
  ASSERT_FALSE(fLog->Lines().empty());
  EXPECT_EQ(fLog->Lines().back(), u"Server connected");
  QTest::qWait(1200);  // the connect timer has polled: the join still waits
  EXPECT_FALSE(fMenu->isEnabled());
  EXPECT_EQ(clientConnected.load(), 1);
  fLog->close();
  EXPECT_EQ(clientConnected.load(), 0);
  EXPECT_EVENTUALLY(fMenu->isEnabled() && fMenu->btStart->isEnabled(), 3000);
  EXPECT_FALSE(fPult->isVisible());
  EXPECT_EQ(routeContext, nullptr);
  EXPECT_TRUE(boxes.texts.empty());
}

// The program joins the headless server of the sample route as a
// dispatcher: the log of the join, the console of the server's route in the
// dispatcher's role once the startup data is in, and back to the start
// dialog when the console closes.
TEST(ConsoleSession, JoinsAServerAsADispatcherAndShowsItsRoute) {
  WorkingFolder work;
  testsupport::TempDir serverFolder;
  const std::uint16_t port = SilentServer().Port();
  loopback::TestServerProcess server("sampleline", port, true, serverFolder.path());
  ASSERT_TRUE(server.Ready());
  Program program;
  ASSERT_TRUE(program.created);
  BoxAnswerer boxes;
  fMenu->show();
  QTest::mouseClick(fMenu->chConnect, Qt::LeftButton);
  fMenu->edNick->setText(QStringLiteral("Disp"));
  fMenu->edServPar->setText(QStringLiteral("127.0.0.1:%1").arg(port));
  QTest::mouseClick(fMenu->btStart, Qt::LeftButton);
  ASSERT_FALSE(fLog->Lines().empty());
  EXPECT_EQ(fLog->Lines().back(), u"Server connected");

  ASSERT_EVENTUALLY(fPult->isVisible(), 15000);
  EXPECT_FALSE(fMenu->isVisible());
  EXPECT_EQ(syncState.load(), 5u);
  EXPECT_EQ(clientConnected.load(), 1);
  const std::vector<std::u16string> lines = fLog->Lines();
  for (const std::u16string& line : {std::u16string(u"Маршрут: Sample Line"), std::u16string(u"Waiting for admission..."),
                                     std::u16string(u"Loading startup data..."), std::u16string(u"Loading complete.")}) {
    bool found = false;
    for (const std::u16string& logged : lines) found = found || logged.find(line) != std::u16string::npos;
    EXPECT_TRUE(found) << testsupport::U8(line);
  }
  EXPECT_EQ(fMenu->cbRoute->currentText(), QStringLiteral("Sample Line"));
  ASSERT_NE(routeContext, nullptr);
  EXPECT_EQ(routeContext->names->routeId, u"sampleline");
  // The dispatcher's console: the server's controls are the server's.
  EXPECT_TRUE(fPult->btTurnServOn->isChecked());
  EXPECT_FALSE(fPult->btTurnServOn->isEnabled());
  EXPECT_FALSE(fPult->btPause->isChecked());
  EXPECT_FALSE(fPult->btPause->isEnabled());
  EXPECT_FALSE(fPult->btPlayers->isEnabled());
  EXPECT_TRUE(fPult->btEdit->isHidden());
  EXPECT_TRUE(fPult->btWeather->isHidden());
  EXPECT_FALSE(fPult->btSigTurnOn->isEnabled());
  // This server lets its dispatchers operate no trains.
  EXPECT_FALSE(fTrains->btAdd->isEnabled());
  EXPECT_FALSE(fTrains->btDelete->isEnabled());
  EXPECT_TRUE(fPult->MainTimer->isActive());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fPult));
  QTest::qWait(300);
  const QImage map = fPult->Panel1->grabFramebuffer();
  EXPECT_TRUE(map.save(work.File("joined_console_panel.png")));
  EXPECT_GT(CountNotBackground(map), 200);

  fPult->CloseSession();
  EXPECT_TRUE(fMenu->isVisible());
  EXPECT_EQ(clientConnected.load(), 0);
  EXPECT_EQ(routeContext, nullptr);
  EXPECT_TRUE(fMenu->isEnabled());
  EXPECT_TRUE(boxes.texts.empty());
}

TEST(ConsoleSession, TheMinuteSpinnerCarriesIntoTheHour) {
  testsupport::PrefixEnvironment prefix(testsupport::SamplePrefix());
  TfMenu menu;
  ASSERT_TRUE(menu.Created());
  struct Case {
    int hour, minute, step, hourAfter, minuteAfter;
  };
  for (const Case& c : {Case{12, 59, 1, 13, 0}, Case{23, 59, 1, 23, 0}, Case{0, 0, -1, 0, 59}, Case{5, 0, -1, 4, 59},
                        Case{5, 30, 1, 5, 31}, Case{5, 30, -1, 5, 29}}) {
    menu.cbHour->setValue(c.hour);
    menu.edMinute->setValue(c.minute);
    menu.edMinute->stepBy(c.step);
    EXPECT_EQ(menu.cbHour->value(), c.hourAfter) << c.hour << ":" << c.minute << " " << c.step;
    EXPECT_EQ(menu.edMinute->value(), c.minuteAfter) << c.hour << ":" << c.minute << " " << c.step;
  }
}

}  // namespace

namespace {

// The ring and the doorbell play from the working folder without holding the
// caller: the calls return at once and the sounds (the shorter lasts 1.1 s)
// are still playing after them. Each file gets its effect, which decodes the
// generated sound from the working folder; a missing file stays silent.
TEST(ConsoleSound, PlaysTheGeneratedSoundsAsynchronously) {
  WorkingFolder work("console_sound");
  for (const char* sound : {"Ring.wav", "doorbell.wav"}) {
    std::filesystem::copy_file(std::filesystem::path(QEL_WORKDIR) / sound, std::filesystem::current_path() / sound,
                               std::filesystem::copy_options::overwrite_existing);
  }
  QtConsoleLink link;
  QElapsedTimer clock;
  clock.start();
  link.PlaySound(u"Ring.wav");
  link.PlaySound(u"doorbell.wav");
  link.PlaySound(u"Ring.wav");
  link.PlaySound(u"missing.wav");
  EXPECT_LT(clock.elapsed(), 500);
  auto effectOf = [](const char* name) -> QSoundEffect* {
    for (QSoundEffect* effect : qApp->findChildren<QSoundEffect*>())
      if (effect->source().fileName() == QLatin1String(name)) return effect;
    return nullptr;
  };
  // The QTRY macros only return on failure under GoogleTest: wait with qWaitFor.
  for (const char* name : {"Ring.wav", "doorbell.wav"}) {
    SCOPED_TRACE(name);
    QSoundEffect* effect = effectOf(name);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->source(), QUrl::fromLocalFile(work.File(name)));
    EXPECT_TRUE(QTest::qWaitFor([effect] { return effect->status() == QSoundEffect::Ready; }, 2000));
    EXPECT_TRUE(effect->isPlaying());
  }
  QSoundEffect* missing = effectOf("missing.wav");
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([missing] { return missing->status() == QSoundEffect::Error; }, 2000));
  EXPECT_FALSE(missing->isPlaying());
}

}  // namespace
