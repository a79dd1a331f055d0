// TfTrAssign: assigning a train to a player.
#pragma once

#include "console/qel_form.h"

class TfTrAssign : public QelForm {
 public:
  explicit TfTrAssign(QWidget* parent = nullptr) : QelForm("fTrAssign", QStringLiteral("Назначение поезда"), parent) {}
};
