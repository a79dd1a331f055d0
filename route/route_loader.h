// The route loader: builds the track model of the opened route in its fixed
// order (track sections and shapes, the track database, pin links, the signal
// configuration and scripts) and frees it again.
#pragma once

#include <string_view>

#include "route/msts/route_context.h"

// tsectionName: the .trk "usetsection" value or "tsection.dat". Needs
// routeContext with its names, mstsFolder and routeFolder.
bool LoadRouteData(std::u16string_view tsectionName);
void UnloadRouteData();
