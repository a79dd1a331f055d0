// Track database nodes: vector, junction and end records read from
// "tracknodes" in any order, the bad records that fail the load, junction
// branches from their shapes, and pins linked to the first end node.
#include "route/track/track_nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/numbers.h"
#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/track/track_sections.h"
#include "support/test_support.h"

namespace {

using testsupport::U16;

// Three nodes as the .tdb holds them: end, vector of two sections, end.
constexpr std::string_view kNode1 = R"(
 TrackNode ( 1
  TrEndNode ( 0 )
  UiD ( -5655 15119 47 2 -5655 15118 629.5 4.25 -261.5 0 2.4 0 )
  TrPins ( 1 0 TrPin ( 2 1 ) )
 ))";
// The pin counts "1 1" split the list that follows: the first TrPin is incoming, from node 1 with
// direction 1, and the second is outgoing, to node 3 with direction 0. Each section takes 16
// values: section and shape id, the WF tile pair and UiD, three flags, the tile pair, three
// coordinates and three angles.
constexpr std::string_view kNode2 = R"(
 TrackNode ( 2
  TrVectorNode (
   TrVectorSections ( 2
    1 6 -5655 15119 47 2 3 00 -5655 15118 629.5 4.25 -261.5 0 -0.7 0
    2 6 -5655 15119 46 2 3 00 -5655 15118 597 4.25 -223.25 0.1 -0.7 0.2 )
   TrItemRefs ( 1 TrItemRef ( 4 ) )
  )
  TrPins ( 1 1 TrPin ( 1 1 ) TrPin ( 3 0 ) )
 ))";
// An end node's UiD has 12 values. They follow the layout of a vector section without its two
// leading ids and without the second and third flags.
constexpr std::string_view kNode3 = R"(
 TrackNode ( 3
  TrEndNode ( 0 )
  UiD ( -5655 15119 46 3 -5655 15119 1 2 3 0 0 0 )
  TrPins ( 1 0 TrPin ( 2 0 ) )
 ))";

// Pins point into the table held here, so a copy of a Loaded would have pins that still lead into
// the table it was copied from.
struct Loaded {
  bool ok = false;
  std::vector<TDBNode> nodes;
  // Goes in as the declared count and may come back lower, when the loader finds fewer node
  // blocks.
  std::uint32_t count = 0;
};

// Loads "tracknodes" content as the route loader does: the table sized from
// the first value of the lower-cased text.
Loaded Load(const std::string& content) {
  const std::u16string text = platform::ToLowerCopy(U16(content));
  Loaded result;
  // The text must begin with the count. The node constants start with a line break, so "3" +
  // kNode1 still reads as 3 and does not run into other digits.
  result.count = static_cast<std::uint32_t>(platform::ParseLong(text));
  // The full table exists before the load because pins are pointers to its slots, and a record may
  // link to a node that comes later in the text.
  result.nodes.assign(result.count, TDBNode{});
  result.ok = LoadTrackNodes(result.nodes, result.count, text.data(), static_cast<std::uint32_t>(text.size()));
  return result;
}

// Pins as node ids, so that two tables compare by content.
std::vector<std::uint32_t> PinIds(const std::vector<TrPin>& pins) {
  std::vector<std::uint32_t> ids;
  // A null pin becomes 0, which cannot be mistaken for a node since ids start at 1.
  for (const TrPin& pin : pins) ids.push_back(pin.node ? pin.node->id : 0);
  return ids;
}

// Sections, shapes, nodes and the report sink are globals, so each test sets up what it reads and
// the fixture clears up behind it.
class TrackNodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this fixture, so TearDown has to unset it before the object goes away; a
    // later report would otherwise write into a destroyed vector.
    SetLoadReportSink([this](const LoadReport& report) { reports.push_back(report); });
    // Slots are indexed by section id. Ids 1 and 2 are the ones kNode2 uses, with lengths 10 and
    // 2.5.
    globalSections.assign(3, TrackSection{});
    globalSections[1].length = 10;
    globalSections[2].length = 2.5f;
    globalSectionCount = 3;
    // The ids used in these tests stay below 100, so the lengths come from globalSections and not
    // from sections of a route.
    firstRouteSectionId = 100;
    firstRouteTrackPathId = 100;
  }
  void TearDown() override {
    SetLoadReportSink(nullptr);
    FreeTrackSections();
    FreeTrackNodes();
  }
  // Keeps only reports of kind Error, in the order they arrived, so that a test can compare the
  // exact sequence.
  std::vector<std::uint32_t> ErrorCodes() const {
    std::vector<std::uint32_t> codes;
    for (const LoadReport& report : reports) {
      if (report.kind == LoadReport::Kind::Error) codes.push_back(report.code);
    }
    return codes;
  }

  std::vector<LoadReport> reports;
};

