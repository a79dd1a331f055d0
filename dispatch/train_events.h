// TrainEvent: what a dispatcher must notice about a train (overspeed, a
// closed signal passed or approached, a junction trailed through, a
// derailment), in the events list of the session.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kEventOverspeed = 0;
inline constexpr std::uint8_t kEventSignalPassed = 1;
inline constexpr std::uint8_t kEventJunctionTrailed = 2;
inline constexpr std::uint8_t kEventDerailment = 3;
inline constexpr std::uint8_t kEventSignalApproached = 7;

struct TrainEvent {
  std::uint32_t id = 0;        // from the event counter, unique while the program runs
  std::uint8_t type = 0;
  std::int16_t severity = 0;   // 1 low, 2 medium, 3 high; -1 hidden
  std::uint8_t active = 0;
  std::int32_t firstTime = 0;  // game time of day (s) of the first report
  std::int32_t lastTime = 0;   // of the latest report
  std::int32_t lastSentTime = 0;  // of the last announcement; 0 never
  std::uint32_t trainId = 0;
  std::uint32_t trainNumber = 0;
  std::int32_t extra = 0;      // a further search key; -1 none
  float value = 0;             // km/h
  float limit = 0;             // km/h for an overspeed, else -1
  TrainEvent* next = nullptr;
};
