/*
 * Collects the settings for a session and starts it, either as the server or by joining one.
 * FormCreate finds the MSTS folder and fills the route list; btStartClick then branches to
 * StartServerSession, which opens the session at once, or to StartJoin, which leaves ConnectTimer
 * to poll until the server admits the dispatcher or the connection is gone. Both ways meet in
 * OpenSession, which reads the combo boxes, loads the route and shows the console. The session
 * flags are globals and have to be reset before OpenSession runs.
 */
#include "console/start_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <optional>
#include <unistd.h>

#include "console/application.h"
#include "console/console_form.h"
#include "console/console_picking.h"
#include "console/log_window.h"
#include "console/map_renderer.h"
#include "console/message_box.h"
#include "console/players_window.h"
#include "console/trains_window.h"
#include "dispatch/look_ahead.h"
#include "dispatch/net_receive_link.h"
#include "dispatch/session_state.h"
#include "net/ban_list.h"
#include "net/joined_route.h"
#include "net/player_tables.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/registry.h"
#include "platform/utf16.h"
#include "route/msts/console_link.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_catalogue.h"
#include "route/msts/route_context.h"
#include "route/msts/route_data_modified.h"
#include "session/dispatcher_join.h"
#include "session/route_session.h"

namespace {

constexpr char16_t kMstsKey[] = u"SOFTWARE\\Microsoft\\Microsoft Games\\Train Simulator\\1.0";

QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The MSTS folder that the registry of the Wine prefix names, as written
// there, with the prefix; nullopt when the key or its "Path" is missing.
std::optional<std::u16string> RegisteredMstsFolder(std::filesystem::path& prefix) {
  const std::optional<platform::RegistryKey> key = platform::RegistryKey::OpenLocalMachine(kMstsKey);
  if (!key) return std::nullopt;
  const std::optional<std::u16string> path = key->ReadString(u"Path");
  if (!path || path->empty()) return std::nullopt;
  // Written on success alone; a caller that gets nullopt must not use it.
  prefix = key->Prefix();
  return path;
}

// That folder as a Linux path; nullopt when it does not exist (or its drive has no link).
std::optional<std::u16string> ExistingFolder(const std::u16string& registered, const std::filesystem::path& prefix) {
  // A colon in second place marks a drive path: "C:\MSTS" is mapped through the prefix, while
  // "/opt/msts" is taken as a Linux path already.
  const bool windowsPath = registered.size() >= 2 && registered[1] == u':';
  std::optional<std::u16string> folder = windowsPath ? platform::MapWindowsPath(registered, prefix) : registered;
  if (folder && !platform::DirectoryExists(*folder)) folder.reset();
  return folder;
}

std::u16string ToU16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

constexpr std::uint32_t kMaxPort = 65535;

// The minute spinner asks the start dialog before it steps past the hour.
class MinuteSpinBox : public QSpinBox {
 public:
  MinuteSpinBox(TfMenu* menu, QWidget* parent) : QSpinBox(parent), menu_(menu) {}
  void stepBy(int steps) override {
    // The base step runs when the dialog agrees; on a refusal the dialog has already set the new
    // minute itself.
    if (menu_->UpDown2ChangingEx(value() + steps)) QSpinBox::stepBy(steps);
  }

 private:
  TfMenu* menu_;
};

}  // namespace

