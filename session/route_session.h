// The route session: one opened route with its world. LoadRoute opens it for
// a catalogue entry (the server chooses it, a dispatcher client gets it from
// the server), CloseRoute takes everything down again in a fixed order. Both
// run on the GUI thread; what they need of the console goes through the
// console link.
#pragma once

#include <cstdint>
#include <string>

// What the start dialog holds when a session starts.
struct RouteSessionStart {
  std::int32_t routeIndex = -1;  // item index of the route list
  std::u16string displayName;    // the route list's text
  std::uint8_t season = 0;       // 0..3
  std::uint8_t weather = 0;      // 0..2
  std::int32_t startHour = 0;    // the hidden start time's hour and minute
  std::int32_t startMinute = 0;
};

bool LoadRoute(const RouteSessionStart& start);
void CloseRoute();

// A .trk's session values from its lower-cased text: the route speed limit
// (m/s, 33.3 without a "speedlimit" block) and the temporary restriction
// (m/s, 5.0 when absent, negative or not a number).
float TrkSpeedLimit(const std::u16string& lowerTrk);
float TrkTempRestrictedSpeed(const std::u16string& lowerTrk);
