// TfPlayers: the players window.
#pragma once

#include "console/qel_form.h"

class TfPlayers : public QelForm {
 public:
  explicit TfPlayers(QWidget* parent = nullptr) : QelForm("fPlayers", QStringLiteral("Участники"), parent) {}
};
