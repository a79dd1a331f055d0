// What a stranger's server may send a dispatcher client, on the sample
// route: the server's own messages (the startup data of a dispatcher, the
// single states, the login reply and the refusals), written by this
// program's server in the same process, then cut short, lengthened and
// mutated at random with a fixed seed, and handed to the client one by one
// through DspHandleServerFrame in each of the client's sync states. Nothing
// may crash (the sanitizer build runs this too), and the client must still
// take the genuine messages afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dispatch/route_setting_engine.h"
#include "dispatch/route_settings.h"
#include "dispatch/session_state.h"
#include "dispatch/train_events.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "net/dispatcher_client.h"
#include "net/event_messages.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/players.h"
#include "net/route_setting_messages.h"
#include "net/session_messages.h"
#include "net/signal_messages.h"
#include "net/startup_data.h"
#include "net/train_messages.h"
#include "net/wire_format.h"
#include "platform/little_endian.h"
#include "route/signals/signal_units.h"
#include "route/track/track_nodes.h"
#include "route/track_fixture.h"
#include "support/fake_console.h"
#include "support/sample_session.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kOurSocket = 21;

TrackPosition On(std::uint32_t node, float offset) { return testfixture::PositionOnNode(node, offset, 0); }

// What the server has queued, as it would go out on the socket; the queue is emptied.
std::vector<Bytes> TakeSendQueue() {
  std::vector<Bytes> frames;
  for (const NetPackage* p = SendQueue; p != nullptr; p = p->next)
    frames.emplace_back(p->payload.data, p->payload.data + p->payload.capacity);
  FreeNetQueues();
  return frames;
}

Bytes U16Bytes(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

class HostileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SampleInstallationPresent()) GTEST_SKIP() << "sample installation absent";
    ASSERT_TRUE(OpenSampleLine());
    loaded_ = true;
    ServerMessages();
  }

  void TearDown() override {
    if (!loaded_) return;
    serverOn = 0;
    DspDisconnect();
    dispatcherAdmitted = 0;
    syncState = 0;
    controlRight = 0;
    console_.RunPosted();
    CloseSampleLine();
  }

  // The server's world and what it sends a dispatcher of it.
  void ServerMessages() {
    serverOn = 1;
    MultTrain* express =
        AddTrainFromConsist(u"Sample Express", kTrainTraffic, kServicePassenger, kTrainPowered, 7, u"");
    MultTrain* goods = AddTrainFromConsist(u"Sample Goods", kTrainStatic, kServicePassenger, kTrainPowered, 8, u"");
    ASSERT_NE(express, nullptr);
    ASSERT_NE(goods, nullptr);
    ASSERT_TRUE(TrainPlaceAtReset(*express, On(2, 100)));
    ASSERT_TRUE(TrainPutOnTrack(*express));
    ASSERT_TRUE(TrainPlaceAtReset(*goods, On(5, 100)));
    ASSERT_TRUE(TrainPutOnTrack(*goods));
    express->name = u"Express";
    MultRouteSetting* setting = SampleRouteSetting(2, express);
    ASSERT_NE(setting, nullptr);
    std::u16string error;
    ASSERT_TRUE(SetTrainRoute(setting, express->id, error, true, false));
    RegisterEvent(0, 43200, express->id, express->number, 0, false, 2, 25.0f, 20.0f);
    FreeNetQueues();

    Player* us = NewPlayerInList(activePlayers);
    SetPlayerName(*us, u"Disp");
    us->kind = kPlayerKindDispatcher;
    us->socket = us->id = kOurSocket;
    us->loggedIn = us->inGame = 1;
    us->flags |= kPlayerTrainOpsAllowed;
    SendStartupData(*us);
    SendTrainProperties(*express);
    SendTrainRunStop(express->id, 1);
    SendTrainDirection(express->id, 1);
    SendTrainSpeedParams(*express, 0);
    SendTrainPathState(*express, kOurSocket);
    SendTrainIdChange(goods->id, goods->id + 100, kOurSocket);
    SendTrainSplit(goods->id, 1, goods->id + 200, 1, 0);
    SendTrainCouple(express->id, goods->id, 1, 0, 0);
    SendTrainRemoved(*goods, 1);
    SendNewTrainAck(kOurSocket, 0xFF000001u, true, 77);
    for (std::uint32_t i = 0; i < trackNodes.size(); ++i) {
      if (trackNodes[i].type == kNodeJunction) {
        SendJunctionState(&trackNodes[i], 0);
        break;
      }
    }
    if (!signalUnits.empty()) SendSignalUnitState(&signalUnits[0], kOurSocket);
    SendRouteSettingResult(setting, 0xFF000001u, kOurSocket, true, u"");
    SendRouteSettingResult(nullptr, 0xFF000002u, kOurSocket, false, u"refused");
    SendRouteSettingState(*setting);
    SendRouteSetting(*setting, kOurSocket, 0, true);
    SendPauseState(true, kOurSocket);
    genuine_ = TakeSendQueue();
    ASSERT_GT(genuine_.size(), 20u);

    ByteBuffer reply;
    WireWriter writer(reply);
    WriteLoginReply(writer, MakeRouteSeasonText(), CurrentRouteInfo());
    writer.Finish();
    loginReply_ = Bytes(reply.data, reply.data + reply.capacity);
    serverOn = 0;
    RemovePlayers(activePlayers);
  }

  // The client's role in one of its states: 0 the login sent, 2 waiting
  // for the admission, 5 the startup data complete.
  static void ClientIn(std::uint32_t state) {
    clientMode = 1;
    syncState = state;
    dispatcherAdmitted = state >= 4 ? 1 : 0;
  }

  void Feed(const Bytes& frame) {
    DspHandleServerFrame(frame);
    console_.RunPosted();
  }

  testsupport::FakeConsole console_;
  bool loaded_ = false;
  std::vector<Bytes> genuine_;
  Bytes loginReply_;
};

