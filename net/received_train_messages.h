// The train messages of the handler of received messages
// (received_messages.h): a train's flags, speeds, brakes, properties, texts,
// position, path state, freight animations and derailed cars, its placing
// and removal, a new train, and splitting and coupling, as the server and as
// a dispatcher client apply them.
#pragma once

#include <cstdint>

#include "route/msts/byte_buffer.h"

struct ReceivedMessage {
  std::uint32_t type = 0;
  const ByteBuffer& body;
  std::uint32_t sender = 0;  // server: the sender's connection
  bool client = false;       // the dispatcher-client role
  // Set when trains came or went or may have changed driver: the server
  // then refreshes the permission gate's view of who drives what.
  bool driversChanged = false;
};

// Applies the message when its type is a train message; false otherwise.
bool HandleTrainMessage(ReceivedMessage& message);
