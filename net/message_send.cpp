// The builders' role test, addressing and queueing.
#include "net/message_send.h"

#include "dispatch/session_state.h"
#include "net/network_wake.h"

// Decides the session's role, forms addresses and hands finished packages to SendQueue. An
// inactive session gives None before the client test is made, and an active one that is not a
// dispatcher client's counts as the server. Whatever is built here or through SendMessage ends in
// QueueMessage, the one place where a failed writer stops a package.
NetRole CurrentNetRole() {
  if (!NetworkSessionActive()) return NetRole::None;
  return InDispatcherClientSession() ? NetRole::Client : NetRole::Server;
}

MessageAddress ToSocketOrAll(std::uint32_t socket) {
  return socket != 0 ? MessageAddress{AddrSocket, socket} : MessageAddress{AddrAll, 0};
}

MessageAddress ToAllBut(std::uint32_t except) {
  return except != 0 ? MessageAddress{AddrAllBut, except} : MessageAddress{AddrAll, 0};
}

MessageAddress ToSocketOrAllBut(std::uint32_t socket, std::uint32_t except) {
  return socket != 0 ? MessageAddress{AddrSocket, socket} : ToAllBut(except);
}

MessageAddress ToSocketOrDispatchers(std::uint32_t socket) {
  return socket != 0 ? MessageAddress{AddrSocket, socket} : ToDispatchers();
}

MessageAddress ToDispatchers() { return {AddrKind, kPlayerKindDispatcher}; }

MessageAddress ToSocket(std::uint32_t socket) { return {AddrSocket, socket}; }

MessageAddress ToServer() { return {AddrSocket, 0}; }

void QueueMessage(std::unique_ptr<NetPackage> package, const WireWriter& writer, Wake wake) {
  // Returning here destroys the package with its half-written payload; nothing is queued and
  // nobody is woken.
  if (!writer.Ok()) return;
  // Queued before the wake, so that the woken thread finds the package.
  AppendToSendQueue(std::move(package));
  if (wake == Wake::Yes) WakeNetworkThread();
}

void RelayReceivedBody(std::uint32_t type, const ByteBuffer& body, const MessageAddress& address) {
  if (!ServerRole()) return;
  auto package = NewNetPackage(address.mode, address.target, type);
  package->radius = address.radius;
  WireWriter writer(*package);
  writer.PutBytes(body.data, body.capacity);
  writer.Finish();
  // Framing takes payload.capacity as the body's length, so it follows Finish; a 10-byte body
  // becomes a 16-byte frame.
  NetPackageFrameBody(package.get());
  QueueMessage(std::move(package), writer, Wake::Yes);
}

void WriteHeaderOnly(WireWriter& writer, std::uint16_t type) {
  const std::uint32_t record = writer.BeginRecord(type);
  writer.EndRecord(record);
}