TEST_F(TrackNodesTest, NodesInAnyOrderFillTheirIdsSlots) {
  const Loaded ascending = Load("3" + std::string(kNode1) + std::string(kNode2) + std::string(kNode3));
  // In this order node 3 is read while node 2, which its pin names, is still an unfilled slot. The
  // result must be the same as for ascending ids.
  const Loaded descending = Load("3" + std::string(kNode3) + std::string(kNode2) + std::string(kNode1));
  ASSERT_TRUE(ascending.ok);
  ASSERT_TRUE(descending.ok);
  EXPECT_TRUE(ErrorCodes().empty());
  for (const Loaded* loaded : {&ascending, &descending}) {
    ASSERT_EQ(loaded->count, 3u);
    const std::vector<TDBNode>& nodes = loaded->nodes;
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(nodes[i].id, i + 1);
    EXPECT_EQ(nodes[0].type, kNodeEnd);
    EXPECT_EQ(nodes[1].type, kNodeVector);
    EXPECT_EQ(nodes[2].type, kNodeEnd);

    const TDBNode& vector = nodes[1];
    ASSERT_EQ(vector.sectionCount, 2u);
    ASSERT_EQ(vector.sections.size(), 2u);
    const TrVectorSection& s = vector.sections[1];
    EXPECT_EQ(s.sectionId, 2u);
    EXPECT_EQ(s.shapeId, 6u);
    EXPECT_EQ(s.WFNameX, -5655);
    EXPECT_EQ(s.WFNameZ, 15119);
    EXPECT_EQ(s.WFUiD, 46u);
    EXPECT_EQ(s.flag1, 2u);
    EXPECT_EQ(s.flag2, 3u);
    EXPECT_EQ(s.flag3, 0u);
    EXPECT_EQ(s.tileX, -5655);
    EXPECT_EQ(s.tileZ, 15118);
    // X changes sign on loading, 597 in the text to -597 here, while Y and Z are kept as written.
    EXPECT_FLOAT_EQ(s.X, -597.0f);
    EXPECT_FLOAT_EQ(s.Y, 4.25f);
    EXPECT_FLOAT_EQ(s.Z, -223.25f);
    EXPECT_FLOAT_EQ(s.AX, 0.1f);
    EXPECT_FLOAT_EQ(s.AY, -0.7f);
    EXPECT_FLOAT_EQ(s.AZ, 0.2f);
    // The node's length is the sum over its sections: 10 for section 1 plus 2.5 for section 2.
    EXPECT_FLOAT_EQ(vector.length, 12.5f);
    EXPECT_EQ(vector.itemRefs, std::vector<std::uint32_t>{4});
    EXPECT_EQ(PinIds(vector.inPins), std::vector<std::uint32_t>{1});
    EXPECT_EQ(PinIds(vector.outPins), std::vector<std::uint32_t>{3});
    // The pin must hold the address of the slot in this very table, which comparing ids alone
    // would not show.
    EXPECT_EQ(vector.inPins[0].node, &nodes[0]);
    EXPECT_EQ(vector.inPins[0].direction, 1);
    EXPECT_EQ(vector.outPins[0].direction, 0);
    EXPECT_EQ(vector.inPinCount, 1u);
    EXPECT_EQ(vector.outPinCount, 1u);

    const TDBNode& end = nodes[0];
    ASSERT_EQ(end.sections.size(), 1u);
    // An end node keeps its UiD location as a single entry in sections.
    const TrVectorSection& location = end.sections[0];
    EXPECT_EQ(location.WFNameX, -5655);
    EXPECT_EQ(location.WFUiD, 47u);
    EXPECT_EQ(location.flag1, 2u);
    EXPECT_EQ(location.tileZ, 15118);
    EXPECT_FLOAT_EQ(location.X, -629.5f);
    EXPECT_FLOAT_EQ(location.Z, -261.5f);
    EXPECT_FLOAT_EQ(location.AY, 2.4f);
    EXPECT_EQ(PinIds(end.inPins), std::vector<std::uint32_t>{2});
    EXPECT_TRUE(end.outPins.empty());
  }
}

