// The signal-script compiler: statements to assembler text, assembler text to
// code words.
#include "route/signals/signal_script_compiler.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <memory>
#include <string>

#include "platform/numbers.h"
#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_tokenizer.h"
#include "route/msts/string_utils.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_script_code.h"

namespace {

constexpr std::uint32_t kReportScriptFile = 46;      // path, 0
constexpr std::uint32_t kReportScriptFailed = 47;    // type name (or path), line
constexpr std::uint32_t kReportNoSignalType = 48;    // path, script name
constexpr std::uint32_t kReportUnknownOperand = 49;  // operand name, 0
constexpr std::uint32_t kReportScriptTwice = 59;     // type name, 0

// AssembleScript splits lines at the LF and cuts labels and operands at the CR, so both characters
// matter.
constexpr std::u16string_view kLineEnd = u"\r\n";

// The digits are ASCII, so copying them character by character is a valid widening to UTF-16.
std::u16string DecimalText(std::uint32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// Adds the entry unnamed; the "float" branch fills in the name later. The position serves only the
// error.
void AddVariable(ScriptVariableTable& variables, std::uint32_t external, std::uint32_t position) {
  if (variables.size() >= kMaxScriptVariables) throw ScriptSyntaxError{position};
  ScriptVariable& added = variables.emplace_back();
  added.external = external;
}

// Every operator of the lowest class among first..last, in order (empty when
// the range holds none); count gets the number of tokens.
std::vector<const ScriptToken*> LowestClassOperators(const ScriptToken* first, const ScriptToken* last,
                                                     std::uint32_t& count) {
  // 4 lies above the operator classes 1 to 3 and stands for "no operator seen". The lowest class
  // binds loosest, so it is where an expression is split first.
  std::uint32_t lowest = 4;
  count = 0;
  for (const ScriptToken* t = first;; t = t->next) {
    ++count;
    if (t->kind == kTokenOperator) lowest = std::min(lowest, t->precedenceClass);
    // The range includes last, and last->next may be a token of the surrounding expression, so the
    // walk ends by comparing addresses and not by a null link. The last token must therefore be
    // reachable from the first.
    if (t == last) break;
  }
  std::vector<const ScriptToken*> operators;
  if (lowest == 4) return operators;
  for (const ScriptToken* t = first;; t = t->next) {
    if (t->kind == kTokenOperator && t->precedenceClass == lowest) operators.push_back(t);
    if (t == last) break;
  }
  return operators;
}

void AppendLine(AssemblerText& assembler, std::u16string_view mnemonic, std::uint32_t reg) {
  assembler.Append(mnemonic);
  assembler.Append(u" ");
  AppendRegisterName(reg, assembler);
  assembler.Append(kLineEnd);
}

// A number, an identifier, a call or a group.
void GenerateOperandCode(const char16_t* text, AssemblerText& assembler, std::uint32_t reg, const ScriptToken& token,
                         std::uint32_t nesting) {
  switch (token.kind) {
    case kTokenNumber:
    case kTokenIdentifier:
      // The token is copied as it was written. Whether a name is declared shows only in
      // ParseAsmOperand, so an undeclared name passes here and fails the script at assembly.
      assembler.Append(u"MOV ");
      AppendRegisterName(reg, assembler);
      assembler.Append(u",");
      AppendTokenText(text, token, assembler);
      assembler.Append(kLineEnd);
      return;
    case kTokenGroup:
      // Start plus one and length minus two drop the brackets: "(a)" at 0 with length 3 becomes
      // one character at 1. The inner text is lexed afresh and leaves its value in the same
      // register.
      CompileExpression(text + token.start + 1, token.length - 2, assembler, reg, nesting + 1);
      return;
    case kTokenCall: {
      // The argument range ends behind the ")", which ends the last piece's
      // expression; commas split it also inside nested brackets.
      std::uint32_t pieceStart = token.argumentStart;
      for (std::uint32_t k = token.argumentStart; k < token.argumentEnd; ++k) {
        if (text[k] != u',') continue;
        // The arguments share one register, so a value has to be pushed before the next piece
        // overwrites it. "(a,b)" in register 0 gives MOV AX,a, PUSH AX, MOV AX,b, PUSH AX and then
        // the call.
        CompileExpression(text + pieceStart, k - pieceStart, assembler, reg, nesting + 1);
        AppendLine(assembler, u"PUSH", reg);
        pieceStart = k + 1;
      }
      // An empty last piece appends nothing and returns false, so a call with empty brackets
      // pushes no argument.
      if (CompileExpression(text + pieceStart, token.argumentEnd - pieceStart, assembler, reg, nesting + 1)) {
        AppendLine(assembler, u"PUSH", reg);
      }
      assembler.Append(u"CALL ");
      AppendTokenText(text, token, assembler);
      assembler.Append(u",");
      AppendRegisterName(reg, assembler);
      assembler.Append(kLineEnd);
      return;
    }
    default:
      throw ScriptSyntaxError{token.start};
  }
}

}  // namespace

void AssemblerText::Append(std::u16string_view part) {
  // Written as a subtraction so that the sum cannot overflow. It does not wrap either, because
  // this check keeps the text within the limit at each append.
  if (part.size() > kMaxScriptAssemblerChars - text.size()) throw ScriptSyntaxError{0};
  text.append(part);
}

void AppendRegisterName(std::uint32_t reg, AssemblerText& assembler) {
  // This is also what bounds how deep right-hand operands may go: they are computed in reg + 1,
  // and the step from HX (7) to 8 ends here.
  if (reg >= kScriptRegisterCount) throw ScriptSyntaxError{0};
  const char16_t name[2] = {static_cast<char16_t>(u'A' + reg), u'X'};
  assembler.Append(std::u16string_view(name, 2));
}

void AppendTokenText(const char16_t* text, const ScriptToken& token, AssemblerText& assembler) {
  assembler.Append(std::u16string_view(text + token.start, token.length));
}

bool CompileExpression(const char16_t* text, std::uint32_t length, AssemblerText& assembler, std::uint32_t reg,
                       std::uint32_t nesting) {
  // Only groups and call arguments raise nesting. The check keeps bracketed input from recursing
  // without bound, which the register limit would not do, since a group keeps its register.
  if (nesting > kMaxScriptExpressionNesting) throw ScriptSyntaxError{0};
  std::deque<ScriptToken> tokens;  // stable addresses for the links
  std::uint32_t position = 0;
  ScriptToken* previous = nullptr;
  for (;;) {
    // The token is made before it is read, because its address must be final when the lexer links
    // it to the previous one. When nothing is left to read, the unused token is taken off again.
    ScriptToken& token = tokens.emplace_back();
    if (!LexScriptToken(text, position, length, token, previous)) {
      tokens.pop_back();
      break;
    }
    previous = &token;
  }
  // Nothing has been appended at this point. The call branch relies on the false to leave out its
  // PUSH.
  if (tokens.empty()) return false;
  GenerateExpressionCode(text, assembler, reg, &tokens.front(), &tokens.back(), nesting);
  return true;
}

void GenerateExpressionCode(const char16_t* text, AssemblerText& assembler, std::uint32_t reg,
                            const ScriptToken* first, const ScriptToken* last, std::uint32_t nesting) {
  std::uint32_t count = 0;
  // The expression is split at all operators of its loosest class and worked from left to right:
  // reg holds the running result and reg + 1 the next right-hand value. With infix operators of
  // one class, "a op1 b op2 c" in register 0 becomes MOV AX,a, MOV BX,b, op1 AX,BX, MOV BX,c, op2
  // AX,BX. Tighter operators stay inside the operand ranges and are split by the recursion.
  const std::vector<const ScriptToken*> operators = LowestClassOperators(first, last, count);
  if (operators.empty()) {
    // A second token is ignored: "a + b" is read as the tokens a and none.
    if (count >= 3) throw ScriptSyntaxError{first->start};
    GenerateOperandCode(text, assembler, reg, *first, nesting);
    return;
  }
  if (count == 1) throw ScriptSyntaxError{first->start};

  const ScriptToken* head = operators.front();
  // The list holds operators of a single class, so the class of the first one serves the whole
  // loop below.
  const std::uint32_t precedenceClass = head->precedenceClass;
  // Classes 1 and 2 are infix: the first operator takes what stands before
  // it. A prefix operator ignores it ("a - b" is -b), and "=" stores into
  // the identifier before it.
  if (head->infix && head->operatorCode != kOperatorAssign) {
    // An infix operator at the front has no left-hand value; past this check, head->previous is a
    // token within the range.
    if (head == first) throw ScriptSyntaxError{head->start};
    GenerateExpressionCode(text, assembler, reg, first, head->previous, nesting);
  }
  for (std::size_t i = 0; i < operators.size(); ++i) {
    const ScriptToken* op = operators[i];
    const ScriptToken* rightLast = i + 1 < operators.size() ? operators[i + 1]->previous : last;
    // The second test catches two neighbouring operators of the same class. There op->next lies
    // beyond rightLast, and a walk from it would never meet its end.
    if (op == last || op == rightLast) throw ScriptSyntaxError{op->start};  // nothing behind it
    // Using reg + 1 keeps the running result in reg intact while the right side is computed.
    GenerateExpressionCode(text, assembler, reg + 1, op->next, rightLast, nesting);
    const ScriptOperator& info = ScriptOperatorByCode(static_cast<ScriptOperatorCode>(op->operatorCode));
    if (op->operatorCode == kOperatorAssign) {
      // The target is used as a name and is not evaluated, so its old value is not loaded. "state
      // = 1" in register 0 gives MOV BX,1 and MOV state,BX.
      const ScriptToken* target = op->previous;
      if (!target || target->kind != kTokenIdentifier) throw ScriptSyntaxError{op->start};
      assembler.Append(u"MOV ");
      AppendTokenText(text, *target, assembler);
      assembler.Append(u",");
      AppendRegisterName(reg + 1, assembler);
      assembler.Append(kLineEnd);
    } else if (precedenceClass == 3) {
      // A prefix operator works in place on its operand's register, and the result is then moved
      // down to where the caller expects it: "-b" in register 0 loads b into BX, changes BX and
      // copies it to AX.
      AppendLine(assembler, info.mnemonic, reg + 1);
      assembler.Append(u"MOV ");
      AppendRegisterName(reg, assembler);
      assembler.Append(u",");
      AppendRegisterName(reg + 1, assembler);
      assembler.Append(kLineEnd);
    } else {
      // The running result is the first operand and also takes the result, so the next operator of
      // the loop can go on from reg.
      assembler.Append(info.mnemonic);
      assembler.Append(u" ");
      AppendRegisterName(reg, assembler);
      assembler.Append(u",");
      AppendRegisterName(reg + 1, assembler);
      assembler.Append(kLineEnd);
    }
  }
}

void CompileScriptStatements(ScriptVariableTable& variables, char16_t* text, std::uint32_t length,
                             AssemblerText& assembler, std::uint32_t depth) {
  // This has to come before the scan, which reads names and numbers from the rewritten text. The
  // parts of an "if" pass through it again in their own calls.
  ReplaceScriptConstants(text, length);
  bool externPending = false;  // "extern" made the entry that the next "float" names
  std::uint32_t position = 0;
  std::uint32_t wordLength = 0;
  while (ScanOperand(text, position, length, wordLength)) {
    const std::u16string_view word(text + position, wordLength);
    const std::uint32_t wordEnd = position + wordLength;
    // The flag holds for just the next word. In "extern float state" the "float" names the entry
    // that "extern" made, so one entry results; with another word between them, "float" adds an
    // entry of its own.
    const bool afterExtern = externPending;
    externPending = false;

    if (word == u"extern") {
      AddVariable(variables, 1, position);
      externPending = true;
      position = wordEnd;
    } else if (word == u"float") {
      if (!afterExtern) AddVariable(variables, 0, position);
      std::uint32_t nameStart = wordEnd;
      std::uint32_t nameLength = 0;
      if (!ScanOperand(text, nameStart, length, nameLength)) throw ScriptSyntaxError{position};
      if (nameLength > kMaxScriptNameLength) throw ScriptSyntaxError{nameStart};
      ScriptVariable& declared = variables.back();
      declared.name.assign(text + nameStart, nameLength);
      if (declared.external) declared.builtinNumber = FindScriptBuiltin(declared.name);
      const std::uint32_t nameEnd = nameStart + nameLength;
      std::uint32_t declarationEnd = length;
      // The end is set back to the text's length because a failed search gives no usable end; the
      // declaration then runs to the end of the text.
      if (!FindStatementEnd(text, nameEnd, declarationEnd, false)) declarationEnd = length;
      std::uint32_t run = nameEnd;
      std::uint32_t runLength = 0;
      if (ScanOperator(text, run, declarationEnd, runLength)) {
        // The run is classed by its first character: "=-1" and "=(" begin
        // initializers as "=" alone does.
        if (text[run] == u'=') {
          // Only the "=" itself is skipped, not the whole operator run, so that "=-1" keeps its
          // minus sign. "float x = 2;" gives MOV AX,2 and MOV x,AX.
          CompileExpression(text + run + 1, declarationEnd - run - 1, assembler, 0);
          assembler.Append(u"MOV ");
          assembler.Append(std::u16string_view(text + nameStart, nameLength));
          assembler.Append(u",AX\r\n");
        }
        // The words of an initializer are met again as statements.
        position = run + runLength;
      } else {
        position = declarationEnd;
      }
    } else if (word == u"if") {
      if (depth >= kMaxScriptIfDepth) throw ScriptSyntaxError{position};
      std::uint32_t condition = wordEnd;
      std::uint32_t conditionLength = 0;
      if (!ScanOperand(text, condition, length, conditionLength)) throw ScriptSyntaxError{position};
      // The label carries the depth, so "if" statements at the same depth share names;
      // AssembleScript tells them apart by their order. At depth 0 the lines are the condition, JZ
      // if0, the first part, JMP else0, :if0, the else part if there is one, and :else0.
      const std::u16string label = DecimalText(depth);
      // The condition must end up in AX, the register that JZ tests without naming it.
      CompileExpression(text + condition, conditionLength, assembler, 0);
      assembler.Append(u"JZ if");
      assembler.Append(label);
      assembler.Append(kLineEnd);

      const std::uint32_t thenStart = condition + conditionLength;
      std::uint32_t thenEnd = length;
      if (!FindStatementEnd(text, thenStart, thenEnd, false)) throw ScriptSyntaxError{thenStart};
      // thenEnd is the index of the part's last character, hence the + 1: from 10 to 14 are 5
      // characters. The variable table is shared, so names declared inside the part belong to the
      // whole script.
      CompileScriptStatements(variables, text + thenStart, thenEnd + 1 - thenStart, assembler, depth + 1);
      // Written even when no "else" follows; the jump then just leads to the next instruction.
      // Without it, :else would stay unclaimed and a later jump of the same depth would bind to
      // it.
      assembler.Append(u"JMP else");
      assembler.Append(label);
      assembler.Append(kLineEnd);
      assembler.Append(u":if");
      assembler.Append(label);
      assembler.Append(kLineEnd);

      position = thenEnd + 1;
      std::uint32_t next = position;
      while (next < length && IsBlank(text[next])) ++next;
      if (length - next >= 4 && std::u16string_view(text + next, 4) == u"else") {
        const std::uint32_t elseStart = next + 4;
        std::uint32_t elseEnd = length;
        if (!FindStatementEnd(text, elseStart, elseEnd, true)) throw ScriptSyntaxError{elseStart};
        CompileScriptStatements(variables, text + elseStart, elseEnd + 1 - elseStart, assembler, depth + 1);
        position = elseEnd + 1;
      }
      assembler.Append(u":else");
      assembler.Append(label);
      assembler.Append(kLineEnd);
    } else if (word == u"return") {
      // Statements behind a "return" are still compiled, since they may be reached by a jump
      // around it.
      assembler.Append(u"RET\r\n");
      position = wordEnd;
    } else if (wordLength >= 2 && text[position + 1] >= u'A') {
      // Tested on the second character, so that "{" and "}" pass. A brace
      // glued to a word ("{state = 1;}") begins a statement whose first token
      // cannot be read, so it compiles to nothing.
      const std::u16string_view rest(text + position, length - position);
      const std::size_t semicolon = rest.find(u';');
      const std::uint32_t statementEnd =
          semicolon == std::u16string_view::npos ? length : position + static_cast<std::uint32_t>(semicolon) + 1;
      CompileExpression(text + position, statementEnd - position, assembler, 0);
      position = statementEnd;
    } else {
      // One-character words, and words whose second character is below "A", produce no code and
      // are stepped over.
      position = wordEnd;
    }
  }
}

std::uint32_t ParseAsmOperand(const ScriptVariableTable& variables, const char16_t* text, std::uint32_t lineLength,
                              std::uint32_t (&operand)[2]) {
  std::uint32_t start = 0;
  while (start < lineLength && IsBlank(text[start]) && text[start] != u'\r') ++start;
  std::uint32_t separator = start;
  while (separator < lineLength && text[separator] != u',' && text[separator] != u'\r') ++separator;
  std::uint32_t nameEnd = start;
  while (nameEnd < separator && !IsBlank(text[nameEnd])) ++nameEnd;
  // The separator is counted, so the caller's next operand starts right behind it. In "AX,2" with
  // its CR, the first call consumes 3 characters and the second 2, which is the whole line.
  const std::uint32_t consumed = separator < lineLength ? separator + 1 : lineLength;
  const std::u16string_view name(text + start, nameEnd - start);

  // Registers are matched before declared names, so a variable named "AX" to "HX" could not be
  // addressed.
  if (name.size() == 2 && name[1] == u'X' && name[0] >= u'A' && name[0] < u'A' + kScriptRegisterCount) {
    operand[0] = kOperandRegister;
    operand[1] = name[0] - u'A';
    return consumed;
  }
  if (!name.empty() && ((name[0] >= u'0' && name[0] <= u'9') || name[0] == u'-')) {
    const float value = static_cast<float>(platform::ParseDouble(text + start, separator - start));
    operand[0] = kOperandConstant;
    // The word holds the bit pattern of the float, not a converted integer: 1 is stored as
    // 0x3F800000.
    operand[1] = std::bit_cast<std::uint32_t>(value);
    return consumed;
  }
  // The first entry of a name wins if it was declared twice. As this runs after all statements are
  // compiled, a name may be used ahead of its declaration.
  for (std::size_t i = 0; i < variables.size(); ++i) {
    if (variables[i].name != name) continue;
    if (variables[i].external) {
      operand[0] = kOperandBuiltin;
      operand[1] = variables[i].builtinNumber;
    } else {
      operand[0] = kOperandLocal;
      // External names take up indices too: after "extern float state; float x;" the index of x is
      // 1.
      operand[1] = static_cast<std::uint32_t>(i);
    }
    return consumed;
  }
  // Reported here because the exception carries no name. LoadSignalScripts then also reports the
  // script itself as failed.
  ReportError(kReportUnknownOperand, name, 0);
  throw ScriptSyntaxError{0};
}

void AssembleScript(const ScriptVariableTable& variables, std::u16string_view assembler, SignalType& type) {
  // The label is a view into the assembler text, which must outlive the binding loop. ScriptLabel
  // owns its name instead, because binding clears it.
  struct Jump {
    std::uint32_t wordPosition;
    std::u16string_view label;
  };
  std::vector<std::uint32_t> words;
  std::vector<ScriptLabel> labels;
  std::vector<Jump> jumps;
  auto emit = [&](std::uint32_t word) {
    if (words.size() >= kMaxScriptCodeWords) throw ScriptSyntaxError{0};
    words.push_back(word);
  };

  const char16_t* text = assembler.data();
  const std::uint32_t length = static_cast<std::uint32_t>(assembler.size());
  for (std::uint32_t line = 0; line < length;) {
    const std::size_t lf = assembler.find(u'\n', line);
    const std::uint32_t lineEnd = lf == std::u16string_view::npos ? length : static_cast<std::uint32_t>(lf);
    const std::u16string_view content = assembler.substr(line, lineEnd - line);
    const std::u16string_view body = content.substr(0, std::min(content.find(u'\r'), content.size()));
    if (!content.empty() && content[0] == u':') {
      if (labels.size() >= kMaxScriptLabels || body.size() - 1 > kMaxScriptNameLength) throw ScriptSyntaxError{0};
      // A label takes up no words; it stands for the position of the next instruction, or for the
      // end of the code when none follows.
      labels.push_back({std::u16string(body.substr(1)), static_cast<std::uint32_t>(words.size())});
    } else {
      std::uint32_t mnemonicEnd = line;
      while (mnemonicEnd < lineEnd && !IsBlank(text[mnemonicEnd])) ++mnemonicEnd;
      std::uint32_t operands = line;
      SkipToken(text, operands, lineEnd);
      if (const ScriptOpcodeInfo* info = FindScriptMnemonic(assembler.substr(line, mnemonicEnd - line))) {
        // Taken before the opcode is emitted, since jump offsets count from the opcode word.
        const std::uint32_t wordPosition = static_cast<std::uint32_t>(words.size());
        emit(info->opcode);
        if (info->jump) {
          if (jumps.size() >= kMaxScriptJumps) throw ScriptSyntaxError{0};
          const std::u16string_view rest = assembler.substr(operands, lineEnd - operands);
          jumps.push_back({wordPosition, rest.substr(0, std::min(rest.find(u'\r'), rest.size()))});
          // The placeholder holds the offset's room, so that the positions of later labels are
          // already right.
          emit(0);  // bound below
        } else {
          for (std::uint32_t n = 0; n < info->operandCount; ++n) {
            std::uint32_t operand[2];
            operands += ParseAsmOperand(variables, text + operands, lineEnd - operands, operand);
            emit(operand[0]);
            emit(operand[1]);
          }
        }
      }
    }
    line = lineEnd + 1;
  }

  // Labels of one name are used in the order they stand, so each "if" binds
  // its own pair however many share a depth.
  for (const Jump& jump : jumps) {
    auto label = std::find_if(labels.begin(), labels.end(),
                              [&](const ScriptLabel& candidate) { return candidate.name == jump.label; });
    if (label == labels.end()) throw ScriptSyntaxError{0};
    // Clearing the name uses up the label, so the next jump of that name finds the following one.
    label->name.clear();
    // For "if (x) state = 1;" the code is MOV AX,x at words 0 to 4, JZ at 5, two MOVs at 7 and 12,
    // and JMP at 17; both labels stand at 19. JZ gets 19 - 5 = 14 and JMP gets 19 - 17 = 2.
    words[jump.wordPosition + 1] =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(label->wordPosition - jump.wordPosition));
  }

