// TfSetSpeed: the train speed dialog.
#pragma once

#include "console/qel_form.h"

class TfSetSpeed : public QelForm {
 public:
  explicit TfSetSpeed(QWidget* parent = nullptr) : QelForm("fSetSpeed", QStringLiteral("Установка скорости поезда"), parent) {}
};
