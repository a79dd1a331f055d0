// The report hooks of the route loaders and the signal-script compiler:
// progress, files opened and error codes. Nothing the system does depends on
// them; each report is one line on standard error (code, values, file) so a
// user loading a damaged route can see why, and tests capture them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// A report value: a name or a number, or nothing.
struct ReportValue {
  enum class Kind { None, Number, Text } kind = Kind::None;
  std::int64_t number = 0;
  std::u16string text;

  ReportValue() = default;
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  ReportValue(T value) : kind(Kind::Number), number(static_cast<std::int64_t>(value)) {}  // NOLINT
  ReportValue(std::u16string_view value) : kind(Kind::Text), text(value) {}               // NOLINT
  ReportValue(const char16_t* value) : kind(Kind::Text), text(value ? value : u"") {}      // NOLINT
  ReportValue(const std::u16string& value) : kind(Kind::Text), text(value) {}              // NOLINT
};

struct LoadReport {
  enum class Kind { Error, FileOpen, Progress } kind = Kind::Error;
  std::uint32_t code = 0;  // error code, or the file-open code (33 tsection.dat, 31 .tdb)
  ReportValue a;
  ReportValue b;
  std::u16string file;  // the file being read (the last one opened)
  std::string progress;  // the stage text of a progress report
};

void ReportError(std::uint32_t code, ReportValue a = {}, ReportValue b = {});
void ReportFileOpen(std::uint32_t code, std::u16string_view fileName);
void ReportProgress(std::string_view text);

// The one line a report is written as.
std::string FormatLoadReport(const LoadReport& report);

// Holds the reports made while it lives: Release() hands them on in order;
// without it they are dropped (a reader that learns only at its end that its
// block could not hold what it read reports nothing of it).
class ReportHold {
 public:
  ReportHold();
  ~ReportHold();
  ReportHold(const ReportHold&) = delete;
  ReportHold& operator=(const ReportHold&) = delete;
  void Release();
};

// Counts the error reports made while it lives (what a hold drops is never
// made), by code in the order each code first came, with the first report
// of each; the reports still go where they go. One tally at a time.
class LoadReportTally {
 public:
  LoadReportTally();
  ~LoadReportTally();
  LoadReportTally(const LoadReportTally&) = delete;
  LoadReportTally& operator=(const LoadReportTally&) = delete;
  void Count(const LoadReport& report);
  // One line per code: "146 x 12: section 40049 of node 81 in neither table".
  std::vector<std::u16string> Lines() const;

 private:
  struct Entry {
    LoadReport first;
    std::uint32_t count = 0;
  };
  std::vector<Entry> entries_;
  LoadReportTally* outer_ = nullptr;
};

// What an error report says, in words.
std::u16string DescribeLoadReport(const LoadReport& report);

// Tests capture the reports; nullptr restores writing to standard error.
using LoadReportSink = std::function<void(const LoadReport&)>;
void SetLoadReportSink(LoadReportSink sink);
