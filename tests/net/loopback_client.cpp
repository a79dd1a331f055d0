// The loopback tests' player program.
#include "net/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace loopback {

namespace {

// The longest single wait in poll. The reads return to the pump after each step, so whatever the
// pump drives can go on and produce the bytes they wait for.
constexpr int kStepMs = 10;

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting for ever. Less than a whole
// millisecond counts as 0.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

BodyWriter& BodyWriter::U8(std::uint8_t value) {
  bytes.push_back(value);
  return *this;
}

// Low byte first, whatever the machine's own order: 0x4603 becomes 03 46.
BodyWriter& BodyWriter::U16(std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  return *this;
}

// Low byte first as well: 10241 is 0x2801 and becomes 01 28 00 00.
BodyWriter& BodyWriter::U32(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return *this;
}

// Sends the bit pattern and not a converted number: 1.0 is 0x3F800000 and becomes 00 00 80 3F.
BodyWriter& BodyWriter::F32(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  return U32(bits);
}

// Writes the bare units; a length or a closing zero is the caller's to add.
BodyWriter& BodyWriter::Units(std::u16string_view text) {
  for (const char16_t unit : text) U16(static_cast<std::uint16_t>(unit));
  return *this;
}

// Sixteen bytes. A negative tile keeps its two's complement bits, so -1 goes out as FF FF and
// BodyReader::Position casts it back.
BodyWriter& BodyWriter::Position(const WorldPosition& position) {
  U16(static_cast<std::uint16_t>(position.tileX));
  U16(static_cast<std::uint16_t>(position.tileZ));
  return F32(position.x).F32(position.y).F32(position.z);
}

BodyWriter& BodyWriter::Raw(const Bytes& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return *this;
}

// Reading past the end gives 0 and sets failed, which no later read clears. The wider reads are
// built on this one, so a caller may read a whole body and check failed once.
std::uint8_t BodyReader::U8() {
  if (Remaining() < 1) {
    failed = true;
    return 0;
  }
  return bytes_[at_++];
}

std::uint16_t BodyReader::U16() {
  // The low byte is read in a statement of its own, because C++ does not fix which operand of | is
  // evaluated first.
  const std::uint16_t low = U8();
  return static_cast<std::uint16_t>(low | U8() << 8);
}

std::uint32_t BodyReader::U32() {
  const std::uint32_t low = U16();
  // Widened before the shift: as a plain int, a high half of 0x8000 or more would run into the
  // sign bit.
  return low | std::uint32_t{U16()} << 16;
}

float BodyReader::F32() {
  const std::uint32_t bits = U32();
  float value = 0;
  std::memcpy(&value, &bits, 4);
  return value;
}

// Stops at the first unit that is missing, so a huge count in a broken message does not build a
// huge string.
std::u16string BodyReader::Units(std::size_t n) {
  std::u16string text;
  for (std::size_t i = 0; i < n && !failed; ++i) text.push_back(static_cast<char16_t>(U16()));
  return text;
}

// The count is in units and leaves out the closing zero. Anything but zero there sets failed,
// though the text is still returned.
std::u16string BodyReader::Str16() {
  const std::u16string text = Units(U16());
  if (U16() != 0) failed = true;
  return text;
}

WorldPosition BodyReader::Position() {
  WorldPosition position;
  position.tileX = static_cast<std::int16_t>(U16());
  position.tileZ = static_cast<std::int16_t>(U16());
  position.x = F32();
  position.y = F32();
  position.z = F32();
  return position;
}

void BodyReader::Skip(std::size_t n) {
  if (Remaining() < n) {
    failed = true;
    // Moves to the end instead of staying put, so that later reads fail too and do not return
    // bytes from the wrong place.
    at_ = bytes_.size();
    return;
  }
  at_ += n;
}

// The length includes the six header bytes: an empty body gives 6, a nine-byte junction body 15.
Bytes Framed(std::uint16_t type, const Bytes& body) {
  BodyWriter frame;
  frame.U16(type).U32(static_cast<std::uint32_t>(body.size() + 6)).Raw(body);
  return frame.bytes;
}

// For a nickname of three units this is 2 + 2 + 6 + 2 = 12 bytes; the count is 3, without the
// closing zero.
Bytes LoginBody(std::u16string_view nickname, std::uint16_t version) {
  BodyWriter body;
  body.U16(version).U16(static_cast<std::uint16_t>(nickname.size())).Units(nickname).U16(0);
  return body.bytes;
}

std::vector<std::uint16_t> FrameTypes(const std::vector<Frame>& frames) {
  std::vector<std::uint16_t> types;
  for (const Frame& frame : frames) types.push_back(frame.type);
  return types;
}

// The local port stays 0, so the system picks one, while the address lets a test choose where it
// appears to come from. If any step fails the descriptor is -1, and Send and Fill then return
// false.
Client::Client(std::uint16_t port, const char* localAddress) {
  descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor_ < 0) return;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, localAddress, &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(descriptor_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    Close();
  }
}

Client::~Client() { Close(); }

void Client::Close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  // Makes a second call harmless, such as the destructor's after an explicit Close. Bytes already
  // buffered can still be read.
  descriptor_ = -1;
}

