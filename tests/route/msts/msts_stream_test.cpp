// Tests of the one-pass MSTS reader: the blocks of a record and its text with
// comment blocks blanked and glued blocks separated as sigcfg.dat needs them,
// quotes inside records, and a file read window by window giving what the
// same text in memory gives.
#include "route/msts/msts_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf16.h"
#include "support/test_support.h"

namespace {

using testsupport::U16;
using testsupport::U8;

std::vector<std::string> BlockNames(const MstsRecord& record) {
  std::vector<std::string> names;
  for (const RecordBlock& block : record.Blocks()) names.push_back(U8(record.NameOf(block)));
  return names;
}

// A whole text as one record, read from memory.
MstsRecord ReadWhole(const std::u16string& text, MstsStreamOptions options) {
  MstsStream stream;
  stream.Open(text.data(), nullptr, static_cast<std::uint32_t>(text.size()), options);
  MstsRecord record;
  stream.ReadToEnd(record);
  return record;
}

constexpr MstsStreamOptions kSigcfg{.stripComments = true, .separateClosedBlocks = true};

TEST(MstsStream, CommentBlocksAndGluedBlocksAsTheSignalConfigurationReadsThem) {
  struct Case {
    const char* text;
    MstsStreamOptions options;
    std::vector<std::string> blocks;
  };
  const Case cases[] = {
      // A block glued behind a closing bracket is a block of its own only where asked.
      {"a ( b ( 1 ) )c ( 2 )", kSigcfg, {"a", "b", "c"}},
      {"a ( b ( 1 ) )c ( 2 )", {.stripComments = true}, {"a", "b", ")c"}},
      {"a ( 1 ))b ( 2 )", kSigcfg, {"a", "b"}},
      // Comment blocks read as one blank, their content with them.
      {"comment ( x ( y ) ) z ( 1 )", kSigcfg, {"z"}},
      {"skip(x) _skip ( \"a ) b\" ) w ( 1 )", kSigcfg, {"w"}},
      {"comment ( never closed w ( 1 )", kSigcfg, {}},
      // The three keywords are blanked one after the other over the whole
      // text: a keyword glued behind a block blanked before counts, one glued
      // behind a block blanked after it does not.
      {"comment ( a )skip ( b ) w ( 1 )", kSigcfg, {"w"}},
      {"skip ( a )comment ( b ) w ( 1 )", kSigcfg, {"comment", "w"}},
      {"_skip ( a )skip ( b ) w ( 1 )", kSigcfg, {"skip", "w"}},
      // A keyword glued behind a bracket stands at no word start: never blanked.
      {"x ( 1 )comment ( b )", kSigcfg, {"x", "comment"}},
      {"x ( 1 )comment ( b )", {.stripComments = true}, {"x", ")comment"}},
      // Inside a record double quotes protect brackets and keywords.
      {"a ( \"b ( c\" ) d ( \"comment ( e )\" )", kSigcfg, {"a", "d"}},
      {"xcomment ( 1 ) comment2 ( 2 )", kSigcfg, {"xcomment", "comment2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BlockNames(ReadWhole(U16(c.text), c.options)), c.blocks);
  }
}

// Each comment block, keyword through closing bracket, reads as one blank.
TEST(MstsStream, CommentBlocksReadAsOneBlank) {
  struct Case {
    const char* text;
    const char* read;
  };
  const Case cases[] = {
      {R"x(a ( 1 ) comment ( x ( y ) ")" ) b ( 2 ))x", "a ( 1 )   b ( 2 )"},
      {"skip ( 1 ) _skip(2) x", "    x"},
      {"comment ( a ) comment ( b ) c", "    c"},
      {"xskip ( 1 ) comments ( 2 ) skip 3", "xskip ( 1 ) comments ( 2 ) skip 3"},
      {"a comment ( open", "a  "},  // not closed: to the end
  };
  for (const Case& c : cases) {
    const MstsRecord record = ReadWhole(U16(c.text), {.stripComments = true});
    EXPECT_EQ(U8(std::u16string_view(record.Text(), record.Length())), c.read) << c.text;
  }
}

TEST(MstsStream, BlankedAndSeparatedTextKeepsTheValuesInTheirBlocks) {
  const MstsRecord record = ReadWhole(U16("t ( 1 comment ( 9 ) 2 )u ( \"q r\" )"), kSigcfg);
  ASSERT_EQ(BlockNames(record), (std::vector<std::string>{"t", "u"}));
  const std::optional<BlockRange> t = record.Find(u"t", {0, record.Length()});
  ASSERT_TRUE(t);
  EXPECT_EQ(U8(std::u16string_view(record.Text() + t->start, t->end - t->start)), "1   2");
  const std::optional<BlockRange> u = record.Find(u"u", {0, record.Length()});
  ASSERT_TRUE(u);
  EXPECT_EQ(U8(std::u16string_view(record.Text() + u->start, u->end - u->start)), "\"q r\"");
  EXPECT_EQ(record.Count(u"u", {0, record.Length()}), 1u);
}

// Records of a file larger than the reader's window, blocks and names across
// the windows' borders: the same as from the text in memory, case kept.
TEST(MstsStream, AFileReadInWindowsGivesWhatTheTextInMemoryGives) {
  testsupport::TempDir dir;
  std::string text = "SIMISA@@@@@@@@@@JINX0t______\nTrackNodes ( 3000\n";
  for (int i = 1; i <= 3000; ++i) {
    text += "\tTrackNode ( " + std::to_string(i) + " Comment ( skipped " + std::string(i % 7, 'x') +
            " ) TrVectorSections ( 1 " + std::to_string(i * 17) + " 0 0 ) Name ( \"Ab " + std::to_string(i) +
            "\" ) )\n";
  }
  text += ")\n";
  testsupport::WriteUtf16File(dir.path() / "big.tdb", text);
  std::u16string asRead = u"\uFEFF" + U16(text);
  for (std::size_t at = 0; (at = asRead.find(u'\n', at)) != std::u16string::npos; at += 2) asRead.insert(at, u"\r");
  std::u16string lower = asRead;
  platform::ToLowerInPlace(lower.data(), lower.size());
  ASSERT_GT(asRead.size(), 65536u * 3);

  const MstsStreamOptions options{.stripComments = true, .keepCase = true};
  MstsStream file;
  ASSERT_TRUE(file.Open(dir.wide() + u"big.tdb", options));
  MstsStream memory;
  memory.Open(lower.data(), asRead.data(), static_cast<std::uint32_t>(lower.size()), options);
  EXPECT_EQ(file.Length(), memory.Length());
  ASSERT_TRUE(file.NextOpen(u"tracknodes"));
  ASSERT_TRUE(memory.NextOpen(u"tracknodes"));
  EXPECT_EQ(file.ReadCount(), 3000u);
  EXPECT_EQ(memory.ReadCount(), 3000u);
  int records = 0;
  MstsRecord fromFile;
  MstsRecord fromMemory;
  for (;;) {
    const MstsStream::Event event = file.Next();
    ASSERT_EQ(memory.Next(), event);
    if (event == MstsStream::Event::End) break;
    if (event != MstsStream::Event::Open) continue;
    ASSERT_EQ(file.Name(), u"tracknode");
    ASSERT_EQ(file.BracketPosition(), memory.BracketPosition());
    file.ReadRecord(fromFile);
    memory.ReadRecord(fromMemory);
    ++records;
    ASSERT_EQ(std::u16string_view(fromFile.Text(), fromFile.Length()),
              std::u16string_view(fromMemory.Text(), fromMemory.Length()));
    ASSERT_EQ(std::u16string_view(fromFile.CaseText(), fromFile.Length()),
              std::u16string_view(fromMemory.CaseText(), fromMemory.Length()));
    ASSERT_EQ(BlockNames(fromFile), (std::vector<std::string>{"trvectorsections", "name"}));
    const std::optional<BlockRange> name = fromFile.Find(u"name", fromFile.Content());
    ASSERT_TRUE(name);
    EXPECT_EQ(std::u16string_view(fromFile.CaseText() + name->start, name->end - name->start),
              u"\"Ab " + U16(std::to_string(records)) + u"\"");
  }
  EXPECT_EQ(records, 3000);
  EXPECT_EQ(file.ContentEnd(), memory.ContentEnd());
}

}  // namespace
