// The program shell: the application object and its twenty forms, created
// in their fixed order; the start dialog is the main form.
#pragma once

#include <QApplication>

class QLocale;
class QTranslator;

class TfMenu;
class TfPult;
class TfSigTurnOn;
class TfTrains;
class TfTrainEdit;
class TfSetSpeed;
class TfPlayers;
class TfTrAssign;
class TfBan;
class TfSendMsg;
class TfBrakes;
class TfEditor;
class TfSigEdit;
class TfLog;
class TfPlSelect;
class TWeather;
class TWeatherEdit;
class TfrmEvents;
class TfrmRoutes;
class TfrmAssembleRoute;

extern TfMenu* fMenu;
extern TfPult* fPult;
extern TfSigTurnOn* fSigTurnOn;
extern TfTrains* fTrains;
extern TfTrainEdit* fTrainEdit;
extern TfSetSpeed* fSetSpeed;
extern TfPlayers* fPlayers;
extern TfTrAssign* fTrAssign;
extern TfBan* fBan;
extern TfSendMsg* fSendMsg;
extern TfBrakes* fBrakes;
extern TfEditor* fEditor;
extern TfSigEdit* fSigEdit;
extern TfLog* fLog;
extern TfPlSelect* fPlSelect;
extern TWeather* Weather;
extern TWeatherEdit* WeatherEdit;
extern TfrmEvents* frmEvents;
extern TfrmRoutes* frmRoutes;
extern TfrmAssembleRoute* frmAssembleRoute;

// Shows what escaped an event handler or the start-up: a thrown wide string
// in a box captioned "Critical error"; anything else as the application's
// own exception display (its message, or none).
void ShowEscapedException(std::exception_ptr error);

// The application object: an exception escaping an event handler is shown
// and the event loop goes on, as the form library's own application object does.
class QelApplication : public QApplication {
 public:
  QelApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Installs Qt's own translations for the locale (the standard buttons of
// message boxes and dialogs), so they speak the user's language as the
// platform's own buttons do; the system's texts are its own and stay as they
// are. Returns the installed translator, owned by the application, or null
// when Qt has no translations for the locale.
QTranslator* InstallQtTranslations(const QLocale& locale);

// Creates the forms in their order; false when the start dialog found no
// MSTS installation (the program then ends).
bool CreateForms();
// Deletes the forms in reverse order (the start dialog last).
void DestroyForms();

int WinMain(int argc, char** argv);
