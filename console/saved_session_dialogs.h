// The file dialogs of the console's save and open buttons: both start in
// "SAVES" beside the program file (made when missing) and list
// "Multiplayer saves" (*.savmult); the session's own saving and loading is
// session/saved_sessions.h.
#pragma once

class QWidget;

// The save dialog, its name prefilled with MakeSaveFileName and asking before
// it overwrites; the chosen name is saved.
void SaveSituationAs(QWidget* owner);
// Refused while the network server runs; else the open dialog for an existing
// file, which is loaded.
void OpenSituation(QWidget* owner);
