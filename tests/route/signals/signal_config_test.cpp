// Tests of the sigcfg.dat reader: the tables it builds, the links from signal
// items to their types, its fatal and tolerated errors, the script files it
// hands over, the sample route's file and a real route's file.
#include "route/signals/signal_config.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/signals/signal_script_code.h"
#include "route/track/track_items.h"
#include "support/test_support.h"

namespace {

using testsupport::U16;

// A small configuration that uses every block the reader knows.
constexpr const char* kBaseConfig = R"(SIMISA@@@@@@@@@@JINX0G0t______

Skip ( LightTextures ( 0 ) a comment the reader must not see )
LightTextures ( 2
	LightTex ( "ltex_a" "A.ace" 0 0 1 1 )
	LightTex ( "Ltex_B" "B.ace" 0.5 0 1 0.25 )
)
LightsTab ( 2
	LightsTabEntry ( "Red" colour ( 255 200 10 20 ) )
	LightsTabEntry ( "Green" colour ( 255 0 220 0 ) )
)
SignalTypes ( 2
	SignalType ( "Home"
		SignalFnType ( Normal )
		SignalLightTex ( "ltex_b" )
		SigFlashDuration ( 0.4 0.6 )
		SignalLights ( 2
			SignalLight ( 0 "Red" Position ( 1 2 3 ) Radius ( 0.1 ) )
			SignalLight ( 1 "Green" Position ( 0 1 0 ) Radius ( 0.2 ) )
		)
		SignalDrawStates ( 2
			SignalDrawState ( 0 "red" DrawLights ( 1 DrawLight ( 0 ) ) )SignalDrawState ( 1 "green" DrawLights ( 1 DrawLight ( 1 SignalFlags ( FLASHING ) ) ) SemaphorePos ( 1 ) )
		)
		SignalAspects ( 4
			SignalAspect ( STOP "red" )
			SignalAspect ( approach_1 "green" SpeedMPH ( 30 ) )
			SignalAspect ( CLEAR_2 "green" SpeedKPH ( 30 ) )
			SignalAspect ( CLEAR_1 "green" SpeedKPH ( 30 ) SpeedMPH ( 30 ) )
		)
		SignalNumClearAhead ( 2 )
	)
	SignalType ( "Marker"
		SignalLights ( 1 SignalLight ( 0 "Red" ) )
		SignalDrawStates ( 1 SignalDrawState ( 0 "lit" DrawLights ( 1 DrawLight ( 0 ) ) ) )
		SignalAspects ( 1 SignalAspect ( STOP "lit" ) )
	)
)
SignalShapes ( 1
	SignalShape ( "Home.s" "A home signal"
		SignalSubObjs ( 2
			SignalSubObj ( 0 "HEAD1" "head" SigSubType ( SIGNAL_HEAD ) SigSubSType ( "home" ) SignalFlags ( OPTIONAL ) )
			SignalSubObj ( 1 "" "route" SigSubType ( USER2 ) SignalFlags ( JN_LINK DEFAULT ) )
		)
	)
)
)";

// Changes the first occurrence only. A missing `from` throws, because otherwise an edit of the
// base text would let a case load it unchanged and test nothing.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::logic_error("fixture lacks " + from);
  return text.replace(at, from.size(), to);
}

// Names are passed in lower case here, the form in which the reader stores the type names of the
// file ("Home" becomes "home").
std::unique_ptr<SignalItem> MakeSignalItem(std::uint32_t id, const char* typeName) {
  auto item = std::make_unique<SignalItem>();
  item->kind = kItemSignal;
  item->id = id;
  item->typeName = U16(typeName);
  return item;
}

// Gives one line per report, for the message of a failed check.
std::string Describe(const std::vector<LoadReport>& reports) {
  std::string lines;
  for (const LoadReport& report : reports) lines += FormatLoadReport(report) + "\n";
  return lines;
}

