// The exported track-item query called as a module loaded into the program
// calls it: found by name among the program's dynamic symbols (by the C
// module in track_items_caller.c) and fed the module's own records. Then the
// cache underneath: its walks, what they record at one offset, and its limit.
#include "route/track/track_items_near_train.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "route/msts/load_reports.h"
#include "route/track/track_items.h"
#include "route/track/track_items_collection.h"
#include "route/track/track_nodes.h"
#include "route/track_fixture.h"

// The definitions are compiled as C, so without C linkage here the linker would look for C++
// mangled names and find nothing.
extern "C" QELGetTrackItemsFunction CallerFindGetTrackItems(void);
extern "C" QELFreeTrackItemsFunction CallerFindFreeTrackItems(void);

namespace {

using testfixture::At;
using testfixture::EndOf;
using testfixture::StartOf;
using testfixture::TrackFixture;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A train as the module keeps it: two cars, car 0 in front, 100 m from the
// rear end to the front (car 0's centre at 80 m, its vehicle 40 m long).
struct ModuleTrain {
  // The front end is found from car 0 alone: its centre at 80 m plus half of its 40 m vehicle
  // gives 100 m. Tests that spoil the record change these members in place.
  QELVehicleRecord frontVehicle{40};
  QELVehicleRecord rearVehicle{60};
  QELCarRecord frontCar{80, &frontVehicle};
  QELCarRecord rearCar{30, &rearVehicle};
  QELCarRecord* cars[2] = {&frontCar, &rearCar};
  QELTrainRecord record{};
  QELTrainHandle handle{};

  // The record points at the car array inside this object, and the handle at the record inside it.
  // With the rear end at offset 0, an item's offset on V3 equals its distance from the rear end.
  ModuleTrain(std::uint32_t node, float offset, bool reversed) {
    record.cars = cars;
    record.carCount = 2;
    record.rearNodeId = node;
    record.rearNodeOffset = offset;
    record.rearDirection = 0;
    handle.train = &record;
    handle.flags = reversed ? QEL_TRAIN_REVERSED : 0;
  }
  // The cache hangs on the record and belongs to the train's owner, so it is given back here. The
  // record is passed directly and not through the handle, which one test sets to null.
  ~ModuleTrain() { CallerFindFreeTrackItems()(&record); }
  // A copy would keep pointing at the cars and the record of its source, and both destructors
  // would free the same cache.
  ModuleTrain(const ModuleTrain&) = delete;
  ModuleTrain& operator=(const ModuleTrain&) = delete;
};

// What one entry handed out should read.
struct Expected {
  // The distance runs from the nearer end of the train, the signed one from its rear end. S150
  // reads 150 - 100 = 50 and 150; P40, under the train, reads 40 - 100 = -60 and 40. K150 lies 200
  // - 150 = 50 m behind and reads 50 and -50. A reversed train flips the sign of the items outside
  // it, but not of those under it.
  const char* item;
  float distance;
  float signedDistance;
  std::uint16_t kind;
};

// E1 - V2 (200 m) - V3 (6 x 1000 m, north) - E4. The module's trains stand
// with their rear end at V3's start, facing along it. Items on V3 by offset:
// 40 platform, 150 speed post, 250 level crossing, 350 signal, 600 a signal
// and a speed post (the signal first), 5050 siding, 5150 crossover; on V2,
// behind the rear end: 150 pickup (50 m), 20 car spawner (180 m).
class TrackItemsNearTrainTest : public ::testing::Test {
 protected:
  // The track is built before the first item is added, because Add looks its node up in the
  // fixture. Ids follow the order of the Add calls: P40 is 0, S150 is 1, and C20 is 9.
  void SetUp() override {
    const std::uint32_t s200 = f.Straight(200);
    const std::uint32_t s1000 = f.Straight(1000);
    e1 = f.End(At(0, 0));
    v2 = f.Vector({s200}, At(0, 0));
    v3 = f.Vector({s1000, s1000, s1000, s1000, s1000, s1000}, At(0, 200));
    e4 = f.End(At(0, 6200));
    f.Connect(StartOf(e1), StartOf(v2));
    f.Connect(EndOf(v2), StartOf(v3));
    f.Connect(EndOf(v3), StartOf(e4));
    f.Build();
    Add<PlatformItem>("P40", kItemPlatform, v3, 40);
    Add<SpeedPostItem>("S150", kItemSpeedPost, v3, 150);
    Add<TrackItem>("L250", kItemLevelCrossing, v3, 250);
    Add<SignalItem>("G350", kItemSignal, v3, 350);
    Add<SignalItem>("G600", kItemSignal, v3, 600);
    Add<SpeedPostItem>("S600", kItemSpeedPost, v3, 600);
    Add<PlatformItem>("D5050", kItemSiding, v3, 5050);
    Add<CrossoverItem>("X5150", kItemCrossover, v3, 5150);
    Add<PickupItem>("K150", kItemPickup, v2, 150);
    Add<CarSpawnerItem>("C20", kItemCarSpawner, v2, 20);
    get = CallerFindGetTrackItems();
    ASSERT_NE(get, nullptr) << "the program does not export " QEL_GET_TRACK_ITEMS_SYMBOL;
    ASSERT_NE(CallerFindFreeTrackItems(), nullptr) << "the program does not export " QEL_FREE_TRACK_ITEMS_SYMBOL;
  }
  // The items live in globals that outlast the fixture, so the next test would find them and
  // number its own items after them. The sink goes too, since CheckRecord installs one that refers
  // to a vector local to its body.
  void TearDown() override {
    SetLoadReportSink(nullptr);
    trackItems.clear();
    trackItemCount = 0;
  }