TfMenu::TfMenu(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fMenu"));
  setWindowTitle(QStringLiteral("Подключение к серверу QEL"));

  edPort = new QLineEdit(QStringLiteral("800"), this);
  edPort->setObjectName(QStringLiteral("edPort"));
  chConnect = new QCheckBox(QStringLiteral("Присоединиться к серверу"), this);
  chConnect->setObjectName(QStringLiteral("chConnect"));
  edServPar = new QLineEdit(QStringLiteral("127.0.0.1:800"), this);
  edServPar->setObjectName(QStringLiteral("edServPar"));
  edServPar->setEnabled(false);
  edNick = new QLineEdit(this);
  edNick->setObjectName(QStringLiteral("edNick"));
  edNick->setMaxLength(11);
  edNick->setEnabled(false);
  btStart = new QPushButton(QStringLiteral("Подключиться"), this);
  btStart->setObjectName(QStringLiteral("btStart"));
  ConnectTimer = new QTimer(this);
  ConnectTimer->setObjectName(QStringLiteral("ConnectTimer"));
  ConnectTimer->setInterval(1000);

  // The server's settings: route, season, weather.
  serverSettings_ = new QGroupBox(QStringLiteral("Сервер"), this);
  cbRoute = new QComboBox(serverSettings_);
  cbRoute->setObjectName(QStringLiteral("cbRoute"));
  cbSeason = new QComboBox(serverSettings_);
  cbSeason->setObjectName(QStringLiteral("cbSeason"));
  cbSeason->addItems({QStringLiteral("Весна"), QStringLiteral("Лето"), QStringLiteral("Осень"), QStringLiteral("Зима")});
  cbSeason->setCurrentIndex(1);
  cbWeather = new QComboBox(serverSettings_);
  cbWeather->setObjectName(QStringLiteral("cbWeather"));
  cbWeather->addItems({QStringLiteral("Ясно"), QStringLiteral("Дождь"), QStringLiteral("Снег")});
  cbWeather->setCurrentIndex(0);
  cbRoute->setPlaceholderText(QStringLiteral("(не выбран)"));
  routeHint = new QLabel(QStringLiteral("Выберите маршрут, чтобы начать сеанс сервера"), serverSettings_);
  routeHint->setObjectName(QStringLiteral("routeHint"));
  cbHour = new QSpinBox(serverSettings_);
  cbHour->setObjectName(QStringLiteral("cbHour"));
  cbHour->setRange(0, 23);
  cbHour->setValue(12);
  edMinute = new MinuteSpinBox(this, serverSettings_);
  edMinute->setObjectName(QStringLiteral("edMinute"));
  edMinute->setRange(0, 59);
  edMinute->setValue(0);
  auto* timeRow = new QHBoxLayout;
  timeRow->addWidget(cbHour);
  timeRow->addWidget(new QLabel(QStringLiteral(":"), serverSettings_));
  timeRow->addWidget(edMinute);
  auto* serverLayout = new QFormLayout(serverSettings_);
  serverLayout->addRow(QStringLiteral("Маршрут"), cbRoute);
  serverLayout->addRow(routeHint);
  serverLayout->addRow(QStringLiteral("Сезон"), cbSeason);
  serverLayout->addRow(QStringLiteral("Погода"), cbWeather);
  serverLayout->addRow(QStringLiteral("Начало"), timeRow);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Порт"), edPort);
  form->addRow(chConnect);
  form->addRow(QStringLiteral("Сервер"), edServPar);
  form->addRow(QStringLiteral("Ник"), edNick);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(serverSettings_);
  layout->addWidget(btStart);

  connect(chConnect, &QCheckBox::clicked, this, [this] { chConnectClick(); });
  connect(btStart, &QPushButton::clicked, this, [this] { btStartClick(); });
  connect(ConnectTimer, &QTimer::timeout, this, [this] { ConnectTimerTimer(); });
  connect(cbRoute, &QComboBox::currentIndexChanged, this, [this] { UpdateRouteHint(); });

  // Comes last because it fills cbRoute and updates routeHint, and the result is kept since a
  // constructor cannot return one.
  created_ = FormCreate();
}

TfMenu::~TfMenu() { FormDestroy(); }

// Stops at the first failure with a message and false, before the route list, the ban list and the
// curve limits are set up. The registered path is kept apart from the mapped one so that the
// second message can show it as the registry has it.
bool TfMenu::FormCreate() {
  std::filesystem::path prefix;
  const std::optional<std::u16string> registered = RegisteredMstsFolder(prefix);
  if (!registered) {
    ShowMessageBox(nullptr, QStringLiteral("MSTS not installed"), QStringLiteral("Error"), mb::kIconError);
    return false;
  }
  const std::optional<std::u16string> folder = ExistingFolder(*registered, prefix);
  if (!folder) {
    ShowMessageBox(nullptr, QStringLiteral("MSTS folder not found: ") + ToQString(*registered), QStringLiteral("Error"),
                   mb::kIconError);
    return false;
  }
  mstsFolder = *folder;
  // Ends the folder in a separator: "/opt/msts" gets a backslash added, while a path that already
  // ends in either slash stays as it is.
  if (mstsFolder.back() != u'\\' && mstsFolder.back() != u'/') mstsFolder.push_back(u'\\');
  routeFolder.clear();
  pathBuffer.clear();
  scratchPath.clear();

  for (const std::u16string& name : BuildRouteCatalogue(mstsFolder)) cbRoute->addItem(ToQString(name));
  // No route is preselected, so the user has to choose one before btStartClick starts a server.
  cbRoute->setCurrentIndex(-1);
  // Called directly because the index signal comes with a change, and there is none if the index
  // was already -1.
  UpdateRouteHint();
  LoadBanListFile();
  FillCurveSpeedLimits();
  return true;
}

