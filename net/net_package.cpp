// NetPackage records, their queues, the frame header and the session's queue semaphores.
#include "net/net_package.h"

#include <cstring>
#include <limits>
#include <utility>

#include "platform/tick.h"

// Keeps packages in two doubly linked queues and puts the wire header in front of their payloads.
// A queue is just its head pointer; the head package's queueTail names the last one, which makes
// appending quick without a separate queue record. QueueAppend and QueueUnlink take no lock
// themselves, while the AppendTo functions and FreeNetQueues hold the queue's semaphore around
// them. A queued package belongs to its queue until someone unlinks it, who must then free it.
NetPackage* SendQueue = nullptr;
NetPackage* ReceiveQueue = nullptr;

std::unique_ptr<platform::BinarySemaphore> playerSemaphore = std::make_unique<platform::BinarySemaphore>();
std::unique_ptr<platform::BinarySemaphore> sendQueueSemaphore = std::make_unique<platform::BinarySemaphore>();
std::unique_ptr<platform::BinarySemaphore> receiveQueueSemaphore = std::make_unique<platform::BinarySemaphore>();

NetPackage* NetPackageInit(NetPackage* package, std::uint32_t mode, std::uint32_t target, std::uint32_t type) {
  *package = NetPackage{};
  package->type = type;
  package->mode = mode;
  package->target = target;
  package->tick = platform::GetTickCount();
  return package;
}

std::unique_ptr<NetPackage> NewNetPackage(std::uint32_t mode, std::uint32_t target, std::uint32_t type) {
  auto package = std::make_unique<NetPackage>();
  NetPackageInit(package.get(), mode, target, type);
  return package;
}

// The copy gets payload bytes of its own and takes over no queue links, so either package can be
// queued or freed without the other. The source's tick lasts only until the copy is appended,
// which stamps a new one.
NetPackage* NetPackageCopy(NetPackage* destination, const NetPackage* source) {
  *destination = NetPackage{};
  destination->type = source->type;
  destination->mode = source->mode;
  destination->target = source->target;
  destination->tick = source->tick;
  ByteBufferReserve(destination->payload, source->payload.capacity);
  if (source->payload.capacity != 0) {
    std::memcpy(destination->payload.data, source->payload.data, source->payload.capacity);
  }
  return destination;
}

// Without kFreePackage only the payload goes and the record stays, for a record that was not
// allocated by itself.
void NetPackageFree(NetPackage* package, std::uint8_t flags) {
  if (package == nullptr) return;
  ByteBufferFree(package->payload);
  if ((flags & kFreePackage) != 0) delete package;
}

void NetPackageMovePayload(NetPackage* source, NetPackage* destination) {
  destination->payload = std::move(source->payload);
}

// With A, B, C queued, A's queueTail is C; appending D links it behind C and sets A's queueTail to
// D. The package must not be in a queue already, since its links are overwritten.
void QueueAppend(NetPackage* package, NetPackage*& head, std::uint8_t /*flag*/) {
  NetPackage* tail = head != nullptr ? head->queueTail : nullptr;
  // A head that does not know its tail (or knows a stale one) is walked.
  if (head != nullptr && (tail == nullptr || tail->next != nullptr)) {
    // A stale tail still lies in the chain, so the walk starts there instead of at the head.
    tail = tail != nullptr ? tail : head;
    while (tail->next != nullptr) tail = tail->next;
  }
  package->next = nullptr;
  package->prev = tail;
  package->queueTail = nullptr;
  if (tail == nullptr) {
    head = package;
  } else {
    tail->next = package;
  }
  // In a queue that was empty, head is now the package itself, which thus becomes its own tail.
  head->queueTail = package;
  package->tick = platform::GetTickCount();
}

// Takes the package out without freeing it. One that is neither linked nor the head leaves the
// queue as it is.
void QueueUnlink(NetPackage* package, NetPackage*& head) {
  if (package->prev != nullptr) {
    package->prev->next = package->next;
    // Removing the last package moves the head's tail pointer back by one.
    if (package->next == nullptr && head != nullptr && head->queueTail == package) head->queueTail = package->prev;
  } else if (head == package) {
    head = package->next;
    // The tail pointer lives in the head, so a departing head hands it on: with A and B queued,
    // removing A leaves B with queueTail B.
    if (head != nullptr) head->queueTail = package->queueTail;
  }
  if (package->next != nullptr) package->next->prev = package->prev;
  package->next = nullptr;
  package->prev = nullptr;
  package->queueTail = nullptr;
}