  // The id is the item's index in trackItems, and the name goes to the same index in names, so an
  // entry's itemIndex serves for both. The item must be in trackItems before the sort, which reads
  // offsets through the ids. The sort is stable: items at one offset keep the order they were
  // added in, which puts G600 before S600.
  template <typename T>
  void Add(const char* name, std::uint32_t kind, std::uint32_t node, float offset) {
    auto item = std::make_unique<T>();
    item->kind = kind;
    item->id = static_cast<std::uint32_t>(trackItems.size());
    item->offset = offset;
    names.emplace_back(name);
    TDBNode* n = f.Node(node);
    n->itemRefs.push_back(item->id);
    trackItems.push_back(std::move(item));
    trackItemCount = static_cast<std::uint32_t>(trackItems.size());
    // A node's references run in offset order, as in the files.
    std::stable_sort(n->itemRefs.begin(), n->itemRefs.end(),
                     [](std::uint32_t a, std::uint32_t b) { return trackItems[a]->offset < trackItems[b]->offset; });
    n->itemRefCount = static_cast<std::uint32_t>(n->itemRefs.size());
  }

  // Calls the query and checks that the result, the out count and the
  // entries agree; the entries handed out.
  std::vector<TrackItemEntry> Get(ModuleTrain& train, std::uint32_t mask, float maximum,
                                  QELCheckRecord* check = nullptr) {
    // The count starts at 99 so that a call which returns 0 without writing it fails the
    // comparison below.
    const TrackItemEntry* results = nullptr;
    std::uint32_t count = 99;
    const std::uint16_t result = get(check, &train.handle, mask, maximum, &results, &count);
    EXPECT_EQ(result, count);
    if (result == 0) return {};
    EXPECT_NE(results, nullptr);
    // The entries are copied out, so the caller's vector does not depend on what the next call
    // does to the cache's result array.
    return std::vector<TrackItemEntry>(results, results + result);
  }

