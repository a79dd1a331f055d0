// TfSigTurnOn: switching signals on by type.
#pragma once

#include "console/qel_form.h"

class TfSigTurnOn : public QelForm {
 public:
  explicit TfSigTurnOn(QWidget* parent = nullptr) : QelForm("fSigTurnOn", QStringLiteral("Включение сигналов"), parent) {}
};
