// MultRouteSetting: a train route of the route data set for a train, an
// element of the session's list of route settings in processing order; the
// list's operations, the adding and removing of settings (on a dispatcher
// client a blocking round trip to the server), and the lookups by id,
// train and station. The engine that sets them is route_setting_engine.h.
// Everything here runs on the GUI thread.
#pragma once

#include <cstdint>

struct QELRoutePoint;
struct QELRouteStation;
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

// Ids: the server's count from 1, a dispatcher client's own requests from here.
inline constexpr std::uint32_t kServerRouteSettingIdBase = 1;
inline constexpr std::uint32_t kClientRouteSettingIdBase = 0xFF000001u;

// How long a dispatcher client waits for its server's answer.
inline constexpr std::uint32_t kRouteSettingAddWaitMs = 25000;
inline constexpr std::uint32_t kRouteSettingRemoveWaitMs = 15000;
inline constexpr std::uint32_t kRouteSettingWaitStepMs = 1000;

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

// The session's settings (owned; made with new), and a dispatcher client's
// one request or removal whose answer it awaits.
extern MultRouteSetting* routeSettings;
extern MultRouteSetting* pendingRouteSetting;

// Lists a new setting (made with new; the list owns it once listed): on the
// server with a new id, announced to the dispatchers; a setting received from
// the server (fromServer) keeps its id. A dispatcher client's own request
// goes to the server and waits for the answer (25 s at most, and no longer
// than the connection lasts); accepted, the caller's record is the one
// listed under the server's id; refused (state 255) or unanswered (254) it
// stays unlisted and the result is false.
bool AddRouteSetting(MultRouteSetting* setting, bool fromServer);
// Right after `after`, or at the head when it is null.
void InsertRouteSetting(MultRouteSetting* setting, MultRouteSetting*& list, MultRouteSetting* after);
// Takes the setting out of the list, clears its links and returns the next.
MultRouteSetting* UnlinkRouteSetting(MultRouteSetting* setting, MultRouteSetting*& list);
// Unlinks and frees; returns the next.
MultRouteSetting* DeleteRouteSetting(MultRouteSetting* setting, MultRouteSetting*& list);
void AppendRouteSetting(MultRouteSetting* setting, MultRouteSetting*& list);
// Drops a listed setting: the server announces it; a dispatcher client asks
// its server first (15 s at most) and keeps the setting with its old state
// when the server does not remove it (false).
bool RemoveRouteSetting(MultRouteSetting* setting, bool fromServer);
// Frees every setting of the list and leaves it empty (the session's close).
void FreeRouteSettingList(MultRouteSetting*& list);

MultRouteSetting* FindRouteSetting(MultRouteSetting* list, std::uint32_t id);
// The n-th (from 0) listed setting of the train, the last one for n < 0.
MultRouteSetting* FindTrainRouteSetting(std::uint32_t trainId, std::int32_t n);
// The same over the settings whose route belongs to the station.
MultRouteSetting* FindStationRouteSetting(const QELRouteStation* station, std::int32_t n);
MultRouteSetting* PrevTrainRouteSetting(const MultRouteSetting* setting);
MultRouteSetting* NextTrainRouteSetting(const MultRouteSetting* setting);
MultRouteSetting* NextStationRouteSetting(const MultRouteSetting* setting);
bool IsRouteSettingListed(const MultRouteSetting* setting);

// A dispatcher client's side of its server's answers, for the handler of
// received messages. 0x450C for the pending request (requesterId): accepted,
// the request takes the server's id and state 0 and pendingRouteSetting
// becomes the listed copy with that id (the server announces the setting
// before it answers), null when none is listed; refused, state 255. Nothing
// for another id.
void ApplyRouteSettingResult(std::uint32_t requesterId, std::uint32_t serverId, bool ok);
// 0x450D: the pending removal of that id is done (pendingRouteSetting
// cleared), then the listed setting with the id, if any, is removed.
void ApplyRouteSettingDelete(std::uint32_t id);
