/*
 * Moves a TrainEditForm into controls and back, so that the checks work on plain data and not on
 * widgets. Load writes the form, the user edits it, and Form reads the result; the player ids and
 * the edited train's id travel along in private fields because no control shows them. When the
 * program shows the dialog, the consist list is refilled while its text is kept. OK builds a fresh
 * form, has it checked against trainsTable, and closes the dialog only when it is accepted.
 */
#include "console/train_edit_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "console/dialog_layout.h"
#include "console/qt_text.h"
#include "console/state/trains_table.h"
#include "platform/files.h"
#include "route/msts/msts_paths.h"

namespace {

// Both limits apply to typed text and to text set by Load: a name of 35 characters is cut to its
// first 30.
constexpr int kNameLength = 30;
constexpr int kNumberLength = 4;

// The parent owns the box. With a non-empty list Qt makes the first item current, so a caller
// wanting another start value sets it afterwards.
QComboBox* List(QWidget* parent, const char* name, const QStringList& items) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->addItems(items);
  return box;
}

}  // namespace

TfTrainEdit::TfTrainEdit(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fTrainEdit"));
  setWindowTitle(QStringLiteral("Редактирование поезда"));
  // A system menu only: no help button, no minimise.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  // The form stores the type as a row number, 0 for STATIC up to 3 for LOOSE, so changing this
  // order changes what a form's type means.
  cbType = List(this, "cbType", {QStringLiteral("STATIC"), QStringLiteral("PLAYER"), QStringLiteral("TRAFFIC"),
                                 QStringLiteral("LOOSE")});
  edName = new QLineEdit(this);
  edName->setObjectName(QStringLiteral("edName"));
  edName->setMaxLength(kNameLength);
  edNumber = new QLineEdit(this);
  edNumber->setObjectName(QStringLiteral("edNumber"));
  edNumber->setMaxLength(kNumberLength);
  cbPlayer = List(this, "cbPlayer", {});
  cbConsist = new QComboBox(this);
  cbConsist->setObjectName(QStringLiteral("cbConsist"));
  cbConsist->setEditable(true);
  // Enter in the editable box must not add the typed text as a row, or Form would then find it in
  // the list and report it as a list consist.
  cbConsist->setInsertPolicy(QComboBox::NoInsert);
  btConBrowse = new QPushButton(QStringLiteral("Обзор.."), this);
  btConBrowse->setObjectName(QStringLiteral("btConBrowse"));
  mmNotes = new QPlainTextEdit(this);
  mmNotes->setObjectName(QStringLiteral("mmNotes"));
  cbService = List(this, "cbService",
                   {QStringLiteral("Прочий"), QStringLiteral("Пассажирский"), QStringLiteral("Грузовой")});
  // Row 2 is the third entry, shown until Load sets the form's own service.
  cbService->setCurrentIndex(2);
  cbTrainState = List(this, "cbTrainState",
                      {QStringLiteral("Холодный"), QStringLiteral("Включен"), QStringLiteral("Движется")});
  btOk = DialogButton(this, "btOk", QStringLiteral("Сохранить"), true);
  btCancel = DialogButton(this, "btCancel", QStringLiteral("Отмена"));
  connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btConBrowse, &QPushButton::clicked, this, [this] { btConBrowseClick(); });

  auto* consist = new QHBoxLayout;
  consist->addWidget(cbConsist, 1);
  consist->addWidget(btConBrowse);
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Тип поезда"), cbType);
  fields->addRow(QStringLiteral("Название"), edName);
  fields->addRow(QStringLiteral("Номер"), edNumber);
  fields->addRow(QStringLiteral("Игрок"), cbPlayer);
  fields->addRow(QStringLiteral("Состав"), consist);
  fields->addRow(QStringLiteral("Служба"), cbService);
  fields->addRow(QStringLiteral("Состояние"), cbTrainState);
  fields->addRow(QStringLiteral("Заметки"), mmNotes);
  LayOutDialog(this, fields, {btOk, btCancel});
  resize(420, 380);
}

