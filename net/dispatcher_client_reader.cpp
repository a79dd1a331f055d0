// The dispatcher client's reader of its server's messages.
#include "net/dispatcher_client_reader.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "dispatch/session_state.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/recv_exact.h"
#include "net/session_messages.h"
#include "net/wire_format.h"
#include "platform/little_endian.h"
#include "platform/wide_format.h"

namespace {

constexpr std::uint32_t kSyncLoginSent = 0;
constexpr std::uint32_t kSyncLoginReply = 1;
// Header-only messages whose length says more are read to their end in
// pieces of this size, so that the stream stays in step.
constexpr std::uint32_t kSkipChunk = 4096;

// Where a message's bytes come from: the socket (reads without time-out:
// the server may take its time), or one frame held in memory.
class ServerBytes {
 public:
  virtual ~ServerBytes() = default;
  virtual bool Read(std::uint8_t* destination, std::uint32_t n) = 0;
};

class SocketBytes final : public ServerBytes {
 public:
  explicit SocketBytes(int socket) : socket_(socket) {}
  bool Read(std::uint8_t* destination, std::uint32_t n) override { return RecvExact(socket_, destination, n, 0); }

 private:
  int socket_;
};

class FrameBytes final : public ServerBytes {
 public:
  explicit FrameBytes(std::span<const std::uint8_t> frame) : rest_(frame) {}
  bool Read(std::uint8_t* destination, std::uint32_t n) override {
    if (n > rest_.size()) {
      rest_ = {};
      return false;
    }
    std::copy_n(rest_.begin(), n, destination);
    rest_ = rest_.subspan(n);
    return true;
  }
  bool Empty() const { return rest_.empty(); }

 private:
  std::span<const std::uint8_t> rest_;
};

bool ReceiveU16(ServerBytes& in, std::uint16_t& value) {
  std::uint8_t bytes[2];
  if (!in.Read(bytes, 2)) return false;
  value = platform::GetU16(bytes);
  return true;
}

bool ReceiveU32(ServerBytes& in, std::uint32_t& value) {
  std::uint8_t bytes[4];
  if (!in.Read(bytes, 4)) return false;
  value = platform::GetU32(bytes);
  return true;
}

bool Skip(ServerBytes& in, std::uint32_t n) {
  std::vector<std::uint8_t> chunk(std::min(n, kSkipChunk));
  while (n > 0) {
    const std::uint32_t step = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(chunk.size()));
    if (!in.Read(chunk.data(), step)) return false;
    n -= step;
  }
  return true;
}

void QueueLocal(std::uint32_t type, std::vector<std::uint8_t> body = {}) {
  auto package = NewNetPackage(AddrAll, 0, type);
  if (!body.empty()) {
    ByteBufferReserve(package->payload, static_cast<std::uint32_t>(body.size()));
    std::copy(body.begin(), body.end(), package->payload.data);
  }
  AppendToReceiveQueue(std::move(package));
}

// Appends n bytes read from the socket to bytes.
bool ReceiveMore(ServerBytes& in, std::vector<std::uint8_t>& bytes, std::uint32_t n) {
  const std::size_t at = bytes.size();
  bytes.resize(at + n);
  return n == 0 || in.Read(bytes.data() + at, n);
}

std::u16string LengthRefused(std::uint16_t type, std::uint32_t length) {
  return platform::FormatWide(u"Invalid message from server: type 0x%04X, length %u", type, length);
}


DspReadResult ReadLoginReply(ServerBytes& in) {
  std::uint16_t version = 0;
  std::uint16_t titleUnits = 0;
  if (!ReceiveU16(in, version) || !ReceiveU16(in, titleUnits)) return DspReadResult::ConnectionEnds;
  // The title's units and its zero unit.
  std::vector<std::uint8_t> title;
  if (!ReceiveMore(in, title, (std::uint32_t{titleUnits} + 1) * 2)) return DspReadResult::ConnectionEnds;
  if (titleUnits != 0) QueueLocal(MsgServerTitle, std::move(title));

  // The route block as it came: season, weather, Str16 route id, the two counts.
  std::vector<std::uint8_t> route;
  if (!ReceiveMore(in, route, 4)) return DspReadResult::ConnectionEnds;
  const std::uint32_t idUnits = platform::GetU16(route.data() + 2);
  if (!ReceiveMore(in, route, (idUnits + 1) * 2 + 8)) return DspReadResult::ConnectionEnds;
  QueueLocal(MsgRouteInfo, std::move(route));
  return DspReadResult::Read;
}

DspReadResult ReceiveMessage(ServerBytes& in, const DspJunctionState& junctionState, std::u16string* reason) {
  std::uint16_t type = 0;
  if (!ReceiveU16(in, type)) return DspReadResult::ConnectionEnds;
  if (IsBareRefusal(type)) {
    QueueLocal(type);
    return DspReadResult::Read;
  }
  if (type == MsgSession && dispatcherAdmitted.load() == 0 && syncState.load() == kSyncLoginSent) {
    syncState = kSyncLoginReply;
    return ReadLoginReply(in);
  }
  std::uint32_t length = 0;
  if (!ReceiveU32(in, length)) return DspReadResult::ConnectionEnds;
  if (length < kFrameHeaderSize || length > kMaxServerMessageLength) {
    if (reason != nullptr) *reason = LengthRefused(type, length);
    return DspReadResult::ConnectionEnds;
  }
  const std::uint32_t bodyLength = length - kFrameHeaderSize;

  // The header-only messages; a body they should not have is read past.
  // MsgStartupRefused is framed, unlike the login refusals.
  if (type == MsgSession || type == MsgStartupEnd || type == MsgStartupRefused) {
    if (!Skip(in, bodyLength)) return DspReadResult::ConnectionEnds;
    QueueLocal(type == MsgSession ? std::uint32_t{MsgStartupBegin} : type);
    return DspReadResult::Read;
  }
  // A header without a body (an empty container) carries nothing to apply.
  if (bodyLength == 0) return DspReadResult::Read;

  auto package = NewNetPackage(AddrAll, 0, type);
  ByteBufferReserve(package->payload, bodyLength);
  if (!in.Read(package->payload.data, bodyLength)) return DspReadResult::ConnectionEnds;
  if (type == MsgJunctionState) {
    WireReader reader(package->payload);
    JunctionStateMsg state;
    if (ReadJunctionState(reader, state) && junctionState) junctionState(state);
    return DspReadResult::Read;
  }
  AppendToReceiveQueue(std::move(package));
  return DspReadResult::Read;
}

}  // namespace

DspReadResult DspReadLoginReply(int socket) {
  SocketBytes in(socket);
  return ReadLoginReply(in);
}

DspReadResult DspReceiveMessage(int socket, const DspJunctionState& junctionState, std::u16string* reason) {
  SocketBytes in(socket);
  return ReceiveMessage(in, junctionState, reason);
}

DspReadResult DspReceiveFrame(std::span<const std::uint8_t> frame, const DspJunctionState& junctionState,
                              std::u16string* reason) {
  FrameBytes in(frame);
  const DspReadResult result = ReceiveMessage(in, junctionState, reason);
  // Bytes beyond the message would be the start of another: out of step.
  if (result == DspReadResult::Read && !in.Empty()) {
    if (reason != nullptr) *reason = u"Invalid message from server: bytes after its end";
    return DspReadResult::ConnectionEnds;
  }
  return result;
}
