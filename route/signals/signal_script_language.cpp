// The signal-script language: script files, headers, constants, tables and
// the scanners.
#include "route/signals/signal_script_language.h"

#include <algorithm>
#include <array>

#include "platform/files.h"
#include "platform/utf16.h"
#include "route/msts/msts_tokenizer.h"
#include "route/msts/string_utils.h"
#include "route/signals/signal_script_code.h"

namespace {

constexpr std::u16string_view kScriptKeyword = u"SCRIPT";

// "SIGASP_STOP_AND_PROCEED" must come before "SIGASP_STOP", whose text it
// begins with.
constexpr std::array<ScriptConstant, 23> kConstants{{
    {u"SIGASP_STOP_AND_PROCEED", u"1"},
    {u"SIGASP_STOP", u"0"},
    {u"SIGASP_RESTRICTING", u"2"},
    {u"SIGASP_APPROACH_1", u"3"},
    {u"SIGASP_APPROACH_2", u"4"},
    {u"SIGASP_APPROACH_3", u"5"},
    {u"SIGASP_CLEAR_1", u"6"},
    {u"SIGASP_CLEAR_2", u"7"},
    {u"SIGFN_NORMAL", u"1"},
    {u"SIGFN_DISTANCE", u"3"},
    {u"SIGFN_SHUNTING", u"2"},
    {u"SIGFN_INFO", u"5"},
    {u"SIGFN_REPEATER", u"4"},
    {u"BLOCK_CLEAR", u"0"},
    {u"BLOCK_OCCUPIED", u"1"},
    {u"BLOCK_JN_OBSTRUCTED", u"2"},
    {u"SIGFEAT_USER", u""},  // SIGFEAT_USER2 reads as the number 2
    {u"SIGFEAT_NUMBER_PLATE", u"32"},
    {u"SIGFEAT_GRADIENT_PLATE", u"33"},
    {u"SIGMODE_NORMAL", u"0"},
    {u"SIGMODE_SHUNT", u"1"},
    {u"SIGMODE_FAILED", u"2"},
    {u"SIGMODE_EXCL", u"3"},
}};

// Entries must stay in the order of their codes, because ScriptOperatorByCode uses the code minus
// one as the index. Text order is free, since LexScriptToken tries longer operators first. The
// columns are text, code, precedence class, whether it stands between two operands, and opcode
// name, which is empty for assignment.
constexpr std::array<ScriptOperator, 19> kOperators{{
    {u"==#", kOperatorEqualInt, 2, true, u"CMPE"},
    {u"<#", kOperatorLessInt, 2, true, u"CMPL"},
    {u"<=#", kOperatorLessEqualInt, 2, true, u"CMPLE"},
    {u">#", kOperatorGreaterInt, 2, true, u"CMPG"},
    {u">=#", kOperatorGreaterEqualInt, 2, true, u"CMPGE"},
    {u"!=#", kOperatorNotEqualInt, 2, true, u"CMPNE"},
    {u"&&", kOperatorAnd, 1, true, u"AND"},
    {u"||", kOperatorOr, 1, true, u"OR"},
    {u"^", kOperatorXor, 1, true, u"XOR"},
    {u"=", kOperatorAssign, 0, true, u""},
    {u"-", kOperatorNegate, 3, false, u"NEG"},
    {u"!", kOperatorNot, 3, false, u"NOT"},
    {u"==", kOperatorEqual, 2, true, u"CMPEF"},
    {u"<", kOperatorLess, 2, true, u"CMPLF"},
    {u"<=", kOperatorLessEqual, 2, true, u"CMPLEF"},
    {u">", kOperatorGreater, 2, true, u"CMPGF"},
    {u">=", kOperatorGreaterEqual, 2, true, u"CMPGEF"},
    {u"!=", kOperatorNotEqual, 2, true, u"CMPNEF"},
    {u"#", kOperatorRound, 3, false, u"ROUND"},
}};

// The table mixes functions with names that stand for a field of the head ("state", "draw_state",
// "enabled", "signal_mode"). The interpreter resolves the latter as operands and not through
// CallBuiltin.
constexpr std::array<ScriptBuiltinName, 13> kBuiltins{{
    {u"block_state", kBuiltinBlockState},
    {u"route_set", kBuiltinRouteSet},
    {u"next_sig_lr", kBuiltinNextSigLr},
    {u"next_sig_mr", kBuiltinNextSigMr},
    {u"def_draw_state", kBuiltinDefDrawState},
    {u"sig_feature", kBuiltinSigFeature},
    {u"state", kBuiltinState},
    {u"draw_state", kBuiltinDrawState},
    {u"enabled", kBuiltinEnabled},
    {u"dist_multi_sig_mr", kBuiltinDistMultiSigMr},
    {u"this_sig_mr", kBuiltinThisSigMr},
    {u"this_sig_lr", kBuiltinThisSigLr},
    {u"signal_mode", kBuiltinSignalMode},
}};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Characters of a statement-level word.
bool IsWordChar(char16_t c) { return c == u'-' || c == u'.' || c == u'/' || IsDigit(c) || c >= u'A'; }

// The range 0x21 to 0x2F runs from "!" to "/", so it includes brackets, comma, dot and minus as
// well as the real operator characters.
bool IsOperatorChar(char16_t c) {
  return (c >= 0x21 && c <= 0x2F) || c == u'<' || c == u'=' || c == u'>' || c == u'|' || c == u'^';
}

// Characters that begin an expression operator.
bool StartsOperator(char16_t c) {
  return c == u'-' || c == u'=' || c == u'!' || c == u'>' || c == u'<' || c == u'&' || c == u'^' || c == u'|' ||
         c == u'#';
}

// Needs position <= end; the unsigned subtraction would otherwise wrap and let the comparison read
// past the text.
bool Matches(const char16_t* text, std::uint32_t position, std::uint32_t end, std::u16string_view word) {
  return end - position >= word.size() && std::equal(word.begin(), word.end(), text + position);
}

}  // namespace

