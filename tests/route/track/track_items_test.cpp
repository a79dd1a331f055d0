// Track items: the item kinds of "tritemtable" with their header and kind
// data, speed-post units, names kept in their case, tables that run out of
// blocks, bad ids, and items linked to the nodes that refer to them; then a
// real route's track database read whole.
#include "route/track/track_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/msts_tokenizer.h"
#include "route/route_loader.h"
#include "route/track/track_nodes.h"
#include "route/track/track_sections.h"
#include "support/test_support.h"

namespace {

using testsupport::U16;
using testsupport::U8;

// Three bare nodes stand in for a track. Their ids start at 1, so the node with id 3 is nodes[2].
// They are set up anew for each test, and a test fills in item references before Load where it
// wants links.
class TrackItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink writes to a member of this fixture, so it must be removed before the fixture is
    // destroyed.
    SetLoadReportSink([this](const LoadReport& report) { reports.push_back(report); });
    nodes.assign(3, TDBNode{});
    for (std::uint32_t i = 0; i < 3; ++i) nodes[i].id = i + 1;
  }
  void TearDown() override {
    SetLoadReportSink(nullptr);
    // The speed limit is a global that the speed-post test changes; putting it back keeps later
    // tests independent of the order they run in.
    routeSpeedLimit = 33.3f;
  }

  // Loads "tritemtable" content as the route loader does: the table sized from
  // its first value, names searched in the lower-cased text and copied from
  // the text as written.
  bool Load(const std::string& content) {
    // Both texts have the same length, so one offset fits both: a name found in the lower-cased
    // text is copied from the same place in the other.
    caseText = U16(content);
    text = platform::ToLowerCopy(caseText);
    count = static_cast<std::uint32_t>(platform::ParseLong(text));
    // Clearing before resizing makes every slot null, so items of an earlier Load in the same test
    // can't pass for new ones. The loader may lower count and shrink the table.
    items.clear();
    items.resize(count);
    return LoadTrackItems(items, count, nodes, static_cast<std::uint32_t>(nodes.size()), text.data(),
                          static_cast<std::uint32_t>(text.size()), caseText.data());
  }
  template <typename T>
  T& Item(std::uint32_t id) {
    // An id out of range, an empty slot and an item of another type all throw here, which fails
    // the test before a null pointer can be used.
    T* item = dynamic_cast<T*>(items.at(id).get());
    if (!item) throw std::runtime_error("no item of that kind at " + std::to_string(id));
    return *item;
  }

  std::vector<LoadReport> reports;
  std::vector<TDBNode> nodes;
  std::u16string caseText;
  std::u16string text;
  std::vector<std::unique_ptr<TrackItem>> items;
  std::uint32_t count = 0;
};

TEST_F(TrackItemsTest, SpeedPostUnitsAndMileposts) {
  // This differs from the value TearDown restores, so the third case can pass only if the loader
  // reads the global at the time of the load.
  routeSpeedLimit = 27.5f;
  struct Case {
    const char* data;
    float speed;
    float angle;
    float milepost;
    std::uint32_t number;
  };
  const Case cases[] = {
      {"2 60 1.5", 16.6667f, 1.5f, 0, 0},
      {"258 60 0.5", 26.8167f, 0.5f, 0, 0},          // 0x102: miles per hour
      {"3 0.25", 27.5f, 0.25f, 0, 0},                 // the route's limit, unchanged
      {"18 -90 7 0.75", 25.0f, 0.75f, 0, 7},          // a number, and a negative speed
      {"8 -40 12.5 0.3", 11.1111f, 0.3f, 12.5f, 0},
      {"0 12.5 0.3", 0.0f, 0.3f, 12.5f, 0},           // a milepost
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Load("1 SpeedPostItem ( TrItemId ( 0 ) SpeedpostTrItemData ( " + std::string(c.data) + " ) )"))
        << c.data;
    const auto& post = Item<SpeedPostItem>(0);
    EXPECT_EQ(post.kind, kItemSpeedPost);
    // The expected speeds are rounded to four decimals, so they are compared with a tolerance,
    // unlike the values that are taken over as written.
    EXPECT_NEAR(post.speed, c.speed, 1e-3) << c.data;
    EXPECT_FLOAT_EQ(post.angle, c.angle) << c.data;
    EXPECT_FLOAT_EQ(post.milepost, c.milepost) << c.data;
    EXPECT_EQ(post.number, c.number) << c.data;
  }
}

