// PointerArray: growth, insertion order, ownership on Clear/Delete/Detach, record ids.
#include "route/msts/pointer_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts its destructions so that ownership shows.
struct Record {
  std::uint32_t id;
  // Points to a counter outside the record. The counter must outlive the records, so the tests
  // declare it before the array whose destructor may still delete some.
  int* destroyed;
  Record(std::uint32_t recordId, int* counter) : id(recordId), destroyed(counter) {}
  ~Record() { ++*destroyed; }
};

// Reads the ids in array order through Get. It dereferences each item, so it must not be used on
// an array that holds a null pointer.
std::vector<std::uint32_t> Ids(const PointerArray<Record>& array) {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 0; i < array.count; ++i) ids.push_back(array.Get(i)->id);
  return ids;
}

TEST(PointerArrayTest, FreshArrayAndGrowthInStepsOf64) {
  int destroyed = 0;
  PointerArray<Record> array(true);
  EXPECT_EQ(array.count, 0u);
  EXPECT_EQ(array.capacity, 0u);
  EXPECT_EQ(array.growStep, 64u);
  EXPECT_EQ(array.nextId, 0u);
  // A new array allocates nothing; the first insertion brings the first 64 slots.
  EXPECT_EQ(array.items, nullptr);
  EXPECT_EQ(array.ownsItems, 1);

  array.Insert(new Record(1, &destroyed), -1);
  EXPECT_EQ(array.capacity, 64u);
  for (std::uint32_t i = 2; i <= 64; ++i) array.Insert(new Record(i, &destroyed), -1);
  EXPECT_EQ(array.capacity, 64u);
  // The 65th record finds all 64 slots taken and adds one more step, which gives 128. The slots
  // from 65 up must be null, not leftover memory.
  array.Insert(new Record(65, &destroyed), -1);
  EXPECT_EQ(array.capacity, 128u);
  EXPECT_EQ(array.count, 65u);
  for (std::uint32_t i = 0; i < 65; ++i) EXPECT_EQ(array.Get(i)->id, i + 1);
  for (std::uint32_t i = 65; i < 128; ++i) EXPECT_EQ(array.items[i], nullptr);
}

TEST(PointerArrayTest, GrowByZeroOnEmptyArrayDoesNothing) {
  PointerArray<Record> array(false);
  array.Grow(0);
  EXPECT_EQ(array.capacity, 0u);
  EXPECT_EQ(array.items, nullptr);
}

TEST(PointerArrayTest, InsertPlacesOrAppends) {
  struct Case {
    std::int32_t index;
    std::vector<std::uint32_t> expected;
  };
  // With three records held, the indexes 0 to 2 put the new one there and shift the rest up. A
  // negative index, or one at or beyond the count of 3, appends.
  const Case cases[] = {
      {-1, {1, 2, 3, 9}},   {-7, {1, 2, 3, 9}}, {3, {1, 2, 3, 9}}, {1000, {1, 2, 3, 9}},
      {0, {9, 1, 2, 3}},    {1, {1, 9, 2, 3}},  {2, {1, 2, 9, 3}},
  };
  for (const Case& c : cases) {
    int destroyed = 0;
    PointerArray<Record> array(true);
    for (std::uint32_t id = 1; id <= 3; ++id) array.Insert(new Record(id, &destroyed), -1);
    array.Insert(new Record(9, &destroyed), c.index);
    EXPECT_EQ(Ids(array), c.expected) << "index " << c.index;
  }
}

TEST(PointerArrayTest, GetAndIndexOf) {
  int destroyed = 0;
  PointerArray<Record> array(true);
  Record* first = new Record(1, &destroyed);
  Record* second = new Record(2, &destroyed);
  array.Insert(first, -1);
  array.Insert(second, -1);
  EXPECT_EQ(array.Get(1), second);
  EXPECT_EQ(array.Get(2), nullptr);
  // The -1 that IndexOf returns for an unknown record becomes the largest unsigned index here, so
  // passing it on to Get gives null instead of reading outside the items.
  EXPECT_EQ(array.Get(static_cast<std::uint32_t>(-1)), nullptr);
  EXPECT_EQ(array.IndexOf(second), 1);
  Record outsider(3, &destroyed);
  EXPECT_EQ(array.IndexOf(&outsider), -1);
}

TEST(PointerArrayTest, ClearDeletesOnlyOwnedRecordsAndKeepsIdCounter) {
  for (bool owns : {true, false}) {
    int destroyed = 0;
    std::vector<Record*> records;
    {
      PointerArray<Record> array(owns);
      for (std::uint32_t id : {3u, 7u}) {
        records.push_back(new Record(id, &destroyed));
        array.Insert(records.back(), -1);
      }
      // The highest id held is 7, so 8 is handed out, and the counter now stands at 8.
      EXPECT_EQ(array.NextRecordId(), 8u);
      array.Clear();
      EXPECT_EQ(destroyed, owns ? 2 : 0);
      EXPECT_EQ(array.count, 0u);
      EXPECT_EQ(array.capacity, 0u);
      EXPECT_EQ(array.items, nullptr);
      EXPECT_EQ(array.ownsItems, owns ? 1 : 0);

      // After Clear the array can be filled again and starts over with 64 slots. The new record
      // has id 1, yet the next id is 9, because the counter outlasts the records.
      Record* again = new Record(1, &destroyed);
      records.push_back(again);
      array.Insert(again, -1);
      EXPECT_EQ(array.capacity, 64u);
      EXPECT_EQ(array.NextRecordId(), 9u);
    }
    // The destructor clears: owned records go, others stay with their owner.
    EXPECT_EQ(destroyed, owns ? 3 : 0);
    // Without ownership neither Clear nor the destructor has deleted anything, so the three
    // records are released here. With ownership these pointers are already dangling and must not
    // be touched.
    if (!owns) {
      for (Record* record : records) delete record;
    }
  }
}

