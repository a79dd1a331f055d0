// TfBrakes: the brakes dialog: the four brake values of a train as texts,
// each "0.0" at first and kept as last typed. Closing the window cancels.
#pragma once

#include <QDialog>

#include "console/state/train_commands.h"

class QLineEdit;
class QPushButton;

class TfBrakes : public QDialog {
 public:
  explicit TfBrakes(QWidget* parent = nullptr);

  BrakeTexts Texts() const;

  QLineEdit* edtTM = nullptr;      // brake pipe
  QLineEdit* edtAux = nullptr;     // auxiliary reservoirs
  QLineEdit* edtCharge = nullptr;  // main reservoir pipe
  QLineEdit* edtBC = nullptr;      // brake cylinders
  QPushButton* btOk = nullptr;     // modal result OK
};
