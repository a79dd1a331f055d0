// The registered wake of the network thread.
#include "net/network_wake.h"

#include <mutex>
#include <utility>

namespace {

std::mutex wakeMutex;
std::function<void()> installedWake;

}  // namespace

void SetNetworkWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(wakeMutex);
  installedWake = std::move(wake);
}

void WakeNetworkThread() {
  // Called under the lock so that a thread removing its wake never sees a
  // call still running into its ending message queue.
  std::lock_guard<std::mutex> lock(wakeMutex);
  if (installedWake) installedWake();
}
