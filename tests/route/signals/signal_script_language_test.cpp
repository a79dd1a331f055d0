// The signal-script language: the scanners, the operator and constant tables,
// script headers and the reading of script files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "route/msts/string_utils.h"
#include "route/signals/signal_script_language.h"
#include "support/test_support.h"

namespace {

using testsupport::U16;
using testsupport::U8;

// Rows for both scanner tests. The scan starts at "from"; "position" and "length" describe what it
// finds. Where "found" is false they are not compared, so the zeros there claim nothing about what
// a failed scan leaves behind.
struct ScanCase {
  const char* text;
  std::uint32_t from;
  bool found;
  std::uint32_t position;
  std::uint32_t length;
};

// A group counts as one operand, both brackets included. In "  (a (b) c) d" it opens at 2, the
// inner ")" at 7 only closes the inner bracket, and the one at 10 ends it, so the length is 9.
// Characters such as "-", "/", "^" and "|" belong to a word here once it has begun, though "^" and
// "||" are operators to ScanOperator.
TEST(SignalScriptLanguage, ScanOperandFindsWordsAndGroups) {
  const std::vector<ScanCase> cases{
      {"  ;=<>!#&,\"'abc def", 0, true, 12, 3},  // separators are passed over
      {"x1 = 2", 0, true, 0, 2},
      {"{state = 1;}", 0, true, 0, 6},  // "{" is a word character
      {"a-b/c.d_e^f|g}", 0, true, 0, 14},
      {"  (a (b) c) d", 0, true, 2, 9},  // a group to its matching bracket
      {"  (a (b) c", 0, false, 0, 0},   // unclosed before end
      {";;; ,, ==", 0, false, 0, 0},
      {"!enabled", 0, true, 1, 7},
      {"extern float", 6, true, 7, 5},
  };
  for (const ScanCase& c : cases) {
    const std::u16string text = U16(c.text);
    std::uint32_t position = c.from;
    std::uint32_t length = 0;
    // The position goes in as the place to start and comes back as the first character of the
    // operand, so each row needs its own variable.
    EXPECT_EQ(ScanOperand(text.data(), position, static_cast<std::uint32_t>(text.size()), length), c.found) << c.text;
    if (!c.found) continue;
    EXPECT_EQ(position, c.position) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

// Unlike ScanOperand, this scan passes over blanks only. In "aa bb" it meets "b" and gives up
// instead of looking further for an operator. A run is taken whole without asking whether it is a
// real operator, as "=-" and "()" show.
TEST(SignalScriptLanguage, ScanOperatorFindsRunsOfOperatorCharacters) {
  const std::vector<ScanCase> cases{
      {"block_state ( );", 11, true, 12, 1},  // "(" then a blank
      {"block_state();", 11, true, 11, 2},   // "()"
      {"aa =-1;", 2, true, 3, 2},            // "=-" is one run
      {"aa, bb;", 2, true, 2, 1},
      {"aa ||bb", 2, true, 3, 2},
      {"aa ^ bb", 2, true, 3, 1},
      {"aa <> bb", 2, true, 3, 2},
      {"aa;", 2, false, 0, 0},  // ";" is no operator character
      {"aa bb", 2, false, 0, 0},
  };
  for (const ScanCase& c : cases) {
    const std::u16string text = U16(c.text);
    std::uint32_t position = c.from;
    std::uint32_t length = 0;
    EXPECT_EQ(ScanOperator(text.data(), position, static_cast<std::uint32_t>(text.size()), length), c.found) << c.text;
    if (!c.found) continue;
    EXPECT_EQ(position, c.position) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

// The end goes in as the limit of the search and comes out as the index of the closing ";" or "}"
// itself, not the place behind it. With elseFlag set, each else branch that follows is taken
// along: in " a; else b; else c; d;" the end moves from 2 over 10 to 18, while without the flag it
// stays at 2.
TEST(SignalScriptLanguage, FindStatementEndCountsBracesAndTakesElseChains) {
  struct Case {
    const char* text;
    bool elseFlag;
    bool found;
    std::uint32_t end;
  };
  const std::vector<Case> cases{
      {"x = 1; y;", false, true, 5},
      {"{ a; b; } c;", false, true, 8},
      {"{ a; { b; } c; } d;", false, true, 15},
      {"} x;", false, true, 0},  // a stray brace ends it
      {"x = 1", false, false, 0},
      {" a; else b; else c; d;", false, true, 2},
      {" a; else b; else c; d;", true, true, 18},
      {" a; else { b; } else { c; } d;", true, true, 26},
      {" a;\r\n elsewhere = 1; b;", true, true, 19},  // four letters are enough
      {" a; else { b;", true, true, 2},             // an unfinished else is not taken
      {" a; els b;", true, true, 2},
  };
  for (const Case& c : cases) {
    const std::u16string text = U16(c.text);
    std::uint32_t end = static_cast<std::uint32_t>(text.size());
    EXPECT_EQ(FindStatementEnd(text.data(), 0, end, c.elseFlag), c.found) << c.text;
    // A failed search must leave the end at the limit it was given, here the text's size.
    EXPECT_EQ(end, c.found ? c.end : text.size()) << c.text;
  }
}

// Several operators begin with another one, so the longer must be tried first: "<=#" has to give
// code 3, not "<=" (15) or "<" (14) with the rest left over. The three rows with infix 0, "-", "!"
// and "#", are prefix operators and share class 3; comparisons have class 2, the logical operators
// 1 and assignment 0.
TEST(SignalScriptLanguage, OperatorsAreReadLongestFirst) {
  struct Case {
    const char* text;
    std::uint32_t code;
    std::uint32_t precedenceClass;
    std::uint8_t infix;
    const char* mnemonic;
  };
  const std::vector<Case> cases{
      {"==#", 1, 2, 1, "CMPE"},   {"<#", 2, 2, 1, "CMPL"},   {"<=#", 3, 2, 1, "CMPLE"}, {">#", 4, 2, 1, "CMPG"},
      {">=#", 5, 2, 1, "CMPGE"},  {"!=#", 6, 2, 1, "CMPNE"}, {"&&", 7, 1, 1, "AND"},    {"||", 8, 1, 1, "OR"},
      {"^", 9, 1, 1, "XOR"},      {"=", 10, 0, 1, ""},       {"-", 11, 3, 0, "NEG"},    {"!", 12, 3, 0, "NOT"},
      {"==", 13, 2, 1, "CMPEF"},  {"<", 14, 2, 1, "CMPLF"},  {"<=", 15, 2, 1, "CMPLEF"}, {">", 16, 2, 1, "CMPGF"},
      {">=", 17, 2, 1, "CMPGEF"}, {"!=", 18, 2, 1, "CMPNEF"}, {"#", 19, 3, 0, "ROUND"},
  };
  for (const Case& c : cases) {
    // The blank in front shows that leading blanks are skipped, and the "x" behind shows that the
    // operator ends where its own characters do.
    const std::u16string text = U16(std::string(" ") + c.text + "x");
    std::uint32_t position = 0;
    ScriptToken token;
    ASSERT_TRUE(LexScriptToken(text.data(), position, static_cast<std::uint32_t>(text.size()), token, nullptr))
        << c.text;
    EXPECT_EQ(token.kind, kTokenOperator) << c.text;
    EXPECT_EQ(token.operatorCode, c.code) << c.text;
    EXPECT_EQ(token.precedenceClass, c.precedenceClass) << c.text;
    EXPECT_EQ(token.infix, c.infix) << c.text;
    EXPECT_EQ(token.start, 1u) << c.text;
    EXPECT_EQ(token.length, std::string(c.text).size()) << c.text;
    EXPECT_EQ(position, token.end) << c.text;
    // The code must also lead back to the same table entry. "=" has an entry like the others, but
    // its mnemonic is empty.
    EXPECT_EQ(U8(ScriptOperatorByCode(static_cast<ScriptOperatorCode>(c.code)).mnemonic), c.mnemonic) << c.text;
  }
  // There is one row above for each operator, so an operator added to the table fails here until
  // the count is changed, and should get a row as well.
  EXPECT_EQ(ScriptOperators().size(), 19u);
}

TEST(SignalScriptLanguage, LexReadsTokensIntoALinkedList) {
  const std::u16string text = U16("state = next_sig_lr (1, x) ==#(aa) .5 b_2 + c");
  const std::uint32_t end = static_cast<std::uint32_t>(text.size());
  // The tokens point at one another, so the vector gets its full size first; growing it during the
  // loop could move the tokens and leave those pointers dangling. Sixteen leaves room for the
  // seven tokens and for the slot handed to the call that fails.
  std::vector<ScriptToken> tokens(16);
  std::uint32_t position = 0;
  // Counts the tokens read and is also the index of the slot to fill. Each call gets the token
  // before it, so that the lexer can link the two in both directions; the first has none.
  std::size_t n = 0;
  while (LexScriptToken(text.data(), position, end, tokens[n], n ? &tokens[n - 1] : nullptr)) ++n;
  ASSERT_EQ(n, 7u);  // "+" ends the expression
  EXPECT_EQ(position, 41u);  // behind "b_2", not behind the blank
  // A bracket is read by what stands before it: after the word "next_sig_lr" it makes a call, even
  // across a blank, but after "==#" it makes a group.
  const std::vector<std::uint32_t> kinds{kTokenIdentifier, kTokenOperator, kTokenCall, kTokenOperator,
                                         kTokenGroup,      kTokenNumber,   kTokenIdentifier};
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(tokens[i].kind, kinds[i]) << i;
    EXPECT_EQ(tokens[i].previous, i ? &tokens[i - 1] : nullptr) << i;
    // The last token was also handed to the call that stopped at "+", so its null link shows that
    // a failed read links nothing.
    EXPECT_EQ(tokens[i].next, i + 1 < n ? &tokens[i + 1] : nullptr) << i;
  }
  const ScriptToken& call = tokens[2];
  EXPECT_EQ(call.start, 8u);
  EXPECT_EQ(call.length, 11u);
  // The argument range is uneven: it starts behind "(", which stands at 20, but its end takes in
  // the ")" at 25.
  EXPECT_EQ(call.argumentStart, 21u);
  EXPECT_EQ(call.argumentEnd, 26u);  // behind ")"
  EXPECT_EQ(call.end, 26u);
  EXPECT_EQ(tokens[4].start, 30u);
  // A group's length counts both brackets, four for "(aa)", while a call's length above covers the
  // name alone.
  EXPECT_EQ(tokens[4].length, 4u);
  EXPECT_EQ(tokens[5].start, 35u);
  EXPECT_EQ(tokens[5].length, 2u);
  EXPECT_EQ(tokens[6].length, 3u);
}

// A character that cannot continue an expression makes the lexer return false, which leaves the
// caller to deal with it. A lone "&" or "|" and an unclosed bracket throw instead. For an unclosed
// call the error points at the name, not the bracket: in " f (a, b" that is 1, not 3.
TEST(SignalScriptLanguage, LexStopsOrThrows) {
  struct Case {
    const char* text;
    bool throws;
    std::uint32_t position;  // thrown
  };
  const std::vector<Case> stops{{";", false, 0},  {",", false, 0}, {")", false, 0}, {"+", false, 0},
                                {"*", false, 0},  {"/", false, 0}, {"\"", false, 0}, {"{a", false, 0},
                                {"   ", false, 0}, {"", false, 0}};
  const std::vector<Case> throws{{"  & b", true, 2}, {"a | b", true, 2}, {" f (a, b", true, 1},
                                 {"x (", true, 0},   {" ((a)", true, 1}};
  for (const std::vector<Case>* table : {&stops, &throws}) {
    for (const Case& c : *table) {
      const std::u16string text = U16(c.text);
      const std::uint32_t end = static_cast<std::uint32_t>(text.size());
      std::uint32_t position = 0;
      ScriptToken token;
      ScriptToken previous;
      if (!c.throws) {
        EXPECT_FALSE(LexScriptToken(text.data(), position, end, token, nullptr)) << c.text;
        continue;
      }
      // The fault may lie behind good tokens, so the lexer runs until it throws: "a | b" first
      // yields "a", and only the second call fails, at 2. If the loop ends by itself, nothing was
      // thrown and the test fails.
      try {
        while (LexScriptToken(text.data(), position, end, token, &previous)) {
        }
        ADD_FAILURE() << "no throw: " << c.text;
      } catch (const ScriptSyntaxError& error) {
        EXPECT_EQ(error.position, c.position) << c.text;
      }
    }
  }
}

// A value is written over its name and the rest of the name is blanked, so offsets into the script
// stay valid: "SIGASP_STOP;" keeps its ";" at 11. The longer of two names has to win, or
// SIGASP_STOP_AND_PROCEED would become "0" followed by "_AND_PROCEED". In SIGFEAT_USER3 the digit
// stays in its own place behind twelve blanks. Case matters, as "sigasp_stop" shows.
TEST(SignalScriptLanguage, ConstantsKeepEveryPosition) {
  struct Case {
    const char* before;
    const char* after;
  };
  const std::vector<Case> cases{
      {"SIGASP_STOP_AND_PROCEED;", "1                      ;"},
      {"SIGASP_STOP;", "0          ;"},
      {"SIGASP_RESTRICTING", "2                 "},
      {"SIGASP_APPROACH_1", "3                "},
      {"SIGASP_APPROACH_2", "4                "},
      {"SIGASP_APPROACH_3", "5                "},
      {"SIGASP_CLEAR_1", "6             "},
      {"SIGASP_CLEAR_2", "7             "},
      {"SIGFN_NORMAL", "1           "},
      {"SIGFN_DISTANCE", "3             "},
      {"SIGFN_SHUNTING", "2             "},
      {"SIGFN_INFO", "5         "},
      {"SIGFN_REPEATER", "4             "},
      {"BLOCK_CLEAR", "0          "},
      {"BLOCK_OCCUPIED", "1             "},
      {"BLOCK_JN_OBSTRUCTED", "2                  "},
      {"SIGFEAT_USER3)", "            3)"},
      {"SIGFEAT_NUMBER_PLATE", "32                  "},
      {"SIGFEAT_GRADIENT_PLATE", "33                    "},
      {"SIGMODE_NORMAL", "0             "},
      {"SIGMODE_SHUNT", "1            "},
      {"SIGMODE_FAILED", "2             "},
      {"SIGMODE_EXCL", "3           "},
      // Also inside longer words: the name is then a different one.
      {"MY_SIGFN_NORMAL_X", "MY_1           _X"},
      {"sigasp_stop SIGASP_STOPX", "sigasp_stop 0          X"},
  };
  for (const Case& c : cases) {
    std::u16string text = U16(c.before);
    // The text is changed in place through its own buffer, which is why it must not be const and
    // cannot change its length.
    ReplaceScriptConstants(text.data(), static_cast<std::uint32_t>(text.size()));
    EXPECT_EQ(U8(text), c.after) << c.before;
  }
  EXPECT_EQ(ScriptConstants().size(), 23u);
}

// The one pass over a body gives what replacing each constant everywhere, one
// after the other, gives; names glued to one another are where the two could
// part (a replaced digit completing an earlier aspect's name).
TEST(SignalScriptLanguage, ConstantsInOnePassAsInTurn) {
  // Every occurrence, left to right, of each name in turn.
  auto inTurn = [](std::u16string text) {
    // The table's order is part of the result, because each name is searched in the text the
    // earlier ones have already changed.
    for (const ScriptConstant& constant : ScriptConstants()) {
      std::u16string replacement(constant.value);
      replacement.resize(constant.name.size(), u' ');
      // The search goes on behind the text just written, so a name is not looked for again across
      // its own replacement; only a later name can make use of the new digit.
      for (std::size_t at = 0; (at = text.find(constant.name, at)) != std::u16string::npos; at += replacement.size()) {
        text.replace(at, replacement.size(), replacement);
      }
    }
    return text;
  };
  // Unfinished names and single digits are among the pieces, so that random joins often complete a
  // name or nearly do.
  std::vector<std::u16string> pieces = {u"SIGASP_APPROACH_", u"SIGASP_CLEAR_", u"SIGASP_", u"SIGFEAT_", u"SIG",
                                        u"S", u"B", u"_", u"1", u"2", u"3", u" ", u"x", u"("};
  for (const ScriptConstant& constant : ScriptConstants()) pieces.emplace_back(constant.name);
  // In the third row SIGASP_STOP_AND_PROCEED becomes 1, which completes SIGASP_APPROACH_1 and
  // gives 3, which completes SIGASP_APPROACH_3 and gives 5. SIGASP_CLEAR_0 is no constant, so the
  // fifth row stops there.
  const std::vector<std::pair<const char*, const char*>> glued = {
      {"SIGASP_APPROACH_SIGASP_STOP_AND_PROCEED", "3                                      "},
      {"SIGASP_APPROACH_SIGASP_RESTRICTING", "4                                 "},
      {"SIGASP_APPROACH_SIGASP_APPROACH_SIGASP_STOP_AND_PROCEED",
       "5                                                      "},
      {"SIGASP_CLEAR_SIGASP_STOP_AND_PROCEED", "6                                   "},
      {"SIGASP_CLEAR_SIGASP_STOP", "SIGASP_CLEAR_0          "},
      {"SIGASP_CLEAR_SIGFN_NORMAL", "SIGASP_CLEAR_1           "},  // replaced after the aspects
  };
  for (const auto& [before, after] : glued) {
    std::u16string text = U16(before);
    ReplaceScriptConstants(text.data(), static_cast<std::uint32_t>(text.size()));
    EXPECT_EQ(U8(text), after) << before;
    EXPECT_EQ(U8(inTurn(U16(before))), after) << before;
  }
  // The seed is fixed, so a failing text comes up again on the next run.
  std::uint32_t seed = 12345;
  // A linear congruential generator that relies on unsigned wraparound. The lowest eight bits are
  // dropped because they repeat after short periods, which the small remainders taken below would
  // show.
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int n = 0; n < 20000; ++n) {
    std::u16string text;
    const std::uint32_t count = 1 + next() % 6;
    for (std::uint32_t k = 0; k < count; ++k) text += pieces[next() % pieces.size()];
    // The pass works on a copy, since the untouched text is still needed for the comparison and
    // for the failure message.
    std::u16string once = text;
    ReplaceScriptConstants(once.data(), static_cast<std::uint32_t>(once.size()));
    ASSERT_EQ(U8(once), U8(inTurn(text))) << U8(text);
  }
}

// Numbers start at 1, which leaves 0 to mean that a name is no builtin. The match is by case:
// "state" is 7 but "State" is 0.
TEST(SignalScriptLanguage, BuiltinNumbers) {
  const std::vector<std::pair<const char*, std::uint32_t>> cases{
      {"block_state", 1}, {"route_set", 2},  {"next_sig_lr", 3}, {"next_sig_mr", 4},        {"def_draw_state", 5},
      {"sig_feature", 6}, {"state", 7},      {"draw_state", 8},  {"enabled", 9},            {"dist_multi_sig_mr", 10},
      {"this_sig_mr", 11}, {"this_sig_lr", 12}, {"signal_mode", 13}, {"opp_sig_lr", 0},      {"State", 0},
  };
  for (const auto& [name, number] : cases) EXPECT_EQ(FindScriptBuiltin(U16(name)), number) << name;
  EXPECT_EQ(ScriptBuiltinNames().size(), 13u);
}

// The body starts two characters behind the name, or behind its closing quote, whatever those
// characters are. That fits a CR LF exactly; in "home state = 1;" it takes the blank and the "s",
// and after a quote followed by a blank it leaves the LF in the body. The header's keyword must
// begin a word, but the same letters inside a word are enough to end a body.
TEST(SignalScriptLanguage, HeadersGiveNameAndBody) {
  // Puts each keyword at index 32, the first place where a header is accepted.
  const std::string pad(32, ' ');
  struct Case {
    std::string text;
    bool found;
    std::string name;
    std::string body;  // to the script's end
  };
  const std::vector<Case> cases{
      {pad + "SCRIPT Home\r\nstate;\r\n", true, "Home", "state;\r\n"},
      {pad + "SCRIPT \"Two words\" \r\nx;", true, "Two words", "\nx;"},
      {pad + "SCRIPT dk-dvsig\nstate;", true, "dk-dvsig", "tate;"},  // a lone LF loses a character
      {pad + "SCRIPT home state = 1;\r\n", true, "home", "tate = 1;\r\n"},
      {pad + "SCRIPT\r\n  late\r\nbody", true, "late", "body"},       // the name may follow on a later line
      {pad + "SCRIPT a\r\nx; TRANSCRIPT y;", true, "a", "x; TRAN"},  // ends at the six letters anywhere
      {pad + "SCRIPT end", true, "end", ""},
      {pad + "SCRIPTED x\r\ny", true, "ED", "\r\ny"},  // the keyword alone, at a word start
      {pad + "xSCRIPT a\r\nb", false, "", ""},
      {pad + "script a\r\nb", false, "", ""},
      {"SCRIPT first\r\n" + pad, false, "", ""},  // inside the first 32 characters
  };
  for (const Case& c : cases) {
    const std::u16string text = U16(c.text);
    const std::uint32_t length = static_cast<std::uint32_t>(text.size());
    ScriptHeader header;
    EXPECT_EQ(FindScriptHeader(text.data(), length, kScriptHeaderSearchStart, header), c.found) << c.text;
    if (!c.found) continue;
    EXPECT_EQ(header.position, 32u) << c.text;
    EXPECT_EQ(U8(text.substr(header.nameStart, header.nameLength)), c.name) << c.text;
    // With "SCRIPT end" the body would start two characters past the text's end, where substr
    // throws, so the start is held to the length and the body comes out empty.
    EXPECT_EQ(U8(text.substr(std::min(header.BodyStart(), length), header.BodyLength())), c.body) << c.text;
  }
}

TEST(SignalScriptLanguage, ScriptFilesAreEightBitTextWithoutComments) {
  testsupport::TempDir folder;
  const std::filesystem::path file = folder.path() / "sigscr.dat";
  // 0xD1 0xE8 0xE3 is "Сиг" in Windows-1251. A "/*" inside a line comment
  // opens a block comment first, which here runs to the end.
  testsupport::WriteText(file,
                         "\xD1\xE8\xE3 a; // note\r\nb; /* gone */ c; /*QEL# d; */ e;\r\n"
                         "// line /* open\r\nf; more text");
  std::u16string text;
  ASSERT_TRUE(ReadSignalScriptFile(platform::FromFsPath(file), 3000, text));
  EXPECT_EQ(U8(text),
            "Сиг a;        \r\nb;            c;        d;    e;\r\n" + std::string(29, ' '));
}

// The limit is compared with three times the file's size: 1000 bytes need 3000, and 2999 is
// refused. A refusal leaves the text empty and returns false, as a missing file does, so callers
// need no exception handling for either.
TEST(SignalScriptLanguage, ScriptFileMustFitThreeBytesEach) {
  testsupport::TempDir folder;
  const std::filesystem::path file = folder.path() / "sigscr.dat";
  testsupport::WriteText(file, std::string(1000, ' '));
  std::u16string text;
  EXPECT_FALSE(ReadSignalScriptFile(platform::FromFsPath(file), 2999, text));
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(ReadSignalScriptFile(platform::FromFsPath(file), 3000, text));
  // The factor of three only concerns the limit; the text itself holds one character for each byte
  // read.
  EXPECT_EQ(text.size(), 1000u);
  EXPECT_FALSE(ReadSignalScriptFile(platform::FromFsPath(folder.path() / "missing.dat"), 3000, text));
}

}  // namespace