// The first block leaves a section, two item refs and an outgoing pin in slot 0. Anything of these
// that survived the second block would show in the checks below.
TEST_F(TrackNodesTest, LaterBlockOfTheSameIdReplacesTheFirst) {
  const Loaded loaded = Load(R"(2
 TrackNode ( 1 TrVectorNode ( TrVectorSections ( 1 1 6 0 0 1 0 0 0 0 0 5 0 5 0 0 0 )
   TrItemRefs ( 2 TrItemRef ( 3 ) TrItemRef ( 4 ) ) ) TrPins ( 1 1 TrPin ( 2 1 ) TrPin ( 2 0 ) ) )
 TrackNode ( 1 TrEndNode ( 0 ) UiD ( 0 0 1 0 0 0 7 0 8 0 0 0 ) TrPins ( 1 0 TrPin ( 2 1 ) ) ))");
  // Two blocks satisfy the count of 2 even though both name node 1, so the load succeeds with node
  // 2 never described.
  ASSERT_TRUE(loaded.ok);
  const TDBNode& node = loaded.nodes[0];
  EXPECT_EQ(node.type, kNodeEnd);
  EXPECT_EQ(node.sections.size(), 1u);
  EXPECT_TRUE(node.itemRefs.empty());
  EXPECT_EQ(node.outPins.size(), 0u);
  EXPECT_FLOAT_EQ(node.length, 0.0f);
  // The slot that no block filled keeps its id.
  EXPECT_EQ(loaded.nodes[1].id, 2u);
  EXPECT_EQ(loaded.nodes[1].type, 0);
}

TEST_F(TrackNodesTest, BadRecordsFailTheLoad) {
  // A well-formed second node goes with every case, so a failure comes from the first record or
  // from the declared count.
  const std::string end2 = " TrackNode ( 2 TrEndNode ( 0 ) TrPins ( 1 0 TrPin ( 1 1 ) ) )";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"id 0", "2 TrackNode ( 0 TrEndNode ( 0 ) TrPins ( 1 0 TrPin ( 2 1 ) ) )" + end2},
      {"id above the count", "2 TrackNode ( 3 TrEndNode ( 0 ) TrPins ( 1 0 TrPin ( 2 1 ) ) )" + end2},
      {"no id", "2 TrackNode ( ) " + end2},
      {"too few node blocks", "3 TrackNode ( 1 TrEndNode ( 0 ) TrPins ( 1 0 TrPin ( 2 1 ) ) )" + end2},
      {"no trpins", "2 TrackNode ( 1 TrEndNode ( 0 ) )" + end2},
      {"too few trpin", "2 TrackNode ( 1 TrEndNode ( 0 ) TrPins ( 1 1 TrPin ( 2 1 ) ) )" + end2},
      {"more sections than values",
       "2 TrackNode ( 1 TrVectorNode ( TrVectorSections ( 2 1 6 0 0 1 0 0 0 0 0 5 0 5 0 0 0 ) )"
       " TrPins ( 0 1 TrPin ( 2 1 ) ) )" + end2},
      {"a huge section count",
       "2 TrackNode ( 1 TrVectorNode ( TrVectorSections ( 4000000000 1 6 ) ) TrPins ( 0 1 TrPin ( 2 1 ) ) )" + end2},
      {"a huge pin count", "2 TrackNode ( 1 TrEndNode ( 0 ) TrPins ( 4000000000 4000000000 TrPin ( 2 1 ) ) )" + end2},
      {"a section start not finite",
       "2 TrackNode ( 1 TrVectorNode ( TrVectorSections ( 1 1 6 0 0 1 0 0 0 0 0 1e999 0 5 0 0 0 ) )"
       " TrPins ( 0 1 TrPin ( 2 1 ) ) )" + end2},
      {"a location not finite",
       "2 TrackNode ( 1 TrEndNode ( 0 ) UiD ( 0 0 1 0 0 0 7 0 -1e999 0 0 0 ) TrPins ( 1 0 TrPin ( 2 1 ) ) )" + end2},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Load(c.text).ok) << c.what;
  }
  // A missing "trpins" is reported as a bad node record.
  reports.clear();
  // Picks the "no trpins" case by its position, so a case added or moved ahead of it changes what
  // is checked here. The reports of the loop are cleared first, as they would add their own codes.
  Load(cases[4].text);
  EXPECT_EQ(ErrorCodes(), std::vector<std::uint32_t>{31});
}

