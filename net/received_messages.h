// The handler of received messages: ProcessNetPackages applies, on the GUI
// thread, what the network threads have put into ReceiveQueue (the players'
// messages in a server session, the server's in a dispatcher client's) to
// the trains, signals, route settings, events and clock, forwards what the
// server applies to the other players, and drives a dispatcher client's
// connection state. The model reaches it through NetReceiveLink.
#pragma once

#include <cstdint>
#include <string_view>

class NetReceiveLink;
struct RouteInfoMsg;

// Applies every package queued before the call, in order; a package that
// needs the player list while it is in use waits for a later call. Returns
// at once when the client's connection ends (the queues are emptied then).
// A call made while one runs (from a modal box of the first) does nothing.
void ProcessNetPackages();

// What the handler asks of the dispatcher client, which installs its side;
// without one there is no client thread to stop or wait on, and no route
// can be checked.
class DispatcherClientLink {
 public:
  virtual ~DispatcherClientLink() = default;
  // Ends the connection (DspDisconnect): both queues are emptied and the
  // startup, connected and run flags cleared.
  virtual void DspDisconnect();
  // The server's route block against the local route (CheckRouteInfo).
  virtual bool CheckRouteInfo(const RouteInfoMsg& info) { return false; }
  // Waits up to ms on the client thread; false at once when it has ended.
  virtual bool WaitOnClientThread(std::uint32_t ms) { return false; }
};

DispatcherClientLink& DispatcherClient();
// nullptr restores the link without a client.
void SetDispatcherClientLink(DispatcherClientLink* link);

// The logged text of a refusal (0x4701 to 0x4705); empty for another type.
std::u16string_view RefusalText(std::uint32_t type);

// The handler's side of NetReceiveLink, which the session installs.
NetReceiveLink& NetworkReceiveLink();
