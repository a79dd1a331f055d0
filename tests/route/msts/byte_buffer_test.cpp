// ByteBuffer: growth in steps of 128, reads clipped at capacity, positioned file reads.
#include "route/msts/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "support/test_support.h"

namespace {

// Exercises the ByteBuffer functions from raw appends and reads up to whole-record file reads.
// Calls that work at a position take it by reference, move it on by the bytes handled and leave it
// alone when they refuse, so most tests check the result, the position and the buffer together.
// Test data comes from one helper that counts upwards from 1, which makes a byte's value tell its
// index, with a wrap to 0 after 255. The file tests share a fixture that writes a ten-byte file
// and opens it before each test.
std::vector<std::uint8_t> Sequence(std::uint32_t n, std::uint8_t first = 1) {
  std::vector<std::uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Steps are added to the current capacity, not rounded to multiples of 128: a capacity of 10 that
// must hold 11 bytes becomes 138. What must fit is position + n, so one byte at position 500 needs
// 501 and takes four steps to 512. An end exactly at the capacity, 100 + 28 = 128, does not grow.
TEST(ByteBufferTest, AppendGrowsInStepsOf128) {
  struct Case {
    std::uint32_t initialCapacity;
    std::uint32_t position;
    std::uint32_t n;
    std::uint32_t expectedCapacity;
  };
  const Case cases[] = {
      {0, 0, 1, 128},   {0, 0, 128, 128}, {0, 0, 129, 256}, {0, 0, 300, 384},
      {128, 100, 28, 128}, {128, 100, 29, 256}, {10, 0, 11, 138}, {0, 500, 1, 512},
  };
  for (const Case& c : cases) {
    ByteBuffer buffer;
    ByteBufferReserve(buffer, c.initialCapacity);
    const auto source = Sequence(c.n);
    std::uint32_t position = c.position;
    EXPECT_TRUE(ByteBufferAppend(buffer, source.data(), c.n, position));
    EXPECT_EQ(buffer.capacity, c.expectedCapacity) << c.initialCapacity << " " << c.position << " " << c.n;
    EXPECT_EQ(position, c.position + c.n);
    EXPECT_EQ(std::memcmp(buffer.data + c.position, source.data(), c.n), 0);
  }
}

// The second run starts at 101, where the first ends, so the joined content equals one run of 200.
// The second append must outgrow the 128 bytes of the first, which forces the old bytes into a new
// block.
TEST(ByteBufferTest, GrowthKeepsOldContent) {
  ByteBuffer buffer;
  std::uint32_t position = 0;
  const auto first = Sequence(100);
  const auto second = Sequence(100, 101);
  ASSERT_TRUE(ByteBufferAppend(buffer, first.data(), 100, position));
  ASSERT_TRUE(ByteBufferAppend(buffer, second.data(), 100, position));
  EXPECT_EQ(buffer.capacity, 256u);
  EXPECT_EQ(position, 200u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.data, buffer.data + 200), Sequence(200));
}

TEST(ByteBufferTest, AppendsThatChangeNothing) {
  ByteBuffer buffer;
  ByteBufferReserve(buffer, 16);
  // Kept to show at the end that no call swapped the block, which an unchanged capacity alone
  // would not prove.
  std::uint8_t* block = buffer.data;
  const std::uint8_t byte = 0xAB;

  std::uint32_t position = 5;
  EXPECT_TRUE(ByteBufferAppend(buffer, &byte, 0, position));
  EXPECT_EQ(position, 5u);

  // A null source counts as success with nothing to do. 5 + 100 would exceed the 16 bytes, so the
  // null test has to come before any growth.
  EXPECT_TRUE(ByteBufferAppend(buffer, nullptr, 100, position));
  EXPECT_EQ(position, 5u);

  // Refused: position + n does not fit in 32 bits.
  position = std::numeric_limits<std::uint32_t>::max() - 1;
  // The sum is exactly 2^32, which would wrap to 0 in 32 bits and look as if it fitted.
  EXPECT_FALSE(ByteBufferAppend(buffer, &byte, 2, position));
  EXPECT_EQ(position, std::numeric_limits<std::uint32_t>::max() - 1);
  // Refused: the capacity rounded up to the next step would not fit.
  position = std::numeric_limits<std::uint32_t>::max() - 20;
  // Here position + 1 still fits in 32 bits. Counting up from 16 in steps of 128, the last value
  // that fits is 4294967184, below the 4294967276 needed, and the next step overflows.
  EXPECT_FALSE(ByteBufferAppend(buffer, &byte, 1, position));
  EXPECT_EQ(position, std::numeric_limits<std::uint32_t>::max() - 20);

  EXPECT_EQ(buffer.capacity, 16u);
  EXPECT_EQ(buffer.data, block);
}

TEST(ByteBufferTest, ReadClipsAtCapacityAndZeroesTheRest) {
  ByteBuffer buffer;
  std::uint32_t writePosition = 0;
  const auto content = Sequence(128);
  // Writing exactly 128 bytes makes the end of the content and the capacity the same, so the
  // clipped reads below never meet unwritten bytes.
  ASSERT_TRUE(ByteBufferAppend(buffer, content.data(), 128, writePosition));

  std::uint8_t destination[10];
  // The filler differs from zero, so zeros found afterwards must have been written by the read.
  std::memset(destination, 0xEE, sizeof destination);
  std::uint32_t position = 128 - 4;
  // Only indexes 124 to 127 remain, holding 125 to 128. The return value is the clipped count, and
  // position moves by that count, not by the 10 requested.
  EXPECT_EQ(ByteBufferRead(buffer, destination, 10, position), 4u);
  EXPECT_EQ(position, 128u);
  const std::uint8_t clipped[10] = {125, 126, 127, 128, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(destination, clipped, 10), 0);

  std::memset(destination, 0xEE, sizeof destination);
  EXPECT_EQ(ByteBufferRead(buffer, destination, 10, position), 0u);
  EXPECT_EQ(position, 128u);
  EXPECT_EQ(destination[0], 0);

  // A position beyond the capacity is left where it is, not pulled back to the end.
  position = 1000;
  EXPECT_EQ(ByteBufferRead(buffer, destination, 10, position), 0u);
  EXPECT_EQ(position, 1000u);

  position = 2;
  EXPECT_EQ(ByteBufferRead(buffer, destination, 3, position), 3u);
  EXPECT_EQ(position, 5u);
  EXPECT_EQ(destination[0], 3);
  EXPECT_EQ(destination[2], 5);
}

TEST(ByteBufferTest, ReserveFreeAndMove) {
  ByteBuffer buffer;
  ByteBufferReserve(buffer, 40);
  EXPECT_EQ(buffer.capacity, 40u);
  EXPECT_NE(buffer.data, nullptr);
  // Reserving zero leaves a null pointer, not a zero-length block.
  ByteBufferReserve(buffer, 0);
  EXPECT_EQ(buffer.capacity, 0u);
  EXPECT_EQ(buffer.data, nullptr);

  ByteBufferReserve(buffer, 8);
  std::uint8_t* block = buffer.data;
  // The move hands over the block itself. The source must end up null with capacity 0, or two
  // objects would own the same memory.
  ByteBuffer moved(std::move(buffer));
  EXPECT_EQ(moved.data, block);
  EXPECT_EQ(moved.capacity, 8u);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.capacity, 0u);