TEST_F(TrackNodesTest, RunningOutOfNodeBlocksCutsTheTable) {
  // Node 3 comes first and links to node 2, which is read; node 1 is never found.
  const Loaded loaded = Load(R"(3
 TrackNode ( 3 TrEndNode ( 0 ) TrPins ( 1 0 TrPin ( 2 1 ) ) )
 TrackNode ( 2 TrEndNode ( 0 ) TrPins ( 1 0 TrPin ( 3 1 ) ) ))");
  EXPECT_FALSE(loaded.ok);
  // The count drops to the number of blocks read, 2 of 3. This cuts off slot 2, where node 3 was
  // stored, although node 3 was read and it is node 1 that is absent.
  EXPECT_EQ(loaded.count, 2u);
  ASSERT_EQ(loaded.nodes.size(), 2u);
  // The pin into the cut slot no longer points at it.
  EXPECT_EQ(loaded.nodes[1].inPins[0].node, nullptr);
}

TEST_F(TrackNodesTest, ItemRefsLoweredToTheBlocksFound) {
  const Loaded loaded = Load(R"(2
 TrackNode ( 1 TrVectorNode ( TrVectorSections ( 0 )
   TrItemRefs ( 3 TrItemRef ( 5 ) TrItemRef ( 7 ) ) ) TrPins ( 0 1 TrPin ( 2 1 ) ) )
 TrackNode ( 2 TrEndNode ( 0 ) TrPins ( 1 0 TrPin ( 1 1 ) ) ))");
  ASSERT_TRUE(loaded.ok);
  const TDBNode& node = loaded.nodes[0];
  // The record declares 3 refs but holds two TrItemRef blocks. Unlike missing pins, this lowers
  // the count and does not fail the load.
  EXPECT_EQ(node.itemRefCount, 2u);
  EXPECT_EQ(node.itemRefs, (std::vector<std::uint32_t>{5, 7}));
  // A vector node without sections has none to read, and no length.
  EXPECT_EQ(node.sectionCount, 0u);
  EXPECT_TRUE(node.sections.empty());
  EXPECT_FLOAT_EQ(node.length, 0.0f);
}

TEST_F(TrackNodesTest, JunctionBranchesComeFromItsShape) {
  globalShapes.assign(3, TrackShape{});
  globalShapeCount = 3;
  globalShapes[1].pathCount = 3;
  globalShapes[1].paths.resize(3);
  globalShapes[1].mainRoute = 1;
  // Its main route of 1 differs from the fallback of 0, so a value wrongly taken from this shape
  // would show.
  globalShapes[2].mainRoute = 1;  // no paths
  struct Case {
    std::uint32_t shapeId;
    std::uint32_t branchCount;
    std::uint32_t mainRoute;
    bool reported;
  };
  // With no usable paths, the junction falls back to two branches with main route 0 and an error
  // is reported, but the load still succeeds.
  const Case cases[] = {
      {1, 3, 1, false},
      {2, 2, 0, true},      // a shape without paths
      {22599, 2, 0, true},  // not in the global shapes (as in a real route)
  };
  for (const Case& c : cases) {
    reports.clear();
    const Loaded loaded = Load("2 TrackNode ( 1 TrJunctionNode ( 4 " + std::to_string(c.shapeId) +
                               " 5 )\n UiD ( 1 2 3 4 5 6 7 8 9 10 11 12 )\n"
                               " TrPins ( 1 2 TrPin ( 2 1 ) TrPin ( 2 0 ) TrPin ( 2 1 ) ) )"
                               " TrackNode ( 2 TrEndNode ( 0 ) TrPins ( 1 0 TrPin ( 1 1 ) ) )");
    ASSERT_TRUE(loaded.ok) << c.shapeId;
    const TDBNode& junction = loaded.nodes[0];
    EXPECT_EQ(junction.type, kNodeJunction);
    EXPECT_EQ(junction.branchCount, c.branchCount) << c.shapeId;
    EXPECT_EQ(junction.mainRoute, c.mainRoute) << c.shapeId;
    // The switch starts out set to the main route.
    EXPECT_EQ(junction.selectedBranch, c.mainRoute) << c.shapeId;
    // The count is 0 although sections holds one entry: that entry is the junction's location, not
    // track, so a loop bounded by sectionCount passes over it.
    EXPECT_EQ(junction.sectionCount, 0u);
    ASSERT_EQ(junction.sections.size(), 1u);
    const TrVectorSection& location = junction.sections[0];
    // This location is put together from two blocks. TrJunctionNode ( 4 shape 5 ) gives flag2, the
    // shape id and flag3, while the 12 UiD values give the rest, including flag1.
    EXPECT_EQ(location.shapeId, c.shapeId);
    EXPECT_EQ(location.flag2, 4u);
    EXPECT_EQ(location.flag3, 5u);
    EXPECT_EQ(location.WFNameX, 1);
    EXPECT_EQ(location.WFNameZ, 2);
    EXPECT_EQ(location.WFUiD, 3u);
    EXPECT_EQ(location.flag1, 4u);
    EXPECT_EQ(location.tileX, 5);
    EXPECT_EQ(location.tileZ, 6);
    EXPECT_FLOAT_EQ(location.X, -7.0f);
    EXPECT_FLOAT_EQ(location.Y, 8.0f);
    EXPECT_FLOAT_EQ(location.Z, 9.0f);
    EXPECT_FLOAT_EQ(location.AX, 10.0f);
    EXPECT_FLOAT_EQ(location.AY, 11.0f);
    EXPECT_FLOAT_EQ(location.AZ, 12.0f);
    if (c.reported) {
      ASSERT_EQ(ErrorCodes(), std::vector<std::uint32_t>{147});
      // The report names the junction by its id, 1, and not by its table index, 0.
      EXPECT_EQ(reports[0].a.number, 1);
      EXPECT_EQ(reports[0].b.number, c.shapeId);
    } else {
      EXPECT_TRUE(ErrorCodes().empty());
    }
  }
}

