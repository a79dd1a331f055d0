// TfLog: the log window.
#pragma once

#include "console/qel_form.h"

class TfLog : public QelForm {
 public:
  explicit TfLog(QWidget* parent = nullptr) : QelForm("fLog", QStringLiteral("Лог событий"), parent) {}
};
