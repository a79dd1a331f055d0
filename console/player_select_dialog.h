// TfPlSelect: choosing a player.
#pragma once

#include "console/qel_form.h"

class TfPlSelect : public QelForm {
 public:
  explicit TfPlSelect(QWidget* parent = nullptr) : QelForm("fPlSelect", QStringLiteral("Выбор игрока"), parent) {}
};
