#include "console/qt_console_link.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHash>
#include <QSoundEffect>
#include <QUrl>
#include <QLabel>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "console/application.h"
#include "console/console_form.h"
#include "console/console_panel.h"
#include "console/console_picking.h"
#include "console/events_window.h"
#include "console/log_window.h"
#include "console/map_renderer.h"
#include "console/message_box.h"
#include "console/route_data_editor.h"
#include "console/signal_turn_on_dialog.h"
#include "console/start_dialog.h"
#include "console/state/console_edit_modes.h"
#include "console/state/console_picking_state.h"
#include "console/state/console_view.h"
#include "console/state/trains_table.h"
#include "console/trains_window.h"
#include "console/weather_window.h"
#include "dispatch/game_clock.h"
#include "platform/utf16.h"

namespace {
QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

int QtConsoleLink::MessageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) {
  return ShowMessageBox(nullptr, ToQString(text), ToQString(caption), flags);
}

void QtConsoleLink::LogLine(std::u16string_view text, std::int32_t seconds) {
  // A network thread's line is added on the GUI thread, in the order posted.
  if (QThread::currentThread() != qApp->thread()) {
    PostToGui([this, line = std::u16string(text), seconds] { LogLine(line, seconds); });
    return;
  }
  // Until the log window is built, standard error takes the lines.
  if (!fLog) {
    std::fprintf(stderr, "%s\n", platform::ToUtf8(FormatLogLine(text, seconds)).c_str());
    return;
  }
  // A time before midnight counts back from the end of the day.
  if (seconds < 0) seconds = seconds % 86400 + 86400;
  LogAddW(fLog, static_cast<std::uint32_t>(seconds), text);
}

void QtConsoleLink::ShowLog() {
  // After the work under way (a session start shows the console last), so
  // that the log comes on top.
  PostToGui([] {
    if (!fLog) return;
    fLog->show();
    fLog->raise();
  });
}

void QtConsoleLink::PlaySound(std::u16string_view fileName) {
  // One effect per file, kept for the program's life, so a sound can play
  // out while the next tick runs; without an audio device it stays silent.
  static QHash<QString, QSoundEffect*> effects;
  const QString name = ToQString(fileName);
  QSoundEffect*& effect = effects[name];
  if (effect == nullptr) {
    effect = new QSoundEffect(qApp);
    effect->setSource(QUrl::fromLocalFile(QDir::current().absoluteFilePath(name)));
  }
  effect->play();
}

void QtConsoleLink::PostToGui(std::function<void()> work) {
  QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
}

void QtConsoleLink::PanelSize(int& width, int& height) {
  if (ActiveConsolePanelSize(width, height)) return;
  // A route loads before its panel is made: the first view fits the panel to come.
  if (fPult) {
    const QSize size = fPult->PanelAreaSize();
    width = size.width();
    height = size.height();
    return;
  }
  ConsoleLink::PanelSize(width, height);
}

void QtConsoleLink::SetInitialView(const RouteExtent& extent) {
  ::SetInitialView(extent);
  InvalidateMapLists();
}

void QtConsoleLink::ResetEditState() { ResetConsoleEditState(); }

void QtConsoleLink::WriteTrainRow(const MultTrain& train) { trainsTable.RewriteTrainRow(train); }

void QtConsoleLink::InsertTrainRow(const MultTrain& train) { trainsTable.InsertTrainRow(train); }

void QtConsoleLink::InsertSplitTrainRow(const MultTrain& source, const MultTrain& split) {
  trainsTable.InsertSplitTrainRow(source, split);
}

void QtConsoleLink::DeleteTrainRows(const MultTrain& train) { trainsTable.DeleteTrainRows(train); }

void QtConsoleLink::WeatherAreasChanged() {
  if (Weather) Weather->WeatherAreasChanged();
}

void QtConsoleLink::ForgetTrain(const MultTrain& train) {
  ForgetTrainInEditState(&train);
  PublishMapHighlights();
}