// Gives each test its own temporary folder as the route folder, as the loader finds sigcfg.dat and
// the script files through the global routeFolder. The tables it fills are globals too, so the
// tests read them directly after a load.
class SignalConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedRouteFolder_ = routeFolder;
    routeFolder = dir_.wide();
    // The sink holds `this`, so TearDown must remove it before the fixture dies. Only reports of
    // kind Error are kept: an empty errors_ says nothing about other kinds.
    SetLoadReportSink([this](const LoadReport& report) {
      if (report.kind == LoadReport::Kind::Error) errors_.push_back(report);
    });
  }

  // Tables, track items and route folder outlive a test, so whatever stays here would be met by
  // the next one. That includes entries a test puts into signalTypes by hand, without a load.
  void TearDown() override {
    SetLoadReportSink(nullptr);
    FreeSignalConfig();
    trackItems.clear();
    trackItemCount = 0;
    routeFolder = savedRouteFolder_;
  }

  // Writes into the temporary folder itself; a test that moves routeFolder to a subfolder has to
  // write its own sigcfg.dat there.
  void WriteConfig(const std::string& text) { testsupport::WriteUtf16File(dir_.path() / "sigcfg.dat", text); }
  // Script files are 8-bit text; the compiler never looks at the first 32 characters.
  void WriteScripts(const std::filesystem::path& file, const std::string& scripts) {
    // The leading comment line takes 49 characters with its CR LF, so the first SCRIPT begins
    // beyond the 32 skipped ones.
    testsupport::WriteText(file, "// signal scripts of the test route, CR LF ends\r\n" + scripts);
  }

  // False both for an unknown type and for a type without code. The lookup also accepts the
  // beginning of a name, so callers pass the whole one.
  bool HasScript(const char16_t* name) {
    SignalType* type = FindSignalTypeByName(name, static_cast<std::uint32_t>(std::u16string_view(name).size()));
    return type && type->script && type->script->HasCode();
  }

  // Keeps the order of reporting, so comparing the result with a list checks the sequence as well
  // as the codes.
  std::vector<std::uint32_t> ErrorCodes() const {
    std::vector<std::uint32_t> codes;
    for (const LoadReport& report : errors_) codes.push_back(report.code);
    return codes;
  }

  testsupport::TempDir dir_;
  std::u16string savedRouteFolder_;
  // Grows over all loads of a test; a test that loads several times and checks errors per load
  // must clear it in between.
  std::vector<LoadReport> errors_;
};

