/*
 * Collects four brake values as plain text and hands them over unparsed. The button accepts the
 * dialog, and the caller then reads the fields through Texts. Since the fields belong to the
 * dialog, the typed values last from one opening to the next.
 */
#include "console/brakes_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/dialog_layout.h"
#include "console/qt_text.h"

TfBrakes::TfBrakes(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fBrakes"));
  setWindowTitle(QStringLiteral("Тормоза"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // Each field is a child of the dialog, which frees it.
  auto field = [this](const char* name) {
    auto* edit = new QLineEdit(QStringLiteral("0.0"), this);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
  };
  edtTM = field("edtTM");
  edtAux = field("edtAux");
  edtCharge = field("edtCharge");
  edtBC = field("edtBC");
  btOk = DialogButton(this, "btOk", QStringLiteral("Задать"), true);
  connect(btOk, &QPushButton::clicked, this, &QDialog::accept);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Тормозная магистраль"), edtTM);
  fields->addRow(QStringLiteral("Запасные резервуары"), edtAux);
  fields->addRow(QStringLiteral("Напорная магистраль"), edtCharge);
  fields->addRow(QStringLiteral("Тормозные цилиндры"), edtBC);
  QVBoxLayout* layout = LayOutDialog(this, fields, {btOk});
  // The window is held at the layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// No number check is made here: an empty or malformed field is passed on as typed.
BrakeTexts TfBrakes::Texts() const {
  BrakeTexts texts;
  texts.brakePipe = FromQString(edtTM->text());
  texts.auxiliary = FromQString(edtAux->text());
  texts.mainReservoir = FromQString(edtCharge->text());
  texts.cylinders = FromQString(edtBC->text());
  return texts;
}
