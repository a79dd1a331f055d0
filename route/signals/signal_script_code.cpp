// The opcode table of compiled signal scripts.
#include "route/signals/signal_script_code.h"

#include <array>
#include <cstddef>

namespace {

// Rows may stand in any order, since the index below is built from them. The array size must
// follow the number of rows: too small fails to compile, too large adds blank rows with opcode 0.
constexpr std::array<ScriptOpcodeInfo, 24> kOpcodes{{
    {u"MOV", kOpMov, 2, false},
    {u"CALL", kOpCall, 2, false},
    {u"PUSH", kOpPush, 1, false},
    {u"JMP", kOpJmp, 0, true},
    {u"JZ", kOpJz, 0, true},
    {u"CMPE", kOpCmpE, 2, false},
    {u"CMPNE", kOpCmpNE, 2, false},
    {u"CMPG", kOpCmpG, 2, false},
    {u"CMPGE", kOpCmpGE, 2, false},
    {u"CMPL", kOpCmpL, 2, false},
    {u"CMPLE", kOpCmpLE, 2, false},
    {u"AND", kOpAnd, 2, false},
    {u"OR", kOpOr, 2, false},
    {u"XOR", kOpXor, 2, false},
    {u"NOT", kOpNot, 1, false},
    {u"NEG", kOpNeg, 1, false},
    {u"CMPEF", kOpCmpEF, 2, false},
    {u"CMPNEF", kOpCmpNEF, 2, false},
    {u"CMPGF", kOpCmpGF, 2, false},
    {u"CMPGEF", kOpCmpGEF, 2, false},
    {u"CMPLF", kOpCmpLF, 2, false},
    {u"CMPLEF", kOpCmpLEF, 2, false},
    {u"RET", kOpRet, 0, false},
    {u"ROUND", kOpRound, 1, false},
}};

// kOpcodes' index of every opcode number below the table's end, -1 where none;
// the interpreter looks one up for every instruction it runs.
constexpr std::uint32_t kOpcodeEnd = kOpRound + 1;
// Built at compile time. Every opcode must be below kOpcodeEnd, so kOpRound has to stay the
// highest number; a larger one would write past the array and stop the build.
constexpr std::array<std::int8_t, kOpcodeEnd> kOpcodeIndex = [] {
  std::array<std::int8_t, kOpcodeEnd> index{};
  index.fill(-1);
  for (std::size_t i = 0; i < kOpcodes.size(); ++i) index[kOpcodes[i].opcode] = static_cast<std::int8_t>(i);
  return index;
}();

}  // namespace

std::span<const ScriptOpcodeInfo> ScriptOpcodes() { return kOpcodes; }

const ScriptOpcodeInfo* FindScriptOpcode(std::uint32_t opcode) {
  // The range test comes first to keep the lookup inside the array; gaps in the numbering also
  // give null.
  if (opcode >= kOpcodeEnd || kOpcodeIndex[opcode] < 0) return nullptr;
  return &kOpcodes[static_cast<std::size_t>(kOpcodeIndex[opcode])];
}

// A linear search for an exact, case-sensitive match, so "mov" finds nothing. The result points
// into the static table and stays valid.
const ScriptOpcodeInfo* FindScriptMnemonic(std::u16string_view mnemonic) {
  for (const ScriptOpcodeInfo& info : kOpcodes) {
    if (info.mnemonic == mnemonic) return &info;
  }
  return nullptr;
}
