// TfBrakes: the brakes dialog.
#pragma once

#include "console/qel_form.h"

class TfBrakes : public QelForm {
 public:
  explicit TfBrakes(QWidget* parent = nullptr) : QelForm("fBrakes", QStringLiteral("Тормоза"), parent) {}
};
