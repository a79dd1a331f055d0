// String utilities: the game-clock text, comment stripping of MSTS files and
// signal scripts, path clean-up, search and replace, buffers and formatting.
#include "route/msts/string_utils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

#include "support/test_support.h"

namespace {

using testsupport::U16;
using testsupport::U8;

// The functions under test take 32-bit lengths, so the narrowing is kept in one place.
std::uint32_t Length(std::u16string_view text) { return static_cast<std::uint32_t>(text.size()); }

TEST(FormatTimeTest, WrapsIntoTheDay) {
  struct Case {
    std::int32_t seconds;
    bool force;
    std::string_view text;
  };
  // Seconds are left out when they are zero, unless forced: 3720 is 1:02 or 1:02:00. Negative
  // times count back from midnight, so -60 becomes 86340 and prints 23:59. One full day in either
  // direction prints 24:00, though 0 prints 0:00; with further seconds the days drop out, so three
  // days and 61 seconds give 0:01:01.
  const Case cases[] = {
      {3725, false, "1:02:05"}, {3720, false, "1:02"},     {3720, true, "1:02:00"},
      {0, false, "0:00"},       {-60, false, "23:59"},     {-86400, false, "24:00"},
      {86400, false, "24:00"},  {86401, false, "0:00:01"}, {86399, false, "23:59:59"},
      {3 * 86400 + 61, true, "0:01:01"},
  };
  for (const Case& c : cases) {
    // The old content shows that the text is replaced, not appended to.
    std::u16string text = u"old";
    const std::uint32_t length = FormatTime(c.seconds, text, c.force);
    EXPECT_EQ(U8(text), c.text) << c.seconds;
    EXPECT_EQ(length, text.size()) << c.seconds;
  }
}

// Expected texts mark each blanked character with "~", aligned under the input.
std::string Blanked(std::string_view marked) {
  std::string text(marked);
  for (char& c : text) {
    if (c == '~') c = ' ';
  }
  return text;
}

TEST(StripCCommentsTest, BlanksCommentsAndKeepsQelBodies) {
  struct Case {
    std::string_view text;
    std::string_view stripped;
  };
  const Case cases[] = {
      {"x/*QEL#a=1;*/y",
       "x~~~~~~a=1;~~y"},
      {"x/* a=1; */y;;",
       "x~~~~~~~~~~y;;"},
      {"x/* open\r\nz;",
       "x~~~~~~~~~~~"},
      {"x/*QEL#a=1;",  // not closed: the body stays
       "x~~~~~~a=1;"},
      {"a;// note\r\nb;",
       "a;~~~~~~~\r\nb;"},
      {"a;// note\nb;// more\n",  // a lone LF ends the comment too
       "a;~~~~~~~\nb;~~~~~~~\n"},
      {"a;// x\ry\r\nb;",  // a lone CR does not
       "a;~~~~~~\r\nb;"},
      {"a;// to the end",
       "a;~~~~~~~~~~~~~"},
      {"/*a*/x/*b*/y",  // character 0 is never examined
       "/*a*/x~~~~~y"},
      {"x;/*QEL#\r\nb=c; // why\r\n*/\r\n",
       "x;~~~~~~\r\nb=c; ~~~~~~\r\n~~\r\n"},
      {"ab/",
       "ab/"},
  };
  for (const Case& c : cases) {
    std::u16string text = U16(c.text);
    // Works in place on a pointer and a length, so the string's own size can't change.
    StripCComments(text.data(), Length(text));
    EXPECT_EQ(U8(text), Blanked(c.stripped)) << c.text;
  }
}

TEST(NormalizePathTest, CleansSeparatorsAndParentSteps) {
  struct Case {
    std::string_view path;
    std::string_view normalized;
  };
  // Slashes become backslashes, runs of them shrink to one, even at the start, and a parent step
  // removes the folder before it. In a\..\..\b the first step removes a; the second finds nothing
  // left to remove and stays. Dots at the end of a longer name are no parent step.
  const Case cases[] = {
      {"A//B/../C", "A\\C"},
      {"a\\b\\..\\c", "a\\c"},
      {"x\\..\\c", "c"},
      {"a\\b\\c\\..\\..\\d.wag", "a\\d.wag"},
      {"..\\..\\common\\x.s", "..\\..\\common\\x.s"},  // a leading parent step stays
      {"a\\..\\..\\b", "..\\b"},
      {"name..\\b", "name..\\b"},
      {"\\\\server\\\\share", "\\server\\share"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::u16string path = U16(c.path);
    NormalizePath(path);
    EXPECT_EQ(U8(path), c.normalized) << c.path;
  }
}

TEST(StringUtilsTest, Search) {
  struct Case {
    std::u16string_view pattern;
    std::uint32_t n;
    std::int32_t index;
  };
  const std::u16string_view body = u"a SCRIPT b SCRIPT";
  // n limits the searched text, and the match must fit inside it whole: SCRIPT covers units 2 to
  // 7, so 8 finds it and 7 doesn't. An empty pattern, or one longer than n, gives -1.
  const Case cases[] = {{u"SCRIPT", Length(body), 2}, {u"SCRIPT", 8, 2},  {u"SCRIPT", 7, -1},
                        {u"b", Length(body), 9},      {u"", 5, -1},       {u"a", 0, -1},
                        {u"zzz", Length(body), -1},   {u"a SCRIPT b", 3, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(FindSubstring(body.data(), c.pattern, c.n), c.index) << U8(c.pattern) << " " << c.n;
  }
  // True means equal, unlike the zero of the C comparison functions. The texts differ first in
  // their seventh unit.
  EXPECT_TRUE(CompareN(u"engine1", u"engineX", 6));
  EXPECT_FALSE(CompareN(u"engine1", u"engineX", 7));
}

TEST(StringUtilsTest, LinesAndFileNames) {
  const std::u16string_view text = u"a\r\nb\nc";
  // Line feeds are counted, so the last line, which has none, adds nothing: the whole text gives
  // 2.
  EXPECT_EQ(CountLines(text.data(), 0), 0u);
  EXPECT_EQ(CountLines(text.data(), 3), 1u);
  EXPECT_EQ(CountLines(text.data(), Length(text)), 2u);
  // The end of a line is the CR of a CR LF pair at 1; a search starting on the LF at 2 stops right
  // there. Without a further break the result is the text's length.
  EXPECT_EQ(FindLineEnd(text.data(), 0, Length(text)), 1u);
  EXPECT_EQ(FindLineEnd(text.data(), 2, Length(text)), 2u);
  EXPECT_EQ(FindLineEnd(text.data(), 5, Length(text)), Length(text));

  // Both separators count, and the last one wins whichever it is.
  EXPECT_EQ(U8(GetFileName(u"TRAINS\\TRAINSET\\x/loco.eng")), "loco.eng");
  EXPECT_EQ(U8(GetFileName(u"loco.eng")), "loco.eng");
  EXPECT_EQ(U8(GetFileName(u"folder\\")), "");
}

TEST(StringUtilsTest, BuffersAndStrings) {
  std::unique_ptr<std::uint8_t[]> block;
  GrowBuffer(block, 0, 4, true);
  ASSERT_TRUE(block);
  EXPECT_EQ(block[3], 0);
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  CopyBytes(bytes, block.get(), 4);
  std::uint8_t* const before = block.get();
  GrowBuffer(block, 4, 4, false);  // not larger: kept as it is
  EXPECT_EQ(block.get(), before);
  // With true the old bytes are carried over and the added ones are zero.
  GrowBuffer(block, 4, 8, true);
  EXPECT_EQ(block[3], 4);
  EXPECT_EQ(block[7], 0);
  // With false the old bytes are lost: block[0] held 1 and is now 0.
  GrowBuffer(block, 8, 16, false);
  EXPECT_EQ(block[0], 0);

  std::u16string value = u"old";
  AssignString(u"new", value);
  EXPECT_EQ(value, u"new");
  // A null source empties the target instead of leaving the old value.
  AssignString(nullptr, value);
  EXPECT_TRUE(value.empty());
}

TEST(StringUtilsTest, Formatting) {
  EXPECT_EQ(std::u16string_view(FormatStatic(u"SectionID %i is greater than global(%i) and route(%i) section count",
                                             40001, 40000, 0)),
            u"SectionID 40001 is greater than global(40000) and route(0) section count");
  // Longer than the fixed buffer, so the result is cut, with one unit kept for the terminator; the
  // "!" is lost.
  const std::u16string longText(3000, u'x');
  const char16_t* cut = FormatStatic(u"%s!", longText);
  EXPECT_EQ(std::u16string_view(cut), std::u16string(string_utils_detail::kStaticBufferUnits - 1, u'x'));

  std::u16string buffer = u"old";
  EXPECT_EQ(FormatString(buffer, u"%s=%03i", u"a", 7), u"a=007");
  EXPECT_EQ(FormatString(buffer, nullptr), u"");
}

TEST(StringUtilsTest, DirectoryExists) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.path() / "Routes");
  std::ofstream(dir.path() / "file.txt") << "x";
  // The folder was created as "Routes", so the lookup must ignore case even where the file system
  // doesn't.
  EXPECT_TRUE(DirectoryExists(dir.wide() + u"ROUTES"));
  EXPECT_FALSE(DirectoryExists(dir.wide() + u"file.txt"));
  EXPECT_FALSE(DirectoryExists(dir.wide() + u"missing"));
}

}  // namespace
