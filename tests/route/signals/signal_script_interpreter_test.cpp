// The signal-script interpreter: the instructions and built-ins on small
// compiled scripts, the signal-mode logic around a run (FAILED and exclusive
// heads, modes taken from the units, the forward spread of a shunting mode
// and its clamp), the walks over units that loop back, the small routines of
// the signal model, and the sample route's home script end to end.
#include "route/signals/signal_script_interpreter.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "route/route_loader.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_script_code.h"
#include "route/signals/signal_script_compiler.h"
#include "route/signals/signal_script_harness.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track_fixture.h"
#include "support/test_support.h"

namespace {

constexpr std::uint16_t kNormal = 1;
constexpr std::uint16_t kShunting = 2;
constexpr std::uint16_t kDistance = 3;
constexpr std::uint16_t kRepeater = 4;

constexpr float kRestrictingSpeed = 25 / 3.6f;
constexpr float kApproachSpeed = 60 / 3.6f;

// Draw states Red, Amber, Green, White (semaphore positions 10 to 13) and the
// aspects STOP (Red), RESTRICTING (White, 25 km/h), APPROACH_1 (Amber, 60
// km/h) and CLEAR_1 (Green).
void AddDrawStatesAndAspects(SignalType& type) {
  const char16_t* names[] = {u"Red", u"Amber", u"Green", u"White"};
  for (std::int32_t i = 0; i < 4; ++i) {
    SignalDrawState& state = type.drawStates.emplace_back();
    state.name = names[i];
    state.semaphorePos = 10 + i;
  }
  type.drawStateCount = 4;
  type.aspects = {{0, 0, -1}, {2, 3, kRestrictingSpeed}, {3, 1, kApproachSpeed}, {6, 2, -1}};
  type.aspectCount = 4;
}

void Compile(SignalType& type, std::string_view body) {
  scripttest::ReportCapture capture;
  std::u16string text = platform::FromUtf8(body);
  try {
    CompileSignalScript(text.data(), static_cast<std::uint32_t>(text.size()), type);
  } catch (const ScriptSyntaxError& error) {
    ADD_FAILURE() << "syntax error at " << error.position << " in " << body;
  }
  ASSERT_TRUE(type.script && type.script->HasCode()) << body << "\n" << capture.Text();
}

class InterpreterTest : public ::testing::Test {
 protected:
  void TearDown() override {
    signalUnits.clear();
    signalUnitCount = 0;
    shuntingAutoModeOff = 0;
  }

  SignalType& Type(std::uint16_t fnType, std::string_view body) {
    SignalType& type = *types_.emplace_back(std::make_unique<SignalType>());
    type.fnType = fnType;
    AddDrawStatesAndAspects(type);
    if (!body.empty()) Compile(type, body);
    return type;
  }
  // A type whose script sets nothing, for heads that are only looked at.
  SignalType& Plain(std::uint16_t fnType) { return Type(fnType, "extern float state;\r\nstate = state;\r\n"); }

  SignalItem& Head(SignalType* type, float state = 0) {
    SignalItem& head = heads_.emplace_back();
    head.kind = kItemSignal;
    head.signalType = type;
    head.aspectState = state;
    return head;
  }
  // n units in the global array, unit i linked to unit i + 1; the last to
  // none, or back to unit loopTo.
  void Units(std::uint32_t n, std::int32_t loopTo = -1) {
    signalUnits.assign(n, SignalUnit{});
    signalUnitCount = n;
    for (std::uint32_t i = 0; i + 1 < n; ++i) signalUnits[i].next = &signalUnits[i + 1];
    if (loopTo >= 0) signalUnits[n - 1].next = &signalUnits[loopTo];
  }
  SignalUnit& U(std::uint32_t i) { return signalUnits[i]; }
  SignalItem& Join(SignalUnit& unit, SignalItem& head) {
    unit.heads[unit.headCount++] = &head;
    head.signalUnit = &unit;
    if (head.signalType != nullptr && head.signalType->fnType < unit.mainFunctionType) {
      unit.mainFunctionType = head.signalType->fnType;
    }
    return head;
  }
  void Run(SignalItem& head) {
    SignalUnit* unit = head.signalUnit;
    RunSignalScript(&head, unit != nullptr ? unit->next : nullptr, unit);
  }
  // The state a lone head of a NORMAL type gets from one run of the body.
  float StateAfter(std::string_view body) {
    SignalItem& head = Head(&Type(kNormal, body));
    RunSignalScript(&head, nullptr, nullptr);
    return head.aspectState;
  }

