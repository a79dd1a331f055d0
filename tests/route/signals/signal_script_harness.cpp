// Test harness of the signal-script compiler.
#include "route/signals/signal_script_harness.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "platform/files.h"
#include "platform/utf16.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_script_code.h"
#include "route/signals/signal_script_compiler.h"
#include "route/signals/signal_script_language.h"
#include "support/test_support.h"

namespace scripttest {

namespace {

std::string Utf8(std::u16string_view text) { return platform::ToUtf8(text); }

// A missing value shows as "-", so it can't be mistaken for the number 0.
std::string FormatValue(const ReportValue& value) {
  switch (value.kind) {
    case ReportValue::Kind::Number:
      return std::to_string(value.number);
    case ReportValue::Kind::Text:
      return Utf8(value.text);
    case ReportValue::Kind::None:
      break;
  }
  return "-";
}

// A constant is shown as a float and as its raw bits, for example 0x3F800000 as
// "const:1(0x3F800000)". An unknown kind is printed with its number, so malformed code can still
// be listed.
std::string FormatOperand(std::uint32_t kind, std::uint32_t value) {
  char buffer[64];
  switch (kind) {
    case kOperandLocal:
      std::snprintf(buffer, sizeof buffer, "var:%u", value);
      break;
    case kOperandBuiltin:
      std::snprintf(buffer, sizeof buffer, "builtin:%u", value);
      break;
    case kOperandConstant:
      std::snprintf(buffer, sizeof buffer, "const:%g(0x%08X)", static_cast<double>(std::bit_cast<float>(value)),
                    value);
      break;
    case kOperandRegister:
      std::snprintf(buffer, sizeof buffer, "reg:%u", value);
      break;
    default:
      std::snprintf(buffer, sizeof buffer, "kind%u:%u", kind, value);
      break;
  }
  return buffer;
}

void Fill(BodyResult& result, const SignalScriptCode* code) {
  // Without code the result keeps its defaults, compiled = false and empty lists. A body that
  // compiled to no words passes this test and counts as compiled.
  if (!code || !code->HasCode()) return;
  result.compiled = true;
  // The words are copied, so the result stays valid after the type that owns the code is gone.
  result.words.assign(code->codeWords.get(), code->codeWords.get() + code->codeWordCount);
  result.variableCount = code->variableCount;
  result.variables.assign(code->variables.get(), code->variables.get() + code->variableCount);
}

}  // namespace

ReportCapture::ReportCapture() {
  // The sink holds this object's address, which is why the class can't be copied.
  SetLoadReportSink([this](const LoadReport& report) { reports_.push_back(report); });
}

// Clears the sink and does not bring back an earlier one, so captures must not overlap: when an
// inner one ends, the outer one receives nothing more.
ReportCapture::~ReportCapture() { SetLoadReportSink(nullptr); }

std::string ReportCapture::Text() const { return FormatReports(reports_); }

std::string FormatReports(const std::vector<LoadReport>& reports) {
  std::string text;
  for (const LoadReport& report : reports) {
    // Reports of other kinds are left out of the text but stay available through reports().
    if (report.kind != LoadReport::Kind::Error) continue;
    if (!text.empty()) text += "; ";
    text += std::to_string(report.code) + " " + FormatValue(report.a) + " " + FormatValue(report.b);
  }
  return text;
}

ScopedSignalTypes::ScopedSignalTypes(const std::vector<std::u16string>& names) {
  // Clearing first makes every element new; resize alone would keep existing types together with
  // their scripts.
  signalTypes.clear();
  signalTypes.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) signalTypes[i].name = names[i];
  // The count is kept apart from the vector and has to match it, since TypeScript loops up to the
  // count.
  signalTypeCount = static_cast<std::uint32_t>(names.size());
}

ScopedSignalTypes::~ScopedSignalTypes() {
  signalTypes.clear();
  signalTypeCount = 0;
}

