// The route data editor window and its buttons.
#include "console/route_data_editor.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "console/application.h"
#include "console/console_form.h"
#include "console/message_box.h"
#include "console/state/route_data_editing.h"
#include "console/train_routes_editor.h"
#include "dispatch/session_state.h"
#include "route/data/route_data_file.h"
#include "route/msts/console_link.h"
#include "route/msts/route_data_modified.h"

// Offers saving the route data, storing and restoring signal and junction defaults, and the way
// into the routes editor. That editor takes this window's place: btEditRoutesClick hides this one
// and disables the console's edit button, and ShowEditorAfterRoutes undoes both. Hiding or closing
// this window also closes the routes editor, and going_ marks that time so that this window is not
// shown again in the middle of it.
TfEditor::TfEditor(QWidget* parent) : QelForm("fEditor", QStringLiteral("Редактирование"), parent) {
  // Stays on top, a fixed border, and of the title buttons only the close box.
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  btSaveAll = new QToolButton(this);
  btSaveAll->setObjectName(QStringLiteral("btSaveAll"));
  btSaveAll->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  btSaveAll->setToolTip(QStringLiteral("Сохранить изменения в маршруте"));
  btSaveAll->setAutoRaise(true);
  // Starts disabled; showEvent and the console link's RouteDataModifiedChanged set it later from
  // the modified state.
  btSaveAll->setEnabled(false);
  const auto button = [this](const char* name, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
  };
  btSetSigDef = button("btSetSigDef", QStringLiteral("Задать состояние сигналов по умолчанию"));
  btSigRestoreDef = button("btSigRestoreDef", QStringLiteral("Восстановить состояние по умолчанию"));
  btJunctionSetDef = button("btJunctionSetDef", QStringLiteral("Задать положение стрелок по умолчанию"));
  btJunctionResetDef = button("btJunctionResetDef", QStringLiteral("Восстановить состояние по умолчанию"));
  btEditRoutes = button("btEditRoutes", QStringLiteral("Редактировать маршруты"));

  connect(btSaveAll, &QToolButton::clicked, this, [this] { btSaveAllClick(); });
  connect(btSetSigDef, &QPushButton::clicked, this, [this] { btSetSigDefClick(); });
  connect(btSigRestoreDef, &QPushButton::clicked, this, [this] { btSigRestoreDefClick(); });
  connect(btJunctionSetDef, &QPushButton::clicked, this, [this] { btJunctionSetDefClick(); });
  connect(btJunctionResetDef, &QPushButton::clicked, this, [this] { btJunctionResetDefClick(); });
  connect(btEditRoutes, &QPushButton::clicked, this, [this] { btEditRoutesClick(); });

  // Each default's store and restore side by side: the signals', then the junctions'.
  auto* defaults = new QGridLayout;
  defaults->addWidget(btSetSigDef, 0, 0);
  defaults->addWidget(btSigRestoreDef, 0, 1);
  defaults->addWidget(btJunctionSetDef, 1, 0);
  defaults->addWidget(btJunctionResetDef, 1, 1);
  auto* top = new QHBoxLayout;
  top->addWidget(btSaveAll);
  top->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(defaults);
  layout->addWidget(btEditRoutes);
  // The window takes the size its contents need and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfEditor::btSaveAllClick() {
  if (ShowMessageBox(this, QStringLiteral("Сохранить все изменения маршрута?"), QStringLiteral("Сохранение"),
                     mb::kYesNo | mb::kIconQuestion) == mb::kIdYes)
    SaveQelDb();
}

// Asks first, because the stored defaults of the signals are replaced by their current states.
void TfEditor::btSetSigDefClick() {
  if (ShowMessageBox(this, QStringLiteral("Заменить начальное состояние для всех сигналов?"),
                     QStringLiteral("Сохранение"), mb::kYesNo | mb::kIconQuestion) == mb::kIdYes)
    SetSignalDefaultsFromCurrent();
}

void TfEditor::btSigRestoreDefClick() {
  RestoreSignalDefaults();
  // Redrawn after the restore, so the map shows the restored signals.
  Console().DrawConsole();
}

void TfEditor::btJunctionSetDefClick() { StoreJunctionDefaults(); }

void TfEditor::btJunctionResetDefClick() {
  RestoreJunctionDefaults();
  Console().DrawConsole();
}

void TfEditor::btEditRoutesClick() {
  // Hidden first: this window's hide closes an open routes editor.
  hide();
  // Disabled while the routes editor has the screen; ShowEditorAfterRoutes and FormClose enable it
  // again.
  if (fPult) fPult->btEdit->setEnabled(false);
  if (frmRoutes) frmRoutes->show();
}

void TfEditor::ShowEditorAfterRoutes() {
  // The window returns only if it is not itself going away and the editor mode is still on; the
  // edit button is enabled in either case.
  if (!going_ && editorMode != 0) show();
  if (fPult) fPult->btEdit->setEnabled(true);
}

void TfEditor::CloseRoutesEditor() {
  // A missing or hidden routes editor needs no closing, so repeated calls, such as from FormClose
  // and then setVisible, do nothing more.
  if (!frmRoutes || !frmRoutes->isVisible()) return;
  // The old value is kept and put back, so a nested call does not clear the flag while an outer
  // one still relies on it.
  const bool wasGoing = std::exchange(going_, true);
  frmRoutes->close();
  going_ = wasGoing;
}

// show and hide both come through here, so the hide in btEditRoutesClick is covered too.
void TfEditor::setVisible(bool visible) {
  // A hide is no close in Qt: the routes editor's close handling runs here.
  if (!visible) CloseRoutesEditor();
  QelForm::setVisible(visible);
}

void TfEditor::FormClose() {
  CloseRoutesEditor();
  if (fPult) {
    fPult->btEdit->setEnabled(true);
    fPult->btEdit->setChecked(false);
    // setChecked emits no click, so the handler is called directly, once the button is up.
    fPult->btEditClick();
  }
}

void TfEditor::closeEvent(QCloseEvent* event) {
  QelForm::closeEvent(event);
  FormClose();
}

void TfEditor::showEvent(QShowEvent* event) {
  QelForm::showEvent(event);
  // Catches up with changes made while no editor window existed to be told of them.
  btSaveAll->setEnabled(routeDataModified != 0);
}

