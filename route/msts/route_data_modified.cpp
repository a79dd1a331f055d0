/*
 * Keeps the unsaved-changes flag and tells the console on each call, after the flag is set.
 */
#include "route/msts/route_data_modified.h"

#include "route/msts/console_link.h"

std::uint8_t routeDataModified = 0;

void MarkRouteDataModified() {
  routeDataModified = 1;
  Console().RouteDataModifiedChanged(true);
}

void ClearRouteDataModified() {
  routeDataModified = 0;
  Console().RouteDataModifiedChanged(false);
}
