// TfEditor: the route data editor's small stay-on-top window beside the map
// in the console's editor mode: it saves the route data, takes the signals'
// and junctions' current states as their defaults or puts the defaults back,
// and opens the train routes editor. Closing it ends the editor mode.
#pragma once

#include "console/qel_form.h"

class QPushButton;
class QToolButton;

class TfEditor : public QelForm {
 public:
  explicit TfEditor(QWidget* parent = nullptr);

  QToolButton* btSaveAll = nullptr;  // enabled while the route data is modified
  QPushButton* btSetSigDef = nullptr;
  QPushButton* btSigRestoreDef = nullptr;
  QPushButton* btJunctionSetDef = nullptr;
  QPushButton* btJunctionResetDef = nullptr;
  QPushButton* btEditRoutes = nullptr;

  void btSaveAllClick();
  void btSetSigDefClick();
  void btSigRestoreDefClick();
  void btJunctionSetDefClick();
  void btJunctionResetDefClick();
  void btEditRoutesClick();

  // The train routes editor has closed: this window comes back (unless it
  // is going itself) and the console's edit button works again.
  void ShowEditorAfterRoutes();

  // Every hide of this window (also of a hidden one, as while routes are
  // edited) closes an open routes editor with its close handling first.
  void setVisible(bool visible) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FormClose();
  void CloseRoutesEditor();

  bool going_ = false;
};
