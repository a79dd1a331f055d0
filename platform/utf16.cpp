/*
 * Changes case and converts text by fixed rules, with no locale and no state beyond one constant
 * table. The in-place, copying and comparing functions all go through ToLower or ToUpper, which
 * pick a range and add an offset. The converters do not fail on input they reject: they write
 * U+FFFD on the Unicode side and '?' on the Windows-1251 side, then go on.
 */
#include "platform/utf16.h"

#include <array>

namespace platform {

namespace {

// Windows-1251 bytes 0x80..0xFF; 0x98 is unassigned there and maps to U+FFFD.
constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0..0xFF: А..я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443,
    0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

}  // namespace

char16_t ToLower(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
  // U+00D7 is the multiplication sign, set among the capitals, so it is left out. U+00DF (sharp s)
  // lies past the range and stays as it is.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
  if (c < 0x0400 || c > 0x04FF) return c;
  // U+0401 + 0x50 = U+0451.
  if (c <= 0x040F) return static_cast<char16_t>(c + 0x50);  // Ѐ..Џ, Ё among them
  if (c <= 0x042F) return static_cast<char16_t>(c + 0x20);  // А..Я
  if (c <= 0x045F) return c;                                 // already lower
  // Paired letters: upper even, lower odd, except U+04C1..U+04CE (upper odd).
  if ((c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF) || (c >= 0x04D0 && c <= 0x04FF))
    return (c & 1) == 0 ? static_cast<char16_t>(c + 1) : c;
  // This pair stands at the two ends of its run, so the parity rules can't reach it.
  if (c == 0x04C0) return 0x04CF;
  // Parity is reversed here: U+04C1 becomes U+04C2, and U+04C2 is returned unchanged.
  if (c >= 0x04C1 && c <= 0x04CE) return (c & 1) == 1 ? static_cast<char16_t>(c + 1) : c;
  return c;
}

char16_t ToUpper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  // U+00F7 is the division sign. U+00FF is outside the range because its capital, U+0178, is not
  // 0x20 below it.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c < 0x0430 || c > 0x04FF) return c;
  if (c <= 0x044F) return static_cast<char16_t>(c - 0x20);
  if (c <= 0x045F) return static_cast<char16_t>(c - 0x50);
  if ((c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF) || (c >= 0x04D0 && c <= 0x04FF))
    return (c & 1) == 1 ? static_cast<char16_t>(c - 1) : c;
  if (c == 0x04CF) return 0x04C0;
  if (c >= 0x04C1 && c <= 0x04CE) return (c & 1) == 0 ? static_cast<char16_t>(c - 1) : c;
  return c;
}

void ToLowerInPlace(char16_t* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) text[i] = ToLower(text[i]);
}

void ToUpperInPlace(char16_t* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) text[i] = ToUpper(text[i]);
}

std::u16string ToLowerCopy(std::u16string_view text) {
  std::u16string result(text);
  ToLowerInPlace(result.data(), result.size());
  return result;
}

// Orders by the value of the lower-cased units, not by the alphabet: U+0451 (ё) sorts after U+044F
// (я). When one string is the start of the other, the shorter comes first.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t ca = ToLower(a[i]);
    const char16_t cb = ToLower(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  // Lower-casing keeps the length, so strings of different sizes can't be equal and are rejected
  // without a scan.
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string result;
  // Enough for any input: a byte yields at most one unit, and a four-byte sequence yields two.
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    std::size_t extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
    else { result.push_back(0xFFFD); ++i; continue; }
    bool valid = true;
    for (std::size_t k = 1; k <= extra; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) { valid = false; break; }
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    // Skips just the lead byte, so the bytes after it are read afresh: E2 41 gives U+FFFD and then
    // 'A'.
    if (!valid) { result.push_back(0xFFFD); ++i; continue; }
    i += extra + 1;
    if (cp >= 0x10000) {
      // A surrogate pair carries the 20 bits left after this subtraction. U+1F600 leaves 0xF600,
      // which splits into 0x3D and 0x200 and gives D83D DE00.
      cp -= 0x10000;
      result.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      result.push_back(static_cast<char16_t>(cp));
    }
  }
  return result;
}

std::string ToUtf8(std::u16string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step
      // of i passes over the second half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      result.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // U+0416 gives D0 96: 0xC0 | 0x10, then 0x80 | 0x16.
      result.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      result.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      result.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      result.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      result.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return result;
}

std::u16string FromWindows1251(std::string_view text) {
  std::u16string result(text.size(), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    result[i] = c < 0x80 ? static_cast<char16_t>(c) : kCp1251High[c - 0x80];
  }
  return result;
}

std::string ToWindows1251(std::u16string_view text) {
  // Filled with '?' beforehand, so a unit the search below doesn't find needs no further step. A
  // surrogate pair becomes two of them.
  std::string result(text.size(), '?');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      result[i] = static_cast<char>(c);
      continue;
    }
    for (std::size_t k = 0; k < kCp1251High.size(); ++k) {
      // U+FFFD in the table marks the unassigned byte 0x98. Without the second test a replacement
      // character would be written as that byte.
      if (kCp1251High[k] == c && c != 0xFFFD) {
        result[i] = static_cast<char>(0x80 + k);
        break;
      }
    }
  }
  return result;
}

// A null pointer counts as an empty string.
std::size_t Length(const char16_t* text) {
  if (!text) return 0;
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace platform
