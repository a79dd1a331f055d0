// Script files: headers and names, the signal types scripts attach to, the
// file's reports, the sample installation's script file and the real dk24
// route's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/utf16.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_script_code.h"
#include "route/signals/signal_script_compiler.h"
#include "route/signals/signal_script_harness.h"
#include "route/signals/signal_script_language.h"
#include "support/test_support.h"

namespace {

using scripttest::BodyResult;
using scripttest::CompileFileScripts;
using scripttest::LoadScriptBytes;
using scripttest::NamedScript;
using scripttest::ReportCapture;
using scripttest::ScopedSignalTypes;
using scripttest::ScriptFile;
using scripttest::TypeScript;

const std::string kLead = "// signal scripts of the test route\r\n\r\n";  // the first 32 characters and more
const std::string kState = "extern float state;";

// Which types hold code, as "name:words" for each in table order ("-" for none).
std::string Compiled() {
  // The table is global, so this shows whatever the last load left in it while a ScopedSignalTypes
  // is alive.
  std::string text;
  for (const SignalType& type : signalTypes) {
    if (!text.empty()) text += " ";
    text += platform::ToUtf8(type.name) + ":";
    // HasCode is also true for a script that compiled to nothing, so "test:0" (an empty body) and
    // "test:-" (no script, or a failed one) are different results.
    text += type.script && type.script->HasCode() ? std::to_string(type.script->codeWordCount) : "-";
  }
  return text;
}

// Each case loads one file into a fresh type table, then compares the error reports and the code
// length of each type. A wrong attachment shows up even when the load reports nothing.
TEST(SignalScriptFile, ScriptsAttachToTheTypeOfTheirName) {
  struct Case {
    const char* title;
    std::vector<std::u16string> types;
    std::string bytes;
    const char* reports;
    const char* compiled;
  };
  // The assignment becomes MOV BX,1 and MOV state,BX, each an opcode and two operands of two
  // words: 5 + 5 = 10. The return in the next string adds one word. The different lengths tell
  // which of two scripts with the same name was kept.
  const std::string one = kState + " state = 1;\r\n";      // 10 words
  const std::string two = kState + " state = 1; return;\r\n";  // 11 words
  const std::string broken = kState + " state = (;\r\n";
  const std::vector<Case> cases{
      {"one script", {u"home", u"test"}, ScriptFile("test", one), "", "home:- test:10"},
      {"no such type", {u"test"}, ScriptFile("unknown", one), "48 <file> unknown", "test:-"},
      {"name lower-cased", {u"test"}, ScriptFile("TeSt", one), "", "test:10"},
      {"quoted name", {u"two words"}, ScriptFile("\"Two Words\"", one), "", "two words:10"},
      {"hyphen in the name", {u"dk-dvsig"}, ScriptFile("dk-DVsig", one), "", "dk-dvsig:10"},
      {"Cyrillic name, Windows-1251", {u"\u0441\u0438\u0433"}, ScriptFile("\xD1\xC8\xC3", one), "",
       "\xD1\x81\xD0\xB8\xD0\xB3:10"},
      {"the first that compiles wins", {u"test"}, ScriptFile("test", one) + "SCRIPT test\r\n" + two,
       "59 test 0", "test:10"},
      {"a failed script leaves room for the next", {u"test"}, ScriptFile("test", broken) + "SCRIPT test\r\n" + two,
       "47 test 3", "test:11"},
      {"each script fails on its own", {u"aa", u"bb"},
       ScriptFile("aa", broken) + "\r\nSCRIPT bb\r\n" + one, "47 aa 3", "aa:- bb:10"},
      {"line of a later body", {u"aa", u"bb"}, ScriptFile("aa", one) + "\r\nSCRIPT bb\r\n" + broken, "47 bb 6",
       "aa:10 bb:-"},
      // Only a file with the SIMIS header keeps its first 32 characters from the search.
      {"plain text: a header at character 0", {u"test"}, "SCRIPT test\r\n" + one, "", "test:10"},
      {"plain text: a header at character 2", {u"test"}, "\r\nSCRIPT test\r\n" + one, "", "test:10"},
      {"SIMIS header: a header in the first 32 characters", {u"test"}, "SIMISA@@@@ SCRIPT test\r\n" + one, "",
       "test:-"},
      {"SIMIS header: a header at character 32", {u"test"},
       "SIMISA@@@@@@@@@@JINX0s1t______\r\nSCRIPT test\r\n" + one, "", "test:10"},
      {"text before the first header", {u"test"}, "state = (((\r\n" + kLead + "SCRIPT test\r\n" + one, "",
       "test:10"},
      {"SCRIPT inside a word ends the body", {u"test"}, ScriptFile("test", one + "7SCRIPT = (((;"), "",
       "test:10"},
      {"a commented header is none", {u"test"}, kLead + "/* SCRIPT test */ // SCRIPT test\r\n", "", "test:-"},
      {"comments", {u"test"},
       ScriptFile("test", kState + " // state = (\r\n /* state = ( */ /*QEL# state = 2; */\r\n"), "", "test:10"},
      {"rest of the header line", {u"test"}, kLead + "SCRIPT test state = 1;\r\n" + kState, "49 tate 0; 47 test 2",
       "test:-"},
      // "xtern float state" is three tokens without an operator.
      {"a lone LF", {u"test"}, kLead + "SCRIPT test\n" + kState + "\nstate = 1;", "47 test 3", "test:-"},
      {"no body", {u"test"}, kLead + "SCRIPT test", "", "test:0"},
  };
  for (const Case& c : cases) {
    // A new table for each case keeps code from an earlier case out of it; otherwise a second
    // script for "test" would be reported with 59.
    ScopedSignalTypes types(c.types);
    // The load has to come before Compiled, which reads the table that it fills.
    EXPECT_EQ(LoadScriptBytes(c.bytes), c.reports) << c.title;
    EXPECT_EQ(Compiled(), c.compiled) << c.title;
  }
}

// Loading needs three bytes of work buffer for each byte of the file: 1000 bytes fail with 2999
// and load with 3000.
TEST(SignalScriptFile, AFileThatDoesNotFitOrOpenIsReported) {
  ScopedSignalTypes types({u"test"});
  std::string bytes = ScriptFile("test", kState + " state = 1;");
  // The padding is blanks behind the script, so the size becomes a round number and the code stays
  // at 10 words.
  bytes.resize(1000, ' ');
  EXPECT_EQ(LoadScriptBytes(bytes, 2999), "46 <file> 0");
  EXPECT_EQ(Compiled(), "test:-");
  // The same table is used again. An empty result here also shows that the refused load attached
  // nothing, since a second script for "test" would give report 59.
  EXPECT_EQ(LoadScriptBytes(bytes, 3000), "");
  EXPECT_EQ(Compiled(), "test:10");

  testsupport::TempDir folder;
  const std::u16string missing = platform::FromFsPath(folder.path() / "none.dat");
  // LoadScriptBytes has a capture of its own that clears the sink when it ends, so this one may
  // only start after the calls above.
  ReportCapture capture;
  // Called directly because LoadScriptBytes always creates the file it loads.
  LoadSignalScripts(missing);
  EXPECT_EQ(capture.Text(), "46 " + platform::ToUtf8(missing) + " 0");
}

// A name of kScriptWordScratchChars characters is too long, one character fewer is still read. The
// long name stops the load at its header: scripts before it keep their code, later ones are not
// reached.
TEST(SignalScriptFile, AnOverlongScriptNameEndsTheFile) {
  ScopedSignalTypes types({u"test", u"late"});
  const std::string name(kScriptWordScratchChars, 'n');
  const std::string bytes = ScriptFile("test", kState + " state = 1;\r\n") + "SCRIPT " + name + "\r\nstate;\r\n" +
                            "SCRIPT late\r\n" + kState + " state = 1;\r\n";
  EXPECT_EQ(LoadScriptBytes(bytes), "47 <file> 4");
  EXPECT_EQ(Compiled(), "test:10 late:-");
  // One character shorter, the name is read whole and only fails because no type has it.
  EXPECT_EQ(LoadScriptBytes(ScriptFile(name.substr(1), "state;")), "48 <file> " + name.substr(1));
}

const std::filesystem::path kSampleScripts =
    testsupport::SampleMstsFolder() / "ROUTES" / "SampleLine" / "sigscr.dat";

TEST(SignalScriptFile, SampleScriptsCompileWithoutReports) {
  ScopedSignalTypes types({u"sample_home", u"sample_dist", u"sample_shunt", u"sample_sema"});
  ReportCapture capture;
  LoadSignalScripts(platform::FromFsPath(kSampleScripts));
  EXPECT_EQ(capture.Text(), "");
  for (const SignalType& type : signalTypes) {
    // An ASSERT, because the next lines go through the pointer.
    ASSERT_TRUE(type.script) << platform::ToUtf8(type.name);
    EXPECT_TRUE(type.script->HasCode()) << platform::ToUtf8(type.name);
    // HasCode alone would accept a script whose body compiled to no words.
    EXPECT_GT(type.script->codeWordCount, 0u) << platform::ToUtf8(type.name);
  }
}

TEST(SignalScriptFile, SampleScriptsCoverTheLanguage) {
  const std::vector<std::uint8_t> bytes = testsupport::ReadBytes(kSampleScripts);
  const std::string raw(bytes.begin(), bytes.end());
  // Each LF needs a CR before it, because the loader skips two characters after a script name;
  // with a lone LF the body would lose its first character.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\n') {
      ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << "CR LF at byte " << i;
    }
  }
  EXPECT_NE(raw.find('\xC2'), std::string::npos) << "Windows-1251 Cyrillic";  // В
  EXPECT_NE(raw.find("/*QEL#"), std::string::npos);

  std::u16string text;
  ASSERT_TRUE(ReadSignalScriptFile(platform::FromFsPath(kSampleScripts), kSignalScriptWorkBufferBytes, text));
  for (const ScriptConstant& constant : ScriptConstants()) {
    EXPECT_NE(text.find(constant.name), std::u16string::npos) << "constant " << platform::ToUtf8(constant.name);
  }

  const std::vector<NamedScript> scripts = CompileFileScripts(kSampleScripts);
  std::vector<std::string> names;
  std::string assembler;
  std::string listing;
  std::string aspects;  // the aspect codes each script sets, as "name:codes"
  for (const NamedScript& script : scripts) {
    names.push_back(script.name);
    EXPECT_TRUE(script.result.compiled) << script.name << "\n" << script.result.Describe();
    const std::string lines = script.result.Lines();
    // The text of all scripts is joined, so the checks below ask the file as a whole, not each
    // script, to use every instruction and built-in.
    assembler += lines;
    listing += scripttest::DumpCode(script.result.words);
    aspects += " " + script.name + ":";
    for (int aspect = 0; aspect <= 9; ++aspect) {
      // Assigning a constant to state compiles to this pair of lines. Lines() has already turned
      // CR LF into "\n". Codes are tried in rising order and added once, so "037" means that the
      // script sets 0, 3 and 7 somewhere.
      if (lines.find("MOV BX," + std::to_string(aspect) + "\nMOV state,BX\n") != std::string::npos) {
        aspects += std::to_string(aspect);
      }
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"sample_home", "sample_dist", "sample_shunt", "sample_sema"}));
  // Only aspects that the sample sigcfg.dat lists for each type.
  EXPECT_EQ(aspects, " sample_home:037 sample_dist:037 sample_shunt:02 sample_sema:037");
  for (const ScriptOpcodeInfo& info : ScriptOpcodes()) {
    const std::string mnemonic = " " + platform::ToUtf8(info.mnemonic);
    // DumpCode writes a blank before the mnemonic and a blank or line end after it. Matching both
    // sides keeps a short mnemonic from being found inside a longer one.
    EXPECT_TRUE(listing.find(mnemonic + " ") != std::string::npos || listing.find(mnemonic + "\n") != std::string::npos)
        << "instruction" << mnemonic;
  }
  // Built-ins are looked up in the assembler text because the code listing shows them only by
  // number.
  for (const ScriptBuiltinName& builtin : ScriptBuiltinNames()) {
    EXPECT_NE(assembler.find(platform::ToUtf8(builtin.name)), std::string::npos)
        << "built-in " << platform::ToUtf8(builtin.name);
  }
}

