// What the message tests share: the session role and the queue taken apart
// after a builder ran, expected bytes spelt out little-endian by hand, and
// writers' output read back as a received body.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "net/wire_format.h"

namespace msgtest {

using Bytes = std::vector<std::uint8_t>;

struct Queued {
  std::uint32_t type;
  std::uint32_t mode;
  std::uint32_t target;
  std::int32_t radius;
  Bytes bytes;
};

enum class Role { kNone, kServer, kClient };
void SetRole(Role role);

// Empties SendQueue and returns what it held, in order.
std::vector<Queued> TakeSendQueue();

// A session's semaphores and empty queues, no role, and a wake that counts.
class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::atomic<int> wakes{0};
};

// Expected bytes, each value little-endian, written without the WireWriter.
class Le {
 public:
  Le& u8(std::uint32_t value);
  Le& u16(std::uint32_t value);
  Le& u32(std::uint32_t value);
  Le& i16(std::int32_t value) { return u16(static_cast<std::uint16_t>(value)); }
  Le& i32(std::int32_t value) { return u32(static_cast<std::uint32_t>(value)); }
  Le& f32(float value);
  Le& f64(double value);
  // A frame header with the length stated by the test.
  Le& header(std::uint16_t type, std::uint32_t length) { return u16(type).u32(length); }
  // Bare code units.
  Le& units(std::u16string_view text);
  Le& zeros(std::size_t n);
  Le& bytes(const Bytes& more);
  // A 32-byte name field.
  Le& name32(std::u16string_view name);
  operator Bytes() const { return bytes_; }  // NOLINT(google-explicit-constructor)

 private:
  Bytes bytes_;
};

// What write puts into an empty buffer.
Bytes Written(const std::function<void(WireWriter&)>& write);

// The body of a framed record, checked to begin with a header of its type and own length.
Bytes BodyOf(const Bytes& framed, std::uint16_t type);

// A reader over bytes that must outlive it.
inline WireReader ReaderOf(const Bytes& bytes) {
  return WireReader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace msgtest

namespace msgtest {

// One builder of the catalogue: its writer's bytes must equal expected, and
// readBack, given the body (everything after the header, or after the u16
// type of an unframed message), reads the values back and checks them.
struct BuilderCase {
  const char* name;
  std::uint16_t id;
  std::function<void(WireWriter&)> write;
  Bytes expected;
  std::function<void(WireReader& body)> readBack;
  bool framed = true;
};
void CheckBuilderCases(const std::vector<BuilderCase>& cases);

}  // namespace msgtest

namespace msgtest {

// One builder call: nothing without a role; in role, one package of type
// for mode and target, and wakes wakes of the network thread (-1: not checked).
struct AddressCase {
  const char* name;
  std::function<void()> send;
  Role role;
  std::uint32_t type, mode, target;
  int wakes = -1;
};
void CheckAddressCases(const std::vector<AddressCase>& cases, std::atomic<int>& wakes);

}  // namespace msgtest
