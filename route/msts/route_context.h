// The open route: its file names, the session's season and weather, and the
// .trk values that the track items and the signal scripts read.
#pragma once

#include <cstdint>
#include <string>

// An empty string stands for a missing value.
struct RouteFileNames {
  std::u16string trkPath;      // route folder name, a backslash and the .trk file name
  std::u16string routeId;      // the .trk "routeid" value, lower-case
  std::u16string routeDir;     // the route folder name
  std::u16string displayName;  // the catalogue name shown for the route
  std::u16string fileName;     // the .trk "filename" value, lower-case: base name of the .tdb and route data file
};

struct RouteContext {
  RouteFileNames* names = nullptr;
  std::uint8_t season = 0;   // 0..3, the start dialog's season index
  std::uint8_t weather = 0;  // 0..2
};

extern RouteContext* routeContext;

// The route's .trk values kept for the session, set before the load.
extern float routeSpeedLimit;      // m/s, "speedlimit"; 33.3 when absent
extern float tempRestrictedSpeed;  // m/s, "temprestrictedspeed"; 5.0 when absent, negative or not a number

void FreeRouteFileNames(RouteFileNames* names);
void DestroyRouteContext(RouteContext* context, bool freeItself);
