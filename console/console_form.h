// TfPult: the dispatcher's console.
#pragma once

#include "console/qel_form.h"

class TfPult : public QelForm {
 public:
  explicit TfPult(QWidget* parent = nullptr) : QelForm("fPult", QStringLiteral("QEL Dispatcher"), parent) {}
};
