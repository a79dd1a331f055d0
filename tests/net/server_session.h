// A server session of the sample route in the test's own process, its
// server on at a free port, for tests that look inside it while the tests'
// player program talks to it over loopback. The test is the session's GUI
// thread: Pump runs what the network threads posted to it and the players'
// states, and the client reads pump while they wait.
//
// The tick count runs from a clock of the fixture's that a test can move on.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "net/loopback_client.h"
#include "net/player_tables.h"
#include "net/players.h"
#include "support/fake_console.h"

namespace loopback {

// The players window's calls, remembered.
class RecordingPlayersWindow final : public PlayersWindowLink {
 public:
  RecordingPlayersWindow() { SetPlayersWindowLink(this); }
  ~RecordingPlayersWindow() override { SetPlayersWindowLink(nullptr); }
  void ShowDispatchersTable() override { ++dispatchersShown; }
  void SetBanButtonEnabled(bool enabled) override { banButton = enabled ? 1 : 0; }
  std::int32_t ChooseTrain(const PlayerDialogChoice& trains) override {
    offeredTrains = trains;
    return trainChoice;
  }
  int dispatchersShown = 0;
  int banButton = -1;
  PlayerDialogChoice offeredTrains;
  std::int32_t trainChoice = -1;
};

class ServerSession : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void Pump();
  loopback::Pump Pumping() {
    return [this] { Pump(); };
  }
  template <typename Done>
  bool PumpUntil(Done done, int timeoutMs = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // A client that logged in (the login reply read) and whose record is active.
  std::unique_ptr<Client> LoggedIn(std::uint16_t type, std::u16string_view name, const char* from = "127.0.0.1");
  // The same, then admitted by the operator's command, his startup data read
  // and he ready.
  std::unique_ptr<Client> Admitted(std::uint16_t type, std::u16string_view name);

  // A copy of what a record shows, read under the player semaphore.
  struct PlayerView {
    bool found = false;
    std::uint32_t id = 0, socket = 0, flags = 0, kind = 0;
    bool inGame = false, ready = false, isNew = false;
  };
  PlayerView Active(std::u16string_view name);
  std::uint32_t PendingCount();
  std::uint32_t ActiveCount();

  // Moves the tick count on.
  static void AdvanceClock(std::uint32_t ms) { clockOffset += ms; }

  testsupport::FakeConsole console_;
  RecordingPlayersWindow window_;
  std::uint16_t port_ = 0;

 private:
  static std::uint32_t TestTick();
  static std::atomic<std::uint32_t> clockOffset;
};

}  // namespace loopback
