// The auto save's switch, interval and turn.
#include "session/auto_save.h"

#include "platform/numbers.h"
#include "platform/tick.h"
#include "platform/wide_format.h"
#include "session/saved_sessions.h"

// Keeps a switch, an interval and the tick of the last save; StartAutoSave sets all three, and
// AutoSaveWhenDue compares the time passed since the stamp with the interval.
std::uint8_t autoSaveOn = 0;
std::uint32_t autoSaveInterval = 0;
std::uint32_t autoSaveStamp = 0;

namespace {

constexpr std::u16string_view kFirstIntervalText = u"500";
constexpr std::int32_t kMsPerSecond = 1000;
// 4294967 seconds, the most whose milliseconds still fit in 32 bits.
constexpr std::int32_t kMaxSeconds = static_cast<std::int32_t>(0xFFFFFFFFu / kMsPerSecond);

}  // namespace

std::u16string AutoSaveIntervalText() {
  if (autoSaveInterval == 0) return std::u16string(kFirstIntervalText);
  return platform::FormatWide(u"%u", autoSaveInterval / kMsPerSecond);
}

bool StartAutoSave(std::u16string_view seconds) {
  autoSaveOn = 0;
  std::int32_t value = 0;
  if (!platform::TryParseInt(seconds, value) || value < 1 || value > kMaxSeconds) return false;
  autoSaveInterval = static_cast<std::uint32_t>(value) * kMsPerSecond;
  autoSaveStamp = platform::GetTickCount();
  autoSaveOn = 1;
  return true;
}

void ResetAutoSaveStamp() { autoSaveStamp = platform::GetTickCount(); }

void AutoSaveWhenDue() {
  const std::uint32_t now = platform::GetTickCount();
  // Unsigned subtraction survives the tick counter's wrap: stamp 4294967290 and now 10 give 16.
  if (autoSaveOn == 0 || now - autoSaveStamp <= autoSaveInterval) return;
  AutoSave();
  // now was read before saving, so the save's duration counts towards the next interval.
  autoSaveStamp = now;
}
