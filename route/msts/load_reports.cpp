// The report hooks of the route loaders: one line each on standard error, or
// handed to the sink a test has set.
#include "route/msts/load_reports.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/utf16.h"

namespace {

// Recursive: a sink may itself report.
std::recursive_mutex reportMutex;
LoadReportSink reportSink;
std::u16string lastFileOpened;
bool holding = false;
std::vector<LoadReport> held;

void AppendValue(std::string& line, const ReportValue& value) {
  switch (value.kind) {
    case ReportValue::Kind::None:
      return;
    case ReportValue::Kind::Number:
      line += ' ';
      line += std::to_string(value.number);
      return;
    case ReportValue::Kind::Text:
      line += " \"";
      line += platform::ToUtf8(value.text);
      line += '"';
      return;
  }
}

// Called with reportMutex held.
void Deliver(const LoadReport& report) {
  if (holding) {
    held.push_back(report);
    return;
  }
  if (reportSink) {
    reportSink(report);
    return;
  }
  const std::string line = FormatLoadReport(report) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string FormatLoadReport(const LoadReport& report) {
  std::string line = "route load: ";
  switch (report.kind) {
    case LoadReport::Kind::Error:
      line += "error " + std::to_string(report.code);
      AppendValue(line, report.a);
      AppendValue(line, report.b);
      if (!report.file.empty()) line += " in " + platform::ToUtf8(report.file);
      break;
    case LoadReport::Kind::FileOpen:
      line += "opening " + platform::ToUtf8(report.file) + " (" + std::to_string(report.code) + ")";
      break;
    case LoadReport::Kind::Progress:
      line += report.progress;
      break;
  }
  return line;
}

void ReportError(std::uint32_t code, ReportValue a, ReportValue b) {
  std::lock_guard<std::recursive_mutex> lock(reportMutex);
  LoadReport report;
  report.kind = LoadReport::Kind::Error;
  report.code = code;
  report.a = std::move(a);
  report.b = std::move(b);
  report.file = lastFileOpened;
  Deliver(report);
}

void ReportFileOpen(std::uint32_t code, std::u16string_view fileName) {
  std::lock_guard<std::recursive_mutex> lock(reportMutex);
  lastFileOpened.assign(fileName);
  LoadReport report;
  report.kind = LoadReport::Kind::FileOpen;
  report.code = code;
  report.file = lastFileOpened;
  Deliver(report);
}

void ReportProgress(std::string_view text) {
  std::lock_guard<std::recursive_mutex> lock(reportMutex);
  LoadReport report;
  report.kind = LoadReport::Kind::Progress;
  report.progress.assign(text);
  report.file = lastFileOpened;
  Deliver(report);
}

ReportHold::ReportHold() {
  std::lock_guard<std::recursive_mutex> lock(reportMutex);
  holding = true;
  held.clear();
}

ReportHold::~ReportHold() {
  std::lock_guard<std::recursive_mutex> lock(reportMutex);
  holding = false;
  held.clear();
}

void ReportHold::Release() {
  std::lock_guard<std::recursive_mutex> lock(reportMutex);
  holding = false;
  std::vector<LoadReport> reports;
  reports.swap(held);
  for (const LoadReport& report : reports) Deliver(report);
}

void SetLoadReportSink(LoadReportSink sink) {
  std::lock_guard<std::recursive_mutex> lock(reportMutex);
  reportSink = std::move(sink);
}
