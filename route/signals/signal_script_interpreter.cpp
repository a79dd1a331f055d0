// The signal-script interpreter and its built-ins.
#include "route/signals/signal_script_interpreter.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <vector>

#include "route/msts/route_context.h"
#include "route/signals/signal_block_state.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"

namespace {

// Aspect codes.
constexpr std::int32_t kAspectRestricting = 2;
// Together with kAspectClear2 this bounds the states, 3 to 7, that RunSignalScript turns into
// RESTRICTING on a shunting head.
constexpr std::int32_t kAspectApproach1 = 3;
constexpr std::int32_t kAspectClear2 = 7;
// A float because it is written straight into aspectState. It lies above the highest state a
// script constant names (7), so the shunting clamp never touches it.
constexpr float kAspectFailed = 9.0f;

constexpr std::uint16_t kFnNormal = 1;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The setting is stored inverted: zero means the mode is on.
bool ShuntingAutoModeOn() { return shuntingAutoModeOff == 0; }

// Walks the units ahead of a head: the next unit and those after it. A chain
// that comes back on itself ends once as many units as the route has were
// visited.
template <typename Visit>
void ForUnitsAhead(SignalUnit* next, Visit visit) {
  std::uint32_t visited = 0;
  for (SignalUnit* u = next; u != nullptr && visited < signalUnitCount; u = u->next, ++visited) {
    // A visitor returns true to stop the walk. One that returns false throughout sees the whole
    // chain.
    if (visit(*u)) return;
  }
}

// Visits the heads in array order, skipping empty slots and heads without a type, so a visitor may
// read signalType unchecked. The count is clamped because it indexes a fixed array. There is no
// early exit.
template <typename Visit>
void ForHeads(const SignalUnit& unit, Visit visit) {
  const std::uint32_t count = std::min(unit.headCount, kMaxSignalUnitHeads);
  for (std::uint32_t i = 0; i < count; ++i) {
    SignalItem* head = unit.heads[i];
    if (head != nullptr && head->signalType != nullptr) visit(*head);
  }
}

// Needs a head with a signal type. The comparison is signed, so a negative number from a script
// can be passed as it is.
bool HasFnType(const SignalItem& head, std::int32_t fnType) {
  return static_cast<std::int32_t>(head.signalType->fnType) == fnType;
}

// The first unit ahead that qualifies decides, and units without a matching head are passed over.
// With no matching head in the nearest unit and states 3 and 6 in the one behind it, the answer is
// 6. It is 0.0 when the chain ends without a match, which cannot be told from a real state of 0.
float NextSignalLeastRestrictive(SignalUnit* next, std::int32_t fnType) {
  float result = 0.0f;
  ForUnitsAhead(next, [&](SignalUnit& u) {
    if (fnType == kFnNormal) {
      // Only the units whose main type is NORMAL are looked at, by their aspect.
      if (u.mainFunctionType != kFnNormal) return false;
      result = u.aspect;
      return true;
    }
    bool found = false;
    // Starting below every number lets a negative state win too. `found`, not the value, tells
    // whether a head matched.
    float best = -kInfinity;
    ForHeads(u, [&](SignalItem& h) {
      if (!HasFnType(h, fnType)) return;
      best = std::max(best, h.aspectState);
      found = true;
    });
    if (found) result = best;
    return found;
  });
  return result;
}

// The smallest state, from `start` down, among the heads that pass the test
// of the first unit ahead that has such a head; 0.0 when none has.
template <typename Test>
float NextSignalMostRestrictive(SignalUnit* next, float start, Test test) {
  float result = 0.0f;
  ForUnitsAhead(next, [&](SignalUnit& u) {
    bool found = false;
    // `start` is also an upper limit on the answer. A unit whose only matching head shows 9.0
    // gives 9.0 when started from infinity, but 7.0 when started from kAspectClear2.
    float worst = start;
    ForHeads(u, [&](SignalItem& h) {
      if (!test(h)) return;
      worst = std::min(worst, h.aspectState);
      found = true;
    });
    if (found) result = worst;
    return found;
  });
  return result;
}

// Looks only at the heads that stand before this one in the unit, so the order of the heads array
// matters. The answer is -1.0 without a unit and 0.0 when no earlier head has the function type.
float ThisSignalMostRestrictive(const SignalItem& head, const SignalUnit* unit, std::int32_t fnType) {
  if (unit == nullptr) return -1.0f;
  bool found = false;
  float worst = 0.0f;
  const std::uint32_t count = std::min(unit->headCount, kMaxSignalUnitHeads);
  // Written out instead of using ForHeads because the loop has to stop at the head itself. Empty
  // slots and heads without a type must therefore be tested here before HasFnType.
  for (std::uint32_t i = 0; i < count && unit->heads[i] != &head; ++i) {
    const SignalItem* h = unit->heads[i];
    if (h == nullptr || h->signalType == nullptr || !HasFnType(*h, fnType)) continue;
    worst = found ? std::min(worst, h->aspectState) : h->aspectState;
    found = true;
  }
  return worst;
}

// Unlike ThisSignalMostRestrictive, this takes in the heads on both sides of the calling one, and
// gives -1.0 both without a unit and when no other head matches.
float ThisSignalLeastRestrictive(const SignalItem& head, const SignalUnit* unit, std::int32_t fnType) {
  if (unit == nullptr) return -1.0f;
  float best = -1.0f;
  bool found = false;
  ForHeads(*unit, [&](SignalItem& h) {
    if (&h == &head || !HasFnType(h, fnType)) return;
    // The first match replaces the -1.0 outright, so a lone head with a state below -1.0 still has
    // its own state returned.
    best = found ? std::max(best, h.aspectState) : h.aspectState;
    found = true;
  });
  return best;
}

// Maps a feature number to a bit of head.flags. Numbers below 32 use the bit five places up, so 1
// reads bit 6, and the mask wraps 27 to bit 0. 32 and 33 have fixed bits, and higher numbers
// always answer 1.0.
float SignalFeature(const SignalItem& head, float arg0) {
  std::uint32_t bit;
  if (arg0 < 32.0f) {
    bit = static_cast<std::uint32_t>(ScriptInt(arg0 + 5.0f)) & 31u;
  } else {
    const std::int32_t feature = ScriptInt(arg0);
    if (feature == 32) {
      bit = 4;
    } else if (feature == 33) {
      bit = 5;
    } else {
      return 1.0f;
    }
  }
  return (head.flags >> bit) & 1u ? 1.0f : 0.0f;
}

// What "block_state" and "route_set" answered in one run: nothing a script
// does moves a train or throws a junction, so a second call with the same
// arguments gives the same answer.
class TrackAnswers {
 public:
  // The pointer goes into the object's own array and stays good for the whole run, since entries
  // are neither moved nor removed. The shunting flag belongs to the key because a script can
  // assign signal_mode between two calls.
  const std::uint32_t* Find(std::uint32_t builtin, std::uint16_t mask, bool shunting) const {
    for (std::uint32_t i = 0; i < count_; ++i) {
      const Answer& a = answers_[i];
      if (a.builtin == builtin && a.mask == mask && a.shunting == shunting) return &a.result;
    }
    return nullptr;
  }
  // Once four answers are held, further ones are returned without being kept. Such a call walks
  // the track again but gives the same result.
  std::uint32_t Keep(std::uint32_t builtin, std::uint16_t mask, bool shunting, std::uint32_t result) {
    if (count_ < kAnswers) answers_[count_++] = {builtin, mask, shunting, result};
    return result;
  }

