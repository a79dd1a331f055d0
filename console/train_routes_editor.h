// TfrmRoutes: the train routes editor, a window of its own opened from the
// route data editor. It shows the editor's state (console/state) for one
// station at a time: route points, train routes and their paths, the three
// edit panels and the generators' buttons, and hands every user action to
// that state. The console places the edited point or path on the map.
#pragma once

#include <vector>

#include "console/qel_form.h"
#include "console/state/train_routes_editing.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

class TfrmRoutes : public QelForm {
 public:
  explicit TfrmRoutes(QWidget* parent = nullptr);

  TrainRoutesEditor editor;

  QComboBox* cbStation = nullptr;
  QToolButton* btStationsWithObj = nullptr;

  QListWidget* lbTracks = nullptr;
  QListWidget* lbExits = nullptr;
  QPushButton* btTrackAdd = nullptr;
  QPushButton* btTrackDelete = nullptr;
  QPushButton* btExitAdd = nullptr;
  QPushButton* btExitDelete = nullptr;
  QPushButton* btPointAddTracks = nullptr;
  QPushButton* btPointGenerate = nullptr;
  QGroupBox* panEditPoint = nullptr;
  QLineEdit* edtPointName = nullptr;
  QCheckBox* cbWrongWay = nullptr;
  QCheckBox* cbCheckOpp = nullptr;
  QCheckBox* cbPointShunt = nullptr;
  QCheckBox* cbTrackPass = nullptr;
  QPushButton* btPointSave = nullptr;
  QPushButton* btPointCancel = nullptr;

  QListWidget* lbRoutes = nullptr;
  QPushButton* btRouteAdd = nullptr;
  QPushButton* btRouteDelete = nullptr;
  QPushButton* btRouteGenerate = nullptr;
  QGroupBox* panEditRoute = nullptr;
  QLineEdit* edtRouteName = nullptr;
  QComboBox* cbRouteStart = nullptr;
  QComboBox* cbRouteEnd = nullptr;
  QCheckBox* cbMainRoute = nullptr;
  QCheckBox* cbRouteNoReverse = nullptr;
  QCheckBox* cbRouteShunt = nullptr;
  QCheckBox* cbRouteComplex = nullptr;
  QPushButton* btRouteSave = nullptr;
  QPushButton* btRouteCancel = nullptr;

  QListWidget* lbPaths = nullptr;
  QPushButton* btPathAdd = nullptr;
  QPushButton* btPathDelete = nullptr;
  QGroupBox* panEditPath = nullptr;
  QLineEdit* edtPathName = nullptr;
  QLineEdit* edtPathPriority = nullptr;
  QPushButton* btPathSave = nullptr;
  QPushButton* btPathCancel = nullptr;

  // The generators' buttons.
  void btPointAddTracksClick();
  void btPointGenerateClick();
  void btRouteGenerateClick();

  // Shows the editor's state in the controls, with their signals blocked.
  void Refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void MakePointGroup(QWidget* group);
  void MakeRouteGroup(QWidget* group);
  void MakePathGroup(QWidget* group);
  // Runs a user action on the editor, then shows the outcome.
  template <typename Action>
  void Act(Action action);
  template <typename Record>
  void ConnectList(QListWidget* list, EditorList<Record>& rows);
};