void QtConsoleLink::RefreshTrainRow(const MultTrain& train) {
  if (fTrains && fTrains->isVisible()) trainsTable.FillTrainGridRow(train, trainsTable.FindTrainRowS(train));
}

void QtConsoleLink::ShowTrainCounters(std::uint32_t total, std::uint32_t moving, std::uint32_t waiting,
                                      std::uint32_t atSignal) {
  if (!fTrains || !fTrains->isVisible()) return;
  fTrains->ShowCounters(total, moving, waiting, atSignal);
  // The tick's speeds and obstacles are in the grid by now.
  fTrains->RepaintGrid();
}

void QtConsoleLink::RepaintTrainsGrid() {
  if (fTrains && fTrains->isVisible()) fTrains->RepaintGrid();
}

void QtConsoleLink::ShowTrainSpeed(const MultTrain& train, std::int32_t kmh) {
  const int row = trainsTable.FindTrainRowS(train);
  if (row < 1 || row >= trainsTable.shown.RowCount() - 1) return;
  trainsTable.shown.SetCell(kTrainColSpeed, row, platform::FromUtf8(std::to_string(kmh)));
}

void QtConsoleLink::EnableTrainAdd(bool enabled) {
  if (fTrains) fTrains->btAdd->setEnabled(enabled);
}

void QtConsoleLink::SetSignalTypeNames(const std::vector<std::u16string>& names) {
  if (!fSigTurnOn) return;
  fSigTurnOn->cbType->clear();
  for (const std::u16string& name : names) fSigTurnOn->cbType->addItem(ToQString(name));
}

void QtConsoleLink::RouteDataModifiedChanged(bool modified) {
  if (fEditor) fEditor->btSaveAll->setEnabled(modified);
}

void QtConsoleLink::DrawConsole() { ::DrawConsole(); }

void QtConsoleLink::RaiseEventAlert(std::int32_t level) {
  if (fPult) fPult->RaiseEventAlert(level);
}

void QtConsoleLink::EventRowsChanged() {
  if (frmEvents) frmEvents->GridChanged();
}

bool QtConsoleLink::SimulationRunning() { return fPult && !fPult->btPause->isChecked(); }

void QtConsoleLink::ShowGameTime(std::u16string_view text) {
  if (fPult) fPult->labTime->setText(ToQString(text));
}

bool QtConsoleLink::StopMainTimer() {
  if (!fPult) return false;
  const bool wasRunning = fPult->MainTimer->isActive();
  fPult->MainTimer->stop();
  return wasRunning;
}

void QtConsoleLink::StartMainTimer() {
  if (fPult) fPult->MainTimer->start();
}

void QtConsoleLink::CloseConsole() {
  if (fPult) fPult->CloseSession();
}

void QtConsoleLink::CancelConsoleEdit() { ::CancelConsoleEdit(); }

void QtConsoleLink::SetPauseButton(bool down) {
  if (!fPult) return;
  // Set from code, the button does not run its click handler: nothing goes back to the server.
  fPult->btPause->setChecked(down);
  // Resuming does not count the pause as game time.
  if (!down) ResetTickBases();
}

void QtConsoleLink::RaiseServerButton() {
  if (!fPult) return;
  fPult->btTurnServOn->setChecked(false);
  fPult->btTurnServOn->setEnabled(true);
}

void QtConsoleLink::FreeConsoleGraphics() {
  if (fPult) fPult->FreeConsoleGraphics();
}

void QtConsoleLink::ReleaseConsoleContext() {
  if (fPult) fPult->ReleaseConsoleContext();
}

void QtConsoleLink::DeleteTrainReportWindow() { ::DeleteTrainReportWindow(); }

void QtConsoleLink::ShowStartDialog() {
  if (!fMenu) return;
  fMenu->show();
  fMenu->raise();
  fMenu->activateWindow();
}
