// What every message builder shares: the session's role, which decides
// whether a builder produces anything, the addressing forms of the catalogue,
// and queueing a framed message in SendQueue with or without waking the
// network thread.
#pragma once

#include <cstdint>
#include <utility>

#include "net/net_package.h"
#include "net/wire_format.h"

enum class NetRole { None, Server, Client };

// None unless the server runs or a dispatcher client's connection stands.
NetRole CurrentNetRole();
// Builders of both roles.
inline bool AnyNetRole() { return CurrentNetRole() != NetRole::None; }
// Builders of the server only: nothing in a dispatcher-client session.
inline bool ServerRole() { return CurrentNetRole() == NetRole::Server; }

struct MessageAddress {
  std::uint32_t mode = AddrAll;
  std::uint32_t target = 0;
  std::int32_t radius = 0;
};

// AddrSocket socket, or AddrAll when socket is 0.
MessageAddress ToSocketOrAll(std::uint32_t socket);
// AddrAllBut except, or AddrAll when except is 0.
MessageAddress ToAllBut(std::uint32_t except);
// AddrSocket socket when non-zero, else AddrAllBut except when non-zero, else AddrAll.
MessageAddress ToSocketOrAllBut(std::uint32_t socket, std::uint32_t except);
// AddrSocket socket, or the dispatchers (AddrKind 1) when socket is 0.
MessageAddress ToSocketOrDispatchers(std::uint32_t socket);
MessageAddress ToDispatchers();
MessageAddress ToSocket(std::uint32_t socket);
// A dispatcher client sends everything to its server whatever the mode; its
// packages say so.
MessageAddress ToServer();

enum class Wake { No, Yes };

// Appends the package to SendQueue when its writer succeeded and wakes the
// network thread when asked.
void QueueMessage(std::unique_ptr<NetPackage> package, const WireWriter& writer, Wake wake);

// Builds one message: write(writer) writes the whole framed record into the
// package's payload, which is then queued.
template <typename Write>
void SendMessage(std::uint32_t type, const MessageAddress& address, Wake wake, Write&& write) {
  auto package = NewNetPackage(address.mode, address.target, type);
  package->radius = address.radius;
  WireWriter writer(*package);
  std::forward<Write>(write)(writer);
  writer.Finish();
  QueueMessage(std::move(package), writer, wake);
}

// The server's relay of a received body (its package in ReceiveQueue or as
// read from a player): a framed copy of it for the address; wakes the server
// thread. Nothing outside a server session.
void RelayReceivedBody(std::uint32_t type, const ByteBuffer& body, const MessageAddress& address);

// A record of only its 6-byte header (startup begin and end, startup refused).
void WriteHeaderOnly(WireWriter& writer, std::uint16_t type);
