/*
 * Keeps a current link that is never null, so callers send without checking.
 */
#include "dispatch/weather_net_link.h"

namespace {

WeatherNetLink silentLink;
WeatherNetLink* installedLink = &silentLink;

}  // namespace

WeatherNetLink& WeatherNet() { return *installedLink; }

void SetWeatherNetLink(WeatherNetLink* link) { installedLink = link ? link : &silentLink; }
