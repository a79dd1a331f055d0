// The console's side of the core's ConsoleLink: Qt message boxes, the log
// window, queued posts to the GUI thread, and the console form's heartbeat
// and session hooks.
#pragma once

#include "route/msts/console_link.h"

// Passes the core's calls on to the console's windows, which may not exist yet: calls that need a
// window test its global pointer and mostly do nothing while it is null. Train row calls edit the
// shared trainsTable, and the grid is repainted separately, so a tick's speeds show up together.
// LogLine moves itself to the GUI thread through PostToGui.
class QtConsoleLink final : public ConsoleLink {
 public:
  int MessageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) override;
  void LogLine(std::u16string_view text, std::int32_t seconds) override;
  void ShowLog() override;
  void PlaySound(std::u16string_view fileName) override;
  void PostToGui(std::function<void()> work) override;
  void PanelSize(int& width, int& height) override;
  void SetSignalTypeNames(const std::vector<std::u16string>& names) override;
  void SetInitialView(const RouteExtent& extent) override;
  void ResetEditState() override;
  void RouteDataModifiedChanged(bool modified) override;
  void WriteTrainRow(const MultTrain& train) override;
  void InsertTrainRow(const MultTrain& train) override;
  void InsertSplitTrainRow(const MultTrain& source, const MultTrain& split) override;
  void DeleteTrainRows(const MultTrain& train) override;
  void ForgetTrain(const MultTrain& train) override;
  void RefreshTrainRow(const MultTrain& train) override;
  void ShowTrainCounters(std::uint32_t total, std::uint32_t moving, std::uint32_t waiting,
                         std::uint32_t atSignal) override;
  void RepaintTrainsGrid() override;
  // The title row and the last row take no speed: in a table of 5 rows only rows 1 to 3 are
  // written.
  void ShowTrainSpeed(const MultTrain& train, std::int32_t kmh) override;
  void EnableTrainAdd(bool enabled) override;
  void RaiseEventAlert(std::int32_t level) override;
  void WeatherAreasChanged() override;
  void EventRowsChanged() override;
  void DrawConsole() override;

  bool SimulationRunning() override;
  void ShowGameTime(std::u16string_view text) override;
  // Tells whether the timer was running, so a caller can restart it only then; false without a
  // console form.
  bool StopMainTimer() override;
  void StartMainTimer() override;
  void CloseConsole() override;
  void CancelConsoleEdit() override;
  void SetPauseButton(bool down) override;
  void RaiseServerButton() override;
  void FreeConsoleGraphics() override;
  void ReleaseConsoleContext() override;
  void DeleteTrainReportWindow() override;
  void ShowStartDialog() override;
};
