// PointerArray: the system's growable array of pointers to records of one
// type, optionally owning them; and the word routines record constructors use.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <vector>

// Record ids run from 1 to kMaxRecordId, so that they stay positive wherever
// they are read or shown as signed numbers.
inline constexpr std::uint32_t kMaxRecordId = 0x7FFFFFFF;

// A record whose id NextRecordId can read.
template <typename T>
concept HasRecordId = requires(const T& record) {
  { record.id } -> std::convertible_to<std::uint32_t>;
};

template <typename T>
class PointerArray {
 public:
  std::uint32_t count = 0;     // slots in use: items[0 .. count-1]
  std::uint32_t capacity = 0;  // slots allocated
  std::uint32_t growStep = 64;
  std::uint32_t nextId = 0;    // 0 until NextRecordId first runs
  T** items = nullptr;         // null while capacity is 0
  std::uint8_t ownsItems = 0;  // Clear (and so the destructor) deletes the records

  explicit PointerArray(bool owns) : ownsItems(owns ? 1 : 0) {}
  ~PointerArray() { Clear(); }
  PointerArray(const PointerArray&) = delete;
  PointerArray& operator=(const PointerArray&) = delete;

  // Index -1 (or any index outside 0 .. count-1) appends.
  void Insert(T* item, std::int32_t index) {
    if (count == capacity) Grow(growStep);
    if (index >= 0 && static_cast<std::uint32_t>(index) < count) {
      const auto at = static_cast<std::uint32_t>(index);
      for (std::uint32_t i = count; i > at; --i) items[i] = items[i - 1];
      items[at] = item;
    } else {
      items[count] = item;
    }
    ++count;
  }

  void Grow(std::uint32_t n) {
    const std::uint32_t newCapacity = capacity + n;
    if (newCapacity == 0) return;
    T** grown = new T*[newCapacity]();
    for (std::uint32_t i = 0; i < capacity; ++i) grown[i] = items[i];
    delete[] items;
    items = grown;
    capacity = newCapacity;
  }

  T* Get(std::uint32_t index) const { return index < count ? items[index] : nullptr; }

  std::int32_t IndexOf(const T* item) const {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (items[i] == item) return static_cast<std::int32_t>(i);
    }
    return -1;
  }

  // nextId and ownsItems survive, so ids are never handed out twice.
  void Clear() {
    if (count != 0 && ownsItems) {
      for (std::uint32_t i = 0; i < count; ++i) delete items[i];
    }
    delete[] items;
    items = nullptr;
    count = 0;
    capacity = 0;
  }

  // Deletes the item whatever ownsItems says.
  void Delete(std::uint32_t index) {
    if (index >= count) return;
    T* item = items[index];
    Detach(index);
    delete item;
  }

  void Remove(T* item) {
    const std::int32_t index = IndexOf(item);
    if (index >= 0) Delete(static_cast<std::uint32_t>(index));
  }

  // Takes the item out without deleting it.
  void Detach(std::uint32_t index) {
    if (index >= count) return;
    for (std::uint32_t i = index; i + 1 < count; ++i) items[i] = items[i + 1];
    items[count - 1] = nullptr;
    --count;
  }

  void DetachItem(T* item) {
    const std::int32_t index = IndexOf(item);
    if (index >= 0) Detach(static_cast<std::uint32_t>(index));
  }

  // The highest id held + 1 on the first call (1 for an empty array), then
  // counts on from there. Past kMaxRecordId, or at an id that a record
  // already holds, it goes on with the next id that no record holds, so an
  // id never wraps to 0 or to one in use.
  std::uint32_t NextRecordId()
    requires HasRecordId<T>
  {
    if (nextId == 0) {
      std::uint32_t highest = 0;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (items[i] != nullptr) highest = std::max(highest, static_cast<std::uint32_t>(items[i]->id));
      }
      nextId = highest < kMaxRecordId ? highest + 1 : 1;
    }
    if (nextId > kMaxRecordId) nextId = 1;
    if (HoldsRecordId(nextId)) nextId = NextFreeRecordId(nextId);
    return nextId++;
  }

 private:
  bool HoldsRecordId(std::uint32_t id) const {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (items[i] != nullptr && static_cast<std::uint32_t>(items[i]->id) == id) return true;
    }
    return false;
  }

  // The first id from `from` on (going round to 1 after kMaxRecordId) that no
  // record holds. There always is one: an array holds far fewer records.
  std::uint32_t NextFreeRecordId(std::uint32_t from) const {
    std::vector<std::uint32_t> held;
    held.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (items[i] != nullptr) held.push_back(static_cast<std::uint32_t>(items[i]->id));
    }
    std::sort(held.begin(), held.end());
    for (std::uint32_t start : {from, 1u}) {
      std::uint32_t candidate = start;
      auto it = std::lower_bound(held.begin(), held.end(), start);
      for (; it != held.end() && candidate <= kMaxRecordId && *it <= candidate; ++it) {
        if (*it == candidate) ++candidate;
      }
      if (candidate <= kMaxRecordId) return candidate;
    }
    return 1;
  }
};

inline std::uint32_t ZeroDwords(void* destination, std::uint32_t n) {
  if (n != 0) std::memset(destination, 0, std::size_t{n} * 4);
  return 0;
}

inline void CopyDwords(void* destination, const void* source, std::uint32_t n) {
  if (n != 0) std::memmove(destination, source, std::size_t{n} * 4);
}
