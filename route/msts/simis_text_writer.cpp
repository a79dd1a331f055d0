// The SIMIS text writer into a ByteBuffer.
#include "route/msts/simis_text_writer.h"

#include <charconv>
#include <string>
#include <string_view>

#include "platform/wide_format.h"

namespace {

// Code units go out little-endian whatever the host's byte order.
void AppendUnits(ByteBuffer& buffer, std::uint32_t& position, std::u16string_view units) {
  if (units.empty()) return;
  std::basic_string<std::uint8_t> bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t unit : units) {
    // Low byte first: "(" (0x0028) goes out as 28 00.
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  ByteBufferAppend(buffer, bytes.data(), static_cast<std::uint32_t>(bytes.size()), position);
}

bool NeedsQuotes(std::u16string_view token) {
  if (token.empty()) return true;
  for (const char16_t c : token) {
    // The first test covers blank, TAB, CR and LF, which would otherwise split the token in two.
    if (c <= 0x20 || c == u'\'' || c == u'(' || c == u')') return true;
  }
  return false;
}

}  // namespace

void SimisWriteText(ByteBuffer& buffer, std::uint32_t& position, const char16_t* text) {
  if (text == nullptr) return;
  AppendUnits(buffer, position, std::u16string_view(text));
}

void SimisWriteIndent(ByteBuffer& buffer, std::uint32_t& position, std::uint32_t n) {
  std::u16string units = u"\r\n";
  units.append(n, u'\t');
  AppendUnits(buffer, position, units);
}

// Keyword "Foo" with indent 1 and number 5 gives CR LF TAB "Foo ( 5". A negative number means
// none, so a negative value has to go through SimisWriteInteger. After a number, continue with
// SimisWriteClose or an indent: the value writers put their blank behind, so their text would join
// the digits.
void SimisWriteKeyword(ByteBuffer& buffer, std::uint32_t& position, const char16_t* keyword,
                       const char16_t* brackets, std::uint32_t indent, std::int32_t number) {
  SimisWriteIndent(buffer, position, indent);
  std::u16string units = keyword != nullptr ? std::u16string(keyword) : std::u16string();
  units += u' ';
  units += brackets[0];
  units += u' ';
  if (number >= 0) units += platform::FormatWide(u"%i", number);
  AppendUnits(buffer, position, units);
}

void SimisWriteClose(ByteBuffer& buffer, std::uint32_t& position, const char16_t* brackets, std::uint32_t indent,
                     bool newLine) {
  // Separates the bracket from a number written by SimisWriteKeyword; with newLine it ends up at
  // the end of the previous line.
  AppendUnits(buffer, position, u" ");
  if (newLine) SimisWriteIndent(buffer, position, indent);
  AppendUnits(buffer, position, std::u16string_view(&brackets[1], 1));
}

void SimisWriteInteger(ByteBuffer& buffer, std::uint32_t& position, std::int32_t value, std::int32_t radix) {
  std::u16string units;
  // std::to_chars is defined only for bases 2 to 36, so other values must be caught here.
  if (radix == 10 || radix < 2 || radix > 36) {
    units = platform::FormatWide(u"%i", value);
  } else {
    // Every radix but 10 writes the 32-bit pattern, as hex does.
    char digits[33];
    // Base 2 needs at most 32 digits, so the buffer cannot run out. -1 in radix 16 gives
    // "ffffffff".
    const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(value), radix);
    units.assign(digits, result.ptr);
  }
  units += u' ';
  AppendUnits(buffer, position, units);
}

void SimisWriteToken(ByteBuffer& buffer, std::uint32_t& position, const char16_t* text, std::uint32_t length,
                     bool force) {
  std::u16string_view token;
  if (text != nullptr) {
    // The text is read up to its terminator even when length is given, so it must have one.
    token = text;
    // Cut before the quote test: "ab (c" with length 2 is written as ab, without quotes.
    if (length != 0 && length < token.size()) token = token.substr(0, length);
  }
  std::u16string units;
  if (force || text == nullptr || NeedsQuotes(token)) {
    units = u"\"";
    units += token;
    units += u"\" ";
  } else {
    units = token;
    units += u' ';
  }
  AppendUnits(buffer, position, units);
}

void SimisWriteFloat(ByteBuffer& buffer, std::uint32_t& position, double value, const char16_t* precision) {
  std::u16string format = u"%";
  // A null precision leaves "%g", which means six significant digits. With "0.3", 1234.5 becomes
  // 1.23e+03.
  if (precision != nullptr) format += precision;
  format += u'g';
  std::u16string units = platform::FormatWide(format.c_str(), value);
  units += u' ';
  AppendUnits(buffer, position, units);
}