// `text` is changed only once the file has been opened, found small enough and read.
bool ReadSignalScriptFile(std::u16string_view path, std::uint32_t workBufferBytes, std::u16string& text) {
  platform::ReadOnlyFile file;
  if (!file.Open(path)) return false;
  // With a work buffer of 300 bytes, a file of up to 100 bytes is accepted. The limit also keeps
  // the size within 32 bits, which the casts below rely on.
  const std::uint64_t size = file.Size();
  // The text (two bytes a character) and the raw bytes behind it.
  if (3 * size > workBufferBytes) return false;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::uint64_t offset = 0;
  while (offset < size) {
    const std::uint32_t got =
        file.ReadAt(offset, bytes.data() + offset, static_cast<std::uint32_t>(size - offset));
    // A read that yields nothing ends the loop instead of repeating forever. The resize below then
    // drops the unread tail, and the function still succeeds with what it got.
    if (got == 0) break;
    offset += got;
  }
  bytes.resize(static_cast<std::size_t>(offset));
  file.Close();
  text = platform::FromWindows1251(bytes);
  // Works in place through a pointer, so the string keeps its length.
  StripCComments(text.data(), static_cast<std::uint32_t>(text.size()));
  return true;
}

// `header` is written only when a script is found, so a caller's earlier value survives a failed
// search.
bool FindScriptHeader(const char16_t* text, std::uint32_t length, std::uint32_t from, ScriptHeader& header) {
  std::uint32_t start = from;
  std::uint32_t end = length;
  if (!FindBlock(text, length, kScriptKeyword, kNoBrackets, false, start, end)) return false;
  ScriptHeader found;
  found.position = start;
  const std::uint32_t afterKeyword = start + static_cast<std::uint32_t>(kScriptKeyword.size());
  // Searching behind this keyword keeps it from finding itself. The result is relative to that
  // point: with afterKeyword at 106 and a hit at 50, the script ends at 156. The last script runs
  // to the end of the text.
  const std::int32_t next = FindSubstring(text + afterKeyword, kScriptKeyword, length - afterKeyword);
  found.scriptEnd = next < 0 ? length : afterKeyword + static_cast<std::uint32_t>(next);

  std::uint32_t nameStart = afterKeyword;
  SkipParam(text, length, 0, nameStart, length);
  // The name is looked for on this line only, so a header without one does not take its name from
  // the script body.
  const std::uint32_t lineEnd = FindLineEnd(text, nameStart, length);
  std::uint32_t valueEnd = lineEnd;
  std::uint32_t valueLength = 0;
  if (GetStrParam(text, nameStart, valueEnd, valueLength)) {
    found.nameStart = nameStart;
    found.nameLength = valueLength;
  } else {
    found.nameStart = nameStart;
    // A script without a name still counts as found; its length of 0 marks it.
    found.nameLength = 0;
  }
  found.nameEnd = valueEnd;
  header = found;
  return true;
}

