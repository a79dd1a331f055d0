// Number parsing over UTF-16 text with the C runtime's rules, always in the
// "C" locale: leading blanks skipped, conversion stops at the first unit that
// does not belong, decimal unless a radix is given. Integers are those of the
// 32-bit original: out-of-range values saturate as wcstol/wcstoul do there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Each function reads from text[0] up to text[length]; *consumed (when given)
// receives the units used, 0 when no number was found (the result is then 0).
std::int32_t ParseLong(const char16_t* text, std::size_t length, std::size_t* consumed = nullptr,
                       int radix = 10);
std::uint32_t ParseULong(const char16_t* text, std::size_t length, std::size_t* consumed = nullptr,
                         int radix = 10);
double ParseDouble(const char16_t* text, std::size_t length, std::size_t* consumed = nullptr);

inline std::int32_t ParseLong(std::u16string_view text, std::size_t* consumed = nullptr, int radix = 10) {
  return ParseLong(text.data(), text.size(), consumed, radix);
}
inline double ParseDouble(std::u16string_view text, std::size_t* consumed = nullptr) {
  return ParseDouble(text.data(), text.size(), consumed);
}

// Whether the whole text (blanks around it allowed) is a decimal integer that
// fits in 32 bits; the VCL's StrToInt, which refuses anything else.
bool TryParseInt(std::u16string_view text, std::int32_t& value);
// Whether the whole text (blanks around it allowed) is a finite real number
// with '.' as decimal point; the VCL's StrToFloat in the "C" locale.
bool TryParseFloat(std::u16string_view text, double& value);

}  // namespace platform
