// Peers that are slow, half gone or malicious, over loopback, while two
// well-behaved drivers talk through the server and count every message
// (counted_traffic.h): frames dribbled a byte at a time within and beyond
// the read time-outs, clients that stop reading or vanish without a FIN,
// 10,000 random frames from an admitted dispatcher while the server's tick
// applies them to a world with trains, and a flood of 500 connections.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "net/counted_traffic.h"
#include "net/game_server.h"
#include "net/player_connection.h"
#include "net/player_links.h"
#include "net/player_menu.h"
#include "net/player_messages.h"
#include "net/players.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"
#include "route/track_fixture.h"
#include "session/console_ticks.h"

namespace {

using namespace loopback;  // the tests' player program

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMarker = 0xD81B;

// The frame goes out in pieces, the server's GUI thread pumped meanwhile.
class Dribbler {
 public:
  Dribbler(Client& client, Bytes frame, Pump pump) : client_(client), frame_(std::move(frame)), pump_(std::move(pump)) {
    const int on = 1;
    ::setsockopt(client_.Descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  // The next n bytes one at a time, each after a pause.
  Dribbler& OneByOne(std::size_t n, int pauseMs) {
    for (std::size_t i = 0; i < n && at_ < frame_.size(); ++i) {
      Pause(pauseMs);
      client_.Send(Bytes{frame_[at_++]});
    }
    return *this;
  }
  Dribbler& Pause(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      pump_();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return *this;
  }
  // Whatever is left, at once.
  void Rest() {
    client_.Send(Bytes(frame_.begin() + static_cast<std::ptrdiff_t>(at_), frame_.end()));
    at_ = frame_.size();
  }

 private:
  Client& client_;
  Bytes frame_;
  Pump pump_;
  std::size_t at_ = 0;
};

class HostilePeers : public CountedServerSession {
 protected:
  // The body of a message for a train's driver: the marker, then a pattern.
  static Bytes MarkedBody(std::uint32_t n) {
    BodyWriter body;
    body.U32(kMarker);
    for (std::uint32_t i = 0; i < n; ++i) body.U8(static_cast<std::uint8_t>(i * 7));
    return body.bytes;
  }
  // The marked message reached the receive queue whole, from this socket.
  bool Queued(const Bytes& body, std::uint32_t socket) {
    bool found = false;
    PumpUntil([&] {
      for (const Received& r : TakeReceiveQueue()) found |= r.type == 0x4623 && r.body == body && r.target == socket;
      return found;
    });
    return found;
  }
  // His connection ended while he was in the game: he keeps his record and may come back.
  bool Left(std::u16string_view name, int timeoutMs = 3000) {
    return PumpUntil([&] {
      const PlayerView view = Active(name);
      return view.found && view.socket == 0 && (view.flags & kPlayerLeft) != 0;
    }, timeoutMs);
  }
};

TEST_F(HostilePeers, FramesDribbledAByteAtATimeWithinAndBeyondTheReadTimeOuts) {
  // Logged in: 200 ms for the type, 100 ms for the length, 10 s for the
  // body, each counted from the start of its read. Not yet logged in: 100 ms
  // for the body too.
  const Bytes body = MarkedBody(40);
  const Bytes frame = Framed(0x4623, body);
  const Bytes login = Framed(kDriverLogin, LoginBody(u"Slowcomer"));
  struct Case {
    const char* what;
    bool loggedIn;
    std::function<void(Dribbler&)> send;
    bool accepted;
  };
  const Case cases[] = {
      {"the header close together, the body a byte every 20 ms", true,
       [](Dribbler& d) { d.OneByOne(6, 2).OneByOne(44, 20); }, true},
      {"the body over eight seconds of the clock", true,
       [](Dribbler& d) {
         d.OneByOne(6, 2).OneByOne(20, 5);
         AdvanceClock(8000);
         d.OneByOne(24, 5);
       },
       true},
      {"the type's second byte after 300 ms", true, [](Dribbler& d) { d.OneByOne(1, 0).Pause(300).Rest(); }, false},
      {"the length over 240 ms", true, [](Dribbler& d) { d.OneByOne(2, 0).OneByOne(4, 60).Rest(); }, false},
      {"the body beyond ten seconds of the clock", true,
       [](Dribbler& d) {
         d.OneByOne(6, 2).OneByOne(10, 5);
         AdvanceClock(10001);
         // One more byte, and then nothing: the time-out is tested while no byte comes.
         d.OneByOne(1, 5);
       },
       false},
      {"a login's type bytes 80 ms apart, its length a byte every 10 ms", false,
       [](Dribbler& d) { d.OneByOne(1, 0).OneByOne(1, 80).OneByOne(4, 10).Rest(); }, true},
      // Few enough pieces that a loaded machine's slower pumping still ends within the 100 ms.
      {"a login's body, its first 8 bytes a millisecond apart", false,
       [](Dribbler& d) { d.OneByOne(6, 0).OneByOne(8, 1).Rest(); }, true},
      {"a login's body a byte every 20 ms", false, [](Dribbler& d) { d.OneByOne(6, 0).OneByOne(24, 20); }, false},
      {"a login's type bytes 300 ms apart", false, [](Dribbler& d) { d.OneByOne(1, 0).Pause(300).Rest(); }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.loggedIn) {
      const std::u16string name = u"Slow" + std::u16string(1, static_cast<char16_t>(u'A' + n++));
      std::unique_ptr<Client> slow = Admitted(kDriverLogin, name);
      const std::uint32_t socket = Active(name).socket;
      Dribbler dribbler(*slow, frame, Pumping());
      c.send(dribbler);
      if (c.accepted) {
        EXPECT_TRUE(Queued(body, socket));
        EXPECT_EQ(Active(name).socket, socket) << "still connected";
      } else {
        EXPECT_TRUE(slow->EndedByServer(3000, Pumping()));
        EXPECT_TRUE(Left(name));
      }
    } else {
      Client slow(port_);
      Dribbler dribbler(slow, login, Pumping());
      c.send(dribbler);
      if (c.accepted) {
        EXPECT_TRUE(slow.ReadLoginReply(3000, Pumping()).has_value());
        EXPECT_TRUE(PumpUntil([&] { return Active(u"Slowcomer").found; }));
      } else {
        EXPECT_TRUE(slow.ClosedByServer(3000, Pumping())) << "closed without an answer";
      }
      slow.Close();
      EXPECT_TRUE(PumpUntil([&] { return PendingCount() == 0 && !Active(u"Slowcomer").found; }));
    }
    ExpectTrafficFlows();
  }
}

TEST_F(HostilePeers, AClientThatStopsReadingIsClosedOnceTooMuchWaitsForHim) {
  // He reads nothing, with the smallest receive buffer, while the operator
  // sends him message after message: what he does not take piles up on the
  // server until it lets him go, as a player who left. Big messages and
  // small ones (many packages for their bytes).
  struct Case {
    const char* what;
    std::size_t units;  // of each text
  };
  const Case cases[] = {{"big messages", 4000}, {"small messages", 40}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string name = u"Deaf" + std::u16string(1, static_cast<char16_t>(u'A' + n++));
    std::unique_ptr<Client> deaf = Admitted(kDriverLogin, name);
    const int small = 4096;
    ::setsockopt(deaf->Descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::uint32_t id = Active(name).id;
    const std::u16string text(c.units, u'x');
    const std::size_t bytesEach = 6 + 4 + 2 * (c.units + 1) + 4;
    const std::size_t enough = 3 * kMaxOutQueueBytes / bytesEach;
    std::size_t sent = 0;
    while (sent < enough && Active(name).socket != 0 && !traffic_->Stalled()) {
      for (int k = 0; k < 200; ++k) SendChatMessage(id, text);
      sent += 200;
      Pump();
    }
    EXPECT_FALSE(traffic_->Stalled()) << "the others waited while his messages piled up; " << traffic_->Describe();
    EXPECT_TRUE(Left(name)) << sent << " messages of " << bytesEach << " bytes";
    ExpectTrafficFlows();
    // He may come back and read again.
    deaf->Close();
    std::unique_ptr<Client> back = LoggedIn(kDriverLogin, name);
    ASSERT_TRUE(back->SendFrame(0x4608, {}));
    EXPECT_TRUE(back->ReadFrameOfType(0x4608, 5000, Pumping()).has_value());
  }
}

TEST_F(HostilePeers, ClientsThatVanishWithoutAFin) {
  struct Case {
    const char* what;
    // Makes him vanish; false when this machine does not allow it.
    std::function<bool(Client&)> vanish;
    int closedWithinMs;
  };
  const Bytes half = BodyWriter().U16(0x4623).U32(6 + 40).U32(kMarker).bytes;
  const Case cases[] = {
      // To the server he looks like a peer whose machine is gone: no FIN and
      // nothing more; it waits out the body's 10 s time-out and serves the
      // others meanwhile.
      {"silent in the middle of a frame",
       [&](Client& client) { return client.Send(half); }, 15000},
      // Reset by his machine: the next segment of the server finds nothing.
      {"reset without a FIN",
       [](Client& client) {
         const linger reset{1, 0};
         ::setsockopt(client.Descriptor(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
         client.Close();
         return true;
       },
       3000},
      // Gone without a word (the socket dropped in repair mode, which sends
      // nothing); the server learns of it from the reset that answers its
      // next send, the counted relays that go to him too.
      {"gone without a FIN or a reset",
       [](Client& client) {
         const int on = 1;
         if (::setsockopt(client.Descriptor(), IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0) return false;
         client.Close();
         return true;
       },
       3000},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string name = u"Gone" + std::u16string(1, static_cast<char16_t>(u'A' + n++));
    std::unique_ptr<Client> gone = Admitted(kDriverLogin, name);
    if (!c.vanish(*gone)) {
      std::printf("skipped \"%s\": the socket cannot be dropped silently here (needs CAP_NET_ADMIN)\n", c.what);
      continue;
    }
    EXPECT_TRUE(Left(name, c.closedWithinMs));
    ExpectTrafficFlows();
  }
}

// The message types of the protocol, and the types beside them.
std::vector<std::uint16_t> ProtocolTypes() {
  std::vector<std::uint16_t> types;
  for (std::uint16_t t = 0x4500; t <= 0x450F; ++t) types.push_back(t);
  for (std::uint16_t t = 0x4600; t <= 0x463F; ++t) types.push_back(t);
  for (std::uint16_t t = 0x4700; t <= 0x4706; ++t) types.push_back(t);
  types.push_back(0x47FF);
  return types;
}

// A body of words that look like the fields of a message: small numbers
// (ids, indices, counts, string lengths), plausible floats, the extremes.
Bytes FieldsBody(std::mt19937& random, std::uint32_t size) {
  auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
  BodyWriter body;
  while (body.bytes.size() < size) {
    switch (below(8)) {
      case 0: case 1: case 2: body.U32(below(16)); break;
      case 3: body.F32(static_cast<float>(below(4001)) - 2000.0f); break;
      case 4: body.U32(below(2) == 0 ? 0xFFFFFFFFu : 0x80000000u); break;
      case 5: body.U16(static_cast<std::uint16_t>(below(8))); break;
      case 6: body.U8(static_cast<std::uint8_t>(below(4))); break;
      default: body.U32(static_cast<std::uint32_t>(random())); break;
    }
  }
  body.bytes.resize(size);
  return body.bytes;
}

// One frame within the accepted lengths: mostly a type of the protocol and a
// short body, of random bytes whose first u32 is often a small number (ids
// and indices are), or of words shaped like fields.
Bytes RandomFrame(std::mt19937& random, const std::vector<std::uint16_t>& types) {
  auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
  const std::uint16_t type = below(10) < 8 ? types[below(static_cast<std::uint32_t>(types.size()))]
                                           : static_cast<std::uint16_t>(below(0x10000));
  const std::uint32_t size = below(10) < 6 ? below(65) : below(10) < 8 ? below(1025) : below(10240 - 6 + 1);
  if (below(2) == 0) return Framed(type, FieldsBody(random, size));
  Bytes body(size);
  for (std::uint8_t& byte : body) byte = static_cast<std::uint8_t>(below(256));
  if (size >= 4 && below(2) == 0) {
    const std::uint32_t small = below(32);
    for (int i = 0; i < 4; ++i) body[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(small >> (8 * i));
  }
  return Framed(type, body);
}

// What every train of the list must be, whatever was done to it: listed
// once under an id of its own, its cars where its count says, its ends on
// the track's nodes.
void ExpectTrainsConsistent() {
  std::vector<std::uint32_t> ids;
  for (MultTrain* train = trainList; train != nullptr; train = train->next) {
    SCOPED_TRACE(testing::Message() << "train " << train->id);
    EXPECT_NE(train->id, 0u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), train->id), 0) << "one id, one train";
    ids.push_back(train->id);
    EXPECT_EQ(FindTrainById(train->id, trainList), train);
    EXPECT_EQ(train->list, &trainList);
    ASSERT_LE(train->carCount, train->cars.size());
    for (std::uint32_t i = 0; i < train->carCount; ++i) EXPECT_NE(train->cars[i], nullptr) << "car " << i;
    if ((train->flags & kTrainOnTrack) != 0) {
      EXPECT_GT(train->carCount, 0u);
      for (const TrackPosition* end : {&train->tail, &train->head}) {
        ASSERT_NE(end->node, nullptr);
        EXPECT_LT(TrackNodeIndex(end->node), trackNodes.size());
      }
    }
  }
}

TEST_F(HostilePeers, TenThousandRandomFramesFromAnAdmittedDispatcherWhileTheServerTicks) {
  // A world for the messages to work on: trains on the track and off it, a
  // driver for one. The simulation runs: the GUI thread here is the
  // program's, its server tick applying what was received as it comes. The
  // operator puts on a train again whenever the frames have removed one.
  struct Kept {
    const char16_t* consist;
    std::uint16_t type;
    std::uint32_t node;
    bool onTrack;
  };
  const Kept kept[] = {{u"Sample Express", kTrainPlayer, 2, true},
                       {u"Sample Goods", kTrainTraffic, 5, true},
                       {u"Sample Shunter", kTrainStatic, 11, false}};
  int trainsAdded = 0;
  auto keepTrains = [&] {
    int count = 0;
    for (const MultTrain* train = trainList; train != nullptr; train = train->next) ++count;
    for (const Kept& k : kept) {
      if (count >= 3) return;
      MultTrain* train = AddTrainFromConsist(k.consist, k.type, kServicePassenger, kTrainPowered, 7, u"");
      ASSERT_NE(train, nullptr);
      ++count;
      ++trainsAdded;
      // A place taken by a train the frames moved there is no place for it.
      if (TrainPlaceAtReset(*train, testfixture::PositionOnNode(k.node, 100)) && k.onTrack) TrainPutOnTrack(*train);
    }
  };
  keepTrains();
  const std::uint32_t counted = Active(u"Counted").id;
  {
    PlayerListLock players;
    AssignTrainToPlayer(trainList->id, counted);
  }
  console_.simulationRunning = true;
  // He may operate trains, so that as much as possible passes the gate.
  std::unique_ptr<Client> chaos = Admitted(kDispatcherLogin, u"Chaos");
  PlayerMenuFor(Active(u"Chaos").id);
  PlayerMenuCommand(kPlayerMenuAllowTrainOps);
  auto tick = [&] {
    Pump();
    ServerTick();
    keepTrains();
  };
  // He reads what comes to him, as a well-behaved client would.
  std::atomic<bool> reading{true};
  std::atomic<std::size_t> framesToHim{0};
  std::thread reader([&] {
    while (reading.load() && !chaos->PeerClosed()) {
      if (chaos->PollFrame(5)) ++framesToHim;
    }
  });

  std::mt19937 random(20240611);
  const std::vector<std::uint16_t> types = ProtocolTypes();
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(chaos->Send(RandomFrame(random, types))) << "frame " << i;
    if (i % 50 == 0) tick();
  }
  // The stream is still in step: his last position report is the one stored.
  BodyWriter last;
  last.U32(0).U32(kMarker).Position({}).Position({});
  ASSERT_TRUE(chaos->SendFrame(0x462D, last.bytes));
  auto reported = [&] {
    PlayerListLock players;
    const Player* player = FindPlayerByName(u"Chaos", activePlayers);
    return player != nullptr && player->socket != 0 && player->reportedValue == kMarker;
  };
  EXPECT_TRUE(PumpUntil([&] {
    tick();
    return reported();
  }, 15000));
  ExpectTrafficFlows();
  reading = false;
  reader.join();
  EXPECT_FALSE(chaos->PeerClosed());
  // Everything received has been applied, and the world still runs.
  tick();
  EXPECT_EQ(TakeReceiveQueue().size(), 0u);
  ExpectTrainsConsistent();
  console_.simulationRunning = false;
  std::printf("random frames: %zu frames to him, %d trains put on again\n", framesToHim.load(), trainsAdded - 3);
}

// Sockets whose connects are under way at once.
class Connections {
 public:
  Connections(std::uint16_t port, int count) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
      fds_.push_back(fd);
      closed_.push_back(false);
    }
  }
  ~Connections() {
    for (int fd : fds_) ::close(fd);
  }
  int Count() const { return static_cast<int>(fds_.size()); }
  int Fd(int i) const { return fds_[static_cast<std::size_t>(i)]; }
  // Every connect has been answered (accepted by the kernel or refused).
  bool AllConnected(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<bool> done(fds_.size(), false);
    for (;;) {
      std::vector<pollfd> waiting;
      std::vector<std::size_t> which;
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (!done[i]) {
          waiting.push_back({fds_[i], POLLOUT, 0});
          which.push_back(i);
        }
      }
      if (waiting.empty()) return true;
      if (Clock::now() > deadline) return false;
      ::poll(waiting.data(), waiting.size(), 10);
      for (std::size_t k = 0; k < waiting.size(); ++k)
        if (waiting[k].revents != 0) done[which[k]] = true;
    }
  }
  // How many the server has closed; what came before the close is counted in answered.
  int ClosedByServer(int* answered = nullptr) {
    std::vector<pollfd> entries;
    for (int fd : fds_) entries.push_back({fd, POLLIN, 0});
    ::poll(entries.data(), entries.size(), 0);
    int closed = 0;
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (!closed_[i] && entries[i].revents != 0) {
        std::uint8_t chunk[256];
        ssize_t n = 0;
        while ((n = ::recv(fds_[i], chunk, sizeof chunk, MSG_DONTWAIT)) > 0) ++answered_;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed_[i] = true;
      }
      closed += closed_[i] ? 1 : 0;
    }
    if (answered != nullptr) *answered = answered_;
    return closed;
  }
  void Send(int i, const Bytes& bytes) {
    ::send(fds_[static_cast<std::size_t>(i)], bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  // A reset in place of a FIN.
  void Reset(int i) {
    const linger reset{1, 0};
    ::setsockopt(fds_[static_cast<std::size_t>(i)], SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
 private:
  std::vector<int> fds_;
  std::vector<bool> closed_;
  int answered_ = 0;
};

// The flood and the server's own sockets need more descriptors than a
// default limit of 1024 leaves beside the other tests' processes.
void RaiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

TEST_F(HostilePeers, AFloodOf500Connections) {
  RaiseDescriptorLimit(4096);
  const std::uint32_t active = ActiveCount();
  {
    // All silent: no more than 64 wait for their login; the others are
    // closed at once and unanswered, the 64 at their login's time-out. They
    // come in bursts of 100, each within the listener's backlog: a connect
    // beyond it is dropped by the kernel, silently on loopback, and never
    // reaches the server. Each burst is answered before the next comes, and
    // all 500 stay open together.
    constexpr int kBursts = 5;
    constexpr int kBurst = 100;
    std::vector<std::unique_ptr<Connections>> flood;
    int answered = 0;
    auto closed = [&] {
      int count = 0, bytes = 0;
      for (const auto& burst : flood) {
        int burstBytes = 0;
        count += burst->ClosedByServer(&burstBytes);
        bytes += burstBytes;
      }
      answered = bytes;
      return count;
    };
    std::uint32_t mostPending = 0;
    for (int b = 0; b < kBursts; ++b) {
      flood.push_back(std::make_unique<Connections>(port_, kBurst));
      ASSERT_EQ(flood.back()->Count(), kBurst);
      ASSERT_TRUE(flood.back()->AllConnected(30000));
      // The first 64 may time out meanwhile on a loaded machine: every
      // connection is either closed or pending.
      EXPECT_TRUE(PumpUntil([&] {
        const std::uint32_t pending = PendingCount();
        mostPending = std::max(mostPending, pending);
        return closed() + static_cast<int>(pending) == (b + 1) * kBurst;
      }, 30000)) << "burst " << b << ": " << closed() << " closed, " << PendingCount() << " pending";
    }
    EXPECT_LE(mostPending, kMaxPendingPlayers);
    EXPECT_GE(closed(), kBursts * kBurst - static_cast<int>(kMaxPendingPlayers)) << "refused beyond the cap";
    ExpectTrafficFlows();
    AdvanceClock(kLoginTimeoutMs + 500);
    EXPECT_TRUE(PumpUntil([&] { return closed() == kBursts * kBurst && PendingCount() == 0; }, 15000));
    EXPECT_EQ(answered, 0);
  }
  ExpectTrafficFlows();
  {
    // Each does something and goes: logs in and closes, logs in and resets,
    // sends what is no login, breaks off a login, resets at once. None of
    // them stays.
    const Bytes garbage = BodyWriter().U16(0x4611).U32(5).U8(0).bytes;
    for (int wave = 0; wave < 10; ++wave) {
      Connections flood(port_, 50);
      ASSERT_TRUE(flood.AllConnected(15000));
      for (int i = 0; i < flood.Count(); ++i) {
        const std::u16string name = u"Flood" + std::u16string(1, static_cast<char16_t>(u'A' + wave)) +
                                    std::u16string(1, static_cast<char16_t>(u'A' + i));
        switch (i % 5) {
          case 0: flood.Send(i, Framed(kDriverLogin, LoginBody(name))); break;
          case 1:
            flood.Send(i, Framed(kDispatcherLogin, LoginBody(name)));
            flood.Reset(i);
            break;
          case 2: flood.Send(i, garbage); break;
          case 3: flood.Send(i, Bytes{0x00, 0x46, 0x20}); break;
          default: flood.Reset(i); break;
        }
      }
      Pump();
    }
    EXPECT_TRUE(PumpUntil([&] { return PendingCount() == 0 && ActiveCount() == active; }, 15000))
        << PendingCount() << " pending, " << ActiveCount() << " active";
  }
  ExpectTrafficFlows();
  EXPECT_NE(LoggedIn(kDispatcherLogin, u"AfterFlood"), nullptr);
}

}  // namespace
