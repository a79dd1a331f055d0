// The dispatcher client: the thread that owns a dispatcher's connection to
// its server (an Asio io_context of its own, posted work in place of window
// messages). It connects (within 10 s) and logs in, reads the server's
// messages into ReceiveQueue (dispatcher_client_reader.h), writes SendQueue
// to the server whatever each package's addressing, every 2000 ms and
// whenever a builder wakes it, and sees the server close the connection.
//
// Junction states that the server sends are applied on the GUI thread in the
// order they came, and only once the startup data is complete (sync state
// 5): the startup data's container of every junction, applied from the
// receive queue, never overrides a later single state.
//
// The GUI thread starts and ends it (DspConnect, DspDisconnect); it ends
// cooperatively: the socket is shut down, which wakes any read, and the
// thread is joined.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::uint32_t kConnectLimitMs = 10000;
inline constexpr std::uint32_t kClientFlushPeriodMs = 2000;
inline constexpr std::uint32_t kDisconnectWaitMs = 5000;

// The server's address as typed (8-bit text, host with an optional port):
// scanning from the end, the first ':' met before any '/' or '\' ends the
// host and starts the port; without one the port is "800".
struct ServerAddress {
  std::string host;
  std::string port;
};
ServerAddress SplitServerAddress(std::string_view address);

// GUI thread: clears the connected and admitted flags, sets the run flag,
// empties both queues, installs the client's side of the handler of
// received messages (DispatcherClientLink), logs "Connecting to server <address>...", starts the
// client thread and waits until it has connected and sent the login (the
// nickname cut to 15 units) or failed. Then logs "Server connected", or
// "Failed to connect to server" (after "Invalid address type" in a box when
// the name gives no IPv4 address), or "Failed to start dispatcher thread".
// True when connected.
bool DspConnect(std::string_view address, std::u16string_view nickname);

// GUI thread: ends the connection and its thread, then in any case frees
// every package of both queues and clears the connected and run flags. The
// admission flag and the sync state stay: a session that goes on after it
// still mirrors its server's.
void DspDisconnect();

// GUI thread: waits up to ms, less when a message arrives from the server;
// false at once when the client thread has ended or the server has closed
// the connection, true otherwise.
bool DspWaitOnClientThread(std::uint32_t ms);

// GUI thread, once the startup data is complete: the junction states held
// back until then are applied without waiting for the thread's next tick.
void DspReleaseHeldJunctionStates();

// GUI thread, in a dispatcher client's role (clientMode or the admission
// set): the client's whole handling of one message from its server, without
// a socket. It is read as the client thread reads the socket (framed, or the
// unframed login reply and refusals; junction states applied at once rather
// than held back), a message that leaves its layout ends the connection as
// the server's close does, and the receive queue is then applied
// (ProcessNetPackages). The way in for feeding the client arbitrary bytes.
void DspHandleServerFrame(std::span<const std::uint8_t> frame);
