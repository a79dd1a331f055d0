/*
 * Gives tests control of their surroundings: scoped objects change the disk, the current folder or
 * WINEPREFIX and put things back when destroyed, and free functions write and read fixture files.
 * The text writers build their bytes in memory and pass them to WriteBytes, which creates the
 * parent folders and throws on a failed write. Folder functions locate sample data from build-time
 * macros, and ListenOnLoopback supplies a port for test servers.
 */
#include "support/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/utf16.h"

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qeltest-XXXXXX").string();
  // mkdtemp replaces the X's inside pattern itself, which is why the writable buffer is passed and
  // path_ is taken from it afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form reports failure without throwing, since an exception leaving a destructor
  // would end the process.
  std::filesystem::remove_all(path_, ignored);
}

std::u16string TempDir::wide() const { return platform::FromUtf8(path_.string()) + u"\\"; }

// The old folder is saved before the change. Nested scopes unwind in reverse, each returning to
// the folder it found.
ScopedCurrentPath::ScopedCurrentPath(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

ScopedCurrentPath::~ScopedCurrentPath() { std::filesystem::current_path(old_); }

void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void WriteText(const std::filesystem::path& file, std::string_view bytes) {
  WriteBytes(file, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void WriteUtf16File(const std::filesystem::path& file, std::string_view utf8, bool crlf) {
  std::u16string text = platform::FromUtf8(utf8);
  std::vector<std::uint8_t> bytes{0xFF, 0xFE};
  // Holds the last source character, not an inserted CR, so "\n\n" gets a CR before each LF.
  char16_t previous = 0;
  auto put = [&](char16_t c) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  };
  for (char16_t c : text) {
    // With crlf, "a\nb" gives FF FE 61 00 0D 00 0A 00 62 00, while an existing "\r\n" passes
    // unchanged.
    if (crlf && c == u'\n' && previous != u'\r') put(u'\r');
    put(c);
    previous = c;
  }
  WriteBytes(file, bytes);
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string U16(std::string_view utf8) { return platform::FromUtf8(utf8); }
std::string U8(std::u16string_view text) { return platform::ToUtf8(text); }

std::filesystem::path SamplePrefix() { return QEL_SAMPLE_PREFIX; }

std::filesystem::path SampleMstsFolder() {
  return SamplePrefix() / "drive_c" / "Program Files" / "Microsoft Games" / "Train Simulator";
}

PrefixEnvironment::PrefixEnvironment(const std::filesystem::path& prefix) {
  if (const char* old = std::getenv("WINEPREFIX")) {
    // Copied at once, because setenv may invalidate the pointer from getenv. hadOld_ keeps a
    // variable set to empty apart from one that was unset.
    saved_ = old;
    hadOld_ = true;
  }
  ::setenv("WINEPREFIX", prefix.c_str(), 1);
}

PrefixEnvironment::~PrefixEnvironment() {
  if (hadOld_) {
    ::setenv("WINEPREFIX", saved_.c_str(), 1);
  } else {
    ::unsetenv("WINEPREFIX");
  }
}

void WriteMstsRegistryPath(const std::filesystem::path& prefix, std::string_view path) {
  std::string escaped;
  for (const char c : path) {
    // Backslashes and quotes are escaped inside the quoted value: C:\Games is written as
    // C:\\Games.
    if (c == '\\' || c == '"') escaped.push_back('\\');
    escaped.push_back(c);
  }
  WriteText(prefix / "system.reg",
            "WINE REGISTRY Version 2\n\n[Software\\\\Microsoft\\\\Microsoft Games\\\\Train Simulator\\\\1.0] 1\n"
            "\"Path\"=\"" + escaped + "\"\n");
}

std::filesystem::path Dk24Folder() {
  std::filesystem::path folder = QEL_DK24_FOLDER;
  std::error_code ignored;
  // Without a ROUTES folder inside, the result is an empty path, which callers can test for.
  if (!std::filesystem::is_directory(folder / "ROUTES", ignored)) return {};
  return std::filesystem::weakly_canonical(folder, ignored);
}

int ListenOnLoopback(std::uint16_t& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  // Zeroed, so bind sees port 0 and the system picks a free port; getsockname then reads the
  // choice back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(listener);
    // port is left as the caller had it on failure.
    return -1;
  }
  // The socket address holds the port in network byte order: bytes 1F 90 become 8080.
  port = ntohs(address.sin_port);
  return listener;
}

}  // namespace testsupport
