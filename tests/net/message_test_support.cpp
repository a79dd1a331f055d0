// Shared helpers of the message tests.
#include "message_test_support.h"

#include <bit>
#include <cstring>

#include "dispatch/session_state.h"
#include "net/net_package.h"
#include "net/network_wake.h"

namespace msgtest {

// Both flags are written on each call, so switching role also clears the previous one and kNone
// clears both.
void SetRole(Role role) {
  serverOn = role == Role::kServer ? 1 : 0;
  clientConnected = role == Role::kClient ? 1 : 0;
}

// The payloads are copied before FreeNetQueues releases the packages. The walk does not take the
// send semaphore, so no other thread may be appending meanwhile.
std::vector<Queued> TakeSendQueue() {
  std::vector<Queued> queued;
  for (const NetPackage* p = SendQueue; p != nullptr; p = p->next) {
    queued.push_back(
        {p->type, p->mode, p->target, p->radius, Bytes(p->payload.data, p->payload.data + p->payload.capacity)});
  }
  FreeNetQueues();
  return queued;
}

void MessageTest::SetUp() {
  // The semaphores come first because emptying the queues uses them.
  CreateSessionSemaphores();
  FreeNetQueues();
  SetRole(Role::kNone);
  SetNetworkWake([this] { wakes.fetch_add(1); });
}

void MessageTest::TearDown() {
  FreeNetQueues();
  SetRole(Role::kNone);
  // The wake callback captures this, so it has to be replaced before the fixture is destroyed.
  SetNetworkWake({});
}

Le& Le::u8(std::uint32_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value));
  return *this;
}

Le& Le::u16(std::uint32_t value) { return u8(value & 0xFF).u8((value >> 8) & 0xFF); }

// The low half goes first, and u16 puts its low byte first: 0x11223344 becomes 44 33 22 11.
Le& Le::u32(std::uint32_t value) { return u16(value & 0xFFFF).u16(value >> 16); }

Le& Le::f32(float value) { return u32(std::bit_cast<std::uint32_t>(value)); }

Le& Le::f64(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return u32(static_cast<std::uint32_t>(bits)).u32(static_cast<std::uint32_t>(bits >> 32));
}

Le& Le::units(std::u16string_view text) {
  for (char16_t unit : text) u16(unit);
  return *this;
}

Le& Le::zeros(std::size_t n) {
  bytes_.insert(bytes_.end(), n, 0);
  return *this;
}

Le& Le::bytes(const Bytes& more) {
  bytes_.insert(bytes_.end(), more.begin(), more.end());
  return *this;
}

// The name may have at most 16 units, as the padding is an unsigned subtraction. Five units give
// 10 bytes of text and 22 zeros.
Le& Le::name32(std::u16string_view name) { return units(name).zeros(32 - 2 * name.size()); }

Bytes Written(const std::function<void(WireWriter&)>& write) {
  ByteBuffer buffer;
  WireWriter writer(buffer);
  write(writer);
  writer.Finish();
  EXPECT_TRUE(writer.Ok());
  return Bytes(buffer.data, buffer.data + buffer.capacity);
}

Bytes BodyOf(const Bytes& framed, std::uint16_t type) {
  EXPECT_GE(framed.size(), 6u);
  if (framed.size() < 6) return {};
  EXPECT_EQ(framed[0] | (framed[1] << 8), type);
  // The top byte is widened to unsigned before the shift, so a value of 0x80 or more does not land
  // in the sign bit of an int.
  const std::uint32_t length = framed[2] | (framed[3] << 8) | (framed[4] << 16) | (std::uint32_t{framed[5]} << 24);
  EXPECT_EQ(length, framed.size());
  return Bytes(framed.begin() + 6, framed.end());
}

}  // namespace msgtest

namespace msgtest {

void CheckBuilderCases(const std::vector<BuilderCase>& cases) {
  for (const BuilderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes written = Written(c.write);
    EXPECT_EQ(written, c.expected);
    // A failed assertion returns from the whole function, so the cases after it are not run.
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written[0] | (written[1] << 8), c.id);
    // The body stays in a local because the reader points into it while readBack runs.
    const Bytes body = c.framed ? BodyOf(written, c.id) : Bytes(written.begin() + 2, written.end());
    if (!c.readBack) continue;
    WireReader reader = ReaderOf(body);
    c.readBack(reader);
    EXPECT_FALSE(reader.Failed());
  }
}

}  // namespace msgtest

namespace msgtest {

// Each send runs twice, first without a role and then in role, so it must be repeatable. SendQueue
// has to be empty on entry; TakeSendQueue empties it again for the next case.
void CheckAddressCases(const std::vector<AddressCase>& cases, std::atomic<int>& wakes) {
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetRole(Role::kNone);
    c.send();
    EXPECT_EQ(SendQueue, nullptr);
    SetRole(c.role);
    // Reset after the call without a role, so the count covers the second call alone.
    wakes = 0;
    c.send();
    const auto queued = TakeSendQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].type, c.type);
    EXPECT_EQ(queued[0].mode, c.mode);
    EXPECT_EQ(queued[0].target, c.target);
    if (c.wakes >= 0) {
      EXPECT_EQ(wakes, c.wakes);
    }
  }
  SetRole(Role::kNone);
}

}  // namespace msgtest
