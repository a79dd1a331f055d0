// TfTrains: the trains window.
#pragma once

#include "console/qel_form.h"

class TfTrains : public QelForm {
 public:
  explicit TfTrains(QWidget* parent = nullptr) : QelForm("fTrains", QStringLiteral("Поезда"), parent) {}
};
