// The list of route settings: where a new setting goes, its id on the server
// and on a dispatcher client, the lookups by train and station, and a
// dispatcher client's blocking round trips to its server (accepted with and
// without the server's copy, refused, unanswered, and cut short when the
// connection ends), for adding and for removing.
#include "dispatch/route_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dispatch/net_receive_link.h"
#include "dispatch/route_setting_net_link.h"
#include "dispatch/session_state.h"
#include "dispatch/trains.h"
#include "platform/tick.h"
#include "route/data/route_data.h"

namespace {

std::uint32_t now = 0;
std::uint32_t FakeNow() { return now; }

// What the settings send, one line each ("Setting 3" or "Delete 3").
class RecordingRouteSettingNet final : public RouteSettingNetLink {
 public:
  RecordingRouteSettingNet() { SetRouteSettingNetLink(this); }
  ~RecordingRouteSettingNet() override { SetRouteSettingNetLink(nullptr); }
  void SendRouteSetting(const MultRouteSetting& setting, std::uint32_t socket, std::uint32_t except,
                        bool deleted) override {
    sent.push_back((deleted ? "Delete " : "Setting ") + std::to_string(setting.id));
  }
  void SendRouteSettingState(const MultRouteSetting& setting) override {
    sent.push_back("State " + std::to_string(setting.id) + " " + std::to_string(setting.state));
  }
  std::vector<std::string> sent;
};

// The server on the other end of a dispatcher client: `answer` runs in the
// receiving round it is due; each wait on the client thread lasts its time.
class FakeServer final : public NetReceiveLink {
 public:
  FakeServer() { SetNetReceiveLink(this); }
  ~FakeServer() override { SetNetReceiveLink(nullptr); }
  void ProcessNetPackages() override {
    ++rounds;
    if (answer && rounds >= answerInRound) {
      auto work = std::move(answer);
      answer = nullptr;
      work();
    }
  }
  bool WaitOnClientThread(std::uint32_t ms) override {
    ++waits;
    if (!connected) return false;
    now += ms;
    return true;
  }
  std::function<void()> answer;
  int answerInRound = 1;
  int rounds = 0;
  int waits = 0;
  bool connected = true;
};

class RouteSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTickSource(&FakeNow);
    now = 1000;
    FreeRouteSettingList(routeSettings);
    for (std::uint32_t i = 0; i < 5; ++i) trains[i].id = i + 1;
  }
  void TearDown() override {
    FreeRouteSettingList(routeSettings);
    clientConnected = 0;
    platform::SetTickSource(nullptr);
  }
  MultRouteSetting* Setting(std::uint32_t train, std::int32_t priority, QELTrainRoute* route = nullptr) {
    auto* s = new MultRouteSetting;
    s->train = &trains[train - 1];
    s->priority = priority;
    s->route = route;
    return s;
  }
  // The list as "train:priority:id" from the head, with its back links checked.
  static std::string List() {
    std::string text;
    const MultRouteSetting* previous = nullptr;
    for (const MultRouteSetting* s = routeSettings; s != nullptr; s = s->next) {
      EXPECT_EQ(s->prev, previous);
      previous = s;
      text += std::to_string(s->train->id) + ":" + std::to_string(s->priority) + ":" + std::to_string(s->id) + " ";
    }
    return text;
  }

  MultTrain trains[5];
  RecordingRouteSettingNet net;
};

