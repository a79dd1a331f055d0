// TfSigEdit: the signal edit dialog.
#pragma once

#include "console/qel_form.h"

class TfSigEdit : public QelForm {
 public:
  explicit TfSigEdit(QWidget* parent = nullptr) : QelForm("fSigEdit", QStringLiteral("Редактирование сигнала"), parent) {}
};