std::string DumpCode(std::span<const std::uint32_t> words) {
  std::string listing;
  char buffer[32];
  // The step is the length of the instruction found, so the printed position is a word index: two
  // MOVs stand at 0 and 5.
  for (std::size_t position = 0; position < words.size();) {
    const ScriptOpcodeInfo* info = FindScriptOpcode(words[position]);
    std::snprintf(buffer, sizeof buffer, "%4zu ", position);
    listing += buffer;
    // An unknown word has no known length, so there is no way to tell where the next instruction
    // would start.
    if (!info) {
      listing += "?? " + std::to_string(words[position]) + "\n";
      break;
    }
    listing += Utf8(info->mnemonic);
    // Checked before any operand is read, so a cut-off instruction can't lead past the end of the
    // words.
    if (position + info->Words() > words.size()) {
      listing += " <cut>\n";
      break;
    }
    if (info->jump) {
      // Jump distances are signed: the word 0xFFFFFFFB is shown as -5.
      listing += " " + std::to_string(static_cast<std::int32_t>(words[position + 1]));
    }
    for (std::uint32_t n = 0; n < info->operandCount; ++n) {
      listing += n == 0 ? " " : ",";
      // Operands are pairs of kind and value after the opcode. For a MOV at position 0 they are
      // words 1 and 2, then 3 and 4.
      listing += FormatOperand(words[position + 1 + 2 * n], words[position + 2 + 2 * n]);
    }
    listing += "\n";
    position += info->Words();
  }
  return listing;
}

std::string BodyResult::Lines() const {
  std::string lines;
  for (std::size_t i = 0; i < assembler.size(); ++i) {
    // Drops a CR only when an LF follows; a lone CR stays visible in the text.
    if (assembler[i] == '\r' && i + 1 < assembler.size() && assembler[i + 1] == '\n') continue;
    lines += assembler[i];
  }
  return lines;
}

std::string BodyResult::Describe() const {
  return std::string(compiled ? "compiled" : "not compiled") + ", " + std::to_string(variableCount) +
         " variables, reports [" + reports + "]\n--- assembler ---\n" + Lines() + "--- code ---\n" + DumpCode(words);
}

namespace {

// Takes the text by value, so the compiler gets a buffer of its own. The type is local as well:
// nothing reaches the global table, and the results are copied out before it goes.
BodyResult CompileText(std::u16string text) {
  BodyResult result;
  ReportCapture capture;
  SignalType type;
  std::u16string assembler;
  try {
    CompileSignalScript(text.data(), static_cast<std::uint32_t>(text.size()), type, &assembler);
  } catch (const ScriptSyntaxError&) {
  }
  result.assembler = Utf8(assembler);
  Fill(result, type.script.get());
  result.reports = capture.Text();
  return result;
}

}  // namespace

BodyResult CompileBody(std::string_view body) { return CompileText(platform::FromUtf8(body)); }

// Loads into the table that the caller has set up, so a ScopedSignalTypes should be alive around
// the call.
std::string LoadScriptBytes(std::string_view bytes, std::uint32_t workBufferBytes) {
  testsupport::TempDir folder;
  const std::filesystem::path file = folder.path() / "sigscr.dat";
  testsupport::WriteText(file, bytes);
  const std::u16string path = platform::FromFsPath(file);
  ReportCapture capture;
  LoadSignalScripts(path, workBufferBytes);
  std::string reports = capture.Text();
  const std::string shown = Utf8(path);
  for (std::size_t at; (at = reports.find(shown)) != std::string::npos;) reports.replace(at, shown.size(), "<file>");
  return reports;
}

std::string ScriptFile(std::string_view name, std::string_view body) {
  return "// signal scripts of the test route\r\n\r\nSCRIPT " + std::string(name) + "\r\n" + std::string(body);
}

BodyResult TypeScript(std::u16string_view name) {
  BodyResult result;
  for (std::uint32_t i = 0; i < signalTypeCount; ++i) {
    // Names are compared exactly, so the caller passes them in lower case. The loop runs on after
    // a match: of two types with the same name, the later one that has code decides.
    if (signalTypes[i].name == name) Fill(result, signalTypes[i].script.get());
  }
  return result;
}

std::vector<NamedScript> CompileFileScripts(const std::filesystem::path& file) {
  std::vector<NamedScript> scripts;
  std::u16string text;
  // A file that can't be read gives an empty list and no error, so callers should check the number
  // of scripts.
  if (!ReadSignalScriptFile(platform::FromFsPath(file), kSignalScriptWorkBufferBytes, text)) return scripts;
  const std::uint32_t length = static_cast<std::uint32_t>(text.size());
  ScriptHeader header;
  // Each search goes on from the end of the script before, which gives the scripts in file order.
  for (std::uint32_t from = ScriptHeaderSearchStart(text.data(), length); FindScriptHeader(text.data(), length, from, header);
       from = header.scriptEnd) {
    NamedScript& script = scripts.emplace_back();
    script.name = Utf8(platform::ToLowerCopy(std::u16string_view(text).substr(header.nameStart, header.nameLength)));
    // The body start can lie past the end when the file stops right after the name, and substr
    // throws for such a position. Limited to the length, it gives an empty body.
    script.result = CompileText(text.substr(std::min(header.BodyStart(), length), header.BodyLength()));
  }
  return scripts;
}

}  // namespace scripttest
