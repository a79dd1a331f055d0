// TfEditor: the route data editor.
#pragma once

#include "console/qel_form.h"

class TfEditor : public QelForm {
 public:
  explicit TfEditor(QWidget* parent = nullptr) : QelForm("fEditor", QStringLiteral("Редактирование"), parent) {}
};