std::uint32_t ScriptHeaderSearchStart(const char16_t* text, std::uint32_t length) {
  constexpr std::u16string_view kSimis = u"SIMISA";
  // The length is tested first, because the view would otherwise reach beyond a short text.
  const bool simis = length >= kSimis.size() && std::u16string_view(text, kSimis.size()) == kSimis;
  return simis ? kScriptHeaderSearchStart : 0;
}

std::span<const ScriptConstant> ScriptConstants() { return kConstants; }

namespace {

// What replacing the constants one after the other, each everywhere, leaves
// at a position: the constant that ends up replaced there and the length of
// text its replacement covers.
struct ConstantAt {
  const ScriptConstant* constant = nullptr;
  std::uint32_t length = 0;
};

// Among the constants before limit in table order. A name matches where it
// stands, or, for the aspects that end in a digit, where its text without the
// digit is followed by an earlier constant whose value begins with that digit
// ("SIGASP_APPROACH_SIGASP_STOP_AND_PROCEED" reads SIGASP_APPROACH_1 once the
// first name is replaced). No two names overlap otherwise, so the first match
// in table order is the one the replacements in turn would make.
ConstantAt ConstantMatchAt(const char16_t* text, std::uint32_t position, std::uint32_t end, std::size_t limit) {
  // Whole names go first, in table order, which is how "SIGASP_STOP_AND_PROCEED" wins over
  // "SIGASP_STOP".
  for (std::size_t k = 0; k < limit; ++k) {
    if (Matches(text, position, end, kConstants[k].name)) return {&kConstants[k], static_cast<std::uint32_t>(kConstants[k].name.size())};
  }
  for (std::size_t k = 0; k < limit; ++k) {
    const std::u16string_view name = kConstants[k].name;
    const char16_t digit = name.back();
    if (!IsDigit(digit)) continue;
    const std::u16string_view stem = name.substr(0, name.size() - 1);
    if (!Matches(text, position, end, stem)) continue;
    const auto stemEnd = position + static_cast<std::uint32_t>(stem.size());
    // Only constants before k are allowed, since only those would already have been replaced when
    // k's turn came. The shrinking limit also ends the recursion.
    const ConstantAt behind = ConstantMatchAt(text, stemEnd, end, k);
    if (behind.constant && !behind.constant->value.empty() && behind.constant->value[0] == digit) {
      // Covers the stem and everything behind it that was replaced.
      // "SIGASP_CLEAR_SIGASP_RESTRICTING" reads as SIGASP_CLEAR_2, because RESTRICTING is 2, and
      // covers 13 + 18 = 31 characters.
      return {&kConstants[k], static_cast<std::uint32_t>(stem.size()) + behind.length};
    }
  }
  return {};
}

}  // namespace

