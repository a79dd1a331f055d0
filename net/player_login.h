// What a player's connection thread does with his messages: the login of a
// pending connection (its refusals in their precedence, the reconnect of a
// known player, the unframed login reply), and after the login the
// permission gate, the relays between players and the queueing of the rest
// for the received-message handler.
//
// Refusals, bare u16 on the wire, by precedence when several apply:
//   0x4704  the first message is neither 0x4500 nor 0x4600
//   0x4705  the protocol version is not 100
//   0x4701  the nickname is empty, longer than 15 units, holds a control
//           unit, or is taken
//   0x4702  the admission queue of the player's kind is closed
// A login from a banned address, or one that cannot be read (a short frame,
// a length outside 7 to 64), is closed without an answer.
#pragma once

#include <cstdint>

#include "route/msts/byte_buffer.h"

class PlayerConnection;
struct Player;

enum class ReceiveResult {
  Read,            // a message was read (or nothing was there)
  ConnectionEnds,  // a torn or oversized frame: the stream is out of step
};

// On the connection's thread when its socket is readable: reads one message
// and handles it.
ReceiveResult ReceivePlayerMessage(PlayerConnection& connection);

// The u16 at the start of a login body is 100.
bool CheckProtocolVersion(const ByteBuffer& body);

// The caller holds the player semaphore. Reads the nickname of a login body
// into the player, whose kind is set, and checks it against both lists.
// False when it is empty, longer than 15 units, holds a control unit or is
// taken. On success the player has his id, and reconnect is the record of a
// player of his kind, name and address who comes back (else null).
bool ReadLoginName(const ByteBuffer& body, Player& player, Player*& reconnect);

// The permission gate over a logged-in player's message (the caller holds
// the player semaphore). Dropped:
// - from a player who is not in the game, anything but his request for the
//   startup data and his position reports;
// - the train operations (0x4508, 0x4509, 0x4602, 0x4605, 0x4606, 0x4607,
//   0x4613, 0x461A) from anybody but a dispatcher allowed to operate trains;
// - the route-setting messages (0x450B, 0x450D, 0x450E) and the signal unit
//   state (0x4618) from anybody but a dispatcher;
// - a train's own messages (0x4603, 0x460E, 0x460F, 0x4636, 0x461C, 0x4505,
//   0x4506, 0x4619) from a driver, for a train that he neither drives nor
//   helps to drive.
// A driver's junction state that passes is still checked on the GUI thread
// against the junction's lock and the trains that hold it.
bool PermissionGateAccepts(const Player& sender, std::uint32_t type, const ByteBuffer& body);

// GUI thread: a junction state from a driver (of train trainId, 0 none):
// applied (his lock byte ignored) unless the junction is locked or another
// train than his holds it; else the true state goes back to him.
void ApplyDriverJunctionState(std::uint32_t index, std::uint32_t branch, std::uint32_t sender, std::uint32_t trainId);
// GUI thread: the junction's true state to the sender of a refused one.
void SendJunctionStateBack(std::uint32_t index, std::uint32_t sender);
