/*
 * Walks the format once, copying plain text and parsing each % conversion into a Spec that a
 * formatter for integers, floats or strings renders. Numbers are built as 8-bit text with
 * std::to_chars, given their sign and prefix, then widened and passed to Pad, which applies the
 * width. Arguments are taken in order, those for '*' included. An argument's recorded kind, not
 * the conversion letter, decides how its value is read, so a mismatched letter still reads a valid
 * member.
 */
#include "platform/wide_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/utf16.h"

namespace platform {

namespace {

// One parsed conversion. A negative precision means none was given, which differs from an explicit
// 0; a negative value from '*' therefore counts as absent too.
struct Spec {
  bool left = false, plus = false, space = false, zero = false, alternate = false;
  int width = 0;
  int precision = -1;
  char conversion = 0;
};

void Pad(std::u16string& out, std::u16string_view body, const Spec& spec, bool numeric) {
  // Width counts UTF-16 units. It is a minimum: a longer body is appended uncut.
  const int fill = spec.width - static_cast<int>(body.size());
  if (fill <= 0) {
    out.append(body);
    return;
  }
  // Tested before zero, so '-' overrides '0'.
  if (spec.left) {
    out.append(body);
    out.append(static_cast<std::size_t>(fill), u' ');
  } else if (spec.zero && numeric) {
    // Zeros go between the sign or 0x prefix and the digits.
    std::size_t prefix = 0;
    // For -42 with "%08d" the sign goes out first, then five zeros, then the digits: -0000042.
    if (!body.empty() && (body[0] == u'-' || body[0] == u'+' || body[0] == u' ')) prefix = 1;
    if (body.size() >= prefix + 2 && body[prefix] == u'0' && (body[prefix + 1] == u'x' || body[prefix + 1] == u'X'))
      prefix += 2;
    out.append(body.substr(0, prefix));
    out.append(static_cast<std::size_t>(fill), u'0');
    out.append(body.substr(prefix));
  } else {
    out.append(static_cast<std::size_t>(fill), u' ');
    out.append(body);
  }
}

std::uint64_t Truncate(std::uint64_t bits, int size) {
  // Eight bytes are handled apart because shifting a 64-bit value by 64 is undefined.
  return size >= 8 ? bits : (bits & ((1ull << (size * 8)) - 1));
}

std::int64_t SignExtend(std::uint64_t bits, int size) {
  if (size >= 8) return static_cast<std::int64_t>(bits);
  // Moves the argument's sign bit up to bit 63, and the signed shift back copies it downwards:
  // 0xFFFFFFFF with size 4 becomes -1.
  const int shift = 64 - size * 8;
  return static_cast<std::int64_t>(bits << shift) >> shift;
}

std::u16string Ascii(const char* text, std::size_t n) {
  std::u16string result;
  result.reserve(n);
  for (std::size_t i = 0; i < n; ++i) result.push_back(static_cast<unsigned char>(text[i]));
  return result;
}

void FormatInteger(std::u16string& out, const FormatArg& arg, const Spec& spec) {
  std::uint64_t magnitude = 0;
  bool negative = false;
  const bool isInteger = arg.kind == FormatArg::Kind::Signed || arg.kind == FormatArg::Kind::Unsigned ||
                         arg.kind == FormatArg::Kind::Pointer;
  // A float given to an integer conversion loses its fraction and prints as a 32-bit value. A
  // string argument has real 0 and prints as 0.
  std::uint64_t bits = isInteger ? arg.bits : static_cast<std::uint64_t>(static_cast<std::int64_t>(arg.real));
  const int size = isInteger ? arg.size : 4;
  if (spec.conversion == 'd' || spec.conversion == 'i') {
    const std::int64_t value = SignExtend(Truncate(bits, size), size);
    negative = value < 0;
    // Negated as unsigned, because the magnitude of the lowest 64-bit value, 2^63, doesn't fit in
    // a signed one.
    magnitude = negative ? 0ull - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  } else {
    magnitude = Truncate(bits, size);
  }
  int base = 10;
  bool upper = false;
  if (spec.conversion == 'x' || spec.conversion == 'p') base = 16;
  if (spec.conversion == 'X') { base = 16; upper = true; }
  if (spec.conversion == 'o') base = 8;
  // The longest result is 22 octal digits for 64 bits, so to_chars can't run out of room.
  char digits[72];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude, base);
  (void)ec;
  std::string body(digits, end);
  if (upper)
    for (char& c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (spec.precision >= 0) {
    // As in C, zero with precision 0 has no digits at all.
    if (spec.precision == 0 && magnitude == 0) body.clear();
    if (static_cast<int>(body.size()) < spec.precision) body.insert(0, static_cast<std::size_t>(spec.precision) - body.size(), '0');
  }
  // Pointers show two hex digits for each byte, 16 on a 64-bit build.
  if (spec.conversion == 'p') body.insert(0, static_cast<std::size_t>(sizeof(void*) * 2 > body.size() ? sizeof(void*) * 2 - body.size() : 0), '0');
  // Added after the precision zeros, so the prefix doesn't count towards the precision. Zero gets
  // no prefix.
  if (spec.alternate && magnitude != 0 && base == 16) body.insert(0, upper ? "0X" : "0x");
  // A zero put there by the precision already serves as the octal mark. "%#.0o" of 0 has an empty
  // body here and prints 0.
  if (spec.alternate && base == 8 && (body.empty() || body[0] != '0')) body.insert(0, "0");
  if (spec.conversion == 'd' || spec.conversion == 'i') {
    if (negative) body.insert(0, "-");
    else if (spec.plus) body.insert(0, "+");
    else if (spec.space) body.insert(0, " ");
  }
  Spec padding = spec;
  // A precision switches off the '0' flag: "%08.3d" of 5 gives five spaces and 005.
  if (spec.precision >= 0) padding.zero = false;
  Pad(out, Ascii(body.data(), body.size()), padding, true);
}

void FormatFloat(std::u16string& out, const FormatArg& arg, const Spec& spec) {
  double value = arg.kind == FormatArg::Kind::Float ? arg.real
                 : arg.kind == FormatArg::Kind::Signed ? static_cast<double>(static_cast<std::int64_t>(arg.bits))
                                                       : static_cast<double>(arg.bits);
  std::string body;
  // Taken from the sign bit, not from value < 0, so that -0.0 keeps its minus.
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(spec.conversion)));
  const bool upper = spec.conversion == 'F' || spec.conversion == 'E' || spec.conversion == 'G';
  if (std::isnan(value)) {
    body = upper ? "NAN" : "nan";
  } else if (std::isinf(value)) {
    body = upper ? "INF" : "inf";
  } else {
    const int precision = spec.precision < 0 ? 6 : spec.precision;
    char buffer[400];
    std::to_chars_result result{};
    if (lower == 'f') {
      result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, precision);
    } else if (lower == 'e') {
      result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, precision);
    } else {
      result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::general,
                             precision == 0 ? 1 : precision);
    }
    body.assign(buffer, result.ptr);
    if (spec.alternate && body.find('.') == std::string::npos && body.find('e') == std::string::npos) body += '.';
    if (upper)
      for (char& c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (negative) body.insert(0, "-");
  else if (spec.plus) body.insert(0, "+");
  else if (spec.space) body.insert(0, " ");
  Spec padding = spec;
  // Infinities and NaNs are padded with spaces, since zeros would make no sense before letters.
  if (!std::isfinite(value)) padding.zero = false;
  Pad(out, Ascii(body.data(), body.size()), padding, true);
}

