// Track sections and shapes: the global and the route tsection.dat read into
// their tables, the id resolution with its range texts, and node lengths.
#include "route/track/track_sections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/track/track_nodes.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteUtf16File;

// The table sizes come from the counts 6 and 8, not from the entries present, so section 9 and
// shape 8 lie outside their tables on purpose. The _Skip block holds a TrackSections count of 99
// that must not size anything, and the Comment block hides section 4. A SectionIdx block reads as
// section count, x, y, z, angle in degrees, then the section ids. Changing an id, count or length
// here shifts the expected numbers in several tests below.
constexpr const char* kGlobalFile = R"(SIMISA@@@@@@@@@@JINX0T0t______

_Skip ( TrackSections ( 99 ) )
TrackSections ( 6
 TrackSection ( 0
  SectionSize ( 1.5 10 )
 )
 TrackSection ( 1
  SectionSize ( 1.5 10 )
  SectionCurve ( 100 -10 )
 )
 TrackSection ( 2
  SectionSize ( 1.435 5 )
  SectionSkew ( 3 )
 )
 TrackSection ( 3
  SectionSize ( 1.5 1e39 )
 )
 Comment ( TrackSection ( 4 SectionSize ( 1.5 44 ) ) )
 TrackSection ( 5
  SectionSize ( 1.5 10 )
  SectionCurve ( 1e999 10 )
 )
 TrackSection ( 9
  SectionSize ( 1.5 7 )
 )
)
TrackShapes ( 8
 TrackShape ( 0
  FileName ( a.s )
  NumPaths ( 1 )
  SectionIdx ( 2 1.5 0.25 2 0 0 1 )
 )
 TrackShape ( 1
  NumPaths ( 3 )
  MainRoute ( 1 )
  ClearanceDist ( 15 )
  SectionIdx ( 1 0 0 0 0 0 )
  SectionIdx ( 2 -2.5 0 1 -10 1 7 )
  ManualJunctionShape ( )
 )
 TrackShape ( 2
  NumPaths ( 2 )
  SectionIdx ( 1 0 0 0 0 0 )
  SectionIdx ( 1 2.18 0 0.05 -2.5 0 )
  CrossoverShape ( )
  XoverPts ( 2
   XoverPt ( 1.5 0 25 )
  )
 )
 TrackShape ( 3
  TunnelShape ( )
  RoadShape ( )
 )
 TrackShape ( 8
  NumPaths ( 1 )
 )
)
)";

// Ids 40 on; the second section's value touches the bracket.
constexpr const char* kRouteFile = R"(SIMISA@@@@@@@@@@JINX0T0t______

TrackSections ( 3
 TrackSection (
  SectionCurve ( 1 ) 40 0.05 -400
 )
 TrackSection (
  SectionCurve ( 0 )41 12.5 0
 )
 TrackSection (
  SectionCurve ( 0 ) 45 3 0
 )
)
SectionIdx ( 2
 TrackPath ( 20 2 40 41 )
 TrackPath ( 21 2 99 41 )
)
)";

// Each test writes its own tsection.dat files into a fresh temporary folder and loads them into
// tables that are global to the program, so the fixture has to undo both the tables and the folder
// names afterwards.
class TrackSectionsTest : public ::testing::Test {
 protected:
  // The route folder is spelled with capitals and backslashes while WriteRoute creates Routes/R,
  // so on a case-sensitive file system these tests also depend on the loader's path lookup
  // bridging that difference.
  void SetUp() override {
    mstsFolder = dir.wide();
    routeFolder = dir.wide() + u"ROUTES\\R\\";
    // The sink keeps reports of kind Error and drops the rest, so the tests can check exact counts
    // and positions in errors without other kinds shifting them.
    SetLoadReportSink([this](const LoadReport& report) {
      if (report.kind == LoadReport::Kind::Error) errors.push_back(report);
    });
  }
  // The sink captures this fixture by pointer, so it has to be removed before the fixture goes
  // away; a later report would otherwise write into a destroyed vector.
  void TearDown() override {
    FreeTrackSections();
    SetLoadReportSink(nullptr);
    mstsFolder.clear();
    routeFolder.clear();
  }
  // Texts without their header line get one: a keyword right behind the
  // byte-order mark would not stand at a word start.
  void WriteGlobal(const std::string& text) { WriteUtf16File(dir.path() / "Global" / "tsection.dat", Simis(text)); }
  void WriteRoute(const std::string& text) { WriteUtf16File(dir.path() / "Routes" / "R" / "TSECTION.DAT", Simis(text)); }
  static std::string Simis(const std::string& text) {
    return text.rfind("SIMISA", 0) == 0 ? text : "SIMISA@@@@@@@@@@JINX0T0t______\n\n" + text;
  }
  // The global file has to come first: its load sets the first route ids to 8, and a route file
  // then replaces them with its own, such as 40 and 20. The && also stops the route load when the
  // global one fails.
  bool LoadBoth() { return LoadGlobalTrackSections(u"tsection.dat") && LoadRouteTrackSections(); }

