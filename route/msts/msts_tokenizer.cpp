// The tokenizer of MSTS text files.
#include "route/msts/msts_tokenizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "platform/numbers.h"
#include "platform/utf16.h"

namespace {

// Finds, measures and copies pieces of MSTS text by character index. The searches start from a
// keyword or an opening bracket, skip blanks, and leave it to a shared scan to find the closing
// bracket; the file search decodes overlapping windows and runs the in-memory search on each.
// Value readers step from word to word inside a range, and the world position reader is built on
// them. The functions keep no state between calls: progress travels in the caller's position and
// end arguments, which most steps work out in locals first, so that a failed call leaves the
// caller's values usable.
constexpr std::uint32_t kFileWindowChars = 1024;
// In bytes, so 512 characters or half a window: a keyword and bracket cut by one window's end
// stand whole in the next, provided they span well under 512 characters.
constexpr std::uint32_t kFileWindowStepBytes = 1024;

// The closing bracket of the level that is open at from, outside quoted runs;
// limit when there is none before it.
std::uint32_t ScanToClose(const char16_t* text, std::uint32_t from, std::uint32_t limit, BracketPair brackets) {
  bool quoted = false;
  std::uint32_t level = 0;
  for (std::uint32_t k = from; k < limit; ++k) {
    const char16_t c = text[k];
    if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == brackets.open) {
        ++level;
      } else if (c == brackets.close) {
        if (level == 0) return k;
        --level;
      }
    }
  }
  return limit;
}

std::uint32_t SkipBlanks(const char16_t* text, std::uint32_t position, std::uint32_t limit) {
  while (position < limit && IsBlank(text[position])) ++position;
  return position;
}

// Stops at start, so a content of blanks alone becomes the empty range [start, start).
std::uint32_t TrimEnd(const char16_t* text, std::uint32_t start, std::uint32_t end) {
  while (end > start && IsBlank(text[end - 1])) --end;
  return end;
}

}  // namespace

bool ReadWholeFile(std::u16string_view path, std::u16string& text, bool lowerCase) {
  const std::optional<std::vector<std::uint8_t>> bytes = platform::ReadFileBytes(path);
  if (!bytes) return false;
  const std::size_t length = bytes->size() / 2;
  // Positions are 32-bit throughout, so a text too long to index is refused like a file that does
  // not open.
  if (length > std::numeric_limits<std::uint32_t>::max()) return false;
  std::u16string result(length, u'\0');
  for (std::size_t i = 0; i < length; ++i) {
    // Low byte first: 0x28 0x00 becomes 0x0028, the opening bracket.
    result[i] = static_cast<char16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
  }
  if (lowerCase) platform::ToLowerInPlace(result.data(), result.size());
  text = std::move(result);
  return true;
}

