// qel-test-server as a child process of a test: started on a route of the
// sample installation at a free port, from a working folder of the test's
// choosing, and stopped with SIGTERM.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace loopback {

// Whether the admitted dispatchers may operate trains (with admitAll), and
// whether the simulation runs (the server applies what the players send only then).
struct TestServerOptions {
  bool trainOps = false;
  bool running = false;
};

class TestServerProcess {
 public:
  TestServerProcess(const std::string& route, std::uint16_t port, bool admitAll,
                    const std::filesystem::path& workingFolder, TestServerOptions options = {});
  ~TestServerProcess();
  TestServerProcess(const TestServerProcess&) = delete;
  TestServerProcess& operator=(const TestServerProcess&) = delete;

  // It said that it listens.
  bool Ready() const { return ready_; }
  // SIGTERM, then its exit status (-1 when it did not end normally).
  int Stop();

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace loopback