  TempDir dir;
  std::vector<LoadReport> errors;
};

// For code 146, a is the id of the owner (shape, track path or node) and b is the section id that
// could not be resolved.
void ExpectError(const LoadReport& report, std::uint32_t code, std::int64_t a, std::int64_t b) {
  EXPECT_EQ(report.code, code);
  EXPECT_EQ(report.a.number, a);
  EXPECT_EQ(report.b.number, b);
}

TEST_F(TrackSectionsTest, GlobalSections) {
  WriteGlobal(kGlobalFile);
  ASSERT_TRUE(LoadGlobalTrackSections(u"tsection.dat"));
  ASSERT_EQ(globalSectionCount, 6u);
  ASSERT_EQ(globalSections.size(), 6u);
  EXPECT_FLOAT_EQ(globalSections[0].gauge, 1.5f);
  EXPECT_FLOAT_EQ(globalSections[0].length, 10.0f);
  EXPECT_EQ(globalSections[0].radius, 0.0f);
  // A curve's length comes from its radius and angle, not from sectionsize.
  EXPECT_NEAR(globalSections[1].length, 17.453f, 1e-3);
  // The file gives -10 degrees and the table keeps radians: 10 * pi / 180 = 0.17453, and times the
  // radius 100 that makes the length of 17.453 above. The sign survives in the angle but not in
  // the length.
  EXPECT_NEAR(globalSections[1].angle, -0.17453f, 1e-5);
  EXPECT_FLOAT_EQ(globalSections[1].radius, 100.0f);
  EXPECT_FLOAT_EQ(globalSections[2].length, 5.0f);
  EXPECT_EQ(globalSections[2].radius, 0.0f);
  // A skew of 3 degrees becomes 0.05236 radians in the same angle field a curve uses. The radius
  // stays 0, so a nonzero angle alone does not mark a curve.
  EXPECT_NEAR(globalSections[2].angle, 0.05236f, 1e-5);
  // Values beyond the float range, and the section of a comment block, leave zeros.
  for (std::uint32_t id : {3u, 4u, 5u}) {
    EXPECT_EQ(globalSections[id].length, 0.0f) << id;
    // Sections 3 and 5 do have a valid gauge of 1.5 in the file, so a zero here shows that one bad
    // value discards the whole section rather than a single field.
    EXPECT_EQ(globalSections[id].gauge, 0.0f) << id;
  }
}

