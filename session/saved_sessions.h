// Saved sessions: the whole situation of a server session (junctions,
// signals, players, trains with their cars and loads, weather areas, route
// settings and events) written into a ".savmult" file and read back into the
// same route, and the texts around both. The console's buttons bring the file
// dialogs; everything here runs on the GUI thread.
//
// The file is the 8-byte header of net/session_messages.h (0x4600, the
// file's length, version 108), then framed records in this order, each in
// the form its message file gives:
//   0x4615  the session's .trk path                          session_messages.h
//   0x460A  each junction off its main route or locked       signal_messages.h
//   0x460B  saved form: the unit count, a 0x4616 per signal unit with its heads
//   0x4614  each player of the active list                   player_messages.h
//   0x4607  saved form, each train with its cars nested;     train_messages.h
//           after it, car by car, a saved 0x461C per freight animation and a
//           saved 0x4636 for the car's derailed-car record
//   0x4634  saved form, each weather area                    weather_messages.h
//   0x450B  each route setting                               route_setting_messages.h
//   0x450A  saved form, each event                           event_messages.h
// Not in the file: the game clock, the pause, the signal units' main
// function type, signal mode and manual flag, the pending players and the
// train-graph log.
#pragma once

#include <string>
#include <string_view>

// "<route id> yyyymmdd_hhmmss.savmult" at the local time; a separator or
// control character of the route id becomes '_', so the name stays one file
// name in its folder.
std::u16string MakeSaveFileName();

// Builds the whole file in memory and writes it over the name; the previous
// file stays until the new one is complete. False without an open route or
// when the file cannot be written.
bool SaveSituation(std::u16string_view fileName);

// Reads the whole file and checks it (its header and length, every record's
// frame and fields, the route it names) before anything changes; a file that
// fails leaves the session as it was. A file of another route shows "Routes
// not match" first. Then the trains, junction states, saved signal-unit
// fields, active players, weather areas and events are replaced by the
// file's and its route settings added; what no longer fits the route shows
// its warning and is left out.
bool LoadSituation(std::u16string_view fileName);

// The console's commands around their dialogs.
// "SAVES" in the program's folder, made when missing: where both dialogs start.
std::u16string SavesFolder(const std::u16string& programFolder);
// After the save dialog: saves, "Failed to save file" when that fails.
void SaveSituationAsFile(std::u16string_view fileName);
// Before the open dialog: false, after "Can't load situation while server is
// running", while the network server runs.
bool MayOpenSituation();
// After the open dialog: loads, "Failed to open file" when that fails.
void OpenSituationFile(std::u16string_view fileName);
// "SAVES\Auto " and MakeSaveFileName under the current folder; "Failed to
// auto save" when that fails (also when the folder is not there).
bool AutoSave();