  // The type is touched only from here on, behind the last point that can throw ScriptSyntaxError,
  // so a failed script leaves the record as it was.
  if (!type.script) type.script = std::make_unique<SignalScriptCode>();
  SignalScriptCode& code = *type.script;
  code.variableCount = static_cast<std::uint32_t>(variables.size());
  code.variables = std::make_unique<float[]>(variables.size());
  code.codeWordCount = static_cast<std::uint32_t>(words.size());
  // For zero words this still yields a non-null pointer, which is what makes HasCode true for a
  // script without instructions.
  code.codeWords = std::make_unique<std::uint32_t[]>(words.size());
  std::copy(words.begin(), words.end(), code.codeWords.get());
}

void CompileSignalScript(char16_t* body, std::uint32_t length, SignalType& type, std::u16string* assemblerText) {
  ScriptVariableTable variables;
  // AddVariable refuses more entries than this, so the table does not reallocate while a script is
  // compiled.
  variables.reserve(kMaxScriptVariables);
  AssemblerText assembler;
  try {
    CompileScriptStatements(variables, body, length, assembler, 0);
  } catch (const ScriptSyntaxError&) {
    if (assemblerText) *assemblerText = assembler.text;
    throw;
  }
  // Copied before the assembly, so the caller has the full text even if AssembleScript throws.
  if (assemblerText) *assemblerText = assembler.text;
  AssembleScript(variables, assembler.text, type);
}