TEST(PointerArrayTest, NextRecordIdStartsAfterHighestId) {
  int destroyed = 0;
  PointerArray<Record> empty(true);
  // The counter moves on with each call even when no record is inserted in between.
  EXPECT_EQ(empty.NextRecordId(), 1u);
  EXPECT_EQ(empty.NextRecordId(), 2u);

  PointerArray<Record> array(true);
  array.Insert(new Record(7, &destroyed), -1);
  // A null item is allowed, and the search for the highest id has to step over it.
  array.Insert(nullptr, -1);
  array.Insert(new Record(3, &destroyed), -1);
  EXPECT_EQ(array.NextRecordId(), 8u);
  EXPECT_EQ(array.NextRecordId(), 9u);
  // Removing the highest id does not lower the counter.
  array.Delete(0);
  EXPECT_EQ(array.NextRecordId(), 10u);
}

// Each id handed out goes into a new record at once, as the callers do: the
// ids never wrap to 0 or to one in use.
TEST(PointerArrayTest, NextRecordIdGoesOnWithFreeIdsPastTheHighest) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> held;
    std::vector<std::uint32_t> next;
  };
  // In the second case 0x7FFFFFFE leads to the maximum 0x7FFFFFFF; after that the lowest free ids
  // follow, 1, then 3 and 4, since 2 is held. An id above the maximum, such as 0xFFFFFFFF, also
  // leads to the free ids instead of wrapping to 0.
  const std::vector<Case> cases{
      {"below the maximum", {3, 7}, {8, 9, 10}},
      {"the maximum is handed out, then the free ids", {0x7FFFFFFE, 2}, {0x7FFFFFFF, 1, 3, 4}},
      {"the maximum held", {0x7FFFFFFF, 1, 2, 4}, {3, 5, 6}},
      {"an id beyond the maximum held", {0xFFFFFFFF, 1}, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int destroyed = 0;
    PointerArray<Record> array(true);
    for (std::uint32_t id : c.held) array.Insert(new Record(id, &destroyed), -1);
    std::vector<std::uint32_t> next;
    for (std::size_t i = 0; i < c.next.size(); ++i) {
      next.push_back(array.NextRecordId());
      // Inserted before the next call, because a free id is recognised by no record holding it.
      array.Insert(new Record(next.back(), &destroyed), -1);
    }
    EXPECT_EQ(next, c.next);
  }
}

TEST(PointerArrayTest, DeleteShiftsDownAndDeletesEvenWhenNotOwning) {
  int destroyed = 0;
  PointerArray<Record> array(false);
  for (std::uint32_t id = 1; id <= 4; ++id) array.Insert(new Record(id, &destroyed), -1);

  // Taking out index 1 moves ids 3 and 4 down one place, and the slot left at 3 is set to null so
  // that no second pointer to the last record remains.
  array.Delete(1);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(Ids(array), (std::vector<std::uint32_t>{1, 3, 4}));
  EXPECT_EQ(array.items[3], nullptr);

  array.Delete(2);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(array.count, 2u);
  EXPECT_EQ(array.items[2], nullptr);

  // Index 2 now equals the count, so this call and the next are out of range and do nothing.
  array.Delete(2);
  array.Delete(100);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(array.count, 2u);

  Record* last = array.Get(1);
  array.Remove(last);
  EXPECT_EQ(destroyed, 3);
  Record outsider(9, &destroyed);
  // A record that is not in the array must be left alone; this one lives on the stack and deleting
  // it would be an error.
  array.Remove(&outsider);
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(Ids(array), (std::vector<std::uint32_t>{1}));
  // The array does not own its records, so its destructor would leave this last one behind.
  array.Delete(0);
}

TEST(PointerArrayTest, DetachTakesOutWithoutDeleting) {
  int destroyed = 0;
  Record* kept = new Record(2, &destroyed);
  {
    PointerArray<Record> array(true);
    array.Insert(new Record(1, &destroyed), -1);
    array.Insert(kept, -1);
    array.Insert(new Record(3, &destroyed), -1);

    // Although the array owns its items, a detached one passes to the caller: the count of
    // destructions stays at 0, and the gap closes as in Delete.
    array.Detach(1);
    EXPECT_EQ(Ids(array), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(array.items[2], nullptr);
    array.Detach(5);
    EXPECT_EQ(array.count, 2u);

    Record* first = array.Get(0);
    array.DetachItem(first);
    EXPECT_EQ(Ids(array), (std::vector<std::uint32_t>{3}));
    array.DetachItem(kept);
    EXPECT_EQ(array.count, 1u);
    // The caller deletes the detached record, which makes one; Clear then deletes the only one
    // still held, id 3, which makes two.
    delete first;
    EXPECT_EQ(destroyed, 1);
    array.Clear();
    EXPECT_EQ(destroyed, 2);
  }
  // The array is gone by now, so reading the id shows that the detached record outlived it.
  EXPECT_EQ(kept->id, 2u);
  delete kept;
}

// Both routines count in 32-bit words, not bytes. The words next to the given range are checked as
// well, to show that neither routine writes past it.
TEST(PointerArrayTest, DwordRoutines) {
  std::uint32_t words[4] = {1, 2, 3, 4};
  EXPECT_EQ(ZeroDwords(words + 1, 2), 0u);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(words[2], 0u);
  EXPECT_EQ(words[3], 4u);

  const std::uint32_t source[3] = {7, 8, 9};
  CopyDwords(words, source, 3);
  EXPECT_EQ(words[0], 7u);
  EXPECT_EQ(words[2], 9u);
  EXPECT_EQ(words[3], 4u);
}

}  // namespace
