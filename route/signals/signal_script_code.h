// The compiled form of a signal script: a flat array of 32-bit words for a
// small register machine (eight float registers, the script's variables, the
// head's fields and the built-ins as operands), made by the compiler when the
// route loads and run by the interpreter for every head of the type. It lives
// only in memory; nothing here is written to a file or sent to a peer.
//
// Instruction layout: an opcode word, then its operands. An ordinary operand
// is two words, kind then value (ScriptOperandKind). A jump's operand is one
// word, an i32 offset from the jump's own opcode word; the compiler makes only
// forward jumps. "CALL" takes the raw value word of its first operand as the
// built-in number, whatever the operand's kind. Where an instruction works on
// integers, int(x) truncates toward zero and saturates at the i32 range.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// The code as the interpreter runs it, made from the words at a script's
// first run: each instruction that a run can reach, decoded once, with its
// operands turned into places (one of a run's bases and an index from it)
// and its successors into step numbers. Step 0 ends the run; every other
// step is an instruction that a run reaches at most once, the code's jumps
// going only forward.
struct SignalScriptProgram {
  enum Base : std::uint8_t {
    kVariables,  // the script's variables
    kRegisters,  // the run's eight registers
    kConstants,  // the constants of the code, one per operand that names one
    kScratch,    // where a write to a constant goes (and is lost)
    kState,      // the head's fields
    kDrawState,
    kEnabled,
    kSignalMode,
    kBaseCount
  };
  struct Place {
    Base base = kScratch;
    std::uint32_t index = 0;
  };
  static constexpr std::uint32_t kEnd = 0;  // the opcode of a step that ends the run
  struct Step {
    std::uint32_t opcode = kEnd;
    Place read;                // the first operand as read
    Place write;               // the first operand as written
    Place source;              // the second operand (the first for a one-operand instruction)
    std::uint32_t builtin = 0; // "CALL": the built-in's number
    std::uint32_t next = 0;    // the step after this one
    std::uint32_t target = 0;  // a jump's step
  };

  // What the program was made from; the words are replaced only by a new compilation.
  const std::uint32_t* madeFromWords = nullptr;
  std::uint32_t madeFromWordCount = 0;
  std::uint32_t madeFromVariableCount = 0;
  bool made = false;
  std::uint32_t first = 0;  // the step a run starts with
  std::vector<Step> steps;
  std::vector<float> constants;
};

// Owned by its SignalType. A record whose codeWords is null is the empty
// record of a failed compilation: the type has no script to run. A script
// that compiled to no words still has (empty, non-null) code.
struct SignalScriptCode {
  std::uint32_t variableCount = 0;  // declared names, external ones included
  std::uint32_t codeWordCount = 0;
  std::unique_ptr<float[]> variables;  // one per declared name, shared by all heads of the type
  std::unique_ptr<std::uint32_t[]> codeWords;
  SignalScriptProgram program;  // made by the interpreter

  bool HasCode() const { return codeWords != nullptr; }
  std::span<float> Variables() { return {variables.get(), variables ? variableCount : 0}; }
  std::span<const std::uint32_t> Code() const { return {codeWords.get(), codeWords ? codeWordCount : 0}; }
};

enum ScriptOperandKind : std::uint32_t {
  kOperandLocal = 1,     // value: variable index (declaration order, from 0)
  kOperandBuiltin = 2,   // value: built-in number (ScriptBuiltin)
  kOperandConstant = 3,  // value: the bits of an f32
  kOperandRegister = 4,  // value: 0..7 for AX..HX
};

inline constexpr std::uint32_t kScriptRegisterCount = 8;

// The numbers of the thirteen built-ins; an external name that is none of
// them carries kBuiltinNone. Fields (state, draw_state, enabled, signal_mode)
// are read and written as operands; the others are called.
enum ScriptBuiltin : std::uint32_t {
  kBuiltinNone = 0,
  kBuiltinBlockState = 1,
  kBuiltinRouteSet = 2,
  kBuiltinNextSigLr = 3,
  kBuiltinNextSigMr = 4,
  kBuiltinDefDrawState = 5,
  kBuiltinSigFeature = 6,  // bit int(arg0 + 5) of the head's flags, the bit number taken as & 31
  kBuiltinState = 7,
  kBuiltinDrawState = 8,
  kBuiltinEnabled = 9,
  kBuiltinDistMultiSigMr = 10,
  kBuiltinThisSigMr = 11,
  kBuiltinThisSigLr = 12,
  kBuiltinSignalMode = 13,
};

enum ScriptOpcode : std::uint32_t {
  kOpMov = 1,
  kOpCall = 3,
  kOpPush = 4,
  kOpJmp = 5,
  kOpJz = 6,  // jumps when AX is 0.0
  kOpCmpE = 10,
  kOpCmpNE = 13,
  kOpCmpG = 14,
  kOpCmpGE = 15,
  kOpCmpL = 16,
  kOpCmpLE = 17,
  kOpAnd = 18,
  kOpOr = 19,
  kOpXor = 20,
  kOpNot = 21,
  kOpNeg = 22,
  kOpCmpEF = 23,
  kOpCmpNEF = 24,
  kOpCmpGF = 25,
  kOpCmpGEF = 26,
  kOpCmpLF = 27,
  kOpCmpLEF = 28,
  kOpRet = 29,
  kOpRound = 30,
};

struct ScriptOpcodeInfo {
  std::u16string_view mnemonic;  // as in the assembler text
  ScriptOpcode opcode;
  std::uint32_t operandCount;  // ordinary two-word operands; jumps have one one-word offset instead
  bool jump;
  // Words of the whole instruction, opcode word included.
  std::uint32_t Words() const { return jump ? 2 : 1 + 2 * operandCount; }
};

// Every opcode, in opcode order.
std::span<const ScriptOpcodeInfo> ScriptOpcodes();
// The entry of an opcode or of a mnemonic (exact case); null when there is none.
const ScriptOpcodeInfo* FindScriptOpcode(std::uint32_t opcode);
const ScriptOpcodeInfo* FindScriptMnemonic(std::u16string_view mnemonic);
