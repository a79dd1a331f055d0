/*
 * The clock is read through one atomic function pointer, so a source can be swapped without a lock
 * while other threads ask for the time.
 */
#include "platform/local_time.h"

#include <atomic>
#include <ctime>

namespace platform {

namespace {

LocalDateTime SystemLocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  // tm counts years from 1900 and months from 0.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

std::atomic<LocalTimeSource> localTimeSource{&SystemLocalNow};

}  // namespace

LocalDateTime LocalNow() { return localTimeSource.load(std::memory_order_acquire)(); }

void SetLocalTimeSource(LocalTimeSource source) {
  localTimeSource.store(source ? source : &SystemLocalNow, std::memory_order_release);
}

}  // namespace platform