// The six items cover the blocks with data of their own and two that have just a header. Flags are
// written in hexadecimal, while ids, tiles and counts are decimal: 00000010 reads as 16, but 22599
// stays 22599.
TEST_F(TrackItemsTest, ItemsKeepTheirHeaderKindDataAndNames) {
  ASSERT_TRUE(Load(R"(6
  PlatformItem (
   TrItemId ( 0 )
   TrItemSData ( 12.5 0000001F )
   TrItemPData ( 1.5 2.5 -5655 15119 )
   TrItemRData ( 599.25 0.75 44.5 -5654 15118 )
   PlatformTrItemData ( 0000FFFF 3 )
   PlatformName ( "Main Line" )
   Station ( Kobenhavn )
   PlatformMinWaitingTime ( 60 )
   PlatformNumPassengersWaiting ( 12 )
  )
  SidingItem ( TrItemId ( 1 ) SidingTrItemData ( 00000010 4 ) SidingName ( "Yard East" ) )
  CrossoverItem ( TrItemId ( 2 ) CrossoverTrItemData ( 3 22599 ) )
  PickupItem ( TrItemId ( 3 ) PickupTrItemData ( 2.5 0000000A ) )
  LevelCrItem ( TrItemId ( 4 ) )
  SoundRegionItem ( TrItemId ( 5 ) ))"));
  const auto& platform = Item<PlatformItem>(0);
  EXPECT_EQ(platform.kind, kItemPlatform);
  EXPECT_EQ(platform.id, 0u);
  EXPECT_FLOAT_EQ(platform.offset, 12.5f);
  EXPECT_EQ(platform.sFlags, 0x1Fu);
  // The east-west coordinate changes its sign on loading, here and in rX below; height, Z and the
  // tile numbers are kept. Code that compares these with the file's text must allow for that.
  EXPECT_FLOAT_EQ(platform.pX, -1.5f);
  EXPECT_FLOAT_EQ(platform.pZ, 2.5f);
  EXPECT_EQ(platform.pTileX, -5655);
  EXPECT_EQ(platform.pTileZ, 15119);
  EXPECT_FLOAT_EQ(platform.rX, -599.25f);
  EXPECT_FLOAT_EQ(platform.rY, 0.75f);
  EXPECT_FLOAT_EQ(platform.rZ, 44.5f);
  EXPECT_EQ(platform.rTileX, -5654);
  EXPECT_EQ(platform.rTileZ, 15118);
  EXPECT_EQ(platform.flags, 0xFFFFu);
  EXPECT_EQ(platform.linkedItem, 3u);
  EXPECT_EQ(U8(platform.name), "Main Line");  // the lower-cased text holds "main line"
  EXPECT_EQ(U8(platform.station), "Kobenhavn");
  EXPECT_EQ(platform.minWaitingTime, 60u);
  EXPECT_EQ(platform.passengersWaiting, 12u);

  // A siding shares its class with a platform, so the type alone doesn't tell them apart; the kind
  // does.
  const auto& siding = Item<PlatformItem>(1);
  EXPECT_EQ(siding.kind, kItemSiding);
  EXPECT_EQ(siding.flags, 0x10u);
  EXPECT_EQ(siding.linkedItem, 4u);
  EXPECT_EQ(U8(siding.name), "Yard East");

  const auto& crossover = Item<CrossoverItem>(2);
  EXPECT_EQ(crossover.value1, 3u);
  EXPECT_EQ(crossover.value2, 22599u);
  const auto& pickup = Item<PickupItem>(3);
  EXPECT_FLOAT_EQ(pickup.value, 2.5f);
  EXPECT_EQ(pickup.flags, 0xAu);
  EXPECT_EQ(items[4]->kind, kItemLevelCrossing);
  // A block of a known header but without a class for its data still takes its slot, so the ids of
  // the table stay complete.
  EXPECT_EQ(items[5]->kind, kItemOther);
  EXPECT_TRUE(reports.empty());
}

TEST_F(TrackItemsTest, SignalItemWithItsTypeDirsAndNode) {
  // The references are in place before the load because the loader walks them to set each item's
  // node. The signal is id 0 and stands second in the list, so the link can't come from the
  // position in it.
  nodes[1].itemRefs = {1, 0};
  nodes[1].itemRefCount = 2;
  ASSERT_TRUE(Load(R"(2
  SignalItem (
   TrItemId ( 0 )
   TrItemSData ( 231.5 00000002 )
   TrSignalType ( 00000201 1 3.141593 DK4Ind )
   TrSignalDirs ( 3
    TrSignalDir ( 3 1 2 0 )
    TrSignalDir ( 0 0 1 5 )
   )
  )
  CrossoverItem ( TrItemId ( 1 ) ))"));
  const auto& signal = Item<SignalItem>(0);
  EXPECT_EQ(signal.kind, kItemSignal);
  EXPECT_EQ(signal.flags, 0x201u);
  EXPECT_EQ(signal.direction, 1u);
  EXPECT_FLOAT_EQ(signal.value3, 3.141593f);
  // Unlike platform names, the type name is taken from the lower-cased text. Nothing resolves it
  // during this load, so signalType is still null.
  EXPECT_EQ(U8(signal.typeName), "dk4ind");
  EXPECT_EQ(signal.signalType, nullptr);
  ASSERT_EQ(signal.dirCount, 2u);  // three declared, two blocks
  ASSERT_EQ(signal.dirs.size(), 2u);
  // The first value of a direction is a node id counted from 1, so 3 gives nodes[2]; 0 gives no
  // junction, as in the second block. These are pointers into the node table, which must not be
  // reallocated while the items are in use.
  EXPECT_EQ(signal.dirs[0].junction, &nodes[2]);
  EXPECT_EQ(signal.dirs[0].value2, 1u);
  EXPECT_EQ(signal.dirs[0].branch, 2u);
  EXPECT_EQ(signal.dirs[0].value4, 0u);
  EXPECT_EQ(signal.dirs[1].junction, nullptr);
  EXPECT_EQ(signal.dirs[1].value4, 5u);
  EXPECT_EQ(signal.node, &nodes[1]);
}

// The declared size is an upper bound. When the blocks end early, the count becomes the highest id
// plus one: ids 0 to 7 give 8, ids 0 and 6 give 7.
TEST_F(TrackItemsTest, TablesThatRunOutOfBlocksEndBehindTheHighestId) {
  std::string eight = "10";
  for (int id = 0; id < 8; ++id) eight += " LevelCrItem ( TrItemId ( " + std::to_string(id) + " ) )";
  ASSERT_TRUE(Load(eight));
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(items.size(), 8u);
  for (const auto& item : items) EXPECT_NE(item, nullptr);

  // Two blocks of a table of 10, ids 0 and 6: item 6 stays, the slots between are empty.
  nodes[0].itemRefs = {6, 2};
  // The node also refers to id 2, which is within the shortened table but has no item. Linking has
  // to pass over such an empty slot and still reach item 6.
  ASSERT_TRUE(Load("10 LevelCrItem ( TrItemId ( 0 ) ) PickupItem ( TrItemId ( 6 ) )"));
  EXPECT_EQ(count, 7u);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[6]->kind, kItemPickup);
  EXPECT_EQ(items[2], nullptr);
  EXPECT_EQ(Item<PickupItem>(6).node, &nodes[0]);
}

// The table holds one item per id, and the later block replaces the earlier one, even when it is
// of another kind. The count stays 2 because it follows the highest id and not the number of
// different items.
TEST_F(TrackItemsTest, LaterItemOfTheSameIdTakesTheSlot) {
  ASSERT_TRUE(Load("2 SidingItem ( TrItemId ( 1 ) SidingName ( A ) ) PickupItem ( TrItemId ( 1 ) )"));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(items[1]->kind, kItemPickup);
  EXPECT_EQ(items[0], nullptr);
}

TEST_F(TrackItemsTest, ReferencesOutsideTheTableAreDropped) {
  // With ten items the last valid id is 9, so 10 is the first to be dropped and 12 lies further
  // out. The valid ones keep their order, and the node's count is lowered to match its list.
  nodes[0].itemRefs = {3, 12, 4, 10};
  nodes[0].itemRefCount = 4;
  std::string ten = "10";
  for (int id = 0; id < 10; ++id) ten += " PlatformItem ( TrItemId ( " + std::to_string(id) + " ) )";
  ASSERT_TRUE(Load(ten));
  EXPECT_EQ(nodes[0].itemRefs, (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(nodes[0].itemRefCount, 2u);
  EXPECT_EQ(Item<PlatformItem>(3).node, &nodes[0]);
  EXPECT_EQ(Item<PlatformItem>(0).node, nullptr);  // not turned into a reference to item 0
}

// A world position that is not finite, or that no i16 tile can hold once
// normalised, would stall every walk of the position over the tiles: such an
// item is reported and left out, and the items around it stay.
TEST_F(TrackItemsTest, ItemsWhosePositionNoTileCanHoldAreLeftOut) {
  // Each case puts its position into the middle item of three. Tiles are 2048 m wide, so 1000 m
  // from a centre stays on the tile, while 3000 m moves over to the next one; from tile 32767 or
  // -32768 that leaves the 16-bit range.
  struct Case {
    const char* rdata;  // x y z tileX tileZ
    bool kept;
  };
  const Case cases[] = {
      {"10 0 20 5 -7", true},
      {"1e30 0 0 0 0", false},
      {"0 0 -1e30 0 0", false},
      {"1e39 0 0 0 0", false},  // beyond the float range: an infinity
      {"-1e400 0 0 0 0", false},
      {"0 1e39 0 0 0", false},
      {"1000 0 0 32767 0", true},    // 1000 m east of the last tile's centre
      {"3000 0 0 32767 0", false},   // east beyond the last tile
      {"0 0 -3000 0 -32768", false},  // north before the first tile
      {"0 0 1000 0 -32768", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rdata);
    reports.clear();
    // A node refers to the item that may be left out as well, so linking meets the empty slot. The
    // table keeps its count of 3, because item 2 still has the highest id.
    nodes[1].itemRefs = {0, 1, 2};
    ASSERT_TRUE(Load(std::string("3 SidingItem ( TrItemId ( 0 ) ) PlatformItem ( TrItemId ( 1 ) TrItemRData ( ") +
                     c.rdata + " ) Station ( S ) ) SidingItem ( TrItemId ( 2 ) )"));
    EXPECT_EQ(count, 3u);
    EXPECT_NE(items[0], nullptr);
    EXPECT_NE(items[2], nullptr);
    EXPECT_EQ(items[1] != nullptr, c.kept);
    if (c.kept) {
      EXPECT_TRUE(reports.empty());
    } else {
      // The size is asserted before the first report is read. One report is expected per item left
      // out, and its number is 1, the middle item.
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].code, 148u);
      EXPECT_EQ(reports[0].a.number, 1);
    }
  }
}

// The four ways to lack an id: no id block, an empty one, one equal to the count of 2, and a
// negative one. Unlike a bad position, which costs just the item, each of these fails the whole
// load, as there is no slot to put the item in.
TEST_F(TrackItemsTest, ItemWithoutAValidIdFailsTheLoad) {
  const char* cases[] = {
      "2 LevelCrItem ( TrItemId ( 0 ) ) LevelCrItem ( TrItemSData ( 1 0 ) )",
      "2 LevelCrItem ( TrItemId ( 0 ) ) LevelCrItem ( TrItemId ( ) )",
      "2 LevelCrItem ( TrItemId ( 0 ) ) LevelCrItem ( TrItemId ( 2 ) )",
      "2 LevelCrItem ( TrItemId ( 0 ) ) LevelCrItem ( TrItemId ( -1 ) )",
  };
  for (const char* c : cases) {
    reports.clear();
    EXPECT_FALSE(Load(c)) << c;
    ASSERT_EQ(reports.size(), 1u) << c;
    EXPECT_EQ(reports[0].code, 36u);
    EXPECT_EQ(reports[0].b.number, 1);  // the item's number in the table
  }
}

// The steps follow their dependencies: the global sections and then the route's, nodes that refer
// to sections, items that refer to nodes, and last the broken pins. The results go into the
// program's globals and not into local tables, so they are freed at the end.
TEST(TrackDatabaseTest, RealRouteLoadsWhole) {
  const auto folder = testsupport::Dk24Folder();
  if (folder.empty()) GTEST_SKIP() << "no dk24test fixture";
  std::vector<LoadReport> reports;
  // Reports of other kinds than errors are ignored, so that the count further down compares errors
  // alone.
  SetLoadReportSink([&reports](const LoadReport& report) {
    if (report.kind == LoadReport::Kind::Error) reports.push_back(report);
  });
  // Both folders end in a backslash because file names are appended to them directly.
  mstsFolder = platform::FromUtf8(folder.string()) + u"\\";
  routeFolder = mstsFolder + u"ROUTES\\OR_DK24TEST\\";
  ASSERT_TRUE(LoadGlobalTrackSections(u"tsection.dat"));
  ASSERT_TRUE(LoadRouteTrackSections());
  // Reports from loading the sections are dropped, so that those left come from the nodes, the
  // items and the pins.
  reports.clear();

  std::u16string caseText;
  ASSERT_TRUE(ReadWholeFile(routeFolder + u"DK24TEST.tdb", caseText, false));
  const std::u16string text = platform::ToLowerCopy(caseText);
  const auto length = static_cast<std::uint32_t>(text.size());
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  ASSERT_TRUE(FindBlock(text.data(), length, u"tracknodes", kRoundBrackets, true, start, end));
  trackNodeCount = static_cast<std::uint32_t>(platform::ParseLong(text.data() + start, length - start));
  ASSERT_EQ(trackNodeCount, 151u);
  trackNodes.assign(trackNodeCount, TDBNode{});
  EXPECT_TRUE(LoadTrackNodes(trackNodes, trackNodeCount, text.data() + start, length - start));
  start = 0;
  end = length;
  ASSERT_TRUE(FindBlock(text.data(), length, u"tritemtable", kRoundBrackets, true, start, end));
  // The number that opens the block gives the size of the table, which must exist before the
  // loader fills its slots by id.
  trackItemCount = static_cast<std::uint32_t>(platform::ParseLong(text.data() + start, end - start));
  trackItems.resize(trackItemCount);
  // The two texts are advanced by the same start, which keeps the lower-cased text and the one as
  // written in step.
  EXPECT_TRUE(LoadTrackItems(trackItems, trackItemCount, trackNodes, trackNodeCount, text.data() + start,
                             end - start, caseText.data() + start));
  LinkBrokenPins();
  SetLoadReportSink(nullptr);

  // Only the junctions of shape 22599, which the global file lacks, are
  // reported; they walk by their out pins.
  std::uint32_t unknownShapes = 0;
  for (const TDBNode& node : trackNodes) {
    EXPECT_NE(node.type, 0) << node.id;
    // Pins are checked after LinkBrokenPins has run, and no pin may be left without a node, since
    // a walk along the track follows these pointers.
    for (const TrPin& pin : node.inPins) EXPECT_NE(pin.node, nullptr) << node.id;
    for (const TrPin& pin : node.outPins) EXPECT_NE(pin.node, nullptr) << node.id;
    if (node.type != kNodeJunction) continue;
    EXPECT_GE(node.branchCount, 2u) << node.id;
    if (node.sections[0].shapeId == 22599) {
      ++unknownShapes;
      EXPECT_EQ(node.branchCount, node.outPinCount);
      EXPECT_EQ(node.selectedBranch, 0u);
    }
  }
  // Without this check the next comparison would also hold for a route with no such junction and
  // no report, and would prove nothing.
  EXPECT_GT(unknownShapes, 0u);
  EXPECT_EQ(reports.size(), unknownShapes);
  for (const LoadReport& report : reports) {
    EXPECT_EQ(report.code, 147u);
    EXPECT_EQ(report.b.number, 22599);
  }
  EXPECT_EQ(trackNodes[1].sectionCount, 18u);
  EXPECT_GT(trackNodes[1].length, 0.0f);

  ASSERT_EQ(trackItemCount, 24u);
  const auto* signal = dynamic_cast<const SignalItem*>(trackItems[8].get());
  ASSERT_NE(signal, nullptr);
  EXPECT_EQ(U8(signal->typeName), "dk4ind");
  EXPECT_EQ(signal->flags, 0x200u);
  ASSERT_EQ(signal->dirCount, 1u);
  // The junction with id 143 is at index 142. Being a pointer into trackNodes, it is valid just as
  // long as that vector is neither resized nor freed.
  EXPECT_EQ(signal->dirs[0].junction, &trackNodes[142]);
  EXPECT_NE(signal->node, nullptr);

  // The items go first because they point at nodes, then the nodes, then the sections, the reverse
  // of the loading order.
  FreeTrackItems();
  FreeTrackNodes();
  FreeTrackSections();
  mstsFolder.clear();
  routeFolder.clear();
  EXPECT_TRUE(trackItems.empty());
  EXPECT_EQ(trackItemCount, 0u);
}

}  // namespace
