/*
 * Reads the tick through an atomic function pointer, so a source can be swapped while other
 * threads are reading it.
 */
#include "platform/tick.h"

#include <atomic>
#include <chrono>

namespace platform {

namespace {

std::uint32_t MonotonicTick() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the count modulo 2^32.
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::atomic<TickSource> tickSource{&MonotonicTick};

}  // namespace

std::uint32_t GetTickCount() { return tickSource.load(std::memory_order_acquire)(); }

void SetTickSource(TickSource source) { tickSource.store(source ? source : &MonotonicTick, std::memory_order_release); }

}  // namespace platform
