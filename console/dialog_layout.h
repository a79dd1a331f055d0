// The common frame of the console's small dialogs: their fields above, a row
// of buttons at the right below.
#pragma once

#include <QBoxLayout>
#include <QPushButton>
#include <QWidget>
#include <initializer_list>

// A button of the dialog's row, named; the default one answers Enter.
inline QPushButton* DialogButton(QWidget* dialog, const char* name, const QString& caption, bool isDefault = false) {
  auto* button = new QPushButton(caption, dialog);
  button->setObjectName(QString::fromLatin1(name));
  button->setDefault(isDefault);
  return button;
}

inline QVBoxLayout* LayOutDialog(QWidget* dialog, QLayout* fields, std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QWidget* button : buttons) row->addWidget(button);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(fields);
  layout->addLayout(row);
  return layout;
}
