// TfSigEdit: the signal edit dialog, with which the route data editor sets a
// signal unit's name, entrance flag and default state. It shows, checks and
// returns values: console/signal_commands applies them.
#pragma once

#include <QDialog>

#include "route/signals/signal_control.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfSigEdit : public QDialog {
  Q_OBJECT

 public:
  explicit TfSigEdit(QWidget* parent = nullptr);

  // Fills the controls; the aspect list shows nothing for an index outside it.
  void Load(const SignalEditFields& fields);
  SignalEditFields Fields() const;

  QLineEdit* edtSigName = nullptr;
  QCheckBox* chSigEntr = nullptr;
  QRadioButton* rbOff = nullptr;
  QRadioButton* rbOn = nullptr;
  QRadioButton* rbAuto = nullptr;
  QComboBox* cbAspect = nullptr;
  QPushButton* btSave = nullptr;    // modal result OK, unless the name is refused
  QPushButton* btCancel = nullptr;  // modal result Cancel

  // Accepts unless the name holds a double quote, which the route data file
  // cannot hold; that is refused with a message and the dialog stays.
  void btSaveClick();
};
