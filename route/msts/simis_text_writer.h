// Appends MSTS-style text (keyword blocks in brackets) as UTF-16LE code units
// without terminator to a ByteBuffer at a caller-held position; used for text
// carried inside network messages. Lines end with CR LF, one TAB per level.
#pragma once

#include <cstdint>

#include "route/msts/byte_buffer.h"

// The bracket pair callers pass: opening, closing.
inline constexpr const char16_t* kSimisBrackets = u"()";

// The text up to its terminator; nothing for a null text.
void SimisWriteText(ByteBuffer& buffer, std::uint32_t& position, const char16_t* text);
// CR, LF, then n TABs.
void SimisWriteIndent(ByteBuffer& buffer, std::uint32_t& position, std::uint32_t n);
// Indent, keyword, " ( "; then the number in decimal, without a blank behind,
// when number >= 0.
void SimisWriteKeyword(ByteBuffer& buffer, std::uint32_t& position, const char16_t* keyword,
                       const char16_t* brackets, std::uint32_t indent, std::int32_t number);
// A blank, the indent when newLine, the closing bracket.
void SimisWriteClose(ByteBuffer& buffer, std::uint32_t& position, const char16_t* brackets, std::uint32_t indent,
                     bool newLine);
// The value in the radix and a blank: radix 10 signed, any other radix (2 to
// 36) as the unsigned 32-bit value with lower-case digits; no prefix, no
// leading zeros. A radix outside 2 to 36 writes decimal.
void SimisWriteInteger(ByteBuffer& buffer, std::uint32_t& position, std::int32_t value, std::int32_t radix);
// At most length characters of the text (all of it for 0) and a blank,
// between double quotes when force is set, the text is null or empty, or a
// written character is a blank or control character, "'", "(" or ")".
void SimisWriteToken(ByteBuffer& buffer, std::uint32_t& position, const char16_t* text, std::uint32_t length,
                     bool force);
// The value formatted with "%" + precision + "g" (precision counts
// significant digits: "0.3" gives %0.3g) and a blank.
void SimisWriteFloat(ByteBuffer& buffer, std::uint32_t& position, double value, const char16_t* precision);
