/*
 * Stands in for the console in tests by recording calls in plain containers and answering from
 * fields the test sets. Train row calls are noted first and then passed to the real trains table
 * code, so a test can check both the call and its effect. Work posted to the GUI waits in a
 * mutex-guarded queue until RunPosted is called.
 */
#include "support/fake_console.h"

#include "console/state/console_picking_state.h"
#include "console/state/console_view.h"
#include "console/state/trains_table.h"

namespace testsupport {

int FakeConsole::MessageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) {
  boxes.push_back({std::u16string(text), std::u16string(caption), flags});
  // Scripted answers are used up in order; once they run out, Yes/No boxes get Yes and other kinds
  // get OK.
  if (!answers.empty()) {
    int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  switch (flags & 0x0F) {
    case mb::kYesNo:
    case mb::kYesNoCancel:
      return mb::kIdYes;
    default:
      return mb::kIdOk;
  }
}

void FakeConsole::LogLine(std::u16string_view text, std::int32_t seconds) {
  logLines.push_back(FormatLogLine(text, seconds));
}

void FakeConsole::PlaySound(std::u16string_view fileName) { sounds.emplace_back(fileName); }

void FakeConsole::PostToGui(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  posted_.push_back(std::move(work));
}

void FakeConsole::PanelSize(int& width, int& height) {
  width = panelWidth;
  height = panelHeight;
}

void FakeConsole::SetSignalTypeNames(const std::vector<std::u16string>& names) { signalTypeNames = names; }

void FakeConsole::RouteDataModifiedChanged(bool modified) { modifiedChanges.push_back(modified); }

// The leading :: selects the free function; without it this method would call itself.
void FakeConsole::SetInitialView(const RouteExtent& extent) { ::SetInitialView(extent); }

void FakeConsole::ResetEditState() { ResetConsoleEditState(); }

void FakeConsole::WriteTrainRow(const MultTrain& train) {
  // Keeps the address, not a copy, so the pointer dangles once the train is destroyed.
  writtenRows.push_back(&train);
  trainsTable.RewriteTrainRow(train);
}

void FakeConsole::InsertTrainRow(const MultTrain& train) {
  insertedRows.push_back(&train);
  trainsTable.InsertTrainRow(train);
}

void FakeConsole::InsertSplitTrainRow(const MultTrain& source, const MultTrain& split) {
  splitRows.emplace_back(&source, &split);
  trainsTable.InsertSplitTrainRow(source, split);
}

void FakeConsole::DeleteTrainRows(const MultTrain& train) {
  deletedRows.push_back(&train);
  trainsTable.DeleteTrainRows(train);
}

void FakeConsole::ForgetTrain(const MultTrain& train) {
  forgottenTrains.push_back(&train);
  ForgetTrainInEditState(&train);
}

bool FakeConsole::SimulationRunning() {
  // The hook runs before the flag is read, so it can change this call's result.
  if (onSimulationRunning) onSimulationRunning();
  return simulationRunning;
}

bool FakeConsole::StopMainTimer() {
  const bool was = timerRunning;
  timerRunning = false;
  return was;
}

std::size_t FakeConsole::RunPosted() {
  std::size_t ran = 0;
  for (;;) {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Swapping the queue out lets work run unlocked, so it may call PostToGui without deadlock.
      // Two items, one of which posts a third, return 3.
      work.swap(posted_);
    }
    if (work.empty()) return ran;
    for (auto& w : work) w();
    ran += work.size();
  }
}

}  // namespace testsupport
