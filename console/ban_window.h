// TfBan: the ban list window.
#pragma once

#include "console/qel_form.h"

class TfBan : public QelForm {
 public:
  explicit TfBan(QWidget* parent = nullptr) : QelForm("fBan", QStringLiteral("Бан-лист"), parent) {}
};
