/*
 * Finds, reads, lists and replaces files named by UTF-16 paths with either kind of slash, on a
 * file system where case matters. A path is split into components, and each is looked up first as
 * spelled and then without regard to case. Reading and testing need the whole path to exist, while
 * writing lets the last component be new. ReadOnlyFile owns one open descriptor, and ReadFileBytes
 * is built on it. File system failures come back as an empty optional, false, zero or a short or
 * empty list.
 */
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/utf16.h"

namespace platform {

namespace fs = std::filesystem;

fs::path ToFsPath(std::u16string_view path) { return fs::path(ToUtf8(path)); }

std::u16string FromFsPath(const fs::path& path) { return FromUtf8(path.string()); }

namespace {

std::vector<std::string> SplitComponents(std::u16string_view path, bool& absolute) {
  std::string text = ToUtf8(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  absolute = !text.empty() && text[0] == '/';
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= text.size()) {
    const std::size_t slash = text.find('/', i);
    const std::size_t end = slash == std::string::npos ? text.size() : slash;
    if (end > i) parts.push_back(text.substr(i, end - i));
    if (slash == std::string::npos) break;
    i = slash + 1;
  }
  return parts;
}

// stat follows symbolic links, so a link whose target is gone counts as absent, as does anything
// that cannot be examined.
bool Exists(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// The entry of folder whose name equals component without regard to case;
// of several, the first in sorted order, so the choice never depends on the
// file system's listing order.
std::optional<std::string> MatchNoCase(const fs::path& folder, const std::string& component) {
  const std::u16string wanted = FromUtf8(component);
  std::optional<std::string> best;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (!EqualsNoCase(FromUtf8(name), wanted)) continue;
    // Names are compared as bytes, where capitals come before small letters, so "Data" is chosen
    // over "data".
    if (!best || name < *best) best = std::move(name);
  }
  return best;
}

// Resolves the first count components; ResolveForWrite uses this to leave out the last one. A
// component without a match ends the search with an empty result.
std::optional<fs::path> ResolveComponents(const std::vector<std::string>& parts, bool absolute, std::size_t count) {
  fs::path current = absolute ? fs::path("/") : fs::path();
  for (std::size_t k = 0; k < count; ++k) {
    const std::string& part = parts[k];
    if (part == ".") continue;
    if (part == "..") {
      // The ".." is kept in the path and not folded with the component before it, since that may
      // be a symbolic link whose parent lies elsewhere.
      current = current.empty() ? fs::path("..") : current / "..";
      continue;
    }
    const fs::path folder = current.empty() ? fs::path(".") : current;
    // The exact spelling wins and avoids listing the folder; only a miss pays for the scan.
    if (Exists(folder / part)) {
      current /= part;
      continue;
    }
    const std::optional<std::string> match = MatchNoCase(folder, part);
    if (!match) return std::nullopt;
    current /= *match;
  }
  if (current.empty()) current = ".";
  return current;
}

}  // namespace

std::optional<fs::path> ResolveCasePath(std::u16string_view path) {
  // Without this test an empty path would resolve to ".", the current folder.
  if (path.empty()) return std::nullopt;
  bool absolute = false;
  const std::vector<std::string> parts = SplitComponents(path, absolute);
  return ResolveComponents(parts, absolute, parts.size());
}

std::optional<fs::path> ResolveForWrite(std::u16string_view path) {
  bool absolute = false;
  const std::vector<std::string> parts = SplitComponents(path, absolute);
  // A path with no components, or one ending in "." or "..", names a folder and not a file to
  // write.
  if (parts.empty() || parts.back() == "." || parts.back() == "..") return std::nullopt;
  std::optional<fs::path> folder = ResolveComponents(parts, absolute, parts.size() - 1);
  if (!folder) return std::nullopt;
  const fs::path base = parts.size() == 1 && !absolute ? fs::path(".") : *folder;
  if (Exists(base / parts.back())) return base / parts.back();
  // An existing file that differs only in case is the target, so writing "Save.dat" where
  // "save.dat" exists replaces that file and does not put a second one beside it.
  if (std::optional<std::string> match = MatchNoCase(base, parts.back())) return base / *match;
  return base / parts.back();
}

// Looks only at the text and never at the file system, so symbolic links play no part in the
// answer.
bool IsConfinedRelativePath(std::u16string_view relative) {
  if (relative.empty()) return false;
  if (relative[0] == u'\\' || relative[0] == u'/') return false;
  for (char16_t c : relative) {
    if (c < 0x20 || c == u':') return false;  // a drive letter or a stream name
  }
  std::size_t i = 0;
  while (i <= relative.size()) {
    std::size_t end = i;
    while (end < relative.size() && relative[end] != u'\\' && relative[end] != u'/') ++end;
    // Whole components are compared: "a..b" passes, while "a\..\b" is refused even though it would
    // end up inside.
    if (relative.substr(i, end - i) == u"..") return false;
    if (end >= relative.size()) break;
    i = end + 1;
  }
  return true;
}

// Only the relative part is tested; the base is taken as given. The target must already exist,
// because ResolveCasePath resolves every component.
std::optional<fs::path> ResolveInside(std::u16string_view base, std::u16string_view relative) {
  if (!IsConfinedRelativePath(relative)) return std::nullopt;
  std::u16string joined(base);
  if (!joined.empty() && joined.back() != u'\\' && joined.back() != u'/') joined.push_back(u'\\');
  joined.append(relative);
  return ResolveCasePath(joined);
}

bool FileExists(std::u16string_view path) {
  const std::optional<fs::path> resolved = ResolveCasePath(path);
  std::error_code error;
  return resolved && fs::is_regular_file(*resolved, error);
}

bool DirectoryExists(std::u16string_view path) {
  const std::optional<fs::path> resolved = ResolveCasePath(path);
  std::error_code error;
  return resolved && fs::is_directory(*resolved, error);
}

// An empty file gives an empty vector, not an empty optional, which is kept for a file that cannot
// be opened.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) {
  ReadOnlyFile file;
  if (!file.Open(path)) return std::nullopt;
  const std::uint64_t size = file.Size();
  std::vector<std::uint8_t> bytes;
  std::uint64_t offset = 0;
  bytes.resize(static_cast<std::size_t>(size));
  while (offset < size) {
    // ReadAt takes a 32-bit count, so larger files are read in pieces of at most 1 GiB.
    const std::uint64_t chunk = std::min<std::uint64_t>(size - offset, 1u << 30);
    const std::uint32_t got = file.ReadAt(offset, bytes.data() + offset, static_cast<std::uint32_t>(chunk));
    if (got == 0) break;
    offset += got;
  }
  // Cuts the vector to the bytes that arrived, in case the file shrank or a read failed after its
  // size was taken.
  bytes.resize(static_cast<std::size_t>(offset));
  return bytes;
}