TEST_F(RouteSettingsTest, ANewSettingGoesBehindItsTrainsAndTheSettingsOfNoHigherPriority) {
  ASSERT_TRUE(AddRouteSetting(Setting(1, 0), false));
  ASSERT_TRUE(AddRouteSetting(Setting(2, 5), false));
  ASSERT_TRUE(AddRouteSetting(Setting(3, 5), false));
  EXPECT_EQ(List(), "1:0:1 2:5:2 3:5:3 ");
  struct Case {
    std::uint32_t train;
    std::int32_t priority;
    const char* list;
  };
  for (const Case& c : {Case{1, 1, "1:0:1 1:1:4 2:5:2 3:5:3 "}, Case{4, 5, "1:0:1 2:5:2 3:5:3 4:5:4 "},
                        Case{4, 0, "1:0:1 4:0:4 2:5:2 3:5:3 "}, Case{4, -1, "4:-1:4 1:0:1 2:5:2 3:5:3 "}}) {
    MultRouteSetting* s = Setting(c.train, c.priority);
    ASSERT_TRUE(AddRouteSetting(s, false));
    EXPECT_EQ(List(), c.list);
    EXPECT_TRUE(IsRouteSettingListed(s));
    DeleteRouteSetting(s, routeSettings);
  }
  EXPECT_EQ(net.sent, (std::vector<std::string>{"Setting 1", "Setting 2", "Setting 3", "Setting 4", "Setting 4",
                                                "Setting 4", "Setting 4"}));
  // Removed on the server: announced, then freed.
  ASSERT_TRUE(RemoveRouteSetting(routeSettings->next, false));
  EXPECT_EQ(List(), "1:0:1 3:5:3 ");
  EXPECT_EQ(net.sent.back(), "Delete 2");
  // Appended as a saved session keeps them.
  MultRouteSetting* saved = Setting(5, -9);
  saved->id = 77;
  AppendRouteSetting(saved, routeSettings);
  EXPECT_EQ(List(), "1:0:1 3:5:3 5:-9:77 ");
  EXPECT_EQ(FindRouteSetting(routeSettings, 77), saved);
}

TEST_F(RouteSettingsTest, LookupsByTrainAndByStation) {
  QELRouteStation north{u"North"}, south{u"South"};
  QELTrainRoute toNorth, toSouth;
  toNorth.station = &north;
  toSouth.station = &south;
  MultRouteSetting* a = Setting(1, 0, &toNorth);
  MultRouteSetting* b = Setting(2, 0, &toSouth);
  MultRouteSetting* c = Setting(1, 1, &toSouth);
  MultRouteSetting* d = Setting(1, 2, &toNorth);
  for (MultRouteSetting* s : {a, b, c, d}) AddRouteSetting(s, false);
  EXPECT_EQ(FindTrainRouteSetting(1, 0), a);
  EXPECT_EQ(FindTrainRouteSetting(1, 2), d);
  EXPECT_EQ(FindTrainRouteSetting(1, 3), nullptr);
  EXPECT_EQ(FindTrainRouteSetting(1, -1), d);
  EXPECT_EQ(FindTrainRouteSetting(9, -1), nullptr);
  EXPECT_EQ(NextTrainRouteSetting(a), c);
  EXPECT_EQ(PrevTrainRouteSetting(d), c);
  EXPECT_EQ(PrevTrainRouteSetting(a), nullptr);
  EXPECT_EQ(FindStationRouteSetting(&south, 0), b);
  EXPECT_EQ(FindStationRouteSetting(&south, -1), c);
  EXPECT_EQ(NextStationRouteSetting(a), d);
  EXPECT_EQ(NextStationRouteSetting(d), nullptr);
}

TEST_F(RouteSettingsTest, AClientsRequestIsListedUnderTheServersIdAndTakesTheServersCopy) {
  clientConnected = 1;
  FakeServer server;
  MultRouteSetting* known = Setting(2, 0);
  known->id = 40;
  ASSERT_TRUE(AddRouteSetting(known, true));  // a copy received from the server keeps its id
  EXPECT_TRUE(net.sent.empty());

  MultRouteSetting* request = Setting(1, 3);
  request->holdNext = 1;
  server.answerInRound = 2;
  server.answer = [&] {
    EXPECT_EQ(request->id, kClientRouteSettingIdBase);  // the list holds only server ids
    EXPECT_EQ(request->state, kRouteSettingAwaitingServer);
    EXPECT_FALSE(IsRouteSettingListed(request));
    // The server announces its copy, then answers.
    MultRouteSetting* copy = Setting(1, 3);
    copy->id = 41;
    copy->holdNext = 1;
    copy->pointsSet = 7;
    AddRouteSetting(copy, true);
    ApplyRouteSettingResult(kClientRouteSettingIdBase, 41, true);
  };
  ASSERT_TRUE(AddRouteSetting(request, false));
  EXPECT_EQ(net.sent, (std::vector<std::string>{"Setting " + std::to_string(kClientRouteSettingIdBase)}));
  EXPECT_EQ(server.waits, 1);
  EXPECT_EQ(List(), "2:0:40 1:3:41 ");
  EXPECT_TRUE(IsRouteSettingListed(request));  // the caller's record, the copy gone
  EXPECT_EQ(request->pointsSet, 7);
  EXPECT_EQ(pendingRouteSetting, nullptr);
}

