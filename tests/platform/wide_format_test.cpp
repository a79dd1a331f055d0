/*
 * Checks a printf-like formatter for UTF-16 text: integers, floating-point numbers, strings, and
 * formats that are broken or lack arguments. Results are turned into UTF-8 so that a failure
 * prints readably.
 */
#include "platform/wide_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>

#include "platform/utf16.h"

namespace {

using platform::FormatWide;

std::string U8(const std::u16string& s) { return platform::ToUtf8(s); }

TEST(WideFormat, Integers) {
  EXPECT_EQ(U8(FormatWide(u"[%02i:%02i:%02i] ", 7, 5, 0)), "[07:05:00] ");
  EXPECT_EQ(U8(FormatWide(u"%d|%5d|%-5d|%+d|% d", -3, 42, 42, 7, 7)), "-3|   42|42   |+7| 7");
  EXPECT_EQ(U8(FormatWide(u"%x %X %#x %o %u", 255, 255, 255, 8, 3u)), "ff FF 0xff 10 3");
  // The sign counts towards the width, so only two zeros are added.
  EXPECT_EQ(U8(FormatWide(u"%04i", -5)), "-005");
  EXPECT_EQ(U8(FormatWide(u"%.3d", 7)), "007");
  // A u32 through %i prints as the signed 32-bit value; through %u as itself.
  EXPECT_EQ(U8(FormatWide(u"%i %u", 0xFFFFFFFFu, 0xFFFFFFFFu)), "-1 4294967295");
  // 2^40 does not fit in 32 bits, so the ll prefix has to keep the whole value.
  EXPECT_EQ(U8(FormatWide(u"%lli", static_cast<std::int64_t>(1) << 40)), "1099511627776");
  // Each star takes its width from the arguments, ahead of the value: 4 then 1, 3 then 2.
  EXPECT_EQ(U8(FormatWide(u"%*d|%-*d", 4, 1, 3, 2)), "   1|2  ");
}

TEST(WideFormat, FloatsIgnoreTheUsersLocale) {
  std::setlocale(LC_ALL, "ru_RU.UTF-8");  // may not exist; the formatter must not care either way
  EXPECT_EQ(U8(FormatWide(u"%f", 1.5)), "1.500000");
  // 72.25 is exact in binary, so this is a true tie and goes to the even digit.
  EXPECT_EQ(U8(FormatWide(u"%.1f km/h", 72.25)), "72.2 km/h");
  EXPECT_EQ(U8(FormatWide(u"%8.3f|%-8.2f|%08.2f", 3.14159, 2.5, -2.5)), "   3.142|2.50    |-0002.50");
  EXPECT_EQ(U8(FormatWide(u"%g %g %g", 0.0001, 100000.0, 1e20)), "0.0001 100000 1e+20");
  EXPECT_EQ(U8(FormatWide(u"%e", 12345.678)), "1.234568e+04");
  EXPECT_EQ(U8(FormatWide(u"%.0f", 2.5f)), "2");
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

TEST(WideFormat, StringsAndOddFormats) {
  EXPECT_EQ(U8(FormatWide(u"%s and %S", u"Москва", "ab")), "Москва and ab");
  EXPECT_EQ(U8(FormatWide(u"[%5s][%-4s][%.2s]", u"ab", u"c", u"xyz")), "[   ab][c   ][xy]");
  EXPECT_EQ(U8(FormatWide(u"%s", std::u16string(u"view"))), "view");
  EXPECT_EQ(U8(FormatWide(u"%c%c", u'Ж', 65)), "ЖA");
  EXPECT_EQ(U8(FormatWide(u"100%%")), "100%");
  EXPECT_EQ(U8(FormatWide(u"%i %s")), "0 ");  // missing arguments never read garbage
  // An unknown conversion is copied through as it stands, and so is a lone percent sign at the
  // end.
  EXPECT_EQ(U8(FormatWide(u"%q")), "%q");
  EXPECT_EQ(U8(FormatWide(u"tail %")), "tail %");
  EXPECT_EQ(platform::FormatWideArgs(nullptr, {}), u"");
}

}  // namespace