namespace {

std::uint16_t LoadU16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t LoadU32(const std::uint8_t* bytes) {
  // Each byte is widened to unsigned first; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
         (std::uint32_t{bytes[3]} << 24);
}

}  // namespace

void NetPackageFrameBody(NetPackage* package) {
  ByteBuffer& payload = package->payload;
  const std::uint16_t type = static_cast<std::uint16_t>(package->type & 0xFFFF);
  // Bodies come from frames whose length was a u32, so this cannot overflow
  // unless the payload was built wrongly; refuse rather than wrap.
  if (payload.capacity > std::numeric_limits<std::uint32_t>::max() - kFrameHeaderSize) return;
  // The length counts the header too and is written low byte first: a 10-byte body gives 16, sent
  // as 10 00 00 00 in hex.
  const std::uint32_t length = payload.capacity + kFrameHeaderSize;
  auto* framed = new std::uint8_t[length];
  framed[0] = static_cast<std::uint8_t>(type);
  framed[1] = static_cast<std::uint8_t>(type >> 8);
  for (int i = 0; i < 4; ++i) framed[2 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  if (payload.capacity != 0) std::memcpy(framed + kFrameHeaderSize, payload.data, payload.capacity);
  // The old body is released only after its bytes have been copied into the new frame.
  ByteBufferFree(payload);
  payload.data = framed;
  payload.capacity = length;
}

void NetPackageAddHeader(NetPackage* package) {
  const ByteBuffer& payload = package->payload;
  const std::uint16_t type = static_cast<std::uint16_t>(package->type & 0xFFFF);
  // A payload counts as framed only when both its type and its length field fit, so calling this
  // again adds no second header. The size test comes first and keeps the loads inside the buffer.
  if (payload.capacity >= kFrameHeaderSize && LoadU16(payload.data) == type &&
      LoadU32(payload.data + 2) == payload.capacity) {
    return;
  }
  NetPackageFrameBody(package);
}

// Replacing a semaphore destroys the old one, so no thread may be holding or waiting on any of the
// three here.
void CreateSessionSemaphores() {
  playerSemaphore = std::make_unique<platform::BinarySemaphore>();
  sendQueueSemaphore = std::make_unique<platform::BinarySemaphore>();
  receiveQueueSemaphore = std::make_unique<platform::BinarySemaphore>();
}

namespace {

// Outside a session there are no semaphores, and no thread that could share a queue.
class QueueLock {
 public:
  explicit QueueLock(const std::unique_ptr<platform::BinarySemaphore>& semaphore) : semaphore_(semaphore.get()) {
    if (semaphore_ != nullptr) semaphore_->Wait();
  }
  ~QueueLock() {
    if (semaphore_ != nullptr) semaphore_->Release();
  }
  // A copied lock would release the semaphore twice.
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

 private:
  platform::BinarySemaphore* semaphore_;
};

// The semaphore is held until the queue is empty; each unlink moves head on, so it ends as null.
void FreeQueue(NetPackage*& head, const std::unique_ptr<platform::BinarySemaphore>& semaphore) {
  QueueLock lock(semaphore);
  while (head != nullptr) {
    NetPackage* package = head;
    QueueUnlink(package, head);
    NetPackageFree(package, kFreePackage);
  }
}

void AppendGuarded(std::unique_ptr<NetPackage> package, NetPackage*& head,
                   const std::unique_ptr<platform::BinarySemaphore>& semaphore) {
  if (!package) return;
  QueueLock lock(semaphore);
  // From release on, the queue owns the package.
  QueueAppend(package.release(), head, 0);
}

}  // namespace

// The queues are emptied one after the other, so the two semaphores are not held together.
void FreeNetQueues() {
  FreeQueue(SendQueue, sendQueueSemaphore);
  FreeQueue(ReceiveQueue, receiveQueueSemaphore);
}

void AppendToSendQueue(std::unique_ptr<NetPackage> package) {
  AppendGuarded(std::move(package), SendQueue, sendQueueSemaphore);
}

void AppendToReceiveQueue(std::unique_ptr<NetPackage> package) {
  AppendGuarded(std::move(package), ReceiveQueue, receiveQueueSemaphore);
}
