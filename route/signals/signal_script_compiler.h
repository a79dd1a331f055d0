// The signal-script compiler: finds the scripts of a script file, attaches
// each to the signal type of its name and compiles it in two stages, the
// statements into an assembler text (one instruction a line, registers,
// names and labels) and that text into the word code of signal_script_code.h.
// Errors go to the load report hook; a script that fails leaves its type
// with an empty record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "route/signals/signal_script_language.h"

struct SignalType;

// The room a script file may take: three bytes for each byte of the file
// (the text, two bytes a character, and the raw bytes behind it). The route
// loader's read buffer is 10,000,000 bytes.
inline constexpr std::uint32_t kSignalScriptWorkBufferBytes = 10'000'000;

// Limits of one script; reaching one makes the script fail to compile.
inline constexpr std::uint32_t kMaxScriptVariables = 64;
inline constexpr std::uint32_t kMaxScriptNameLength = 63;  // declared names and labels
inline constexpr std::uint32_t kMaxScriptLabels = 1024;
inline constexpr std::uint32_t kMaxScriptJumps = 2048;
inline constexpr std::uint32_t kMaxScriptCodeWords = 32768;
inline constexpr std::uint32_t kMaxScriptAssemblerChars = 4u << 20;
// Deeper "if" nesting needs more than kMaxScriptLabels labels anyway.
inline constexpr std::uint32_t kMaxScriptIfDepth = kMaxScriptLabels / 2;
// Groups and argument lists inside one another.
inline constexpr std::uint32_t kMaxScriptExpressionNesting = 256;
// The script's name as read from its header, terminated (the word scratch).
inline constexpr std::uint32_t kScriptWordScratchChars = 2048;

// One declared name; its index in the table is its variable index.
struct ScriptVariable {
  std::u16string name;  // up to kMaxScriptNameLength characters
  std::uint32_t external = 0;
  std::uint32_t builtinNumber = 0;  // for an external name; 0 when it is no built-in
};
using ScriptVariableTable = std::vector<ScriptVariable>;

struct ScriptLabel {
  std::u16string name;  // cleared once a jump is bound to it
  std::uint32_t wordPosition = 0;
};

// Lines ending in CR LF; appending beyond kMaxScriptAssemblerChars fails
// the script.
struct AssemblerText {
  std::u16string text;
  void Append(std::u16string_view part);
};

// Compiles every script of one file into the types of signalTypes.
void LoadSignalScripts(std::u16string_view path, std::uint32_t workBufferBytes = kSignalScriptWorkBufferBytes);

// One script body (constants are replaced in place): its statements, then
// its assembly into type.script, which is created when the type has none.
// The assembler text goes to assemblerText when given, as far as it was
// written also on failure. Throws ScriptSyntaxError; type.script is then as
// it was.
void CompileSignalScript(char16_t* body, std::uint32_t length, SignalType& type,
                         std::u16string* assemblerText = nullptr);

// Appends the code of every statement of the text, declaring its names in
// the table; the parts of an "if" are compiled one depth deeper.
void CompileScriptStatements(ScriptVariableTable& variables, char16_t* text, std::uint32_t length,
                             AssemblerText& assembler, std::uint32_t depth);

// The code that leaves the expression's value in register reg; false, with
// nothing appended, when the text holds no token.
bool CompileExpression(const char16_t* text, std::uint32_t length, AssemblerText& assembler, std::uint32_t reg,
                       std::uint32_t nesting = 0);

// The code of the tokens first through last.
void GenerateExpressionCode(const char16_t* text, AssemblerText& assembler, std::uint32_t reg,
                            const ScriptToken* first, const ScriptToken* last, std::uint32_t nesting);

// "AX" for 0 up to "HX" for 7; any other register fails the script.
void AppendRegisterName(std::uint32_t reg, AssemblerText& assembler);
void AppendTokenText(const char16_t* text, const ScriptToken& token, AssemblerText& assembler);

// Turns the assembler text into code words and stores them, with one 0.0
// variable for each declared name, in type.script.
void AssembleScript(const ScriptVariableTable& variables, std::u16string_view assembler, SignalType& type);

// Encodes the operand at the start of text (blanks skipped) into kind and
// value; lineLength is what remains of the line before its LF. Returns the
// characters consumed with the "," or CR behind the operand. An unknown name
// is reported (49) and fails the script.
std::uint32_t ParseAsmOperand(const ScriptVariableTable& variables, const char16_t* text, std::uint32_t lineLength,
                              std::uint32_t (&operand)[2]);
