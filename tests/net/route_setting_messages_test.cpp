// The route-setting messages: bytes of every builder with a read back, how a
// received setting finds its train route, train and path or is refused, the
// two ways a state update applies, and the builders' addressing.
#include "net/route_setting_messages.h"

#include <gtest/gtest.h>

#include "dispatch/route_settings.h"
#include "dispatch/trains.h"
#include "message_test_support.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/wire_format.h"
#include "route/data/route_data.h"

namespace {

using namespace msgtest;

// Route data of two routes: 1 at the station "Озёрная" from A (tile 5, -2)
// to B, with two paths, and 7 without a station from C (tile 0, 0); and the
// train 21.
class RouteSettingMessagesTest : public MessageTest {
 protected:
  // Starts from empty route data so that the lookups cannot find anything left by another test.
  // The points, routes and paths then go into the global lists.
  void SetUp() override {
    MessageTest::SetUp();
    ClearRouteData();
    QELRouteStation* station = GetRouteStation(u"Озёрная");
    a = Point(station, 5, -2);
    b = Point(station, 5, -1);
    QELRoutePoint* c = Point(nullptr, 0, 0);
    route1 = Route(1, a, b, station);
    route7 = Route(7, c, a, nullptr);
    // This path of route 7 comes before the two of route 1, so a number counted over all paths
    // would be off by one: path2 must go out as 2, its place within its own route, not as 3.
    Path(route7);
    path1 = Path(route1);
    path2 = Path(route1);
    train.id = 21;
    trainList = &train;
  }
  void TearDown() override {
    // trainList points into the fixture, so it is cleared before the train is destroyed with it.
    trainList = nullptr;
    ClearRouteData();
    MessageTest::TearDown();
  }

  static QELRoutePoint* Point(QELRouteStation* station, std::int16_t tileX, std::int16_t tileZ) {
    QELRoutePoint* point = NewRoutePoint(routePoints, true);
    point->station = station;
    point->point1.position.tileX = tileX;
    point->point1.position.tileZ = tileZ;
    return point;
  }
  static QELTrainRoute* Route(std::uint32_t id, QELRoutePoint* start, QELRoutePoint* end, QELRouteStation* station) {
    QELTrainRoute* route = NewTrainRoute(trainRoutes, true);
    route->id = id;
    route->start = start;
    route->end = end;
    route->station = station;
    return route;
  }
  static QELTrainRoutePath* Path(QELTrainRoute* route) {
    QELTrainRoutePath* path = NewTrainRoutePath(trainRoutePaths, true);
    path->route = route;
    return path;
  }

  // holdNext is left at its default, which the expected bytes show as 0 between two flags that are
  // 1, so a shifted flag would be noticed. from and to are b and a because reversed is 1.
  MultRouteSetting Setting() {
    MultRouteSetting setting;
    setting.id = 3;
    setting.train = &train;
    setting.route = route1;
    setting.reversed = 1;
    setting.from = b;
    setting.to = a;
    setting.tailLeads = 1;
    setting.approachDistance = 250.5f;
    setting.priority = -2;
    setting.state = kRouteSettingSet;
    setting.path = path2;
    setting.pointsSet = 4;
    return setting;
  }

  // The body of a 0x450B naming route id, station and tile, train, path and state.
  static Bytes SettingBody(std::uint32_t routeId, std::u16string_view station, std::int16_t tileX,
                           std::uint32_t trainId, std::uint16_t pathNumber, std::uint8_t state) {
    // The fields that the cases do not vary are fixed: setting id 3, tile z -2, not reversed,
    // approach distance 10, priority 5 and no points set.
    Le le;
    le.u32(3).u32(trainId).u32(routeId).u16(static_cast<std::uint16_t>(station.size()));
    // An empty station is a bare length of 0; the terminating zero follows only a text that has
    // characters.
    if (!station.empty()) le.units(station).u16(0);
    return le.i16(tileX).i16(-2).u8(0).u8(1).u8(0).f32(10).i32(5).u8(state).u16(pathNumber).u16(0);
  }

