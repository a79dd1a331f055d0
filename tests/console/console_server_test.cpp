// The console's server button: the question before the server goes on or
// off, the warning while a driver plays, and the server started and
// stopped from it twice, binding its port again at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "console/console_form.h"
#include "console/qt_console_link.h"
#include "dispatch/session_state.h"
#include "net/game_server.h"
#include "net/net_package.h"
#include "net/player_tables.h"
#include "net/players.h"

namespace {

// Answers each message box by its text; remembers the texts.
class Answers {
 public:
  explicit Answers(std::function<QMessageBox::StandardButton(const QString&)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(20);
    // A message box run modally spins its own event loop, so this timer still fires while the
    // click that opened the box is waiting, and that click can return once the box is answered.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      texts.push_back(box->text());
      // button() gives null when the box has no such button, for instance an answer of No to a box
      // that only offers OK. Rejecting it then closes it all the same, since an open box would
      // block the test.
      if (QAbstractButton* button = box->button(answer_(box->text()))) {
        button->click();
      } else {
        box->reject();
      }
    });
    timer_.start();
  }
  std::vector<QString> texts;

 private:
  std::function<QMessageBox::StandardButton(const QString&)> answer_;
  QTimer timer_;
};

// Port 0 lets the kernel pick a free port, which getsockname reads back. The probe is closed
// before the return, so the number is not reserved, only free at that moment.
std::uint16_t FreePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(probe);
  return ntohs(address.sin_port);
}

// A completed connect shows that something listens on the loopback port. The connection is dropped
// at once and sends nothing.
bool Listening(std::uint16_t port) {
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(client);
  return connected;
}

class ConsoleServerButton : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConsoleLink(&link_);
    CreateSessionSemaphores();
    serverPort = FreePort();
    driverQueueOpen = 1;
  }
  // The server stops first, and the events it left pending are handled while the link is still
  // installed.
  void TearDown() override {
    StopServerThread();
    QApplication::processEvents();
    ClearPlayerTables();
    driverQueueOpen = 0;
    SetConsoleLink(nullptr);
  }
  // Any question is asked and answered inside click(); processEvents then delivers what was queued
  // meanwhile.
  void Click() {
    pult_.btTurnServOn->click();
    QApplication::processEvents();
  }
  bool On() const { return pult_.btTurnServOn->isChecked(); }

  QtConsoleLink link_;
  TfPult pult_;
};

TEST_F(ConsoleServerButton, OnAndOffTwiceAfterTheQuestions) {
  Answers yes([](const QString&) { return QMessageBox::Yes; });
  // The port is chosen once in SetUp, so the second round has to bind the number the first one
  // released.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Click();
    EXPECT_TRUE(On());
    EXPECT_EQ(serverOn.load(), 1);
    EXPECT_TRUE(Listening(static_cast<std::uint16_t>(serverPort.load())));
    EXPECT_FALSE(pult_.btOpenAll->isEnabled());
    EXPECT_TRUE(pult_.btEdit->isHidden());
    Click();
    EXPECT_FALSE(On());
    EXPECT_EQ(serverOn.load(), 0);
    EXPECT_FALSE(Listening(static_cast<std::uint16_t>(serverPort.load())));
    EXPECT_TRUE(pult_.btOpenAll->isEnabled());
    EXPECT_FALSE(pult_.btEdit->isHidden());
  }
  EXPECT_EQ(yes.texts, (std::vector<QString>{QStringLiteral("Включить сервер?"), QStringLiteral("Выключить сервер?"),
                                             QStringLiteral("Включить сервер?"), QStringLiteral("Выключить сервер?")}));
}

TEST_F(ConsoleServerButton, NoKeepsTheServerAsItWasAndAPlayingDriverKeepsItOn) {
  Answers no([](const QString&) { return QMessageBox::No; });
  Click();
  EXPECT_FALSE(On());
  EXPECT_EQ(serverOn.load(), 0);
  // Started without the button, so the button is set down by hand to match; the next click raises
  // it and asks about switching off.
  ASSERT_TRUE(LaunchServerThread());
  pult_.btTurnServOn->setChecked(true);
  Click();  // up, then No
  EXPECT_TRUE(On());
  EXPECT_EQ(serverOn.load(), 1);

  // A driver in the game: the warning, no question, and the server stays on.
  Player driver;
  driver.id = 1;
  driver.inGame = 1;
  SetPlayerName(driver, u"Drv");
  activePlayers = &driver;
  PutPlayerRow(kPlayersTable, driver, false);
  // Drops the questions of the first two clicks, so that the final comparison sees this click's
  // text alone.
  no.texts.clear();
  Click();
  // The list points at a local object, so it is emptied before driver goes out of scope and before
  // TearDown stops the server.
  activePlayers = nullptr;
  EXPECT_TRUE(On());
  EXPECT_EQ(serverOn.load(), 1);
  EXPECT_EQ(no.texts, std::vector<QString>{QStringLiteral("Нельзя выключить сервер, пока есть участники в игре")});
}

}  // namespace