// Replaces in place and keeps the length, so positions found in the text stay valid.
// "SIGASP_CLEAR_1" becomes "6" and 13 blanks. No word boundary is asked for, which is what lets
// "SIGFEAT_USER2" match and keep its digit.
void ReplaceScriptConstants(char16_t* text, std::uint32_t length) {
  // Every name begins with "S" or "B".
  for (std::uint32_t i = 0; i < length;) {
    const ConstantAt found =
        text[i] == u'S' || text[i] == u'B' ? ConstantMatchAt(text, i, length, kConstants.size()) : ConstantAt{};
    if (!found.constant) {
      ++i;
      continue;
    }
    const std::u16string_view value = found.constant->value;
    // Blanks must be written before the value, which would otherwise be wiped. This relies on no
    // value being longer than the text it replaces.
    std::fill(text + i, text + i + found.length, u' ');
    std::copy(value.begin(), value.end(), text + i);
    i += found.length;
  }
}

std::span<const ScriptOperator> ScriptOperators() { return kOperators; }

// The code must be that of a table entry: codes start at 1, so a zero would index before the
// array.
const ScriptOperator& ScriptOperatorByCode(ScriptOperatorCode code) { return kOperators[code - 1]; }

std::span<const ScriptBuiltinName> ScriptBuiltinNames() { return kBuiltins; }

// The comparison is exact, so case matters. An unknown name gives kBuiltinNone.
std::uint32_t FindScriptBuiltin(std::u16string_view name) {
  for (const ScriptBuiltinName& builtin : kBuiltins) {
    if (builtin.name == name) return builtin.number;
  }
  return kBuiltinNone;
}

// Skips to the first word character or bracket, then takes the whole word or bracketed part. A
// minus is a word character, so "  = -1;" gives position 4 and length 2. Position and length are
// left alone on failure, including a bracket that is never closed.
bool ScanOperand(const char16_t* text, std::uint32_t& position, std::uint32_t end, std::uint32_t& length) {
  std::uint32_t start = position;
  while (start < end && !IsWordChar(text[start]) && text[start] != u'(') ++start;
  if (start >= end) return false;
  std::uint32_t stop = start + 1;
  if (text[start] == u'(') {
    if (!FindMatchingBracket(text, end, stop)) return false;
  } else {
    while (stop < end && IsWordChar(text[stop])) ++stop;
  }
  position = start;
  length = stop - start;
  return true;
}

// Takes the whole run of operator characters without checking that it is a known operator. In "a
// ==# b" it sets position 2 and length 3.
bool ScanOperator(const char16_t* text, std::uint32_t& position, std::uint32_t end, std::uint32_t& length) {
  std::uint32_t start = position;
  while (start < end && !IsOperatorChar(text[start])) ++start;
  if (start >= end) return false;
  std::uint32_t stop = start;
  while (stop < end && IsOperatorChar(text[stop])) ++stop;
  position = start;
  length = stop - start;
  return true;
}

namespace {

// The ";" or "}" that ends the statement begun at start, or end.
std::uint32_t ScanStatementEnd(const char16_t* text, std::uint32_t start, std::uint32_t end) {
  // Counts the blocks opened since start; semicolons inside them do not end the statement.
  std::uint32_t depth = 0;
  for (std::uint32_t k = start; k < end; ++k) {
    const char16_t c = text[k];
    if (c == u';') {
      if (depth == 0) return k;
    } else if (c == u'{') {
      ++depth;
    } else if (c == u'}') {
      // At depth 1 this closes the statement's own block, and at depth 0 it belongs to the block
      // around it. In "{ a; { b; } }" the first "}" only lowers the depth from 2 to 1, and the
      // second is returned.
      if (depth < 2) return k;
      --depth;
    }
  }
  return end;
}

}  // namespace

