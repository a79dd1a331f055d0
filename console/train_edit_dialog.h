// TfTrainEdit: the train edit dialog, for a new train from a consist or for
// the properties of a train: kind, service, number, name, state, notes and a
// player train's driver. It shows the fields of a TrainEditForm and checks
// them on OK; the trains window loads and applies them.
#pragma once

#include <QDialog>

#include "console/state/train_edit_form.h"

class QComboBox;
class QFileDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TfTrainEdit : public QDialog {
 public:
  explicit TfTrainEdit(QWidget* parent = nullptr);

  // The controls from the form (their handlers do not run), and back.
  void Load(const TrainEditForm& form);
  TrainEditForm Form() const;

  QComboBox* cbType = nullptr;
  QLineEdit* edName = nullptr;
  QLineEdit* edNumber = nullptr;
  QComboBox* cbPlayer = nullptr;
  QComboBox* cbConsist = nullptr;
  QPushButton* btConBrowse = nullptr;
  QPlainTextEdit* mmNotes = nullptr;
  QComboBox* cbService = nullptr;
  QComboBox* cbTrainState = nullptr;
  QPushButton* btOk = nullptr;      // modal result OK once the checks pass
  QPushButton* btCancel = nullptr;  // modal result Cancel, as is Esc

  // The consist list, refilled whenever the dialog shows.
  void FormShow();
  // The file dialog in the installation's consist folder; the chosen file
  // becomes the consist's text.
  void btConBrowseClick();
  // Accepts when the checks pass; each refusal keeps the dialog open.
  void btOkClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // What the form holds that the controls do not show.
  std::vector<std::uint32_t> playerIds_;
  std::uint32_t editedTrainId_ = 0;
};
