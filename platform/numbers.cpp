/*
 * Integers and reals are each read by one scanner that reports a value and how many units it used,
 * and thin wrappers then apply the range or whole-text rules. The integer scanner keeps sign and
 * magnitude apart, so signed and unsigned callers can saturate in their own way. Reals first try
 * an exact shortcut in double arithmetic; when it declines, the text is scanned again, narrowed to
 * char and handed to std::from_chars. Both real paths accept the same syntax, so the consumed
 * count does not depend on which one answered.
 */
#include "platform/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace platform {

namespace {

bool IsCSpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

std::u16string_view TrimCSpace(std::u16string_view text) {
  while (!text.empty() && IsCSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsCSpace(text.back())) text.remove_suffix(1);
  return text;
}

// 99 is above the largest letter value, 35, so a unit that is no digit fails the "less than radix"
// test for radixes up to 36.
int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

// Shared scanner of wcstol and wcstoul: magnitude saturated at 2^32.
struct ScannedInteger {
  bool found = false;
  bool negative = false;
  std::uint64_t magnitude = 0;
  std::size_t end = 0;
};

ScannedInteger ScanInteger(const char16_t* text, std::size_t length, int radix) {
  ScannedInteger result;
  std::size_t i = 0;
  while (i < length && IsCSpace(text[i])) ++i;
  if (i < length && (text[i] == u'+' || text[i] == u'-')) {
    result.negative = text[i] == u'-';
    ++i;
  }
  // The prefix is skipped only when a hex digit follows it. "0x1F" gives 31, while "0xg" reads
  // just the "0" and stops at the x with one unit consumed.
  if (radix == 16 && i + 1 < length && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
      i + 2 < length && DigitValue(text[i + 2]) < 16) {
    i += 2;
  }
  const std::size_t digitsStart = i;
  if (radix == 10) {
    for (; i < length; ++i) {
      // The subtraction is unsigned, so units below '0' wrap to huge values and one comparison
      // rejects both sides.
      const unsigned digit = static_cast<unsigned>(text[i]) - u'0';
      if (digit > 9) break;
      // The clamp at 2^32 lies beyond both 32-bit ranges, so callers can still see the overflow,
      // and times ten plus nine it stays far from the 64-bit limit. Digits past the clamp are
      // still consumed.
      result.magnitude = std::min<std::uint64_t>(result.magnitude * 10 + digit, 0x100000000ull);
    }
  }
  while (i < length && DigitValue(text[i]) < radix) {
    result.magnitude = result.magnitude * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(DigitValue(text[i]));
    if (result.magnitude > 0x100000000ull) result.magnitude = 0x100000000ull;
    ++i;
  }
  // Without digits, end stays 0 even if blanks or a sign were passed, so callers report nothing
  // consumed.
  if (i > digitsStart) {
    result.found = true;
    result.end = i;
  }
  return result;
}

}  // namespace

std::int32_t ParseLong(const char16_t* text, std::size_t length, std::size_t* consumed, int radix) {
  const ScannedInteger scanned = ScanInteger(text, length, radix);
  if (consumed) *consumed = scanned.end;
  if (!scanned.found) return 0;
  if (scanned.negative) {
    // A magnitude of 2^31 is answered here because it has no positive int32 to negate.
    return scanned.magnitude >= 0x80000000ull ? std::numeric_limits<std::int32_t>::min()
                                              : -static_cast<std::int32_t>(scanned.magnitude);
  }
  return scanned.magnitude > 0x7FFFFFFFull ? std::numeric_limits<std::int32_t>::max()
                                          : static_cast<std::int32_t>(scanned.magnitude);
}

