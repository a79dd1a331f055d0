/*
 * Shows four speed values as text fields and hands them back on request. Load and Fields carry a
 * SpeedDialogFields in and out, both going through Field so that one index order serves both ways.
 * The OK button accepts the dialog after SpeedDialogAccepts has passed the current contents, so a
 * caller that sees Accepted can read Fields.
 */
#include "console/set_speed_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/dialog_layout.h"
#include "console/qt_text.h"

namespace {
constexpr int kFieldLength = 30;
}  // namespace

TfSetSpeed::TfSetSpeed(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fSetSpeed"));
  setWindowTitle(QStringLiteral("Установка скорости поезда"));
  auto field = [this](const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(kFieldLength);
    return edit;
  };
  edVelocity = field("edVelocity");
  edVelocityMax = field("edVelocityMax");
  edAcc = field("edAcc");
  edDec = field("edDec");
  btOk = DialogButton(this, "btOk", QStringLiteral("Сохранить"), true);
  btCancel = DialogButton(this, "btCancel", QStringLiteral("Отмена"));
  connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Скорость"), edVelocity);
  fields->addRow(QStringLiteral("Максимальная скорость"), edVelocityMax);
  fields->addRow(QStringLiteral("Ускорение"), edAcc);
  fields->addRow(QStringLiteral("Замедление"), edDec);
  QVBoxLayout* layout = LayOutDialog(this, fields, {btOk, btCancel});
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QLineEdit* TfSetSpeed::Field(int index) const {
  // The order here must match that of text and enabled in SpeedDialogFields: index 2, say, is the
  // acceleration. The index is not checked, so callers stay within 0 to 3.
  QLineEdit* const edits[] = {edVelocity, edVelocityMax, edAcc, edDec};
  return edits[index];
}

void TfSetSpeed::Load(const SpeedDialogFields& fields) {
  for (int i = 0; i < 4; ++i) {
    Field(i)->setText(ToQString(fields.text[static_cast<std::size_t>(i)]));
    Field(i)->setEnabled(fields.enabled[static_cast<std::size_t>(i)]);
  }
}

SpeedDialogFields TfSetSpeed::Fields() const {
  SpeedDialogFields fields;
  for (int i = 0; i < 4; ++i) {
    fields.text[static_cast<std::size_t>(i)] = FromQString(Field(i)->text());
    // A field's enabled state goes back with its text, so the check sees the same locks that Load
    // set.
    fields.enabled[static_cast<std::size_t>(i)] = Field(i)->isEnabled();
  }
  return fields;
}

void TfSetSpeed::btOkClick() {
  if (SpeedDialogAccepts(Fields())) accept();
}
