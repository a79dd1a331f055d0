// The route's own data file (routeFolder + the .trk "filename" value +
// ".qeldb"): signal types shown as normal, junction defaults, route points,
// train routes, their paths and the per-unit signal defaults, written as
// MSTS-style UTF-16 text and read back forgivingly against the current track
// database and signal units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "route/msts/msts_tokenizer.h"

namespace th {

// The reader's own failure; its text ends the load.
struct EStringError {
  static constexpr std::size_t kMaxLength = 4095;  // characters; a longer text is cut
  std::u16string text;
  explicit EStringError(std::u16string_view message) : text(message.substr(0, kMaxLength)) {}
};

}  // namespace th

// Writes the session's route data; failures are told in a message box and
// leave the previous file in place and the route data marked modified.
void SaveQelDb();

// Reads the file into the session's route data. True when there is no file
// or it was read to its end; false when reading stopped (what was read stays).
bool LoadQelDb();

// Text-file writing routines; `file` collects the UTF-16 text that is then
// written out in one piece.
// CR, LF and n TABs.
void WriteNewLine(std::u16string& file, std::uint32_t n);
// New line at indent, the keyword, a blank, the opening bracket, a blank; with
// number >= 0 also the number and a blank.
void WriteBlockStart(std::u16string& file, std::u16string_view keyword, BracketPair brackets, std::uint32_t indent,
                     std::int32_t number);
// New line at indent (newLine) or one blank, then the closing bracket.
void WriteBlockEnd(std::u16string& file, BracketPair brackets, std::uint32_t indent, bool newLine);

// The source between double quotes when forced, empty, or when one of its
// first maxLength characters is a blank or control character, "'", "(" or
// ")"; a plain copy otherwise. Inner double quotes are not escaped.
std::u16string& QuoteToken(std::u16string& destination, std::u16string_view source, std::uint32_t maxLength,
                           bool force);
