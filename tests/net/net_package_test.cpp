// NetPackage: queue links, the frame header, copies, moves and the session queues.
#include "net/net_package.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/tick.h"

namespace {

// Shared by the tests in this file and not reset between them, so a test that checks ticks sets it
// first.
std::uint32_t fakeNow = 0;
std::uint32_t FakeTick() { return fakeNow; }

class FakeClock : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetTickSource(&FakeTick); }
  void TearDown() override { platform::SetTickSource(nullptr); }
};

std::vector<std::uint8_t> Bytes(const NetPackage& package) {
  return {package.payload.data, package.payload.data + package.payload.capacity};
}

void SetPayload(NetPackage& package, const std::vector<std::uint8_t>& bytes) {
  ByteBufferReserve(package.payload, static_cast<std::uint32_t>(bytes.size()));
  // An empty vector may hand out a null pointer, which memcpy must not receive even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(package.payload.data, bytes.data(), bytes.size());
}

using NetPackageTest = FakeClock;

TEST_F(NetPackageTest, AppendLinksBothWaysAndStampsTheTick) {
  NetPackage a, b, c;
  NetPackage* head = nullptr;
  fakeNow = 10;
  NetPackageInit(&a, AddrSocket, 7, 0x4606);
  EXPECT_EQ(a.tick, 10u);
  fakeNow = 25;
  QueueAppend(&a, head, 0);
  EXPECT_EQ(head, &a);
  EXPECT_EQ(a.next, nullptr);
  EXPECT_EQ(a.prev, nullptr);
  // The append overwrites the tick of 10 set by NetPackageInit, so a package's age counts from
  // when it was queued.
  EXPECT_EQ(a.tick, 25u);

  QueueAppend(&b, head, 0);
  QueueAppend(&c, head, 0);
  EXPECT_EQ(head, &a);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.prev, &a);
  EXPECT_EQ(b.next, &c);
  EXPECT_EQ(c.prev, &b);
  EXPECT_EQ(c.next, nullptr);
}

TEST_F(NetPackageTest, UnlinkMiddleHeadAndTail) {
  NetPackage a, b, c;
  NetPackage* head = nullptr;
  for (NetPackage* p : {&a, &b, &c}) QueueAppend(p, head, 0);

  QueueUnlink(&b, head);
  EXPECT_EQ(head, &a);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.prev, &a);
  // An unlinked package keeps no pointer to its former neighbours, so it can be queued again or
  // freed without touching them.
  EXPECT_EQ(b.next, nullptr);
  EXPECT_EQ(b.prev, nullptr);

  QueueUnlink(&a, head);
  // The head is passed by reference and moves on to the next package when the first one is
  // unlinked.
  EXPECT_EQ(head, &c);
  EXPECT_EQ(c.prev, nullptr);

  QueueUnlink(&c, head);
  EXPECT_EQ(head, nullptr);
}

// Appends find the tail without walking; whatever was unlinked before (head,
// tail, middle, everything), the next append still goes last.
TEST_F(NetPackageTest, AppendsGoLastAfterAnyUnlink) {
  // Sized once and not grown afterwards, because the queue and the expected list hold pointers to
  // the elements.
  std::vector<NetPackage> packages(8);
  NetPackage* head = nullptr;
  std::vector<NetPackage*> expected;
  auto append = [&](std::size_t i) {
    QueueAppend(&packages[i], head, 0);
    expected.push_back(&packages[i]);
  };
  auto unlink = [&](std::size_t i) {
    QueueUnlink(&packages[i], head);
    std::erase(expected, &packages[i]);
  };
  // Walks forward from the head and backward from the expected tail. A wrong prev link would not
  // show in the forward walk alone.
  auto check = [&](const char* step) {
    std::vector<NetPackage*> forward;
    for (NetPackage* p = head; p != nullptr; p = p->next) forward.push_back(p);
    EXPECT_EQ(forward, expected) << step;
    std::vector<NetPackage*> backward;
    for (NetPackage* p = expected.empty() ? nullptr : expected.back(); p != nullptr; p = p->prev)
      backward.insert(backward.begin(), p);
    EXPECT_EQ(backward, expected) << step;
  };
  // The removed package was the tail, so 3 must be hung on 1: the queue is now 0, 1, 3.
  append(0), append(1), append(2);
  unlink(2), append(3);
  check("after the tail went");
  // Losing the head must not lose the known tail: 1, 3, 4.
  unlink(0), append(4);
  check("after the head went");
  // Taking 3 from between its neighbours leaves 1 and 4, then 5 goes last: 1, 4, 5.
  unlink(3), append(5);
  check("after the middle went");
  // Empties the queue from the head, then the tail, then the sole package, so no remembered tail
  // may survive into the next append.
  unlink(1), unlink(5), unlink(4);
  EXPECT_EQ(head, nullptr);
  append(6), append(7);
  check("after the queue emptied");
  unlink(6), unlink(7);
  EXPECT_EQ(head, nullptr);
}

TEST(NetPackageHeader, FramesWhatIsNotItsOwnFrame) {
  struct Case {
    const char* what;
    std::uint32_t type;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> expected;
  };
  // A payload counts as already framed when both its type and its stated length match the package.
  // The one stating 9 but holding 10 bytes is therefore treated as a body and becomes 6 + 10 = 16
  // bytes, and three bytes, too few for a header, become 9.
  const Case cases[] = {
      {"empty body", 0x4608, {}, {0x08, 0x46, 0x06, 0x00, 0x00, 0x00}},
      {"body", 0x14606, {0x2A, 0, 0, 0}, {0x06, 0x46, 0x0A, 0, 0, 0, 0x2A, 0, 0, 0}},  // only 16 bits travel
      {"already framed", 0x4606, {0x06, 0x46, 0x0A, 0, 0, 0, 1, 2, 3, 4}, {0x06, 0x46, 0x0A, 0, 0, 0, 1, 2, 3, 4}},
      {"own type, wrong length",
       0x4606,
       {0x06, 0x46, 0x09, 0, 0, 0, 1, 2, 3, 4},
       {0x06, 0x46, 0x10, 0, 0, 0, 0x06, 0x46, 0x09, 0, 0, 0, 1, 2, 3, 4}},
      {"other type", 0x4606, {0x05, 0x46, 0x0A, 0, 0, 0, 1, 2, 3, 4},
       {0x06, 0x46, 0x10, 0, 0, 0, 0x05, 0x46, 0x0A, 0, 0, 0, 1, 2, 3, 4}},
      {"shorter than a header", 0x4606, {0x06, 0x46, 0x05}, {0x06, 0x46, 0x09, 0, 0, 0, 0x06, 0x46, 0x05}},
  };
  for (const Case& c : cases) {
    NetPackage package;
    NetPackageInit(&package, AddrSocket, 3, c.type);
    SetPayload(package, c.payload);
    NetPackageAddHeader(&package);
    EXPECT_EQ(Bytes(package), c.expected) << c.what;
  }
}

TEST_F(NetPackageTest, CopyTakesEverythingButRadiusAndLinks) {
  fakeNow = 1234;
  NetPackage source, neighbour;
  NetPackageInit(&source, AddrNearTrain, 9, 0x4617);
  source.radius = 3000;
  SetPayload(source, {0x17, 0x46, 0x0A, 0, 0, 0, 5, 0, 0, 0});
  source.payload.capacity = 8;  // storage larger than the message: only capacity bytes count
  NetPackage* head = nullptr;
  QueueAppend(&source, head, 0);
  // Gives source a non-null next, so the null link checked in the copy shows that links are not
  // taken over.
  QueueAppend(&neighbour, head, 0);

  NetPackage copy;
  // Old values in the destination show what the copy does to them: the radius becomes 0, neither
  // 77 nor the source's 3000, and the three old payload bytes are replaced.
  copy.radius = 77;
  SetPayload(copy, {9, 9, 9});
  NetPackageCopy(&copy, &source);
  EXPECT_EQ(copy.type, 0x4617u);
  EXPECT_EQ(copy.mode, AddrNearTrain);
  EXPECT_EQ(copy.target, 9u);
  EXPECT_EQ(copy.tick, 1234u);
  EXPECT_EQ(copy.radius, 0);
  EXPECT_EQ(copy.next, nullptr);
  EXPECT_EQ(copy.prev, nullptr);
  // Eight bytes, although the header inside states 10: the copy goes by capacity and does not
  // consult the message.
  EXPECT_EQ(Bytes(copy), (std::vector<std::uint8_t>{0x17, 0x46, 0x0A, 0, 0, 0, 5, 0}));
  EXPECT_NE(copy.payload.data, source.payload.data);
}

TEST(NetPackageMove, MovePayloadAndFree) {
  auto source = NewNetPackage(AddrAll, 0, 0x4606);
  SetPayload(*source, {1, 2, 3});
  // Comparing the address afterwards proves that the block itself changed hands and the bytes were
  // not copied.
  const std::uint8_t* block = source->payload.data;
  NetPackage destination;
  SetPayload(destination, {7});
  NetPackageMovePayload(source.get(), &destination);
  EXPECT_EQ(destination.payload.data, block);
  EXPECT_EQ(destination.payload.capacity, 3u);
  EXPECT_EQ(source->payload.data, nullptr);
  EXPECT_EQ(source->payload.capacity, 0u);

  NetPackageFree(&destination, 0);  // the payload only: the record lives on the stack
  EXPECT_EQ(destination.payload.data, nullptr);
  NetPackageFree(nullptr, kFreePackage);
  // release() gives up ownership first; otherwise the smart pointer would delete the record a
  // second time.
  NetPackageFree(source.release(), kFreePackage);
}

TEST(TickOrder, WrapSafe) {
  EXPECT_TRUE(TickIsLater(11, 10));
  EXPECT_FALSE(TickIsLater(10, 10));
  EXPECT_FALSE(TickIsLater(9, 10));
  // The order follows the wrapped difference: 5 - 0xFFFFFFF0 is 0x15, so the first tick is 21
  // later. Swapped, the difference is -21 as a signed value.
  EXPECT_TRUE(TickIsLater(0x00000005u, 0xFFFFFFF0u));  // after the wrap
  EXPECT_FALSE(TickIsLater(0xFFFFFFF0u, 0x00000005u));
}

TEST(SessionQueues, AppendUnderTheSemaphoreAndFreeAll) {
  CreateSessionSemaphores();
  AppendToSendQueue(NewNetPackage(AddrAll, 0, 0x460D));
  AppendToSendQueue(NewNetPackage(AddrAll, 0, 0x4616));
  AppendToReceiveQueue(NewNetPackage(AddrSocket, 4, 0x4618));
  ASSERT_NE(SendQueue, nullptr);
  EXPECT_EQ(SendQueue->type, 0x460Du);
  ASSERT_NE(SendQueue->next, nullptr);
  EXPECT_EQ(SendQueue->next->type, 0x4616u);
  ASSERT_NE(ReceiveQueue, nullptr);

  FreeNetQueues();
  EXPECT_EQ(SendQueue, nullptr);
  EXPECT_EQ(ReceiveQueue, nullptr);
  // Both semaphores were given back.
  EXPECT_TRUE(sendQueueSemaphore->Wait(0));
  sendQueueSemaphore->Release();
  EXPECT_TRUE(receiveQueueSemaphore->Wait(0));
  receiveQueueSemaphore->Release();

  // A session start makes them free again even if one was left taken.
  ASSERT_TRUE(playerSemaphore->Wait(0));
  CreateSessionSemaphores();
  EXPECT_TRUE(playerSemaphore->Wait(0));
  playerSemaphore->Release();
}

TEST(SessionQueues, ProducersAndAConsumerOnOtherThreads) {
  // Network threads fill ReceiveQueue while the GUI thread drains it: every
  // package arrives once and each producer's packages keep their order.
  CreateSessionSemaphores();
  FreeNetQueues();
  constexpr std::uint32_t kProducers = 4;
  constexpr std::uint32_t kEach = 500;
  std::atomic<std::uint32_t> running{kProducers};
  // Plain variables suffice here: the consumer alone touches them while it runs, and the test
  // reads them after joining it.
  std::vector<std::uint32_t> nextExpected(kProducers, 0);
  std::uint32_t outOfOrder = 0;
  std::uint32_t taken = 0;

  std::thread consumer([&] {
    for (;;) {
      // Read before the drain, not after it. A producer counts itself out after its last append,
      // so a zero seen here means that everything is already queued and this drain is the final
      // one. Read afterwards, it could miss packages appended between the drain and the check.
      const bool last = running.load() == 0;
      receiveQueueSemaphore->Wait();
      while (NetPackage* package = ReceiveQueue) {
        // Unlinked while the semaphore is held and before it is freed, so the queue does not keep
        // a pointer to released memory.
        QueueUnlink(package, ReceiveQueue);
        const std::uint32_t producer = package->target;
        if (producer < kProducers) {
          // The type carries the running number and the target the producer. Expectation resumes
          // from the number just seen, so a single gap counts once.
          if (package->type != nextExpected[producer]) ++outOfOrder;
          nextExpected[producer] = package->type + 1;
        }
        ++taken;
        NetPackageFree(package, kFreePackage);
      }
      receiveQueueSemaphore->Release();
      if (last) break;
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> producers;
  for (std::uint32_t t = 0; t < kProducers; ++t) {
    producers.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < kEach; ++i) {
        // The producer's index and the running number travel in target and type, which the
        // consumer reads back.
        auto package = NewNetPackage(AddrSocket, t, i);
        ByteBufferReserve(package->payload, 8);
        AppendToReceiveQueue(std::move(package));
      }
      running.fetch_sub(1);
    });
  }
  for (std::thread& producer : producers) producer.join();
  consumer.join();
  EXPECT_EQ(taken, kProducers * kEach);
  EXPECT_EQ(outOfOrder, 0u);
  // The last package of each producer has number 499, which leaves 500 as the next expected.
  for (std::uint32_t t = 0; t < kProducers; ++t) EXPECT_EQ(nextExpected[t], kEach);
  EXPECT_EQ(ReceiveQueue, nullptr);
}

}  // namespace
