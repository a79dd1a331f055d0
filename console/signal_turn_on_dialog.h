// TfSigTurnOn: switching all signals of one signal type on, to automatic or
// off. The console's switch-on button shows it and applies the choice.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "route/signals/signal_units.h"

class TfSigTurnOn : public QDialog {
 public:
  explicit TfSigTurnOn(QWidget* parent = nullptr) : QDialog(parent) {
    setObjectName(QStringLiteral("fSigTurnOn"));
    setWindowTitle(QStringLiteral("Включение сигналов"));

    cbType = new QComboBox(this);  // filled when the route's signal units are built
    cbType->setObjectName(QStringLiteral("cbType"));
    rbOn = new QRadioButton(QStringLiteral("Включить"), this);
    rbOn->setObjectName(QStringLiteral("rbOn"));
    rbOn->setChecked(true);
    rbAuto = new QRadioButton(QStringLiteral("Автоблокировка"), this);
    rbAuto->setObjectName(QStringLiteral("rbAuto"));
    rbOff = new QRadioButton(QStringLiteral("Выключить"), this);
    rbOff->setObjectName(QStringLiteral("rbOff"));
    cbTreatAsNormal = new QCheckBox(QStringLiteral("отображать как поездной"), this);
    cbTreatAsNormal->setObjectName(QStringLiteral("cbTreatAsNormal"));
    btOk = new QPushButton(QStringLiteral("Включить"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cbType);
    layout->addWidget(rbOn);
    layout->addWidget(rbAuto);
    layout->addWidget(rbOff);
    layout->addWidget(cbTreatAsNormal);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOk);
    layout->addLayout(buttons);
  }

  // The control mode the radio buttons choose.
  float ChosenMode() const {
    return rbOn->isChecked() ? kSignalModeOpen : rbAuto->isChecked() ? kSignalModeAutomatic : kSignalModeClosed;
  }

  QComboBox* cbType = nullptr;
  QRadioButton* rbOn = nullptr;
  QRadioButton* rbAuto = nullptr;
  QRadioButton* rbOff = nullptr;
  QCheckBox* cbTreatAsNormal = nullptr;
  QPushButton* btOk = nullptr;  // modal result OK
};
