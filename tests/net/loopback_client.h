// A player's program for the loopback tests, written from the protocol's
// byte layouts alone (it uses nothing of the server's code): little-endian
// frames [u16 type][u32 length with the 6 header bytes][body] over a TCP
// socket, the bare 2-byte refusals and the unframed login reply.
//
// Reads wait on the socket in small steps and call a pump between them, so
// that a test running the server in its own process can be the server's GUI
// thread meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "route/msts/world_position.h"

namespace loopback {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kDispatcherLogin = 0x4500;
inline constexpr std::uint16_t kDriverLogin = 0x4600;
using Pump = std::function<void()>;

// Appends little-endian fields.
class BodyWriter {
 public:
  BodyWriter& U8(std::uint8_t value);
  BodyWriter& U16(std::uint16_t value);
  BodyWriter& U32(std::uint32_t value);
  BodyWriter& F32(float value);
  BodyWriter& Units(std::u16string_view text);  // bare code units
  BodyWriter& Position(const WorldPosition& position);
  BodyWriter& Raw(const Bytes& bytes);
  Bytes bytes;
};

// Reads little-endian fields; a read past the end marks it failed and gives 0.
class BodyReader {
 public:
  explicit BodyReader(const Bytes& bytes, std::size_t at = 0) : bytes_(bytes), at_(at) {}
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  float F32();
  std::u16string Units(std::size_t n);
  // u16 n, n units, a zero unit.
  std::u16string Str16();
  WorldPosition Position();
  void Skip(std::size_t n);
  bool failed = false;
  std::size_t Remaining() const { return at_ <= bytes_.size() ? bytes_.size() - at_ : 0; }

 private:
  const Bytes& bytes_;
  std::size_t at_;
};

Bytes Framed(std::uint16_t type, const Bytes& body);
// The body of a login (0x4500 dispatcher, 0x4600 driver): u16 version; u16 n;
// n units; a zero unit.
Bytes LoginBody(std::u16string_view nickname, std::uint16_t version = 100);

struct Frame {
  std::uint16_t type = 0;
  Bytes body;
};

// The types of the frames, in order.
std::vector<std::uint16_t> FrameTypes(const std::vector<Frame>& frames);

struct LoginReply {
  std::uint16_t version = 0;
  std::u16string title;
  std::uint8_t season = 0;
  std::uint8_t weather = 0;
  std::u16string routeId;
  std::uint32_t nodeCount = 0;
  std::uint32_t itemCount = 0;
  std::size_t size = 0;  // bytes on the wire
};

class Client {
 public:
  // Connects to the loopback server at port, from localAddress.
  explicit Client(std::uint16_t port, const char* localAddress = "127.0.0.1");
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return descriptor_ >= 0; }
  bool Send(const Bytes& bytes);
  bool SendFrame(std::uint16_t type, const Bytes& body) { return Send(Framed(type, body)); }
  bool Login(std::uint16_t type, std::u16string_view nickname, std::uint16_t version = 100) {
    return SendFrame(type, LoginBody(nickname, version));
  }
  void Close();

  // Exactly n bytes within the time, pumping between waits.
  std::optional<Bytes> Read(std::size_t n, int timeoutMs = 3000, const Pump& pump = {});
  std::optional<std::uint16_t> ReadBareRefusal(int timeoutMs = 3000, const Pump& pump = {});
  std::optional<LoginReply> ReadLoginReply(int timeoutMs = 3000, const Pump& pump = {});
  std::optional<Frame> ReadFrame(int timeoutMs = 3000, const Pump& pump = {});
  // Frames until one of the type; the others read on the way are kept in skipped.
  std::optional<Frame> ReadFrameOfType(std::uint16_t type, int timeoutMs = 3000, const Pump& pump = {},
                                       std::vector<Frame>* skipped = nullptr);
  // Every frame that comes within the time.
  std::vector<Frame> ReadFramesFor(int timeoutMs, const Pump& pump = {});
  // The server closed the connection within the time, with nothing more sent.
  bool ClosedByServer(int timeoutMs = 3000, const Pump& pump = {});
  std::size_t Buffered() const { return buffer_.size(); }

 private:
  // One wait of at most waitMs for bytes; false once the peer has closed.
  bool Fill(int waitMs);

  int descriptor_ = -1;
  Bytes buffer_;
  bool closed_ = false;
};

// A port on the loopback interface that nothing listens on just now.
std::uint16_t FreePort();

}  // namespace loopback
