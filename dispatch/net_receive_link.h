// Where the model hands over to the network layer's received messages: the
// simulation step and a dispatcher client's blocking route-setting requests
// have every message received so far applied, and a request waits on the
// dispatcher-client thread between two rounds. The handler of received
// messages and the dispatcher client install their side; until then nothing
// is received and a wait returns at once, as when the connection has ended.
#pragma once

#include <cstdint>

class NetReceiveLink {
 public:
  virtual ~NetReceiveLink() = default;

  // Applies every message of the receive queue (ProcessNetPackages).
  virtual void ProcessNetPackages() {}
  // Waits up to ms on the dispatcher-client thread; false at once when that
  // thread has ended or the connection is gone, true otherwise.
  virtual bool WaitOnClientThread(std::uint32_t ms) { return false; }
};

NetReceiveLink& NetReceive();
// nullptr restores the link that receives nothing.
void SetNetReceiveLink(NetReceiveLink* link);