  ByteBuffer assigned;
  ByteBufferReserve(assigned, 4);
  // The target already holds a 4-byte block, so assignment has to replace existing storage as well
  // as take over the new pointer.
  assigned = std::move(moved);
  EXPECT_EQ(assigned.data, block);
  EXPECT_EQ(moved.data, nullptr);

  ByteBufferFree(assigned);
  EXPECT_EQ(assigned.data, nullptr);
  EXPECT_EQ(assigned.capacity, 0u);

  auto* heap = new ByteBuffer;
  ByteBufferReserve(*heap, 16);
  // Ownership of the heap object passes to this call, so the test neither deletes the pointer nor
  // uses it again.
  ByteBufferDelete(heap);
}

TEST(ByteBufferTest, GrowCopy) {
  EXPECT_EQ(ByteBufferGrowCopy(nullptr, 0, 0), nullptr);
  const auto old = Sequence(4);
  // The result is a separate array that the caller releases with delete[]. Only the four copied
  // bytes are compared; the two added ones are not checked.
  std::uint8_t* block = ByteBufferGrowCopy(old.data(), 4, 6);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, old.data(), 4), 0);
  delete[] block;
  // A shrinking copy takes only what fits.
  block = ByteBufferGrowCopy(old.data(), 4, 2);
  EXPECT_EQ(block[1], 2);
  delete[] block;
}

class ByteBufferFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteBytes(folder.path() / "records.bin", Sequence(10));
    // No separator is added here, so wide() has to end with one for this path to match the file
    // written above. A failed assertion in SetUp makes GoogleTest skip the test body.
    ASSERT_TRUE(file.Open(folder.wide() + u"records.bin"));
  }
  // Members are destroyed in reverse order, so the file object goes before the folder that holds
  // its file. Keep this order.
  testsupport::TempDir folder;
  platform::ReadOnlyFile file;
};

TEST_F(ByteBufferFileTest, ReadsSuccessiveRecordsAtTheOffset) {
  FileReadOffset offset;
  auto first = ByteBufferReadFile(file, 4, offset);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->capacity, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(first->data, first->data + 4), Sequence(4));
  EXPECT_EQ(offset.offset, 4u);

  // The offset left by the first read selects the next record: from 4, six bytes hold 5 to 10 and
  // end exactly at the file's end.
  auto second = ByteBufferReadFile(file, 6, offset);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(second->data, second->data + 6), Sequence(6, 5));
  EXPECT_EQ(offset.offset, 10u);

  // A zero-length read at the end of the file still returns a buffer object, which keeps it
  // distinct from the null of a refused read.
  auto empty = ByteBufferReadFile(file, 0, offset);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->capacity, 0u);
  EXPECT_EQ(offset.offset, 10u);
}

TEST_F(ByteBufferFileTest, RefusesMoreThanTheFileHolds) {
  FileReadOffset offset{6};
  // 6 + 5 is one byte more than the ten available. The read is refused whole, not clipped as
  // ByteBufferRead does, and the offset stays put for the caller.
  EXPECT_EQ(ByteBufferReadFile(file, 5, offset), nullptr);
  EXPECT_EQ(offset.offset, 6u);
  offset.offset = 20;
  // The start itself lies past the end. An unsigned 10 - 20 would wrap to a huge remainder, so
  // this case needs its own check.
  EXPECT_EQ(ByteBufferReadFile(file, 1, offset), nullptr);
  EXPECT_EQ(offset.offset, 20u);
}

}  // namespace
