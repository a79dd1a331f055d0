// The report hooks of the route loaders: one line each on standard error, or
// handed to the sink a test has set.
#include "route/msts/load_reports.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/utf16.h"
#include "platform/wide_format.h"

namespace {

// Recursive: a sink may itself report.
std::recursive_mutex reportMutex;
LoadReportSink reportSink;
// Set by each file-open report and copied into later error and progress reports; it stays until
// the next open, so an error raised after a file is finished still names it.
std::u16string lastFileOpened;
bool holding = false;
std::vector<LoadReport> held;
LoadReportTally* tally = nullptr;

// Writes its own leading space, so a value of kind None leaves no gap in the line.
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
  // A held report reaches neither the tally nor the sink yet; both see it only if Release() passes
  // it through here again.
  if (holding) {
    held.push_back(report);
    return;
  }
  // Counted ahead of the sink, whose branch returns early, so a captured error is tallied too.
  if (tally != nullptr) tally->Count(report);
  if (reportSink) {
    reportSink(report);
    return;
  }
  const std::string line = FormatLoadReport(report) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

// Error 146 with values 81 and 40049 and file x.tdb gives "route load: error 146 81 40049 in
// x.tdb"; text values are quoted, numbers are not.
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
  // Held until Deliver returns, so the sink runs under the lock and reports from other threads
  // wait for it.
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
  // Stored before the report is built, because the report takes its file name from here.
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
  // There is one flag and one list for the whole process, so holds must not overlap: a second one
  // empties what the first has gathered.
  holding = true;
  held.clear();
}

ReportHold::~ReportHold() {
  std::lock_guard<std::recursive_mutex> lock(reportMutex);
  // After Release() the list is already empty and later reports have gone straight out, so nothing
  // is dropped here.
  holding = false;
  held.clear();
}

void ReportHold::Release() {
  std::lock_guard<std::recursive_mutex> lock(reportMutex);
  // Cleared before the loop, or Deliver would put each report back into the held list.
  holding = false;
  std::vector<LoadReport> reports;
  // The loop walks a local list, so a sink that starts a hold of its own cannot change it midway.
  reports.swap(held);
  for (const LoadReport& report : reports) Deliver(report);
}

void SetLoadReportSink(LoadReportSink sink) {
  std::lock_guard<std::recursive_mutex> lock(reportMutex);
  // An empty function makes Deliver fall back to standard error.
  reportSink = std::move(sink);
}

LoadReportTally::LoadReportTally() {
  std::lock_guard<std::recursive_mutex> lock(reportMutex);
  // Only the innermost tally counts; the outer one resumes when this one ends, so tallies must be
  // destroyed in reverse order of construction.
  outer_ = tally;
  tally = this;
}

LoadReportTally::~LoadReportTally() {
  std::lock_guard<std::recursive_mutex> lock(reportMutex);
  tally = outer_;
}

// Takes no lock itself: Deliver calls it with reportMutex held.
void LoadReportTally::Count(const LoadReport& report) {
  if (report.kind != LoadReport::Kind::Error) return;
  for (Entry& entry : entries_) {
    // Only the code is compared, so error 146 for node 81 and then for node 90 is one entry with
    // count 2 that keeps node 81's values.
    if (entry.first.code == report.code) {
      ++entry.count;
      return;
    }
  }
  entries_.push_back({report, 1});
}

std::vector<std::u16string> LoadReportTally::Lines() const {
  std::lock_guard<std::recursive_mutex> lock(reportMutex);
  std::vector<std::u16string> lines;
  for (const Entry& entry : entries_)
    lines.push_back(platform::FormatWide(u"%u x %u: ", entry.first.code, entry.count) + DescribeLoadReport(entry.first));
  return lines;
}

namespace {

// Kind None yields an empty string, which the fallback in DescribeLoadReport tests to leave the
// value out.
std::u16string ValueText(const ReportValue& value) {
  switch (value.kind) {
    case ReportValue::Kind::Number: return platform::FormatWide(u"%lli", static_cast<long long>(value.number));
    case ReportValue::Kind::Text: return value.text;
    case ReportValue::Kind::None: break;
  }
  return {};
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view end) {
  // The size test comes first, since the subtraction would wrap around for a text shorter than the
  // ending.
  return text.size() >= end.size() && platform::EqualsNoCase(text.substr(text.size() - end.size()), end);
}

}  // namespace

std::u16string DescribeLoadReport(const LoadReport& report) {
  const std::u16string a = ValueText(report.a);
  const std::u16string b = ValueText(report.b);
  // Code 67 packs two numbers into b: the node index, counted from 0, in the low 16 bits and the
  // pin above them. 0x20004 reads as pin 2 of node 5.
  const std::int64_t low = report.b.number & 0xFFFF;
  const std::int64_t high = report.b.number >> 16;
  // Chosen by code alone, without looking at the kind, so pass error reports only: a file-open
  // report with code 31 would read as a damaged database.
  switch (report.code) {
    case 30: return u"cannot open " + a;
    case 31: return u"damaged track database " + report.file;
    case 36: return u"track item " + b + u" has no valid id";
    case 37: return u"signal type " + a + u" names an unknown light texture";
    case 38: return u"no light texture";
    case 39: return u"signal type " + a + u": light " + b + u" unknown";
    case 40: return u"signal type " + a + u": draw state " + b + u" out of range";
    case 41: return u"signal type " + a + u": a light of draw state " + b + u" out of range";
    case 42: return u"signal type " + a + u": draw state " + b + u" unknown";
    case 44: return u"signal sub-object " + b + u" out of range";
    case 45: return u"signal sub-object " + b + u" of an unknown signal type";
    case 46: return u"cannot read script file " + a;
    case 47: return u"script " + a + u" does not compile (line " + b + u")";
    case 48: return u"script " + b + u" of " + a + u" has no signal type";
    case 49: return u"unknown script operand " + a;
    case 59: return u"a second script for signal type " + a;
    case 67: return platform::FormatWide(u"pin %lli of node %lli leads to no node", static_cast<long long>(high),
                                         static_cast<long long>(low + 1));
    case 79: return u"route section ids overlap the global ones";
    case 126: return u"crossover shape " + b + u" lacks a crossover point";
    case 146:
      // Nodes name their sections in the track database, shapes in tsection.dat.
      return u"section " + b + (EndsWithNoCase(report.file, u".tdb") ? u" of node " : u" of shape ") + a +
             u" in neither table";
    case 147: return u"junction node " + a + u" has unknown shape " + b;
    case 148: return u"track item " + a + u" has no placeable position";
    case 149: return u"signal type " + a + u" of " + b + u" signals has no script";
    default: break;
  }
  // Codes without a sentence list whatever is present, such as "error 7 in x.tdb"; the code itself
  // is left out here, and Lines() puts it in front.
  std::u16string text = u"error";
  for (const std::u16string* value : {&a, &b})
    if (!value->empty()) text += u" " + *value;
  if (!report.file.empty()) text += u" in " + report.file;
  return text;
}
