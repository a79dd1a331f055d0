// Two admitted drivers who talk through the server on threads of their own
// while a test does its worst to it, and the server session that keeps them
// talking through every test of the hostile-peer suites.
//
// Each of the two sends a numbered opaque relay every few milliseconds
// (0x461B from the driver, 0x461D from his witness; the server relays both
// to every other ready player) and counts the numbered relays of the other.
// None may be lost, doubled or come out of order, and no long silence may
// fall between two of them: a server that stalls for one player's sake
// shows here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/loopback_client.h"
#include "net/server_session.h"

namespace loopback {

class CountedTraffic {
 public:
  // What one of the two saw of the other's numbered relays.
  struct Count {
    std::uint32_t sent = 0;      // by this one
    std::uint32_t received = 0;  // of the other's, in order
    std::uint32_t misordered = 0;
    std::int64_t longestSilenceMs = 0;
    bool closed = false;         // the server closed his connection
  };

  CountedTraffic(std::unique_ptr<Client> driver, std::unique_ptr<Client> witness);
  ~CountedTraffic();
  CountedTraffic(const CountedTraffic&) = delete;
  CountedTraffic& operator=(const CountedTraffic&) = delete;

  void Start();
  // Everything that either had sent when called has reached the other,
  // within the time; the test's GUI thread pumps meanwhile.
  bool Fence(int timeoutMs, const Pump& pump);
  // Stops sending, waits for what is on the way and ends both threads.
  void Finish(int timeoutMs, const Pump& pump);
  // Either has heard nothing of the other for longer than a server that
  // serves everybody leaves him waiting, or was closed.
  bool Stalled() const;
  Count DriverCount() const { return Snapshot(sides_[0]); }
  Count WitnessCount() const { return Snapshot(sides_[1]); }
  // Both sides' figures for a failure message.
  std::string Describe() const;

 private:
  struct Side {
    std::unique_ptr<Client> client;
    std::uint16_t sendType = 0, receiveType = 0;
    std::atomic<std::uint32_t> sent{0}, received{0}, misordered{0};
    std::atomic<std::int64_t> longestSilenceMs{0};
    std::atomic<std::int64_t> lastHeardMs{0};  // since start_
    std::atomic<bool> closed{false};
    std::atomic<bool> quiet{false};  // has seen the stop and sends no more
    std::thread thread;
  };
  void Run(Side& side);
  static Count Snapshot(const Side& side);

  Side sides_[2];
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<bool> sending_{true};
  std::atomic<bool> running_{true};
};

// A server session whose tests all run beside counted traffic between two
// admitted drivers, "Counted" and "Witness"; at the end of each test every
// message of both must have arrived.
class CountedServerSession : public ServerSession {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Every message sent so far has arrived (a check after each hostile case).
  void ExpectTrafficFlows();

  std::unique_ptr<CountedTraffic> traffic_;
};

// What waits in the receive queue, taken out of it.
struct Received {
  std::uint32_t type;
  std::uint32_t target;
  Bytes body;
};
std::vector<Received> TakeReceiveQueue();

}  // namespace loopback