  // The sizes are compared first and the index is checked before names is read, so a wrong result
  // fails the test instead of reading out of bounds. An ASSERT leaves only this helper; the
  // calling test goes on.
  void ExpectEntries(const std::vector<TrackItemEntry>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].item);
      ASSERT_LT(got[i].itemIndex, names.size());
      EXPECT_EQ(names[got[i].itemIndex], want[i].item);
      // The pointer must be that of the live item in the table, not just one with equal contents.
      EXPECT_EQ(got[i].item, trackItems[got[i].itemIndex].get());
      EXPECT_FLOAT_EQ(got[i].distance, want[i].distance);
      EXPECT_FLOAT_EQ(got[i].signedDistance, want[i].signedDistance);
      EXPECT_EQ(got[i].kind, want[i].kind);
      EXPECT_EQ(got[i].reserved, 0);
    }
  }

  TrackFixture f;
  std::uint32_t e1 = 0, v2 = 0, v3 = 0, e4 = 0;
  std::vector<std::string> names;  // by item id
  QELGetTrackItemsFunction get = nullptr;
};

constexpr std::uint16_t kAhead = QEL_TRACK_ITEMS_AHEAD;
constexpr std::uint16_t kBehind = QEL_TRACK_ITEMS_BEHIND;
constexpr std::uint16_t kUnder = QEL_TRACK_ITEMS_UNDER;