TEST_F(SignalConfigTest, BuildsTheTablesOfTheFile) {
  WriteConfig(kBaseConfig);
  ASSERT_TRUE(LoadSignalConfig());
  EXPECT_TRUE(errors_.empty());

  ASSERT_EQ(lightTextureCount, 2u);
  ASSERT_EQ(lightTextures.size(), 2u);
  EXPECT_TRUE(lightTextures[0].name.empty());  // names go once loading ends
  // File names are stored in lower case: the text has "B.ace".
  EXPECT_EQ(lightTextures[1].textureFile, u"b.ace");
  // The entry's numbers are 0.5 0 1 0.25; the first lands in uFrom and the last in vTo.
  EXPECT_FLOAT_EQ(lightTextures[1].uFrom, 0.5f);
  EXPECT_FLOAT_EQ(lightTextures[1].vTo, 0.25f);
  ASSERT_EQ(lightTabCount, 2u);
  EXPECT_TRUE(lightTabs[0].name.empty());
  EXPECT_EQ(lightTabs[0].colour, (std::array<std::uint8_t, 4>{255, 200, 10, 20}));

  ASSERT_EQ(signalTypeCount, 2u);
  ASSERT_EQ(signalTypes.size(), 2u);
  const SignalType& home = signalTypes[0];
  EXPECT_EQ(home.name, u"home");
  EXPECT_EQ(home.fnType, 1);
  EXPECT_EQ(home.flags, 0);
  // "ltex_b" finds the entry written "Ltex_B", so case does not count. The link is the entry's
  // address, which holds only while lightTextures keeps its storage.
  EXPECT_EQ(home.lightTexture, &lightTextures[1]);
  EXPECT_FLOAT_EQ(home.flashOn, 0.4f);
  EXPECT_FLOAT_EQ(home.flashOff, 0.6f);
  EXPECT_EQ(home.numClearAhead, 2u);

  ASSERT_EQ(home.lightCount, 2u);
  ASSERT_EQ(home.lights.size(), 2u);
  // Position ( 1 2 3 ) changes sign in x and z, and z moves a further 0.05: -3 - 0.05 = -3.05. The
  // height stays as written.
  EXPECT_FLOAT_EQ(home.lights[0].x, -1.0f);
  EXPECT_FLOAT_EQ(home.lights[0].y, 2.0f);
  EXPECT_FLOAT_EQ(home.lights[0].z, -3.05f);
  EXPECT_FLOAT_EQ(home.lights[0].radius, 0.1f);
  EXPECT_EQ(home.lights[0].lightTab, &lightTabs[0]);
  EXPECT_EQ(home.lights[1].lightTab, &lightTabs[1]);

  // In the text the second state follows the closing bracket of the first with no blank between;
  // both must still be found.
  ASSERT_EQ(home.drawStateCount, 2u);
  ASSERT_EQ(home.drawStates.size(), 2u);
  EXPECT_EQ(home.drawStates[0].name, u"red");
  // A state without SemaphorePos gets -1, since 0 is a real position.
  EXPECT_EQ(home.drawStates[0].semaphorePos, -1);
  EXPECT_EQ(home.drawStates[1].semaphorePos, 1);
  ASSERT_EQ(home.drawStates[1].drawLightCount, 1u);
  ASSERT_EQ(home.drawStates[1].drawLights.size(), 1u);
  EXPECT_EQ(home.drawStates[1].drawLights[0].lightIndex, 1u);
  EXPECT_EQ(home.drawStates[1].drawLights[0].flags, kDrawLightFlashing);
  EXPECT_EQ(home.drawStates[0].drawLights[0].flags, 0u);

  ASSERT_EQ(home.aspectCount, 4u);
  ASSERT_EQ(home.aspects.size(), 4u);
  struct AspectCase {
    std::uint32_t aspect, drawState;
    float speed;
  };
  // STOP has no speed and gets -1. 30 mph is 30 * 1.609 / 3.6 = 13.408 m/s and 30 km/h is 30 / 3.6
  // = 8.333 m/s. The last aspect gives SpeedKPH and then SpeedMPH, and the km/h value is the one
  // kept. Rows follow the order of the text, not the aspect numbers, so CLEAR_2 (7) comes before
  // CLEAR_1 (6).
  const AspectCase aspects[] = {{0, 0, -1.0f}, {3, 1, 13.408333f}, {7, 1, 8.333333f}, {6, 1, 8.333333f}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(home.aspects[i].aspect, aspects[i].aspect);
    EXPECT_EQ(home.aspects[i].drawState, aspects[i].drawState);
    EXPECT_NEAR(home.aspects[i].speed, aspects[i].speed, 1e-4);
  }
  // The base text names no script files, so no type receives a script.
  EXPECT_EQ(home.script, nullptr);

  const SignalType& marker = signalTypes[1];
  EXPECT_EQ(marker.fnType, 5);  // no "signalfntype"
  // A type without SignalLightTex takes the first texture, and unlike an unknown texture name this
  // is not reported: errors_ was empty above.
  EXPECT_EQ(marker.lightTexture, &lightTextures[0]);
  EXPECT_FLOAT_EQ(marker.lights[0].x, 0.0f);
  EXPECT_FLOAT_EQ(marker.lights[0].z, 0.0f);  // no "position" block: nothing is made up

  ASSERT_EQ(signalShapeCount, 1u);
  ASSERT_EQ(signalShapes[0].subObjCount, 2u);
  EXPECT_EQ(signalShapes[0].shapeFile, u"home.s");
  const SignalSubObj& head = signalShapes[0].subObjs[0];
  EXPECT_EQ(head.name, u"head1");
  EXPECT_EQ(head.type, 1u);
  EXPECT_EQ(head.signalType, &signalTypes[0]);
  EXPECT_EQ(head.flags, 1u);
  const SignalSubObj& route = signalShapes[0].subObjs[1];
  EXPECT_TRUE(route.name.empty());
  // USER2 is held in two halves: 3 in the low 16 bits and 2 in the high ones, together 0x20003.
  EXPECT_EQ(route.type, 3u | (2u << 16));
  // This sub-object has no SigSubSType, which leaves the link null; a name that matches no type is
  // a fatal error instead (code 45).
  EXPECT_EQ(route.signalType, nullptr);
  // JN_LINK and DEFAULT together give 6, that is the bits 2 and 4; OPTIONAL above is bit 1. The
  // check does not tell which of the two has which bit.
  EXPECT_EQ(route.flags, 6u);
}

