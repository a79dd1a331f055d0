// TfSetSpeed: the train speed dialog (speed, maximum speed, acceleration and
// deceleration; speeds in km/h). It shows and checks the fields; the train
// commands fill them and apply them.
#pragma once

#include <QDialog>

#include "console/state/train_commands.h"

class QLineEdit;
class QPushButton;

class TfSetSpeed : public QDialog {
 public:
  explicit TfSetSpeed(QWidget* parent = nullptr);

  void Load(const SpeedDialogFields& fields);
  SpeedDialogFields Fields() const;

  QLineEdit* edVelocity = nullptr;
  QLineEdit* edVelocityMax = nullptr;
  QLineEdit* edAcc = nullptr;
  QLineEdit* edDec = nullptr;
  QPushButton* btOk = nullptr;      // modal result OK once the check passes
  QPushButton* btCancel = nullptr;  // modal result Cancel, as is Esc

  // Accepts when the fields pass their check; otherwise the dialog stays, without a message.
  void btOkClick();

 private:
  QLineEdit* Field(int index) const;
};
