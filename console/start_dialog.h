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

  void chConnectClick();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool FormCreate();
  void FormDestroy();

  QGroupBox* serverSettings_ = nullptr;
  bool created_ = false;
};
