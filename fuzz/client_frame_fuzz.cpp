// Fuzz target of a dispatcher client's handling of what its server sends:
// the input's first byte picks the client's state (its value modulo 3: the
// login sent, waiting for admission, the startup data complete), and the
// rest is frames from the server ([u16 type][u32 length][body] ..., at most
// 64; a frame cut short keeps what is left as its body). Each frame's body
// is queued as the client's reader queues it, and the received-message
// handler (ProcessNetPackages, the client's column) applies them, called
// again while packages remain (the startup data's begin ends a call). Every
// input starts from the same world: the sample session with
// BuildSampleSituation's situation, loaded from its saved file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "dispatch/session_state.h"
#include "fuzz/fuzz_support.h"
#include "net/net_package.h"
#include "net/received_messages.h"
#include "net/session_messages.h"
#include "net/wire_format.h"
#include "route/msts/route_context.h"
#include "session/saved_sessions.h"

namespace {

constexpr std::uint32_t kMaxFramesAnInput = 64;
constexpr std::uint32_t kMaxCalls = 4;
// Sync states of a dispatcher client, as the handler counts them.
constexpr std::uint32_t kSyncStates[] = {0, 2, 5};

std::u16string baseFile;

// The client's side of the handler: the server's route is this route when
// its id is the loaded route's; there is no client thread to wait on.
class FuzzClient final : public DispatcherClientLink {
 public:
  bool CheckRouteInfo(const RouteInfoMsg& info) override {
    return routeContext != nullptr && routeContext->names != nullptr && info.routeId == routeContext->names->routeId;
  }
};

void Restore(std::uint8_t pick) {
  fuzzsupport::ClearSituation();
  FreeNetQueues();
  if (!LoadSituation(baseFile)) fuzzsupport::Fail("the saved situation does not load");
  const std::uint32_t state = kSyncStates[pick % 3];
  serverOn = 0;
  clientMode = 1;
  clientConnected = 1;
  syncState = state;
  dispatcherAdmitted = state == kSyncStates[2] ? 1 : 0;
  controlRight = 0;
}

void Queue(std::uint16_t type, const std::uint8_t* body, std::uint32_t size) {
  auto package = NewNetPackage(AddrAll, 0, type);
  ByteBufferReserve(package->payload, size);
  if (size > 0) std::memcpy(package->payload.data, body, size);
  package->payload.capacity = size;
  AppendToReceiveQueue(std::move(package));
}

bool Pending() {
  receiveQueueSemaphore->Wait();
  const bool pending = ReceiveQueue != nullptr;
  receiveQueueSemaphore->Release();
  return pending;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static FuzzClient client;
  SetDispatcherClientLink(&client);
  baseFile = fuzzsupport::OpenSampleSituation();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Restore(data[0]);

  const auto total = static_cast<std::uint32_t>(size);
  WireReader frames(data, total, 1);
  for (std::uint32_t frame = 0; frame < kMaxFramesAnInput && frames.Remaining() >= kFrameHeaderSize; ++frame) {
    const std::uint32_t start = frames.Position();
    const auto type = static_cast<std::uint16_t>(data[start] | data[start + 1] << 8);
    WireRecord record;
    if (!frames.GetRecord(record)) {
      Queue(type, data + start + kFrameHeaderSize, total - start - kFrameHeaderSize);
      break;
    }
    const WireReader body = frames.RecordBody(record);
    Queue(type, data + body.Position(), body.Remaining());
    frames.SkipTo(record.End());
  }

  for (std::uint32_t call = 0; call < kMaxCalls && Pending(); ++call) {
    ProcessNetPackages();
    fuzzsupport::RunPostedWork();
  }

  FreeNetQueues();
  fuzzsupport::ClearSituation();
  clientMode = 0;
  clientConnected = 0;
  dispatcherAdmitted = 0;
  syncState = 0;
  return 0;
}
