// A dispatcher's join of another server.
#include "session/dispatcher_join.h"

#include "dispatch/net_receive_link.h"
#include "dispatch/route_settings.h"
#include "dispatch/session_state.h"
#include "net/dispatcher_client.h"
#include "net/joined_route.h"
#include "net/net_package.h"
#include "net/received_messages.h"
#include "platform/tick.h"
#include "route/msts/route_context.h"

namespace {

constexpr std::uint32_t kSyncComplete = 5;
// One wait between two rounds; what arrives ends it early.
constexpr std::uint32_t kStartupWaitStepMs = 100;

}  // namespace

bool BeginJoin(std::string_view address, std::u16string_view nickname) {
  syncState = 0;
  pendingRouteSetting = nullptr;
  joinedRoute = JoinedRoute{};
  CreateSessionSemaphores();
  // The connect timer applies the server's messages before any route is
  // loaded (which installs the handler again for the session).
  SetNetReceiveLink(&NetworkReceiveLink());
  return DspConnect(address, nickname);
}

bool WaitForStartupData(std::uint32_t limitMs) {
  const std::uint32_t start = platform::GetTickCount();
  NetReceiveLink& receive = NetReceive();
  for (;;) {
    receive.ProcessNetPackages();
    if (syncState.load() == kSyncComplete || clientConnected.load() == 0 || routeContext == nullptr) break;
    if (platform::GetTickCount() - start >= limitMs) break;
    if (!DspWaitOnClientThread(kStartupWaitStepMs)) {
      // The server has gone: what it sent before counts, its close with it.
      receive.ProcessNetPackages();
      break;
    }
  }
  const bool complete = syncState.load() == kSyncComplete;
  if (complete) DspReleaseHeldJunctionStates();
  return complete;
}

void AbandonJoin() {
  DspDisconnect();
  dispatcherAdmitted = 0;
  controlRight = 0;
  syncState = 0;
}

void StopDispatcherClient() { DspDisconnect(); }

bool JoinAwaitingStartupData() {
  return (clientMode.load() != 0 || clientConnected.load() != 0) && dispatcherAdmitted.load() == 0;
}
