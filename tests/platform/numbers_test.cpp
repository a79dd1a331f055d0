/*
 * Checks the parsing of numbers from UTF-16 text: integers in a chosen radix, doubles, and the two
 * strict TryParse forms. The lenient parsers run over tables that pair a text with its value and
 * its consumed count, so a parser that stops in the wrong place fails even when its value is
 * right. The double parser is then compared with std::strtod, bit for bit, on fixed and generated
 * decimals. For the strict forms the returned bool comes first, and the value is looked at only
 * after a success.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Skipped blanks and the sign count as consumed: two spaces, a tab, the minus and the 7 make 5. A
// value out of range is clamped while its digits are still eaten, so twenty nines give 2147483647
// and 20. A sign without digits consumes nothing, and a no-break space is not skipped as a blank.
TEST(Numbers, ParseLongFollowsTheRuntime) {
  struct Case { std::u16string text; std::int32_t value; std::size_t consumed; };
  const Case cases[] = {
      {u"12", 12, 2},           {u"  \t-7x", -7, 5},       {u"+3", 3, 2},
      {u"0089", 89, 4},         {u"12.5", 12, 2},          {u"abc", 0, 0},
      {u"-", 0, 0},             {u"", 0, 0},               {u"2147483647", 2147483647, 10},
      {u"2147483648", 2147483647, 10}, {u"-2147483649", -2147483647 - 1, 11},
      {u"99999999999999999999", 2147483647, 20}, {u"\u00a012", 0, 0},
  };
  for (const Case& c : cases) {
    // No case expects 99, so a parser that leaves the count unwritten on a failed parse is caught.
    std::size_t consumed = 99;
    EXPECT_EQ(platform::ParseLong(c.text, &consumed), c.value) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(consumed, c.consumed) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(Numbers, ParseLongRadixAndBound) {
  EXPECT_EQ(platform::ParseLong(u"ff", nullptr, 16), 255);
  EXPECT_EQ(platform::ParseLong(u"0x1A", nullptr, 16), 26);
  EXPECT_EQ(platform::ParseLong(u"0xg", nullptr, 16), 0);
  // The length bounds the scan: no terminator is needed.
  const char16_t text[] = {u'1', u'2', u'3'};
  std::size_t consumed = 0;
  EXPECT_EQ(platform::ParseLong(text, 2, &consumed), 12);
  EXPECT_EQ(consumed, 2u);
}

TEST(Numbers, ParseULongWrapsNegatives) {
  EXPECT_EQ(platform::ParseULong(u"4294967295", 10), 4294967295u);
  // A negative number wraps modulo 2^32, so -1 becomes 4294967295. The next case reaches the same
  // number another way: 4294967296 is too large and is clamped.
  EXPECT_EQ(platform::ParseULong(u"-1", 2), 4294967295u);
  EXPECT_EQ(platform::ParseULong(u"4294967296", 10), 4294967295u);
}

TEST(Numbers, ParseDoubleInTheCLocale) {
  struct Case { std::u16string text; double value; std::size_t consumed; };
  // An exponent counts only with digits behind it: "1e" stops after the 1, while "2E-2x" is read
  // up to the x. A comma ends the number, and a point without digits consumes nothing.
  const Case cases[] = {
      {u"1.5", 1.5, 3},       {u" -2.25m", -2.25, 6},  {u".5", 0.5, 2},     {u"5.", 5.0, 2},
      {u"1e3", 1000, 3},      {u"1e", 1, 1},           {u"2E-2x", 0.02, 4}, {u"60mph", 60, 2},
      {u"1,5", 1, 1},         {u"-.", 0, 0},           {u"x", 0, 0},        {u"0089.5", 89.5, 6},
  };
  for (const Case& c : cases) {
    std::size_t consumed = 99;
    EXPECT_DOUBLE_EQ(platform::ParseDouble(c.text, &consumed), c.value) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(consumed, c.consumed) << std::string(c.text.begin(), c.text.end());
  }
  EXPECT_TRUE(std::isinf(platform::ParseDouble(u"1e999")));
  EXPECT_EQ(platform::ParseDouble(u"1e-999"), 0.0);
}

// Bit for bit what the C runtime's strtod gives, for the forms the files
// hold (short decimals, long ones, exponents, zeros) and around the bounds
// of the quick way (19 digits, 2^53, powers of ten up to 22).
TEST(Numbers, ParseDoubleRoundsAsTheRuntime) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows whether a tie goes to
  // the even neighbour.
  std::vector<std::string> texts = {"0",          "-0",         "-0.0",        "0.000",       "+7",
                                    "9007199254740992",         "9007199254740993",          "9007199254740991.5",
                                    "1234567890123456789",      "12345678901234567890",      "0.1",
                                    "0.30000000000000004",      "1e22",        "1e23",        "3e-22",
                                    "3e-23",      "123.456e-20", "-4.9e-324",  "1.7976931348623157e308",
                                    "0.000000000000000000000000001", "00000000000000000000000012.5",
                                    "1.00000000000000000000",   "2E+2",        "5e-0",        "0e999"};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937_64 random(20261219);
  for (int i = 0; i < 20000; ++i) {
    // The modulus is 10^19, so a text has at most 19 digits before it is cut to a random length of
    // at least one.
    std::string text = std::to_string(random() % 10'000'000'000'000'000'000ull);
    text.resize(1 + random() % text.size());
    // The point may fall before the first digit or after the last, which gives forms such as ".5"
    // and "5.".
    const std::size_t point = random() % (text.size() + 1);
    if (random() % 4 != 0) text.insert(point, ".");
    // Exponents run from -30 to 30, past 22 on both sides.
    if (random() % 3 == 0) text += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
    if (random() % 2 == 0) text.insert(0, "-");
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const std::u16string wide(text.begin(), text.end());
    char* end = nullptr;
    const double expected = std::strtod(text.c_str(), &end);
    std::size_t consumed = 0;
    const double got = platform::ParseDouble(wide, &consumed);
    // Comparing bytes tells -0.0 from 0.0, which == would call equal.
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text << " " << got << " " << expected;
    EXPECT_EQ(consumed, static_cast<std::size_t>(end - text.c_str())) << text;
  }
}

TEST(Numbers, TryParseIntRefusesWhatIsNoInteger) {
  std::int32_t value = 0;
  EXPECT_TRUE(platform::TryParseInt(u" 800 ", value));
  EXPECT_EQ(value, 800);
  EXPECT_TRUE(platform::TryParseInt(u"-2147483648", value));
  EXPECT_EQ(value, -2147483647 - 1);
  // 2147483648 is refused here, where ParseLong clamps it.
  for (const char16_t* bad : {u"", u"80a", u"2147483648", u"1.0", u"+", u" "})
    EXPECT_FALSE(platform::TryParseInt(bad, value)) << std::u16string(bad).size();
}

TEST(Numbers, TryParseFloatTakesWholeRealNumbersWithAPoint) {
  struct Case {
    const char16_t* text;
    bool ok;
    double value;
  };
  // 1e999 is refused here, though ParseDouble turns it into infinity.
  for (const Case& c : {Case{u" 1500 ", true, 1500}, Case{u"2.5", true, 2.5}, Case{u"-0.25e1", true, -2.5},
                        Case{u"0", true, 0}, Case{u"2,5", false, 0}, Case{u"", false, 0}, Case{u"abc", false, 0},
                        Case{u"15m", false, 0}, Case{u"1e999", false, 0}, Case{u".", false, 0}}) {
    double value = -1;
    EXPECT_EQ(platform::TryParseFloat(c.text, value), c.ok) << std::u16string(c.text).size();
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