TEST_F(SignalConfigTest, LinksSignalItemsToTheirTypes) {
  // Slot 2 is never filled and stays null, so the linking has to step over empty slots as well as
  // over items that are not signals.
  trackItems.resize(5);
  trackItems[0] = MakeSignalItem(0, "home");
  trackItems[1] = std::make_unique<TrackItem>();  // not a signal
  trackItems[3] = MakeSignalItem(3, "distant");
  trackItems[4] = MakeSignalItem(4, "home");
  trackItemCount = 5;
  WriteConfig(kBaseConfig);
  ASSERT_TRUE(LoadSignalConfig());

  auto* first = static_cast<SignalItem*>(trackItems[0].get());
  auto* unknown = static_cast<SignalItem*>(trackItems[3].get());
  auto* second = static_cast<SignalItem*>(trackItems[4].get());
  EXPECT_EQ(first->signalType, &signalTypes[0]);
  // The name is dropped once the link is made; an item whose type is unknown keeps its name, as
  // item 3 does below.
  EXPECT_TRUE(first->typeName.empty());
  EXPECT_EQ(second->signalType, &signalTypes[0]);
  EXPECT_EQ(unknown->signalType, nullptr);
  EXPECT_EQ(unknown->typeName, u"distant");
}

// A route without sigcfg.dat counts as loaded: the result is true, the tables are empty and no
// error is reported.
TEST_F(SignalConfigTest, MissingFileLoadsNothing) {
  ASSERT_TRUE(LoadSignalConfig());
  EXPECT_EQ(signalTypeCount, 0u);
  EXPECT_EQ(lightTextureCount, 0u);
  EXPECT_TRUE(signalTypes.empty());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(SignalConfigTest, CountsBeyondTheTextAllocateNothing) {
  // 4,000,000,000 still fits into 32 bits, so the reader meets the full number and not a wrapped
  // one. Reserving that many types up front would exhaust memory.
  std::string text = Replaced(kBaseConfig, "SignalTypes ( 2", "SignalTypes ( 4000000000");
  text = Replaced(text, "SignalLights ( 2", "SignalLights ( 3");
  WriteConfig(text);
  ASSERT_TRUE(LoadSignalConfig());
  // Count and table size both follow the entries found, not the number declared; the same holds
  // for the lights of "Home", declared as 3.
  EXPECT_EQ(signalTypeCount, 2u);
  EXPECT_EQ(signalTypes.size(), 2u);
  EXPECT_EQ(signalTypes[0].lightCount, 2u);
  EXPECT_EQ(signalTypes[0].lights.size(), 2u);
}

// One edit of the base configuration and the single error it must cause.
struct ErrorCase {
  const char* name;
  const char* from;
  const char* to;
  // True for a tolerated error, after which loading goes on; false for one that makes
  // LoadSignalConfig fail.
  bool loads;
  std::uint32_t code;
  const char16_t* a;  // the type name, or null for the number 0
  // Its meaning depends on the code. Light index 2 out of range reports the 2 as written, while
  // draw state index 2 out of range reports 1, the entry's place in the list. DrawLight ( 5 )
  // reports 1, the draw state it stands in.
  std::int64_t b;
};

class SignalConfigErrorTest : public SignalConfigTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SignalConfigErrorTest, ReportsAndFailsOrGoesOn) {
  const ErrorCase& c = GetParam();
  WriteConfig(Replaced(kBaseConfig, c.from, c.to));
  EXPECT_EQ(LoadSignalConfig(), c.loads);
  // Exactly one report: a fatal error must not bring further ones after it. The check is an ASSERT
  // because errors_[0] is read next.
  ASSERT_EQ(errors_.size(), 1u) << ::testing::PrintToString(ErrorCodes());
  const LoadReport& report = errors_[0];
  EXPECT_EQ(report.code, c.code);
  if (c.a) {
    EXPECT_EQ(report.a.text, c.a);
  } else {
    EXPECT_EQ(report.a.number, 0);
  }
  EXPECT_EQ(report.b.number, c.b);
}