bool FindBlockInFile(const platform::ReadOnlyFile& file, std::u16string_view keyword, BracketPair brackets,
                     std::uint32_t& position) {
  if (!file.IsOpen()) return false;
  std::array<std::uint8_t, 2 * (kFileWindowChars + 1)> bytes;
  std::array<char16_t, kFileWindowChars + 1> window;
  // The offset is kept even, since an odd one would pair the high byte of one character with the
  // low byte of the next.
  for (std::uint64_t offset = position & ~std::uint64_t{1};; offset += kFileWindowStepBytes) {
    // Each window after the first also reads the character before it, so that
    // a keyword at the window's start is tested for a word start like any other.
    const std::uint32_t lead = offset >= 2 ? 1 : 0;
    const std::uint32_t wanted = 2 * (kFileWindowChars + lead);
    const std::uint32_t got = file.ReadAt(offset - 2 * lead, bytes.data(), wanted);
    const std::uint32_t chars = got / 2;
    // Nothing but the lead character was read, and that one belongs to the previous window.
    if (chars <= lead) return false;
    for (std::uint32_t i = 0; i < chars; ++i) {
      window[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    platform::ToLowerInPlace(window.data(), chars);
    std::uint32_t start = lead;
    std::uint32_t end = 0;
    if (FindBlock(window.data(), chars, keyword, brackets, false, start, end)) {
      // Turns the window index into a file index. At offset 1024 with a lead of 1, window index 0
      // is character 511, so a start of 11 becomes 522.
      position = static_cast<std::uint32_t>(offset / 2 - lead + start);
      return true;
    }
    // A short read means the file ended inside this window, so a further one would hold nothing
    // new.
    if (got < wanted) return false;
  }
}

bool FindBlock(const char16_t* text, std::uint32_t length, std::u16string_view keyword, BracketPair brackets,
               bool trim, std::uint32_t& start, std::uint32_t& end) {
  const std::uint64_t keywordLength = keyword.size();
  if (keywordLength == 0 || length < keywordLength + 1) return false;
  // The length check above keeps this subtraction from going below zero. With length 10 and a
  // keyword of 4 characters it gives 5, so the last start tried is 4.
  const std::uint64_t candidates = length - keywordLength - 1;
  for (std::uint32_t i = start; i < candidates; ++i) {
    if (end != 0 && i >= end) return false;
    // The first character rules out most candidates before the word-start and full compares.
    if (text[i] != keyword[0]) continue;
    if (i > 0 && !IsBlank(text[i - 1])) continue;
    if (!std::equal(keyword.begin(), keyword.end(), text + i)) continue;
    if (brackets.open == 0) {
      start = i;
      return true;
    }
    const std::uint32_t bracket = SkipBlanks(text, static_cast<std::uint32_t>(i + keywordLength), length);
    if (bracket >= length || text[bracket] != brackets.open) continue;
    // The first match decides: when its bracket lies at or behind the range end, the search fails
    // instead of trying later candidates.
    if (end != 0 && bracket >= end) return false;
    std::uint32_t contentStart = bracket + 1;
    if (end == 0) {
      if (trim) contentStart = SkipBlanks(text, contentStart, length);
      start = contentStart;
      return true;
    }
    // The range end may exceed the text, so the scan is held to the smaller of the two. An
    // unclosed block then ends at this limit and still counts as found.
    const std::uint32_t limit = std::min(end, length);
    if (trim) contentStart = SkipBlanks(text, contentStart, limit);
    std::uint32_t contentEnd = ScanToClose(text, contentStart, limit, brackets);
    if (trim) contentEnd = TrimEnd(text, contentStart, contentEnd);
    start = contentStart;
    end = contentEnd;
    return true;
  }
  return false;
}

bool FindNextBlock(const char16_t* text, std::uint32_t length, BracketPair brackets, bool trim,
                   std::uint32_t& position, std::uint32_t& end, std::uint32_t& nameStart, std::uint32_t& nameEnd) {
  if (end != 0 && end <= position) return false;
  // Without this, length - 1 below would wrap to the largest 32-bit value and the scan would run
  // past the text.
  if (length == 0) return false;
  // A block that opens behind the range is not in it.
  const std::uint32_t searchLimit = std::min(end != 0 ? end : length, length - 1);
  std::uint32_t bracket = position;
  // Quote counting begins afresh at position, so a caller must not start inside a quoted string.
  bool quoted = false;
  for (; bracket < searchLimit; ++bracket) {
    const char16_t c = text[bracket];
    if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted && c == brackets.open) {
      break;
    }
  }
  if (bracket >= searchLimit) return false;

  // The name is found by walking back from the bracket, if need be to before position. In "x)node
  // (1)" the bracket is at 7, the blank is dropped and the walk stops behind the closing bracket,
  // giving [2, 6). A bracket directly behind a closing one has an empty name.
  std::uint32_t k = bracket;
  while (k > 0 && IsBlank(text[k - 1])) --k;
  const std::uint32_t foundNameEnd = k;
  while (k > 0 && !IsBlank(text[k - 1]) && text[k - 1] != brackets.close) --k;
  const std::uint32_t foundNameStart = k;

  std::uint32_t contentStart = bracket + 1;
  if (trim) contentStart = SkipBlanks(text, contentStart, length);
  if (contentStart >= length) return false;
  if (end != 0) {
    const std::uint32_t limit = std::min(end, length);
    std::uint32_t contentEnd = ScanToClose(text, contentStart, limit, brackets);
    // Unlike FindBlock, which accepts an unclosed block, this rejects one; the outputs have not
    // been written yet.
    if (contentEnd >= limit) return false;
    if (trim) contentEnd = TrimEnd(text, contentStart, contentEnd);
    end = contentEnd;
  }
  position = contentStart;
  nameStart = foundNameStart;
  nameEnd = foundNameEnd;
  return true;
}

std::uint32_t CountBlocks(const char16_t* text, std::uint32_t length, std::u16string_view keyword,
                          BracketPair brackets, std::uint32_t start, std::uint32_t end) {
  if (end == 0) end = length;
  std::uint32_t count = 0;
  for (;;) {
    // FindBlock overwrites its end argument, so each round starts from a fresh copy of the range
    // end. The search resumes at the found block's closing bracket, so blocks of the same keyword
    // nested inside it are not counted.
    std::uint32_t blockEnd = end;
    if (!FindBlock(text, length, keyword, brackets, false, start, blockEnd)) return count;
    ++count;
    // Without brackets start is the keyword itself and blockEnd is untouched.
    start = brackets.open == 0 ? start + static_cast<std::uint32_t>(std::max<std::size_t>(keyword.size(), 1))
                               : blockEnd;
  }
}

bool FindMatchingBracket(const char16_t* text, std::uint32_t length, std::uint32_t& position, BracketPair brackets) {
  if (position > length) return false;
  // The bracket before position is already open, hence level 1. From 0 in "a (b) c)" the result is
  // 8, one behind the closing bracket.
  std::uint32_t level = 1;
  for (std::uint32_t k = position; k < length; ++k) {
    if (text[k] == brackets.close) {
      if (--level == 0) {
        position = k + 1;
        return true;
      }
    } else if (text[k] == brackets.open) {
      ++level;
    }
  }
  return false;
}

void SkipParam(const char16_t* text, std::uint32_t length, std::uint16_t count, std::uint32_t& position,
               std::uint32_t rangeEnd) {
  const std::uint32_t limit = std::min(rangeEnd, length);
  std::uint32_t p = SkipBlanks(text, position, limit);
  for (std::uint16_t n = 0; n < count; ++n) {
    // Thrown only when another word is needed: in "12 34 56" a count of 2 ends on 6, while a count
    // of 3 ends at the limit without an error.
    if (p >= limit) throw th::EParseError{text, u"SkipParam: Param count less than expected.", position};
    while (p < limit && !IsBlank(text[p])) ++p;
    p = SkipBlanks(text, p, limit);
  }
  position = p;
}

void SkipToken(const char16_t* text, std::uint32_t& position, std::uint32_t end) {
  std::uint32_t p = position;
  while (p < end && !IsBlank(text[p])) ++p;
  // Steps over a single blank, so after "ab" in "ab  cd" position is 3, still on a blank, and the
  // next call moves on by just one character.
  if (p < end) ++p;
  position = p;
}

bool GetStrParam(const char16_t* text, std::uint32_t& start, std::uint32_t& end, std::uint32_t& length) {
  const std::uint32_t s = SkipBlanks(text, start, end);
  if (s >= end) return false;
  const char16_t first = text[s];
  if (first == u'"' || first == u'\'') {
    std::uint32_t k = s + 1;
    while (k < end && text[k] != first) ++k;
    if (k >= end) {  // not closed: a value of no characters
      start = s + 1;
      length = 0;
      return true;
    }
    // An empty quoted string counts as no value, and returning before any assignment leaves the
    // arguments as they were.
    if (k == s + 1) return false;
    start = s + 1;
    length = k - start;
    // For "ab" in double quotes at 0, start is 1, length 2 and end 4, so the next read begins
    // behind the quote.
    end = k + 1;
    return true;
  }
  std::uint32_t k = s;
  while (k < end && !IsBlank(text[k])) ++k;
  start = s;
  length = k - s;
  end = k;
  return true;
}

bool CopyStrParam(const char16_t* text, const char16_t* caseText, std::uint32_t start, std::uint32_t& end,
                  std::u16string& value) {
  std::uint32_t valueEnd = end;
  std::uint32_t length = 0;
  // The length test also turns down an unclosed quoted string, which GetStrParam reports as true
  // with length 0.
  if (!GetStrParam(text, start, valueEnd, length) || length == 0) return false;
  value.assign((caseText ? caseText : text) + start, length);
  end = valueEnd;
  return true;
}

bool ReadWorldPosition(WorldPosition& position, const char16_t* text, std::uint32_t rangeEnd) {
  std::uint32_t p = 0;
  // Steps over skip values to the next one, which must be there: a missing
  // value is a failure, not a 0.
  auto next = [&](std::uint16_t skip) {
    SkipParam(text, rangeEnd, skip, p, rangeEnd);
    // SkipParam does not throw when the last word is skipped and nothing follows, so reaching the
    // range end needs this test of its own.
    if (p >= rangeEnd) throw th::EParseError{text, u"SkipParam: Param count less than expected.", p};
  };
  auto integer = [&] { return static_cast<std::int16_t>(platform::ParseLong(text + p, rangeEnd - p)); };
  // A coordinate that no float holds (or not a number) is no position: kept,
  // it would be written as "inf" and read back as something else.
  auto real = [&] {
    const double value = platform::ParseDouble(text + p, rangeEnd - p);
    // Tested as a double, before the narrowing to float.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
      throw th::EParseError{text, u"ReadWorldPosition: a value out of range.", p};
    return static_cast<float>(value);
  };
  try {
    // The first call skips leading blanks only; each later one steps over the value just read. In
    // "-6 14 100 5 200" p goes 0, 3, 6, 10, 12, and x is stored as -100.
    next(0);
    position.tileX = integer();
    next(1);
    position.tileZ = integer();
    next(1);
    position.x = -real();
    next(1);
    position.y = real();
    next(1);
    position.z = real();
  } catch (const th::EParseError&) {
    return false;
  }
  return true;
}
