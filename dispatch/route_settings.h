// MultRouteSetting: a train route of the route data set for a train, an
// element of the session's list of route settings in processing order.
#pragma once

#include <cstdint>

struct QELRoutePoint;
struct QELTrainRoute;
struct QELTrainRoutePath;
struct MultTrain;

// States of a route setting.
inline constexpr std::uint8_t kRouteSettingWaiting = 0;
inline constexpr std::uint8_t kRouteSettingSet = 1;
inline constexpr std::uint8_t kRouteSettingPartlySet = 2;
inline constexpr std::uint8_t kRouteSettingOccupied = 3;
inline constexpr std::uint8_t kRouteSettingPassed = 4;
inline constexpr std::uint8_t kRouteSettingAwaitingServer = 254;
inline constexpr std::uint8_t kRouteSettingRefused = 255;

struct MultRouteSetting {
  QELRoutePoint* from = nullptr;     // where the train enters: the route's start point, its end point when reversed
  QELRoutePoint* to = nullptr;       // the destination
  QELTrainRoute* route = nullptr;
  std::uint8_t reversed = 0;         // run from the route's end point to its start point
  std::uint8_t holdNext = 0;         // while it is the train's nearest earlier setting, the later ones wait
  std::uint8_t tailLeads = 0;        // the train runs the route tail first
  float approachDistance = 0;        // metres to the route point found when assembled; never changed
  MultTrain* train = nullptr;
  std::int32_t priority = 0;         // smaller first
  std::uint8_t state = kRouteSettingWaiting;
  std::uint32_t id = 0;              // unique among the listed settings
  QELTrainRoutePath* path = nullptr; // the path set; null while waiting
  std::uint16_t pointsSet = 0;       // junction points of the path set so far
  MultRouteSetting* next = nullptr;
  MultRouteSetting* prev = nullptr;
};