// The argument's kind picks the source, so %s and %S print the same argument alike. A null
// pointer, including that of a default-constructed view, gives "(null)"; a missing or numeric
// argument gives an empty body that is still padded.
void FormatString(std::u16string& out, const FormatArg* arg, const Spec& spec, bool narrow) {
  std::u16string body;
  if (arg && arg->kind == FormatArg::Kind::Wide && arg->wide) {
    body = arg->length == std::u16string_view::npos ? std::u16string(arg->wide) : std::u16string(arg->wide, arg->length);
  } else if (arg && arg->kind == FormatArg::Kind::Narrow && arg->narrow) {
    const std::string_view text = arg->length == std::string_view::npos ? std::string_view(arg->narrow)
                                                                        : std::string_view(arg->narrow, arg->length);
    body = FromWindows1251(text);
  } else if (arg && (arg->kind == FormatArg::Kind::Wide || arg->kind == FormatArg::Kind::Narrow)) {
    body = u"(null)";
  }
  (void)narrow;
  // The cut comes after conversion and applies to the null text too: "%.3s" then prints "(nu".
  if (spec.precision >= 0 && body.size() > static_cast<std::size_t>(spec.precision)) body.resize(static_cast<std::size_t>(spec.precision));
  Pad(out, body, spec, false);
}

}  // namespace

