/*
 * Turns a flags word into a modal QMessageBox and the pressed button back into an mb:: id: bits 4
 * to 7 of the flags choose the icon, bits 0 to 3 the buttons, and the call blocks until the user
 * answers.
 */
#include "console/message_box.h"

#include <QMessageBox>

#include "route/msts/console_link.h"

int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, std::uint32_t flags) {
  QMessageBox box(owner);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setWindowTitle(caption);
  switch (flags & 0xF0) {
    case mb::kIconError: box.setIcon(QMessageBox::Critical); break;
    case mb::kIconQuestion: box.setIcon(QMessageBox::Question); break;
    case mb::kIconWarning: box.setIcon(QMessageBox::Warning); break;
    case mb::kIconInformation: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  switch (flags & 0x0F) {
    case mb::kOkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case mb::kYesNoCancel: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case mb::kYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (box.exec()) {
    case QMessageBox::Yes: return mb::kIdYes;
    case QMessageBox::No: return mb::kIdNo;
    case QMessageBox::Cancel: return mb::kIdCancel;
    // OK has no case of its own: it lands here and becomes kIdOk when the flags asked for an OK or
    // an OK/Cancel box.
    default: return (flags & 0x0F) == mb::kOkCancel || (flags & 0x0F) == mb::kOk ? mb::kIdOk : mb::kIdCancel;
  }
}
