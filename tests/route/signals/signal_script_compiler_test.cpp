// The signal-script compiler: statements to assembler text, assembler text to
// code words, its limits and its failure reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "route/signals/signal_config.h"
#include "route/signals/signal_script_code.h"
#include "route/signals/signal_script_compiler.h"
#include "route/signals/signal_script_harness.h"

namespace {

using scripttest::BodyResult;
using scripttest::CompileBody;
using scripttest::DumpCode;
using scripttest::LoadScriptBytes;
using scripttest::ScopedSignalTypes;
using scripttest::ScriptFile;

// Declarations that produce no code, so a case's assembler is its statements'.
const std::string kDeclared =
    "extern float state; extern float ff (); extern float gg (); float aa; float bb; float cc; float dd;\r\n";

struct AsmCase {
  const char* code;
  const char* assembler;  // lines ending in "\n" for CR LF
};

void ExpectAssembler(const std::vector<AsmCase>& cases) {
  for (const AsmCase& c : cases) {
    const BodyResult result = CompileBody(kDeclared + c.code);
    EXPECT_TRUE(result.compiled) << c.code << "\n" << result.Describe();
    const std::string lines = result.Lines();
    EXPECT_EQ(lines, c.assembler) << c.code;
    EXPECT_EQ(result.assembler.size(), lines.size() + std::count(lines.begin(), lines.end(), '\n'))
        << "every line ends in CR LF: " << c.code;
  }
}

TEST(SignalScriptCompiler, WorkedExampleCompilesToItsThirtyNineWords) {
  const BodyResult result = CompileBody(
      "extern float state;\r\n"
      "extern float block_state ();\r\n"
      "if (block_state () ==# BLOCK_CLEAR) state = SIGASP_CLEAR_1; else state = SIGASP_STOP;\r\n");
  ASSERT_TRUE(result.compiled) << result.Describe();
  EXPECT_EQ(result.assembler,
            "CALL block_state,AX\r\n"
            "MOV BX,0\r\n"
            "CMPE AX,BX\r\n"
            "JZ if0\r\n"
            "MOV BX,6\r\n"
            "MOV state,BX\r\n"
            "JMP else0\r\n"
            ":if0\r\n"
            "MOV BX,0\r\n"
            "MOV state,BX\r\n"
            ":else0\r\n");
  const std::vector<std::uint32_t> expected{
      3,  2, 1, 4, 0,           // 0  CALL block_state,AX
      1,  4, 1, 3, 0,           // 5  MOV BX,0
      10, 4, 0, 4, 1,           // 10 CMPE AX,BX
      6,  14,                   // 15 JZ if0 -> 29
      1,  4, 1, 3, 0x40C00000,  // 17 MOV BX,6
      1,  2, 7, 4, 1,           // 22 MOV state,BX
      5,  12,                   // 27 JMP else0 -> 39
      1,  4, 1, 3, 0,           // 29 MOV BX,0
      1,  2, 7, 4, 1,           // 34 MOV state,BX
  };
  EXPECT_EQ(result.words, expected) << "got:\n" << DumpCode(result.words) << "expected:\n" << DumpCode(expected);
  EXPECT_EQ(result.variableCount, 2u);
  EXPECT_EQ(result.variables, std::vector<float>(2, 0.0f));
  EXPECT_EQ(result.reports, "");
}

TEST(SignalScriptCompiler, EveryOperatorCompilesToItsInstruction) {
  struct Case {
    const char* op;
    const char* assembler;
    std::uint32_t opcodePosition;
    std::uint32_t opcode;
  };
  const std::vector<Case> cases{
      {"==#", "MOV BX,aa\nMOV CX,bb\nCMPE BX,CX\nMOV state,BX\n", 10, 10},
      {"<#", "MOV BX,aa\nMOV CX,bb\nCMPL BX,CX\nMOV state,BX\n", 10, 16},
      {"<=#", "MOV BX,aa\nMOV CX,bb\nCMPLE BX,CX\nMOV state,BX\n", 10, 17},
      {">#", "MOV BX,aa\nMOV CX,bb\nCMPG BX,CX\nMOV state,BX\n", 10, 14},
      {">=#", "MOV BX,aa\nMOV CX,bb\nCMPGE BX,CX\nMOV state,BX\n", 10, 15},
      {"!=#", "MOV BX,aa\nMOV CX,bb\nCMPNE BX,CX\nMOV state,BX\n", 10, 13},
      {"&&", "MOV BX,aa\nMOV CX,bb\nAND BX,CX\nMOV state,BX\n", 10, 18},
      {"||", "MOV BX,aa\nMOV CX,bb\nOR BX,CX\nMOV state,BX\n", 10, 19},
      {"^", "MOV BX,aa\nMOV CX,bb\nXOR BX,CX\nMOV state,BX\n", 10, 20},
      {"==", "MOV BX,aa\nMOV CX,bb\nCMPEF BX,CX\nMOV state,BX\n", 10, 23},
      {"<", "MOV BX,aa\nMOV CX,bb\nCMPLF BX,CX\nMOV state,BX\n", 10, 27},
      {"<=", "MOV BX,aa\nMOV CX,bb\nCMPLEF BX,CX\nMOV state,BX\n", 10, 28},
      {">", "MOV BX,aa\nMOV CX,bb\nCMPGF BX,CX\nMOV state,BX\n", 10, 25},
      {">=", "MOV BX,aa\nMOV CX,bb\nCMPGEF BX,CX\nMOV state,BX\n", 10, 26},
      {"!=", "MOV BX,aa\nMOV CX,bb\nCMPNEF BX,CX\nMOV state,BX\n", 10, 24},
      // Prefix operators take only what follows: "aa - bb" is -bb.
      {"-", "MOV CX,bb\nNEG CX\nMOV BX,CX\nMOV state,BX\n", 5, 22},
      {"!", "MOV CX,bb\nNOT CX\nMOV BX,CX\nMOV state,BX\n", 5, 21},
      {"#", "MOV CX,bb\nROUND CX\nMOV BX,CX\nMOV state,BX\n", 5, 30},
      // A second "=" stores the old bb into aa's place first.
      {"=", "MOV BX,aa\nMOV state,BX\nMOV BX,bb\nMOV aa,BX\n", 15, 1},
  };
  for (const Case& c : cases) {
    const BodyResult result = CompileBody(kDeclared + "state = aa " + c.op + " bb;");
    ASSERT_TRUE(result.compiled) << c.op << "\n" << result.Describe();
    EXPECT_EQ(result.Lines(), c.assembler) << c.op;
    ASSERT_GT(result.words.size(), c.opcodePosition) << c.op;
    EXPECT_EQ(result.words[c.opcodePosition], c.opcode) << c.op << "\n" << DumpCode(result.words);
  }
}

TEST(SignalScriptCompiler, ExpressionsGroupByLowestClassFromTheLeft) {
  ExpectAssembler({
      {"state = aa && bb || cc;", "MOV BX,aa\nMOV CX,bb\nAND BX,CX\nMOV CX,cc\nOR BX,CX\nMOV state,BX\n"},
      {"state = aa || bb && cc;", "MOV BX,aa\nMOV CX,bb\nOR BX,CX\nMOV CX,cc\nAND BX,CX\nMOV state,BX\n"},
      {"state = aa ==# bb && !cc;",
       "MOV BX,aa\nMOV CX,bb\nCMPE BX,CX\nMOV DX,cc\nNOT DX\nMOV CX,DX\nAND BX,CX\nMOV state,BX\n"},
      {"state = aa ==# bb ==# cc;", "MOV BX,aa\nMOV CX,bb\nCMPE BX,CX\nMOV CX,cc\nCMPE BX,CX\nMOV state,BX\n"},
      {"state = -aa - bb;", "MOV CX,aa\nNEG CX\nMOV BX,CX\nMOV CX,bb\nNEG CX\nMOV BX,CX\nMOV state,BX\n"},
      {"state = aa ^ bb;", "MOV BX,aa\nMOV CX,bb\nXOR BX,CX\nMOV state,BX\n"},
      {"state = aa^bb;", "MOV BX,aa\nMOV CX,bb\nXOR BX,CX\nMOV state,BX\n"},
      {"state = aa == -1;", "MOV BX,aa\nMOV DX,1\nNEG DX\nMOV CX,DX\nCMPEF BX,CX\nMOV state,BX\n"},
      {"state = bb + cc;", "MOV BX,bb\nMOV state,BX\n"},  // "+" ends the expression
      {"state = bb cc;", "MOV BX,bb\nMOV state,BX\n"},    // a second token is ignored
      {"state = ((aa));", "MOV BX,aa\nMOV state,BX\n"},
      {"state = (aa || bb) && cc;", "MOV BX,aa\nMOV CX,bb\nOR BX,CX\nMOV CX,cc\nAND BX,CX\nMOV state,BX\n"},
      {"state = 1.5;", "MOV BX,1.5\nMOV state,BX\n"},
      // An assignment leaves its register as it was.
      {"state = (aa = bb);", "MOV CX,bb\nMOV aa,CX\nMOV state,BX\n"},
      {"aa = bb = cc = 2;", "MOV BX,bb\nMOV aa,BX\nMOV BX,cc\nMOV bb,BX\nMOV BX,2\nMOV cc,BX\n"},
      {"bb ==# cc = 3;", "MOV BX,3\nMOV cc,BX\n"},  // what stands before the target is not evaluated
      {"aa;", "MOV AX,aa\n"},
  });
}

TEST(SignalScriptCompiler, CallsPushTheirArgumentPieces) {
  ExpectAssembler({
      {"state = ff ();", "CALL ff,BX\nMOV state,BX\n"},
      {"state = ff( );", "CALL ff,BX\nMOV state,BX\n"},
      {"state = ff (aa);", "MOV BX,aa\nPUSH BX\nCALL ff,BX\nMOV state,BX\n"},
      {"state = ff (aa, bb);", "MOV BX,aa\nPUSH BX\nMOV BX,bb\nPUSH BX\nCALL ff,BX\nMOV state,BX\n"},
      {"state = ff (aa,);", "MOV BX,aa\nPUSH BX\nCALL ff,BX\nMOV state,BX\n"},  // an empty last piece
      {"state = ff (, aa);", "PUSH BX\nMOV BX,aa\nPUSH BX\nCALL ff,BX\nMOV state,BX\n"},
      {"state = ff (aa ==# 1);", "MOV BX,aa\nMOV CX,1\nCMPE BX,CX\nPUSH BX\nCALL ff,BX\nMOV state,BX\n"},
      // A call as a later argument: its CALL takes what was pushed before it.
      {"state = ff (aa, gg (bb));",
       "MOV BX,aa\nPUSH BX\nMOV BX,bb\nPUSH BX\nCALL gg,BX\nPUSH BX\nCALL ff,BX\nMOV state,BX\n"},
      {"ff (SIGFN_NORMAL);", "MOV AX,1\nPUSH AX\nCALL ff,AX\n"},
      {"state = !ff ();", "CALL ff,CX\nNOT CX\nMOV BX,CX\nMOV state,BX\n"},
  });
}

// An initializer glued to its operand is an initializer: the run of operator
// characters behind the name counts by its first character, and the words
// behind the run are met again as statements, as behind a lone "=".
TEST(SignalScriptCompiler, GluedInitializersAreAssigned) {
  ExpectAssembler({
      {"float ee=-1;", "MOV BX,1\nNEG BX\nMOV AX,BX\nMOV ee,AX\n"},
      {"float ee = -1;", "MOV BX,1\nNEG BX\nMOV AX,BX\nMOV ee,AX\n"},
      {"float ee=(1);", "MOV AX,1\nMOV ee,AX\n"},
      {"float ee=!bb;", "MOV BX,bb\nNOT BX\nMOV AX,BX\nMOV ee,AX\nMOV AX,bb\n"},
      {"float ee = !bb;", "MOV BX,bb\nNOT BX\nMOV AX,BX\nMOV ee,AX\nMOV AX,bb\n"},
      {"float ee=#aa;", "MOV BX,aa\nROUND BX\nMOV AX,BX\nMOV ee,AX\nMOV AX,aa\n"},
  });
}

TEST(SignalScriptCompiler, StatementForms) {
  ExpectAssembler({
      // Declarations: an initializer is assigned where it stands; its words
      // are then met again as statements.
      {"float ee = 3;", "MOV AX,3\nMOV ee,AX\n"},
      {"float ee = ff (aa);", "MOV AX,aa\nPUSH AX\nCALL ff,AX\nMOV ee,AX\nMOV AX,aa\nPUSH AX\nCALL ff,AX\n"},
      {"float ee =-1;", "MOV BX,1\nNEG BX\nMOV AX,BX\nMOV ee,AX\n"},  // the run "=-" begins with "="
      {"float ee, bb; state = ee;", "MOV AX,bb\nMOV BX,ee\nMOV state,BX\n"},  // ", bb" is a statement
      {"extern float hh (); state = hh ();", "CALL hh,BX\nMOV state,BX\n"},
      {"state = ee; float ee;", "MOV BX,ee\nMOV state,BX\n"},  // declared anywhere
      {"return;", "RET\n"},
      {"return state = 1;", "RET\nMOV BX,1\nMOV state,BX\n"},
      // Words that are passed over: one character, or a second one below "A".
      {"x1 = 2; a = 1; 5; (1);", ""},
      {"{state = 1;}", ""},  // a brace glued to a word drops the statement
      {"{ state = 1; }", "MOV BX,1\nMOV state,BX\n"},
      {"state = aa", "MOV BX,aa\nMOV state,BX\n"},  // no ";" before the end of the body
      // "if": then-part, else-part, labels numbered by depth.
      {"if (aa) state = 1;", "MOV AX,aa\nJZ if0\nMOV BX,1\nMOV state,BX\nJMP else0\n:if0\n:else0\n"},
      {"if (aa) state = 1; else state = 2;",
       "MOV AX,aa\nJZ if0\nMOV BX,1\nMOV state,BX\nJMP else0\n:if0\nMOV BX,2\nMOV state,BX\n:else0\n"},
      {"if(aa){ state = 1; }else{ state = 2; }",
       "MOV AX,aa\nJZ if0\nMOV BX,1\nMOV state,BX\nJMP else0\n:if0\nMOV BX,2\nMOV state,BX\n:else0\n"},
      {"if (aa) { state = 1; } else {state = 2;}",
       "MOV AX,aa\nJZ if0\nMOV BX,1\nMOV state,BX\nJMP else0\n:if0\n:else0\n"},
      {"if (aa) ; else if (bb) state = 2; else state = 3;",
       "MOV AX,aa\nJZ if0\nJMP else0\n:if0\n"
       "MOV AX,bb\nJZ if1\nMOV BX,2\nMOV state,BX\nJMP else1\n:if1\nMOV BX,3\nMOV state,BX\n:else1\n:else0\n"},
      {"if (aa) { if (bb) { state = 1; } else { state = 2; } }",
       "MOV AX,aa\nJZ if0\n"
       "MOV AX,bb\nJZ if1\nMOV BX,1\nMOV state,BX\nJMP else1\n:if1\nMOV BX,2\nMOV state,BX\n:else1\n"
       "JMP else0\n:if0\n:else0\n"},
      // The dangling else belongs to the outer "if".
      {"if (aa) if (bb) state = 1; else state = 2;",
       "MOV AX,aa\nJZ if0\n"
       "MOV AX,bb\nJZ if1\nMOV BX,1\nMOV state,BX\nJMP else1\n:if1\n:else1\n"
       "JMP else0\n:if0\nMOV BX,2\nMOV state,BX\n:else0\n"},
      // "else" is four letters: the else-part begins behind them.
      {"if (aa) state = 1; elsestate = 2;",
       "MOV AX,aa\nJZ if0\nMOV BX,1\nMOV state,BX\nJMP else0\n:if0\nMOV BX,2\nMOV state,BX\n:else0\n"},
      {"if (ff (aa)) return;", "MOV AX,aa\nPUSH AX\nCALL ff,AX\nJZ if0\nRET\nJMP else0\n:if0\n:else0\n"},
      {"if () state = 1;", "JZ if0\nMOV BX,1\nMOV state,BX\nJMP else0\n:if0\n:else0\n"},
  });
}

TEST(SignalScriptCompiler, JumpsBindToTheLabelsOfTheirOwnIf) {
  // Both "if" at depth 0 use if0/else0, both inner ones if1/else1.
  const BodyResult result = CompileBody(kDeclared +
                                        "if (aa) state = 1;\r\n"
                                        "if (bb) { if (cc) state = 2; } else { if (dd) state = 3; }\r\n");
  ASSERT_TRUE(result.compiled) << result.Describe();
  EXPECT_EQ(DumpCode(result.words),
            "   0 MOV reg:0,var:3\n"
            "   5 JZ 14\n"  // to 19
            "   7 MOV reg:1,const:1(0x3F800000)\n"
            "  12 MOV builtin:7,reg:1\n"
            "  17 JMP 2\n"
            "  19 MOV reg:0,var:4\n"
            "  24 JZ 23\n"  // to the else-part at 47
            "  26 MOV reg:0,var:5\n"
            "  31 JZ 14\n"
            "  33 MOV reg:1,const:2(0x40000000)\n"
            "  38 MOV builtin:7,reg:1\n"
            "  43 JMP 2\n"
            "  45 JMP 21\n"  // to the end at 66
            "  47 MOV reg:0,var:6\n"
            "  52 JZ 14\n"
            "  54 MOV reg:1,const:3(0x40400000)\n"
            "  59 MOV builtin:7,reg:1\n"
            "  64 JMP 2\n");
  EXPECT_EQ(result.words.size(), 66u);
}

TEST(SignalScriptCompiler, OperandsEncodeKindAndValue) {
  const BodyResult result = CompileBody(
      "float aa; extern float state; extern float opp_sig_lr (); float bb;\r\n"
      "bb = 0.1; state = opp_sig_lr (); aa = 1.5.3; bb = aa (2);\r\n");
  ASSERT_TRUE(result.compiled) << result.Describe();
  const std::vector<std::uint32_t> expected{
      1, 4, 1, 3, 0x3DCCCCCD,  // MOV BX,0.1: the float nearest to 0.1
      1, 1, 3, 4, 1,           // MOV bb,BX: local variable 3
      3, 2, 0, 4, 1,           // CALL opp_sig_lr,BX: an external name that is no built-in
      1, 2, 7, 4, 1,           // MOV state,BX
      1, 4, 1, 3, std::bit_cast<std::uint32_t>(1.5f),  // 1.5.3 reads as 1.5
      1, 1, 0, 4, 1,
      1, 4, 1, 3, std::bit_cast<std::uint32_t>(2.0f),
      4, 4, 1,                 // PUSH BX
      3, 1, 0, 4, 1,           // CALL aa,BX: a local's index is the number called
      1, 1, 3, 4, 1,
  };
  EXPECT_EQ(result.words, expected) << "got:\n" << DumpCode(result.words) << "expected:\n" << DumpCode(expected);
  EXPECT_EQ(result.variableCount, 4u);
}

TEST(SignalScriptCompiler, ExternNamesTheNextFloat) {
  // "extern" makes the entry that a directly following "float" names; any
  // other word leaves it without a name, but it keeps its slot.
  const BodyResult nameless = CompileBody("extern extern float state; extern 5; float bb; state = bb;");
  ASSERT_TRUE(nameless.compiled) << nameless.Describe();
  EXPECT_EQ(nameless.variableCount, 4u);
  EXPECT_EQ(nameless.words, (std::vector<std::uint32_t>{1, 4, 1, 1, 3, 1, 2, 7, 4, 1}));
  // Separators are no words: bb is external here, and no built-in.
  const BodyResult external = CompileBody("extern float state; extern; float bb; state = bb;");
  ASSERT_TRUE(external.compiled) << external.Describe();
  EXPECT_EQ(external.variableCount, 2u);
  EXPECT_EQ(external.words, (std::vector<std::uint32_t>{1, 4, 1, 2, 0, 1, 2, 7, 4, 1}));
}

// Failures reach the report hook through LoadSignalScripts; the body of a
// ScriptFile starts on line 3.
TEST(SignalScriptCompiler, ScriptsThatDoNotCompileReportWhy) {
  struct Case {
    std::string code;
    const char* reports;
    bool declared = true;  // behind kDeclared
  };
  const std::vector<Case> cases{
      {"float", "47 test 3"},
      {"float ;", "47 test 3"},
      {"if (aa) state = 1", "47 test 3"},                   // then-part without end
      {"if (aa) state = 1; else state = 2", "47 test 3"},   // else-part without end
      {"if (aa) { state = 1;", "47 test 3"},
      {"if", "47 test 3"},
      {"state = ff (aa;", "47 test 3"},                     // unclosed call
      {"state = (aa;", "47 test 3"},                        // unclosed group
      {"state = ff (gg (aa, bb), cc);", "47 test 3"},       // the piece "gg (aa" is not closed
      {"state = aa & bb;", "47 test 3"},
      {"state = aa | bb;", "47 test 3"},
      {"state = ;", "47 test 3"},                           // an operator with nothing behind it
      {"state = aa ==;", "47 test 3"},
      {"state = == aa;", "47 test 3"},                      // nothing before an infix operator
      {"state = !!aa;", "47 test 3"},                       // two prefix operators in a row
      {"state = - -aa;", "47 test 3"},
      {"state = (aa) = bb;", "47 test 3"},                  // "=" needs an identifier before it
      {"state = 5 = bb;", "47 test 3"},
      {"state = aa bb cc;", "47 test 3"},                   // three tokens, no operator
      {"state = (!);", "47 test 3"},                        // a single operator
      {"state = undeclared;", "49 undeclared 0; 47 test 3"},
      {"state = .5;", "49 .5 0; 47 test 3"},                // a number to the lexer, a name to the assembler
      {"float aa; aa = state;", "49 state 0; 47 test 3", false},  // built-ins must be declared too
      {"float MY_SIGFN_NORMAL_X; MY_SIGFN_NORMAL_X = 1;", "49 _X 0; 47 test 3"},
      {"\r\n\r\nstate = ff (;", "47 test 3"},              // the line is the body's first
  };
  for (const Case& c : cases) {
    ScopedSignalTypes types({u"test"});
    EXPECT_EQ(LoadScriptBytes(ScriptFile("test", (c.declared ? kDeclared : "") + c.code)), c.reports) << c.code;
    ASSERT_TRUE(signalTypes[0].script) << c.code;
    EXPECT_FALSE(signalTypes[0].script->HasCode()) << c.code;
    EXPECT_EQ(signalTypes[0].script->variableCount, 0u) << "the empty record: " << c.code;
  }
}

// A chain of n "&&" nested in groups: the innermost operand needs register n + 1.
std::string NestedAnd(int n) {
  std::string expression = "aa";
  for (int i = 0; i < n; ++i) expression = "aa && (" + expression + ")";
  return "state = " + expression + ";";
}

TEST(SignalScriptCompiler, LimitsFailTheScript) {
  struct Case {
    std::string name;
    std::string within;
    std::string beyond;
  };
  // Three names are declared before each case.
  std::string variables64;
  for (int i = 0; i < 61; ++i) variables64 += "float v" + std::to_string(i) + ";";
  const std::string variables65 = variables64 + "float v61;";
  std::string labels1024;
  for (int i = 0; i < 512; ++i) labels1024 += "if (aa);";
  std::string nested;
  for (int i = 0; i < 300; ++i) nested += "(";
  nested = "state = " + nested + "aa" + std::string(300, ')') + ";";
  std::string grouped;
  for (int i = 0; i < 200; ++i) grouped += "(";
  grouped = "state = " + grouped + "aa" + std::string(200, ')') + ";";
  std::string returns;
  for (int i = 0; i < 32768; ++i) returns += "return;";
  const std::vector<Case> cases{
      {"declared names", variables64, variables65},
      {"name length", "float " + std::string(63, 'n') + ";", "float " + std::string(64, 'n') + ";"},
      {"labels", labels1024, labels1024 + "if (aa);"},
      {"registers", NestedAnd(6), NestedAnd(7)},  // HX is the last register
      {"nesting", grouped, nested},
      {"code words", returns, returns + "return;"},
      // Each empty piece before a comma writes "PUSH BX" and CR LF.
      {"assembler text", "state = ff (" + std::string(1000, ',') + ");",
       "state = ff (" + std::string(kMaxScriptAssemblerChars / 9 + 1, ',') + ");"},
  };
  for (const Case& c : cases) {
    const BodyResult within = CompileBody("extern float state; float aa; extern float ff ();" + c.within);
    EXPECT_TRUE(within.compiled) << c.name << ": " << within.reports;
    ScopedSignalTypes types({u"test"});
    EXPECT_EQ(LoadScriptBytes(ScriptFile("test", "extern float state; float aa; extern float ff ();" + c.beyond)),
              "47 test 3")
        << c.name;
    EXPECT_FALSE(signalTypes[0].script->HasCode()) << c.name;
  }
}

}  // namespace
