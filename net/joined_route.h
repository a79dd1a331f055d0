// The route a dispatcher client joins: the route block of the server's login
// reply checked against the local installation (the catalogue entry with the
// server's route id, and its track database's node and item counts), and
// the start dialog's choice of route, season and weather that it makes.
#pragma once

#include <cstdint>

struct RouteDescr;
struct RouteInfoMsg;

// What the login reply chose, for the start dialog's boxes and LoadRoute.
struct JoinedRoute {
  std::int32_t routeIndex = -1;  // in the route catalogue; -1 none
  std::uint8_t season = 0;
  std::uint8_t weather = 0;
};
extern JoinedRoute joinedRoute;

// GUI thread (CheckRouteInfo). The season and weather are taken in any case;
// false, after its line in the log, when the route id is empty, names no
// catalogue entry, or its .tdb counts differ from the server's.
bool CheckRouteInfo(const RouteInfoMsg& info);

// The entry's .tdb (the MSTS folder + "ROUTES\" + its folder + "\" + its
// "filename" value + ".tdb") holds nodes track nodes and items track items
// by the counts of its "tracknodes" and "tritemtable" blocks (0 for a block
// it lacks). A mismatch is logged, one line per count; false also when the
// file does not open.
bool CheckTdbCounts(const RouteDescr& entry, std::uint32_t nodes, std::uint32_t items);
