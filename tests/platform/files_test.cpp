/*
 * Checks that paths written with any letter case and either slash find the real files on a disk
 * where case matters. Lookups go component by component and give back the spelling on disk;
 * listing, reading and writing by path are tested with the same kind of mixed names. Names that
 * come from outside are checked separately, so that they cannot lead out of their base folder.
 * Each test builds its own temporary tree, and the expected results depend on the exact spellings
 * put there.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include "platform/utf16.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteText;

class MixedCaseTree : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(dir.path() / "Routes" / "MyRoute" / "MyRoute.TRK", "trk");
    WriteText(dir.path() / "Routes" / "MyRoute" / "second.trk", "2");
    WriteText(dir.path() / "Routes" / "MyRoute" / "notes.txt", "n");
    fs::create_directories(dir.path() / "Routes" / "MyRoute" / "ENVFILES");
    WriteText(dir.path() / "Routes" / "MyRoute" / "ENVFILES" / "a.env", "");
    WriteText(dir.path() / "Global" / "TSECTION.DAT", "ts");
  }
  // The wide path already ends in a separator, so the tests append relative names to it directly.
  std::u16string Base() const { return dir.wide(); }
  TempDir dir;
};

TEST_F(MixedCaseTree, ResolverMatchesEachComponentWithoutCase) {
  // Every component differs in case from the one on disk, and the result must carry the disk's
  // spelling. A missing component in the middle fails the whole path, as does an empty path.
  const auto resolved = platform::ResolveCasePath(Base() + u"ROUTES\\myroute\\myroute.trk");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, dir.path() / "Routes" / "MyRoute" / "MyRoute.TRK");
  EXPECT_TRUE(platform::ResolveCasePath(Base() + u"global/tsection.dat"));
  EXPECT_FALSE(platform::ResolveCasePath(Base() + u"ROUTES\\missing\\x.trk"));
  EXPECT_FALSE(platform::ResolveCasePath(u""));
  EXPECT_TRUE(platform::DirectoryExists(Base() + u"routes\\MYROUTE\\"));
  EXPECT_FALSE(platform::DirectoryExists(Base() + u"global\\tsection.dat"));
  EXPECT_TRUE(platform::FileExists(Base() + u"global\\tsection.dat"));
}

TEST_F(MixedCaseTree, ExactSpellingWinsOverAnotherCase) {
  // This puts a second file beside TSECTION.DAT that differs only in case, which needs a file
  // system that tells the two apart.
  WriteText(dir.path() / "Global" / "tsection.dat", "exact");
  const auto resolved = platform::ResolveCasePath(Base() + u"Global\\tsection.dat");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->filename(), "tsection.dat");
  // Without an exact match the first spelling in sorted order is taken, whatever the listing order.
  const auto other = platform::ResolveCasePath(Base() + u"Global\\Tsection.dat");
  ASSERT_TRUE(other);
  // Both files match Tsection.dat without case. Capital 'T' sorts before small 't', so the
  // upper-case name comes first.
  EXPECT_EQ(other->filename(), "TSECTION.DAT");
}

TEST_F(MixedCaseTree, WildcardListingIsCaseInsensitiveAndSorted) {
  const auto trk = platform::ListDirectory(Base() + u"routes\\myroute", u"*.trk");
  ASSERT_EQ(trk.size(), 2u);
  EXPECT_EQ(trk[0].name, u"MyRoute.TRK");
  EXPECT_EQ(trk[1].name, u"second.trk");
  EXPECT_FALSE(trk[0].isDirectory);

  const auto all = platform::ListDirectory(Base() + u"routes\\myroute");
  // Without a pattern everything is listed, folders included, but not what lies inside them: a.env
  // in ENVFILES does not appear.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].name, u"ENVFILES");
  EXPECT_TRUE(all[0].isDirectory);
  EXPECT_TRUE(platform::ListDirectory(Base() + u"nowhere", u"*").empty());
}

TEST(Wildcard, Patterns) {
  struct Case { const char16_t* name; const char16_t* pattern; bool match; };
  // The pattern must cover the whole name, so env.txt fails *env, and a question mark needs
  // exactly one character. *.* also takes a name with no dot. For abcabd the star has to try again
  // after the first "ab" is followed by 'c' and not 'd'.
  const Case cases[] = {
      {u"a.TRK", u"*.trk", true},  {u"a.trkx", u"*.trk", false}, {u"trk", u"*.trk", false},
      {u"x", u"*.*", true},        {u"sumenv", u"*env", true},   {u"env.txt", u"*env", false},
      {u"ab", u"a?", true},        {u"a", u"a?", false},         {u"abcabd", u"*abd", true},
      {u"Ёлка.con", u"ёлка.CON", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::WildcardMatchNoCase(c.name, c.pattern), c.match) << platform::ToUtf8(c.name);
}

TEST(ConfinedPaths, NamesFromFilesAndPeersStayInsideTheirBase) {
  struct Case { const char16_t* name; bool confined; };
  // The check looks at the name alone. A component that is exactly two dots is refused wherever it
  // stands, even in a\..\b, which would end up inside again; ..a is an ordinary name.
  const Case cases[] = {
      {u"sigscr.dat", true},         {u"SCRIPTS\\a.dat", true},  {u"..\\..\\etc\\passwd", false},
      {u"a\\..\\b", false},          {u"/etc/passwd", false},    {u"\\x", false},
      {u"C:\\x", false},             {u"", false},               {u"a\nb", false},
      {u"..", false},                {u"a/..", false},           {u"..a", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::IsConfinedRelativePath(c.name), c.confined) << platform::ToUtf8(c.name);

  TempDir dir;
  WriteText(dir.path() / "Route" / "SigScr.dat", "x");
  WriteText(dir.path() / "secret.txt", "x");
  EXPECT_TRUE(platform::ResolveInside(dir.wide() + u"route\\", u"sigscr.DAT"));
  // The file does exist one level up, so the refusal comes from the confinement and not from a
  // failed lookup.
  EXPECT_FALSE(platform::ResolveInside(dir.wide() + u"route\\", u"..\\secret.txt"));
}

TEST(Files, ReadingAndWritingThroughTheResolver) {
  TempDir dir;
  WriteText(dir.path() / "Data" / "File.bin", std::string("\x01\x02\x03\x04\x05", 5));
  const auto bytes = platform::ReadFileBytes(dir.wide() + u"data\\file.BIN");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 5u);
  EXPECT_FALSE(platform::ReadFileBytes(dir.wide() + u"data\\none.bin"));
  EXPECT_FALSE(platform::ReadFileBytes(dir.wide() + u"data"));  // a folder is no file

  platform::ReadOnlyFile file;
  ASSERT_TRUE(file.Open(dir.wide() + u"DATA\\FILE.bin"));
  EXPECT_EQ(file.Size(), 5u);
  unsigned char buffer[8] = {};
  // Eight bytes are asked for at offset 3 of a five-byte file, so the two at offsets 3 and 4 are
  // returned. An offset past the end reads nothing.
  EXPECT_EQ(file.ReadAt(3, buffer, 8), 2u);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(file.ReadAt(9, buffer, 8), 0u);

  // For a new file the folder takes its spelling from disk and the name stays as given. An
  // existing file keeps its own spelling, so a write replaces it and makes no twin in another
  // case. A missing folder gives no path.
  EXPECT_EQ(platform::ResolveForWrite(dir.wide() + u"DATA\\new.txt"), dir.path() / "Data" / "new.txt");
  EXPECT_EQ(platform::ResolveForWrite(dir.wide() + u"data\\FILE.BIN"), dir.path() / "Data" / "File.bin");
  EXPECT_FALSE(platform::ResolveForWrite(dir.wide() + u"nofolder\\new.txt"));
  EXPECT_EQ(platform::TemporaryFolder().back(), u'/');
}


TEST(ReplaceFile, TheNewFileTakesTheNameOnlyWhenWholeAndNothingIsLeftBeside) {
  TempDir dir;
  const std::u16string file = dir.wide() + u"SAVES\\a.savmult";
  const std::uint8_t first[] = {1, 2, 3};
  EXPECT_FALSE(platform::ReplaceFileContents(file, first, sizeof first)) << "its folder is missing";
  fs::create_directories(dir.path() / "SAVES");
  ASSERT_TRUE(platform::ReplaceFileContents(file, first, sizeof first));
  // The second content is shorter than the first, so a byte left over from the old file would show
  // in the comparison.
  const std::uint8_t second[] = {9, 8};
  ASSERT_TRUE(platform::ReplaceFileContents(file, second, sizeof second));
  EXPECT_EQ(testsupport::ReadBytes(dir.path() / "SAVES" / "a.savmult"), (std::vector<std::uint8_t>{9, 8}));
  EXPECT_EQ(fs::status(dir.path() / "SAVES" / "a.savmult").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // A name that cannot be replaced (a folder stands there) keeps what it was.
  fs::create_directories(dir.path() / "SAVES" / "b.savmult");
  EXPECT_FALSE(platform::ReplaceFileContents(dir.wide() + u"SAVES\\b.savmult", first, sizeof first));
  EXPECT_TRUE(fs::is_directory(dir.path() / "SAVES" / "b.savmult"));
  // Only a.savmult and the folder b.savmult may be there, after two replacements that worked and
  // one that failed.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path() / "SAVES")) entries += entry.exists() ? 1 : 0;
  EXPECT_EQ(entries, 2u) << "no temporary file is left behind";
}

}  // namespace
