// SIMIS text writer: blocks, quoting, numbers, UTF-16LE bytes at the caller's position.
#include "route/msts/simis_text_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

// The code units written so far, read back little-endian.
std::u16string Written(const ByteBuffer& buffer, std::uint32_t position) {
  std::u16string text;
  // The position counts bytes, two to a code unit, and not the buffer's capacity, which may be
  // larger than what was written.
  for (std::uint32_t i = 0; i + 1 < position; i += 2) {
    text.push_back(static_cast<char16_t>(buffer.data[i] | (buffer.data[i + 1] << 8)));
  }
  return text;
}

TEST(SimisTextWriterTest, ValueBlockOnOneLine) {
  ByteBuffer buffer;
  std::uint32_t position = 0;
  // A count of -1 writes no number after the bracket, whereas 0 is written as a number, as the
  // nested test shows.
  SimisWriteKeyword(buffer, position, u"startmode", kSimisBrackets, 0, -1);
  SimisWriteToken(buffer, position, u"area", 4, false);
  SimisWriteClose(buffer, position, kSimisBrackets, 0, false);
  // Two blanks stand before the bracket because the token ends with one and the closing call
  // begins with one.
  EXPECT_EQ(Written(buffer, position), u"\r\nstartmode ( area  )");
  // 21 units: line break 2, keyword 9, " ( " 3, "area" 4, blanks 2, bracket 1. At two bytes each
  // the position is 42.
  EXPECT_EQ(position, 2u * 21);
  // Little-endian units, nothing after the closing bracket.
  EXPECT_EQ(buffer.data[0], 0x0D);
  EXPECT_EQ(buffer.data[1], 0x00);
}

TEST(SimisTextWriterTest, NestedBlocksAppendAtThePosition) {
  ByteBuffer buffer;
  std::uint32_t position = 0;
  // Six Cyrillic letters move the position to 12 bytes, and the blocks must continue from there.
  // Their high bytes aren't zero, so a writer that dropped them would fail.
  SimisWriteText(buffer, position, u"Погода");
  SimisWriteKeyword(buffer, position, u"areas", kSimisBrackets, 0, 2);
  SimisWriteKeyword(buffer, position, u"area", kSimisBrackets, 1, 0);
  SimisWriteClose(buffer, position, kSimisBrackets, 1, false);
  // With true the closing bracket gets a line of its own at the given depth; with false, as for
  // the inner block, it stays on the line.
  SimisWriteClose(buffer, position, kSimisBrackets, 0, true);
  EXPECT_EQ(Written(buffer, position), std::u16string(u"Погода") + u"\r\nareas ( 2\r\n\tarea ( 0 ) \r\n)");

  // A second position starting at 0 overwrites the front of the same buffer. Reading stops at
  // indentEnd, so the older text behind it doesn't show.
  std::uint32_t indentEnd = 0;
  SimisWriteIndent(buffer, indentEnd, 3);
  EXPECT_EQ(Written(buffer, indentEnd), u"\r\n\t\t\t");
}

TEST(SimisTextWriterTest, TokensAreQuotedWhereNeeded) {
  struct Case {
    const char16_t* text;
    // 0 takes the whole text; another value limits the code units written, so "areas" with 4 gives
    // "area".
    std::uint32_t length;
    bool force;
    std::u16string expected;
  };
  // Besides force, an empty or null text, a blank, a tab, a bracket, an apostrophe or a double
  // quote brings on the quotes. The blank after the token stands outside them.
  const Case cases[] = {
      {u"area", 0, false, u"area "},
      {u"area", 4, false, u"area "},
      {u"areas", 4, false, u"area "},
      {u"two words", 0, false, u"\"two words\" "},
      {u"two words", 3, false, u"two "},  // the blank lies beyond length
      {u"tab\there", 0, false, u"\"tab\there\" "},
      {u"", 0, false, u"\"\" "},
      {nullptr, 0, false, u"\"\" "},
      {u"a)b", 0, false, u"\"a)b\" "},
      {u"(a", 0, false, u"\"(a\" "},
      {u"it's", 0, false, u"\"it's\" "},
      {u"plain", 0, true, u"\"plain\" "},
      {u"say \"hi\"", 0, false, u"\"say \"hi\"\" "},  // inner quotes are not escaped
      {u"Ёлкино", 0, false, u"Ёлкино "},
  };
  for (const Case& c : cases) {
    ByteBuffer buffer;
    std::uint32_t position = 0;
    SimisWriteToken(buffer, position, c.text, c.length, c.force);
    EXPECT_EQ(Written(buffer, position), c.expected) << testsupport::U8(c.expected);
  }
}

TEST(SimisTextWriterTest, Numbers) {
  struct IntegerCase {
    std::int32_t value;
    std::int32_t radix;
    std::u16string expected;
  };
  // Radix 10 is signed, while the other radixes show the 32-bit pattern: -1 becomes ffffffff in
  // base 16 and 37777777777 in base 8. The smallest value is written as a subtraction because
  // 2147483648 doesn't fit an int.
  const IntegerCase integers[] = {
      {255, 16, u"ff "}, {-5, 10, u"-5 "}, {0, 10, u"0 "}, {0, 16, u"0 "}, {-1, 16, u"ffffffff "},
      {2147483647, 10, u"2147483647 "}, {-2147483647 - 1, 10, u"-2147483648 "},
      {8, 8, u"10 "}, {5, 2, u"101 "}, {-1, 8, u"37777777777 "}, {35, 36, u"z "},
  };
  for (const IntegerCase& c : integers) {
    ByteBuffer buffer;
    std::uint32_t position = 0;
    SimisWriteInteger(buffer, position, c.value, c.radix);
    EXPECT_EQ(Written(buffer, position), c.expected) << c.value << " " << c.radix;
  }

  struct FloatCase {
    double value;
    const char16_t* precision;
    std::u16string expected;
  };
  // The digit after the point is a number of significant digits, not of decimals: 12.345 with
  // three gives 12.3, and 523.7 with one turns to exponent form, 5e+02. Trailing zeros are
  // dropped, so 1.0 with six is "1".
  const FloatCase floats[] = {
      {12.345, u"0.3", u"12.3 "}, {523.7, u"0.1", u"5e+02 "}, {-0.5, u"0.3", u"-0.5 "},
      {1.0, u"0.6", u"1 "},       {0.0001234, u"0.2", u"0.00012 "},
  };
  for (const FloatCase& c : floats) {
    ByteBuffer buffer;
    std::uint32_t position = 0;
    SimisWriteFloat(buffer, position, c.value, c.precision);
    EXPECT_EQ(Written(buffer, position), c.expected) << c.value;
  }
}

TEST(SimisTextWriterTest, NullTextWritesNothing) {
  ByteBuffer buffer;
  // The position lies beyond the empty buffer, so a call that made room before looking at its text
  // would show up as capacity.
  std::uint32_t position = 6;
  SimisWriteText(buffer, position, nullptr);
  EXPECT_EQ(position, 6u);
  EXPECT_EQ(buffer.capacity, 0u);
  SimisWriteText(buffer, position, u"");
  EXPECT_EQ(position, 6u);
}

}  // namespace
