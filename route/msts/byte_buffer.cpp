// The growable byte block: appends, reads and positioned file reads.
#include "route/msts/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

// Manages a heap block of bytes that records its capacity but not how much of it is filled; only
// the caller's position tells that. Appending grows the block through ByteBufferGrowCopy, reading
// copies out of it, and ByteBufferReadFile fills a fresh one from a file. Blocks are released with
// delete[], so a pointer stored in data must come from new[].
ByteBuffer::~ByteBuffer() { delete[] data; }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : capacity(std::exchange(other.capacity, 0)), data(std::exchange(other.data, nullptr)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  // Without this test, moving a buffer onto itself would free its block and leave it empty.
  if (this != &other) {
    delete[] data;
    capacity = std::exchange(other.capacity, 0);
    data = std::exchange(other.data, nullptr);
  }
  return *this;
}

namespace {
constexpr std::uint32_t kGrowStep = 128;
}

bool ByteBufferAppend(ByteBuffer& buffer, const void* source, std::uint32_t n, std::uint32_t& position) {
  if (source == nullptr) return true;
  // Summed in 64 bits because 32 would wrap: position 4294967290 plus 10 would give 4 and pass as
  // fitting.
  const std::uint64_t end = std::uint64_t{position} + n;
  if (end > std::numeric_limits<std::uint32_t>::max()) return false;
  if (end > buffer.capacity) {
    // Rounds up to whole steps: capacity 128 and end 300 give (172 + 127) / 128 = 2 steps, so 384
    // bytes.
    const std::uint64_t steps = (end - buffer.capacity + kGrowStep - 1) / kGrowStep;
    const std::uint64_t newCapacity = buffer.capacity + steps * kGrowStep;
    if (newCapacity > std::numeric_limits<std::uint32_t>::max()) return false;
    // The old block is freed only after the copy, so an allocation that throws leaves the buffer
    // as it was.
    std::uint8_t* grown =
        ByteBufferGrowCopy(buffer.data, buffer.capacity, static_cast<std::uint32_t>(newCapacity));
    delete[] buffer.data;
    buffer.data = grown;
    buffer.capacity = static_cast<std::uint32_t>(newCapacity);
  }
  // With n 0 the block may still be null, which memcpy must not be given.
  if (n != 0) std::memcpy(buffer.data + position, source, n);
  position += n;
  return true;
}

std::uint8_t* ByteBufferGrowCopy(const std::uint8_t* oldBlock, std::uint32_t oldSize, std::uint32_t newSize) {
  if (newSize == 0) return nullptr;
  auto* block = new std::uint8_t[newSize]();
  if (oldBlock != nullptr && oldSize != 0) std::memcpy(block, oldBlock, std::min(oldSize, newSize));
  return block;
}

void ByteBufferReserve(ByteBuffer& buffer, std::uint32_t size) {
  // Freeing first also sets capacity to 0, so the buffer is validly empty if the allocation below
  // throws.
  ByteBufferFree(buffer);
  if (size == 0) return;
  buffer.data = new std::uint8_t[size]();
  buffer.capacity = size;
}

std::uint32_t ByteBufferRead(const ByteBuffer& buffer, void* destination, std::uint32_t n, std::uint32_t& position) {
  auto* out = static_cast<std::uint8_t*>(destination);
  // Position is tested before subtracting, as the unsigned difference would wrap beyond capacity.
  // With capacity 128, position 120 and n 16, 8 bytes are copied and 8 zeroed.
  const std::uint32_t copied = position < buffer.capacity ? std::min(n, buffer.capacity - position) : 0;
  if (copied != 0) std::memcpy(out, buffer.data + position, copied);
  if (copied < n) std::memset(out + copied, 0, n - copied);
  position += copied;
  return copied;
}

void ByteBufferFree(ByteBuffer& buffer) {
  delete[] buffer.data;
  buffer.data = nullptr;
  buffer.capacity = 0;
}

void ByteBufferDelete(ByteBuffer* buffer) { delete buffer; }

std::unique_ptr<ByteBuffer> ByteBufferReadFile(const platform::ReadOnlyFile& file, std::uint32_t n,
                                               FileReadOffset& offset) {
  const std::uint64_t size = file.Size();
  // An offset past the end of the file counts as nothing left instead of wrapping to a huge
  // number.
  const std::uint64_t left = offset.offset < size ? size - offset.offset : 0;
  if (n > left) return nullptr;
  auto buffer = std::make_unique<ByteBuffer>();
  ByteBufferReserve(*buffer, n);
  if (n != 0) offset.offset += file.ReadAt(offset.offset, buffer->data, n);
  return buffer;
}
