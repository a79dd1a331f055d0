// qel-test-server as a child process.
#include "net/test_server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace loopback {

namespace {

// Runs the server program as a child process with its standard output on a pipe. The constructor
// forks, then waits up to this many milliseconds for the first line and sets ready_ from it; Stop
// ends the child and collects its exit status. pid_ is positive only while there is a child to
// stop.
constexpr int kStartWaitMs = 30000;

}  // namespace

TestServerProcess::TestServerProcess(const std::string& route, std::uint16_t port, bool admitAll,
                                     const std::filesystem::path& workingFolder, TestServerOptions options) {
  int out[2];
  // Close-on-exec drops both pipe ends in the started program; the copy that dup2 makes on
  // standard output stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  const std::string prefix = testsupport::SamplePrefix().string();
  const std::string portText = std::to_string(port);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    if (::chdir(workingFolder.c_str()) != 0) ::_exit(126);
    // What it reports while it loads goes to a file of its working folder.
    const int log = ::open("qel-test-server.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) ::dup2(log, STDERR_FILENO);
    std::vector<const char*> args = {QEL_TEST_SERVER, prefix.c_str(), route.c_str(), portText.c_str()};
    if (admitAll) args.push_back("--admit-all");
    if (options.trainOps) args.push_back("--train-ops");
    if (options.running) args.push_back("--run");
    args.push_back(nullptr);
    ::execv(QEL_TEST_SERVER, const_cast<char* const*>(args.data()));
    ::_exit(127);
  }
  ::close(out[1]);
  // The program writes one line once it listens.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
  while (pid_ > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{out[0], POLLIN, 0};
    // The short timeout brings the loop back to its deadline check.
    if (::poll(&entry, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    // Zero means that the child closed its output, usually by ending.
    if (n <= 0) break;
    line.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  ready_ = line.find("serving") != std::string::npos;
}

TestServerProcess::~TestServerProcess() { Stop(); }

int TestServerProcess::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  const pid_t ended = ::waitpid(pid_, &status, 0);
  // Forgetting the pid makes a second Stop, such as the destructor's, return -1 without signalling
  // a process that may have reused the number.
  pid_ = -1;
  if (ended <= 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace loopback
