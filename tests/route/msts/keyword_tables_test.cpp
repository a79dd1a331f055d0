// Keyword and unit tables: aspect and function-type names, sub-object flags,
// cargo types and unit suffixes, with their prefix and suffix rules as they stand.
#include "route/msts/keyword_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/test_support.h"

namespace {

// Pins down how route keywords and unit suffixes turn into codes, flags, names and scaled numbers.
// The parsers take a pointer with a 32-bit length or range and must not look beyond it, so several
// tests pass less than the whole text. Matching differs by table: aspects need the whole word,
// signal function types accept a shortened keyword, freight types accept a keyword with more text
// after it, and sub-object flags are found anywhere in the range. Most tests loop over a table of
// cases and print the failing input.
std::uint32_t Length(std::u16string_view text) { return static_cast<std::uint32_t>(text.size()); }

// Matching is exact and case-sensitive. Unknown or empty names give 0, the same code as STOP, so a
// caller cannot tell the two apart from the result.
TEST(KeywordTablesTest, AspectsByName) {
  struct Case {
    std::u16string_view name;
    std::uint32_t code;
  };
  const Case cases[] = {
      {u"STOP", 0},        {u"STOP_AND_PROCEED", 1}, {u"RESTRICTING", 2}, {u"APPROACH_1", 3},
      {u"APPROACH_2", 4},  {u"APPROACH_3", 5},       {u"CLEAR_1", 6},     {u"CLEAR_2", 7},
      {u"BLOCK_OBSTRUCTED", 8}, {u"FAILED", 9},      {u"clear_2", 0},     {u"CLEAR", 0},
      {u"CLEAR_22", 0},    {u"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAspect(c.name.data(), Length(c.name)), c.code) << testsupport::U8(c.name);
  }
}

TEST(KeywordTablesTest, AspectNames) {
  const std::u16string_view names[] = {u"STOP",       u"STOP_AND_PROCEED", u"RESTRICTING", u"APPROACH_1",
                                       u"APPROACH_2", u"APPROACH_3",       u"CLEAR_1",     u"CLEAR_2",
                                       u"STOP",       u"FAILED",           u"STOP"};
  // Codes without a name of their own fall back to STOP. That includes 8, which ParseAspect
  // returns for BLOCK_OBSTRUCTED, so code and name do not round-trip there.
  for (std::uint32_t code = 0; code <= 10; ++code) EXPECT_EQ(AspectName(code), names[code]) << code;
  EXPECT_EQ(std::u16string_view(AspectName(0xFFFFFFFF)), u"STOP");
}

// The word must be a beginning of the keyword, not the other way round: "norm" gives 1, while
// "normalx" is longer than its keyword and falls to 5. That fallback is also the code of "info".
TEST(KeywordTablesTest, SignalFnTypeMatchesPrefixesOfKeywords) {
  struct Case {
    std::u16string_view word;
    std::uint16_t code;
  };
  const Case cases[] = {
      {u"normal", 1},   {u"norm", 1},    {u"normalx", 5}, {u"distance", 3}, {u"dist", 3},
      {u"shunting", 2}, {u"shunt", 2},   {u"info", 5},    {u"repeater", 4}, {u"rep", 4},
      {u"NORMAL", 5},   {u"signal", 5},
      // An empty word is a prefix of the first keyword.
      {u"", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseSignalFnType(c.word.data(), Length(c.word)), c.code)
        << testsupport::U8(c.word);
  }
  const std::u16string_view text = u"shunting";
  // The length argument decides what is compared, not the end of the string.
  EXPECT_EQ(ParseSignalFnType(text.data(), 2), 2);  // "sh"
}

// These names are upper case while the parser matches lower case, so feeding "NORMAL" back into
// ParseSignalFnType gives 5, not 1. Codes outside 1 to 5 read as unknown.
TEST(KeywordTablesTest, SignalFnTypeNames) {
  const std::u16string_view names[] = {u"unknown", u"NORMAL", u"SHUNTING", u"DISTANCE",
                                       u"REPEATER", u"INFO",  u"unknown"};
  for (std::uint32_t code = 0; code <= 6; ++code) EXPECT_EQ(SignalFnTypeName(code), names[code]) << code;
}

// The bits are optional 1, jn_link 2 and default 4, joined by OR. No word boundary is needed:
// "optionaldefault" sets 1 + 4 = 5.
TEST(KeywordTablesTest, SubObjFlagsAreSubstringTestsInTheRange) {
  const std::u16string_view text = u"x( optional jn_link ) y( default ) z( optionaldefault )";
  // Finds the first occurrence only, so u")" means the bracket after jn_link and u"default" the
  // one inside y.
  const auto at = [&](std::u16string_view part) { return static_cast<std::uint32_t>(text.find(part)); };
  EXPECT_EQ(ParseSubObjFlags(text.data(), 0, Length(text)), 7u);
  EXPECT_EQ(ParseSubObjFlags(text.data(), at(u"optional"), at(u")")), 3u);
  // The end is exclusive: seven characters cover "default" exactly, and the next check, with six,
  // loses the final letter and finds nothing.
  EXPECT_EQ(ParseSubObjFlags(text.data(), at(u"default"), at(u"default") + 7), 4u);
  EXPECT_EQ(ParseSubObjFlags(text.data(), at(u"default"), at(u"default") + 6), 0u);
  EXPECT_EQ(ParseSubObjFlags(text.data(), at(u"z("), Length(text)), 5u);
  EXPECT_EQ(ParseSubObjFlags(text.data(), 10, 10), 0u);
  // An end before the start counts as an empty range. An unsigned 5 - 10 would otherwise become a
  // huge length.
  EXPECT_EQ(ParseSubObjFlags(text.data(), 10, 5), 0u);
}

// Text after the keyword is allowed, so "coal_dust" is coal, but a shortened "mai" gives 0. Order
// matters where one keyword begins another: "gasoline" must be tried before "gas", or it would
// return 4 instead of 2.
TEST(KeywordTablesTest, FreightTypeByFirstKeywordTheWordBeginsWith) {
  struct Case {
    std::u16string_view word;
    std::uint16_t code;
  };
  const Case cases[] = {
      {u"diesel", 1},    {u"gasoline", 2},    {u"alcohol", 3},  {u"gas", 4},        {u"gas oil", 4},
      {u"sand", 8},      {u"water", 9},       {u"electricity", 5}, {u"coal", 10},   {u"coal_dust", 10},
      {u"gravel", 50},   {u"grain", 51},      {u"slate", 52},   {u"iron_ore", 54},  {u"ore", 53},
      {u"fertilizer", 55}, {u"cement", 56},   {u"metal", 57},   {u"oil", 58},       {u"chemical", 59},
      {u"mazut", 60},    {u"mail", 300},      {u"food", 301},   {u"luggage", 302},  {u"message", 303},
      {u"mai", 0},       {u"Coal", 0},        {u"timber", 0},   {u"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseFreightType(c.word.data(), Length(c.word), 0), c.code)
        << testsupport::U8(c.word);
  }
}

TEST(KeywordTablesTest, FreightTypeAtPositionStopsAtTheTextEnd) {
  const std::u16string_view text = u"( iron_ore ) ( coa";
  EXPECT_EQ(ParseFreightType(text.data(), Length(text), 2), 54);
  // Position 7 is the "ore" inside "iron_ore". The match looks only forward from the position, so
  // the letters before it do not prevent 53.
  EXPECT_EQ(ParseFreightType(text.data(), Length(text), 7), 53);
  // Only "coa" is left before the end of the text, so "coal" must fail without reading a fourth
  // letter.
  EXPECT_EQ(ParseFreightType(text.data(), Length(text), 15), 0);
  EXPECT_EQ(ParseFreightType(text.data(), Length(text), 100), 0);
  // A keyword cut short by the length does not match.
  EXPECT_EQ(ParseFreightType(text.data(), 9, 2), 0);
}

// The codes follow ParseFreightType's numbering. Cases sit on both sides of each range edge, such
// as 49 and 50, 57 and 58, or 303 and 304, and codes outside the ranges give 0.
TEST(KeywordTablesTest, CargoUnitKinds) {
  struct Case {
    std::uint16_t code;
    std::uint8_t kind;
  };
  const Case cases[] = {
      {0, 0},  {1, 0},  {2, 2},  {3, 2},  {4, 5},  {5, 0},  {6, 0},  {8, 1},    {9, 2},    {10, 1},
      {11, 0}, {49, 0}, {50, 1}, {57, 1}, {58, 2}, {60, 2}, {61, 0}, {299, 0},  {300, 6},  {303, 6},
      {304, 0}, {0xFFFF, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetCargoUnitKind(c.code), c.kind) << c.code;
}

// The number is multiplied by the factor of each suffix found in the first word. Suffixes are
// case-sensitive, and text with no number gives 0 whatever the suffix, as "t" shows. In "3tt" the
// first "t" is not the last character, so the value stays 3.
TEST(KeywordTablesTest, ValueWithUnits) {
  struct Case {
    std::u16string_view text;
    double expected;
  };
  const Case cases[] = {
      {u"12", 12.0},
      {u"60mph", 60.0 * 1609.0 / 3600.0},  // 26.817
      {u"80kmh", 80.0 / 3.6},              // 22.222
      {u"2.5t", 2500.0},
      {u"1000kw", 1000000.0},
      {u"50cm", 0.5},
      {u"3mw", 3000000.0},
      {u"200kn", 200000.0},
      {u"10gal", 37.9},
      // Only the first word counts.
      {u"5 t", 5.0},
      {u"2.5t rest", 2500.0},
      // Every suffix found applies: kilometres and miles per hour together.
      {u"36kmph", 36.0 * 1609.0 / 3600.0 / 3.6},
      // The tonne factor needs the first "t" to be the last character.
      {u"2t)", 2.0},
      {u"3tt", 3.0},
      {u"4ton", 4.0},
      {u"5kt", 5000.0},
      {u"2.5T", 2.5},
      // The word runs from the very start: a leading blank leaves it empty.
      {u" 7t", 7.0},
      {u"t", 0.0},
      {u"", 0.0},
      {u"-1.5t", -1500.0},
  };
  for (const Case& c : cases) {
    // Expected values are worked out in double and narrowed here, since the parser's result is
    // compared as a float. EXPECT_FLOAT_EQ allows four units in the last place for rounding.
    EXPECT_FLOAT_EQ(ParseValueWithUnits(c.text.data(), Length(c.text)), static_cast<float>(c.expected))
        << testsupport::U8(c.text);
  }
}

TEST(KeywordTablesTest, ValueWithUnitsReadsOnlyTheGivenLength) {
  const std::u16string_view text = u"2.5t";
  // The "t" is still in memory right after the given length. A parser that read on to it would
  // return 2500.
  EXPECT_FLOAT_EQ(ParseValueWithUnits(text.data(), 3), 2.5f);
  const std::u16string_view speed = u"60mph";
  // The visible part is "60mp", which holds no complete suffix, so the number stays unscaled.
  EXPECT_FLOAT_EQ(ParseValueWithUnits(speed.data(), 4), 60.0f);
}

}  // namespace