void TfMenu::FormDestroy() {
  // A join under way ends with the program; its thread must not outlive it.
  if (clientMode.load() != 0 || clientConnected.load() != 0) StopDispatcherClient();
  SaveBanListAtExit();
  mstsFolder.clear();
  routeFolder.clear();
  pathBuffer.clear();
  scratchPath.clear();
  ClearRouteCatalogue();
}

void TfMenu::chConnectClick() {
  const bool join = chConnect->isChecked();
  edServPar->setEnabled(join);
  edNick->setEnabled(join);
  // A joining dispatcher gets route, season and weather from the server through SelectJoinedRoute,
  // so the group is hidden.
  serverSettings_->setVisible(!join);
  if (!join) UpdateRouteHint();
}

void TfMenu::UpdateRouteHint() { routeHint->setVisible(cbRoute->currentIndex() < 0); }

// Carries a minute step over into the hour and returns false when it has set the values itself.
// From 12:50 a step of 10 asks for 60 and gives 13:00; from 12:09 a step of -10 asks for -1 and
// gives 11:59. Going up at hour 23 or down at hour 0, the hour stays while the minute still turns
// over. Other values return true, and the spinner's range limits them: 55 plus 10 ends at 59.
bool TfMenu::UpDown2ChangingEx(int newValue) {
  if (newValue == 60) {
    if (cbHour->value() < 23) cbHour->setValue(cbHour->value() + 1);
    edMinute->setValue(0);
    return false;
  }
  if (newValue == -1) {
    if (cbHour->value() >= 1) cbHour->setValue(cbHour->value() - 1);
    edMinute->setValue(59);
    return false;
  }
  return true;
}

void TfMenu::btStartClick() {
  // Taken here because the click handler runs on the GUI thread, and set ahead of both branches.
  guiThreadId = static_cast<std::uint32_t>(::gettid());
  if (chConnect->isChecked()) {
    if (!edNick->text().isEmpty()) StartJoin();
    return;
  }
  if (cbRoute->currentIndex() < 0) {
    routeHint->setVisible(true);
    return;
  }
  StartServerSession();
}

void TfMenu::StartServerSession() {
  std::int32_t port = 0;
  const std::u16string portText = ToU16(edPort->text().trimmed());
  // Spaces around the number are dropped; "abc", 0 and 65536 are refused before any session state
  // is changed.
  if (!platform::TryParseInt(portText, port) || port < 1 || static_cast<std::uint32_t>(port) > kMaxPort) {
    ShowMessageBox(this, QStringLiteral("'%1' is not a valid port number (1-65535)").arg(edPort->text()),
                   QStringLiteral("Error"), mb::kIconError);
    return;
  }
  // Keeps a second click from starting another session while the route loads; it is enabled again
  // at the end, whether or not OpenSession succeeded.
  btStart->setEnabled(false);
  serverPort = static_cast<std::uint32_t>(port);

  // Clears what an earlier session, hosted or joined, left in the flags; with both client flags at
  // 0, FormDestroy has no client to stop.
  serverOn = 0;
  serverStarted = 0;
  driverQueueOpen = 1;
  dispatcherQueueOpen = 0;
  clientConnected = 0;
  clientMode = 0;
  dispatcherAdmitted = 0;
  controlRight = 0;
  serverThreadActive = 0;
  editorMode = 0;
  routeDataModified = 0;
  ringAlarm = 0;

  // The server's console: server off, paused.
  TfPult& pult = *fPult;
  pult.btTurnServOn->setChecked(false);
  pult.btPause->setChecked(true);
  pult.btTrain->setChecked(false);
  pult.btPlayers->setChecked(false);
  // Undoes the locks that a joined session puts on these buttons in ConnectTimerTimer.
  for (QWidget* b : {pult.btPlayers, pult.btPause, pult.btTurnServOn, pult.btSigTurnOn}) b->setEnabled(true);
  pult.btEdit->setVisible(true);
  pult.btWeather->setVisible(true);
  // The server is off: a previous session closed with it on left this disabled.
  pult.btOpenAll->setEnabled(true);
  if (fPlayers) fPlayers->SessionStarted();
  EnableTrainsWindowEditing(true);

  OpenSession(false);
  PlayersWindow().SetBanButtonEnabled(BanListPresent());
  btStart->setEnabled(true);
}

