// String utilities shared by the readers and the console: buffers, wide
// formatting, search and replace, comment stripping of MSTS files and signal
// scripts, path clean-up and the game-clock text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/wide_format.h"

// target becomes a copy of source, or empty for a null source.
void AssignString(const char16_t* source, std::u16string& target);

void CopyBytes(const void* source, void* destination, std::size_t n);

// Allocates block (newSize bytes) when it is null; otherwise replaces it by a
// block of newSize bytes when oldSize < newSize, copying the first oldSize
// bytes when keep is set. New bytes are zero.
void GrowBuffer(std::unique_ptr<std::uint8_t[]>& block, std::uint32_t oldSize, std::uint32_t newSize, bool keep);

namespace string_utils_detail {
// Copies text into the calling thread's FormatStatic buffer, cut to fit.
const char16_t* StoreStatic(std::u16string_view text);
inline constexpr std::size_t kStaticBufferUnits = 1024;
}  // namespace string_utils_detail

// Wide printf into one buffer per thread, returned terminated; texts longer
// than 1023 units are cut. The next call on the same thread overwrites it.
template <typename... Args>
const char16_t* FormatStatic(const char16_t* format, const Args&... args) {
  return string_utils_detail::StoreStatic(platform::FormatWide(format, args...));
}

// Wide printf into buffer; an empty string for a null format.
template <typename... Args>
std::u16string& FormatString(std::u16string& buffer, const char16_t* format, const Args&... args) {
  buffer = platform::FormatWide(format, args...);
  return buffer;
}

// Index of the first occurrence of pattern within text[0, n); -1 when there
// is none, when pattern is empty or longer than n, or when n is 0.
std::int32_t FindSubstring(const char16_t* text, std::u16string_view pattern, std::uint32_t n);

// Whether the first n characters agree.
bool CompareN(const char16_t* a, const char16_t* b, std::uint32_t n);

// Blanks the C comments of a signal script (character 0 is never examined).
// A block comment opened by "/*QEL#" keeps its body: only those six
// characters and the closing "*/" are blanked, so that statements can be
// hidden from other readers of the file. A line comment ends before CR LF or
// a lone LF, which stay.
void StripCComments(char16_t* text, std::uint32_t length);

// LF characters in text[0, position).
std::uint32_t CountLines(const char16_t* text, std::uint32_t position);
// The first CR or LF at or after position, else length.
std::uint32_t FindLineEnd(const char16_t* text, std::uint32_t position, std::uint32_t length);

// Slashes to backslashes, runs of backslashes to one, and each "..\" after
// the first character removed with the directory name before it
// (a\b\..\c -> a\c). This is clean-up, not a sanitiser: a leading "..\" or a
// root stays, and paths from files and peers are confined by the resolver
// (platform::ResolveInside).
void NormalizePath(std::u16string& path);

// The part behind the last backslash or slash, or the whole path.
std::u16string_view GetFileName(std::u16string_view path);

bool DirectoryExists(std::u16string_view path);

// The game-clock text "h:mm" or "h:mm:ss" (seconds shown when non-zero or
// forced). Values of 86401 and more, and negative ones, are wrapped into the
// day; 86400 shows as 24:00. Returns the text's length.
std::uint32_t FormatTime(std::int32_t seconds, std::u16string& text, bool forceSeconds);
