// TfTrAssign: the train-assign dialog. The player menu fills its train box
// (FillTrainAssignList) and shows it modally; OK closes it only with a
// train chosen, Cancel closes it without one.
#pragma once

#include <QDialog>
#include <cstdint>

#include "net/player_tables.h"

class QComboBox;
class QLabel;
class QPushButton;

class TfTrAssign : public QDialog {
 public:
  explicit TfTrAssign(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QComboBox* cbTrain = nullptr;
  QPushButton* btOk = nullptr;
  QPushButton* btCancel = nullptr;

  // The trains with the player's own chosen; none chosen when he has none.
  void Fill(const PlayerDialogChoice& trains);
  void btOkClick();
};