// Every message cut at every length, and with its length field wrong.
TEST_F(HostileServer, ShortAndMisframedMessagesEndTheConnection) {
  for (std::uint32_t state : {0u, 2u, 5u}) {
    std::vector<Bytes> all = genuine_;
    all.push_back(loginReply_);
    for (const Bytes& frame : all) {
      for (std::size_t cut = 0; cut < frame.size(); ++cut) {
        ClientIn(state);
        Feed(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_EQ(clientMode.load(), 0) << "cut at " << cut << " of a 0x" << std::hex << frame[0] + frame[1] * 256;
      }
      if (frame.size() < 6 || frame == loginReply_) continue;
      for (std::uint32_t length : {0u, 5u, 6u, 7u, static_cast<std::uint32_t>(frame.size() - 1),
                                   static_cast<std::uint32_t>(frame.size() + 1), 20480001u, 0xFFFFFFFFu}) {
        if (length == frame.size()) continue;
        ClientIn(state);
        Bytes wrong = frame;
        platform::PutU32(wrong.data() + 2, length);
        Feed(wrong);
        // In state 0 a 0x4600 is the unframed login reply, which has no length.
        if (state != 0 || wrong[0] != 0x00 || wrong[1] != 0x46) {
          EXPECT_EQ(clientMode.load(), 0) << "length " << length << " of a 0x" << std::hex << frame[0] + frame[1] * 256;
        }
      }
    }
  }
}

// Random mutations of the genuine messages: bytes flipped, words set to
// extreme values, pieces cut out or doubled, in each sync state.
TEST_F(HostileServer, MutatedMessagesNeverCrashTheClient) {
  std::mt19937 random(20261219);
  std::vector<Bytes> seeds = genuine_;
  seeds.push_back(loginReply_);
  for (std::uint16_t type : {0x4701, 0x4702, 0x4704, 0x4705}) seeds.push_back(U16Bytes(type));
  seeds.push_back({0x03, 0x47, 0x06, 0x00, 0x00, 0x00});
  seeds.push_back({0x00, 0x46, 0x06, 0x00, 0x00, 0x00});
  seeds.push_back({0x08, 0x46, 0x06, 0x00, 0x00, 0x00});
  const std::uint32_t extremes[] = {
      0,           1,     0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0x7FC00000u /* NaN */, 0x7F800000u /* inf */,
      0xFF7FFFFFu, 65535, 20480000};
  const std::uint32_t states[] = {0, 2, 5, 5, 5};
  for (int round = 0; round < 20000; ++round) {
    Bytes frame = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !frame.empty(); ++e) {
      // The type and length stay as they were more often than not: the body is the interesting part.
      const std::size_t from = frame.size() > 6 && random() % 4 != 0 ? 6 : 0;
      const std::size_t at = from + random() % (frame.size() - from);
      switch (random() % 5) {
        case 0:
          frame[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
          break;
        case 1:
          frame[at] = static_cast<std::uint8_t>(random());
          break;
        case 2:
          if (at + 4 <= frame.size()) platform::PutU32(frame.data() + at, extremes[random() % std::size(extremes)]);
          break;
        case 3:
          frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(at),
                      frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), at + 1 + random() % 8)));
          break;
        default: {
          const Bytes piece(
              frame.begin() + static_cast<std::ptrdiff_t>(at),
              frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), at + 1 + random() % 16)));
          frame.insert(frame.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
          break;
        }
      }
    }
    // Mostly a consistent length field, so that the body's readers are reached.
    if (frame.size() >= 6 && random() % 3 != 0 && frame[1] != 0x47)
      platform::PutU32(frame.data() + 2, static_cast<std::uint32_t>(frame.size()));
    ClientIn(states[random() % std::size(states)]);
    Feed(frame);
  }

  // The client still takes its server's genuine messages.
  ClientIn(5);
  console_.boxes.clear();
  for (const Bytes& frame : genuine_) Feed(frame);
  EXPECT_EQ(clientMode.load(), 1);
}

// The genuine login reply and refusals move the client through its states.
TEST_F(HostileServer, TheGenuineLoginReplyAndRefusals) {
  ClientIn(0);
  Feed(loginReply_);
  EXPECT_EQ(syncState.load(), 2u);
  EXPECT_EQ(clientMode.load(), 1);
  Feed(U16Bytes(0x4701));
  EXPECT_EQ(clientMode.load(), 0);
  ASSERT_FALSE(console_.logLines.empty());
  EXPECT_EQ(console_.logLines.back(), u"Failed to log in: nickname busy");
}

}  // namespace
