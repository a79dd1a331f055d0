// Words of the MSTS files turned into the system's codes and back: signal
// aspects, signal function types, sub-object flags, cargo types, and numbers
// with unit suffixes converted to SI units.
#pragma once

#include <cstdint>

// Exact, upper-case aspect name to its code (STOP 0 .. FAILED 9); 0 for any other text.
std::uint32_t ParseAspect(const char16_t* text, std::uint32_t length);

// Name of aspect codes 0-7 and 9; 8 and unknown codes give "STOP".
const char16_t* AspectName(std::uint32_t code);

// A "signalfntype" word (lower case): matches the first keyword of normal,
// distance, shunting, info, repeater that it is a prefix of; 5 (info) otherwise.
std::uint16_t ParseSignalFnType(const char16_t* text, std::uint32_t length);

// 1 NORMAL, 2 SHUNTING, 3 DISTANCE, 4 REPEATER, 5 INFO, else "unknown".
const char16_t* SignalFnTypeName(std::uint32_t code);

// Union of 1 ("optional"), 2 ("jn_link"), 4 ("default") for each word found in text[start, end).
std::uint32_t ParseSubObjFlags(const char16_t* text, std::uint32_t start, std::uint32_t end);

// Cargo or fuel type code of the word that begins at text[position]: the
// first keyword the word begins with; 0 when none. Never reads at or past length.
std::uint16_t ParseFreightType(const char16_t* text, std::uint32_t length, std::uint32_t position);

// Cargo unit kind kept beside a freight animation's cargo type.
std::uint8_t GetCargoUnitKind(std::uint16_t code);

// The number at the start of the text, multiplied by the factor of every unit
// suffix found in its first word (lower case).
float ParseValueWithUnits(const char16_t* text, std::uint32_t length);
