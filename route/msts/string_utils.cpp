// String utilities shared by the readers and the console.
#include "route/msts/string_utils.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/files.h"
#include "route/msts/msts_tokenizer.h"

void AssignString(const char16_t* source, std::u16string& target) {
  if (source) {
    target = source;
  } else {
    target.clear();
  }
}

void CopyBytes(const void* source, void* destination, std::size_t n) {
  // std::memcpy must not get null pointers even for zero bytes. The two ranges must not overlap.
  if (n != 0) std::memcpy(destination, source, n);
}

// oldSize is ignored while block is null. A block that is replaced is freed, so pointers into it
// do not survive the call; without keep its contents are lost too.
void GrowBuffer(std::unique_ptr<std::uint8_t[]>& block, std::uint32_t oldSize, std::uint32_t newSize, bool keep) {
  if (!block) {
    block = std::make_unique<std::uint8_t[]>(newSize);
    return;
  }
  if (oldSize >= newSize) return;
  auto grown = std::make_unique<std::uint8_t[]>(newSize);
  if (keep) CopyBytes(block.get(), grown.get(), oldSize);
  block = std::move(grown);
}

namespace string_utils_detail {

const char16_t* StoreStatic(std::u16string_view text) {
  thread_local std::array<char16_t, kStaticBufferUnits> buffer;
  // One unit is left for the terminator, hence 1023 units of text, or 1022 if the cut would split
  // a pair.
  std::size_t n = std::min(text.size(), buffer.size() - 1);
  // Never keep half of a surrogate pair.
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::copy_n(text.data(), n, buffer.data());
  buffer[n] = u'\0';
  return buffer.data();
}

}  // namespace string_utils_detail

std::int32_t FindSubstring(const char16_t* text, std::u16string_view pattern, std::uint32_t n) {
  // An empty pattern would otherwise be found at 0. The search covers all n units and does not
  // stop at a terminator.
  if (pattern.empty() || n == 0 || pattern.size() > n) return -1;
  const std::size_t found = std::u16string_view(text, n).find(pattern);
  return found == std::u16string_view::npos ? -1 : static_cast<std::int32_t>(found);
}

// Both texts must hold n readable units, since a terminator does not end the comparison; n of 0
// gives true.
bool CompareN(const char16_t* a, const char16_t* b, std::uint32_t n) { return std::equal(a, a + n, b); }

namespace {

// Position of the next "*/" at or after from; length when there is none.
std::uint32_t FindCommentClose(const char16_t* text, std::uint32_t from, std::uint32_t length) {
  // Written as j + 1 because length - 1 would wrap for a length of 0.
  for (std::uint32_t j = from; j + 1 < length; ++j) {
    if (text[j] == u'*' && text[j + 1] == u'/') return j;
  }
  return length;
}

bool IsLineEnd(const char16_t* text, std::uint32_t j, std::uint32_t length) {
  // A lone CR is no line end here, unlike in FindLineEnd.
  return text[j] == u'\n' || (text[j] == u'\r' && j + 1 < length && text[j + 1] == u'\n');
}

}  // namespace

// Works in place in two passes, block comments first, so a "//" inside an ordinary block comment
// is gone before the second pass. The length stays the same, but line breaks within such a block
// are blanked too, so CountLines no longer sees them.
void StripCComments(char16_t* text, std::uint32_t length) {
  constexpr std::u16string_view kKeepBody = u"QEL#";
  for (std::uint32_t i = 1; i + 3 <= length;) {
    if (text[i] != u'/' || text[i + 1] != u'*') {
      ++i;
      continue;
    }
    if (length - i > 5 && std::equal(kKeepBody.begin(), kKeepBody.end(), text + i + 2)) {
      std::fill(text + i, text + i + 6, u' ');
      const std::uint32_t close = FindCommentClose(text, i + 6, length);
      // An unclosed opener keeps everything behind it; the line comment pass still runs.
      if (close == length) break;
      text[close] = text[close + 1] = u' ';
      i = close + 2;
    } else {
      const std::uint32_t close = FindCommentClose(text, i + 2, length);
      const std::uint32_t last = close == length ? length : close + 2;
      std::fill(text + i, text + last, u' ');
      i = last;
    }
  }
  for (std::uint32_t i = 1; i + 3 <= length;) {
    if (text[i] != u'/' || text[i + 1] != u'/') {
      ++i;
      continue;
    }
    std::uint32_t j = i;
    while (j < length && !IsLineEnd(text, j, length)) ++j;
    std::fill(text + i, text + j, u' ');
    i = j;
  }
}

