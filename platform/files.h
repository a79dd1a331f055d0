// Files and folders of an MSTS tree copied from Windows: any letter case,
// paths built with backslashes. Every file the system opens goes through the
// resolver here; listings are case-insensitive and sorted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::filesystem::path ToFsPath(std::u16string_view path);
std::u16string FromFsPath(const std::filesystem::path& path);

// Turns a Windows-style path (a Linux prefix and backslash components, or a
// relative path taken from the working folder) into an existing path on disk:
// backslashes become slashes and each component is matched against its
// folder's listing, an exact match first, else without regard to case.
std::optional<std::filesystem::path> ResolveCasePath(std::u16string_view path);

// As ResolveCasePath for a file that is to be created: the folder must exist;
// the last component keeps its spelling unless an entry of another case exists.
std::optional<std::filesystem::path> ResolveForWrite(std::u16string_view path);

// Whether a name taken from a file or a peer is a plain relative path: not
// empty, no "..", no root, no drive, no control character.
bool IsConfinedRelativePath(std::u16string_view relative);

// Resolves such a name inside base; refused (nullopt) when it is not confined.
std::optional<std::filesystem::path> ResolveInside(std::u16string_view base, std::u16string_view relative);

bool FileExists(std::u16string_view path);
bool DirectoryExists(std::u16string_view path);

// Reads a whole file; nullopt when it does not open.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path);

// A file opened for reading through the resolver, read at byte offsets.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool Open(std::u16string_view path);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  std::uint64_t Size() const;
  // Reads up to n bytes at offset; returns the bytes read (0 at the end or on error).
  std::uint32_t ReadAt(std::uint64_t offset, void* destination, std::uint32_t n) const;

 private:
  int fd_ = -1;
};

struct DirectoryEntry {
  std::u16string name;
  bool isDirectory = false;
};

// Case-insensitive wildcard match with '*' and '?', as Windows listings do.
bool WildcardMatchNoCase(std::u16string_view name, std::u16string_view pattern);

// Entries of a folder (resolved case-insensitively) whose names match the
// pattern, sorted case-insensitively (ties by exact spelling); "." and ".."
// are never listed. Empty when the folder does not open.
std::vector<DirectoryEntry> ListDirectory(std::u16string_view folder, std::u16string_view pattern = u"*");

// Writes a file that the user cares about whole or not at all: the bytes go
// to a new file beside it (mkstemp), every write, the flush and the close are
// checked, and only then does it take the name; a failure leaves the previous
// file as it was. The path is resolved as ResolveForWrite does (its folder
// must exist). False on any failure.
bool ReplaceFileContents(std::u16string_view path, const std::uint8_t* bytes, std::size_t size);

// The system's temporary folder, with a trailing slash.
std::u16string TemporaryFolder();

}  // namespace platform
