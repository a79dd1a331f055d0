// The flags of the session in progress: which role the program plays and how
// far the network session has come. Set at a session start; read across the
// network threads, hence atomic.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<std::uint8_t> serverOn;            // the network server runs
extern std::atomic<std::uint8_t> serverStarted;
extern std::atomic<std::uint32_t> serverThreadActive;
extern std::atomic<std::uint8_t> driverQueueOpen;
extern std::atomic<std::uint8_t> dispatcherQueueOpen;
extern std::atomic<std::uint8_t> clientConnected;     // a dispatcher client's connection stands
extern std::atomic<std::uint8_t> clientMode;
extern std::atomic<std::uint8_t> dispatcherAdmitted;
extern std::atomic<std::uint8_t> controlRight;
extern std::atomic<std::uint32_t> syncState;          // 5: the startup data is complete
extern std::atomic<std::uint8_t> editorMode;
extern std::atomic<std::uint8_t> ringAlarm;
extern std::atomic<std::uint32_t> serverPort;
extern std::atomic<std::uint32_t> guiThreadId;

// Whether message builders produce anything: a running server or a connected client.
inline bool NetworkSessionActive() { return serverOn.load() != 0 || clientConnected.load() != 0; }
// A dispatcher client's session (builders addressed "to the server").
inline bool InDispatcherClientSession() { return clientConnected.load() != 0; }
// A dispatcher client's session, connected or not any more: its world
// mirrors the server's, and what it asks for goes to the server.
inline bool InDispatcherClientRole() {
  return clientConnected.load() != 0 || clientMode.load() != 0 || dispatcherAdmitted.load() != 0;
}
