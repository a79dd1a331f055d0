/*
 * Runs the signal windows for one unit: the edit dialog is loaded from the unit's data entry,
 * shown modally and read back, and the head information is shown as text in a message box.
 */
#include "console/signal_commands.h"

#include <QApplication>
#include <QWidget>

#include "console/application.h"
#include "console/message_box.h"
#include "console/signal_edit_dialog.h"
#include "route/msts/console_link.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"

namespace {

void CentreOn(QWidget* dialog, const QWidget* owner) {
  if (!owner || owner == dialog) return;
  // Fits the size to the contents first, since the centring below needs the frame's final extent.
  dialog->adjustSize();
  QRect frame = dialog->frameGeometry();
  frame.moveCenter(owner->frameGeometry().center());
  dialog->move(frame.topLeft());
}

}  // namespace

void EditSignalUnitProperties(SignalUnit* unit) {
  if (!unit || !fSigEdit) return;
  SignalData* entry = GetSignalData(unit);
  if (!entry) return;
  fSigEdit->Load(SignalEditFieldsOf(*entry));
  CentreOn(fSigEdit, QApplication::activeWindow());
  // Cancelling leaves the entry as it was.
  if (fSigEdit->exec() != QDialog::Accepted) return;
  ApplySignalEdit(*entry, fSigEdit->Fields());
}

void ShowSignalHeadInfo(QWidget* owner, const SignalUnit* unit) {
  if (!unit) return;
  const std::u16string text = SignalHeadInfoText(unit);
  ShowMessageBox(owner, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())),
                 QStringLiteral("Signal head info"), mb::kOk);
}