ReadOnlyFile::~ReadOnlyFile() { Close(); }

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  // Moving an object onto itself would otherwise close the descriptor it is about to keep.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool ReadOnlyFile::Open(std::u16string_view path) {
  // The old file is closed first, so after a failed Open the object holds no file at all.
  Close();
  const std::optional<fs::path> resolved = ResolveCasePath(path);
  if (!resolved) return false;
  const int fd = ::open(resolved->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  // Opening a folder for reading succeeds on POSIX, so the kind is tested as well. It is asked of
  // the descriptor and not of the path, so the answer is about the very file that was opened.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void ReadOnlyFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::uint64_t ReadOnlyFile::Size() const {
  struct stat info;
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

std::uint32_t ReadOnlyFile::ReadAt(std::uint64_t offset, void* destination, std::uint32_t n) const {
  if (fd_ < 0) return 0;
  std::uint32_t total = 0;
  auto* out = static_cast<std::uint8_t*>(destination);
  while (total < n) {
    // pread takes its own offset and leaves the descriptor's position alone, so no read depends on
    // an earlier one. It may return fewer bytes than asked, hence the loop; a result below n means
    // the end of the file or an error.
    const ssize_t got = ::pread(fd_, out + total, n - total, static_cast<off_t>(offset + total));
    if (got <= 0) break;
    total += static_cast<std::uint32_t>(got);
  }
  return total;
}

bool WildcardMatchNoCase(std::u16string_view name, std::u16string_view pattern) {
  // "*.*" also matches names without a dot, as on Windows; the loop below would demand one.
  if (pattern == u"*.*" || pattern == u"*") return true;
  // Iterative glob with one backtracking point for the last '*'.
  std::size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || ToLower(pattern[p]) == ToLower(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      // On a mismatch the last '*' takes one more unit and matching restarts behind it. For "aab"
      // against "*ab", the star first takes nothing and fails at the second 'a', then takes one
      // 'a' and the rest matches.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

std::vector<DirectoryEntry> ListDirectory(std::u16string_view folder, std::u16string_view pattern) {
  std::vector<DirectoryEntry> entries;
  const std::optional<fs::path> resolved = ResolveCasePath(folder);
  if (!resolved) return entries;
  std::error_code error;
  for (fs::directory_iterator it(*resolved, error), end; !error && it != end; it.increment(error)) {
    DirectoryEntry entry;
    entry.name = FromUtf8(it->path().filename().string());
    if (!WildcardMatchNoCase(entry.name, pattern)) continue;
    // Has its own error code, so an entry whose kind cannot be read does not end the listing.
    std::error_code kindError;
    entry.isDirectory = it->is_directory(kindError);
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    const int order = CompareNoCase(a.name, b.name);
    // Names that differ only in case are ordered by their exact units, so the result does not
    // depend on the order in which the file system lists them.
    return order != 0 ? order < 0 : a.name < b.name;
  });
  return entries;
}

// Writes a temporary file beside the target and renames it over the target once complete, so a
// reader sees either the old contents or the new. It lies in the same folder because a rename
// cannot cross file systems.
bool ReplaceFileContents(std::u16string_view path, const std::uint8_t* bytes, std::size_t size) {
  const std::optional<fs::path> target = ResolveForWrite(path);
  if (!target) return false;
  std::string temporary = target->string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  bool written = true;
  for (std::size_t done = 0; written && done < size;) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file private; the file it replaces is an ordinary one.
  written = ::fchmod(fd, 0644) == 0 && written;
  // The data is flushed before the rename, so that a crash does not leave the new name on
  // unwritten contents. In these steps the call stands before "&& written" so that it runs even
  // after an earlier failure; otherwise the descriptor could stay open.
  written = ::fsync(fd) == 0 && written;
  written = ::close(fd) == 0 && written;
  std::error_code error;
  if (written) {
    fs::rename(temporary, *target, error);
    written = !error;
  }
  if (!written) fs::remove(temporary, error);
  return written;
}

std::u16string TemporaryFolder() {
  std::error_code error;
  std::u16string folder = FromFsPath(fs::temp_directory_path(error));
  if (error || folder.empty()) folder = u"/tmp";
  // The result ends in a slash, so callers can append a file name directly.
  if (folder.back() != u'/') folder.push_back(u'/');
  return folder;
}

}  // namespace platform