void TfTrainEdit::Load(const TrainEditForm& form) {
  // The blockers last until the function returns and so cover the changes to these five boxes. The
  // text fields are not blocked and still emit textChanged.
  const QSignalBlocker blockType(cbType), blockPlayer(cbPlayer), blockConsist(cbConsist), blockService(cbService),
      blockState(cbTrainState);
  // A type outside the list shows as no choice: with four rows, 3 is kept, while 4 becomes -1.
  cbType->setCurrentIndex(form.type >= 0 && form.type < cbType->count() ? form.type : -1);
  cbType->setEnabled(form.typeEnabled);
  edName->setText(ToQString(form.name));
  edNumber->setText(ToQString(form.number));
  cbPlayer->clear();
  for (const std::u16string& item : form.playerItems) cbPlayer->addItem(ToQString(item));
  // Only the upper bound is tested, since a negative index already means no choice to Qt. With
  // three players, index 3 becomes -1. The items must be added before this line, because the count
  // is taken from the box.
  cbPlayer->setCurrentIndex(form.playerIndex < cbPlayer->count() ? form.playerIndex : -1);
  cbPlayer->setEnabled(form.playerEnabled);
  playerIds_ = form.playerIds;
  cbConsist->setEditText(ToQString(form.consist));
  cbConsist->setEnabled(form.consistEnabled);
  // Browsing changes the consist text, so the button is locked together with the box.
  btConBrowse->setEnabled(form.consistEnabled);
  mmNotes->setPlainText(ToQString(form.notes));
  cbService->setCurrentIndex(form.service >= 0 && form.service < cbService->count() ? form.service : -1);
  cbTrainState->setCurrentIndex(form.state >= 0 && form.state < cbTrainState->count() ? form.state : -1);
  cbTrainState->setEnabled(form.stateEnabled);
  editedTrainId_ = form.editedTrainId;
}

// Rebuilds a complete form from the current state of the controls and the two private fields. It
// changes nothing, so it can be called at any time, not only on OK.
TrainEditForm TfTrainEdit::Form() const {
  TrainEditForm form;
  form.type = cbType->currentIndex();
  form.typeEnabled = cbType->isEnabled();
  form.name = FromQString(edName->text());
  form.number = FromQString(edNumber->text());
  form.playerItems.clear();
  for (int i = 0; i < cbPlayer->count(); ++i) form.playerItems.push_back(FromQString(cbPlayer->itemText(i)));
  form.playerIds = playerIds_;
  form.playerIndex = cbPlayer->currentIndex();
  form.playerEnabled = cbPlayer->isEnabled();
  form.consist = FromQString(cbConsist->currentText());
  // Compares the text and not the current index, so a name typed by hand counts as a list consist
  // when it equals a row, while a browsed path does not unless the list holds that same text.
  form.consistFromList = cbConsist->findText(cbConsist->currentText(), Qt::MatchExactly) >= 0;
  form.consistEnabled = cbConsist->isEnabled();
  form.notes = FromQString(mmNotes->toPlainText());
  form.service = cbService->currentIndex();
  form.state = cbTrainState->currentIndex();
  form.stateEnabled = cbTrainState->isEnabled();
  form.editedTrainId = editedTrainId_;
  return form;
}

void TfTrainEdit::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous event comes from the window system, for instance on a restore from minimised,
  // and must not reread the consists.
  if (!event->spontaneous()) FormShow();
}

void TfTrainEdit::FormShow() {
  const QSignalBlocker block(cbConsist);
  // The text is saved before clear, which empties the edit field too. Adding the first row to the
  // empty box would then put that row's name there.
  const QString text = cbConsist->currentText();
  cbConsist->clear();
  for (const std::u16string& name : ListConsistNames()) cbConsist->addItem(ToQString(name));
  // The list leaves nothing chosen: the text stays what it was.
  cbConsist->setCurrentIndex(-1);
  cbConsist->setEditText(text);
}

void TfTrainEdit::btConBrowseClick() {
  const std::optional<std::filesystem::path> folder = platform::ResolveCasePath(mstsFolder + u"TRAINS\\CONSISTS\\");
  // If the folder is not resolved, start is empty and Qt picks the starting directory.
  const QString start = folder ? QString::fromStdString(folder->string()) : QString();
  const QString file = QFileDialog::getOpenFileName(this, QString(), start, QStringLiteral("Consist file (*.con)"));
  // A cancelled file dialog returns an empty string, and the earlier consist text is then left
  // alone.
  if (!file.isEmpty()) cbConsist->setEditText(file);
}

void TfTrainEdit::btOkClick() {
  // Only a missing number moves the focus; the other refusals fall to default and leave the dialog
  // as it is.
  switch (CheckTrainEditForm(Form(), trainsTable)) {
    case TrainEditCheck::Accepted:
      accept();
      break;
    case TrainEditCheck::NumberMissing:
      edNumber->setFocus();
      break;
    default:
      break;
  }
}
