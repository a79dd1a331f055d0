// TfrmAssembleRoute: the route assembly window, where the dispatcher builds a
// train's chain of routes: the routes set for the train, the candidates that
// leave the next route point ahead of the chain, and the buttons that set one
// or cancel routes from the end of the chain. It shows the window's state
// (console/state/route_assembly.h) and hands every user action to it; the
// map highlights the chosen candidate's first path.
#pragma once

#include <cstdint>

#include "console/qel_form.h"
#include "console/state/route_assembly.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QToolButton;

class TfrmAssembleRoute : public QelForm {
 public:
  explicit TfrmAssembleRoute(QWidget* parent = nullptr);

  RouteAssembly assembly;

  QLabel* labTrainName = nullptr;
  QToolButton* btDirection = nullptr;
  QListWidget* lbRoute = nullptr;
  QPushButton* btUnset = nullptr;
  QLabel* labStation = nullptr;
  QToolButton* btFollowLoc = nullptr;
  QComboBox* cbRoutePoint = nullptr;
  QLineEdit* edtPriority = nullptr;
  QPushButton* btAdd = nullptr;
  QListWidget* lbStationRoutes = nullptr;

  // Fills the window for the train and shows it; nothing when the train is gone.
  void OpenAssembleRouteForm(std::uint32_t trainId);

  void btDirectionClick(bool down);
  void btAddClick();
  void btUnsetClick();
  void cbRoutePointSelect(int index);
  // The window's close: the highlight goes and the candidates are freed.
  void FormClose();
  // Closes the window from outside (the session closes, the editor mode
  // begins), its close handling included.
  void CloseWindow();

  // Shows the state in the controls, with their signals blocked.
  void Refresh();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QTimer* repaint_ = nullptr;
};

// The train menu's "Собрать маршрут..": the window opened for the train.
void OpenRouteAssembly(std::uint32_t trainId);
// The window closed with its close handling, when it is open.
void CloseRouteAssembly();
