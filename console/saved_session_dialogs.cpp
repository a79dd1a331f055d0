/*
 * Asks for a save file and hands the chosen path to the session's saving or loading. Both entry
 * points share ChooseFile, where the accept mode decides between a new name and an existing file.
 * An empty string comes back for a cancelled dialog and ends the operation with nothing saved or
 * loaded.
 */
#include "console/saved_session_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <string>

#include "session/saved_sessions.h"

namespace {

QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// The name chosen in the dialog, or empty when it was cancelled. The current
// folder is the one from before the dialog afterwards.
QString ChooseFile(QWidget* owner, QFileDialog::AcceptMode mode) {
  const QString current = QDir::currentPath();
  const QString saves = ToQString(SavesFolder(FromQString(QCoreApplication::applicationDirPath())));
  QFileDialog dialog(owner, QString(), saves, QStringLiteral("Multiplayer saves (*.savmult)"));
  dialog.setObjectName(mode == QFileDialog::AcceptSave ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
  dialog.setAcceptMode(mode);
  if (mode == QFileDialog::AcceptSave) {
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(ToQString(MakeSaveFileName()));
  } else {
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  // An accepted dialog with no selection counts as cancelled, which keeps constFirst off an empty
  // list.
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  QDir::setCurrent(current);
  return chosen ? dialog.selectedFiles().constFirst() : QString();
}

}  // namespace

void SaveSituationAs(QWidget* owner) {
  const QString file = ChooseFile(owner, QFileDialog::AcceptSave);
  if (!file.isEmpty()) SaveSituationAsFile(FromQString(file));
}

void OpenSituation(QWidget* owner) {
  // Asked before the dialog, so a refusal shows no file choice.
  if (!MayOpenSituation()) return;
  const QString file = ChooseFile(owner, QFileDialog::AcceptOpen);
  if (!file.isEmpty()) OpenSituationFile(FromQString(file));
}
