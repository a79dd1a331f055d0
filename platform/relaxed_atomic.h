// A field that another thread reads while its owner writes it (a junction's
// branch read by the train-graph writer): atomic with relaxed order, yet
// copyable so that the records holding it stay plain values.
#pragma once

#include <atomic>

namespace platform {

template <typename T>
class RelaxedAtomic {
 public:
  RelaxedAtomic(T value = T{}) noexcept : value_(value) {}  // NOLINT(google-explicit-constructor)
  RelaxedAtomic(const RelaxedAtomic& other) noexcept : value_(other.load()) {}
  RelaxedAtomic& operator=(const RelaxedAtomic& other) noexcept {
    store(other.load());
    return *this;
  }
  RelaxedAtomic& operator=(T value) noexcept {
    store(value);
    return *this;
  }
  operator T() const noexcept { return load(); }  // NOLINT(google-explicit-constructor)
  T load() const noexcept { return value_.load(std::memory_order_relaxed); }
  void store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<T> value_;
};

}  // namespace platform