TEST_F(RouteSettingsTest, AnAcceptedRequestWithoutACopyIsListedItself) {
  clientConnected = 1;
  FakeServer server;
  MultRouteSetting* request = Setting(1, 0);
  server.answer = [] { ApplyRouteSettingResult(kClientRouteSettingIdBase, 12, true); };
  ASSERT_TRUE(AddRouteSetting(request, false));
  EXPECT_EQ(List(), "1:0:12 ");
  EXPECT_EQ(request->state, kRouteSettingWaiting);
}

TEST_F(RouteSettingsTest, ARefusedOrUnansweredRequestStaysUnlisted) {
  clientConnected = 1;
  FakeServer server;
  MultRouteSetting* listed = Setting(2, 0);
  listed->id = 5;
  AddRouteSetting(listed, true);

  MultRouteSetting refused;
  refused.train = &trains[0];
  server.answer = [] { ApplyRouteSettingResult(kClientRouteSettingIdBase, 0, false); };
  EXPECT_FALSE(AddRouteSetting(&refused, false));
  EXPECT_EQ(refused.state, kRouteSettingRefused);
  EXPECT_EQ(List(), "2:0:5 ");
  EXPECT_EQ(pendingRouteSetting, nullptr);

  // Unanswered: a second at a time, for 25 s.
  MultRouteSetting unanswered;
  unanswered.train = &trains[0];
  const std::uint32_t start = now;
  EXPECT_FALSE(AddRouteSetting(&unanswered, false));
  EXPECT_EQ(unanswered.state, kRouteSettingAwaitingServer);
  EXPECT_EQ(now - start, kRouteSettingAddWaitMs);
  EXPECT_EQ(List(), "2:0:5 ");

  // With the connection gone the wait ends at once.
  server.connected = false;
  server.waits = 0;
  MultRouteSetting cut;
  cut.train = &trains[0];
  EXPECT_FALSE(AddRouteSetting(&cut, false));
  EXPECT_EQ(server.waits, 1);
  EXPECT_EQ(pendingRouteSetting, nullptr);
}

TEST_F(RouteSettingsTest, AClientsRemovalWaitsForTheServersDeletion) {
  clientConnected = 1;
  FakeServer server;
  MultRouteSetting* a = Setting(1, 0);
  a->id = 3;
  a->state = kRouteSettingSet;
  AddRouteSetting(a, true);
  MultRouteSetting* b = Setting(2, 0);
  b->id = 4;
  AddRouteSetting(b, true);

  server.answer = [] { ApplyRouteSettingDelete(3); };
  EXPECT_TRUE(RemoveRouteSetting(a, false));
  EXPECT_EQ(List(), "2:0:4 ");
  EXPECT_EQ(net.sent.back(), "Delete 3");

  // Not removed within 15 s: it stays with its state.
  b->state = kRouteSettingOccupied;
  const std::uint32_t start = now;
  EXPECT_FALSE(RemoveRouteSetting(b, false));
  EXPECT_EQ(now - start, kRouteSettingRemoveWaitMs);
  EXPECT_EQ(b->state, kRouteSettingOccupied);
  EXPECT_EQ(List(), "2:0:4 ");
  EXPECT_EQ(pendingRouteSetting, nullptr);
  // A result for the id of a listed setting whose removal waits is no answer to it.
  server.answer = [] { ApplyRouteSettingResult(4, 4, true); };
  server.connected = false;
  EXPECT_FALSE(RemoveRouteSetting(b, false));
  EXPECT_EQ(b->state, kRouteSettingOccupied);
}

}  // namespace
