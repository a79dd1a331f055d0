/*
 * Keeps the game clock together with its whole-second copies, which SetGameClock derives anew, and
 * restarts the three tick bases from one tick reading so that they agree.
 */
#include "dispatch/game_clock.h"

#include <cmath>

#include "platform/tick.h"

float gameClock = 0;
std::int32_t gameClockDay = 0;
std::int32_t gameClockTotal = 0;
std::uint32_t lastTickTime = 0;
std::uint32_t lastClockSendTime = 0;
std::uint32_t lastRingTime = 0;

namespace {

// Truncation towards zero that stays defined for any float.
std::int32_t Truncate(float seconds) {
  // The negated test also catches NaN, which becomes 0.
  if (!(seconds > -2147483648.0f)) return seconds != seconds ? 0 : INT32_MIN;
  if (seconds >= 2147483648.0f) return INT32_MAX;
  return static_cast<std::int32_t>(seconds);
}

}  // namespace

std::int32_t GameClockDayOf(float seconds) {
  std::int32_t day = Truncate(seconds);
  // 90000 gives 3600 and -1 gives 86399.
  if (day > 86400) day %= 86400;
  if (day < 0) day = day % 86400 + 86400;
  return day;
}

void SetGameClock(float seconds) {
  gameClock = seconds;
  gameClockDay = GameClockDayOf(seconds);
  gameClockTotal = Truncate(seconds);
}

void ResetTickBases() {
  const std::uint32_t now = platform::GetTickCount();
  lastTickTime = now;
  lastClockSendTime = now;
  lastRingTime = now;
}
