// How a message builder wakes the network thread after queueing: the server
// thread flushes SendQueue on its timer message, the dispatcher-client thread
// on its flush message. The running thread installs its own wake; until then
// a wake does nothing and packages wait for the thread's next timer tick.
#pragma once

#include <functional>

// Installs the wake of the thread that now flushes SendQueue; an empty
// function removes it. Once this returns after a removal, no call of the old
// wake is in progress, so its thread may end.
void SetNetworkWake(std::function<void()> wake);

// Calls the installed wake, if any; from any thread. The wake only posts (it
// must not queue packages or take the queue semaphores).
void WakeNetworkThread();
