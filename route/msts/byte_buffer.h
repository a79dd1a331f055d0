// ByteBuffer: the growable byte block that carries message payloads and saved
// session records. It keeps no position of its own: every writer and reader
// passes its own u32 position in and out.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/files.h"

// Owns its block. Movable (a queued message may change hands) but not
// copyable: a copy would share the block and free it twice.
struct ByteBuffer {
  std::uint32_t capacity = 0;   // bytes allocated in data
  std::uint8_t* data = nullptr; // null when nothing is allocated

  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
};

// The byte offset of a positioned file read, advanced by each read.
struct FileReadOffset {
  std::uint64_t offset = 0;
};

// Copies n bytes to data + position, growing capacity in steps of 128 until it
// holds position + n, and advances position. A null source changes nothing.
// Returns false, changing nothing, when position + n (or the grown capacity)
// would not fit in 32 bits.
bool ByteBufferAppend(ByteBuffer& buffer, const void* source, std::uint32_t n, std::uint32_t& position);

// A new block of newSize bytes holding the first oldSize bytes of oldBlock
// (at most newSize); null when newSize is 0. Bytes not copied are zero.
std::uint8_t* ByteBufferGrowCopy(const std::uint8_t* oldBlock, std::uint32_t oldSize, std::uint32_t newSize);

// Replaces the block with a zeroed one of size bytes; size 0 leaves the buffer empty.
void ByteBufferReserve(ByteBuffer& buffer, std::uint32_t size);

// Copies min(n, capacity - position) bytes to destination, advances position
// by that many and returns it (0 at or beyond capacity, position unchanged).
// The part of destination not filled is zeroed, so a short read never leaves
// stale bytes behind.
std::uint32_t ByteBufferRead(const ByteBuffer& buffer, void* destination, std::uint32_t n, std::uint32_t& position);

// Frees the block of a buffer embedded in another record.
void ByteBufferFree(ByteBuffer& buffer);

// Frees a heap buffer and its block.
void ByteBufferDelete(ByteBuffer* buffer);

// A new buffer of capacity n filled by one read at offset.offset, which then
// advances by the bytes read. Null when n exceeds the bytes left in the file.
std::unique_ptr<ByteBuffer> ByteBufferReadFile(const platform::ReadOnlyFile& file, std::uint32_t n,
                                               FileReadOffset& offset);
