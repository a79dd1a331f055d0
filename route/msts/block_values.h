// Reading the values of MSTS blocks: the content range of a block, the search
// for a block inside such a range, and a cursor that takes a block's values
// one after the other. Every reader of an MSTS text file builds on these.
//
// A record reads all its fields and checks once: a value asked for past the
// last one reads as 0 (or empty) and marks the cursor. Readers whose fields
// keep their defaults when a value is missing use the Read overloads instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The content [start, end) of a block, or a range searched for blocks.
struct BlockRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// The first block of keyword that opens inside within (at or after its
// start, before its end), its content trimmed of blanks unless asked
// otherwise; nothing when there is none or within.end is 0.
std::optional<BlockRange> FindBlockIn(const char16_t* text, std::uint32_t length, std::u16string_view keyword,
                                      BlockRange within, bool trim = true);
inline std::optional<BlockRange> FindBlockIn(const std::u16string& text, std::u16string_view keyword, BlockRange within,
                                             bool trim = true) {
  return FindBlockIn(text.data(), static_cast<std::uint32_t>(text.size()), keyword, within, trim);
}

// A double as a float; beyond the float range an infinity (a plain
// conversion would be undefined there). Float() reads with it; fields
// computed from values read use it too.
float ToFloat(double value);

// The values of one block: words up to the next blank (String also takes
// quoted strings). The range lies inside text, as FindBlockIn gives it.
// Numbers follow the C runtime's rules, so a unit suffix is ignored.
class BlockValues {
 public:
  BlockValues(const char16_t* text, BlockRange block);

  std::int32_t Int();  // decimal; saturates at the 32-bit range
  // Int() taken as its 32 bits: "-1" is 0xFFFFFFFF, and a value past
  // 2147483647 stops there (the track database's ids, counts and flags).
  std::uint32_t UInt();
  // Read by the unsigned rules, up to 4294967295 (the signal configuration's
  // counts and indices).
  std::uint32_t ULong();
  std::int16_t Short();  // Int() cut to 16 bits
  std::uint32_t Hex();
  double Double();
  float Float();  // ToFloat(Double())
  // A word, or the text between double or single quotes (the quotes are
  // stepped over). Empty for an empty or an unclosed quoted string.
  std::u16string_view String();

  // Where the next value begins, or the block's end.
  std::uint32_t Position();
  bool AtEnd() { return Position() >= end_; }
  // Whether a read asked for a value past the last one.
  bool Overrun() const { return overrun_; }

  // The next value into value, which keeps what it held (false) when the
  // block has no more values. The uint32 form reads as ULong().
  bool Read(std::int32_t& value) { return ReadWith(value, &BlockValues::Int); }
  bool Read(std::uint32_t& value) { return ReadWith(value, &BlockValues::ULong); }
  bool Read(double& value) { return ReadWith(value, &BlockValues::Double); }
  bool Read(float& value) { return ReadWith(value, &BlockValues::Float); }

 private:
  // The next word; empty, with the cursor marked, when there is none.
  std::u16string_view Take();

  template <typename T>
  bool ReadWith(T& value, T (BlockValues::*read)()) {
    if (AtEnd()) {
      overrun_ = true;
      return false;
    }
    value = (this->*read)();
    return true;
  }

  const char16_t* text_;
  std::uint32_t position_;
  std::uint32_t end_;
  bool overrun_ = false;
};
