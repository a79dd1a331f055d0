/*
 * Gives the session flags their values before any session starts: all roles and progress flags are
 * off, so InDispatcherClientRole() is false until one of its three is set, and serverPort is 800.
 */
#include "dispatch/session_state.h"

std::atomic<std::uint8_t> serverOn{0};
std::atomic<std::uint8_t> serverStarted{0};
std::atomic<std::uint32_t> serverThreadActive{0};
std::atomic<std::uint8_t> driverQueueOpen{0};
std::atomic<std::uint8_t> dispatcherQueueOpen{0};
std::atomic<std::uint8_t> clientConnected{0};
std::atomic<std::uint8_t> clientMode{0};
std::atomic<std::uint8_t> dispatcherAdmitted{0};
std::atomic<std::uint8_t> controlRight{0};
std::atomic<std::uint32_t> syncState{0};
std::atomic<std::uint8_t> editorMode{0};
std::atomic<std::uint8_t> ringAlarm{0};
std::atomic<std::uint32_t> serverPort{800};
std::atomic<std::uint32_t> guiThreadId{0};
