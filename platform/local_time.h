// The local date and time of the system clock, for names that carry the
// moment they were made (the train-graph log's file). Tests set their own
// source. Safe to call from any thread.
#pragma once

namespace platform {

struct LocalDateTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

using LocalTimeSource = LocalDateTime (*)();

LocalDateTime LocalNow();
// nullptr restores the system clock.
void SetLocalTimeSource(LocalTimeSource source);

}  // namespace platform
