// The signal-script language as the system accepts it: reading a script file
// (8-bit text, comments stripped), finding its SCRIPT headers, the named
// constants, the operator and built-in tables, and the four scanners the
// compiler is built on (statement words, operator runs, statement ends and
// expression tokens).
//
// All positions are character indices into the text given; a blank is a code
// unit of 0x20 or less. Keywords, constants, built-ins and declared names are
// matched with case.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Thrown by the scanners and the compiler when a script breaks a rule of the
// language or a limit of the compiler; the script concerned does not compile.
struct ScriptSyntaxError {
  std::uint32_t position = 0;  // where in the text, or 0
};

// Reads a script file as 8-bit text in the users' code page, one character a
// byte, and blanks its comments (a "/*QEL#" comment keeps its body). False
// when the file does not open, or when three times its size in bytes exceeds
// workBufferBytes (the compiler's room for the text and its scratch).
bool ReadSignalScriptFile(std::u16string_view path, std::uint32_t workBufferBytes, std::u16string& text);

// One "SCRIPT" header and the extent of its script.
struct ScriptHeader {
  std::uint32_t position = 0;    // of the word SCRIPT
  std::uint32_t nameStart = 0;   // the name as written (inside its quotes when quoted)
  std::uint32_t nameLength = 0;
  std::uint32_t nameEnd = 0;     // behind the name (behind the closing quote)
  std::uint32_t scriptEnd = 0;   // the next "SCRIPT" anywhere behind this header, or the text's end
  // The body starts two characters behind the name (past CR LF when the name
  // ends the header line) and runs to scriptEnd; empty when that lies behind.
  std::uint32_t BodyStart() const { return nameEnd + 2; }
  std::uint32_t BodyLength() const { return scriptEnd > BodyStart() ? scriptEnd - BodyStart() : 0; }
};

// The first header at a word start at or after from. A header without a
// name on its line gets an empty name.
bool FindScriptHeader(const char16_t* text, std::uint32_t length, std::uint32_t from, ScriptHeader& header);
// A file with the SIMIS header is searched from character 32, so its header
// line never holds a script; a plain text file from its first character.
inline constexpr std::uint32_t kScriptHeaderSearchStart = 32;
std::uint32_t ScriptHeaderSearchStart(const char16_t* text, std::uint32_t length);

// Named constants replaced in a body before it is read, in this order.
struct ScriptConstant {
  std::u16string_view name;
  std::u16string_view value;  // decimal digits; SIGFEAT_USER has none
};
std::span<const ScriptConstant> ScriptConstants();

// Replaces every occurrence (also inside longer words) by the value padded
// with blanks to the name's length, so that no position moves.
void ReplaceScriptConstants(char16_t* text, std::uint32_t length);

enum ScriptOperatorCode : std::uint32_t {
  kOperatorEqualInt = 1,         // "==#"
  kOperatorLessInt = 2,          // "<#"
  kOperatorLessEqualInt = 3,     // "<=#"
  kOperatorGreaterInt = 4,       // ">#"
  kOperatorGreaterEqualInt = 5,  // ">=#"
  kOperatorNotEqualInt = 6,      // "!=#"
  kOperatorAnd = 7,              // "&&"
  kOperatorOr = 8,               // "||"
  kOperatorXor = 9,              // "^"
  kOperatorAssign = 10,          // "="
  kOperatorNegate = 11,          // "-", prefix
  kOperatorNot = 12,             // "!", prefix
  kOperatorEqual = 13,           // "=="
  kOperatorLess = 14,            // "<"
  kOperatorLessEqual = 15,       // "<="
  kOperatorGreater = 16,         // ">"
  kOperatorGreaterEqual = 17,    // ">="
  kOperatorNotEqual = 18,        // "!="
  kOperatorRound = 19,           // "#", prefix
};

struct ScriptOperator {
  std::u16string_view text;
  ScriptOperatorCode code;
  std::uint32_t precedenceClass;  // 0 assignment, 1 logical, 2 comparison, 3 prefix
  bool infix;
  std::u16string_view mnemonic;  // the instruction it compiles to; empty for "="
};

// Every operator, in code order.
std::span<const ScriptOperator> ScriptOperators();
const ScriptOperator& ScriptOperatorByCode(ScriptOperatorCode code);

struct ScriptBuiltinName {
  std::u16string_view name;
  std::uint32_t number;  // ScriptBuiltin of the code format
};
std::span<const ScriptBuiltinName> ScriptBuiltinNames();
// The number of an external name: its built-in's, or 0 for any other name.
std::uint32_t FindScriptBuiltin(std::u16string_view name);

enum ScriptTokenKind : std::uint32_t {
  kTokenNumber = 1,
  kTokenCall = 2,
  kTokenIdentifier = 3,
  kTokenGroup = 4,
  kTokenOperator = 5,
};

// One expression token, in a doubly linked list in source order.
struct ScriptToken {
  std::uint32_t kind = 0;
  std::uint32_t start = 0;   // a call: of its name; a group: of its "("
  std::uint32_t end = 0;     // just behind the token (a call: behind its ")")
  std::uint32_t length = 0;  // number, identifier, call name or operator; a group: with both brackets
  std::uint32_t precedenceClass = 0;  // operators only
  std::uint32_t operatorCode = 0;     // operators only
  std::uint32_t argumentStart = 0;    // a call: just behind its "("
  std::uint32_t argumentEnd = 0;      // a call: just behind its ")"
  std::uint8_t infix = 0;             // operators that take a left operand
  ScriptToken* next = nullptr;
  ScriptToken* previous = nullptr;
};

// Statement-level word scanner. From position, passes over everything that
// is neither a word character ("-", ".", "/", digits, and every unit from
// "A" up, which includes "_", "^", "{", "|" and "}") nor "(". A "(" starts a
// group running to its matching ")"; anything else starts a run of word
// characters. position becomes the start, length the characters. False when
// end is reached first or a group is not closed before end.
bool ScanOperand(const char16_t* text, std::uint32_t& position, std::uint32_t end, std::uint32_t& length);

// From position, to the first operator character ("!" to "/", "<", "=",
// ">", "|", "^"; not ";"): position becomes it and length the run of
// operator characters behind it. False when there is none before end.
bool ScanOperator(const char16_t* text, std::uint32_t& position, std::uint32_t end, std::uint32_t& length);

// The end of the statement that begins at start: ";" outside braces, or the
// "}" closing a braced block begun at start (or a stray one), searched in
// [start, end). On success end is that ";" or "}". With elseFlag, a
// following "else" statement is taken into it, recursively. False, end
// untouched, when there is no end.
bool FindStatementEnd(const char16_t* text, std::uint32_t start, std::uint32_t& end, bool elseFlag);

// Reads the next expression token in [position, end): a number (digits and
// "."), a name (a call when "(" follows after blanks, else an identifier), a
// group, or an operator, longest first. The token is linked behind previous
// and position moves behind it. False, no token, at end or at any other
// character. Throws ScriptSyntaxError for an unclosed call or group (at its
// start) and for "&" or "|" alone.
bool LexScriptToken(const char16_t* text, std::uint32_t& position, std::uint32_t end, ScriptToken& token,
                    ScriptToken* previous);
