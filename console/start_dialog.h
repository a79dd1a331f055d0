// TfMenu: the start dialog, the application's main form. It finds the MSTS
// installation, lists the installed routes and starts or joins a session.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;
class QLabel;
class QGroupBox;
class QSpinBox;

class TfMenu : public QWidget {
 public:
  explicit TfMenu(QWidget* parent = nullptr);
  ~TfMenu() override;

  // False when the MSTS installation was not found: the program must end.
  bool Created() const { return created_; }

  QLineEdit* edPort = nullptr;
  QCheckBox* chConnect = nullptr;
  QLineEdit* edServPar = nullptr;
  QLineEdit* edNick = nullptr;
  QPushButton* btStart = nullptr;
  QTimer* ConnectTimer = nullptr;
  QComboBox* cbRoute = nullptr;
  QComboBox* cbSeason = nullptr;
  QComboBox* cbWeather = nullptr;
  // The start time: the hour with its spinner (position 12) and the minute
  // with its spinner (position 0), which carries into the hour.
  QSpinBox* cbHour = nullptr;
  QSpinBox* edMinute = nullptr;
  // Shown while no route is selected for a server session.
  QLabel* routeHint = nullptr;

  void chConnectClick();
  void btStartClick();
  // Every 1000 ms while a join is under way: the received messages, then the
  // session once the server has admitted us, or the dialog back when the
  // connection has ended.
  void ConnectTimerTimer();
  // The minute spinner is about to take newValue: 60 and -1 carry into the
  // hour instead and are refused (false).
  bool UpDown2ChangingEx(int newValue);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool FormCreate();
  void FormDestroy();
  void StartServerSession();
  void StartJoin();
  // The session of the boxes' route: loaded, the console shown; a join
  // then waits for its startup data.
  void OpenSession(bool join);
  void SelectJoinedRoute();
  // The trains window's add and delete buttons.
  void EnableTrainsWindowEditing(bool enabled);
  void UpdateRouteHint();

  QGroupBox* serverSettings_ = nullptr;
  bool created_ = false;
  bool inConnectTimer_ = false;
};
