// The console's dialogs: a dialog's border with the system menu only (no
// minimise or maximise), and a dialog shown over the window it belongs to:
// it stays above that window and opens centred on it, while the program
// keeps owning it (the forms live from the program's start to its end).
#pragma once

#include <QWidget>
#include <QWindow>

inline Qt::WindowFlags DialogBorder(bool stayOnTop) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint;
  if (stayOnTop) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

inline void PlaceOverOwner(QWidget* dialog, QWidget* owner) {
  if (owner == nullptr || !owner->isVisible()) return;
  dialog->ensurePolished();
  dialog->adjustSize();
  dialog->winId();
  if (QWindow* window = dialog->windowHandle()) window->setTransientParent(owner->windowHandle());
  dialog->move(owner->frameGeometry().center() - dialog->rect().center());
}
