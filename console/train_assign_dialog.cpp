/*
 * Shows a box of trains and lets the user confirm one or cancel. The constructor builds the
 * controls with an empty box, Fill loads the choices, and after acceptance the picked row is still
 * the current one in cbTrain, where a caller can read it.
 */
#include "console/train_assign_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/owned_dialog.h"
#include "console/qt_text.h"

TfTrAssign::TfTrAssign(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fTrAssign"));
  setWindowTitle(QStringLiteral("Назначение поезда"));
  setWindowFlags(DialogBorder(false));
  Label1 = new QLabel(QStringLiteral("Поезд"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  cbTrain = new QComboBox(this);
  cbTrain->setObjectName(QStringLiteral("cbTrain"));
  cbTrain->setMinimumWidth(200);
  btOk = new QPushButton(QStringLiteral("ОК"), this);
  btOk->setObjectName(QStringLiteral("btOk"));
  btOk->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* train = new QHBoxLayout;
  train->addWidget(Label1);
  train->addWidget(cbTrain, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btOk);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(train);
  layout->addLayout(buttons);
}

void TfTrAssign::Fill(const PlayerDialogChoice& trains) {
  // Clearing first lets the same dialog be filled again without keeping the trains of the previous
  // call.
  cbTrain->clear();
  // Rows keep the order of trains.items, so row 2 of the box is trains.items[2].
  for (const std::u16string& item : trains.items) cbTrain->addItem(ToQString(item));
  // Qt would make the first train current: only the player's own is chosen.
  cbTrain->setCurrentIndex(trains.chosen);
}

// Relies on Qt reporting -1 as the current index while nothing is chosen.
void TfTrAssign::btOkClick() {
  // Without a train the dialog stays open.
  if (cbTrain->currentIndex() < 0) return;
  accept();
}
