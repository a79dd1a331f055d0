// Helpers shared by the tests: temporary folders and MSTS-style text files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The folder as the system's UTF-16 path with a trailing backslash.
  std::u16string wide() const;

 private:
  std::filesystem::path path_;
};

// The process's current folder is `folder` for the object's lifetime (the
// program's working folder, where it writes its logs).
class ScopedCurrentPath {
 public:
  explicit ScopedCurrentPath(const std::filesystem::path& folder);
  ~ScopedCurrentPath();
  ScopedCurrentPath(const ScopedCurrentPath&) = delete;
  ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

 private:
  std::filesystem::path old_;
};

// Writes text as MSTS does: UTF-16LE with a byte-order mark; every "\n" of
// the UTF-8 source becomes CR LF unless it is already preceded by CR.
void WriteUtf16File(const std::filesystem::path& file, std::string_view utf8, bool crlf = true);
void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
void WriteText(const std::filesystem::path& file, std::string_view bytes);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file);

// UTF-16 text from UTF-8 source, for in-memory fixtures.
std::u16string U16(std::string_view utf8);
std::string U8(std::u16string_view text);

// The bundled sample installation: its Wine prefix and its MSTS folder.
std::filesystem::path SamplePrefix();
std::filesystem::path SampleMstsFolder();
// WINEPREFIX names prefix for the object's lifetime, as the program reads it.
class PrefixEnvironment {
 public:
  explicit PrefixEnvironment(const std::filesystem::path& prefix);
  ~PrefixEnvironment();
  PrefixEnvironment(const PrefixEnvironment&) = delete;
  PrefixEnvironment& operator=(const PrefixEnvironment&) = delete;

 private:
  std::string saved_;
  bool hadOld_ = false;
};

// Writes the system.reg of a Wine prefix whose MSTS key names path ("Path",
// a Windows or a Linux path, written as the registry keeps it).
void WriteMstsRegistryPath(const std::filesystem::path& prefix, std::string_view path);

// A TCP socket listening on a free port of the loopback interface, its port
// in port; -1 when none could be had. The caller closes it.
int ListenOnLoopback(std::uint16_t& port);

// The real route of ../shared/fixtures/dk24test as an MSTS folder; empty when absent.
std::filesystem::path Dk24Folder();

}  // namespace testsupport
