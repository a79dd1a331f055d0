// The tokenizer of MSTS text files: reading a file whole, finding keyword
// blocks and their brackets, stepping over values, copying string values and
// reading world positions. It knows no file types; each reader builds on it.
//
// Text is UTF-16 code units with a length, no terminator assumed; every
// position is a character index. A blank is any unit of 0x20 or less. Files
// are searched in a lower-cased copy, so keywords are given in lower case; a
// value whose case matters is copied from the text as read, at the same offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "route/msts/world_position.h"

namespace th {

// Thrown by value by SkipParam when a block holds fewer values than read.
struct EParseError {
  const char16_t* text;     // the text being parsed
  const char16_t* message;  // static text
  std::uint32_t position;   // where the values being skipped began
};

}  // namespace th

struct BracketPair {
  char16_t open;
  char16_t close;
};

// Every block search of the MSTS files.
inline constexpr BracketPair kRoundBrackets{u'(', u')'};
// The keyword alone, without a block (script headers).
inline constexpr BracketPair kNoBrackets{0, 0};

inline bool IsBlank(char16_t c) { return c <= 0x20; }

// Reads a UTF-16LE file whole (an odd last byte is dropped), lower-cased when
// asked. A leading U+FEFF stays as character 0. False, text untouched, when
// the file does not open.
bool ReadWholeFile(std::u16string_view path, std::u16string& text, bool lowerCase);

// Finds a keyword block in an open UTF-16 file without reading it whole, in
// lower-cased windows of 1024 characters stepping by 512. On entry position is
// a byte offset (its lowest bit is cleared); on success it becomes the
// character index in the file just behind the opening bracket.
bool FindBlockInFile(const platform::ReadOnlyFile& file, std::u16string_view keyword, BracketPair brackets,
                     std::uint32_t& position);

// Finds the first block of keyword at or after start: the keyword at a word
// start, its first non-blank follower the opening bracket. end is the range
// end; 0 leaves the search unbounded and asks for the content start only.
// On success [start, end) is the block's content (end on its closing bracket,
// or on the range or text end when the block is not closed); trim moves both
// ends off blanks. With kNoBrackets start becomes the keyword's position.
// False, start and end untouched, when no block is found.
bool FindBlock(const char16_t* text, std::uint32_t length, std::u16string_view keyword, BracketPair brackets,
               bool trim, std::uint32_t& start, std::uint32_t& end);

// The next block of any name from position, its opening bracket outside
// quoted runs and before a non-zero end. The name is the word before the
// bracket, [nameStart, nameEnd). position becomes the content start. With end
// 0 that is all; otherwise end becomes the matching closing bracket (false
// when the block is not closed before end and length). False at once when a
// non-zero end lies at or before position; outputs untouched on false.
bool FindNextBlock(const char16_t* text, std::uint32_t length, BracketPair brackets, bool trim,
                   std::uint32_t& position, std::uint32_t& end, std::uint32_t& nameStart, std::uint32_t& nameEnd);

// How many blocks of keyword FindBlock finds one after the other in
// [start, end); an end of 0 stands for length.
std::uint32_t CountBlocks(const char16_t* text, std::uint32_t length, std::u16string_view keyword,
                          BracketPair brackets, std::uint32_t start, std::uint32_t end);

// From inside an opened bracket, moves position just behind the matching
// closing one (nesting counted, quotes not). False, position untouched, when
// position is beyond length or the bracket is not closed.
bool FindMatchingBracket(const char16_t* text, std::uint32_t length, std::uint32_t& position,
                         BracketPair brackets = kRoundBrackets);

// Skips blanks, then count words each with the blanks behind it, so that
// position ends on the next value; never beyond rangeEnd or length. Throws
// th::EParseError ("SkipParam: Param count less than expected.", the position
// on entry) when a word is needed at or past the range end; position is then
// untouched.
void SkipParam(const char16_t* text, std::uint32_t length, std::uint16_t count, std::uint32_t& position,
               std::uint32_t rangeEnd);

// Moves position past the next word and one more character, never beyond end.
void SkipToken(const char16_t* text, std::uint32_t& position, std::uint32_t end);

// The next value in [start, end) after blanks: a word up to the next blank,
// or a string in double or single quotes. On success start is the value's
// first character, length its characters and end the position behind it
// (behind the closing quote). False, all untouched, when there is no value or
// the quoted string is empty. A quoted string not closed before end gives
// true with length 0.
bool GetStrParam(const char16_t* text, std::uint32_t& start, std::uint32_t& end, std::uint32_t& length);

// GetStrParam from start; on success with a non-empty value the value is
// copied into value from caseText (the text as read; null for text itself)
// at the same offset, and end is set behind it. False, value untouched, otherwise.
bool CopyStrParam(const char16_t* text, const char16_t* caseText, std::uint32_t start, std::uint32_t& end,
                  std::u16string& value);

// Reads "tileX tileZ x y z" from text[0]: x is stored negated. False when the
// range [0, rangeEnd) holds fewer than five values, or when x, y or z is not
// a finite float; the fields read so far stay written.
bool ReadWorldPosition(WorldPosition& position, const char16_t* text, std::uint32_t rangeEnd);