  QELRoutePoint* a = nullptr;
  QELRoutePoint* b = nullptr;
  QELTrainRoute* route1 = nullptr;
  QELTrainRoute* route7 = nullptr;
  QELTrainRoutePath* path1 = nullptr;
  QELTrainRoutePath* path2 = nullptr;
  MultTrain train;
};

TEST_F(RouteSettingMessagesTest, BuildersByteForByte) {
  const MultRouteSetting setting = Setting();
  MultRouteSetting withoutStation = Setting();
  withoutStation.route = route7;
  withoutStation.path = nullptr;
  // The length in a header counts its own 6 bytes. For the first setting that is 6, then 12 for
  // three ids, 2 + 14 + 2 for the station, 4 for the tile, 3 flags, 8 for distance and priority, 1
  // for the state and 4 for path number and points: 56. Without a station 16 bytes fall away,
  // which leaves 40. The tile written is that of the route's start, 5:-2, although the reversed
  // setting runs from b at 5:-1.
  CheckBuilderCases({
      {"setting", MsgRouteSetting, [&](WireWriter& w) { WriteRouteSetting(setting, w); },
       Le().header(0x450B, 56).u32(3).u32(21).u32(1).u16(7).units(u"Озёрная").u16(0).i16(5).i16(-2).u8(1).u8(0).u8(1)
           .f32(250.5f).i32(-2).u8(1).u16(2).u16(4),
       [&](WireReader& body) {
         MultRouteSetting read;
         // Starts as a text so that the empty result proves the reader clears it.
         std::u16string error = u"x";
         EXPECT_TRUE(ReadRouteSetting(read, body, error));
         EXPECT_EQ(error, u"");
         EXPECT_EQ(read.id, 3u);
         EXPECT_EQ(read.train, &train);
         EXPECT_EQ(read.route, route1);
         EXPECT_EQ(read.reversed, 1);
         EXPECT_EQ(read.holdNext, 0);
         EXPECT_EQ(read.tailLeads, 1);
         EXPECT_EQ(read.approachDistance, 250.5f);
         EXPECT_EQ(read.priority, -2);
         EXPECT_EQ(read.state, kRouteSettingSet);
         EXPECT_EQ(read.path, path2);
         EXPECT_EQ(read.pointsSet, 4);
         EXPECT_EQ(read.from, b);  // reversed: from the end point
         EXPECT_EQ(read.to, a);
       }},
      {"setting of a route without a station", MsgRouteSetting,
       [&](WireWriter& w) { WriteRouteSetting(withoutStation, w); },
       Le().header(0x450B, 40).u32(3).u32(21).u32(7).u16(0).i16(0).i16(0).u8(1).u8(0).u8(1).f32(250.5f).i32(-2).u8(1)
           .u16(0).u16(4),
       {}},
      {"delete", MsgRouteSettingDelete, [](WireWriter& w) { WriteRouteSettingDelete(w, 3); },
       Le().header(0x450D, 10).u32(3),
       [](WireReader& body) {
         std::uint32_t id = 0;
         EXPECT_TRUE(ReadRouteSettingDelete(body, id));
         EXPECT_EQ(id, 3u);
       }},
      {"result accepted", MsgRouteSettingResult,
       [&](WireWriter& w) { WriteRouteSettingResult(w, &setting, 0xFF000001, true, u""); },
       Le().header(0x450C, 17).u32(0xFF000001).u32(3).u8(1).u16(0),
       [](WireReader& body) {
         RouteSettingResultMsg read;
         EXPECT_TRUE(ReadRouteSettingResult(body, read));
         EXPECT_EQ(read.requesterId, 0xFF000001u);
         EXPECT_EQ(read.serverId, 3u);
         EXPECT_EQ(read.ok, 1);
         EXPECT_TRUE(read.text.empty());
       }},
      {"result refused", MsgRouteSettingResult,
       [](WireWriter& w) { WriteRouteSettingResult(w, nullptr, 0xFF000001, false, u"Путь занят"); },
       Le().header(0x450C, 39).u32(0xFF000001).u32(0).u8(0).u16(10).units(u"Путь занят").u16(0),
       [](WireReader& body) {
         // A refusal is written with a null setting, which becomes server id 0; the requester's
         // own id still tells it which request failed.
         RouteSettingResultMsg read;
         EXPECT_TRUE(ReadRouteSettingResult(body, read));
         EXPECT_EQ(read.serverId, 0u);
         EXPECT_EQ(read.text, u"Путь занят");
       }},
      {"state", MsgRouteSettingState, [&](WireWriter& w) { WriteRouteSettingState(w, setting); },
       Le().header(0x450E, 23).u32(3).u8(1).u16(2).i32(-2).f32(250.5f).u16(4),
       [](WireReader& body) {
         // Here the priority comes before the approach distance, the other way round than in the
         // setting message.
         RouteSettingStateMsg read;
         EXPECT_TRUE(ReadRouteSettingState(body, read));
         EXPECT_EQ(read.id, 3u);
         EXPECT_EQ(read.state, kRouteSettingSet);
         EXPECT_EQ(read.pathNumber, 2);
         EXPECT_EQ(read.priority, -2);
         EXPECT_EQ(read.approachDistance, 250.5f);
         EXPECT_EQ(read.pointsSet, 4);
       }},
  });
}

TEST_F(RouteSettingMessagesTest, ReceivedSettingIsRefusedWhenItsRouteOrTrainIsMissing) {
  struct Case {
    const char* name;
    Bytes body;
    std::uint8_t state;
    std::u16string error;
    bool hasRoute, hasPath;
  };
  // The station is matched without regard to case, as the first row spells it in lower case. Route
  // id, station and start tile must all fit, or the setting is refused. Route 1 has two paths, so
  // path number 3 finds nothing, and 0 names none; set and occupied then fall back to waiting,
  // while partly set is kept.
  const Case cases[] = {
      {"found", SettingBody(1, u"озёрная", 5, 21, 1, kRouteSettingSet), kRouteSettingSet, u"", true, true},
      {"another station", SettingBody(1, u"Другая", 5, 21, 1, kRouteSettingSet), kRouteSettingRefused,
       u"Не найден маршрут ID 1, станция Другая, участок 5:-2", false, false},
      {"start on another tile", SettingBody(1, u"Озёрная", 6, 21, 1, kRouteSettingSet), kRouteSettingRefused,
       u"Не найден маршрут ID 1, станция Озёрная, участок 6:-2", false, false},
      // A route without a station is named with an empty station in the text.
      {"no such route", SettingBody(9, u"", 5, 21, 0, kRouteSettingWaiting), kRouteSettingRefused,
       u"Не найден маршрут ID 9, станция , участок 5:-2", false, false},
      {"no such train", SettingBody(1, u"Озёрная", 5, 99, 1, kRouteSettingWaiting), kRouteSettingRefused,
       u"Не найден поезд ID 99", true, true},
      {"set without its path waits", SettingBody(1, u"Озёрная", 5, 21, 3, kRouteSettingSet), kRouteSettingWaiting,
       u"", true, false},
      {"occupied without its path waits", SettingBody(1, u"Озёрная", 5, 21, 0, kRouteSettingOccupied),
       kRouteSettingWaiting, u"", true, false},
      {"partly set keeps its state", SettingBody(1, u"Озёрная", 5, 21, 0, kRouteSettingPartlySet),
       kRouteSettingPartlySet, u"", true, false},
  };
  for (const Case& c : cases) {
    WireReader reader = ReaderOf(c.body);
    MultRouteSetting read;
    std::u16string error;
    // Refusals do not show in the result: the read returns true for each of these bodies and
    // reports the refusal through the state and the error text.
    EXPECT_TRUE(ReadRouteSetting(read, reader, error)) << c.name;
    EXPECT_EQ(read.state, c.state) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(read.route != nullptr, c.hasRoute) << c.name;
    // A missing train does not stop the route and path from being resolved, so that refused
    // setting still has both.
    EXPECT_EQ(read.path != nullptr, c.hasPath) << c.name;
    EXPECT_EQ(read.from != nullptr, c.hasRoute) << c.name;
    if (c.hasRoute) {
      EXPECT_EQ(read.from, a) << c.name;  // not reversed
    }
  }
}

TEST_F(RouteSettingMessagesTest, UpdateByTheServerTakesOnlyThePriority) {
  MultRouteSetting setting = Setting();
  // In order: id, state, path number, priority, approach distance, points set. Apart from the id,
  // each value differs from the one in Setting(), so that a field copied by mistake shows.
  RouteSettingStateMsg update{3, kRouteSettingOccupied, 1, 9, 1.0f, 7};
  ReadRouteSettingUpdate(setting, update, false);
  EXPECT_EQ(setting.priority, 9);
  EXPECT_EQ(setting.state, kRouteSettingSet);
  EXPECT_EQ(setting.path, path2);
  EXPECT_EQ(setting.approachDistance, 250.5f);
  EXPECT_EQ(setting.pointsSet, 4);

  // With true the rest is taken too. The path number is looked up in the setting's own route, so 1
  // replaces path2 by path1.
  ReadRouteSettingUpdate(setting, update, true);
  EXPECT_EQ(setting.state, kRouteSettingOccupied);
  EXPECT_EQ(setting.path, path1);
  EXPECT_EQ(setting.approachDistance, 1.0f);
  EXPECT_EQ(setting.pointsSet, 7);
  // Number 0 takes the path away instead of leaving the last one.
  update.pathNumber = 0;
  ReadRouteSettingUpdate(setting, update, true);
  EXPECT_EQ(setting.path, nullptr);
}

TEST_F(RouteSettingMessagesTest, Addressing) {
  // The second argument of SendRouteSetting names one socket and wins over the third, which names
  // a socket to leave out; with both 0 the server addresses the message by kind 1. In the client
  // role the same call goes to socket 0, and so does the state.
  const MultRouteSetting setting = Setting();
  // None of them wakes the network thread.
  CheckAddressCases(
      {
          {"to one", [&] { SendRouteSetting(setting, 5, 6, false); }, Role::kServer, MsgRouteSetting, AddrSocket, 5, 0},
          {"all but", [&] { SendRouteSetting(setting, 0, 6, false); }, Role::kServer, MsgRouteSetting, AddrAllBut, 6,
           0},
          {"dispatchers", [&] { SendRouteSetting(setting, 0, 0, false); }, Role::kServer, MsgRouteSetting, AddrKind, 1,
           0},
          {"deleted", [&] { SendRouteSetting(setting, 0, 0, true); }, Role::kServer, MsgRouteSettingDelete, AddrKind,
           1, 0},
          {"request of a client", [&] { SendRouteSetting(setting, 0, 0, false); }, Role::kClient, MsgRouteSetting,
           AddrSocket, 0, 0},
          {"result", [&] { SendRouteSettingResult(&setting, 1, 8, true, u""); }, Role::kServer,
           MsgRouteSettingResult, AddrSocket, 8, 0},
          {"state", [&] { SendRouteSettingState(setting); }, Role::kServer, MsgRouteSettingState, AddrKind, 1, 0},
          {"state of a client", [&] { SendRouteSettingState(setting); }, Role::kClient, MsgRouteSettingState,
           AddrSocket, 0, 0},
      },
      wakes);
}

}  // namespace