 private:
  struct Answer {
    std::uint32_t builtin;
    std::uint16_t mask;
    bool shunting;
    std::uint32_t result;
  };
  static constexpr std::uint32_t kAnswers = 4;
  // Left uninitialised; only the first count_ entries may be read.
  Answer answers_[kAnswers];
  std::uint32_t count_ = 0;
};

// What one CALL hands to a built-in. It borrows everything from RunProgram and must not outlive
// the call. `next`, `unit` and `walks` may be null, and `arguments` points at all the slots, of
// which the first argumentCount were pushed for this call.
struct ScriptCall {
  SignalItem& head;
  SignalUnit* next;
  SignalUnit* unit;
  SignalHeadWalks* walks;
  TrackAnswers& answers;
  const float* arguments;
  std::uint32_t argumentCount;
};

float CallBuiltin(std::uint32_t number, const ScriptCall& call) {
  SignalItem& head = call.head;
  const float arg0 = call.arguments[0];
  // RunProgram resets the count after a call but not the slots, so slot 0 may still hold an
  // earlier argument. Without a pushed argument the mask is therefore 0. The cast keeps the low 16
  // bits.
  const std::uint16_t maskArgument =
      call.argumentCount > 0 ? static_cast<std::uint16_t>(ScriptInt(arg0)) : std::uint16_t{0};
  switch (number) {
    case kBuiltinBlockState: {
      // Worked out at each call, because the script may have changed the head's mode since the
      // last one.
      const bool shunting = ShuntingAutoModeOn() && head.signalMode == kSigModeShunt;
      if (const std::uint32_t* known = call.answers.Find(number, maskArgument, shunting))
        return static_cast<float>(*known);
      return static_cast<float>(
          call.answers.Keep(number, maskArgument, shunting, SignalBlockState(head, maskArgument, shunting, call.walks)));
    }
    case kBuiltinRouteSet:
      // The shunting mode plays no part in this answer, so the key always carries false and a mode
      // change does not cause a second walk.
      if (const std::uint32_t* known = call.answers.Find(number, maskArgument, false)) return static_cast<float>(*known);
      return static_cast<float>(
          call.answers.Keep(number, maskArgument, false, SignalRouteState(head, maskArgument, call.walks)));
    case kBuiltinNextSigLr:
      return NextSignalLeastRestrictive(call.next, ScriptInt(arg0));
    case kBuiltinNextSigMr: {
      const std::int32_t fnType = ScriptInt(arg0);
      return NextSignalMostRestrictive(call.next, kInfinity, [&](const SignalItem& h) { return HasFnType(h, fnType); });
    }
    case kBuiltinDefDrawState: {
      // Has a side effect: when the aspect is listed, its speed goes into the head's speedLimit.
      // An unlisted aspect gives 0.0 and leaves the speed alone.
      const std::int32_t drawState = AspectDrawState(*head.signalType, ScriptInt(arg0), &head.speedLimit);
      return drawState >= 0 ? static_cast<float>(drawState) : 0.0f;
    }
    case kBuiltinSigFeature:
      return SignalFeature(head, arg0);
    case kBuiltinDistMultiSigMr:
      // The arguments are a list of function types, and a head passes if it has one of them. The
      // nearest unit with such a head answers, capped at 7. With no arguments nothing passes and
      // the result is 0.0.
      return NextSignalMostRestrictive(call.next, static_cast<float>(kAspectClear2), [&](const SignalItem& h) {
        for (std::uint32_t i = 0; i < call.argumentCount; ++i) {
          if (HasFnType(h, ScriptInt(call.arguments[i]))) return true;
        }
        return false;
      });
    case kBuiltinThisSigMr:
      return ThisSignalMostRestrictive(head, call.unit, ScriptInt(arg0));
    case kBuiltinThisSigLr:
      return ThisSignalLeastRestrictive(head, call.unit, ScriptInt(arg0));
    // Also reached by the numbers of names that are fields rather than functions, such as "state"
    // or "enabled".
    default:
      return 0.0f;
  }
}

float Truth(bool value) { return value ? 1.0f : 0.0f; }

using Program = SignalScriptProgram;

// Where an operand's float lies (its kind and value words); false for an
// operand the compiler never makes. A constant's index is left to the caller.
bool PlaceOfOperand(const std::uint32_t* operand, std::size_t variableCount, Program::Place& place) {
  // On a false return `place` may already hold an index that is out of range, so callers must test
  // the result before using it.
  const std::uint32_t value = operand[1];
  switch (operand[0]) {
    case kOperandLocal:
      place = {Program::kVariables, value};
      return value < variableCount;
    case kOperandBuiltin:
      switch (value) {
        case kBuiltinState:
          place = {Program::kState, 0};
          return true;
        case kBuiltinDrawState:
          place = {Program::kDrawState, 0};
          return true;
        case kBuiltinEnabled:
          place = {Program::kEnabled, 0};
          return true;
        case kBuiltinSignalMode:
          place = {Program::kSignalMode, 0};
          return true;
        default:
          // Any other external name reads and writes the slot of the first declared name.
          place = {Program::kVariables, 0};
          return variableCount > 0;
      }
    case kOperandConstant:
      place = {Program::kConstants, 0};
      return true;
    case kOperandRegister:
      place = {Program::kRegisters, value};
      return value < kScriptRegisterCount;
    default:
      return false;
  }
}

// Decodes the instructions a run can reach from word 0 into the script's
// program; every way the word code ends a run (see RunProgram) becomes a
// step to step 0.
void MakeProgram(SignalScriptCode& script) {
  // Works from a list of words still to decode, starting at word 0 and adding each fall-through
  // and jump target. Words that nothing leads to get no step.
  const std::span<const std::uint32_t> code = script.Code();
  const std::size_t variableCount = script.Variables().size();
  Program& program = script.program;
  // Step 0 is reserved for the end of a run. That is what lets 0 mean "not decoded" in stepOfWord
  // and lets RunProgram stop on a zero index.
  program.steps.assign(1, Program::Step{});
  program.constants.clear();
  const std::size_t wordCount = code.size();
  std::vector<std::uint32_t> stepOfWord(wordCount, 0);  // 0: not decoded yet
  std::vector<std::size_t> pending;
  // The step that runs the instruction at a word, made when first asked for;
  // a word beyond the code ends the run.
  auto stepAt = [&](std::size_t position) -> std::uint32_t {
    if (position >= wordCount) return 0;
    if (stepOfWord[position] == 0) {
      // The number is recorded and an empty step added before decoding, so two ways to the same
      // word share one step and each word is queued at most once.
      stepOfWord[position] = static_cast<std::uint32_t>(program.steps.size());
      program.steps.emplace_back();
      pending.push_back(position);
    }
    return stepOfWord[position];
  };
  auto operand = [&](const std::uint32_t* words, Program::Place& place) {
    if (!PlaceOfOperand(words, variableCount, place)) return false;
    if (place.base == Program::kConstants) {
      // Each constant operand gets a slot of its own, even when its value occurs elsewhere, so a
      // write to one slot cannot alter another operand.
      place.index = static_cast<std::uint32_t>(program.constants.size());
      program.constants.push_back(std::bit_cast<float>(words[1]));
    }
    return true;
  };

  // Empty code gives 0 here, and a run then ends without executing anything.
  program.first = stepAt(0);
  while (!pending.empty()) {
    const std::size_t position = pending.back();
    pending.pop_back();
    Program::Step step;
    bool runs = false;
    const std::uint32_t opcode = code[position];
    const ScriptOpcodeInfo* info = FindScriptOpcode(opcode);
    const std::size_t words = info != nullptr ? info->Words() : 0;
    const std::uint32_t* instruction = code.data() + position;
    // RET, a word that is no opcode and an instruction cut off by the end of the code end the run.
    if (info != nullptr && opcode != kOpRet && words <= wordCount - position) {
      if (info->jump) {
        const std::int32_t offset = static_cast<std::int32_t>(instruction[1]);
        // A jump that does not go forward would never end.
        if (offset > 0) {
          runs = true;
          // The offset counts from the jump's own opcode word, not from the next instruction: a
          // jump at word 10 with offset 6 goes to word 16.
          step.target = stepAt(position + static_cast<std::size_t>(offset));
        }
      } else if (opcode == kOpCall) {
        // A CALL holds the built-in's number in word 2 and the operand that receives the result in
        // words 3 and 4.
        runs = operand(instruction + 3, step.write);
        step.builtin = instruction[2];
      } else if (operand(instruction + 1, step.read) &&
                 (info->operandCount < 2 || operand(instruction + 3, step.source))) {
        runs = true;
        // With one operand the source repeats the first, so RunProgram can load both without
        // asking how many there are.
        if (info->operandCount < 2) step.source = step.read;
        // The first operand is also the destination. A constant there is given the default place
        // instead, because writing to its slot would change the constant for every later run.
        step.write = step.read.base == Program::kConstants ? Program::Place{} : step.read;
      }
    }
    if (runs) {
      step.opcode = opcode;
      step.next = stepAt(position + words);
    } else {
      step = Program::Step{};
    }
    // Stored by index only now, since the stepAt calls above may have grown the vector and moved
    // its elements.
    program.steps[stepOfWord[position]] = step;
  }
  // These three values identify what was decoded; ProgramOf compares them with the script's
  // present state.
  program.madeFromWords = code.data();
  program.madeFromWordCount = static_cast<std::uint32_t>(wordCount);
  program.madeFromVariableCount = static_cast<std::uint32_t>(variableCount);
  program.made = true;
}

// Decodes on first use and again when the code's address, its length or the variable count has
// changed. The variable count matters because operand ranges were checked against it. Words edited
// in place are not noticed unless `made` is cleared.
Program& ProgramOf(SignalScriptCode& script) {
  Program& program = script.program;
  if (!program.made || program.madeFromWords != script.codeWords.get() ||
      program.madeFromWordCount != script.Code().size() || program.madeFromVariableCount != script.Variables().size())
    MakeProgram(script);
  return program;
}

// One run of the code: from word 0 until "RET", a word that is no opcode, an
// instruction cut off by the end of the code, an operand the compiler never
// makes, a jump that does not go forward (the compiler makes none, and one
// would never end) or the end of the code.
void RunProgram(SignalItem& head, SignalUnit* next, SignalUnit* unit, SignalHeadWalks* walks, SignalScriptCode& script) {
  Program& program = ProgramOf(script);
  // Registers and arguments start at zero in each run. The script's variables are not reset here,
  // so they carry over from run to run and are shared by the heads that use the script.
  float registers[kScriptRegisterCount] = {};
  float arguments[kScriptArgumentSlots] = {};
  std::uint32_t argumentCount = 0;
  TrackAnswers answers;
  float scratch = 0.0f;
  // Indexed by a Place's base, so the order must match the base numbers in SignalScriptProgram.
  // The last four entries point at single floats of the head and are used with index 0 only.
  float* const bases[Program::kBaseCount] = {script.Variables().data(), registers,        program.constants.data(),
                                             &scratch,                  &head.aspectState, &head.drawState,
                                             &head.enabled,             &head.signalMode};
  auto at = [&bases](const Program::Place& place) { return bases[place.base] + place.index; };
  const Program::Step* const steps = program.steps.data();

  // Ends without a step counter: both fall-through and jumps lead to a later word, so no step runs
  // twice in one run.
  for (std::uint32_t current = program.first; current != 0;) {
    const Program::Step& step = steps[current];
    // Set before the switch, so a jump only has to overwrite it.
    current = step.next;
    switch (step.opcode) {
      case Program::kEnd:
        return;
      case kOpJmp:
        current = step.target;
        continue;
      case kOpJz:
        // The condition is always register 0, compared without truncation: 0.5 does not jump.
        if (registers[0] == 0.0f) current = step.target;
        continue;
      case kOpCall: {
        const ScriptCall call{head, next, unit, walks, answers, arguments, argumentCount};
        *at(step.write) = CallBuiltin(step.builtin, call);
        // The next call's arguments start again at slot 0.
        argumentCount = 0;
        continue;
      }
      case kOpMov:
        *at(step.write) = *at(step.source);
        continue;
      case kOpPush:
        // A ninth argument and beyond are dropped.
        if (argumentCount < kScriptArgumentSlots) arguments[argumentCount++] = *at(step.read);
        continue;
      default:
        break;
    }
    // Both values are copied before the write, because the destination is usually the first
    // operand and may also be the second.
    const float dest = *at(step.read);
    const float src = *at(step.source);
    float* const out = at(step.write);
    // The plain comparisons truncate both sides first, while those ending in F compare the floats.
    // With 2.7 and 2.2, kOpCmpE gives 1.0 and kOpCmpEF gives 0.0.
    switch (step.opcode) {
      case kOpCmpE:
        *out = Truth(ScriptInt(dest) == ScriptInt(src));
        break;
      case kOpCmpNE:
      // Shares the integer inequality, so it acts as a logical exclusive or only on truth values:
      // 1 and 2 also give 1.0.
      case kOpXor:
        *out = Truth(ScriptInt(dest) != ScriptInt(src));
        break;
      case kOpCmpG:
        *out = Truth(ScriptInt(dest) > ScriptInt(src));
        break;
      case kOpCmpGE:
        *out = Truth(ScriptInt(dest) >= ScriptInt(src));
        break;
      case kOpCmpL:
        *out = Truth(ScriptInt(dest) < ScriptInt(src));
        break;
      case kOpCmpLE:
        *out = Truth(ScriptInt(dest) <= ScriptInt(src));
        break;
      case kOpAnd:
        *out = Truth(dest != 0.0f && src != 0.0f);
        break;
      case kOpOr:
        *out = Truth(dest != 0.0f || src != 0.0f);
        break;
      case kOpNot:
        *out = Truth(dest == 0.0f);
        break;
      case kOpNeg:
        *out = -dest;
        break;
      case kOpCmpEF:
        *out = Truth(dest == src);
        break;
      case kOpCmpNEF:
        *out = Truth(dest != src);
        break;
      case kOpCmpGF:
        *out = Truth(dest > src);
        break;
      case kOpCmpGEF:
        *out = Truth(dest >= src);
        break;
      case kOpCmpLF:
        *out = Truth(dest < src);
        break;
      case kOpCmpLEF:
        *out = Truth(dest <= src);
        break;
      case kOpRound:
        if (dest != 0.0f) {
          // Truncates, then adds one if at least half is left over: 2.5 gives 3 and 2.4 gives 2.
          // For -2.7 the whole part is -2 and the rest -0.7, so the result is -2.
          const float whole = static_cast<float>(ScriptInt(dest));
          *out = dest - whole >= 0.5f ? whole + 1.0f : whole;
        }
        break;
      default:
        return;
    }
  }
}

bool IsFirstHead(const SignalUnit& unit, const SignalItem* head) {
  return unit.headCount > 0 && unit.heads[0] == head;
}

}  // namespace

