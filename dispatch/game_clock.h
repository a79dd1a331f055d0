// The game clock: game time in seconds from midnight of the session's first
// day, never wrapped, with the day and whole-second copies the events, the
// train-graph log and the console's time label read; and the tick bases of
// the console's heartbeat.
#pragma once

#include <cstdint>

extern float gameClock;
extern std::int32_t gameClockDay;    // truncated, brought into 0..86400 (86400 stays)
extern std::int32_t gameClockTotal;  // truncated, not wrapped

// Milliseconds of the system tick count; compared as unsigned differences.
extern std::uint32_t lastTickTime;
extern std::uint32_t lastClockSendTime;
extern std::uint32_t lastRingTime;

// gameClock := seconds, with its day and total copies derived again.
void SetGameClock(float seconds);
// The day copy of a clock value: above 86400 modulo 86400, negative modulo 86400 plus 86400.
std::int32_t GameClockDayOf(float seconds);
// All three tick bases := now, so a pause is not counted as game time.
void ResetTickBases();
