// The console's auto save: switched on by its button with an interval in
// seconds, and run by the server tick while the network server is on, paused
// or not, once the interval has passed since the last one (or since it was
// switched on, or the route opened).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern std::uint8_t autoSaveOn;
extern std::uint32_t autoSaveInterval;  // ms; 0 until first set
extern std::uint32_t autoSaveStamp;     // tick of the last auto save or of switching it on

// What the button's input box offers: "500" before any interval was set,
// else the interval set, in seconds.
std::u16string AutoSaveIntervalText();
// The box's answer: a whole number of seconds of at least 1 (and at most what
// a millisecond count holds) switches auto save on with that interval from
// now; anything else leaves it off (false).
bool StartAutoSave(std::u16string_view seconds);
// The stamp is now: the interval counts from here (a route opens).
void ResetAutoSaveStamp();
// The server tick's step: AutoSave once the interval has passed.
void AutoSaveWhenDue();
