// Binary semaphores with timed waits in milliseconds, process-local. Only a
// holder that acquired the semaphore releases it.
#pragma once

#include <chrono>
#include <cstdint>
#include <semaphore>

namespace platform {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

class BinarySemaphore {
 public:
  explicit BinarySemaphore(bool available = true) : semaphore_(available ? 1 : 0) {}
  BinarySemaphore(const BinarySemaphore&) = delete;
  BinarySemaphore& operator=(const BinarySemaphore&) = delete;

  // True when acquired within the time; kInfinite waits without bound.
  bool Wait(std::uint32_t timeout_ms = kInfinite) {
    if (timeout_ms == kInfinite) {
      semaphore_.acquire();
      return true;
    }
    return semaphore_.try_acquire_for(std::chrono::milliseconds(timeout_ms));
  }
  void Release() { semaphore_.release(); }

 private:
  std::binary_semaphore semaphore_;
};

}  // namespace platform