TEST_F(TrackSectionsTest, GlobalShapes) {
  WriteGlobal(kGlobalFile);
  ASSERT_TRUE(LoadGlobalTrackSections(u"tsection.dat"));
  ASSERT_EQ(globalShapeCount, 8u);
  // Without a route file both first route ids stand at 8, although the section table has 6
  // entries. Section ids 6 and 7 therefore belong to neither table, which the range text test
  // relies on.
  EXPECT_EQ(firstRouteSectionId, 8u);
  EXPECT_EQ(firstRouteTrackPathId, 8u);

  const TrackShape& plain = globalShapes[0];
  ASSERT_EQ(plain.pathCount, 1u);
  const ShapePath& path = plain.paths[0];
  // The file says 1.5: x is negated on load, while y and z are kept as written.
  EXPECT_FLOAT_EQ(path.x, -1.5f);
  EXPECT_FLOAT_EQ(path.y, 0.25f);
  EXPECT_FLOAT_EQ(path.z, 2.0f);
  ASSERT_EQ(path.sectionCount, 2u);
  // Paths point into globalSections instead of copying the records, so these pointers hold only as
  // long as that table is neither resized nor freed.
  EXPECT_EQ(path.sections[0], &globalSections[0]);
  EXPECT_EQ(path.sections[1], &globalSections[1]);
  // The path length is the sum over its sections: 10 for the straight section 0 plus 17.453 for
  // the curve.
  EXPECT_NEAR(path.length, 27.453f, 1e-3);
  EXPECT_EQ(plain.flags, 0u);

  // numpaths 3 with two sectionidx blocks; the path's unknown section 7 is left out.
  const TrackShape& junction = globalShapes[1];
  EXPECT_EQ(junction.pathCount, 2u);
  EXPECT_EQ(junction.paths.size(), 2u);
  EXPECT_EQ(junction.mainRoute, 1u);
  EXPECT_FLOAT_EQ(junction.clearanceDist, 15.0f);
  // The main route flag tells a given MainRoute from a missing one; shape 0 has no such entry and
  // ends up with flags 0.
  EXPECT_EQ(junction.flags, kShapeMainRouteGiven | kShapeManualJunction);
  // The angle of a path stays in degrees as written, unlike the angle of a section, which is
  // turned into radians.
  EXPECT_FLOAT_EQ(junction.paths[1].angle, -10.0f);
  EXPECT_EQ(junction.paths[1].sectionCount, 1u);
  EXPECT_NEAR(junction.paths[1].length, 17.453f, 1e-3);

  const TrackShape& crossover = globalShapes[2];
  EXPECT_EQ(crossover.flags, kShapeCrossover);
  ASSERT_EQ(crossover.crossoverCount, 1u);
  // Crossover points lie flat in one vector, three floats to a point, so one point gives three
  // entries. Their x is negated just like that of a path.
  EXPECT_EQ(crossover.crossoverPoints, (std::vector<float>{-1.5f, 0.0f, 25.0f}));

  EXPECT_EQ(globalShapes[3].flags, kShapeTunnel | kShapeRoad);
  EXPECT_EQ(globalShapes[3].pathCount, 0u);

  ASSERT_EQ(errors.size(), 2u);
  ExpectError(errors[0], 146, 1, 7);
  ExpectError(errors[1], 126, 0, 2);
  EXPECT_NE(errors[0].file.find(u"tsection.dat"), std::u16string::npos);
}

TEST_F(TrackSectionsTest, RouteSectionsAndTrackPaths) {
  WriteGlobal(kGlobalFile);
  WriteRoute(kRouteFile);
  ASSERT_TRUE(LoadBoth());
  ASSERT_EQ(routeSectionCount, 3u);
  EXPECT_EQ(firstRouteSectionId, 40u);
  const TrackSection& curve = routeSections[0];
  // A route curve gives its angle in radians and then its radius, here 0.05 and -400. The length
  // is the size of their product, 0.05 * 400 = 20, so the negative radius does not make it
  // negative.
  EXPECT_FLOAT_EQ(curve.length, 20.0f);
  EXPECT_FLOAT_EQ(curve.angle, 0.05f);
  EXPECT_FLOAT_EQ(curve.radius, -400.0f);
  EXPECT_EQ(curve.gauge, 0.0f);
  const TrackSection& straight = routeSections[1];  // "( 0 )41": the id keeps its first digit
  EXPECT_FLOAT_EQ(straight.length, 12.5f);
  EXPECT_EQ(straight.radius, 0.0f);
  EXPECT_EQ(straight.angle, 0.0f);
  // Slots are counted from the first id: 45 - 40 = 5 does not fit a table of 3, so the record is
  // dropped and the third slot stays zero.
  EXPECT_EQ(routeSections[2].length, 0.0f);  // id 45 lies outside the table of 3

  ASSERT_EQ(routeTrackPathCount, 2u);
  EXPECT_EQ(firstRouteTrackPathId, 20u);
  const TrackShape& track = routeTrackPaths[0];
  ASSERT_EQ(track.pathCount, 1u);
  ASSERT_EQ(track.paths[0].sectionCount, 2u);
  EXPECT_EQ(track.paths[0].sections[0], &routeSections[0]);
  EXPECT_EQ(track.paths[0].sections[1], &routeSections[1]);
  EXPECT_FLOAT_EQ(track.paths[0].length, 32.5f);
  // The path names sections 99 and 41. The unknown 99 is left out and reported, which leaves one
  // section and its length of 12.5.
  EXPECT_EQ(routeTrackPaths[1].paths[0].sectionCount, 1u);
  EXPECT_FLOAT_EQ(routeTrackPaths[1].paths[0].length, 12.5f);

  ASSERT_EQ(errors.size(), 3u);
  // The first two reports come from the global file, so the route file's own report is the third.
  ExpectError(errors[2], 146, 21, 99);
}