// Uses the same PlaceOfOperand as MakeProgram, so both accept the same operands and agree on where
// each one lies.
float* ResolveScriptOperand(SignalItem& head, std::span<float> variables, float (&registers)[kScriptRegisterCount],
                            const std::uint32_t* operand, float& constant) {
  Program::Place place;
  if (!PlaceOfOperand(operand, variables.size(), place)) return nullptr;
  switch (place.base) {
    case Program::kVariables:
      return &variables[place.index];
    case Program::kRegisters:
      return &registers[place.index];
    case Program::kState:
      return &head.aspectState;
    case Program::kDrawState:
      return &head.drawState;
    case Program::kEnabled:
      return &head.enabled;
    case Program::kSignalMode:
      return &head.signalMode;
    // Only a constant gets here. Its word holds the bits of a float and is reinterpreted, not
    // converted.
    default:
      constant = std::bit_cast<float>(operand[1]);
      return &constant;
  }
}

std::int32_t AspectDrawState(const SignalType& type, std::int32_t aspect, float* speedLimit) {
  // Must come before the cast below, which would turn a negative aspect into a large unsigned
  // code.
  if (aspect < 0) return -1;
  const std::size_t count = std::min<std::size_t>(type.aspectCount, type.aspects.size());
  for (std::size_t i = 0; i < count; ++i) {
    const SignalAspectEntry& entry = type.aspects[i];
    if (entry.aspect != static_cast<std::uint32_t>(aspect)) continue;
    if (speedLimit != nullptr) *speedLimit = entry.speed;
    return static_cast<std::int32_t>(entry.drawState);
  }
  return -1;
}

