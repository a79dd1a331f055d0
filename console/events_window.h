// TfrmEvents: the train events window.
#pragma once

#include "console/qel_form.h"

class TfrmEvents : public QelForm {
 public:
  explicit TfrmEvents(QWidget* parent = nullptr) : QelForm("frmEvents", QStringLiteral("События"), parent) {}
};