TEST_F(TrackSectionsTest, RouteFirstIdBelowTheGlobalCountIsReportedAndKept) {
  WriteGlobal(kGlobalFile);
  WriteRoute("TrackSections ( 1\n TrackSection ( SectionCurve ( 0 ) 3 8 0 )\n)\n");
  ASSERT_TRUE(LoadBoth());
  EXPECT_EQ(firstRouteSectionId, 3u);
  ASSERT_EQ(routeSections.size(), 1u);
  EXPECT_FLOAT_EQ(routeSections[0].length, 8.0f);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[2].code, 79u);
}

TEST_F(TrackSectionsTest, RangeTextsWithoutARouteFile) {
  WriteGlobal(kGlobalFile);
  ASSERT_TRUE(LoadBoth());
  EXPECT_EQ(routeSectionCount, 0u);
  EXPECT_EQ(routeTrackPathCount, 0u);
  // One id is used both as section id and as shape id. An empty text means that the lookup must
  // return the global record with that index; otherwise the text is what the lookup must throw.
  struct Case {
    std::uint32_t id;
    std::u16string section;  // empty: the global record
    std::u16string shape;
  };
  const Case cases[] = {
      {0, u"", u""},
      {5, u"", u""},
      {6, u"SectionID 6 is greater than global(8), but less than route(0) section count", u""},
      {8, u"SectionID 8 is greater than global(8) and route(0) section count",
       u"ShapeID 8 is greater than global(8) and route(0) path count"},
      {50000, u"SectionID 50000 is greater than global(8) and route(0) section count",
       u"ShapeID 50000 is greater than global(8) and route(0) path count"},
  };
  for (const Case& c : cases) {
    TrVectorSection vs;
    vs.sectionId = c.id;
    vs.shapeId = c.id;
    if (c.section.empty()) {
      EXPECT_EQ(GetSectionOf(vs), &globalSections[c.id]) << c.id;
    } else {
      try {
        GetSectionOf(vs);
        ADD_FAILURE() << "no throw for " << c.id;
      } catch (const std::u16string& text) {
        EXPECT_EQ(text, c.section);
      }
    }
    if (c.shape.empty()) {
      EXPECT_EQ(GetShapeOf(vs), &globalShapes[c.id]) << c.id;
    } else {
      try {
        GetShapeOf(vs);
        ADD_FAILURE() << "no throw for " << c.id;
      } catch (const std::u16string& text) {
        EXPECT_EQ(text, c.shape);
      }
    }
  }
}

TEST_F(TrackSectionsTest, RouteIdsResolveToTheRouteTables) {
  WriteGlobal(kGlobalFile);
  WriteRoute(kRouteFile);
  ASSERT_TRUE(LoadBoth());
  TrVectorSection vs;
  vs.sectionId = 41;
  vs.shapeId = 21;
  // An id minus the first route id gives the slot: 41 - 40 = 1 for the section and 21 - 20 = 1 for
  // the track path.
  EXPECT_EQ(GetSectionOf(vs), &routeSections[1]);
  EXPECT_EQ(GetShapeOf(vs), &routeTrackPaths[1]);
  vs.shapeId = 12;
  try {
    GetShapeOf(vs);
    ADD_FAILURE();
  } catch (const std::u16string& text) {
    // Shape 12 is past the 8 global shapes but before the first track path. The number printed
    // after "global" is that first route id, 20, not the global count.
    EXPECT_EQ(text, u"ShapeID 12 is greater than global(20), but less than route(2) path count");
  }
}

