// What the core (route, dispatch, net) asks of the console: message boxes,
// sounds, log lines and work handed to the GUI thread. The console installs
// its implementation at start; headless runs and tests use their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "route/msts/world_position.h"

struct MultTrain;  // a train of the trains list; the console keeps rows and selections of it

// Message box flags and answers, with the values of the original platform.
namespace mb {
inline constexpr std::uint32_t kOk = 0x00;
inline constexpr std::uint32_t kOkCancel = 0x01;
inline constexpr std::uint32_t kYesNoCancel = 0x03;
inline constexpr std::uint32_t kYesNo = 0x04;
inline constexpr std::uint32_t kIconError = 0x10;
inline constexpr std::uint32_t kIconQuestion = 0x20;
inline constexpr std::uint32_t kIconWarning = 0x30;
inline constexpr std::uint32_t kIconInformation = 0x40;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
}  // namespace mb

// The corners that the start points of the route's vector sections span;
// empty when the route has none.
struct RouteExtent {
  WorldPosition topLeft{};
  WorldPosition bottomRight{};
  bool empty = true;
};

class ConsoleLink {
 public:
  virtual ~ConsoleLink() = default;

  // Shows a modal message box (flags as in mb::) and returns the answer.
  virtual int MessageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) = 0;
  // Adds a line to the log window; prefixed with the time of day when seconds != 0.
  virtual void LogLine(std::u16string_view text, std::int32_t seconds) = 0;
  // Shows the log window (the route's load reports are in it).
  virtual void ShowLog() {}
  // Plays a sound file of the working folder asynchronously; silent without audio.
  virtual void PlaySound(std::u16string_view fileName) = 0;
  // Runs work on the GUI thread later, in the order posted; never synchronously.
  virtual void PostToGui(std::function<void()> work) = 0;

  // The console panel's size in pixels (the first view of a route fits it).
  virtual void PanelSize(int& width, int& height) {
    width = 1024;
    height = 768;
  }
  // The signal types offered by the signal switch-on dialog, in table order.
  virtual void SetSignalTypeNames(const std::vector<std::u16string>& names) {}
  // The route data became modified or saved: the editor's save button follows.
  virtual void RouteDataModifiedChanged(bool modified) {}
  // The signal units are built: the console's first view fits the route's
  // extent (an empty one keeps the view's corners).
  virtual void SetInitialView(const RouteExtent& extent) {}
  // A route session loads: the console's hover, selection and edit state
  // start empty.
  virtual void ResetEditState() {}

  // The trains window. The train's row of the master grid is rewritten when
  // it has one.
  virtual void WriteTrainRow(const MultTrain& train) {}
  // A train new to the session (received, or restored from a saved session)
  // gets its row, in number order, and it is written.
  virtual void InsertTrainRow(const MultTrain& train) {}
  // A train made by a split: the source's row is rewritten and the new row
  // goes right below it (in number order when the source has none) and is
  // written.
  virtual void InsertSplitTrainRow(const MultTrain& source, const MultTrain& split) {}
  // The train's rows leave the master and the shown grid.
  virtual void DeleteTrainRows(const MultTrain& train) {}
  // The train goes: every selection of the console that names it is cleared,
  // its placing and path edits cancelled first.
  virtual void ForgetTrain(const MultTrain& train) {}
  // The simulation's tick: while the trains window is visible, the train's
  // row of its shown grid (when it has one) shows its speed and obstacle
  // anew, the four counter labels show the counts, and the shown grid is
  // repainted.
  virtual void RefreshTrainRow(const MultTrain& train) {}
  virtual void ShowTrainCounters(std::uint32_t total, std::uint32_t moving, std::uint32_t waiting,
                                 std::uint32_t atSignal) {}
  virtual void RepaintTrainsGrid() {}
  // A dispatcher client's trains window: a train's speed cell (km/h) as its
  // server reports it, and the add button, which the server's right to
  // operate trains enables.
  virtual void ShowTrainSpeed(const MultTrain& train, std::int32_t kmh) {}
  virtual void EnableTrainAdd(bool enabled) {}

  // A train event was raised (level 1 to 3): the events window flashes when
  // it is visible, else the events button blinks at the highest level raised.
  virtual void RaiseEventAlert(std::int32_t level) {}
  // The events grid (trainEvents.grid) has changed: the events window shows it anew.
  virtual void EventRowsChanged() {}

  // The weather list changed under the weather window (emptied, or an area
  // restored): the window shows it again and lets go of areas that left it.
  virtual void WeatherAreasChanged() {}

  // The console's heartbeat. Whether the simulation runs (the pause button is up).
  virtual bool SimulationRunning() { return false; }
  // The time label shows the game time.
  virtual void ShowGameTime(std::u16string_view text) {}
  // A repaint of the console panel, coalesced; nothing while it is hidden.
  virtual void DrawConsole() {}
  // Stops the main timer; true when it was running.
  virtual bool StopMainTimer() { return false; }
  virtual void StartMainTimer() {}
  // Closes the session's console form (and with it the session).
  virtual void CloseConsole() {}
  // The world changed under the console (a received message): its edit ends,
  // a train being placed is laid back where it stood.
  virtual void CancelConsoleEdit() {}
  // A dispatcher client follows its server: the pause button down or up, and
  // the server button raised and enabled again when the server has gone.
  virtual void SetPauseButton(bool down) {}
  virtual void RaiseServerButton() {}

  // The session's close: the sprite textures and fonts are deleted, then the
  // drawing context is released, then the start dialog is shown again.
  virtual void FreeConsoleGraphics() {}
  virtual void ReleaseConsoleContext() {}
  // The trains' status report window goes with the session.
  virtual void DeleteTrainReportWindow() {}
  virtual void ShowStartDialog() {}
};

// A log line as the log window shows it: "[hh:mm:ss] " first when seconds != 0.
std::u16string FormatLogLine(std::u16string_view text, std::int32_t seconds);

// The installed link; a headless one (message boxes answered with their
// first button and written to standard error) until the console sets its own.
ConsoleLink& Console();
// nullptr restores the headless link.
void SetConsoleLink(ConsoleLink* link);
