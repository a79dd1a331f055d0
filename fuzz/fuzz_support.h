// What the fuzz targets share: a console that answers quietly, a private
// folder for the files a reader must open, the bundled sample installation,
// and the loading of its route where a reader works against a loaded world.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "route/track/track_position.h"

namespace fuzzsupport {

// Installs a console link that answers every message box with its first
// button and shows nothing, and a load report sink that drops the reports:
// a target must not spend its time writing to standard error (unless
// QEL_FUZZ_REPORTS is set, for looking into one input: both are shown).
void Quiet();

// Work posted for the GUI thread is dropped, unless a target that plays the
// GUI thread keeps it: then RunPostedWork runs what was posted, in order.
void KeepPostedWork(bool keep);
void RunPostedWork();

// Ends the run as a crash would, naming the broken expectation.
[[noreturn]] void Fail(const char* what);

// A fresh folder in /dev/shm (else the temporary folder) for the process's lifetime
// (libFuzzer's workers are processes of their own, so no two share one).
const std::filesystem::path& WorkFolder();

// The folder as the system's UTF-16 path with a trailing separator.
std::u16string Wide(const std::filesystem::path& folder);

// Writes the bytes to the file, creating its folders.
void WriteFile(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size);
void CopyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// The bundled sample installation (sample/wineprefix) and its MSTS folder.
std::filesystem::path SampleMstsFolder();
inline constexpr std::u16string_view kSampleRoute = u"ROUTES\\SampleLine\\";
inline constexpr std::u16string_view kSampleFileName = u"sampleline";

// A route folder of the work folder (routeFolder points at it), holding
// copies of the sample route's files of these names.
std::filesystem::path MakeRouteFolder(std::initializer_list<const char*> sampleFiles);

// Opens a route as the session does it, from routeFolder and an MSTS folder
// (the sample's), the route's .trk "filename" value being fileName: the
// track, the signal configuration with its scripts and the signal units.
bool LoadRoute(std::u16string_view fileName);
void UnloadRoute();

// Loads the sample route's track, signal configuration and signal units as
// a session does, with mstsFolder, routeFolder and routeContext set; false
// when it does not load. fileName is the .trk "filename" value.
bool LoadSampleRoute();

// A smaller copy of an MSTS text file (UTF-16LE bytes) for seeds and
// fixtures: inside every block the first keep blocks remain (of each name,
// when perName is set), and a leading count equal to the number of blocks
// held follows the blocks kept. Text outside blocks, quoted text and
// everything else stays as it was.
std::vector<std::uint8_t> ThinBlocks(const std::vector<std::uint8_t>& file, std::size_t keep, bool perName);

// Opens a server session of the sample route as the start dialog does
// (catalogue, LoadRoute with its route data, the curve limits); false when
// it does not open.
bool OpenSampleSession();

// A position on track node id (1-based) at the offset along it, facing along
// the node; node null when there is none.
TrackPosition PositionOnNode(std::uint32_t id, float offset);

// On an open sample session: something of everything a saved session
// holds, as a server session has it: a junction off its main route and
// locked, four remembered players (drivers Ivan and Petr, who helps him;
// dispatchers Disp, allowed to operate trains, and Watch), the express (id
// 1, driven by Ivan) and a goods train with a derailed car's record, two
// weather areas, a route setting and two events. False when the trains are
// not made.
bool BuildSampleSituation();

// For the targets that play a session's GUI thread: Quiet with the posted
// work kept, the sample session opened with BuildSampleSituation's
// situation, which is then saved; returns that file (a target's inputs each
// start from it again), and ends the run when any of it fails.
std::u16string OpenSampleSituation();

// What a session's situation holds (route settings, trains, events, weather
// areas, players active, pending and retired), gone again.
void ClearSituation();

// The input as UTF-16 code units, little-endian, an odd last byte dropped.
std::u16string Utf16Of(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzsupport
