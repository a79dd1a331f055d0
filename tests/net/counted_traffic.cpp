// Counted traffic between two admitted drivers, and the session that runs it.
#include "net/counted_traffic.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "net/net_package.h"

namespace loopback {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMagic = 0x51454C43;  // "CLEQ": a random body is not taken for a counted one
constexpr auto kSendPeriod = std::chrono::milliseconds(10);
// Half the send period, so that waiting for a frame delays a due send by no more than about this.
constexpr int kWaitStepMs = 5;
// Shorter than a logged-in player's 10-s body time-out: a server that serves
// nobody while it waits for one slow sender goes silent for longer than this.
constexpr std::int64_t kLongestSilenceAllowedMs = 5000;

std::int64_t MsSince(Clock::time_point then) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count();
}

// Only the atomics are shared: the figures, not the side.
void RaiseTo(std::atomic<std::int64_t>& value, std::int64_t candidate) {
  // A failed exchange reloads seen, so the loop ends either with the candidate stored or with a
  // value at least as large already there.
  std::int64_t seen = value.load();
  while (candidate > seen && !value.compare_exchange_weak(seen, candidate)) {
  }
}

}  // namespace

// The types are crossed: what one side sends is what the other counts, so each direction is told
// apart by its type alone.
CountedTraffic::CountedTraffic(std::unique_ptr<Client> driver, std::unique_ptr<Client> witness) {
  sides_[0].client = std::move(driver);
  sides_[0].sendType = 0x461B;
  sides_[0].receiveType = 0x461D;
  sides_[1].client = std::move(witness);
  sides_[1].sendType = 0x461D;
  sides_[1].receiveType = 0x461B;
}

CountedTraffic::~CountedTraffic() {
  // Stops without waiting for messages on their way. The joins are needed because destroying a
  // joinable std::thread ends the program; after Finish there is nothing left to join.
  running_ = false;
  for (Side& side : sides_)
    if (side.thread.joinable()) side.thread.join();
}

void CountedTraffic::Start() {
  for (Side& side : sides_) {
    // Without this the kernel may hold back small frames to merge them, which would show up as
    // silence that the server did not cause.
    const int on = 1;
    ::setsockopt(side.client->Descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The thread keeps a reference into sides_, so this object must stay where it is until the
    // threads are joined.
    side.thread = std::thread([this, &side] { Run(side); });
  }
}

// Body of one side's thread: send when due, take at most one frame, note what was heard. It
// returns when running_ is cleared or the connection is lost, and marks the loss in closed.
void CountedTraffic::Run(Side& side) {
  Client& client = *side.client;
  std::uint32_t expected = 0;
  auto lastHeard = Clock::now();
  side.lastHeardMs = MsSince(start_);
  auto nextSend = Clock::now();
  while (running_.load()) {
    if (sending_.load() && Clock::now() >= nextSend) {
      const std::uint32_t number = side.sent.load();
      BodyWriter body;
      // The filler runs from 0 to 23 bytes with the number, so message 50 carries 2. Frame lengths
      // keep changing, and a framing error would soon show.
      body.U32(kMagic).U32(side.sendType).U32(number).Raw(Bytes(number % 24, 0x5A));
      if (!client.SendFrame(side.sendType, body.bytes)) {
        side.closed = true;
        return;
      }
      // Raised only after the send succeeded, so a fence never waits for a message that did not go
      // out.
      side.sent = number + 1;
      // A thread that fell behind does not make up for it in a burst.
      nextSend = std::max(nextSend + kSendPeriod, Clock::now() - kSendPeriod);
    }
    // One frame a round, so that a flood of other frames cannot hold up his own sending.
    const std::optional<Frame> frame = client.PollFrame(kWaitStepMs);
    if (frame && frame->type == side.receiveType) {
      BodyReader reader(frame->body);
      // With a wrong magic the second read is skipped and number comes from the wrong place;
      // counted is then false and number is not used.
      const bool counted = reader.U32() == kMagic && reader.U32() == side.receiveType;
      const std::uint32_t number = reader.U32();
      if (counted && !reader.failed) {
        if (number != expected) ++side.misordered;
        // Follows the number received, so one gap counts once: 0, 1, 4, 5 gives a single
        // misordered message.
        expected = number + 1;
        ++side.received;
        // Must come before lastHeard is renewed, or the silence that just ended would be measured
        // as zero.
        RaiseTo(side.longestSilenceMs, MsSince(lastHeard));
        lastHeard = Clock::now();
        side.lastHeardMs = MsSince(start_);
      }
    }
    if (client.PeerClosed()) {
      side.closed = true;
      return;
    }
    // Silence counts only while the other still sends.
    if (!sending_.load()) {
      // Set by the sending thread itself, so once it is seen no send is under way and sent has its
      // final value.
      side.quiet = true;
      lastHeard = Clock::now();
      side.lastHeardMs = MsSince(start_);
    }
  }
}

// The figures are loaded one by one, so while the threads run they may belong to slightly
// different moments.
CountedTraffic::Count CountedTraffic::Snapshot(const Side& side) {
  Count count;
  count.sent = side.sent.load();
  count.received = side.received.load();
  count.misordered = side.misordered.load();
  count.longestSilenceMs = side.longestSilenceMs.load();
  count.closed = side.closed.load();
  return count;
}

bool CountedTraffic::Stalled() const {
  for (const Side& side : sides_) {
    // The longest silence is renewed only when a message arrives. The time since the last one is
    // added to the comparison, or a server gone silent for good would never be noticed.
    const std::int64_t silence = std::max(side.longestSilenceMs.load(), MsSince(start_) - side.lastHeardMs.load());
    if (side.closed.load() || silence >= kLongestSilenceAllowedMs) return true;
  }
  return false;
}

// Waits until each side has received what the other had sent at the time of the call; later
// messages do not move the goal. Returns false on a time-out or when either side is closed, since
// a closed side cannot catch up.
bool CountedTraffic::Fence(int timeoutMs, const Pump& pump) {
  const std::uint32_t driverSent = sides_[0].sent.load();
  const std::uint32_t witnessSent = sides_[1].sent.load();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (sides_[1].received.load() < driverSent || sides_[0].received.load() < witnessSent) {
    if (Clock::now() > deadline || sides_[0].closed.load() || sides_[1].closed.load()) return false;
    if (pump) pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
  }
  return true;
}

// The order matters: stop sending, let both sides confirm it, wait for the messages on their way,
// and only then stop the threads, which do the receiving. A fence that fails is not reported here;
// the counts show it.
void CountedTraffic::Finish(int timeoutMs, const Pump& pump) {
  sending_ = false;
  // A send under way when the stop came is counted before the fence is taken.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline &&
         !std::all_of(std::begin(sides_), std::end(sides_), [](const Side& side) { return side.quiet || side.closed; }))
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
  // What was sent before the stop is still on its way.
  Fence(timeoutMs, pump);
  running_ = false;
  for (Side& side : sides_)
    if (side.thread.joinable()) side.thread.join();
}

std::string CountedTraffic::Describe() const {
  std::ostringstream text;
  const char* names[] = {"driver", "witness"};
  for (int i = 0; i < 2; ++i) {
    const Count count = Snapshot(sides_[i]);
    text << names[i] << ": sent " << count.sent << ", received " << count.received << " of the other's, "
         << count.misordered << " out of order, longest silence " << count.longestSilenceMs << " ms"
         << (count.closed ? ", closed by the server" : "") << "; ";
  }
  return text.str();
}

void CountedServerSession::SetUp() {
  ServerSession::SetUp();
  // An ASSERT that fails in the base SetUp only leaves that function, so it has to be asked for
  // here.
  if (HasFatalFailure()) return;
  std::unique_ptr<Client> driver = Admitted(kDriverLogin, u"Counted");
  std::unique_ptr<Client> witness = Admitted(kDriverLogin, u"Witness");
  // Leaves traffic_ null if either login failed; ExpectTrafficFlows and TearDown both check for
  // that.
  ASSERT_FALSE(HasFailure());
  traffic_ = std::make_unique<CountedTraffic>(std::move(driver), std::move(witness));
  traffic_->Start();
}

void CountedServerSession::ExpectTrafficFlows() {
  ASSERT_NE(traffic_, nullptr);
  EXPECT_TRUE(traffic_->Fence(15000, Pumping())) << traffic_->Describe();
}

void CountedServerSession::TearDown() {
  if (traffic_) {
    // The counts may be compared only after this, when both threads have been joined and the
    // figures no longer change.
    traffic_->Finish(15000, Pumping());
    const CountedTraffic::Count driver = traffic_->DriverCount();
    const CountedTraffic::Count witness = traffic_->WitnessCount();
    // Without it a session that sent nothing would pass, since zero equals zero below.
    EXPECT_GT(driver.sent, 0u);
    EXPECT_EQ(witness.received, driver.sent) << "the driver's messages, end to end; " << traffic_->Describe();
    EXPECT_EQ(driver.received, witness.sent) << "the messages to the driver; " << traffic_->Describe();
    EXPECT_EQ(driver.misordered + witness.misordered, 0u) << traffic_->Describe();
    EXPECT_FALSE(driver.closed || witness.closed) << traffic_->Describe();
    EXPECT_LT(std::max(driver.longestSilenceMs, witness.longestSilenceMs), kLongestSilenceAllowedMs)
        << "the server went silent; " << traffic_->Describe();
    // Lets go of both clients before the base class takes the session down.
    traffic_.reset();
  }
  ServerSession::TearDown();
}

// Empties the global receive queue while holding its semaphore and returns copies. Each payload is
// copied before its package is freed, so the result does not depend on the queue's memory.
std::vector<Received> TakeReceiveQueue() {
  std::vector<Received> taken;
  receiveQueueSemaphore->Wait();
  while (NetPackage* package = ReceiveQueue) {
    // Moves the head on to the next package; the loop relies on this to end.
    QueueUnlink(package, ReceiveQueue);
    taken.push_back({package->type, package->target,
                     Bytes(package->payload.data, package->payload.data + package->payload.capacity)});
    NetPackageFree(package, kFreePackage);
  }
  receiveQueueSemaphore->Release();
  return taken;
}

}  // namespace loopback
