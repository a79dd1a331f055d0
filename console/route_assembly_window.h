// TfrmAssembleRoute: the route assembly window.
#pragma once

#include "console/qel_form.h"

class TfrmAssembleRoute : public QelForm {
 public:
  explicit TfrmAssembleRoute(QWidget* parent = nullptr) : QelForm("frmAssembleRoute", QStringLiteral("Сборка маршрута поезда"), parent) {}
};