TEST_F(TrackSectionsTest, NodeLength) {
  WriteGlobal(kGlobalFile);
  WriteRoute(kRouteFile);
  ASSERT_TRUE(LoadBoth());
  // Drops the two reports of the global load so that the count below covers NodeLength alone.
  errors.clear();
  TDBNode node;
  node.id = 12;
  node.type = kNodeVector;
  for (std::uint32_t id : {1u, 40u, 41u, 7u}) {
    TrVectorSection vs;
    vs.sectionId = id;
    node.sections.push_back(vs);
  }
  node.sectionCount = 4;
  // Section 7 is in neither table: reported, set to 0 and counted as section 0.
  EXPECT_NEAR(NodeLength(&node), 17.453f + 20 + 12.5f + 10, 1e-3);
  // NodeLength writes to the node it is given: the bad id is replaced by 0 in place, so a second
  // call would find a valid section.
  EXPECT_EQ(node.sections[3].sectionId, 0u);
  ASSERT_EQ(errors.size(), 1u);
  ExpectError(errors[0], 146, 12, 7);

  EXPECT_EQ(NodeLength(nullptr), 0.0f);
  TDBNode junction = node;
  // The copy still carries its four sections, so the 0 comes from the node type and not from an
  // empty list.
  junction.type = kNodeJunction;
  EXPECT_EQ(NodeLength(&junction), 0.0f);

  FreeTrackSections();
  node.sections[0].sectionId = 3;
  EXPECT_EQ(NodeLength(&node), 0.0f);  // no global sections to fall back on
}

TEST_F(TrackSectionsTest, ImpossibleCountsFailTheLoad) {
  const std::string tail = " TrackShape ( 0 NumPaths ( 1 ) SectionIdx ( 1 0 0 0 0 0 ) )\n)\n";
  const std::string sections = "TrackSections ( 1\n TrackSection ( 0 SectionSize ( 1.5 10 ) )\n)\n";
  // Each text has one count that cannot be right: sections twice, then shapes, paths, sections of
  // a path and crossover points. 4000000000 fits an unsigned 32-bit number but not a signed one,
  // and -1 covers the negative side.
  const std::string cases[] = {
      "TrackSections ( 4000000000\n)\nTrackShapes ( 1\n" + tail,
      "TrackSections ( -1\n)\nTrackShapes ( 1\n" + tail,
      sections + "TrackShapes ( 90000\n" + tail,
      sections + "TrackShapes ( 1\n TrackShape ( 0 NumPaths ( 500 ) )\n)\n",
      sections + "TrackShapes ( 1\n TrackShape ( 0 NumPaths ( 1 ) SectionIdx ( 70 0 0 0 0 0 ) )\n)\n",
      sections + "TrackShapes ( 1\n TrackShape ( 0 CrossoverShape ( ) XoverPts ( 99 ) )\n)\n",
  };
  for (const std::string& text : cases) {
    WriteGlobal(text);
    EXPECT_FALSE(LoadGlobalTrackSections(u"tsection.dat")) << text;
    // A failed load may leave part of its tables behind, so they are emptied before the next case.
    FreeTrackSections();
  }
  // The same building blocks with sane counts must load, which shows that the counts caused the
  // failures above. It also gives the route load below a valid global table to start from.
  WriteGlobal(sections + "TrackShapes ( 1\n" + tail);
  ASSERT_TRUE(LoadGlobalTrackSections(u"tsection.dat"));
  WriteRoute("TrackSections ( 3000000\n TrackSection ( SectionCurve ( 0 ) 40 8 0 )\n)\n");
  EXPECT_FALSE(LoadRouteTrackSections());
}

}  // namespace
