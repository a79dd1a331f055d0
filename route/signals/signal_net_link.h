// What the signals ask of the network layer above them: the junction, signal
// head and signal unit state messages, and the session's role. The session
// installs the network's link when a route opens; without one nothing is sent
// and the session runs its own signals, as when no server runs.
#pragma once

#include <cstdint>

struct TDBNode;
struct SignalItem;
struct SignalUnit;

class SignalNetLink {
 public:
  virtual ~SignalNetLink() = default;

  // 0x460A for the players but exceptSocket (a dispatcher client's to the server).
  virtual void SendJunctionState(const TDBNode* junction, std::uint32_t exceptSocket) {}
  // 0x460C for the players (server only).
  virtual void SendSignalState(const SignalItem* head) {}
  // 0x4618 for socket, or for the dispatchers when socket is 0 (a dispatcher client's to the server).
  virtual void SendSignalUnitState(const SignalUnit* unit, std::uint32_t socket) {}
  // 0x460C for each of the unit's heads (server only), then 0x4618 to the dispatchers.
  virtual void SendSignalUnitAll(const SignalUnit* unit) {}
  // A dispatcher client's connection stands.
  virtual bool InDispatcherClientSession() { return false; }
  // A dispatcher client shows its server's signal states, also while it waits
  // for admission or after its connection dropped: its scripts do not run.
  virtual bool MirrorsServerSignals() { return false; }
};

SignalNetLink& SignalNet();
// nullptr restores the link that sends nothing.
void SetSignalNetLink(SignalNetLink* link);
