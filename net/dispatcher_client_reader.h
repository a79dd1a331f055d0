// The dispatcher client's reader of what its server sends: one message at a
// time from the socket (reads without time-out), into ReceiveQueue as a body
// with mode AddrAll. The unframed login reply becomes the two local packages
// 0x4501 (its title) and 0x4502 (its route block); the second 0x4600 (the
// startup begin) becomes 0x4503; a bare refusal becomes a package of its
// type with an empty body; a junction state (0x460A) never reaches the
// queue but is handed to the caller.
//
// What the server sends beyond the layouts (a length outside 6 to 20480000,
// a frame torn by the close) ends the connection: the stream is out of step
// from there on and nothing after it could be read as it was meant.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "net/signal_messages.h"

inline constexpr std::uint32_t kMaxServerMessageLength = 20480000;

enum class DspReadResult {
  Read,            // a message was read (and queued, handed over or ignored)
  ConnectionEnds,  // the socket failed or the stream left its frames
};

// A junction state read from the server, for the caller to apply in order.
using DspJunctionState = std::function<void(const JunctionStateMsg&)>;

// Reads one message (DspReceiveMessage). Looks at dispatcherAdmitted and the
// sync state to tell the login reply from the startup begin, and sets the
// sync state to 1 when it reads the login reply. When the connection ends,
// why is in reason (empty when the socket simply closed or failed).
DspReadResult DspReceiveMessage(int socket, const DspJunctionState& junctionState, std::u16string* reason = nullptr);

// The login reply after its u16 type (DspReadLoginReply): version, title,
// route block. The title is queued when it is not empty; a read that fails
// leaves the stream out of step and ends the connection.
DspReadResult DspReadLoginReply(int socket);

// One message of the server held in memory, read as DspReceiveMessage reads
// it from the socket: the same queueing and the same ends. Bytes left over
// after the message end it as well (the stream would be out of step).
DspReadResult DspReceiveFrame(std::span<const std::uint8_t> frame, const DspJunctionState& junctionState,
                              std::u16string* reason = nullptr);
