// The MSTS text tokenizer: block search with its word-start, bracket, quote
// and range rules, value stepping and string values, world positions, and
// reading files whole or in windows, also on a real route's files.
#include "route/msts/msts_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/numbers.h"
#include "platform/utf16.h"
#include "support/test_support.h"

namespace {

using testsupport::U16;
using testsupport::U8;

// The tokenizer counts in 32-bit offsets, so text sizes are narrowed here once instead of in each
// call.
std::uint32_t Length(std::u16string_view text) { return static_cast<std::uint32_t>(text.size()); }

// The end is exclusive, as in the ranges FindBlock returns; start must not lie behind it or behind
// the text.
std::u16string Range(std::u16string_view text, std::uint32_t start, std::uint32_t end) {
  return std::u16string(text.substr(start, end - start));
}

// Content of the first block of keyword from start within the range end, or "<none>".
std::u16string Content(std::u16string_view text, std::u16string_view keyword, std::uint32_t end = 0,
                       bool trim = true, std::uint32_t start = 0) {
  // FindBlock takes the search range in these two and overwrites them with the content's range. An
  // end of 0 is replaced by the text's length here, because FindBlock itself takes 0 as a request
  // for the start alone.
  std::uint32_t s = start;
  std::uint32_t e = end == 0 ? Length(text) : end;
  if (!FindBlock(text.data(), Length(text), keyword, kRoundBrackets, trim, s, e)) return u"<none>";
  return Range(text, s, e);
}

// Each case searches from the text's start and compares the trimmed content, so a wrong match, a
// wrong bracket and a missed match all show up as a different string. The sections text nests
// blocks whose keyword is a prefix of the outer one, which a plain substring search would confuse.
TEST(FindBlockTest, MatchesKeywordAtWordStartFollowedByItsBracket) {
  const std::u16string_view sections = u"tracksections ( 2 tracksection ( 1 a ) tracksection ( 2 b ) )";
  struct Case {
    std::u16string_view text;
    std::u16string_view keyword;
    std::u16string_view content;
  };
  const Case cases[] = {
      {sections, u"tracksections", u"2 tracksection ( 1 a ) tracksection ( 2 b )"},
      // The shorter keyword is followed by "s", not by its bracket, in the first block.
      {sections, u"tracksection", u"1 a"},
      {u"\uFEFFshape ( a ) ", u"shape", u"<none>"},  // behind the BOM: not at a word start
      {u"\uFEFF shape ( a ) ", u"shape", u"a"},
      {u"xshape ( a ) shape(b)", u"shape", u"b"},
      {u"shape name ( a ) ", u"shape", u"<none>"},     // followed by another word
      {u"shape\r\n\t(\r\n a \r\n)\r\n", u"shape", u"a"},
      {u"name ( \"a)b\" c ) x", u"name", u"\"a)b\" c"},  // quotes protect brackets
      {u"a ( b ( c ) d ) e", u"a", u"b ( c ) d"},
      {u"a ( b ( c ) d", u"a", u"b ( c ) d"},  // not closed: runs to the end
      {u"a ()  ", u"a", u""},
      {u"a (   )  ", u"a", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U8(Content(c.text, c.keyword)), U8(c.content)) << U8(c.text);
  }

  // Untrimmed, the range covers the blanks and ends on the closing bracket.
  const std::u16string_view text = u"a ( 1 ) ";
  std::uint32_t start = 0;
  std::uint32_t end = Length(text);
  ASSERT_TRUE(FindBlock(text.data(), Length(text), u"a", kRoundBrackets, false, start, end));
  // The opening bracket stands at 2, so untrimmed content starts at 3, and the closing bracket at
  // 6 is the exclusive end. Trimmed, the same block would give 4 and 5, the digit alone.
  EXPECT_EQ(start, 3u);
  EXPECT_EQ(end, 6u);
  EXPECT_EQ(text[end], u')');
}

TEST(FindBlockTest, RangeEndBoundsTheSearchAndTheContent) {
  const std::u16string_view text = u"outer ( a ( 1 ) ) a ( 2 )";
  const std::uint32_t outerEnd = 16;  // the closing bracket of outer
  // Start 10 lies behind the inner "a" at 8, so the only candidate left is the one at 18. With the
  // end at 16 it is out of reach; with the whole text as range, the next check finds it.
  ASSERT_EQ(text[outerEnd], u')');
  // The second "a" lies behind the range: the search fails rather than leave it.
  EXPECT_EQ(U8(Content(text, u"a", outerEnd, true, 10)), "<none>");
  EXPECT_EQ(U8(Content(text, u"a", 0, true, 10)), "2");
  // An unclosed block ends at the range end.
  const std::u16string_view open = u"a ( 1 2 3 4";
  // The range end 7 falls on the blank behind the 2, so the content is cut there although the text
  // goes on with 3 and 4.
  EXPECT_EQ(U8(Content(open, u"a", 7)), "1 2");
  // A bracket at or behind the range end is no block.
  EXPECT_EQ(U8(Content(u"a ( 1 )", u"a", 2)), "<none>");

  // Failure leaves start and end as they were.
  std::uint32_t start = 1;
  std::uint32_t end = 5;
  EXPECT_FALSE(FindBlock(text.data(), Length(text), u"missing", kRoundBrackets, true, start, end));
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(end, 5u);
  // Too short a text for the keyword and a bracket.
  start = 0;
  end = 0;
  // The keyword takes up both characters, so the check for a bracket must not read a third one.
  EXPECT_FALSE(FindBlock(u"ab", 2, u"ab", kRoundBrackets, false, start, end));
}

// With an end of 0 on entry the search still covers the whole text, but the end is handed back as
// 0. That is enough for a caller that only wants the count written at the start of a table.
TEST(FindBlockTest, EndZeroGivesTheContentStartOnly) {
  const std::u16string_view text = u"tracknodes (  151 tracknode ( 1 ) )";
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  ASSERT_TRUE(FindBlock(text.data(), Length(text), u"tracknodes", kRoundBrackets, true, start, end));
  EXPECT_EQ(end, 0u);
  // The bracket is at 11 and two blanks follow, so trimming moves the start from 12 to 14, onto
  // the first digit.
  EXPECT_EQ(start, 14u);
  // Parsing stops at the blank behind the digits, so the length handed in may reach far past the
  // number.
  EXPECT_EQ(platform::ParseLong(text.data() + start, Length(text) - start), 151);
  // The start is an input too: left at 14 it would begin the second search behind the keyword,
  // which would then not be found.
  start = 0;
  ASSERT_TRUE(FindBlock(text.data(), Length(text), u"tracknodes", kRoundBrackets, false, start, end));
  EXPECT_EQ(start, 12u);
}

// Without brackets there is no content to delimit: start lands on the keyword itself, not behind
// it, and end stays the range end. The word-start rule still holds, so the SCRIPT inside xSCRIPT
// at 1 is passed over for the one at 10.
TEST(FindBlockTest, EmptyBracketPairFindsTheKeywordAlone) {
  const std::u16string_view text = u"xSCRIPT a SCRIPT Name\r\nSCRIPT(b)";
  std::uint32_t start = 0;
  std::uint32_t end = Length(text);
  ASSERT_TRUE(FindBlock(text.data(), Length(text), u"SCRIPT", kNoBrackets, false, start, end));
  EXPECT_EQ(start, 10u);
  EXPECT_EQ(end, Length(text));
  // Steps over the six letters of the keyword just found; searching again from 10 would return the
  // same hit. From 16 the next one is at 23, where a bracket directly behind the word does not
  // matter.
  start += 6;
  ASSERT_TRUE(FindBlock(text.data(), Length(text), u"SCRIPT", kNoBrackets, false, start, end));
  EXPECT_EQ(start, 23u);
  // A start and end of 0 make CountBlocks cover the whole text; the two hits are those at 10 and
  // 23.
  EXPECT_EQ(CountBlocks(text.data(), Length(text), u"SCRIPT", kNoBrackets, 0, 0), 2u);
}

// Shows the loop callers use to visit blocks of one keyword inside a table: search, use the
// content, go on from its end. The table's own name also begins with "junction", but no bracket
// follows that part, so it is not counted.
TEST(FindBlockTest, StepsThroughBlocksOfOneKeyword) {
  const std::u16string_view text =
      u"junctiondefaultstates ( junction ( 1 0 ) junction ( 5 1 ) junction ( 9 0 ) ) junction ( 7 7 )";
  std::uint32_t tableStart = 0;
  std::uint32_t tableEnd = Length(text);
  ASSERT_TRUE(
      FindBlock(text.data(), Length(text), u"junctiondefaultstates", kRoundBrackets, false, tableStart, tableEnd));
  // The table's range leaves out the last junction, which stands behind its closing bracket; the
  // whole text has it as a fourth.
  EXPECT_EQ(CountBlocks(text.data(), Length(text), u"junction", kRoundBrackets, tableStart, tableEnd), 3u);
  EXPECT_EQ(CountBlocks(text.data(), Length(text), u"junction", kRoundBrackets, 0, 0), 4u);

  std::u16string seen;
  std::uint32_t start = tableStart;
  for (;;) {
    // FindBlock narrows end to the content it found, so the table's end has to be put back before
    // each search. Otherwise the second search would have an empty range and the loop would stop
    // after "1 0".
    std::uint32_t end = tableEnd;
    if (!FindBlock(text.data(), Length(text), u"junction", kRoundBrackets, true, start, end)) break;
    seen += Range(text, start, end) + u";";
    // Going on from the content's end skips whatever is nested in the block.
    start = end;
  }
  EXPECT_EQ(U8(seen), "1 0;5 1;9 0;");
}

// Unlike FindBlock, FindNextBlock takes no keyword but reports the name of the block it meets.
// Because the position then jumps to the end of the content, tritemid and trsignaltype are seen
// only as content of their parents. The bracket inside the quoted "a(b" must not count as nesting,
// or signalitem would swallow the blocks behind it.
TEST(FindNextBlockTest, WalksTheBlocksOfARange) {
  const std::u16string_view text =
      u"tritemtable ( 3\r\n"
      u" crossoveritem ( tritemid ( 0 ) )\r\n"
      u" signalitem ( trsignaltype ( 0 1 2 \"a(b\" ) )\r\n"
      u" platformitem(x)\r\n"
      u") after ( 1 )";
  std::uint32_t tableStart = 0;
  std::uint32_t tableEnd = Length(text);
  ASSERT_TRUE(FindBlock(text.data(), Length(text), u"tritemtable", kRoundBrackets, false, tableStart, tableEnd));

  std::u16string seen;
  // The position starts behind the table's bracket, so the count 3 comes first; it must not be
  // taken as part of the first block's name.
  std::uint32_t position = tableStart;
  for (;;) {
    // As with FindBlock, end comes back as the end of the content and must be reset to the table's
    // end on each turn.
    std::uint32_t end = tableEnd;
    std::uint32_t nameStart = 0;
    std::uint32_t nameEnd = 0;
    if (!FindNextBlock(text.data(), Length(text), kRoundBrackets, true, position, end, nameStart, nameEnd)) break;
    seen += Range(text, nameStart, nameEnd) + u"=" + Range(text, position, end) + u";";
    position = end;
  }
  // The block behind the table is not part of it.
  EXPECT_EQ(U8(seen),
            "crossoveritem=tritemid ( 0 );signalitem=trsignaltype ( 0 1 2 \"a(b\" );platformitem=x;");
}

TEST(FindNextBlockTest, EndZeroAndFailures) {
  const std::u16string_view text = u"a ( b ( 1 ) ) c ( 2";
  // Position 4 is the "b" itself, inside the outer block, so the walk starts at its name. The
  // bracket at 6 puts the untrimmed content at 7, and the end of 0 is handed back unchanged.
  std::uint32_t position = 4;
  std::uint32_t end = 0;
  std::uint32_t nameStart = 99;
  std::uint32_t nameEnd = 99;
  ASSERT_TRUE(FindNextBlock(text.data(), Length(text), kRoundBrackets, false, position, end, nameStart, nameEnd));
  EXPECT_EQ(U8(Range(text, nameStart, nameEnd)), "b");
  EXPECT_EQ(position, 7u);
  EXPECT_EQ(end, 0u);

  // Not closed before the text's end: false, outputs untouched.
  position = 13;
  end = Length(text);
  // From 13 the next block is "c", whose bracket at 16 has no partner. FindBlock lets such a block
  // run to the range end; here it ends the walk, so a caller's loop stops on a cut-off table.
  EXPECT_FALSE(FindNextBlock(text.data(), Length(text), kRoundBrackets, false, position, end, nameStart, nameEnd));
  EXPECT_EQ(position, 13u);
  EXPECT_EQ(end, Length(text));
  // A range end at or before the position.
  position = 5;
  end = 5;
  EXPECT_FALSE(FindNextBlock(text.data(), Length(text), kRoundBrackets, false, position, end, nameStart, nameEnd));
  // No bracket before the last character.
  const std::u16string_view last = u"abc (";
  position = 0;
  end = 0;
  EXPECT_FALSE(FindNextBlock(last.data(), Length(last), kRoundBrackets, false, position, end, nameStart, nameEnd));
}

// The position handed in lies behind an opening bracket, so the search begins one level deep and
// ends where that level closes. On success the position is one past the closing bracket, on
// failure it is unchanged.
TEST(FindMatchingBracketTest, CountsNestingWithoutQuotes) {
  const std::u16string_view text = u"a ( b ( c ) \")\" ) d";
  std::uint32_t position = 3;
  ASSERT_TRUE(FindMatchingBracket(text.data(), Length(text), position));
  // From 3 the bracket at 6 opens a second level and the one at 10 closes it, so the quoted
  // bracket at 13 ends the search at 14, before the real partner at 16.
  EXPECT_EQ(position, 14u);  // behind the quoted bracket: quotes are not handled
  // Starting at 8, inside the inner pair, the first closing bracket at 10 is already the partner.
  position = 8;
  ASSERT_TRUE(FindMatchingBracket(text.data(), Length(text), position));
  EXPECT_EQ(position, 11u);

  const std::u16string_view open = u"a ( b ( c )";
  position = 3;
  EXPECT_FALSE(FindMatchingBracket(open.data(), Length(open), position));
  EXPECT_EQ(position, 3u);
  // A start past the end of the text has to be refused before any character is read.
  position = Length(open) + 1;
  EXPECT_FALSE(FindMatchingBracket(open.data(), Length(open), position));
}

// SkipParam passes the given number of values and the blanks behind them, and throws when the
// range holds fewer. The position changes only on success, so after a throw it still names the
// place where the call began.
TEST(SkipParamTest, StepsOverValuesWithinTheRange) {
  const std::u16string_view text = u"( 12)";
  const std::uint32_t rangeEnd = 4;  // the closing bracket
  std::uint32_t position = 1;
  SkipParam(text.data(), Length(text), 1, position, rangeEnd);
  // The value "12" touches the bracket, so it must end at the range end 4 and not take the bracket
  // along.
  EXPECT_EQ(position, 4u);

  position = 1;
  try {
    SkipParam(text.data(), Length(text), 2, position, rangeEnd);
    FAIL() << "no throw";
  } catch (const th::EParseError& error) {
    EXPECT_EQ(std::u16string_view(error.message), u"SkipParam: Param count less than expected.");
    EXPECT_EQ(error.position, 1u);
    // The error carries the caller's own pointer, not a copy of the text, so the position in it
    // can be applied to that text.
    EXPECT_EQ(error.text, text.data());
  }
  EXPECT_EQ(position, 1u);

  const std::u16string_view values = u"  1 2.5\r\n\t3 )";
  position = 0;
  // A count of 0 passes no value but still skips the leading blanks, from 0 to the digit at 2.
  SkipParam(values.data(), Length(values), 0, position, 12);
  EXPECT_EQ(position, 2u);
  SkipParam(values.data(), Length(values), 2, position, 12);
  // Passing "1" and "2.5" also consumes the line break and the tab at 7 to 9, so the position is
  // on the next value, ready to parse.
  EXPECT_EQ(position, 10u);
  EXPECT_EQ(values[position], u'3');
  // Blanks are never skipped beyond the text, whatever the range end.
  position = 10;
  SkipParam(values.data(), Length(values), 1, position, 1000);
  EXPECT_EQ(position, 12u);
  // With a range end beyond the text the bracket at 12 is no longer kept out and passes as a value
  // of its own, which leads to 13, the text's length. The next call has nothing left and throws.
  SkipParam(values.data(), Length(values), 1, position, 1000);
  EXPECT_EQ(position, Length(values));
  EXPECT_THROW(SkipParam(values.data(), Length(values), 1, position, 1000), th::EParseError);
}

// SkipToken runs to the end of the word and then takes exactly one character more, whatever blanks
// follow. After "label" it therefore stops at 10, on the line feed, with only the carriage return
// passed. The extra step is left out when the word reaches the range end.
TEST(SkipTokenTest, MovesPastTheWordAndOneMore) {
  const std::u16string_view text = u"JMP label\r\n";
  std::uint32_t position = 0;
  SkipToken(text.data(), position, Length(text));
  EXPECT_EQ(position, 4u);
  SkipToken(text.data(), position, Length(text));
  EXPECT_EQ(position, 10u);
  position = 4;
  SkipToken(text.data(), position, 9);  // the word runs to the end: stays there
  EXPECT_EQ(position, 9u);
}

// GetStrParam narrows start to the first character of the value and returns its length apart from
// end, because a closing quote lies between the value's last character and end. In the first case
// the value starts at 2 and is 9 long, its quote is at 11, and end is 12.
TEST(GetStrParamTest, WordsAndQuotedStrings) {
  struct Case {
    std::u16string_view text;
    bool found;
    std::u16string_view value;
    std::uint32_t end;  // behind the value
  };
  // An unquoted word ends only at a blank or the range end, so "word)" keeps its bracket. An empty
  // pair of quotes counts as nothing found, but a quote that is never closed counts as found with
  // length 0 and end at the range end.
  const Case cases[] = {
      {u" \"Main Line\" x", true, u"Main Line", 12},
      {u"'it s' x", true, u"it s", 6},
      {u"\t word)  ", true, u"word)", 7},
      {u"\"\" x", false, u"", 0},
      {u"   ", false, u"", 0},
      {u"", false, u"", 0},
      {u"\"open ended", true, u"", 11},
  };
  for (const Case& c : cases) {
    std::uint32_t start = 0;
    std::uint32_t end = Length(c.text);
    std::uint32_t length = 77;
    const bool found = GetStrParam(c.text.data(), start, end, length);
    ASSERT_EQ(found, c.found) << U8(c.text);
    if (!found) {
      // Nothing found must leave the range untouched, so a caller can still use it for another
      // attempt.
      EXPECT_EQ(start, 0u);
      EXPECT_EQ(end, Length(c.text));
      continue;
    }
    EXPECT_EQ(U8(c.text.substr(start, length)), U8(c.value)) << U8(c.text);
    EXPECT_EQ(end, c.end) << U8(c.text);
  }
  // A word stops at the range end.
  const std::u16string_view text = u"name)";
  std::uint32_t start = 0;
  // The range end at 4 keeps the bracket out; with 5 the word would be "name)".
  std::uint32_t end = 4;
  std::uint32_t length = 0;
  ASSERT_TRUE(GetStrParam(text.data(), start, end, length));
  EXPECT_EQ(length, 4u);
}

// Keywords are searched in the lowered text and values copied from the original at the same
// offsets. This works only while lowering keeps the length of the text, here also with a letter
// outside ASCII.
TEST(CopyStrParamTest, CopiesFromTheCaseKeepingText) {
  const std::u16string original = U16("platformname ( \"Køge Nord\" ) x");
  const std::u16string lower = platform::ToLowerCopy(original);
  std::uint32_t start = 0;
  std::uint32_t end = Length(lower);
  ASSERT_TRUE(FindBlock(lower.data(), Length(lower), u"platformname", kRoundBrackets, true, start, end));
  std::u16string value = u"old";
  // valueEnd is overwritten with the end of the value, so a copy is passed to keep the block's end
  // for the comparison. The trimmed block holds nothing but the quoted name, which is why both
  // ends agree.
  std::uint32_t valueEnd = end;
  ASSERT_TRUE(CopyStrParam(lower.data(), original.data(), start, valueEnd, value));
  EXPECT_EQ(U8(value), "Køge Nord");
  EXPECT_EQ(valueEnd, end);
  // Without a case-keeping text the value is taken from the lowered one.
  ASSERT_TRUE(CopyStrParam(lower.data(), nullptr, start, valueEnd = end, value));
  EXPECT_EQ(U8(value), "køge nord");

  // An empty or missing value leaves the string alone.
  const std::u16string_view empty = u"\"\" ";
  valueEnd = Length(empty);
  EXPECT_FALSE(CopyStrParam(empty.data(), nullptr, 0, valueEnd, value));
  // GetStrParam reports an unclosed quote as found but with length 0; CopyStrParam treats that
  // length as no value and returns false.
  EXPECT_FALSE(CopyStrParam(u"\"x", nullptr, 0, valueEnd = 2, value));
  EXPECT_EQ(U8(value), "køge nord");
  EXPECT_EQ(valueEnd, 2u);
}

// Five values are read in order: two whole tile numbers, then x, y and z. The length passed is one
// short, to leave the closing bracket out, and the line break between the values counts as a
// blank.
TEST(ReadWorldPositionTest, ReadsTilesAndNegatesX) {
  const std::u16string_view text = u" -5655 15119\r\n625.5031 4.038917 -264.5068 )";
  WorldPosition position;
  ASSERT_TRUE(ReadWorldPosition(position, text.data(), Length(text) - 1));
  EXPECT_EQ(position.tileX, -5655);
  EXPECT_EQ(position.tileZ, 15119);
  // Only x changes its sign; y and z are taken as written.
  EXPECT_FLOAT_EQ(position.x, -625.5031f);
  EXPECT_FLOAT_EQ(position.y, 4.038917f);
  EXPECT_FLOAT_EQ(position.z, -264.5068f);

  // Four values: the fields read so far stay written, z is not invented.
  const std::u16string_view shorter = u"1 2 100 5 )";
  WorldPosition partial;
  // The 42 marks z, so a write to it despite the missing fifth value would show.
  partial.z = 42;
  EXPECT_FALSE(ReadWorldPosition(partial, shorter.data(), Length(shorter) - 1));
  EXPECT_EQ(partial.tileX, 1);
  EXPECT_EQ(partial.tileZ, 2);
  EXPECT_FLOAT_EQ(partial.x, -100.0f);
  EXPECT_FLOAT_EQ(partial.y, 5.0f);
  EXPECT_FLOAT_EQ(partial.z, 42.0f);

  WorldPosition none;
  EXPECT_FALSE(ReadWorldPosition(none, u"  ", 2));
}

// A coordinate beyond a float's range used to become an infinity, which a
// route data file then saved as "inf" and read back as 0.
TEST(ReadWorldPositionTest, ACoordinateNoFloatHoldsIsNoPosition) {
  // The largest float is about 3.4028e38. The values 1e39 and -4e38 lie beyond it but still fit a
  // double, so checking the parse alone would miss them; 1e400 is too large for a double as well.
  // Each of the three coordinates is tried once.
  for (const std::u16string_view text : {u"-1 0 1e39 502.8886 0 )", u"-1 0 0 -4e38 0 )", u"-1 0 0 502.8886 1e400 )"}) {
    SCOPED_TRACE(U8(text));
    WorldPosition position;
    EXPECT_FALSE(ReadWorldPosition(position, text.data(), Length(text) - 1));
  }
  WorldPosition largest;
  // Just inside the limit on both sides: 3.4e38 must still be read, and negating x keeps it in
  // range.
  const std::u16string_view text = u"-1 0 3.4e38 -3.4e38 0 )";
  ASSERT_TRUE(ReadWorldPosition(largest, text.data(), Length(text) - 1));
  EXPECT_FLOAT_EQ(largest.x, -3.4e38f);
}

TEST(ReadWholeFileTest, ReadsUtf16KeepingTheByteOrderMark) {
  testsupport::TempDir dir;
  testsupport::WriteUtf16File(dir.path() / "Route.TRK", "Tr_RouteFile ( Name ( \"Ёлка\" ) )");
  std::u16string text;
  ASSERT_TRUE(ReadWholeFile(dir.wide() + u"route.trk", text, false));  // resolved without regard to case
  // The mark stays as character 0, so offsets into the text are also character offsets in the
  // file, as FindBlockInFile returns them.
  EXPECT_EQ(text[0], u'\uFEFF');
  EXPECT_EQ(U8(text.substr(1)), "Tr_RouteFile ( Name ( \"Ёлка\" ) )");
  ASSERT_TRUE(ReadWholeFile(dir.wide() + u"Route.TRK", text, true));
  // Lowering has to cover Cyrillic letters too, not just ASCII.
  EXPECT_EQ(U8(text.substr(1)), "tr_routefile ( name ( \"ёлка\" ) )");

  // An odd last byte is dropped.
  testsupport::WriteBytes(dir.path() / "odd.dat", {0xFF, 0xFE, 'a', 0, 'b'});
  // The five bytes hold two whole characters, the mark and the "a".
  ASSERT_TRUE(ReadWholeFile(dir.wide() + u"odd.dat", text, false));
  EXPECT_EQ(text, std::u16string(u"\uFEFFa"));

  text = u"kept";
  // A failed read must not clear or lower the string the caller already has.
  EXPECT_FALSE(ReadWholeFile(dir.wide() + u"missing.dat", text, true));
  EXPECT_EQ(text, u"kept");
}

// A .tdb-like file whose blocks straddle the 1024-character windows.
TEST(FindBlockInFileTest, FindsBlocksAcrossWindows) {
  testsupport::TempDir dir;
  std::string source = "SIMISA@@@@@@@@@@JINX0T0t______\n\nTrackDB (\n";
  // Padding puts the keyword at source offset 1015, which is 1016 in the file behind the mark. Its
  // ten letters fill 1016 to 1025 and so cross the border at 1024. The padding counts are
  // unsigned, so the text before each must stay shorter than the target.
  source += std::string(1015 - source.size(), ' ');
  source += "TrackNodes ( 151\n";  // across the first window's end
  for (int i = 0; source.size() < 2500; ++i) source += "\t\tTrackNode ( " + std::to_string(i) + " )\n";
  // Behind the byte-order mark, file character 3072 starts a window.
  source += std::string(3070 - source.size(), ' ');
  // The "x" is at file character 3071, the last of its window, and the keyword begins the next
  // one. The reader has to remember the character before the border, or it would take this as a
  // word start and return 1 instead of 24.
  source += "xtritemtable ( 1 )";  // at a window's start but not at a word start
  source += std::string(4100 - source.size(), ' ');
  source += "TrItemTable ( 24 ) )";
  // The offsets above count one file character for each source character plus the mark, so writing
  // must not turn the line breaks into pairs.
  testsupport::WriteUtf16File(dir.path() / "route.tdb", source, false);

  std::u16string whole;
  ASSERT_TRUE(ReadWholeFile(dir.wide() + u"route.tdb", whole, true));
  platform::ReadOnlyFile file;
  ASSERT_TRUE(file.Open(dir.wide() + u"ROUTE.TDB"));
  for (std::u16string_view keyword : {std::u16string_view(u"tracknodes"), std::u16string_view(u"tritemtable")}) {
    std::uint32_t expected = 0;
    std::uint32_t end = 0;
    // The search in memory gives the expected position; its end of 0 asks for the start alone,
    // which is all FindBlockInFile returns.
    ASSERT_TRUE(FindBlock(whole.data(), Length(whole), keyword, kRoundBrackets, false, expected, end));
    std::uint32_t position = 0;
    ASSERT_TRUE(FindBlockInFile(file, keyword, kRoundBrackets, position)) << U8(keyword);
    EXPECT_EQ(position, expected) << U8(keyword);
  }
  std::uint32_t position = 0;
  ASSERT_TRUE(FindBlockInFile(file, u"tritemtable", kRoundBrackets, position));
  EXPECT_EQ(platform::ParseLong(whole.data() + position, 10), 24);
  // A start byte offset is made even; a search behind the block fails.
  std::uint32_t from = 2 * 1000 + 1;
  ASSERT_TRUE(FindBlockInFile(file, u"tracknodes", kRoundBrackets, from));
  EXPECT_EQ(platform::ParseLong(whole.data() + from, 10), 151);
  // Byte 2200 is character 1100, behind the keyword. The TrackNode blocks that follow do not match
  // for want of the "s", and on failure the byte offset stays as it was passed.
  from = 2 * 1100;
  EXPECT_FALSE(FindBlockInFile(file, u"tracknodes", kRoundBrackets, from));
  EXPECT_EQ(from, 2u * 1100);
  // A file object that was never opened gives false.
  EXPECT_FALSE(FindBlockInFile(platform::ReadOnlyFile(), u"tracknodes", kRoundBrackets, from));
}

// Checks the tokenizer against a real track database, where the count written at the head of the
// node table must agree with the blocks found in it. The test is skipped when the fixture folder
// is absent.
TEST(RealRouteTest, TrackDatabaseBlocksAndCounts) {
  const std::filesystem::path folder = testsupport::Dk24Folder();
  if (folder.empty()) GTEST_SKIP() << "route fixture absent";
  const std::u16string tdb = platform::FromUtf8((folder / "ROUTES" / "OR_DK24TEST" / "DK24TEST.tdb").string());
  std::u16string text;
  ASSERT_TRUE(ReadWholeFile(tdb, text, true));
  const char16_t* data = text.data();
  const std::uint32_t length = Length(text);

  std::uint32_t nodesStart = 0;
  std::uint32_t nodesEnd = length;
  ASSERT_TRUE(FindBlock(data, length, u"tracknodes", kRoundBrackets, true, nodesStart, nodesEnd));
  EXPECT_EQ(platform::ParseLong(data + nodesStart, length - nodesStart), 151);
  // The range keeps the count inside the node table, and "tracknode" does not match the table's
  // own keyword, which goes on with an "s".
  EXPECT_EQ(CountBlocks(data, length, u"tracknode", kRoundBrackets, nodesStart, nodesEnd), 151u);

  std::uint32_t itemsStart = 0;
  std::uint32_t itemsEnd = length;
  // Left untrimmed because the search in the file at the end returns the untrimmed start, and the
  // two are compared.
  ASSERT_TRUE(FindBlock(data, length, u"tritemtable", kRoundBrackets, false, itemsStart, itemsEnd));
  std::uint32_t position = itemsStart;
  std::uint32_t crossovers = 0;
  std::uint32_t signals = 0;
  for (;;) {
    // Reset on each turn, since FindNextBlock replaces it with the end of the item just found.
    std::uint32_t end = itemsEnd;
    std::uint32_t nameStart = 0;
    std::uint32_t nameEnd = 0;
    if (!FindNextBlock(data, length, kRoundBrackets, false, position, end, nameStart, nameEnd)) break;
    const std::u16string_view name(data + nameStart, nameEnd - nameStart);
    // The comparison adds 1 or 0; items with other names are passed over.
    crossovers += name == u"crossoveritem";
    signals += name == u"signalitem";
    position = end;
  }
  EXPECT_EQ(crossovers, 8u);
  EXPECT_EQ(signals, 16u);

  platform::ReadOnlyFile file;
  ASSERT_TRUE(file.Open(tdb));
  std::uint32_t inFile = 0;
  ASSERT_TRUE(FindBlockInFile(file, u"tritemtable", kRoundBrackets, inFile));
  // Both searches count characters from the start of the file, byte-order mark included, so the
  // results can be compared without conversion.
  EXPECT_EQ(inFile, itemsStart);
}

}  // namespace