std::uint32_t CountLines(const char16_t* text, std::uint32_t position) {
  // Gives 0 on the first line; CR LF counts once.
  return static_cast<std::uint32_t>(std::count(text, text + position, u'\n'));
}

std::uint32_t FindLineEnd(const char16_t* text, std::uint32_t position, std::uint32_t length) {
  for (std::uint32_t j = position; j < length; ++j) {
    if (text[j] == u'\r' || text[j] == u'\n') return j;
  }
  return length;
}

void NormalizePath(std::u16string& path) {
  std::replace(path.begin(), path.end(), u'/', u'\\');
  // Must follow the slash replacement, so that a mixed pair such as "/\" also becomes one
  // backslash.
  path.erase(std::unique(path.begin(), path.end(), [](char16_t a, char16_t b) { return a == u'\\' && b == u'\\'; }),
             path.end());
  constexpr std::u16string_view kParent = u"..\\";
  // Starting at 1 keeps step - 1 a valid index.
  std::size_t from = 1;
  for (;;) {
    const std::size_t step = path.find(kParent, from);
    if (step == std::u16string::npos) return;
    // Only a whole component is a parent step, not a name ending in "..".
    if (path[step - 1] != u'\\') {
      from = step + 1;
      continue;
    }
    const std::size_t separator = step - 1;
    // With the separator at 0, separator - 1 would wrap and rfind would search the whole path.
    const std::size_t previous = separator == 0 ? std::u16string::npos : path.rfind(u'\\', separator - 1);
    const std::size_t nameStart = previous == std::u16string::npos ? 0 : previous + 1;
    // A parent step does not cancel another one: "..\..\a" stays as it is.
    if (std::u16string_view(path).substr(nameStart, separator - nameStart) == u"..") {
      from = step + 1;
      continue;
    }
    // For "a\b\..\c", step is 4 and nameStart 2, so five characters go and "a\c" remains.
    path.erase(nameStart, step + kParent.size() - nameStart);
    // Resumes where the name stood, since another parent step may now follow: "a\b\..\..\c"
    // becomes "a\..\c", then "c".
    from = std::max<std::size_t>(nameStart, 1);
  }
}

std::u16string_view GetFileName(std::u16string_view path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  // A path ending in a separator gives an empty name. The result is a view into the caller's text.
  return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

bool DirectoryExists(std::u16string_view path) { return platform::DirectoryExists(path); }

std::uint32_t FormatTime(std::int32_t seconds, std::u16string& text, bool forceSeconds) {
  // 86401 becomes 1, while 86400 is left alone to show as 24:00.
  if (seconds >= 86401) {
    seconds %= 86400;
  } else if (seconds < 0) {
    // The remainder keeps the sign, so -1 becomes 86399, shown as 23:59:59, and -86400 becomes
    // 86400, shown as 24:00.
    seconds = seconds % 86400 + 86400;
  }
  const std::int32_t hours = seconds / 3600;
  const std::int32_t minutes = seconds / 60 % 60;
  const std::int32_t rest = seconds % 60;
  if (rest != 0 || forceSeconds) {
    text = platform::FormatWide(u"%i:%02i:%02i", hours, minutes, rest);
  } else {
    text = platform::FormatWide(u"%i:%02i", hours, minutes);
  }
  return static_cast<std::uint32_t>(text.size());
}