bool Client::Send(const Bytes& bytes) {
  std::size_t sent = 0;
  while (descriptor_ >= 0 && sent < bytes.size()) {
    // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing to a
    // closed connection into an error return instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(descriptor_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return descriptor_ >= 0;
}

// Makes one attempt to receive. False means that nothing more can come; a wait that ran out
// returns true, so callers must keep their own deadline.
bool Client::Fill(int waitMs) {
  if (descriptor_ < 0 || closed_) return false;
  pollfd entry{descriptor_, POLLIN, 0};
  if (::poll(&entry, 1, waitMs) <= 0) return true;
  std::uint8_t chunk[65536];
  const ssize_t n = ::recv(descriptor_, chunk, sizeof chunk, MSG_DONTWAIT);
  if (n > 0) {
    buffer_.insert(buffer_.end(), chunk, chunk + n);
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    closed_ = true;
  }
  return !closed_;
}

// Returns exactly n bytes or nothing; after a timeout, what has arrived stays buffered for the
// next read. The deadline is checked after Fill, so even a timeout of 0 polls once.
std::optional<Bytes> Client::Read(std::size_t n, int timeoutMs, const Pump& pump) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (buffer_.size() < n) {
    if (pump) pump();
    if (!Fill(std::min(kStepMs, MsLeft(deadline))) && buffer_.size() < n) return std::nullopt;
    if (MsLeft(deadline) == 0 && buffer_.size() < n) return std::nullopt;
  }
  Bytes bytes(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
  return bytes;
}

// A refusal is a bare type without a length field: 01 47 reads as 0x4701.
std::optional<std::uint16_t> Client::ReadBareRefusal(int timeoutMs, const Pump& pump) {
  const std::optional<Bytes> bytes = Read(2, timeoutMs, pump);
  if (!bytes) return std::nullopt;
  return static_cast<std::uint16_t>((*bytes)[0] | (*bytes)[1] << 8);
}

std::optional<LoginReply> Client::ReadLoginReply(int timeoutMs, const Pump& pump) {
  // u16 0x4600; u16 version; Str16 title; u8 season; u8 weather; Str16 route
  // id; u32 node count; u32 item count. Read field by field: no length says
  // where it ends.
  LoginReply reply;
  // Each field gets the full timeout anew, so the whole reply may take longer than timeoutMs.
  auto take = [&](std::size_t n) -> std::optional<Bytes> { return Read(n, timeoutMs, pump); };
  auto u16 = [&]() -> std::optional<std::uint16_t> {
    const auto b = take(2);
    if (!b) return std::nullopt;
    return static_cast<std::uint16_t>((*b)[0] | (*b)[1] << 8);
  };
  auto str16 = [&](std::u16string& text) {
    const auto n = u16();
    if (!n) return false;
    // The units and the closing zero come in one read: three units take 8 bytes, and with the
    // count the size grows by 10.
    const auto units = take(2u * *n + 2);
    if (!units) return false;
    BodyReader reader(*units);
    text = reader.Units(*n);
    reply.size += 2 + units->size();
    return reader.U16() == 0;
  };
  const auto type = u16();
  if (!type || *type != 0x4600) return std::nullopt;
  const auto version = u16();
  if (!version) return std::nullopt;
  reply.version = *version;
  reply.size = 4;
  if (!str16(reply.title)) return std::nullopt;
  const auto seasonWeather = take(2);
  if (!seasonWeather) return std::nullopt;
  reply.season = (*seasonWeather)[0];
  reply.weather = (*seasonWeather)[1];
  reply.size += 2;
  if (!str16(reply.routeId)) return std::nullopt;
  const auto counts = take(8);
  if (!counts) return std::nullopt;
  BodyReader reader(*counts);
  reply.nodeCount = reader.U32();
  reply.itemCount = reader.U32();
  reply.size += 8;
  return reply;
}

std::optional<Frame> Client::ReadFrame(int timeoutMs, const Pump& pump) {
  const std::optional<Bytes> header = Read(6, timeoutMs, pump);
  if (!header) return std::nullopt;
  BodyReader reader(*header);
  Frame frame;
  frame.type = reader.U16();
  const std::uint32_t length = reader.U32();
  // A smaller value would wrap round in the subtraction below and ask for nearly 4 GB.
  if (length < 6) return std::nullopt;
  std::optional<Bytes> body = Read(length - 6, timeoutMs, pump);
  if (!body) return std::nullopt;
  frame.body = std::move(*body);
  return frame;
}

// One deadline covers all the frames read. Those of other types are used up on the way, kept only
// if skipped is given, so a test must ask for types in the order they arrive.
std::optional<Frame> Client::ReadFrameOfType(std::uint16_t type, int timeoutMs, const Pump& pump,
                                             std::vector<Frame>* skipped) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (MsLeft(deadline) > 0) {
    std::optional<Frame> frame = ReadFrame(MsLeft(deadline), pump);
    if (!frame) return std::nullopt;
    if (frame->type == type) return frame;
    if (skipped != nullptr) skipped->push_back(std::move(*frame));
  }
  return std::nullopt;
}

// Collects for the whole time, even when frames came early, and ends sooner only if a read fails.
std::vector<Frame> Client::ReadFramesFor(int timeoutMs, const Pump& pump) {
  std::vector<Frame> frames;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (MsLeft(deadline) > 0) {
    std::optional<Frame> frame = ReadFrame(MsLeft(deadline), pump);
    if (!frame) break;
    frames.push_back(std::move(*frame));
  }
  return frames;
}

bool Client::ClosedByServer(int timeoutMs, const Pump& pump) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    if (pump) pump();
    Fill(std::min(kStepMs, MsLeft(deadline)));
  } while (!closed_ && MsLeft(deadline) > 0);
  // Unread bytes make this false even after the close, so a test has to read what it was sent
  // first.
  return closed_ && buffer_.empty();
}

std::uint16_t FreePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the system choose a free port, which getsockname then reads back. The probe
  // neither listens nor connects, so the port can be bound again after the close.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(probe);
  return ntohs(address.sin_port);
}

}  // namespace loopback