// The real route: every script compiles. Its sigcfg.dat also has the types
// dk4indh and dk4indv, for which the file holds no script.
TEST(SignalScriptFile, Dk24ScriptsCompile) {
  const std::filesystem::path folder = testsupport::Dk24Folder();
  if (folder.empty()) GTEST_SKIP() << "the dk24 route is not here";
  const std::filesystem::path file = folder / "ROUTES" / "OR_DK24TEST" / "sigscr.dat";
  const std::vector<NamedScript> scripts = CompileFileScripts(file);
  std::vector<std::u16string> names;
  for (const NamedScript& script : scripts) names.push_back(platform::FromUtf8(script.name));
  // CompileFileScripts returns an empty list for a file it can't read, so this also catches that
  // before the rest runs.
  ASSERT_EQ(names.size(), 89u);

  // One type for each script, in file order, so that names[i] and scripts[i] stay the same script
  // in the loop below.
  ScopedSignalTypes types(names);
  // Must come after CompileFileScripts, whose own captures clear the report sink as they end.
  ReportCapture capture;
  LoadSignalScripts(platform::FromFsPath(file));
  EXPECT_EQ(capture.Text(), "");
  std::uint32_t compiled = 0;
  std::string failed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const BodyResult loaded = TypeScript(names[i]);
    if (!loaded.compiled) {
      // The names are collected so that a failure lists every script without code, not just a
      // wrong count.
      failed += scripts[i].name + " ";
      continue;
    }
    ++compiled;
    // The loader and the body compiled on its own agree word for word.
    EXPECT_EQ(loaded.words, scripts[i].result.words) << scripts[i].name;
  }
  EXPECT_EQ(compiled, 89u);
  EXPECT_EQ(failed, "");
  EXPECT_EQ(TypeScript(u"kbsemroute").variableCount, 8u);
  EXPECT_EQ(TypeScript(u"dk-dvsig").compiled, true);
}

}  // namespace