std::uint32_t ParseULong(const char16_t* text, std::size_t length, std::size_t* consumed, int radix) {
  const ScannedInteger scanned = ScanInteger(text, length, radix);
  if (consumed) *consumed = scanned.end;
  if (!scanned.found) return 0;
  // Overflow is tested before the sign, so "-4294967296" also gives 0xFFFFFFFF. Smaller negatives
  // wrap modulo 2^32: "-1" gives 0xFFFFFFFF and "-2" gives 0xFFFFFFFE.
  if (scanned.magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  const auto value = static_cast<std::uint32_t>(scanned.magnitude);
  return scanned.negative ? static_cast<std::uint32_t>(0u - value) : value;
}

namespace {

// The characters of a number as strtod takes them, narrowed without a copy
// to the heap for the usual lengths.
class NarrowNumber {
 public:
  void Push(char c) {
    if (size_ < kInline) {
      inline_[size_] = c;
    } else {
      // The 65th character moves the first 64 into the string; from then on data() points there,
      // so a pointer taken earlier must not be kept across a Push.
      if (size_ == kInline) spilled_.assign(inline_, kInline);
      spilled_.push_back(c);
    }
    ++size_;
  }
  const char* data() const { return size_ <= kInline ? inline_ : spilled_.data(); }
  std::size_t size() const { return size_; }
  char operator[](std::size_t i) const { return data()[i]; }

 private:
  static constexpr std::size_t kInline = 64;
  char inline_[kInline];
  std::string spilled_;
  std::size_t size_ = 0;
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Numbers of up to 19 significant digits and a power of ten within 22 are
// exact as one multiplication or division of two exact doubles, which IEEE
// rounds as strtod does; anything else goes the long way.
bool ParseDoubleFast(const char16_t* text, std::size_t length, std::size_t& consumed, double& value) {
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::size_t i = 0;
  while (i < length && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  std::uint64_t mantissa = 0;
  int significant = 0;
  int exponent = 0;
  std::size_t digits = 0;
  auto take = [&](unsigned digit) {
    // Leading zeros use up none of the 19 digits, so "0.001" has one significant digit and
    // exponent -3.
    if (mantissa == 0 && digit == 0) return;
    ++significant;
    mantissa = mantissa * 10 + digit;
  };
  for (; i < length && IsDigit(text[i]); ++i, ++digits) take(text[i] - u'0');
  if (i < length && text[i] == u'.') {
    for (++i; i < length && IsDigit(text[i]); ++i, ++digits) {
      take(text[i] - u'0');
      --exponent;
    }
  }
  // Past 19 digits the mantissa may have wrapped, so it must not be used.
  if (significant > 19) return false;
  if (digits == 0) {
    consumed = 0;
    value = 0.0;
    return true;
  }
  if (i < length && (text[i] == u'e' || text[i] == u'E')) {
    std::size_t j = i + 1;
    bool negativeExponent = false;
    if (j < length && (text[j] == u'+' || text[j] == u'-')) negativeExponent = text[j++] == u'-';
    const std::size_t exponentDigits = j;
    int written = 0;
    for (; j < length && IsDigit(text[j]); ++j) {
      written = written * 10 + (text[j] - u'0');
      // Stopping here keeps a long run of exponent digits from overflowing the int.
      if (written > 1000) return false;
    }
    // An "e" without digits after it is not part of the number: "1e+" consumes one unit.
    if (j > exponentDigits) {
      exponent += negativeExponent ? -written : written;
      i = j;
    }
  }
  // Integers up to 2^53 and powers of ten up to 10^22 are exact doubles, which leaves a single
  // rounding. A zero mantissa needs no scaling, so its exponent is reset to keep the table index
  // in range, and "-0" still keeps its sign.
  if (mantissa > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) {
    if (mantissa != 0) return false;
    exponent = 0;
  }
  const auto m = static_cast<double>(mantissa);
  const double magnitude = exponent >= 0 ? m * kPowersOfTen[exponent] : m / kPowersOfTen[-exponent];
  value = negative ? -magnitude : magnitude;
  consumed = i;
  return true;
}

}  // namespace

double ParseDouble(const char16_t* text, std::size_t length, std::size_t* consumed) {
  std::size_t fastConsumed = 0;
  double fast = 0.0;
  if (ParseDoubleFast(text, length, fastConsumed, fast)) {
    if (consumed) *consumed = fastConsumed;
    return fast;
  }
  std::size_t i = 0;
  while (i < length && IsCSpace(text[i])) ++i;
  NarrowNumber narrow;
  if (i < length && (text[i] == u'+' || text[i] == u'-')) {
    // Only the minus is passed on, because std::from_chars does not accept a leading plus.
    if (text[i] == u'-') narrow.Push('-');
    ++i;
  }
  std::size_t digits = 0;
  for (; i < length && IsDigit(text[i]); ++i, ++digits) narrow.Push(static_cast<char>(text[i]));
  if (i < length && text[i] == u'.') {
    narrow.Push('.');
    ++i;
    for (; i < length && IsDigit(text[i]); ++i, ++digits) narrow.Push(static_cast<char>(text[i]));
  }
  if (digits == 0) {
    if (consumed) *consumed = 0;
    return 0.0;
  }
  // 0 can stand for none because at least one digit has been pushed before any "e".
  std::size_t exponentAt = 0;  // where "e" stands in narrow, 0 for none
  if (i < length && (text[i] == u'e' || text[i] == u'E')) {
    std::size_t j = i + 1;
    if (j < length && (text[j] == u'+' || text[j] == u'-')) ++j;
    const std::size_t exponentDigits = j;
    while (j < length && IsDigit(text[j])) ++j;
    if (j > exponentDigits) {
      exponentAt = narrow.size();
      narrow.Push('e');
      for (std::size_t k = i + 1; k < j; ++k) narrow.Push(static_cast<char>(text[k]));
      i = j;
    }
  }
  if (consumed) *consumed = i;
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  (void)ptr;
  // On a range error from_chars leaves value untouched, so the result has to be chosen here.
  if (ec == std::errc::result_out_of_range) {
    // strtod's answer: HUGE_VAL with the sign for overflow, 0 for underflow.
    const bool negative = narrow[0] == '-';
    const bool bigExponent = exponentAt != 0 && narrow[exponentAt + 1] != '-';
    if (bigExponent) return negative ? -HUGE_VAL : HUGE_VAL;
    return negative ? -0.0 : 0.0;
  }
  return value;
}

bool TryParseInt(std::u16string_view text, std::int32_t& value) {
  text = TrimCSpace(text);
  if (text.empty()) return false;
  const ScannedInteger scanned = ScanInteger(text.data(), text.size(), 10);
  // Trailing text such as "12a" or "1.5" leaves end short of the size and is refused. On failure
  // value keeps what it held.
  if (!scanned.found || scanned.end != text.size()) return false;
  if (scanned.negative ? scanned.magnitude > 0x80000000ull : scanned.magnitude > 0x7FFFFFFFull) return false;
  // The negation is done in 64 bits so that -2147483648 is reached without overflow.
  value = scanned.negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(scanned.magnitude))
                           : static_cast<std::int32_t>(scanned.magnitude);
  return true;
}

bool TryParseFloat(std::u16string_view text, double& value) {
  text = TrimCSpace(text);
  if (text.empty()) return false;
  std::size_t consumed = 0;
  const double parsed = ParseDouble(text.data(), text.size(), &consumed);
  // Text like "1e999" is consumed whole but yields infinity, hence the second test.
  if (consumed != text.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

}  // namespace platform