void TfMenu::OpenSession(bool join) {
  // The previous session's highlights point into its freed world.
  mapHighlights = MapHighlights{};

  RouteSessionStart start;
  start.routeIndex = cbRoute->currentIndex();
  start.displayName = ToU16(cbRoute->currentText());
  // An unselected box gives -1, which would turn into 255 as an unsigned byte; max makes it 0.
  start.season = static_cast<std::uint8_t>(std::max(cbSeason->currentIndex(), 0));
  start.weather = static_cast<std::uint8_t>(std::max(cbWeather->currentIndex(), 0));
  start.startHour = cbHour->value();
  start.startMinute = edMinute->value();
  TfPult& pult = *fPult;
  // A failed load returns before hide, so the start dialog stays open for another choice.
  if (!LoadRoute(start)) {
    // The connection has nothing left to serve.
    if (join) AbandonJoin();
    return;
  }
  hide();
  if (!pult.InitConsoleGL()) {
    ShowMessageBox(&pult, QStringLiteral("Failed to create OpenGL context"), QStringLiteral("Error"), mb::kIconError);
    pult.hide();
    // The route is loaded by now, so it has to be closed again, and a join gives up its connection
    // too.
    CloseRoute();
    if (join) AbandonJoin();
    return;
  }
  pult.SessionStarted();
  pult.show();
  pult.MainTimer->start();
  if (join) WaitForStartupData();
  // The server may have gone during the wait, and the session with it.
  if (routeContext != nullptr) DrawConsole();
}

void TfMenu::StartJoin() {
  serverOn = 0;
  serverStarted = 0;
  ConnectTimer->start();
  btStart->setEnabled(false);
  if (fLog) {
    fLog->btClear->hide();
    fLog->mmLog->clear();
    fLog->show();
  }
  BeginJoin(platform::ToWindows1251(ToU16(edServPar->text())), ToU16(edNick->text()));
  // Locks the whole dialog while the join is pending; endWait in ConnectTimerTimer unlocks it.
  setEnabled(false);
}

void TfMenu::EnableTrainsWindowEditing(bool enabled) {
  if (fTrains == nullptr) return;
  fTrains->btAdd->setEnabled(enabled);
  fTrains->btDelete->setEnabled(enabled);
}

void TfMenu::SelectJoinedRoute() {
  // An index beyond the local list selects nothing: season 4 with four entries gives -1, which
  // OpenSession later turns into 0. A route at -1 goes to LoadRoute unchanged.
  auto select = [](QComboBox* box, std::int32_t index) { box->setCurrentIndex(index < box->count() ? index : -1); };
  select(cbRoute, joinedRoute.routeIndex);
  select(cbSeason, joinedRoute.season);
  select(cbWeather, joinedRoute.weather);
}

// Runs each second during a join and takes one of three ways: admitted, it sets up the console and
// opens the session; disconnected, it ends the wait; otherwise it returns and the next tick looks
// again.
void TfMenu::ConnectTimerTimer() {
  // A message box of the handler runs the event loop: no second round starts inside it.
  if (inConnectTimer_) return;
  inConnectTimer_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inConnectTimer_};

  // The wait ends with an admission or with the connection; the dialog is usable again.
  auto endWait = [this] {
    ConnectTimer->stop();
    setEnabled(true);
    btStart->setEnabled(true);
  };
  // Packages are handled before the flags are read, so a change they bring counts in this round.
  NetReceive().ProcessNetPackages();
  if (dispatcherAdmitted.load() != 0) {
    endWait();
    serverOn = 0;
    serverStarted = 0;
    serverThreadActive = 0;
    editorMode = 0;
    routeDataModified = 0;
    ringAlarm = 0;

    // The dispatcher's console: the server's role and its settings are the server's.
    TfPult& pult = *fPult;
    pult.btTurnServOn->setChecked(true);
    pult.btTurnServOn->setEnabled(false);
    pult.btPause->setChecked(false);
    pult.btPause->setEnabled(false);
    pult.btTrain->setChecked(false);
    pult.btPlayers->setChecked(false);
    pult.btPlayers->setEnabled(false);
    pult.btEdit->setVisible(false);
    pult.btOpenAll->setEnabled(false);
    pult.btSigTurnOn->setEnabled(false);
    pult.btWeather->setVisible(false);
    // The server's train operations message enables the adding again for a dispatcher it lets.
    EnableTrainsWindowEditing(false);

    // Must come before OpenSession, which takes its route, season and weather from these boxes.
    SelectJoinedRoute();
    OpenSession(true);
    PlayersWindow().SetBanButtonEnabled(false);
    return;
  }
  if (clientConnected.load() == 0) endWait();
}

void TfMenu::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // Closing the dialog ends the program; OpenSession hides it instead, which raises no close
  // event.
  if (event->isAccepted()) QCoreApplication::quit();
}
