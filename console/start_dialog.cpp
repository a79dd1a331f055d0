#include "console/start_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "console/message_box.h"
#include "platform/registry.h"
#include "route/console_link.h"
#include "route/msts_paths.h"
#include "route/route_catalogue.h"

namespace {

constexpr char16_t kMstsKey[] = u"SOFTWARE\\Microsoft\\Microsoft Games\\Train Simulator\\1.0";

QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The MSTS folder as a Linux path, from the registry of the Wine prefix.
std::optional<std::u16string> FindMstsFolder() {
  const std::optional<platform::RegistryKey> key = platform::RegistryKey::OpenLocalMachine(kMstsKey);
  if (!key) return std::nullopt;
  const std::optional<std::u16string> path = key->ReadString(u"Path");
  if (!path || path->empty()) return std::nullopt;
  if (path->size() >= 2 && (*path)[1] == u':') return platform::MapWindowsPath(*path, key->Prefix());
  return path;  // already a Linux path
}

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
  auto* serverLayout = new QFormLayout(serverSettings_);
  serverLayout->addRow(QStringLiteral("Маршрут"), cbRoute);
  serverLayout->addRow(QStringLiteral("Сезон"), cbSeason);
  serverLayout->addRow(QStringLiteral("Погода"), cbWeather);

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

  created_ = FormCreate();
}

TfMenu::~TfMenu() { FormDestroy(); }

bool TfMenu::FormCreate() {
  const std::optional<std::u16string> folder = FindMstsFolder();
  if (!folder) {
    ShowMessageBox(nullptr, QStringLiteral("MSTS not installed"), QStringLiteral("Error"), mb::kIconError);
    return false;
  }
  mstsFolder = *folder;
  if (mstsFolder.back() != u'\\' && mstsFolder.back() != u'/') mstsFolder.push_back(u'\\');
  routeFolder.clear();
  pathBuffer.clear();
  scratchPath.clear();

  for (const std::u16string& name : BuildRouteCatalogue(mstsFolder)) cbRoute->addItem(ToQString(name));
  cbRoute->setCurrentIndex(-1);
  return true;
}

void TfMenu::FormDestroy() {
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
  serverSettings_->setVisible(!join);
}

void TfMenu::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted()) QCoreApplication::quit();
}
