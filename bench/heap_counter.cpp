// The replaced global operators new and delete of the benchmark program:
// malloc and free with the usable size of every block counted.
#include "bench/heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so both are ready before the first static constructor allocates. Relaxed
// order is enough, as they guard no other data.
std::atomic<std::uint64_t> inUse{0};
std::atomic<std::uint64_t> peak{0};

// fetch_add returns the total before the addition, so the block's size is added once more: with
// 100 bytes in use, a block of 24 gives 124.
void Count(void* block) {
  const std::uint64_t now = inUse.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) +
                            malloc_usable_size(block);
  std::uint64_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once this total is stored or another thread
  // has set a peak at least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void* Allocate(std::size_t size) {
  // malloc(0) may return null, which operator new would take for a failure.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block) Count(block);
  return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  // The size is rounded up to a multiple of the alignment: 100 bytes at 64 become 128.
  void* block = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (block) Count(block);
  return block;
}

void Release(void* block) noexcept {
  if (!block) return;
  // The size must be read before the block is freed; it matches what Count added.
  inUse.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

namespace heapcount {

std::uint64_t InUse() { return inUse.load(std::memory_order_relaxed); }
void ResetPeak() { peak.store(InUse(), std::memory_order_relaxed); }
std::uint64_t Peak() { return peak.load(std::memory_order_relaxed); }

}  // namespace heapcount

void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* block = AllocateAligned(size, alignment)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
// The size passed in is ignored, since the counters hold usable sizes, which can be larger.
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
// Blocks from aligned_alloc also go back through free, so the alignment isn't needed.
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