  std::vector<std::unique_ptr<SignalType>> types_;
  std::deque<SignalItem> heads_;
};

const std::string kDeclare = "extern float state; float aa; float bb;\r\n";

TEST_F(InterpreterTest, InstructionsOnSmallScripts) {
  struct Case {
    const char* code;
    float state;
  } cases[] = {
      // Integer comparisons truncate toward zero; float ones do not.
      {"state = 2.7 ==# 2.2;", 1}, {"state = 2.7 == 2.2;", 0},
      {"state = 3 !=# 3.9;", 0}, {"state = 3 != 3.9;", 1},
      {"state = 2.9 ># 2.1;", 0}, {"state = 2.9 > 2.1;", 1},
      {"state = 2.1 >=# 2.9;", 1}, {"state = 2.1 >= 2.9;", 0},
      {"state = 1.1 <# 1.9;", 0}, {"state = 1.1 < 1.9;", 1},
      {"state = 1.9 <=# 1.1;", 1}, {"state = 1.9 <= 1.1;", 0},
      {"state = -2.7 <# -2;", 0},
      // int() saturates: 3e9 is the largest i32, not a wrapped negative.
      {"state = 3000000000 ># 0;", 1}, {"state = -3000000000 <# 0;", 1},
      {"state = 0.5 && 2;", 1}, {"state = 0.5 && 0;", 0},
      {"state = 0 || 0.1;", 1}, {"state = 0 || 0;", 0},
      {"state = 1.5 ^ 1;", 0}, {"state = 2 ^ 0.5;", 1},
      {"state = !0;", 1}, {"state = !0.1;", 0},
      {"state = -3;", -3},
      {"state = #2.5;", 3}, {"state = #2.49;", 2}, {"state = #0;", 0},
      // Two prefix operators in a row do not compile, so the negative goes through a variable.
      {"aa = -2.5; state = #aa;", -2}, {"aa = -2.7; state = #aa;", -2},
      {"aa = 4; bb = aa; state = bb;", 4},
      {"if (2 ==# 2) state = 5; else state = 6;", 5}, {"if (1 ==# 2) state = 5; else state = 6;", 6},
      {"state = 1; return; state = 2;", 1},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(StateAfter(kDeclare + c.code + "\r\n"), c.state) << c.code;
}

TEST_F(InterpreterTest, FieldsAndVariablesAsOperands) {
  // "unknown" is no built-in: it reads and writes the slot of "first".
  SignalType& type = Type(kNormal,
                          "float first; extern float unknown; extern float state; extern float draw_state;\r\n"
                          "extern float enabled; extern float other ();\r\n"
                          "first = 4; state = unknown; unknown = 7; draw_state = enabled; enabled = other ();\r\n");
  SignalItem& head = Head(&type);
  head.enabled = 2;
  RunSignalScript(&head, nullptr, nullptr);
  EXPECT_FLOAT_EQ(head.aspectState, 4);
  EXPECT_FLOAT_EQ(type.script->variables[0], 7);
  EXPECT_FLOAT_EQ(head.drawState, 2);
  EXPECT_FLOAT_EQ(head.enabled, 0) << "calling a name that is no built-in gives 0.0";
}

TEST_F(InterpreterTest, HeadsOfOneTypeShareItsVariables) {
  SignalType& type = Type(kNormal, "extern float state; float seen;\r\nstate = seen; seen = 5;\r\n");
  SignalItem& first = Head(&type);
  SignalItem& second = Head(&type);
  RunSignalScript(&first, nullptr, nullptr);
  RunSignalScript(&second, nullptr, nullptr);
  EXPECT_FLOAT_EQ(first.aspectState, 0);
  EXPECT_FLOAT_EQ(second.aspectState, 5);
}

const std::string kBuiltins =
    "extern float state; extern float next_sig_lr (); extern float next_sig_mr (); extern float "
    "dist_multi_sig_mr ();\r\nextern float this_sig_mr (); extern float this_sig_lr (); extern float sig_feature ();\r\n"
    "extern float def_draw_state (); extern float other (); extern float enabled;\r\n";

TEST_F(InterpreterTest, BuiltInsThatReadOtherSignals) {
  SignalType& normal = Plain(kNormal);
  SignalType& distant = Plain(kDistance);
  SignalType& repeater = Plain(kRepeater);
  // U0 (own): NORMAL 1, DISTANCE 4, the head run (NORMAL), NORMAL 2.
  // U1, main DISTANCE: DISTANCE 3 and 5. U2, main NORMAL, aspect 5:
  // NORMAL 4 and 2, REPEATER 7 and 3.
  Units(3);
  Join(U(0), Head(&normal, 1));
  Join(U(0), Head(&distant, 4));
  SignalItem& head = Join(U(0), Head(&normal, 0));
  Join(U(0), Head(&normal, 2));
  Join(U(1), Head(&distant, 3));
  Join(U(1), Head(&distant, 5));
  Join(U(2), Head(&normal, 4));
  Join(U(2), Head(&normal, 2));
  Join(U(2), Head(&repeater, 7));
  Join(U(2), Head(&repeater, 3));
  U(2).aspect = 5;
  head.flags = 0x51;  // bits 0, 4 (number plate) and 6 (user feature 1)

  struct Case {
    const char* expression;
    float state;
    float speedLimit = -1;
  } cases[] = {
      {"next_sig_lr (SIGFN_NORMAL)", 5},  // the DISTANCE unit is passed over; U2 by its aspect
      {"next_sig_lr (SIGFN_DISTANCE)", 5},
      {"next_sig_lr (SIGFN_REPEATER)", 7},
      {"next_sig_lr (SIGFN_SHUNTING)", 0},
      {"next_sig_mr (SIGFN_NORMAL)", 2},
      {"next_sig_mr (SIGFN_DISTANCE)", 3},
      {"next_sig_mr (SIGFN_SHUNTING)", 0},
      {"dist_multi_sig_mr (SIGFN_REPEATER)", 3},
      {"dist_multi_sig_mr (SIGFN_NORMAL, SIGFN_DISTANCE)", 3},
      {"dist_multi_sig_mr (SIGFN_SHUNTING)", 0},
      // A ninth argument is dropped.
      {"dist_multi_sig_mr (2, 2, 2, 2, 2, 2, 2, 2, SIGFN_DISTANCE)", 0},
      {"this_sig_mr (SIGFN_NORMAL)", 1},  // only the heads before this one
      {"this_sig_mr (SIGFN_DISTANCE)", 4},
      {"this_sig_mr (SIGFN_REPEATER)", 0},
      {"this_sig_lr (SIGFN_NORMAL)", 2},
      {"this_sig_lr (SIGFN_REPEATER)", -1},
      {"sig_feature (SIGFEAT_USER1)", 1},
      {"sig_feature (SIGFEAT_USER2)", 0},
      {"sig_feature (SIGFEAT_NUMBER_PLATE)", 1},
      {"sig_feature (SIGFEAT_GRADIENT_PLATE)", 0},
      {"sig_feature (34)", 1},
      {"sig_feature (27)", 1},  // bit 32 is bit 0
      {"sig_feature (26)", 0},
      {"def_draw_state (SIGASP_APPROACH_1)", 1, kApproachSpeed},
      {"def_draw_state (SIGASP_CLEAR_2)", 0},
      {"other ()", 0},
  };
  for (const Case& c : cases) {
    head.signalType = &Type(kNormal, kBuiltins + "state = 9; state = " + c.expression + ";\r\n");
    Run(head);
    EXPECT_FLOAT_EQ(head.aspectState, c.state) << c.expression;
    EXPECT_FLOAT_EQ(head.speedLimit, c.speedLimit) << c.expression;
  }

  // The first head has no heads before it; without an own unit both are -1.
  U(0).heads[0]->signalType = &Type(kNormal, kBuiltins + "state = this_sig_mr (SIGFN_NORMAL);\r\n");
  Run(*U(0).heads[0]);
  EXPECT_FLOAT_EQ(U(0).heads[0]->aspectState, 0);
  for (const char* expression : {"this_sig_mr (SIGFN_NORMAL)", "this_sig_lr (SIGFN_NORMAL)"}) {
    head.signalType = &Type(kNormal, kBuiltins + "state = " + expression + ";\r\n");
    RunSignalScript(&head, &U(1), nullptr);
    EXPECT_FLOAT_EQ(head.aspectState, -1) << expression;
  }
}

TEST_F(InterpreterTest, ArgumentSlotsKeepTheirValuesAcrossCalls) {
  // The second call pushes nothing and reads slot 0 as the first left it.
  SignalItem& head = Head(&Type(kNormal, kBuiltins + "state = def_draw_state (SIGASP_APPROACH_1);\r\n"
                                                     "state = def_draw_state ();\r\n"));
  RunSignalScript(&head, nullptr, nullptr);
  EXPECT_FLOAT_EQ(head.aspectState, 1);
  EXPECT_FLOAT_EQ(head.speedLimit, kApproachSpeed);
}

TEST_F(InterpreterTest, WalksOverUnitsThatLoopBackEnd) {
  // U0 -> U1 -> U2 -> U1 -> ...: no unit of the wanted kinds ahead.
  SignalType& distant = Plain(kDistance);
  Units(3, 1);
  SignalItem& head = Join(U(0), Head(nullptr));
  Join(U(1), Head(&distant, 4));
  Join(U(2), Head(&distant, 6));
  for (const char* expression : {"next_sig_lr (SIGFN_NORMAL)", "next_sig_lr (SIGFN_SHUNTING)",
                                 "next_sig_mr (SIGFN_SHUNTING)", "dist_multi_sig_mr (SIGFN_SHUNTING)"}) {
    head.signalType = &Type(kNormal, kBuiltins + "state = 9; state = " + expression + ";\r\n");
    Run(head);
    EXPECT_FLOAT_EQ(head.aspectState, 0) << expression;
  }
}

TEST_F(InterpreterTest, FailedAndExclusiveHeadsShowFailedWithoutTheirScript) {
  const float saved = tempRestrictedSpeed;
  tempRestrictedSpeed = 7.5f;
  SignalType& type = Type(kNormal,
                          "extern float state; extern float draw_state; float ran;\r\n"
                          "state = SIGASP_CLEAR_1; draw_state = 2; ran = 1;\r\n");
  for (float mode : {kSigModeFailed, kSigModeExclusive}) {
    SignalItem& head = Head(&type, 6);
    head.signalMode = mode;
    RunSignalScript(&head, nullptr, nullptr);
    EXPECT_FLOAT_EQ(head.aspectState, 9) << mode;
    EXPECT_FLOAT_EQ(head.drawState, -1) << mode;
    EXPECT_FLOAT_EQ(head.speedLimit, 7.5f) << mode;
    EXPECT_FLOAT_EQ(type.script->variables[0], 0) << "the script did not run";
  }
  tempRestrictedSpeed = saved;
}

TEST_F(InterpreterTest, ModeFromTheNeighbouringUnits) {
  // The script shows CLEAR_1: a shunting head ends at RESTRICTING, a failed
  // or exclusive one at FAILED.
  SignalType& type = Type(kNormal, "extern float state;\r\nstate = SIGASP_CLEAR_1;\r\n");
  struct Case {
    bool first;  // the head run is its unit's first head, else its second
    float head, unit, next;  // modes; next -1: no next unit
    float mode, state;       // the head's mode and state after the run
  } cases[] = {
      {true, 0, 0, kSigModeExclusive, kSigModeExclusive, 9},
      {true, 0, 0, kSigModeShunt, 0, 6},
      {true, 0, 0, kSigModeFailed, 0, 6},
      {true, 0, kSigModeShunt, -1, 0, 6},  // the first head takes only the next unit's mode
      {true, kSigModeShunt, 0, 0, 0, 6},
      {true, kSigModeFailed, 0, 0, kSigModeFailed, 9},
      {false, 0, kSigModeShunt, 0, kSigModeShunt, 2},
      {false, 0, kSigModeExclusive, 0, kSigModeExclusive, 9},
      {false, kSigModeFailed, 0, 0, kSigModeFailed, 9},
      {false, kSigModeShunt, 0, kSigModeExclusive, 0, 6},
  };
  for (const Case& c : cases) {
    Units(2);
    if (!c.first) Join(U(0), Head(&type));
    SignalItem& head = Join(U(0), Head(&type));
    head.signalMode = c.head;
    U(0).signalMode = c.unit;
    if (c.next >= 0) {
      U(1).signalMode = c.next;
    } else {
      U(0).next = nullptr;
    }
    Run(head);
    const std::string name = std::string(c.first ? "first" : "second") + " head " + std::to_string(c.head) +
                             " unit " + std::to_string(c.unit) + " next " + std::to_string(c.next);
    EXPECT_FLOAT_EQ(head.signalMode, c.mode) << name;
    EXPECT_FLOAT_EQ(head.aspectState, c.state) << name;
    if (c.mode != kSigModeFailed && c.mode != kSigModeExclusive) {
      EXPECT_FLOAT_EQ(U(0).signalMode, c.mode) << "the last head run gives its unit its mode: " << name;
    }
  }
}

TEST_F(InterpreterTest, ShuntingModeSpreadsToEveryUnitAhead) {
  SignalType& shunt = Type(kNormal, "extern float signal_mode;\r\nsignal_mode = SIGMODE_SHUNT;\r\n");
  SignalType& plain = Plain(kNormal);
  Units(4);
  SignalItem& head = Join(U(0), Head(&shunt));
  SignalItem& a = Join(U(1), Head(&plain));
  SignalItem& failed = Join(U(1), Head(&plain));
  failed.signalMode = kSigModeFailed;
  SignalItem& c = Join(U(2), Head(&plain));
  SignalItem& d = Join(U(3), Head(&plain));
  Run(head);
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(U(i).signalMode, kSigModeShunt) << "unit " << i;
  for (const SignalItem* h : {&a, &c, &d}) EXPECT_FLOAT_EQ(h->signalMode, kSigModeShunt);
  EXPECT_FLOAT_EQ(failed.signalMode, kSigModeFailed);

  // A next unit already in the head's mode stops the spread before it starts.
  U(2).signalMode = U(3).signalMode = 0;
  Run(head);
  EXPECT_FLOAT_EQ(U(2).signalMode, 0);

  // A chain that comes back on itself: U0 -> U1 -> U2 -> U1.
  Units(3, 1);
  SignalItem& looped = Join(U(0), Head(&shunt));
  Run(looped);
  EXPECT_FLOAT_EQ(U(1).signalMode, kSigModeShunt);
  EXPECT_FLOAT_EQ(U(2).signalMode, kSigModeShunt);
}

TEST_F(InterpreterTest, ShuntingHeadIsClampedToRestricting) {
  struct Case {
    const char* aspect;
    float state;  // after the clamp
  } cases[] = {{"SIGASP_STOP", 0}, {"SIGASP_RESTRICTING", 2}, {"SIGASP_APPROACH_1", 2},
               {"SIGASP_CLEAR_1", 2}, {"SIGASP_CLEAR_2", 2}, {"8", 8},
               // "return" ends the code, not the mode logic after it.
               {"SIGASP_CLEAR_1; return", 2}};
  for (const Case& c : cases) {
    SignalItem& head = Head(&Type(kNormal, std::string("extern float state; extern float signal_mode;\r\n"
                                                       "signal_mode = SIGMODE_SHUNT; state = ") +
                                               c.aspect + ";\r\n"));
    RunSignalScript(&head, nullptr, nullptr);
    EXPECT_FLOAT_EQ(head.aspectState, c.state) << c.aspect;
  }

  const std::string body =
      "extern float state; extern float draw_state; extern float signal_mode;\r\n"
      "signal_mode = SIGMODE_SHUNT; state = SIGASP_CLEAR_1; draw_state = 2;\r\n";
  SignalItem& clamped = Head(&Type(kNormal, body));
  RunSignalScript(&clamped, nullptr, nullptr);
  EXPECT_FLOAT_EQ(clamped.aspectState, 2);
  EXPECT_FLOAT_EQ(clamped.drawState, 3);
  EXPECT_EQ(clamped.semaphorePosition, 13);
  EXPECT_FLOAT_EQ(clamped.speedLimit, kRestrictingSpeed);

  // A type without a RESTRICTING entry keeps the draw state the script set.
  SignalType& noRestricting = Type(kNormal, body);
  noRestricting.aspects.erase(noRestricting.aspects.begin() + 1);
  noRestricting.aspectCount = 3;
  SignalItem& bare = Head(&noRestricting);
  RunSignalScript(&bare, nullptr, nullptr);
  EXPECT_FLOAT_EQ(bare.aspectState, 2);
  EXPECT_FLOAT_EQ(bare.drawState, 2);
  EXPECT_FLOAT_EQ(bare.speedLimit, -1);

  shuntingAutoModeOff = 1;
  SignalItem& kept = Head(&Type(kNormal, body));
  RunSignalScript(&kept, nullptr, nullptr);
  EXPECT_FLOAT_EQ(kept.aspectState, 6);
  EXPECT_FLOAT_EQ(kept.drawState, 2);
  EXPECT_EQ(kept.semaphorePosition, 0);
  EXPECT_FLOAT_EQ(kept.speedLimit, -1);
}

TEST_F(InterpreterTest, HeadWithoutCodeIsNeverChanged) {
  SignalType& noScript = Type(kNormal, "");
  SignalType& failedCompile = Type(kNormal, "");
  failedCompile.script = std::make_unique<SignalScriptCode>();
  SignalType& noWords = Type(kNormal, "extern float state;\r\n");
  ASSERT_EQ(noWords.script->codeWordCount, 0u);
  for (SignalType* type : {static_cast<SignalType*>(nullptr), &noScript, &failedCompile, &noWords}) {
    SignalItem& head = Head(type, 4);
    head.speedLimit = 12;
    head.signalMode = kSigModeFailed;
    RunSignalScript(&head, nullptr, nullptr);
    EXPECT_FLOAT_EQ(head.aspectState, 4);
    EXPECT_FLOAT_EQ(head.speedLimit, 12);
  }
}

// Word code the compiler never makes still ends the run without harm.
TEST_F(InterpreterTest, MalformedCodeEndsTheRun) {
  const std::uint32_t one = 0x3F800000;   // 1.0f
  const std::uint32_t five = 0x40A00000;  // 5.0f
  struct Case {
    const char* what;
    std::vector<std::uint32_t> words;
    float state;
  } cases[] = {
      {"unused opcode", {kOpMov, kOperandBuiltin, kBuiltinState, kOperandConstant, one, 2,
                         kOpMov, kOperandBuiltin, kBuiltinState, kOperandConstant, five}, 1},
      {"ret", {kOpRet, kOpMov, kOperandBuiltin, kBuiltinState, kOperandConstant, five}, 3},
      {"jump to itself", {kOpJmp, 0, kOpMov, kOperandBuiltin, kBuiltinState, kOperandConstant, five}, 3},
      {"jump back", {kOpMov, kOperandBuiltin, kBuiltinState, kOperandConstant, one, kOpJz, static_cast<std::uint32_t>(-5)}, 1},
      {"cut off", {kOpMov, kOperandBuiltin, kBuiltinState, kOperandConstant}, 3},
      {"register 8", {kOpMov, kOperandBuiltin, kBuiltinState, kOperandRegister, 8}, 3},
      {"variable 1 of 1", {kOpMov, kOperandLocal, 1, kOperandConstant, five}, 3},
      {"kind 5", {kOpMov, 5, 0, kOperandConstant, five}, 3},
      {"jump past the end", {kOpJmp, 100, kOpMov, kOperandBuiltin, kBuiltinState, kOperandConstant, five}, 3},
      // The words from the jump's target on are read as instructions, whatever came before them.
      {"jump into an instruction", {kOpJmp, 3, kOpMov, kOpMov, kOperandBuiltin, kBuiltinState, kOperandConstant, five}, 5},
      {"constant written", {kOpMov, kOperandConstant, one, kOperandConstant, five,
                            kOpMov, kOperandBuiltin, kBuiltinState, kOperandConstant, one}, 1},
  };
  for (const Case& c : cases) {
    SignalType& type = Type(kNormal, "");
    type.script = std::make_unique<SignalScriptCode>();
    type.script->variableCount = 1;
    type.script->variables = std::make_unique<float[]>(1);
    type.script->codeWordCount = static_cast<std::uint32_t>(c.words.size());
    type.script->codeWords = std::make_unique<std::uint32_t[]>(c.words.size());
    std::copy(c.words.begin(), c.words.end(), type.script->codeWords.get());
    SignalItem& head = Head(&type, 3);
    RunSignalScript(&head, nullptr, nullptr);
    EXPECT_FLOAT_EQ(head.aspectState, c.state) << c.what;
  }
}

TEST_F(InterpreterTest, SmallRoutinesOfTheSignalModel) {
  SignalType& type = Plain(kNormal);
  float speed = 99;
  EXPECT_EQ(AspectDrawState(type, -1, &speed), -1);
  EXPECT_EQ(AspectDrawState(type, 5, &speed), -1);
  EXPECT_FLOAT_EQ(speed, 99);
  EXPECT_EQ(AspectDrawState(type, 3, nullptr), 1);
  EXPECT_EQ(AspectDrawState(type, 3, &speed), 1);
  EXPECT_FLOAT_EQ(speed, kApproachSpeed);

  SignalItem& head = Head(&type);
  const struct {
    float drawState;
    std::u16string name;
  } names[] = {{1.7f, u"Amber"}, {3, u"White"}, {4, u"NONE"}, {-1, u"NONE"}};
  for (const auto& n : names) {
    head.drawState = n.drawState;
    EXPECT_EQ(std::u16string(DrawStateName(head)), n.name) << n.drawState;
  }
  head.signalType = nullptr;
  head.drawState = 0;
  EXPECT_EQ(std::u16string(DrawStateName(head)), u"NONE");

  SignalUnit unit;
  SignalItem& normal = Join(unit, Head(&type));
  SignalItem& failed = Join(unit, Head(&type));
  SignalItem& exclusive = Join(unit, Head(nullptr));
  failed.signalMode = kSigModeFailed;
  exclusive.signalMode = kSigModeExclusive;
  ApplySignalModeToUnit(&unit, 1);
  EXPECT_FLOAT_EQ(unit.signalMode, 1);
  EXPECT_FLOAT_EQ(normal.signalMode, 1);
  EXPECT_FLOAT_EQ(failed.signalMode, kSigModeFailed);
  EXPECT_FLOAT_EQ(exclusive.signalMode, 1);
}

// The sample route's home script on its heads 5 and 6 (one post on node 2,
// routes through junction 3 by branch 1 and branch 0), with head 10 (on the
// platform 1 road) as the next unit. Layout in sample/README.md.
TEST_F(InterpreterTest, SampleHomeSignalFollowsItsJunction) {
  const std::filesystem::path msts = testsupport::SampleMstsFolder();
  if (!std::filesystem::exists(msts / "ROUTES" / "SampleLine" / "SampleLine.tdb")) GTEST_SKIP() << "sample route absent";
  testfixture::LoadedRoute route(msts, u"ROUTES\\SampleLine\\", u"sampleline");
  ASSERT_TRUE(route.loaded());
  auto signal = [](std::uint32_t id) { return static_cast<SignalItem*>(trackItems.at(id).get()); };
  ASSERT_NE(signal(5)->signalType, nullptr);
  ASSERT_TRUE(signal(5)->signalType->script && signal(5)->signalType->script->HasCode());

  Units(2);
  Join(U(0), *signal(5));
  Join(U(0), *signal(6));
  Join(U(1), *signal(10));
  auto runUnit = [&] {
    for (SignalItem* head : {signal(5), signal(6)}) {
      head->enabled = 1;
      Run(*head);
    }
  };

  runUnit();  // junction 3 at its main route, branch 1; the next home at STOP
  EXPECT_FLOAT_EQ(signal(5)->aspectState, 3);
  EXPECT_FLOAT_EQ(signal(5)->speedLimit, 60 / 3.6f);
  EXPECT_EQ(std::u16string(DrawStateName(*signal(5))), u"amber");  // sigcfg.dat is read lower-cased
  EXPECT_FLOAT_EQ(signal(6)->aspectState, 0);

  U(1).aspect = 7;
  runUnit();
  EXPECT_FLOAT_EQ(signal(5)->aspectState, 7);

  trackNodes[2].selectedBranch = 0;
  runUnit();
  EXPECT_FLOAT_EQ(signal(5)->aspectState, 0);
  EXPECT_FLOAT_EQ(signal(6)->aspectState, 7);
  EXPECT_EQ(std::u16string(DrawStateName(*signal(6))), u"green");

  signalUnits.clear();  // before the route's items go
  signalUnitCount = 0;
}

}  // namespace
