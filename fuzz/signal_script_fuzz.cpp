// Fuzz target of the signal-script compiler: the input is a script file
// (8-bit text). It is compiled into the signal types of the loaded sample
// route as the route loader does, and the scripts that compiled are run by
// the interpreter for every signal unit of the route, in the normal and in
// the shunting mode, so that whatever code the compiler makes of a file is
// also executed. Scripts named after no type of the route are compiled on
// their own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "platform/utf16.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_script_code.h"
#include "route/signals/signal_script_compiler.h"
#include "route/signals/signal_script_interpreter.h"
#include "route/signals/signal_script_language.h"
#include "route/signals/signal_units.h"

namespace {

void RunAllUnits(float mode) {
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
    ApplySignalModeToUnit(&signalUnits[u], static_cast<std::uint32_t>(mode));
    UpdateSignalUnit(&signalUnits[u]);
  }
}

bool NamesAType(std::u16string_view name) {
  for (const SignalType& type : signalTypes)
    if (type.name == name) return true;
  return false;
}

// The scripts of the file that LoadSignalScripts leaves aside for want of a
// type, each compiled into a type of its own.
void CompileUnattached(const std::u16string& path) {
  std::u16string text;
  if (!ReadSignalScriptFile(path, kSignalScriptWorkBufferBytes, text)) return;
  const auto length = static_cast<std::uint32_t>(text.size());
  ScriptHeader header;
  try {
    for (std::uint32_t from = ScriptHeaderSearchStart(text.data(), length);
         FindScriptHeader(text.data(), length, from, header); from = header.scriptEnd) {
      if (header.nameLength >= kScriptWordScratchChars) return;
      if (NamesAType(platform::ToLowerCopy(std::u16string_view(text).substr(header.nameStart, header.nameLength))))
        continue;
      const std::uint32_t bodyStart = std::min(header.BodyStart(), length);
      std::u16string body = text.substr(bodyStart, header.BodyLength());
      SignalType type;
      try {
        CompileSignalScript(body.data(), static_cast<std::uint32_t>(body.size()), type);
      } catch (const ScriptSyntaxError&) {
      }
    }
  } catch (const ScriptSyntaxError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Quiet();
  if (!fuzzsupport::LoadSampleRoute()) fuzzsupport::Fail("the sample route does not load");
  for (SignalType& type : signalTypes) type.script.reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = fuzzsupport::WorkFolder() / "sigscr.dat";
  fuzzsupport::WriteFile(file, data, size);
  const std::u16string path = platform::FromFsPath(file);

  LoadSignalScripts(path);
  RunAllUnits(kSigModeNormal);
  RunAllUnits(kSigModeShunt);
  RunAllUnits(kSigModeNormal);
  CompileUnattached(path);
  // The types without scripts again for the next input (and for libFuzzer,
  // which takes what a run keeps for a leak).
  for (SignalType& type : signalTypes) type.script.reset();
  return 0;
}
