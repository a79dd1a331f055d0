// The signal-script interpreter and its built-ins.
#include "route/signals/signal_script_interpreter.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "route/msts/route_context.h"
#include "route/signals/signal_block_state.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"

namespace {

// Aspect codes.
constexpr std::int32_t kAspectRestricting = 2;
constexpr std::int32_t kAspectApproach1 = 3;
constexpr std::int32_t kAspectClear2 = 7;
constexpr float kAspectFailed = 9.0f;

constexpr std::uint16_t kFnNormal = 1;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

bool ShuntingAutoModeOn() { return shuntingAutoModeOff == 0; }

// Walks the units ahead of a head: the next unit and those after it. A chain
// that comes back on itself ends once as many units as the route has were
// visited.
template <typename Visit>
void ForUnitsAhead(SignalUnit* next, Visit visit) {
  std::uint32_t visited = 0;
  for (SignalUnit* u = next; u != nullptr && visited < signalUnitCount; u = u->next, ++visited) {
    if (visit(*u)) return;
  }
}

template <typename Visit>
void ForHeads(const SignalUnit& unit, Visit visit) {
  const std::uint32_t count = std::min(unit.headCount, kMaxSignalUnitHeads);
  for (std::uint32_t i = 0; i < count; ++i) {
    SignalItem* head = unit.heads[i];
    if (head != nullptr && head->signalType != nullptr) visit(*head);
  }
}

bool HasFnType(const SignalItem& head, std::int32_t fnType) {
  return static_cast<std::int32_t>(head.signalType->fnType) == fnType;
}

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

float ThisSignalMostRestrictive(const SignalItem& head, const SignalUnit* unit, std::int32_t fnType) {
  if (unit == nullptr) return -1.0f;
  bool found = false;
  float worst = 0.0f;
  const std::uint32_t count = std::min(unit->headCount, kMaxSignalUnitHeads);
  for (std::uint32_t i = 0; i < count && unit->heads[i] != &head; ++i) {
    const SignalItem* h = unit->heads[i];
    if (h == nullptr || h->signalType == nullptr || !HasFnType(*h, fnType)) continue;
    worst = found ? std::min(worst, h->aspectState) : h->aspectState;
    found = true;
  }
  return worst;
}

float ThisSignalLeastRestrictive(const SignalItem& head, const SignalUnit* unit, std::int32_t fnType) {
  if (unit == nullptr) return -1.0f;
  float best = -1.0f;
  bool found = false;
  ForHeads(*unit, [&](SignalItem& h) {
    if (&h == &head || !HasFnType(h, fnType)) return;
    best = found ? std::max(best, h.aspectState) : h.aspectState;
    found = true;
  });
  return best;
}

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

struct ScriptCall {
  SignalItem& head;
  SignalUnit* next;
  SignalUnit* unit;
  const float* arguments;
  std::uint32_t argumentCount;
};

float CallBuiltin(std::uint32_t number, const ScriptCall& call) {
  SignalItem& head = call.head;
  const float arg0 = call.arguments[0];
  const std::uint16_t maskArgument =
      call.argumentCount > 0 ? static_cast<std::uint16_t>(ScriptInt(arg0)) : std::uint16_t{0};
  switch (number) {
    case kBuiltinBlockState: {
      const bool shunting = ShuntingAutoModeOn() && head.signalMode == kSigModeShunt;
      return static_cast<float>(SignalBlockState(head, maskArgument, shunting));
    }
    case kBuiltinRouteSet:
      return static_cast<float>(SignalRouteState(head, maskArgument));
    case kBuiltinNextSigLr:
      return NextSignalLeastRestrictive(call.next, ScriptInt(arg0));
    case kBuiltinNextSigMr: {
      const std::int32_t fnType = ScriptInt(arg0);
      return NextSignalMostRestrictive(call.next, kInfinity, [&](const SignalItem& h) { return HasFnType(h, fnType); });
    }
    case kBuiltinDefDrawState: {
      const std::int32_t drawState = AspectDrawState(*head.signalType, ScriptInt(arg0), &head.speedLimit);
      return drawState >= 0 ? static_cast<float>(drawState) : 0.0f;
    }
    case kBuiltinSigFeature:
      return SignalFeature(head, arg0);
    case kBuiltinDistMultiSigMr:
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
    default:
      return 0.0f;
  }
}

float Truth(bool value) { return value ? 1.0f : 0.0f; }

// The words of one run of the code; ends at "RET", at a word that is no
// opcode, at an instruction cut off by the end of the code, at an operand the
// compiler never makes, and at a jump that does not go forward (the compiler
// makes none, and one would never end).
void RunCode(SignalItem& head, SignalUnit* next, SignalUnit* unit, SignalScriptCode& script) {
  const std::span<const std::uint32_t> code = script.Code();
  const std::span<float> variables = script.Variables();
  float registers[kScriptRegisterCount] = {};
  float arguments[kScriptArgumentSlots] = {};
  std::uint32_t argumentCount = 0;

  const std::size_t wordCount = code.size();
  std::size_t position = 0;
  while (position < wordCount) {
    const std::uint32_t opcode = code[position];
    const ScriptOpcodeInfo* info = FindScriptOpcode(opcode);
    if (info == nullptr || opcode == kOpRet) return;
    if (info->Words() > wordCount - position) return;
    const std::uint32_t* words = code.data() + position;

    if (info->jump) {
      const std::int32_t offset = static_cast<std::int32_t>(words[1]);
      if (offset <= 0) return;
      const bool taken = opcode == kOpJmp || registers[0] == 0.0f;
      position += taken ? static_cast<std::size_t>(offset) : info->Words();
      continue;
    }

    if (opcode == kOpCall) {
      float constant = 0.0f;
      float* dest = ResolveScriptOperand(head, variables, registers, words + 3, constant);
      if (dest == nullptr) return;
      const ScriptCall call{head, next, unit, arguments, argumentCount};
      *dest = CallBuiltin(words[2], call);
      argumentCount = 0;
      position += info->Words();
      continue;
    }

    float destConstant = 0.0f;
    float srcConstant = 0.0f;
    float* dest = ResolveScriptOperand(head, variables, registers, words + 1, destConstant);
    float* src = info->operandCount > 1 ? ResolveScriptOperand(head, variables, registers, words + 3, srcConstant) : dest;
    if (dest == nullptr || src == nullptr) return;

    switch (opcode) {
      case kOpMov:
        *dest = *src;
        break;
      case kOpPush:
        // A ninth argument and beyond are dropped.
        if (argumentCount < kScriptArgumentSlots) arguments[argumentCount++] = *dest;
        break;
      case kOpCmpE:
        *dest = Truth(ScriptInt(*dest) == ScriptInt(*src));
        break;
      case kOpCmpNE:
      case kOpXor:
        *dest = Truth(ScriptInt(*dest) != ScriptInt(*src));
        break;
      case kOpCmpG:
        *dest = Truth(ScriptInt(*dest) > ScriptInt(*src));
        break;
      case kOpCmpGE:
        *dest = Truth(ScriptInt(*dest) >= ScriptInt(*src));
        break;
      case kOpCmpL:
        *dest = Truth(ScriptInt(*dest) < ScriptInt(*src));
        break;
      case kOpCmpLE:
        *dest = Truth(ScriptInt(*dest) <= ScriptInt(*src));
        break;
      case kOpAnd:
        *dest = Truth(*dest != 0.0f && *src != 0.0f);
        break;
      case kOpOr:
        *dest = Truth(*dest != 0.0f || *src != 0.0f);
        break;
      case kOpNot:
        *dest = Truth(*dest == 0.0f);
        break;
      case kOpNeg:
        *dest = -*dest;
        break;
      case kOpCmpEF:
        *dest = Truth(*dest == *src);
        break;
      case kOpCmpNEF:
        *dest = Truth(*dest != *src);
        break;
      case kOpCmpGF:
        *dest = Truth(*dest > *src);
        break;
      case kOpCmpGEF:
        *dest = Truth(*dest >= *src);
        break;
      case kOpCmpLF:
        *dest = Truth(*dest < *src);
        break;
      case kOpCmpLEF:
        *dest = Truth(*dest <= *src);
        break;
      case kOpRound:
        if (*dest != 0.0f) {
          const float whole = static_cast<float>(ScriptInt(*dest));
          *dest = *dest - whole >= 0.5f ? whole + 1.0f : whole;
        }
        break;
      default:
        return;
    }
    position += info->Words();
  }
}

bool IsFirstHead(const SignalUnit& unit, const SignalItem* head) {
  return unit.headCount > 0 && unit.heads[0] == head;
}

}  // namespace