const char16_t* DrawStateName(const SignalItem& head) {
  const SignalType* type = head.signalType;
  if (type == nullptr) return u"NONE";
  // The unsigned cast turns -1.0 into 4294967295, so the upper bound test also rejects negative
  // draw states. The returned text belongs to the signal type and lives no longer than its name
  // string.
  const auto index = static_cast<std::uint32_t>(ScriptInt(head.drawState));
  if (index >= type->drawStateCount || index >= type->drawStates.size()) return u"NONE";
  return type->drawStates[index].name.c_str();
}

void ApplySignalModeToUnit(SignalUnit* unit, std::uint32_t mode) {
  if (unit == nullptr) return;
  const float value = static_cast<float>(mode);
  unit->signalMode = value;
  const std::uint32_t count = std::min(unit->headCount, kMaxSignalUnitHeads);
  for (std::uint32_t i = 0; i < count; ++i) {
    SignalItem* head = unit->heads[i];
    // Heads without a signal type are set as well, which is why this loop does not use ForHeads.
    if (head != nullptr && head->signalMode != kSigModeFailed) head->signalMode = value;
  }
}

void RunSignalScript(SignalItem* head, SignalUnit* nextUnit, SignalUnit* unit, SignalHeadWalks* walks) {
  if (head == nullptr || head->signalType == nullptr) return;
  SignalType& type = *head->signalType;
  if (type.script == nullptr || !type.script->HasCode() || type.script->codeWordCount == 0) return;

  // Cleared before the run, so a speed left from an earlier run does not survive when the script
  // sets none.
  head->speedLimit = -1.0f;

  if (unit != nullptr && head->signalMode != kSigModeFailed) {
    // Other heads follow their unit's mode, which a first head's run stores at the end. The first
    // head should therefore run before the rest for them to see its new mode. It takes the next
    // unit's mode itself, except SHUNT and FAILED, which do not pass backwards.
    if (!IsFirstHead(*unit, head)) {
      head->signalMode = unit->signalMode;
    } else if (nextUnit != nullptr && nextUnit->signalMode != kSigModeShunt && nextUnit->signalMode != kSigModeFailed) {
      head->signalMode = nextUnit->signalMode;
    }
  }

  // Leaves before the script runs, so its variables, the unit's mode and the units ahead stay
  // untouched.
  if (head->signalMode == kSigModeFailed || head->signalMode == kSigModeExclusive) {
    head->aspectState = kAspectFailed;
    head->speedLimit = tempRestrictedSpeed;
    head->drawState = -1.0f;
    return;
  }

  RunProgram(*head, nextUnit, unit, walks, *type.script);

  // Passes on the mode as the script left it, since the script may have assigned signal_mode.
  if (unit != nullptr) unit->signalMode = head->signalMode;

  // The comparison with the next unit avoids walking the chain again once the mode has been
  // spread.
  if (head->signalMode != kSigModeNormal && nextUnit != nullptr && nextUnit->signalMode != head->signalMode) {
    const auto mode = static_cast<std::uint32_t>(ScriptInt(head->signalMode));
    ForUnitsAhead(nextUnit, [mode](SignalUnit& u) {
      ApplySignalModeToUnit(&u, mode);
      return false;
    });
  }

  // Tested after the run, on what the script decided. States 0 to 2 are left alone, while a 5, for
  // example, becomes 2.
  const std::int32_t state = ScriptInt(head->aspectState);
  if (ShuntingAutoModeOn() && head->signalMode == kSigModeShunt && state >= kAspectApproach1 &&
      state <= kAspectClear2) {
    head->aspectState = static_cast<float>(kAspectRestricting);
    // The script may have set a speed for the aspect now being replaced. If the type does not list
    // RESTRICTING, the speed stays at -1.0.
    head->speedLimit = -1.0f;
    const std::int32_t drawState = AspectDrawState(type, kAspectRestricting, &head->speedLimit);
    // The configured index is checked before it is used on drawStates. When it is out of range,
    // the draw state and semaphore position chosen by the script remain.
    if (drawState >= 0 && static_cast<std::uint32_t>(drawState) < type.drawStateCount &&
        static_cast<std::size_t>(drawState) < type.drawStates.size()) {
      head->drawState = static_cast<float>(drawState);
      head->semaphorePosition = static_cast<std::uint16_t>(type.drawStates[drawState].semaphorePos);
    }
  }
}
