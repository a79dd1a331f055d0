// RecvExact: the receive primitive of the socket readers, over a connected
// TCP socket (an Asio socket, or its native descriptor).
#pragma once

#include <asio/ip/tcp.hpp>

#include <cstdint>

// Receives exactly n bytes into destination. timeout_ms (0 = none) counts from
// the start of the call over the whole read and is tested only while no bytes
// come: data that keeps arriving is read to the end. Waits in poll(), never
// spins. True when all n bytes arrived (at once for n = 0). Another thread
// ends a wait by shutting the socket down (a close alone does not wake poll).
//
// False on a time-out, a socket error or the peer's close. The stream is then
// out of step with its frames whenever anything was consumed, and a reader
// that has begun a message cannot tell where the next one starts: a caller
// that has read part of a frame ends the connection rather than read on.
// received, when given, is set to the bytes stored in destination (n on
// success), so that a caller can tell a silent socket (0) from a torn frame.
bool RecvExact(int socket, std::uint8_t* destination, std::uint32_t n, std::uint32_t timeout_ms,
               std::uint32_t* received = nullptr);

// The same on an Asio socket, read through its descriptor without changing
// the socket's own blocking mode.
bool RecvExact(asio::ip::tcp::socket& socket, std::uint8_t* destination, std::uint32_t n, std::uint32_t timeout_ms,
               std::uint32_t* received = nullptr);