// Each `from` must hit the intended place first: "LightTextures ( 2" passes over the
// "LightTextures ( 0 )" inside the Skip block. A renamed block and a declared count of 0 both end
// in code 38, the latter although the entries are still listed. The case names become test names,
// so they must be unique and without blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignalConfigErrorTest,
    ::testing::Values(
        ErrorCase{"UnknownLightTexture", "SignalLightTex ( \"ltex_b\" )", "SignalLightTex ( \"ltex_c\" )", true, 37,
                  u"home", 0},
        ErrorCase{"NoLightTextureBlock", "LightTextures ( 2", "LightTexturesX ( 2", false, 38, nullptr, 0},
        ErrorCase{"NoLightTextures", "LightTextures ( 2", "LightTextures ( 0", false, 38, nullptr, 0},
        ErrorCase{"UnknownLightEntry", "SignalLight ( 1 \"Green\"", "SignalLight ( 1 \"Blue\"", false, 39, u"home", 1},
        ErrorCase{"LightIndexOutOfRange", "SignalLight ( 1 \"Green\"", "SignalLight ( 2 \"Green\"", false, 39,
                  u"home", 2},
        ErrorCase{"DrawStateIndexOutOfRange", "SignalDrawState ( 1 \"green\"", "SignalDrawState ( 2 \"green\"", false,
                  40, u"home", 1},
        ErrorCase{"DrawLightIndexOutOfRange", "DrawLight ( 1 SignalFlags", "DrawLight ( 5 SignalFlags", true, 41,
                  u"home", 1},
        ErrorCase{"AspectNamesUnknownDrawState", "SignalAspect ( approach_1 \"green\"",
                  "SignalAspect ( approach_1 \"amber\"", false, 42, u"home", 1},
        ErrorCase{"SubObjIndexOutOfRange", "SignalSubObj ( 1 \"\"", "SignalSubObj ( 2 \"\"", false, 44, nullptr, 1},
        ErrorCase{"SubObjNamesUnknownType", "SigSubSType ( \"home\" )", "SigSubSType ( \"distant\" )", false, 45,
                  nullptr, 0}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(SignalConfigTest, ToleratedErrorsUseTheFirstEntry) {
  std::string text = Replaced(kBaseConfig, "SignalLightTex ( \"ltex_b\" )", "SignalLightTex ( \"ltex_c\" )");
  text = Replaced(text, "DrawLight ( 1 SignalFlags", "DrawLight ( 5 SignalFlags");
  WriteConfig(text);
  ASSERT_TRUE(LoadSignalConfig());
  // The order is that of the text: the texture of "Home" comes before its draw states.
  EXPECT_EQ(ErrorCodes(), (std::vector<std::uint32_t>{37, 41}));
  EXPECT_EQ(signalTypes[0].lightTexture, &lightTextures[0]);
  EXPECT_EQ(signalTypes[0].drawStates[1].drawLights[0].lightIndex, 0u);
  // Only the light index falls back to 0; the flags written with the draw light are kept.
  EXPECT_EQ(signalTypes[0].drawStates[1].drawLights[0].flags, kDrawLightFlashing);
}

TEST_F(SignalConfigTest, ShuntingAutoModeIsOffOnlyForZero) {
  struct Case {
    const char* block;
    std::uint8_t off;
  };
  for (const Case& c : {Case{"", 0}, Case{"qel_shuntingautomode ( 1 )", 0}, Case{"QEL_ShuntingAutoMode ( 0 )", 1}}) {
    SCOPED_TRACE(c.block);
    WriteConfig(std::string(kBaseConfig) + "\n" + c.block + "\n");
    // Starts from the opposite of the expected value, so the check passes only if the load sets
    // it. For the case without the block this shows that 0 is written and not just left over.
    shuntingAutoModeOff = 1 - c.off;
    ASSERT_TRUE(LoadSignalConfig());
    EXPECT_EQ(shuntingAutoModeOff, c.off);
  }
}

TEST_F(SignalConfigTest, QelScriptFilesWinOverScriptFiles) {
  WriteScripts(dir_.path() / "msts.dat", "SCRIPT Home\r\nfloat a;\r\na = 1;\r\n");
  WriteScripts(dir_.path() / "own.dat", "SCRIPT Marker\r\nfloat b;\r\nb = 2;\r\n");
  // gone.dat does not exist either, yet only missing.dat is reported below: with a QEL_ScriptFile
  // present, the files of the ScriptFiles block are not even tried.
  const std::string scripts =
      "\nScriptFiles ( ScriptFile ( msts.dat ) ScriptFile ( gone.dat ) )\n"
      "QEL_ScriptFile ( own.dat )\nQEL_ScriptFile ( missing.dat )\n";
  WriteConfig(std::string(kBaseConfig) + scripts);
  ASSERT_TRUE(LoadSignalConfig());
  EXPECT_FALSE(HasScript(u"home"));
  EXPECT_TRUE(HasScript(u"marker"));
  ASSERT_EQ(ErrorCodes(), (std::vector<std::uint32_t>{46}));
  // The report names the full path, the route folder with the file name put directly behind it.
  EXPECT_EQ(errors_[0].a.text, routeFolder + u"missing.dat");
}

TEST_F(SignalConfigTest, ScriptFilesOfTheMstsKindAreReadWithoutQelOnes) {
  WriteScripts(dir_.path() / "msts.dat", "SCRIPT Home\r\nfloat a;\r\na = 1;\r\n");
  // The name is quoted and in another case than the file on disk. Where the file system tells case
  // apart, it is found only because the loader does not depend on the case written.
  WriteConfig(std::string(kBaseConfig) + "\nScriptFiles ( ScriptFile ( \"MSTS.dat\" ) )\n");
  ASSERT_TRUE(LoadSignalConfig());
  EXPECT_TRUE(HasScript(u"home"));
  EXPECT_TRUE(errors_.empty());
}

// A script file of plain text (no SIMIS header) may begin its first script
// at once; a type that signal items use and that no script serves is
// reported once, however many items use it.
TEST_F(SignalConfigTest, PlainScriptFilesKeepTheirFirstScriptAndUsedTypesWithoutOneAreReported) {
  // Written without WriteScripts, whose leading comment line would push SCRIPT away from the start
  // and defeat the test.
  testsupport::WriteText(dir_.path() / "plain.dat", "\r\nSCRIPT Home\r\nfloat a;\r\na = 1;\r\n");
  trackItems.resize(3);
  trackItems[0] = MakeSignalItem(0, "home");
  trackItems[1] = MakeSignalItem(1, "marker");
  trackItems[2] = MakeSignalItem(2, "marker");
  trackItemCount = 3;
  WriteConfig(std::string(kBaseConfig) + "\nScriptFiles ( ScriptFile ( plain.dat ) )\n");
  ASSERT_TRUE(LoadSignalConfig());
  EXPECT_TRUE(HasScript(u"home"));
  EXPECT_FALSE(HasScript(u"marker"));
  ASSERT_EQ(ErrorCodes(), (std::vector<std::uint32_t>{149})) << Describe(errors_);
  EXPECT_EQ(errors_[0].a.text, u"marker");
  EXPECT_EQ(errors_[0].b.number, 2);
}

// The compiler works in what the sigcfg text leaves of the loader's buffer:
// a script file needs three bytes of it for each of its bytes.
TEST_F(SignalConfigTest, ScriptFilesGetTheBufferBehindTheSigcfgText) {
  std::string scripts = "// padded\r\nSCRIPT Home\r\nfloat a;\r\na = 1;\r\n";
  // Filling up with blanks makes the file large without adding code: 3,200,000 bytes times 3 is
  // the room needed.
  scripts.resize(3'200'000, ' ');  // 9,600,000 bytes of room
  testsupport::WriteText(dir_.path() / "big.dat", scripts);
  const std::string files = "\nScriptFiles ( ScriptFile ( big.dat ) )\n";
  struct Case {
    std::size_t padding;  // characters of a comment block in sigcfg.dat
    std::uint32_t bufferBytes;
    bool compiled;
  };
  // sigcfg.dat is UTF-16, so 300,000 characters of padding take 600,000 bytes. Of 10,000,000 that
  // leaves under 9,400,000, short of the 9,600,000 needed; of 11,000,000 it leaves about
  // 10,400,000, which is enough. Without padding the small base text leaves more than 9,900,000.
  for (const Case& c : {Case{0, 10'000'000, true}, Case{300'000, 10'000'000, false}, Case{300'000, 11'000'000, true}}) {
    SCOPED_TRACE(c.padding);
    errors_.clear();
    WriteConfig(std::string(kBaseConfig) + "\nComment ( " + std::string(c.padding, 'x') + " )" + files);
    // Too little room for a script file does not fail the load; it shows only as error 46 and a
    // type without code.
    ASSERT_TRUE(LoadSignalConfig(c.bufferBytes));
    EXPECT_EQ(HasScript(u"home"), c.compiled);
    EXPECT_EQ(ErrorCodes(), c.compiled ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{46});
    // Drops the script of this round, so that the next HasScript cannot find it.
    FreeSignalConfig();
  }
}

TEST_F(SignalConfigTest, ScriptFileNamesLeavingTheRouteFolderAreRefused) {
  // The route folder lies one level below the temporary one, so that "..\outside.dat" leads to a
  // file that exists and a refusal cannot be mistaken for a file not found.
  const std::filesystem::path route = dir_.path() / "route";
  std::filesystem::create_directories(route / "scripts");
  // The closing backslash is needed, as file names are appended to routeFolder as they are.
  routeFolder = dir_.wide() + u"route\\";
  // Each file would compile; only the one inside the route folder may be read.
  WriteScripts(dir_.path() / "outside.dat", "SCRIPT Home\r\nfloat a;\r\na = 1;\r\n");
  WriteScripts(route / "scripts" / "inside.dat", "SCRIPT Marker\r\nfloat b;\r\nb = 2;\r\n");
  const std::string outside = dir_.path().string() + "/outside.dat";
  // Three ways out of the folder are tried: a step up, an absolute path and the same path behind a
  // drive letter. The allowed file comes last, so it is read only if a refusal does not end the
  // list.
  testsupport::WriteUtf16File(route / "sigcfg.dat",
                              std::string(kBaseConfig) + "\nScriptFiles (\n ScriptFile ( ..\\outside.dat )\n" +
                                  " ScriptFile ( \"" + outside + "\" )\n ScriptFile ( \"c:" + outside + "\" )\n" +
                                  " ScriptFile ( scripts\\inside.dat )\n)\n");
  ASSERT_TRUE(LoadSignalConfig());
  EXPECT_FALSE(HasScript(u"home"));
  EXPECT_TRUE(HasScript(u"marker"));
  // One report per refused name, with the same code as for a file that cannot be found; the load
  // itself still succeeds.
  EXPECT_EQ(ErrorCodes(), (std::vector<std::uint32_t>{46, 46, 46}));
  EXPECT_EQ(errors_[0].a.text, routeFolder + u"..\\outside.dat");
}

TEST_F(SignalConfigTest, FindSignalTypeByNamePrefersTheWholeName) {
  // The table is filled by hand and nothing is loaded, so only the lookup is tested.
  signalTypes.resize(3);
  signalTypes[0].name = u"homedist";
  signalTypes[1].name = u"home";
  signalTypes[2].name = u"marker";
  signalTypeCount = 3;
  struct Case {
    const char16_t* text;
    std::uint32_t n;
    SignalType* expected;
  };
  // "home" finds entry 1 although "homedist" stands earlier and begins the same. "hom" equals no
  // name and takes the first entry that begins with it. "marker old" with length 6 is read as
  // "marker". "homedist2" is longer than any name that fits and finds nothing, and neither does a
  // length of 0, though an empty text begins every name.
  const Case cases[] = {
      {u"home", 4, &signalTypes[1]},       {u"HOME", 4, &signalTypes[1]},  {u"hom", 3, &signalTypes[0]},
      {u"marker old", 6, &signalTypes[2]}, {u"mark", 4, &signalTypes[2]},  {u"homedist2", 9, nullptr},
      {u"x", 1, nullptr},                  {u"home", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testsupport::U8(std::u16string_view(c.text, c.n)));
    EXPECT_EQ(FindSignalTypeByName(c.text, c.n), c.expected);
  }
}

TEST_F(SignalConfigTest, SampleRoute) {
  routeFolder = platform::FromUtf8((testsupport::SampleMstsFolder() / "ROUTES" / "SampleLine").string()) + u"\\";
  ASSERT_TRUE(LoadSignalConfig()) << Describe(errors_);
  EXPECT_TRUE(errors_.empty()) << Describe(errors_);
  ASSERT_EQ(signalTypeCount, 5u);
  struct TypeCase {
    const char16_t* name;
    std::uint16_t fnType;
    std::uint16_t flags;
    std::uint32_t aspectCount;
    bool script;
  };
  const TypeCase types[] = {{u"sample_home", 1, 0, 3, true},
                            {u"sample_dist", 3, 0, 3, true},
                            {u"sample_shunt", 2, 0, 2, true},
                            {u"sample_sema", 1, kSignalTypeSemaphore, 3, true},
                            {u"sample_info", 5, 0, 1, false}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(signalTypes[i].name, types[i].name);
    EXPECT_EQ(signalTypes[i].fnType, types[i].fnType);
    EXPECT_EQ(signalTypes[i].flags, types[i].flags);
    EXPECT_EQ(signalTypes[i].aspectCount, types[i].aspectCount);
    EXPECT_EQ(signalTypes[i].script && signalTypes[i].script->HasCode(), types[i].script);
  }
  const SignalType& sema = signalTypes[3];
  EXPECT_FLOAT_EQ(sema.flashOn, 0.8f);
  ASSERT_EQ(sema.drawStateCount, 3u);
  // Each draw state of this type has its own index as its arm position, 0 to 2.
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(sema.drawStates[i].semaphorePos, i);
  EXPECT_EQ(sema.drawStates[0].drawLights[0].flags, kDrawLightSemaphoreChange);
  EXPECT_EQ(signalTypes[0].aspects[2].aspect, 7u);
  // 75 mph comes to 33.521 m/s with the factor 1.609. The exact mile would give 33.528, outside
  // the tolerance, so the loader's factor cannot be refined without changing this.
  EXPECT_NEAR(signalTypes[0].aspects[2].speed, 75 * 1.609 / 3.6, 1e-4);
  ASSERT_EQ(signalShapeCount, 4u);
  for (const SignalShape& shape : signalShapes) {
    ASSERT_GT(shape.subObjCount, 0u) << testsupport::U8(shape.shapeFile);
    EXPECT_NE(shape.subObjs[0].signalType, nullptr) << testsupport::U8(shape.shapeFile);
  }
}

TEST_F(SignalConfigTest, RealRoute) {
  const std::filesystem::path mstsFolder = testsupport::Dk24Folder();
  // The folder is empty when the fixture is not installed; the test is then skipped and does not
  // fail.
  if (mstsFolder.empty()) GTEST_SKIP() << "the dk24test fixture is not present";
  routeFolder = platform::FromUtf8((mstsFolder / "ROUTES" / "OR_DK24TEST").string()) + u"\\";
  ASSERT_TRUE(LoadSignalConfig()) << Describe(errors_);
  // The counts here are facts of the fixture's file and change only with it.
  EXPECT_EQ(signalTypeCount, 91u);
  EXPECT_TRUE(errors_.empty()) << Describe(errors_);
  EXPECT_EQ(lightTextureCount, 25u);  // the file declares 26 and lists 25
  EXPECT_EQ(lightTabCount, 7u);
  EXPECT_EQ(signalShapeCount, 99u);
  SignalType* route = FindSignalTypeByName(u"kbsemroute", 10);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->flags, kSignalTypeSemaphore);
  EXPECT_FLOAT_EQ(route->flashOn, 0.5f);
  EXPECT_TRUE(route->script && route->script->HasCode());
  // Its draw state 3 follows the closing bracket of draw state 2 without a blank.
  SignalType* ind = FindSignalTypeByName(u"dk4ind", 6);
  ASSERT_NE(ind, nullptr);
  // An ASSERT, as drawStates[3] is read next; losing the state behind the bracket would leave
  // three.
  ASSERT_EQ(ind->drawStateCount, 4u);
  EXPECT_EQ(ind->drawStates[3].name, u"2green");
  EXPECT_EQ(ind->aspects[4].drawState, 3u);
  std::uint32_t scripted = 0;
  for (const SignalType& type : signalTypes) scripted += type.script && type.script->HasCode() ? 1 : 0;
  // 91 types less the two without a script.
  EXPECT_EQ(scripted, 89u);  // dk4indh and dk4indv have none
}

}  // namespace
