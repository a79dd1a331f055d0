// TWeatherEdit: the weather area edit dialog.
#pragma once

#include "console/qel_form.h"

class TWeatherEdit : public QelForm {
 public:
  explicit TWeatherEdit(QWidget* parent = nullptr) : QelForm("WeatherEdit", QStringLiteral("Редактирование погоды"), parent) {}
};
