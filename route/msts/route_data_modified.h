// Whether the route's own data has changes not yet saved; the route data
// editor's save button follows it and closing the console asks to save.
#pragma once

#include <cstdint>

extern std::uint8_t routeDataModified;

void MarkRouteDataModified();
void ClearRouteDataModified();
