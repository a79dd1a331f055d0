// Test harness of the signal-script compiler: compiles a script body or a
// whole script file and shows the assembler text, the code words (also as a
// readable listing) and the load reports, so a failing case shows where it
// differs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "route/msts/load_reports.h"

namespace scripttest {

// Captures the load reports while it lives.
class ReportCapture {
 public:
  ReportCapture();
  ~ReportCapture();
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;
  const std::vector<LoadReport>& reports() const { return reports_; }
  std::string Text() const;  // FormatReports of what was captured

 private:
  std::vector<LoadReport> reports_;
};

// "code a b" for each error report, joined by "; "; text values unquoted.
std::string FormatReports(const std::vector<LoadReport>& reports);

// Replaces the signal-type table by types of these (lower-case) names, and
// empties it again when it goes.
class ScopedSignalTypes {
 public:
  explicit ScopedSignalTypes(const std::vector<std::u16string>& names);
  ~ScopedSignalTypes();
  ScopedSignalTypes(const ScopedSignalTypes&) = delete;
  ScopedSignalTypes& operator=(const ScopedSignalTypes&) = delete;
};

// A listing of code words, one instruction a line:
// "  15 JZ +14" or "  22 MOV builtin:7,reg:1"; a word that is no opcode
// shows as "?? <word>" and ends the listing.
std::string DumpCode(std::span<const std::uint32_t> words);

struct BodyResult {
  bool compiled = false;
  std::string assembler;  // with CR LF line ends, as written, also on failure
  std::vector<std::uint32_t> words;
  std::uint32_t variableCount = 0;
  std::vector<float> variables;
  std::string reports;  // FormatReports
  // The assembler with "\n" for CR LF; lines with another ending keep theirs.
  std::string Lines() const;
  std::string Describe() const;  // everything above, for failure messages
};

// Compiles one body (UTF-8 source, converted to UTF-16) as a script of its own.
BodyResult CompileBody(std::string_view body);

// Writes the bytes to a file in a temporary folder and loads its scripts into
// the current signal types; returns the reports, the file's path shown as
// "<file>".
std::string LoadScriptBytes(std::string_view bytes, std::uint32_t workBufferBytes = 10'000'000);

// A file holding one script of this name and body, behind a leading comment
// line so that the header lies past the first 32 characters.
std::string ScriptFile(std::string_view name, std::string_view body);

// The compiled script of the type of that name; empty when it has none.
BodyResult TypeScript(std::u16string_view name);

// Every script of a file, read as the compiler reads it, each compiled on its
// own (with its assembler text); names lower-cased, in file order.
struct NamedScript {
  std::string name;
  BodyResult result;
};
std::vector<NamedScript> CompileFileScripts(const std::filesystem::path& file);

}  // namespace scripttest
