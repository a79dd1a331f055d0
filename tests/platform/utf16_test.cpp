/*
 * Checks the UTF-16 helpers: case mapping unit by unit, comparison without regard to case, and
 * conversion to and from UTF-8 and Windows-1251. Broken or unmapped input has to give a
 * replacement character, not an error.
 */
#include "platform/utf16.h"

#include <gtest/gtest.h>

namespace {

using platform::ToLower;

TEST(Utf16, LowerCasingIsOneUnitToOne) {
  struct Case { char16_t upper, lower; };
  // The Cyrillic distances differ by range: 0x50 from 0x0400, 0x20 from 0x0410, 15 for 0x04C0 and
  // one for the paired letters after it.
  const Case cases[] = {
      {u'A', u'a'}, {u'Z', u'z'}, {u'a', u'a'}, {u'[', u'['}, {u'@', u'@'},
      {0x00C0, 0x00E0}, {0x00DE, 0x00FE}, {0x00D7, 0x00D7},  // × has no lower case
      {0x00DF, 0x00DF},                                      // ß stays
      {0x0401, 0x0451},                                      // Ё -> ё
      {0x0400, 0x0450}, {0x040F, 0x045F}, {0x0410, 0x0430}, {0x042F, 0x044F},
      {0x0451, 0x0451}, {0x0460, 0x0461}, {0x0490, 0x0491}, {0x04C0, 0x04CF},
      {0x04C1, 0x04C2}, {0x04CD, 0x04CE}, {0x04D0, 0x04D1}, {0x04FE, 0x04FF},
      {0x0391, 0x0391},  // Greek is outside the mapping
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToLower(c.upper), c.lower) << std::hex << unsigned(c.upper);
    // Units that map to themselves are skipped, since a lower-case letter such as 'a' has another
    // upper case.
    if (c.upper != c.lower) {
      EXPECT_EQ(platform::ToUpper(c.lower), c.upper) << std::hex << unsigned(c.lower);
    }
  }
}

TEST(Utf16, CaseInsensitiveComparison) {
  EXPECT_TRUE(platform::EqualsNoCase(u"ROUTES", u"routes"));
  EXPECT_TRUE(platform::EqualsNoCase(u"Москва", u"МОСКВА"));
  EXPECT_FALSE(platform::EqualsNoCase(u"route", u"routes"));
  EXPECT_LT(platform::CompareNoCase(u"abc", u"ABD"), 0);
  EXPECT_GT(platform::CompareNoCase(u"b", u"A"), 0);
  // When one text is the beginning of the other, the shorter sorts first.
  EXPECT_LT(platform::CompareNoCase(u"ab", u"ABC"), 0);
}

TEST(Utf16, Utf8RoundTrip) {
  // The last character lies beyond 16 bits, so it takes a surrogate pair here and four bytes in
  // UTF-8.
  const std::u16string text = u"Подключение к серверу QEL \u00e9 \U0001F682";
  EXPECT_EQ(platform::FromUtf8(platform::ToUtf8(text)), text);
  EXPECT_EQ(platform::ToUtf8(u"Ёж"), "Ёж");
  // The literal is split because the hex escape would otherwise take the a as one more digit.
  EXPECT_EQ(platform::FromUtf8("\xff" "a"), u"\uFFFDa");  // invalid lead byte
  EXPECT_EQ(platform::FromUtf8("a\xd0"), u"a\uFFFD");      // cut sequence
}

TEST(Utf16, Windows1251) {
  EXPECT_EQ(platform::FromWindows1251("\xc0\xe1\xff\xa8\xb8 az"), u"Абя\u0401\u0451 az");
  EXPECT_EQ(platform::FromWindows1251("\x98"), u"\uFFFD");
  EXPECT_EQ(platform::ToWindows1251(u"Поезд \u0401 x"), "\xcf\xee\xe5\xe7\xe4 \xa8 x");
  EXPECT_EQ(platform::ToWindows1251(u"\u4e2d"), "?");
}

}  // namespace
