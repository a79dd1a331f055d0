// NetPackage: one message on its way through the system, with its addressing,
// and the doubly linked queues that hold packages: the global SendQueue and
// ReceiveQueue and the semaphores that guard them for the session.
//
// Frame of every message and nested record: u16 type, u32 length of the whole
// record (these 6 header bytes included), body. Packages in SendQueue and a
// player's out queue hold the framed message; packages in ReceiveQueue hold
// the body only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/semaphore.h"
#include "route/msts/byte_buffer.h"

inline constexpr std::uint32_t kFrameHeaderSize = 6;

// Addressing modes; target is their operand (a connection id, a player kind or 0).
enum AddressMode : std::uint32_t {
  AddrAll = 0,        // every ready player
  AddrSocket = 1,     // the player whose connection is target, ready or not; from a dispatcher client: the server
  AddrAllBut = 2,     // every ready player but target
  AddrKind = 3,       // every ready player of kind target (1: the dispatchers)
  AddrNearTrain = 4,  // every ready player but target within radius of the train the message names
};

inline constexpr std::uint32_t kPlayerKindDispatcher = 1;

struct NetPackage {
  std::uint32_t type = 0;  // only the low 16 bits travel
  ByteBuffer payload;      // capacity is the number of valid bytes
  std::uint32_t mode = AddrAll;
  std::uint32_t target = 0;
  std::uint32_t tick = 0;   // made, then again when queued
  std::int32_t radius = 0;  // metres, AddrNearTrain only
  NetPackage* next = nullptr;
  NetPackage* prev = nullptr;
  // On a queue's head only: the queue's last package, so that an append
  // need not walk the queue. Kept by QueueAppend and QueueUnlink.
  NetPackage* queueTail = nullptr;
};

// Zeroes the record and sets type, mode, target and the current tick.
NetPackage* NetPackageInit(NetPackage* package, std::uint32_t mode, std::uint32_t target, std::uint32_t type);
// A heap package initialised as NetPackageInit does.
std::unique_ptr<NetPackage> NewNetPackage(std::uint32_t mode, std::uint32_t target, std::uint32_t type);

// Zeroes destination and gives it type, mode, target, tick and its own copy
// of the source's capacity bytes. Radius and links are not copied.
NetPackage* NetPackageCopy(NetPackage* destination, const NetPackage* source);

inline constexpr std::uint8_t kFreePackage = 1;
// Frees the payload, and the heap package itself when flags has kFreePackage.
// Nothing for null.
void NetPackageFree(NetPackage* package, std::uint8_t flags);

// destination takes over the source's payload; the source is left empty.
void NetPackageMovePayload(NetPackage* source, NetPackage* destination);

// Appends at the tail and stamps the tick, in constant time. The caller
// holds the queue's semaphore; flag has no effect (callers pass 0).
void QueueAppend(NetPackage* package, NetPackage*& head, std::uint8_t flag);
// Takes the package out of its queue and clears its links. The caller holds
// the queue's semaphore and frees the package afterwards.
void QueueUnlink(NetPackage* package, NetPackage*& head);

// Makes sure the payload starts with this package's own frame header: left
// alone when it starts with the low 16 bits of type and its own length, else
// framed anew (header followed by the old bytes).
void NetPackageAddHeader(NetPackage* package);
// Frames the payload as a body whatever it starts with: a received body that
// happens to begin with its own type and length is still a body. Relays use it.
void NetPackageFrameBody(NetPackage* package);

// Wrap-safe tick order: true when tick lies after reference (within 24.8 days).
inline bool TickIsLater(std::uint32_t tick, std::uint32_t reference) {
  return static_cast<std::int32_t>(tick - reference) > 0;
}

// Filled by the builders and relays on any thread, flushed by the network thread.
extern NetPackage* SendQueue;
// Filled by the network threads, drained on the GUI thread.
extern NetPackage* ReceiveQueue;

// The session's binary semaphores (process-local; the system's names in the
// comments). Never null; a holder that acquired one releases it.
extern std::unique_ptr<platform::BinarySemaphore> playerSemaphore;        // "QEL Player Semaphore"
extern std::unique_ptr<platform::BinarySemaphore> sendQueueSemaphore;     // "QEL Send Queue Semaphore"
extern std::unique_ptr<platform::BinarySemaphore> receiveQueueSemaphore;  // "QEL Rec. Queue Semaphore"

// Makes the three semaphores afresh, each free. Called by a session start,
// while no other thread uses them.
void CreateSessionSemaphores();

// Frees every package of SendQueue and ReceiveQueue, each under its semaphore.
void FreeNetQueues();

// Appends under the queue's semaphore (an unbounded wait) and gives up ownership.
void AppendToSendQueue(std::unique_ptr<NetPackage> package);
void AppendToReceiveQueue(std::unique_ptr<NetPackage> package);
