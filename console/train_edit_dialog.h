// TfTrainEdit: the train edit dialog.
#pragma once

#include "console/qel_form.h"

class TfTrainEdit : public QelForm {
 public:
  explicit TfTrainEdit(QWidget* parent = nullptr) : QelForm("fTrainEdit", QStringLiteral("Редактирование поезда"), parent) {}
};