// `end` goes in as the search limit and comes back as the index of the closing ";" or "}". It is
// unchanged when false is returned.
bool FindStatementEnd(const char16_t* text, std::uint32_t start, std::uint32_t& end, bool elseFlag) {
  std::uint32_t found = ScanStatementEnd(text, start, end);
  if (found >= end) return false;
  // A chain of "else" parts, each taken whole only when its own end is found.
  while (elseFlag) {
    std::uint32_t next = found + 1;
    while (next < end && IsBlank(text[next])) ++next;
    if (!Matches(text, next, end, u"else")) break;
    const std::uint32_t elseEnd = ScanStatementEnd(text, next, end);
    // An "else" whose end is missing is left out, and the statement closes at the last end that
    // was found.
    if (elseEnd >= end) break;
    found = elseEnd;
  }
  end = found;
  return true;
}

// False means the end of the text or a character that begins no token, such as ";". An unclosed
// bracket or an unknown operator throws ScriptSyntaxError with the token's start. Position and
// token change only on success.
bool LexScriptToken(const char16_t* text, std::uint32_t& position, std::uint32_t end, ScriptToken& token,
                    ScriptToken* previous) {
  std::uint32_t p = position;
  while (p < end && IsBlank(text[p])) ++p;
  if (p >= end) return false;
  ScriptToken found;
  found.start = p;
  const char16_t first = text[p];
  std::uint32_t next = p;
  // Takes digits and dots as they come, so "1.2.3" is one token. A sign is not part of it: "-1"
  // gives an operator and then a number.
  if (IsDigit(first) || first == u'.') {
    while (next < end && (IsDigit(text[next]) || text[next] == u'.')) ++next;
    found.kind = kTokenNumber;
    found.end = next;
    found.length = next - p;
  } else if (IsLetter(first) || first == u'_') {
    while (next < end && (IsLetter(text[next]) || IsDigit(text[next]) || text[next] == u'_')) ++next;
    // For a call the length covers the name alone, while `end` lies behind the arguments.
    found.length = next - p;
    // Looks past blanks for a bracket, so "state (1)" is a call. The lookahead has its own
    // variable because an identifier must end right after its name.
    std::uint32_t bracket = next;
    while (bracket < end && IsBlank(text[bracket])) ++bracket;
    if (bracket < end && text[bracket] == u'(') {
      std::uint32_t close = bracket + 1;
      if (!FindMatchingBracket(text, end, close)) throw ScriptSyntaxError{p};
      found.kind = kTokenCall;
      found.argumentStart = bracket + 1;
      found.argumentEnd = close;
      next = close;
    } else {
      found.kind = kTokenIdentifier;
    }
    found.end = next;
  } else if (first == u'(') {
    next = p + 1;
    if (!FindMatchingBracket(text, end, next)) throw ScriptSyntaxError{p};
    found.kind = kTokenGroup;
    found.end = next;
    found.length = next - p;
  } else if (StartsOperator(first)) {
    const ScriptOperator* match = nullptr;
    // Longest first, because shorter operators begin longer ones: "<=#" must not be read as "<" or
    // "<=". In "==-1" no operator of three characters fits, so "==" is taken and the minus is left
    // for the next token.
    for (std::size_t size = 3; size >= 1 && !match; --size) {
      for (const ScriptOperator& op : kOperators) {
        if (op.text.size() == size && Matches(text, p, end, op.text)) {
          match = &op;
          break;
        }
      }
    }
    if (!match) throw ScriptSyntaxError{p};  // "&" or "|" alone
    found.kind = kTokenOperator;
    found.length = static_cast<std::uint32_t>(match->text.size());
    found.end = p + found.length;
    found.precedenceClass = match->precedenceClass;
    found.operatorCode = match->code;
    found.infix = match->infix ? 1 : 0;
    next = found.end;
  } else {
    return false;
  }
  found.previous = previous;
  token = found;
  // The list links the caller's own token objects, so each must stay at its address for as long as
  // the list is used.
  if (previous) previous->next = &token;
  position = next;
  return true;
}
