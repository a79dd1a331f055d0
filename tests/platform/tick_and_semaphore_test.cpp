/*
 * Checks the tick counter with a fake and the real source, and a binary semaphore passed between
 * two threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/semaphore.h"
#include "platform/tick.h"

namespace {

std::uint32_t fakeNow = 0;
std::uint32_t FakeTick() { return fakeNow; }

TEST(Tick, SettableSourceAndHarmlessWrap) {
  platform::SetTickSource(&FakeTick);
  fakeNow = 0xFFFFFF00u;
  const std::uint32_t start = platform::GetTickCount();
  // 0xFFFFFF00 + 0x200 wraps to 0x100, and the unsigned difference is still 0x200.
  fakeNow += 0x200;  // wraps past zero
  EXPECT_EQ(platform::GetTickCount() - start, 0x200u);
  // A null source brings the real clock back, so later tests do not see the fake one.
  platform::SetTickSource(nullptr);
  const std::uint32_t a = platform::GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(platform::GetTickCount() - a, 4u);
}

TEST(BinarySemaphore, TimedWaitsAndHandOver) {
  platform::BinarySemaphore semaphore;
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_FALSE(semaphore.Wait(10));  // held: a bounded wait times out
  std::thread other([&] {
    EXPECT_TRUE(semaphore.Wait());  // unbounded: wakes when released
    semaphore.Release();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  semaphore.Release();
  other.join();
  EXPECT_TRUE(semaphore.Wait(100));
  semaphore.Release();

  // Built with false, the semaphore starts out held.
  platform::BinarySemaphore taken(false);
  EXPECT_FALSE(taken.Wait(1));
}

}  // namespace