void LoadSignalScripts(std::u16string_view path, std::uint32_t workBufferBytes) {
  std::u16string text;
  if (!ReadSignalScriptFile(path, workBufferBytes, text)) {
    ReportError(kReportScriptFile, path, 0);
    return;
  }
  const std::uint32_t length = static_cast<std::uint32_t>(text.size());
  std::uint32_t search = ScriptHeaderSearchStart(text.data(), length);
  ScriptHeader header;
  try {
    while (FindScriptHeader(text.data(), length, search, header)) {
      // Moved on before any of the checks below, since a "continue" would otherwise find the same
      // header again.
      search = header.scriptEnd;
      // Thrown outside the inner try, so it ends the whole file, whereas an error in a script's
      // body costs only that script.
      if (header.nameLength >= kScriptWordScratchChars) throw ScriptSyntaxError{header.position};
      const std::u16string name =
          platform::ToLowerCopy(std::u16string_view(text).substr(header.nameStart, header.nameLength));
      SignalType* type = nullptr;
      const std::size_t typeCount = std::min<std::size_t>(signalTypeCount, signalTypes.size());
      for (std::size_t i = 0; i < typeCount && !name.empty(); ++i) {
        // Only the script's name is lowered; a type is found only if its own name is stored in
        // lower case.
        if (signalTypes[i].name == name) {
          type = &signalTypes[i];
          break;
        }
      }
      if (!type) {
        ReportError(kReportNoSignalType, path, name);
        continue;
      }
      // The first script that compiled keeps the type. A failed one leaves no code words, so a
      // later script of the same name still gets its turn.
      if (type->script && type->script->HasCode()) {
        ReportError(kReportScriptTwice, type->name, 0);
        continue;
      }
      // Drops the empty record of an earlier failed script of this name.
      type->script = std::make_unique<SignalScriptCode>();
      const std::uint32_t bodyStart = std::min(header.BodyStart(), length);
      try {
        CompileSignalScript(text.data() + bodyStart, header.BodyLength(), *type);
      } catch (const ScriptSyntaxError&) {
        // The line is that of the body's start. The error's own position cannot be used, because
        // it counts from whichever piece of the text was being compiled, or is simply 0.
        ReportError(kReportScriptFailed, type->name, CountLines(text.data(), bodyStart));
      }
    }
  } catch (const ScriptSyntaxError& error) {
    // Here the position counts from the start of the file's text, so it can be turned into a line
    // directly.
    ReportError(kReportScriptFailed, path, CountLines(text.data(), std::min(error.position, length)));
  }
}
