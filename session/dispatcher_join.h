// A dispatcher's join of another server, the steps of the start dialog's
// join branch and connect timer that need no widgets: the start of the
// connection, the wait for the startup data once the route is loaded, and
// the end of an attempt. All on the GUI thread.
#pragma once

#include <cstdint>
#include <string_view>

// The startup data normally comes within seconds of the admission; a
// server that sends it more slowly gets the rest applied by the console's
// ticks after this time.
inline constexpr std::uint32_t kStartupDataWaitMs = 30000;

// Sync state 0, no pending route setting, no joined route yet, the session's
// three semaphores made afresh, the handler of received messages installed,
// then DspConnect. False when the connection
// failed (the log says why).
bool BeginJoin(std::string_view address, std::u16string_view nickname);

// After the joined route is loaded: applies the received messages until the
// startup data is complete (sync state 5), the connection ends or the
// session closes, or limitMs pass, waiting on the client thread between
// rounds (woken by what arrives, never spinning). True when complete.
bool WaitForStartupData(std::uint32_t limitMs = kStartupDataWaitMs);

// The attempt ends without a session (a failed route load or drawing
// context after the admission): the connection is closed and the flags of
// the join are reset, so that the start dialog can start again.
void AbandonJoin();

// The connection ends (DspDisconnect); the log window calls it when it is
// closed during a join.
void StopDispatcherClient();
// Whether closing the log window ends the attempt: a join under way whose
// server has not yet begun the startup data.
bool JoinAwaitingStartupData();
