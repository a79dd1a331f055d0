// Reading the values of MSTS blocks.
#include "route/msts/block_values.h"

#include <algorithm>
#include <limits>

#include "platform/numbers.h"
#include "route/msts/msts_tokenizer.h"

// Finds blocks in MSTS text and moves a cursor through a block's content, turning one word after
// another into numbers or text. Each number method takes its word from Take, which skips blanks
// through Position, and hands it to a platform parser or to another number method; String goes
// through GetStrParam instead, so it alone handles quotes. All of them advance the shared
// position_, so values must be read in the order they are written. A read past the end sets
// overrun_, which stays set.
float ToFloat(double value) {
  // A NaN fails both comparisons and reaches the cast, so it stays a NaN.
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

std::optional<BlockRange> FindBlockIn(const char16_t* text, std::uint32_t length, std::u16string_view keyword,
                                      BlockRange within, bool trim) {
  // An end of 0 would make FindBlock search without bound.
  if (within.end == 0 || !FindBlock(text, length, keyword, kRoundBrackets, trim, within.start, within.end)) {
    return std::nullopt;
  }
  return within;
}

// The smaller bound keeps a reversed range from starting past its end: 9 to 4 starts at 4 and
// counts as finished.
BlockValues::BlockValues(const char16_t* text, BlockRange block)
    : text_(text), position_(std::min(block.start, block.end)), end_(block.end) {}

std::int32_t BlockValues::Int() {
  const std::u16string_view value = Take();
  return platform::ParseLong(value.data(), value.size());
}

std::uint32_t BlockValues::UInt() { return static_cast<std::uint32_t>(Int()); }

std::uint32_t BlockValues::ULong() {
  const std::u16string_view value = Take();
  return platform::ParseULong(value.data(), value.size());
}

// Keeps only the low 16 bits, so 40000 becomes -25536.
std::int16_t BlockValues::Short() { return static_cast<std::int16_t>(Int()); }

std::uint32_t BlockValues::Hex() {
  const std::u16string_view value = Take();
  return platform::ParseULong(value.data(), value.size(), nullptr, 16);
}

double BlockValues::Double() {
  const std::u16string_view value = Take();
  return platform::ParseDouble(value.data(), value.size());
}

float BlockValues::Float() { return ToFloat(Double()); }

std::u16string_view BlockValues::String() {
  if (AtEnd()) {
    overrun_ = true;
    return {};
  }
  std::uint32_t start = position_;
  std::uint32_t end = end_;
  std::uint32_t length = 0;
  if (!GetStrParam(text_, start, end, length)) {
    // The cap matters for a lone quote in the last place: from position 9 with end 10 the cursor
    // stops at 10, not 11.
    position_ = std::min(position_ + 2, end_);  // an empty pair of quotes
    return {};
  }
  position_ = end;
  return {text_ + start, length};
}

std::uint32_t BlockValues::Position() {
  while (position_ < end_ && IsBlank(text_[position_])) ++position_;
  return position_;
}

std::u16string_view BlockValues::Take() {
  const std::uint32_t start = Position();
  while (position_ < end_ && !IsBlank(text_[position_])) ++position_;
  // Position stops on a non-blank or at the end, so an empty word can only mean that no value was
  // left.
  if (position_ == start) overrun_ = true;
  return {text_ + start, position_ - start};
}
