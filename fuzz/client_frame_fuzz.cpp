// Fuzz target of a dispatcher client's handling of one message from its
// server: the input's first byte picks the client's state (its value modulo
// 3: the login sent, waiting for admission, the startup data complete), and
// the rest is the message, framed or not, as the server sends it. It goes
// through the client's own way in for a server's bytes (DspHandleServerFrame:
// the reader the client thread uses, then the received-message handler's
// client column), and the handler is called again while packages remain, as
// the client's next ticks would (the startup data's begin ends a call).
// Every input starts from the same world: the sample session with
// BuildSampleSituation's situation, loaded from its saved file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dispatch/session_state.h"
#include "fuzz/fuzz_support.h"
#include "net/dispatcher_client.h"
#include "net/net_package.h"
#include "net/received_messages.h"
#include "session/saved_sessions.h"

namespace {

constexpr std::uint32_t kMaxCalls = 4;
// Sync states of a dispatcher client, as the handler counts them.
constexpr std::uint32_t kSyncStates[] = {0, 2, 5};

std::u16string baseFile;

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

bool Pending() {
  receiveQueueSemaphore->Wait();
  const bool pending = ReceiveQueue != nullptr;
  receiveQueueSemaphore->Release();
  return pending;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  baseFile = fuzzsupport::OpenSampleSituation();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Restore(data[0]);

  DspHandleServerFrame(std::span<const std::uint8_t>(data + 1, size - 1));
  fuzzsupport::RunPostedWork();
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
