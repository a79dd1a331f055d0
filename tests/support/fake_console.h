// A console for headless tests: records message boxes, log lines, sounds and
// the other calls, answers message boxes from a script, and queues work for
// the GUI thread until the test runs it. Installed for its lifetime.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "route/msts/console_link.h"

namespace testsupport {

class FakeConsole final : public ConsoleLink {
 public:
  struct Box {
    std::u16string text, caption;
    std::uint32_t flags;
  };

  FakeConsole() { SetConsoleLink(this); }
  ~FakeConsole() override { SetConsoleLink(nullptr); }
  FakeConsole(const FakeConsole&) = delete;
  FakeConsole& operator=(const FakeConsole&) = delete;

  // Answers given to the next message boxes in order; then the first button's.
  std::deque<int> answers;
  std::vector<Box> boxes;
  std::vector<std::u16string> logLines;
  std::vector<std::u16string> sounds;
  std::vector<std::u16string> signalTypeNames;
  std::vector<bool> modifiedChanges;
  int panelWidth = 1024, panelHeight = 768;
  // The heartbeat's side: the pause button, the time label, repaints, the timer.
  bool simulationRunning = false;
  std::function<void()> onSimulationRunning;  // runs inside SimulationRunning (a test may throw there)
  std::vector<std::u16string> shownTimes;
  int draws = 0;
  bool timerRunning = true;
  int consoleCloses = 0;
  // The trains window's rows and the selections of trains, by the train's record.
  std::vector<const MultTrain*> writtenRows, insertedRows, deletedRows, forgottenTrains;
  std::vector<std::pair<const MultTrain*, const MultTrain*>> splitRows;  // source, new train

  int MessageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) override;
  void LogLine(std::u16string_view text, std::int32_t seconds) override;
  int logShows = 0;
  void ShowLog() override { ++logShows; }
  void PlaySound(std::u16string_view fileName) override;
  void PostToGui(std::function<void()> work) override;
  void PanelSize(int& width, int& height) override;
  void SetSignalTypeNames(const std::vector<std::u16string>& names) override;
  void RouteDataModifiedChanged(bool modified) override;
  // The console state's own first view and reset, as the console has them.
  void SetInitialView(const RouteExtent& extent) override;
  void ResetEditState() override;
  bool SimulationRunning() override;
  void ShowGameTime(std::u16string_view text) override { shownTimes.emplace_back(text); }
  void DrawConsole() override { ++draws; }
  bool StopMainTimer() override;
  void StartMainTimer() override { timerRunning = true; }
  void CloseConsole() override { ++consoleCloses; }
  // Recorded, and done to the trains window's grids as the console does.
  void WriteTrainRow(const MultTrain& train) override;
  void InsertTrainRow(const MultTrain& train) override;
  void InsertSplitTrainRow(const MultTrain& source, const MultTrain& split) override;
  void DeleteTrainRows(const MultTrain& train) override;
  // Clears the console state's selections, as the console does.
  void ForgetTrain(const MultTrain& train) override;
  // The simulation's refreshes of the trains window, and the event alerts raised.
  std::vector<const MultTrain*> refreshedRows;
  struct Counters {
    std::uint32_t total, moving, waiting, atSignal;
  };
  std::vector<Counters> counters;
  std::vector<std::int32_t> alerts;
  void RefreshTrainRow(const MultTrain& train) override { refreshedRows.push_back(&train); }
  void ShowTrainCounters(std::uint32_t total, std::uint32_t moving, std::uint32_t waiting,
                         std::uint32_t atSignal) override {
    counters.push_back({total, moving, waiting, atSignal});
  }
  void RaiseEventAlert(std::int32_t level) override { alerts.push_back(level); }
  // The weather list changed under the window; the hook runs inside the call.
  int weatherListChanges = 0;
  std::function<void()> onWeatherAreasChanged;
  void WeatherAreasChanged() override {
    ++weatherListChanges;
    if (onWeatherAreasChanged) onWeatherAreasChanged();
  }

  // Runs the work posted so far (and what it posts in turn); returns how many ran.
  std::size_t RunPosted();

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
};

}  // namespace testsupport
