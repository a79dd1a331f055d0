// TWeather: the weather areas window.
#pragma once

#include "console/qel_form.h"

class TWeather : public QelForm {
 public:
  explicit TWeather(QWidget* parent = nullptr) : QelForm("Weather", QStringLiteral("Погода"), parent) {}
};
