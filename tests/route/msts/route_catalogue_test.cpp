/*
 * Writes small route installations into temporary folders, runs the catalogue over them and
 * compares the returned list of names with the entries that can be looked up afterwards. The
 * entries live in state shared by the whole process, not in an object the tests hold, so indexes
 * carry over from one build to the next unless the state is cleared. The fixture therefore clears
 * it after each test, and the test that builds repeatedly also clears it between its cases. Two
 * further tests read prepared installations from the support fixtures, one of which may be absent.
 */
#include "route/msts/route_catalogue.h"

#include <gtest/gtest.h>

#include "platform/utf16.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;
using testsupport::U16;
using testsupport::WriteUtf16File;

class Catalogue : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so entries left by a broken test can't shift the indexes that
  // the next one expects.
  void TearDown() override { ClearRouteCatalogue(); }
};

// An empty argument leaves its block out altogether. Values go in as given, so a name with a blank
// must bring its own quotes, as "\"Zeta Line\"" does.
std::string Trk(const std::string& id, const std::string& name, const std::string& file) {
  std::string text = "SIMISA@@@@@@@@@@JINX0r1t______\n\nTr_RouteFile (\n";
  if (!id.empty()) text += "\tRouteID ( " + id + " )\n";
  if (!name.empty()) text += "\tName ( " + name + " )\n";
  if (!file.empty()) text += "\tFileName ( " + file + " )\n";
  return text + ")\n";
}

TEST_F(Catalogue, ListsEveryTrkOfEveryRouteFolderInSortedOrder) {
  TempDir dir;
  const auto routes = dir.path() / "Routes";
  // The folders are written in another order than the one expected below, so creation order can't
  // pass for sorting.
  WriteUtf16File(routes / "zeta" / "Zeta.trk", Trk("ZetaId", "\"Zeta Line\"", "ZetaFile"));
  WriteUtf16File(routes / "Alpha" / "b.TRK", Trk("AlphaB", "Beta", "AlphaB"));
  WriteUtf16File(routes / "Alpha" / "a.trk", Trk("AlphaA", "", "AlphaA"));        // no name block
  WriteUtf16File(routes / "Alpha" / "notes.txt", "Name ( ignored )");
  WriteUtf16File(routes / "A.Hidden" / "h.trk", Trk("Hidden", "Hidden", "H"));  // dot as second character
  WriteUtf16File(routes / ".cache" / "c.trk", Trk("Cache", "Cache", "C"));      // dot as first character
  WriteUtf16File(routes / "Mixed" / "m.trk", Trk("", "Mixed", ""));              // no id, no file name
  testsupport::WriteText(routes / "loose.trk", "not a folder");

  const std::vector<std::u16string> names = BuildRouteCatalogue(dir.wide());
  ASSERT_EQ(names.size(), 4u);
  // Names and GetRouteDescrAt share one order: index 0 is a.trk in both.
  EXPECT_EQ(names[0], u"Alpha");  // a.trk has no name: its folder's
  EXPECT_EQ(names[1], u"Beta");
  EXPECT_EQ(names[2], u"Mixed");
  EXPECT_EQ(names[3], u"Zeta Line");

  const RouteDescr* a = GetRouteDescrAt(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->trkFile, u"a.trk");
  EXPECT_EQ(a->routeDir, u"Alpha");
  EXPECT_EQ(a->routeId, u"AlphaA");
  const RouteDescr* mixed = GetRouteDescrAt(2);
  EXPECT_TRUE(mixed->routeId.empty());
  EXPECT_TRUE(mixed->fileName.empty());
  EXPECT_EQ(GetRouteDescrAt(3)->fileName, u"ZetaFile");  // case kept
  EXPECT_EQ(GetRouteDescrAt(4), nullptr);
  EXPECT_EQ(GetRouteDescrAt(-1), nullptr);
}

// A value ends with its block: an empty block is no value, and a bracket
// glued to the value is not part of it.
TEST_F(Catalogue, ValuesAreReadWithinTheirBlock) {
  struct Case {
    const char* what;
    std::string trk;
    const char16_t* name;
    const char16_t* id;
    const char16_t* file;
  };
  // The blocks follow an already closed Tr_RouteFile block and are still found. With the empty
  // blocks, reading past ")" would take the next keyword for a value; instead the name falls back
  // to "Folder".
  const Case cases[] = {
      {"empty blocks", Trk("", "", "") + "RouteID ( ) Name ( ) FileName ( )", u"Folder", u"", u""},
      {"glued brackets", Trk("", "", "") + "RouteID (ABC) Name (Line) FileName (Abc)", u"Line", u"ABC", u"Abc"},
      {"quoted", Trk("", "", "") + "RouteID ( \"A B\" ) Name (\"x (y)\") FileName ( \"f\")", u"x (y)", u"A B",
       u"f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteUtf16File(dir.path() / "Routes" / "Folder" / "r.trk", c.trk);
    const std::vector<std::u16string> names = BuildRouteCatalogue(dir.wide());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], c.name);
    EXPECT_EQ(GetRouteDescrAt(0)->routeId, c.id);
    EXPECT_EQ(GetRouteDescrAt(0)->fileName, c.file);
    // The next case reads index 0 again, so this case's entry has to go first.
    ClearRouteCatalogue();
  }
}

TEST_F(Catalogue, LookUpsAndRemoval) {
  // The constructor enters the object into the catalogue, which is why the pointer can be dropped;
  // creation order gives indexes 0, 1 and 2.
  new RouteDescr(u"a.trk", u"A", u"First", u"f");
  RouteDescr* second = new RouteDescr(u"b.trk", u"B", u"Second", u"s");
  new RouteDescr(u"c.trk", u"C", u"second", u"t");
  EXPECT_EQ(FindRouteDescr(u"SECOND"), second);  // the first match, case ignored
  EXPECT_EQ(FindRouteDescr(u"none"), nullptr);
  EXPECT_EQ(GetRouteDescrIndex(second), 1);
  EXPECT_EQ(GetRouteDescrIndex(nullptr), -1);
  // The later entries move up: c.trk goes from index 2 to 1 and becomes the first match for the
  // name.
  RemoveRouteDescr(second);
  EXPECT_EQ(GetRouteDescrAt(1)->routeDir, u"C");
  EXPECT_EQ(FindRouteDescr(u"SECOND")->routeDir, u"C");
}

TEST_F(Catalogue, SampleInstallation) {
  // The folder must end in a separator; a backslash works here and a slash in RealRoute.
  const std::vector<std::u16string> names =
      BuildRouteCatalogue(platform::FromUtf8(testsupport::SampleMstsFolder().string()) + u"\\");
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[1], u"Sample Line");
  EXPECT_EQ(GetRouteDescrAt(0)->routeId, u"BRANCH");
  EXPECT_EQ(GetRouteDescrAt(0)->trkFile, u"Branch.TRK");
}

TEST_F(Catalogue, RealRoute) {
  const auto folder = testsupport::Dk24Folder();
  if (folder.empty()) GTEST_SKIP() << "../shared/fixtures/dk24test is absent";
  const std::vector<std::u16string> names = BuildRouteCatalogue(platform::FromUtf8(folder.string()) + u"/");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], u"DK24TEST");
  const RouteDescr* entry = GetRouteDescrAt(0);
  EXPECT_EQ(entry->routeId, u"DK24TEST");
  EXPECT_EQ(entry->fileName, u"DK24TEST");
  EXPECT_EQ(entry->routeDir, u"OR_DK24TEST");
  EXPECT_EQ(entry->trkFile, u"DK24TEST.trk");
}

}  // namespace