float* ResolveScriptOperand(SignalItem& head, std::span<float> variables, float (&registers)[kScriptRegisterCount],
                            const std::uint32_t* operand, float& constant) {
  const std::uint32_t value = operand[1];
  switch (operand[0]) {
    case kOperandLocal:
      return value < variables.size() ? &variables[value] : nullptr;
    case kOperandBuiltin:
      switch (value) {
        case kBuiltinState:
          return &head.aspectState;
        case kBuiltinDrawState:
          return &head.drawState;
        case kBuiltinEnabled:
          return &head.enabled;
        case kBuiltinSignalMode:
          return &head.signalMode;
        default:
          // Any other external name reads and writes the slot of the first declared name.
          return variables.empty() ? nullptr : &variables[0];
      }
    case kOperandConstant:
      constant = std::bit_cast<float>(value);
      return &constant;
    case kOperandRegister:
      return value < kScriptRegisterCount ? &registers[value] : nullptr;
    default:
      return nullptr;
  }
}

std::int32_t AspectDrawState(const SignalType& type, std::int32_t aspect, float* speedLimit) {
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
    if (head != nullptr && head->signalMode != kSigModeFailed) head->signalMode = value;
  }
}

void RunSignalScript(SignalItem* head, SignalUnit* nextUnit, SignalUnit* unit) {
  if (head == nullptr || head->signalType == nullptr) return;
  SignalType& type = *head->signalType;
  if (type.script == nullptr || !type.script->HasCode() || type.script->codeWordCount == 0) return;

  head->speedLimit = -1.0f;

  if (unit != nullptr && head->signalMode != kSigModeFailed) {
    if (!IsFirstHead(*unit, head)) {
      head->signalMode = unit->signalMode;
    } else if (nextUnit != nullptr && nextUnit->signalMode != kSigModeShunt && nextUnit->signalMode != kSigModeFailed) {
      head->signalMode = nextUnit->signalMode;
    }
  }

  if (head->signalMode == kSigModeFailed || head->signalMode == kSigModeExclusive) {
    head->aspectState = kAspectFailed;
    head->speedLimit = tempRestrictedSpeed;
    head->drawState = -1.0f;
    return;
  }

  RunCode(*head, nextUnit, unit, *type.script);

  if (unit != nullptr) unit->signalMode = head->signalMode;

  if (head->signalMode != kSigModeNormal && nextUnit != nullptr && nextUnit->signalMode != head->signalMode) {
    const auto mode = static_cast<std::uint32_t>(ScriptInt(head->signalMode));
    ForUnitsAhead(nextUnit, [mode](SignalUnit& u) {
      ApplySignalModeToUnit(&u, mode);
      return false;
    });
  }

  const std::int32_t state = ScriptInt(head->aspectState);
  if (ShuntingAutoModeOn() && head->signalMode == kSigModeShunt && state >= kAspectApproach1 &&
      state <= kAspectClear2) {
    head->aspectState = static_cast<float>(kAspectRestricting);
    head->speedLimit = -1.0f;
    const std::int32_t drawState = AspectDrawState(type, kAspectRestricting, &head->speedLimit);
    if (drawState >= 0 && static_cast<std::uint32_t>(drawState) < type.drawStateCount &&
        static_cast<std::size_t>(drawState) < type.drawStates.size()) {
      head->drawState = static_cast<float>(drawState);
      head->semaphorePosition = static_cast<std::uint16_t>(type.drawStates[drawState].semaphorePos);
    }
  }
}
