// The junction, signal head and signal unit messages: builders that queue a
// change for the players (0x460A, 0x460C, 0x4618), and the signals' link to them.
#pragma once

#include <cstdint>

struct TDBNode;
struct SignalItem;
struct SignalUnit;
class SignalNetLink;

// 0x460A: as server to every ready player but exceptSocket (all when 0); as a
// dispatcher client to the server. Wakes the network thread.
void SendJunctionState(const TDBNode* junction, std::uint32_t exceptSocket);
// 0x460C to every ready player; server only. Wakes the network thread.
void SendSignalState(const SignalItem* head);
// 0x4618: as server to socket, or to the dispatchers when socket is 0; as a
// dispatcher client to the server. Wakes the network thread.
void SendSignalUnitState(const SignalUnit* unit, std::uint32_t socket);
// 0x460C for each head (server only), then 0x4618 to the dispatchers.
void SendSignalUnitAll(const SignalUnit* unit);

// The signals' link to these builders and to the session's role; the session
// installs it when a route opens.
SignalNetLink& NetworkSignalLink();