// Each case gets a train of its own, so its result comes from a first walk and not from a cache an
// earlier case has filled. In the masks 1 is ahead, 2 is behind and 4 is under; 5 and 3 combine
// them.
TEST_F(TrackItemsNearTrainTest, FirstCallsOfAFreshTrain) {
  struct Case {
    const char* name;
    std::uint32_t mask;
    float maximum;
    bool reversed;
    std::vector<Expected> want;
  };
  // D5050 and X5150 stand on either side of the default range: 5050 - 100 = 4950 is within 5000,
  // 5150 - 100 = 5050 is not. A maximum replaced by 5000 therefore shows in the last entry.
  const std::vector<Expected> within5000 = {
      {"S150", 50, 150, kAhead}, {"L250", 150, 250, kAhead}, {"S600", 500, 600, kAhead}, {"D5050", 4950, 5050, kAhead}};
  // X5150 is the last item on the line, so this list also fits any maximum above 10000.
  const std::vector<Expected> within10000 = {{"S150", 50, 150, kAhead},
                                             {"L250", 150, 250, kAhead},
                                             {"S600", 500, 600, kAhead},
                                             {"D5050", 4950, 5050, kAhead},
                                             {"X5150", 5050, 5150, kAhead}};
  // Entries come in the order of the walks, not by distance: with both directions asked for, what
  // lies beyond the front precedes what lies behind the rear end, also when the train is reversed.
  // Crossing from V3 into V2 continues the distance, so C20 at offset 20 of a 200 m node is 180 m
  // away.
  const std::vector<Case> cases = {
      {"ahead, the signal at 350 left out", 1, 300, false, {{"S150", 50, 150, kAhead}, {"L250", 150, 250, kAhead}}},
      {"under", 4, 300, false, {{"P40", -60, 40, kUnder}}},
      {"under and ahead, in the order found", 5, 200, false,
       {{"P40", -60, 40, kUnder}, {"S150", 50, 150, kAhead}, {"L250", 150, 250, kAhead}}},
      {"behind", 2, 100, false, {{"K150", 50, -50, kBehind}}},
      {"behind across the node", 2, 200, false, {{"K150", 50, -50, kBehind}, {"C20", 180, -180, kBehind}}},
      {"a speed post standing with a signal", 1, 600, false,
       {{"S150", 50, 150, kAhead}, {"L250", 150, 250, kAhead}, {"S600", 500, 600, kAhead}}},
      {"reversed: ahead is behind the rear end", 1, 100, true, {{"K150", 50, 50, kAhead}}},
      {"reversed: behind is beyond the front", 2, 200, true,
       {{"S150", 50, -150, kBehind}, {"L250", 150, -250, kBehind}}},
      {"reversed: both ends are exchanged", 3, 100, true, {{"S150", 50, -150, kBehind}, {"K150", 50, 50, kAhead}}},
      {"reversed: under stays under", 4, 100, true, {{"P40", -60, 40, kUnder}}},
      {"not a number is 5000", 1, kNaN, false, within5000},
      {"-1 is 5000", 1, -1, false, within5000},
      {"0 is 5000", 1, 0, false, within5000},
      {"infinity is 5000", 1, kInfinity, false, within5000},
      {"10000", 1, 10000, false, within10000},
      {"a huge maximum is clamped", 1, 1e30f, false, within10000},
      {"no bits", 0, 300, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleTrain train(v3, 0, c.reversed);
    ExpectEntries(Get(train, c.mask, c.maximum), c.want);
  }
}

// One train is asked again and again, so every step builds on the cache left by the one before;
// the calls can't be reordered without changing the counts.
TEST_F(TrackItemsNearTrainTest, LaterCallsExtendTheCacheOnlyWhenTheyReachFurther) {
  ModuleTrain train(v3, 0, false);
  ExpectEntries(Get(train, 1, 300), {{"S150", 50, 150, kAhead}, {"L250", 150, 250, kAhead}});
  // The reference is taken after the first call, which creates the cache, and is read after later
  // calls, which extend that same object.
  const TrackItemsArray& cache = *train.record.trackItems;
  EXPECT_EQ(cache.count, 3);  // the signal at 350 is collected, not handed out
  EXPECT_FLOAT_EQ(cache.aheadRange, 300);

  // Nearer: only a filter of what is there.
  ExpectEntries(Get(train, 1, 100), {{"S150", 50, 150, kAhead}});
  // The collected entries stay, and just the results shrink, so a later call with a longer reach
  // needs no second walk over the first 300 m.
  EXPECT_EQ(cache.count, 3);
  EXPECT_EQ(cache.resultCount, 1);

  // Further: only what lies beyond the range collected is added.
  ExpectEntries(Get(train, 1, 600), {{"S150", 50, 150, kAhead}, {"L250", 150, 250, kAhead}, {"S600", 500, 600, kAhead}});
  // The three entries from before plus G600 and S600, both 500 m ahead of the front. Walking from
  // the front again would have added the first three twice.
  EXPECT_EQ(cache.count, 5);
  EXPECT_FLOAT_EQ(cache.aheadRange, 600);

  // The items under the train come once; the entries keep the order found.
  ExpectEntries(Get(train, 5, 200), {{"S150", 50, 150, kAhead}, {"L250", 150, 250, kAhead}, {"P40", -60, 40, kUnder}});
  EXPECT_EQ(cache.underCollected, 1);
  // P40 is appended behind the five entries ahead, although it lies nearest to the rear end; that
  // is why it comes last above. Asking for it again adds nothing.
  EXPECT_EQ(cache.count, 6);
  Get(train, 4, 200);
  EXPECT_EQ(cache.count, 6);

  // Each direction keeps its own range: the walks ahead have left this one at 0. A huge maximum is
  // then cut to 500000, and that is what gets stored.
  EXPECT_FLOAT_EQ(cache.behindRange, 0);
  Get(train, 2, 1e9f);
  EXPECT_FLOAT_EQ(cache.behindRange, 500000);
}

// The mask 7 asks for everything, so an empty result is due to the record and not to the
// selection. The cache pointer must stay null: a record is turned down before a cache is made for
// it.
TEST_F(TrackItemsNearTrainTest, BadRecordsGiveNothing) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each receives the
    // train it is to change.
    void (*spoil)(ModuleTrain&);
  };
  const std::vector<Case> cases = {
      {"no cars", [](ModuleTrain& t) { t.record.cars = nullptr; }},
      {"a car count of 0", [](ModuleTrain& t) { t.record.carCount = 0; }},
      {"no car 0", [](ModuleTrain& t) { t.cars[0] = nullptr; }},
      {"no vehicle", [](ModuleTrain& t) { t.frontCar.vehicle = nullptr; }},
      {"a car offset not a number", [](ModuleTrain& t) { t.frontCar.offset = std::nan(""); }},
      {"an infinite vehicle", [](ModuleTrain& t) { t.frontVehicle.length = kInfinity; }},
      {"a rear offset not a number", [](ModuleTrain& t) { t.record.rearNodeOffset = kNaN; }},
      {"off the track", [](ModuleTrain& t) { t.record.rearNodeId = 0; }},
      {"a node id beyond the table", [](ModuleTrain& t) { t.record.rearNodeId = 5; }},
      {"no train", [](ModuleTrain& t) { t.handle.train = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleTrain train(v3, 0, false);
    c.spoil(train);
    EXPECT_TRUE(Get(train, 7, 300).empty());
    EXPECT_EQ(train.record.trackItems, nullptr);
  }
  // Even without a handle the out count is written, from 99 to 0, so a caller may rely on it
  // without looking at the result first.
  const TrackItemEntry* results = nullptr;
  std::uint32_t count = 99;
  EXPECT_EQ(get(nullptr, nullptr, 7, 300, &results, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(results, nullptr);
}

// The size and the version are compared before the flags are looked at: with another size, bit 0
// stays set and is not reported as such. Bit 0 is cleared and the call goes on; bit 1 stays set
// and ends it. With both set, 3 becomes 2 and two reports come in that order.
TEST_F(TrackItemsNearTrainTest, CheckRecord) {
  std::vector<std::u16string> reports;
  SetLoadReportSink([&](const LoadReport& r) {
    EXPECT_EQ(r.code, 157u);
    reports.push_back(r.a.text);
  });
  struct Case {
    const char* name;
    QELCheckRecord check;
    std::size_t handedOut;
    std::uint32_t flagsAfter;
    std::vector<std::u16string> reported;
  };
  const std::uint32_t size = sizeof(QELCheckRecord);
  const std::vector<Case> cases = {
      {"clear", {size, QEL_TRACK_ITEMS_VERSION, 0}, 2, 0, {}},
      {"bit 0: reported, cleared, served", {size, QEL_TRACK_ITEMS_VERSION, 1}, 2, 0, {u"TrackItem"}},
      {"bit 1: reported, nothing", {size, QEL_TRACK_ITEMS_VERSION, 2}, 0, 2, {u"TrackItemItem"}},
      {"both bits", {size, QEL_TRACK_ITEMS_VERSION, 3}, 0, 2, {u"TrackItem", u"TrackItemItem"}},
      {"another size", {size + 4, QEL_TRACK_ITEMS_VERSION, 1}, 0, 1, {u"TrackItemItem"}},
      {"another version", {size, QEL_TRACK_ITEMS_VERSION + 1, 0}, 0, 0, {u"TrackItemItem"}},
  };
  // The case is taken by value because the query writes to the flags of the check record.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    ModuleTrain train(v3, 0, false);
    EXPECT_EQ(Get(train, 1, 300, &c.check).size(), c.handedOut);
    EXPECT_EQ(c.check.flags, c.flagsAfter);
    EXPECT_EQ(reports, c.reported);
  }
}

// The thread running the test counts as the GUI thread, as the last call shows by being served.
// Joining before the checks makes the other thread's writes visible here. The refused call must
// not leave a cache behind.
TEST_F(TrackItemsNearTrainTest, OnlyTheGuiThreadIsServed) {
  ModuleTrain train(v3, 0, false);
  std::uint16_t result = 99;
  std::uint32_t count = 99;
  std::thread other([&] { result = get(nullptr, &train.handle, 1, 300, nullptr, &count); });
  other.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(train.record.trackItems, nullptr);
  EXPECT_EQ(Get(train, 1, 300).size(), 2u);
}

TEST_F(TrackItemsNearTrainTest, ItemsThatLeftTheRouteAreNotHandedOut) {
  ModuleTrain train(v3, 0, false);
  ASSERT_EQ(Get(train, 1, 300).size(), 2u);
  // The route closes and another loads; the module keeps its train.
  trackItems.clear();
  // The old ids must go before Add runs, because its sort would look them up in the emptied table.
  for (std::uint32_t node : {v2, v3}) f.Node(node)->itemRefs.clear();
  // The cached entries carry the indices 1 to 3, while the new table has only index 0. The new
  // item is not found either, since the range of 300 counts as walked already.
  Add<SpeedPostItem>("other", kItemSpeedPost, v3, 150);
  EXPECT_TRUE(Get(train, 1, 300).empty());
}

TEST_F(TrackItemsNearTrainTest, FreeingLeavesTheTrainWithoutCache) {
  ModuleTrain train(v3, 0, false);
  Get(train, 1, 300);
  ASSERT_NE(train.record.trackItems, nullptr);
  CallerFindFreeTrackItems()(&train.record);
  EXPECT_EQ(train.record.trackItems, nullptr);
  // A null record is accepted. The train's destructor relies on the same tolerance for a record
  // whose cache is gone or was never made.
  CallerFindFreeTrackItems()(nullptr);
  EXPECT_EQ(Get(train, 1, 300).size(), 2u);  // a fresh cache
}

TEST_F(TrackItemsNearTrainTest, EveryNonSignalItemAtOneOffsetIsCollected) {
  // A platform and a siding with the speed post at 150, a signal among them.
  Add<PlatformItem>("P150", kItemPlatform, v3, 150);
  // The signal stands between the others at this offset, so a walk that stopped at it, or took one
  // item per offset, would lose D150.
  Add<SignalItem>("G150", kItemSignal, v3, 150);
  Add<PlatformItem>("D150", kItemSiding, v3, 150);
  ModuleTrain train(v3, 0, false);
  ExpectEntries(Get(train, 1, 200), {{"S150", 50, 150, kAhead},
                                     {"P150", 50, 150, kAhead},
                                     {"D150", 50, 150, kAhead},
                                     {"L250", 150, 250, kAhead}});
}

// The limit is 1023 x 64 = 65472. One more step would make 65536, which the query's 16-bit result
// can't hold. At the limit, Record returns false and changes nothing, and both arrays have the
// full size.
TEST(TrackItemsArrayTest, GrowsBy64UpToItsLimit) {
  TrackItemsArray cache;
  EXPECT_EQ(cache.capacity, 64);
  TrackItemEntry entry{};
  for (std::uint32_t i = 0; i < kTrackItemsCapacityMax; ++i) {
    entry.itemIndex = i;
    ASSERT_TRUE(cache.Record(entry)) << i;
    ASSERT_EQ(cache.capacity % kTrackItemsGrowth, 0);
  }
  EXPECT_EQ(cache.count, 65472);
  EXPECT_EQ(cache.capacity, 65472);
  EXPECT_FALSE(cache.Record(entry));
  EXPECT_EQ(cache.count, 65472);
  EXPECT_EQ(cache.entries.size(), 65472u);
  EXPECT_EQ(cache.results.size(), 65472u);
  EXPECT_EQ(cache.entries[65471].itemIndex, 65471u);
}

TEST_F(TrackItemsNearTrainTest, AFullCacheEndsTheWalk) {
  TrackItemsArray cache;
  while (cache.count + 1 < kTrackItemsCapacityMax) cache.Record(TrackItemEntry{});
  // One slot is free and the items under the train are not asked for, so P40 is passed over and
  // S150 takes the slot; L250 finds no room. The reach of 400 is counted from the rear end: less
  // the 100 m of train, 300 remain as the range ahead.
  CollectTrackItems(cache, f.PositionOn(v3, 0), true, 400, 100, false);
  EXPECT_EQ(cache.count, kTrackItemsCapacityMax);
  EXPECT_EQ(names[cache.entries[cache.count - 1].itemIndex], "S150");
  // Nothing more fits: the range counts as walked, so no call walks it again.
  EXPECT_FLOAT_EQ(cache.aheadRange, 300);
}

TEST_F(TrackItemsNearTrainTest, AWalkRangeOf0Is5000) {
  TrackItemsArray cache;
  // With a train length of 0 the range starts at the rear end itself: D5050 lies 50 m beyond it,
  // and the six items up to offset 600 remain.
  CollectTrackItems(cache, f.PositionOn(v3, 0), true, 0, 0, true);
  EXPECT_FLOAT_EQ(cache.aheadRange, 5000);
  EXPECT_EQ(cache.underCollected, 1);
  EXPECT_EQ(cache.count, 6);  // up to the signal and the speed post at 600
}

}  // namespace
