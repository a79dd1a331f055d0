// Keyword and unit tables of the MSTS files.
#include "route/msts/keyword_tables.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/numbers.h"
#include "route/msts/block_values.h"

namespace {

// Translates words of the MSTS files to codes and factors by scanning constant tables from the
// top, so where several rows could match, their order decides. Comparisons are case-sensitive and
// nothing here changes case: aspect names must arrive in upper case, the other words in lower
// case. Text that matches nothing gets a fallback value instead of an error. No state is kept
// between calls, but GetCargoUnitKind groups the codes of the cargo table by number, so a new
// cargo code needs a look there too.
struct Keyword {
  std::u16string_view word;
  std::uint16_t code;
};

// The index of a name is its code, for ParseAspect and AspectName alike, so inserting or
// reordering names changes the codes.
constexpr std::array<std::u16string_view, 10> kAspectNames = {
    u"STOP",      u"STOP_AND_PROCEED", u"RESTRICTING", u"APPROACH_1",       u"APPROACH_2",
    u"APPROACH_3", u"CLEAR_1",         u"CLEAR_2",     u"BLOCK_OBSTRUCTED", u"FAILED"};

// Tried in this order.
constexpr std::array<Keyword, 5> kSignalFnTypes = {{
    {u"normal", 1}, {u"distance", 3}, {u"shunting", 2}, {u"info", 5}, {u"repeater", 4}}};

// Tried in this order: longer keywords before those they begin with
// ("gasoline" before "gas", "iron_ore" before "ore").
constexpr std::array<Keyword, 23> kFreightTypes = {{
    {u"diesel", 1},     {u"gasoline", 2},  {u"alcohol", 3},   {u"gas", 4},        {u"sand", 8},
    {u"water", 9},      {u"electricity", 5}, {u"coal", 10},   {u"gravel", 50},    {u"grain", 51},
    {u"slate", 52},     {u"iron_ore", 54}, {u"ore", 53},      {u"fertilizer", 55}, {u"cement", 56},
    {u"metal", 57},     {u"oil", 58},      {u"chemical", 59}, {u"mazut", 60},     {u"mail", 300},
    {u"food", 301},     {u"luggage", 302}, {u"message", 303}}};

// The value is multiplied by factor wherever suffix occurs in the word, not just at its end:
// "36km/h" gives 36 / 3.6 = 10 metres per second.
struct UnitFactor {
  std::u16string_view suffix;
  double factor;
};

// Every suffix found applies, in this order.
constexpr std::array<UnitFactor, 7> kUnitFactors = {{{u"kn", 1000.0},
                                                     {u"cm", 0.01},
                                                     {u"kw", 1000.0},
                                                     {u"mw", 1000000.0},
                                                     {u"mph", 1609.0 / 3600.0},
                                                     {u"km", 1.0 / 3.6},
                                                     {u"gal", 3.79}}};

}  // namespace

std::uint32_t ParseAspect(const char16_t* text, std::uint32_t length) {
  const std::u16string_view name(text, length);
  for (std::uint32_t code = 0; code < kAspectNames.size(); ++code) {
    if (kAspectNames[code] == name) return code;
  }
  return 0;
}

const char16_t* AspectName(std::uint32_t code) {
  // Code 8 is excluded although ParseAspect returns it, so that aspect does not survive a round
  // trip. The names are views of whole literals, so data() is null-terminated.
  if (code < kAspectNames.size() && code != 8) return kAspectNames[code].data();
  return kAspectNames[0].data();
}

std::uint16_t ParseSignalFnType(const char16_t* text, std::uint32_t length) {
  const std::u16string_view word(text, length);
  for (const Keyword& keyword : kSignalFnTypes) {
    // The keyword must start with the word, not the reverse: "dist" gives 3, "distances" falls
    // through to 5, and an empty word matches the first row and gives 1.
    if (keyword.word.starts_with(word)) return keyword.code;
  }
  return 5;
}

const char16_t* SignalFnTypeName(std::uint32_t code) {
  switch (code) {
    case 1: return u"NORMAL";
    case 2: return u"SHUNTING";
    case 3: return u"DISTANCE";
    case 4: return u"REPEATER";
    case 5: return u"INFO";
    default: return u"unknown";
  }
}

std::uint32_t ParseSubObjFlags(const char16_t* text, std::uint32_t start, std::uint32_t end) {
  // Also keeps the unsigned end - start below from wrapping when the range is reversed.
  if (end <= start) return 0;
  const std::u16string_view range(text + start, end - start);
  std::uint32_t flags = 0;
  // The words may stand in any order and are found inside longer ones too; "default optional"
  // gives 4 + 1 = 5.
  if (range.find(u"optional") != std::u16string_view::npos) flags |= 1;
  if (range.find(u"jn_link") != std::u16string_view::npos) flags |= 2;
  if (range.find(u"default") != std::u16string_view::npos) flags |= 4;
  return flags;
}

std::uint16_t ParseFreightType(const char16_t* text, std::uint32_t length, std::uint32_t position) {
  if (position >= length) return 0;
  const std::u16string_view rest(text + position, length - position);
  for (const Keyword& keyword : kFreightTypes) {
    // Here the text must start with the keyword, so whatever follows is ignored: "coal_dust" gives
    // 10.
    if (rest.starts_with(keyword.word)) return keyword.code;
  }
  return 0;
}

// Codes 1 (diesel) and 5 (electricity) belong to no group and get 0, the same as an unknown code.
std::uint8_t GetCargoUnitKind(std::uint16_t code) {
  if (code == 8 || code == 10 || (code >= 50 && code <= 57)) return 1;
  if (code == 2 || code == 3 || code == 9 || (code >= 58 && code <= 60)) return 2;
  if (code == 4) return 5;
  if (code >= 300 && code <= 303) return 6;
  return 0;
}

float ParseValueWithUnits(const char16_t* text, std::uint32_t length) {
  double value = platform::ParseDouble(text, length);
  // Blanks and control characters end the word, so a unit set apart from its number is not
  // applied: "5 kn" stays 5, while "5kn" gives 5000.
  const char16_t* wordEnd = std::find_if(text, text + length, [](char16_t c) { return c <= 0x20; });
  const std::u16string_view word(text, static_cast<std::size_t>(wordEnd - text));
  for (const UnitFactor& unit : kUnitFactors) {
    if (word.find(unit.suffix) != std::u16string_view::npos) value *= unit.factor;
  }
  // Tonnes only when the word's first "t" is its last character.
  if (!word.empty() && word.find(u't') == word.size() - 1) value *= 1000.0;
  // The factors are applied in double, and only the final product is narrowed, becoming an
  // infinity if it exceeds the float range.
  return ToFloat(value);
}