std::u16string FormatWideArgs(const char16_t* format, const std::vector<FormatArg>& args) {
  std::u16string out;
  if (!format) return out;
  std::size_t next = 0;
  auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
  // Reads a '*' width or precision, 0 when the arguments have run out.
  auto takeInt = [&]() -> int {
    const FormatArg* a = take();
    if (!a) return 0;
    if (a->kind == FormatArg::Kind::Float) return static_cast<int>(a->real);
    return static_cast<int>(SignExtend(Truncate(a->bits, a->size), a->size));
  };
  for (const char16_t* p = format; *p; ++p) {
    if (*p != u'%') {
      out.push_back(*p);
      continue;
    }
    // Kept so that a conversion which can't be formatted is copied out as it was written.
    const char16_t* start = p;
    ++p;
    if (*p == u'%') {
      out.push_back(u'%');
      continue;
    }
    Spec spec;
    // Flags may come in any order and repeat. Leading zeros are consumed here, so they don't reach
    // the width.
    for (;; ++p) {
      if (*p == u'-') spec.left = true;
      else if (*p == u'+') spec.plus = true;
      else if (*p == u' ') spec.space = true;
      else if (*p == u'0') spec.zero = true;
      else if (*p == u'#') spec.alternate = true;
      else break;
    }
    if (*p == u'*') {
      spec.width = takeInt();
      // As in C, a negative '*' width means left alignment: -5 acts as "-" with width 5.
      if (spec.width < 0) { spec.left = true; spec.width = -spec.width; }
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') spec.width = spec.width * 10 + (*p++ - u'0');
    }
    if (*p == u'.') {
      ++p;
      spec.precision = 0;
      if (*p == u'*') {
        spec.precision = takeInt();
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') spec.precision = spec.precision * 10 + (*p++ - u'0');
      }
    }
    while (*p == u'h' || *p == u'l' || *p == u'L' || *p == u'q' || *p == u'j' || *p == u'z' || *p == u't' ||
           (*p == u'I' && ((p[1] == u'6' && p[2] == u'4') || (p[1] == u'3' && p[2] == u'2')))) {
      if (*p == u'I') p += 3; else ++p;
    }
    // The format ended inside a conversion. The loop must stop here, or its ++p would step past
    // the terminator.
    if (!*p) {
      out.append(start);
      break;
    }
    spec.conversion = *p < 0x80 ? static_cast<char>(*p) : '?';
    switch (spec.conversion) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'p': {
        const FormatArg* a = take();
        FormatArg zero(0);
        FormatInteger(out, a ? *a : zero, spec);
        break;
      }
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': {
        const FormatArg* a = take();
        FormatArg zero(0.0);
        FormatFloat(out, a ? *a : zero, spec);
        break;
      }
      case 'c': {
        const FormatArg* a = take();
        // A missing or string argument gives a NUL unit, which is appended and counts towards the
        // width.
        const char16_t c = a ? static_cast<char16_t>(a->kind == FormatArg::Kind::Float ? 0 : a->bits) : u'\0';
        Pad(out, std::u16string_view(&c, 1), spec, false);
        break;
      }
      case 's': case 'S':
        FormatString(out, take(), spec, spec.conversion == 'S');
        break;
      default:
        out.append(start, static_cast<std::size_t>(p - start + 1));
        break;
    }
  }
  return out;
}

}  // namespace platform
