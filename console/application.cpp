/*
 * Runs the program from start to end: WinMain makes the application object, installs Qt's
 * translations and the console link, builds the forms, runs the event loop and tears everything
 * down in reverse. The forms are reached through global pointers that CreateForms fills and
 * DestroyForms clears. Exceptions take two routes to the same message box: those from event
 * handlers are caught in notify and the loop goes on, while those from start-up are caught in
 * WinMain and lead straight to the teardown.
 */
#include "console/application.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <exception>
#include <stdexcept>
#include <string>

#include "console/ban_window.h"
#include "console/brakes_dialog.h"
#include "console/console_form.h"
#include "console/events_window.h"
#include "console/log_window.h"
#include "console/message_box.h"
#include "console/player_select_dialog.h"
#include "console/players_window.h"
#include "console/qt_console_link.h"
#include "console/route_assembly_window.h"
#include "console/route_data_editor.h"
#include "console/send_message_dialog.h"
#include "console/set_speed_dialog.h"
#include "console/signal_edit_dialog.h"
#include "console/signal_turn_on_dialog.h"
#include "console/start_dialog.h"
#include "console/train_assign_dialog.h"
#include "console/train_edit_dialog.h"
#include "console/train_routes_editor.h"
#include "console/trains_window.h"
#include "console/weather_edit_dialog.h"
#include "console/weather_window.h"
#include "route/msts/console_link.h"

// These pointers are null before CreateForms and after DestroyForms. When start-up stops early,
// the forms not yet built are still null, so code that can run then must test them.
TfMenu* fMenu = nullptr;
TfPult* fPult = nullptr;
TfSigTurnOn* fSigTurnOn = nullptr;
TfTrains* fTrains = nullptr;
TfTrainEdit* fTrainEdit = nullptr;
TfSetSpeed* fSetSpeed = nullptr;
TfPlayers* fPlayers = nullptr;
TfTrAssign* fTrAssign = nullptr;
TfBan* fBan = nullptr;
TfSendMsg* fSendMsg = nullptr;
TfBrakes* fBrakes = nullptr;
TfEditor* fEditor = nullptr;
TfSigEdit* fSigEdit = nullptr;
TfLog* fLog = nullptr;
TfPlSelect* fPlSelect = nullptr;
TWeather* Weather = nullptr;
TWeatherEdit* WeatherEdit = nullptr;
TfrmEvents* frmEvents = nullptr;
TfrmRoutes* frmRoutes = nullptr;
TfrmAssembleRoute* frmAssembleRoute = nullptr;

namespace {

// Static storage keeps the link alive for the whole run, since SetConsoleLink is given its
// address.
QtConsoleLink consoleLink;

QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Rethrowing is how the stored exception's type is recovered, so error must not be null. The
// std::u16string handler is needed because that type does not derive from std::exception.
void ShowEscapedException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::u16string& text) {
    ShowMessageBox(nullptr, ToQString(text), QStringLiteral("Critical error"), mb::kIconWarning);
  } catch (const std::exception& platformError) {
    ShowMessageBox(nullptr, QString::fromUtf8(platformError.what()), QApplication::applicationDisplayName(),
                   mb::kIconError);
  } catch (...) {
    ShowMessageBox(nullptr, QString(), QApplication::applicationDisplayName(), mb::kIconError);
  }
}

QelApplication::QelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// The catch sits around the delivery of a single event, so a throwing handler loses that event and
// exec() carries on. False tells Qt the event was not handled.
bool QelApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowEscapedException(std::current_exception());
    return false;
  }
}

// The application object must already exist, as it becomes the translator's parent and frees it.
QTranslator* InstallQtTranslations(const QLocale& locale) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Without this the useless translator would stay a child of the application until exit.
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  return translator;
}

bool CreateForms() {
  fMenu = new TfMenu;
  // On this early return fMenu stays allocated and the other forms stay null; DestroyForms copes
  // with that mix.
  if (!fMenu->Created()) return false;
  fPult = new TfPult;
  fSigTurnOn = new TfSigTurnOn;
  fTrains = new TfTrains;
  fTrainEdit = new TfTrainEdit;
  fSetSpeed = new TfSetSpeed;
  fPlayers = new TfPlayers;
  fTrAssign = new TfTrAssign;
  fBan = new TfBan;
  fSendMsg = new TfSendMsg;
  fBrakes = new TfBrakes;
  fEditor = new TfEditor;
  fSigEdit = new TfSigEdit;
  fLog = new TfLog;
  fPlSelect = new TfPlSelect;
  Weather = new TWeather;
  WeatherEdit = new TWeatherEdit;
  frmEvents = new TfrmEvents;
  frmRoutes = new TfrmRoutes;
  frmAssembleRoute = new TfrmAssembleRoute;
  return true;
}

namespace {
template <typename Form>
void DeleteForm(Form*& form) {
  // Deleting null does nothing, so a partly built set of forms can be passed through. The pointer
  // is cleared once the destructor has returned, so forms deleted later find null here and not a
  // dangling address.
  delete form;
  form = nullptr;
}
}  // namespace

void DestroyForms() {
  DeleteForm(frmAssembleRoute);
  DeleteForm(frmRoutes);
  DeleteForm(frmEvents);
  DeleteForm(WeatherEdit);
  DeleteForm(Weather);
  DeleteForm(fPlSelect);
  DeleteTrainReportWindow();
  DeleteForm(fLog);
  DeleteForm(fSigEdit);
  DeleteForm(fEditor);
  DeleteForm(fBrakes);
  DeleteForm(fSendMsg);
  DeleteForm(fBan);
  DeleteForm(fTrAssign);
  DeleteForm(fPlayers);
  DeleteForm(fSetSpeed);
  DeleteForm(fTrainEdit);
  DeleteForm(fTrains);
  DeleteForm(fSigTurnOn);
  DeleteForm(fPult);
  DeleteForm(fMenu);
}

int WinMain(int argc, char** argv) {
  // Qt needs the application object before any widget is made. As a local of WinMain it also
  // outlives the forms, which DestroyForms deletes before the function returns.
  QelApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QEL Dispatcher"));
  QApplication::setApplicationDisplayName(QStringLiteral("QEL Dispatcher"));
  InstallQtTranslations(QLocale::system());
  // The link is in place before the first form is constructed and is removed after the last one is
  // gone, so constructors and destructors can both use it.
  SetConsoleLink(&consoleLink);
  try {
    if (CreateForms()) {
      // Only closing the main form ends the program (TfMenu::closeEvent): the
      // start dialog is hidden while a session runs.
      QApplication::setQuitOnLastWindowClosed(false);
      fMenu->show();
      application.exec();
    }
  } catch (...) {
    ShowEscapedException(std::current_exception());
  }
  // Reached on every path: a normal close, a refused start and a caught exception.
  DestroyForms();
  SetConsoleLink(nullptr);
  return 0;
}
