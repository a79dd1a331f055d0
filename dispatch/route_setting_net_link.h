// What the route settings ask of the network layer above them: their
// messages, each method named after the builder it stands for. The session
// installs the network's link when a route opens; without one nothing is
// sent, as when no server runs.
#pragma once

#include <cstdint>

struct MultRouteSetting;

class RouteSettingNetLink {
 public:
  virtual ~RouteSettingNetLink() = default;

  // 0x450B, or 0x450D when deleted: a dispatcher client to its server; the
  // server to socket, else every ready player but except, else the dispatchers.
  virtual void SendRouteSetting(const MultRouteSetting& setting, std::uint32_t socket, std::uint32_t except,
                                bool deleted) {}
  // 0x450E: the server to the dispatchers, a dispatcher client to its server.
  virtual void SendRouteSettingState(const MultRouteSetting& setting) {}
};

RouteSettingNetLink& RouteSettingNet();
// nullptr restores the link that sends nothing.
void SetRouteSettingNetLink(RouteSettingNetLink* link);
