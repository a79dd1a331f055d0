// UTF-16 text as the system keeps it: lower-casing one code unit to one,
// case-insensitive comparison, and conversions to UTF-8 and Windows-1251.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Lower-cases ASCII, Latin-1 and Cyrillic (U+0400..U+04FF); other units stay.
// Never changes a length or an offset.
char16_t ToLower(char16_t c);
char16_t ToUpper(char16_t c);
void ToLowerInPlace(char16_t* text, std::size_t length);
void ToUpperInPlace(char16_t* text, std::size_t length);
std::u16string ToLowerCopy(std::u16string_view text);

// Compares through ToLower: <0, 0 or >0 as the lower-cased units compare.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

std::u16string FromUtf8(std::string_view text);
std::string ToUtf8(std::u16string_view text);

// The users' 8-bit code page ("system ANSI code page").
std::u16string FromWindows1251(std::string_view text);
// Units the code page lacks become '?'.
std::string ToWindows1251(std::u16string_view text);

// Length of a terminated UTF-16 string.
std::size_t Length(const char16_t* text);

}  // namespace platform
