// TfrmRoutes: the train routes editor.
#pragma once

#include "console/qel_form.h"

class TfrmRoutes : public QelForm {
 public:
  explicit TfrmRoutes(QWidget* parent = nullptr) : QelForm("frmRoutes", QStringLiteral("Маршруты поездов"), parent) {}
};
