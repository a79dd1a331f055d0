/*
 * Edits the name, entrance flag, default mode and aspect of a signal. The caller fills the
 * controls with Load, runs the dialog and, once it is accepted, takes the result from Fields;
 * nothing here touches the signal itself. Saving goes through btSaveClick, which can refuse the
 * name, while the cancel button rejects directly.
 */
#include "console/signal_edit_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "console/message_box.h"
#include "route/data/route_data.h"
#include "route/msts/console_link.h"

namespace {

QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

}  // namespace

TfSigEdit::TfSigEdit(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fSigEdit"));
  setWindowTitle(QStringLiteral("Редактирование сигнала"));

  edtSigName = new QLineEdit(this);
  edtSigName->setObjectName(QStringLiteral("edtSigName"));
  // The limit holds for typing and for setText in Load alike: a fifth character is dropped.
  edtSigName->setMaxLength(4);
  chSigEntr = new QCheckBox(this);
  chSigEntr->setObjectName(QStringLiteral("chSigEntr"));

  auto* defaults = new QGroupBox(QStringLiteral("По умолчанию"), this);
  // The three buttons share the group box as parent, which makes them exclusive: checking one
  // unchecks the others.
  rbOff = new QRadioButton(QStringLiteral("Выключен"), defaults);
  rbOff->setObjectName(QStringLiteral("rbOff"));
  rbOff->setChecked(true);
  rbOn = new QRadioButton(QStringLiteral("Включён"), defaults);
  rbOn->setObjectName(QStringLiteral("rbOn"));
  rbAuto = new QRadioButton(QStringLiteral("Автоблокировка"), defaults);
  rbAuto->setObjectName(QStringLiteral("rbAuto"));
  auto* defaultsLayout = new QVBoxLayout(defaults);
  defaultsLayout->addWidget(rbOff);
  defaultsLayout->addWidget(rbOn);
  defaultsLayout->addWidget(rbAuto);

  cbAspect = new QComboBox(this);
  cbAspect->setObjectName(QStringLiteral("cbAspect"));
  // Index = aspect code.
  cbAspect->addItems({QStringLiteral("STOP"), QStringLiteral("STOP_AND_PROCEED"), QStringLiteral("RESTRICTING"),
                      QStringLiteral("APPROACH_1"), QStringLiteral("APPROACH_2"), QStringLiteral("APPROACH_3"),
                      QStringLiteral("CLEAR_1"), QStringLiteral("CLEAR_2")});

  btSave = new QPushButton(QStringLiteral("Сохранить"), this);
  btSave->setObjectName(QStringLiteral("btSave"));
  btSave->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  connect(btSave, &QPushButton::clicked, this, &TfSigEdit::btSaveClick);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Название"), edtSigName);
  fields->addRow(QStringLiteral("Входной сигнал"), chSigEntr);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btSave);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(defaults);
  auto* aspect = new QFormLayout;
  aspect->addRow(QStringLiteral("Показание"), cbAspect);
  layout->addLayout(aspect);
  layout->addLayout(buttons);
  // A single border: the dialog keeps the size its layout gives it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfSigEdit::Load(const SignalEditFields& fields) {
  edtSigName->setText(ToQString(fields.name));
  chSigEntr->setChecked(fields.entrance);
  // Checking the button for the mode is enough, as the group clears the one left from an earlier
  // Load.
  switch (fields.mode) {
    case SignalDefaultMode::Open: rbOn->setChecked(true); break;
    case SignalDefaultMode::Automatic: rbAuto->setChecked(true); break;
    case SignalDefaultMode::Closed: rbOff->setChecked(true); break;
  }
  // The list has eight entries, so 0 to 7 are shown as they are; 8 or a negative code becomes -1,
  // an empty selection.
  cbAspect->setCurrentIndex(fields.aspect >= 0 && fields.aspect < cbAspect->count() ? fields.aspect : -1);
}

SignalEditFields TfSigEdit::Fields() const {
  SignalEditFields fields;
  fields.name = FromQString(edtSigName->text());
  fields.entrance = chSigEntr->isChecked();
  // Closed is what remains when neither of the other two is checked, so some mode results in any
  // case.
  fields.mode = rbOn->isChecked()     ? SignalDefaultMode::Open
                : rbAuto->isChecked() ? SignalDefaultMode::Automatic
                                      : SignalDefaultMode::Closed;
  // Comes back as -1 when nothing is selected, so an aspect that Load could not show is not
  // returned under its old number.
  fields.aspect = cbAspect->currentIndex();
  return fields;
}

void TfSigEdit::btSaveClick() {
  // Checked before accept, so a refused name cannot leave the dialog as an accepted result.
  if (NameHoldsQuote(FromQString(edtSigName->text()))) {
    ShowMessageBox(this, ToQString(std::u16string(kNameQuoteRefusal)), QStringLiteral("Error"), mb::kIconWarning);
    // Puts the cursor back in the name, with the other entries left as they are.
    edtSigName->setFocus();
    return;
  }
  accept();
}
