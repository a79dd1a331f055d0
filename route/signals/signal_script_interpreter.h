// The signal-script interpreter: one run of a head's compiled script with the
// signal-mode logic around it (the mode a head takes from its units, the
// FAILED and exclusive modes that show FAILED without a script, the forward
// spread of a shunting mode and the clamp of a shunting head to RESTRICTING),
// the built-ins that read other signals and the signal configuration, and
// three small routines of the signal model. The two built-ins that walk the
// track are in signal_block_state.h.
//
// Everything here runs on the GUI thread. A run allocates nothing once its
// script's program is made, at the first run of the script (see
// SignalScriptProgram), and its track built-ins once a head's walks are kept.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "route/signals/signal_script_code.h"

class SignalHeadWalks;
struct SignalItem;
struct SignalType;
struct SignalUnit;

// A head's and a unit's signal mode.
inline constexpr float kSigModeNormal = 0.0f;
inline constexpr float kSigModeShunt = 1.0f;
inline constexpr float kSigModeFailed = 2.0f;
inline constexpr float kSigModeExclusive = 3.0f;

// Argument slots of one run; arguments pushed beyond them are dropped.
inline constexpr std::uint32_t kScriptArgumentSlots = 8;

// int(x) of the word code: truncated toward zero, saturated at the i32 range;
// NaN gives 0.
inline std::int32_t ScriptInt(float x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (x <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

// One run of the head's script for the head, with the next unit ahead and
// the head's own unit (either may be null). Its effects are on the head, the
// units ahead and the script's variables; a head whose type has no code is
// left as it is. walks: the head's kept walks for "block_state" and
// "route_set" (null: they walk every time).
void RunSignalScript(SignalItem* head, SignalUnit* nextUnit, SignalUnit* unit, SignalHeadWalks* walks = nullptr);

// The float an operand (its kind and value words) stands for: a variable, a
// field of the head, a register, or for a constant the constant copied into
// `constant` (what is written there is lost). Null for an operand the
// compiler never makes (an unknown kind, a variable or register out of range).
float* ResolveScriptOperand(SignalItem& head, std::span<float> variables, float (&registers)[kScriptRegisterCount],
                            const std::uint32_t* operand, float& constant);

// The draw state index of the type's first aspect entry with this aspect
// code, its speed limit into speedLimit when given; -1 (speedLimit
// untouched) for a negative aspect or one the type does not list.
std::int32_t AspectDrawState(const SignalType& type, std::int32_t aspect, float* speedLimit);

// The name of the draw state the head shows; "NONE" without a signal type or
// when its draw state is no index of the type's draw states (-1.0 among them).
const char16_t* DrawStateName(const SignalItem& head);

// Sets the unit's signal mode, and that of each of its heads not in
// SIGMODE_FAILED.
void ApplySignalModeToUnit(SignalUnit* unit, std::uint32_t mode);
