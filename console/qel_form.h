// The common ground of the program's forms: a top-level window that knows
// its instance name (the object name) and its caption.
#pragma once

#include <QString>
#include <QWidget>

class QelForm : public QWidget {
 public:
  QelForm(const char* instanceName, const QString& caption, QWidget* parent = nullptr)
      : QWidget(parent, Qt::Window) {
    setObjectName(QString::fromLatin1(instanceName));
    setWindowTitle(caption);
  }
};