TEST_F(TrackNodesTest, BrokenPinsLeadToTheFirstEndNode) {
  // Node 3 is the first end node; node 0 and node 9 name no node.
  trackNodeCount = 5;
  // Uses the global table, because FirstEndNode and LinkBrokenPins take no table and work on this
  // one.
  trackNodes.assign(trackNodeCount, TDBNode{});
  const std::u16string text = platform::ToLowerCopy(U16(R"(5
 TrackNode ( 1 TrVectorNode ( TrVectorSections ( 0 ) ) TrPins ( 1 1 TrPin ( 0 1 ) TrPin ( 2 1 ) ) )
 TrackNode ( 2 TrJunctionNode ( 0 0 0 ) TrPins ( 1 2 TrPin ( 1 0 ) TrPin ( 9 1 ) TrPin ( 4 1 ) ) )
 TrackNode ( 3 TrEndNode ( 0 ) TrPins ( 1 0 TrPin ( 0 1 ) ) )
 TrackNode ( 4 TrEndNode ( 0 ) TrPins ( 1 0 TrPin ( 2 0 ) ) )
 TrackNode ( 5 TrEndNode ( 0 ) TrPins ( 1 0 TrPin ( 5 0 ) ) ))"));
  // Pins that name no node do not fail the load; they are reported and left null.
  ASSERT_TRUE(LoadTrackNodes(trackNodes, trackNodeCount, text.data(), static_cast<std::uint32_t>(text.size())));
  // Each broken pin is reported with the node index low and the pin number high.
  std::vector<std::int64_t> pinReports;
  for (const LoadReport& report : reports) {
    if (report.code == 67) pinReports.push_back(report.b.number);
  }
  // The value is pin number * 0x10000 + node index, with pins counted through incoming and
  // outgoing together. For 0x10001, index 1 is node 2 and pin 1 is its second pin, the one naming
  // node 9.
  EXPECT_EQ(pinReports, (std::vector<std::int64_t>{0x00000, 0x10001, 0x00002}));

  EXPECT_EQ(trackNodes[0].inPins[0].node, nullptr);
  // First means lowest in the table: nodes 3, 4 and 5 are all end nodes, and node 3 is in slot 2.
  EXPECT_EQ(FirstEndNode(), &trackNodes[2]);
  LinkBrokenPins();
  EXPECT_EQ(PinIds(trackNodes[0].inPins), std::vector<std::uint32_t>{3});
  EXPECT_EQ(PinIds(trackNodes[0].outPins), std::vector<std::uint32_t>{2});
  // Only the null pin is redirected, from 9 to node 3; the valid pin to node 4 beside it keeps its
  // target.
  EXPECT_EQ(PinIds(trackNodes[1].outPins), (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(PinIds(trackNodes[2].inPins), std::vector<std::uint32_t>{0});  // an end node's stays null
  EXPECT_EQ(PinIds(trackNodes[4].inPins), std::vector<std::uint32_t>{5});

  // TearDown frees the nodes once more, so the call has to work on an empty table too.
  FreeTrackNodes();
  EXPECT_EQ(FirstEndNode(), nullptr);
  EXPECT_EQ(trackNodeCount, 0u);
}

}  // namespace
