// Fuzz target of the MSTS text tokenizer: the input is a UTF-16LE file as
// MSTS writes it. It is read back from a file whole and by windows, and the
// blocks the tokenizer finds in it (the first 64 in bracket order, and the
// first of a keyword) are taken apart by each of the tokenizer's and the
// block cursor's reads, the keyword tables' parsers and the number parsers,
// as the file readers use them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/utf16.h"
#include "route/msts/block_values.h"
#include "route/msts/keyword_tables.h"
#include "route/msts/msts_tokenizer.h"
#include "route/msts/string_utils.h"
#include "route/msts/world_position.h"

namespace {

// Keywords of the MSTS files the readers search for, with and without
// blocks; the dictionary holds the others, and a mutation that renames a
// block one of these reaches them all.
constexpr std::u16string_view kKeywords[] = {u"tracknode", u"tritemtable", u"traincfg", u"signaltype", u"routeid", u"a"};
// Blocks taken apart one by one: enough for nesting of every depth a file has.
constexpr std::uint32_t kMaxBlocks = 64;

// A value read in every way the block cursor offers, chosen by its place.
void ReadValues(const char16_t* text, BlockRange block) {
  BlockValues values(text, block);
  for (std::uint32_t n = 0; n < 64 && !values.AtEnd(); ++n) {
    switch (n % 8) {
      case 0: values.Int(); break;
      case 1: values.UInt(); break;
      case 2: values.ULong(); break;
      case 3: values.Short(); break;
      case 4: values.Hex(); break;
      case 5: values.Double(); break;
      case 6: values.Float(); break;
      default: values.String(); break;
    }
  }
  values.Int();  // one past the end
  double real = 0;
  values.Read(real);
}

// The readers take values from the start of a block; the parsers that read
// a whole range see a block's first characters only, so that a long outer
// block does not cost the run its time.
constexpr std::uint32_t kParsedChars = 96;

void TakeBlockApart(const char16_t* text, const char16_t* caseText, std::uint32_t length, std::uint32_t start,
                    std::uint32_t end) {
  ReadValues(text, {start, end});
  end = std::min(end, start + kParsedChars);
  for (std::uint16_t count = 0; count < 4; ++count) {
    std::uint32_t position = start;
    try {
      SkipParam(text, length, count, position, end);
    } catch (const th::EParseError&) {
    }
  }
  std::uint32_t token = start;
  SkipToken(text, token, end);
  std::uint32_t valueStart = start, valueEnd = end, valueLength = 0;
  GetStrParam(text, valueStart, valueEnd, valueLength);
  std::u16string value;
  valueEnd = end;
  CopyStrParam(text, caseText, start, valueEnd, value);
  WorldPosition world;
  ReadWorldPosition(world, text + start, end - start);
  ParseValueWithUnits(text + start, end - start);
  ParseAspect(text + start, end - start);
  ParseSignalFnType(text + start, end - start);
  ParseSubObjFlags(text, start, end);
  ParseFreightType(text, end, start);
  std::size_t consumed = 0;
  platform::ParseLong(text + start, end - start, &consumed);
  platform::ParseLong(text + start, end - start, &consumed, 16);
  platform::ParseULong(text + start, end - start, &consumed);
  platform::ParseDouble(text + start, end - start, &consumed);
  std::int32_t integer = 0;
  platform::TryParseInt(std::u16string_view(text + start, end - start), integer);
  std::u16string path(caseText + start, end - start);
  NormalizePath(path);
  GetFileName(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = fuzzsupport::WorkFolder() / "input.dat";
  fuzzsupport::WriteFile(file, data, size);
  const std::u16string path = platform::FromFsPath(file);
  std::u16string original, lower;
  if (!ReadWholeFile(path, original, false) || !ReadWholeFile(path, lower, true)) __builtin_trap();
  if (lower != platform::ToLowerCopy(original)) __builtin_trap();

  // One keyword an input, chosen by its size: every search scans the whole
  // text, and each keyword has its turn as inputs grow and shrink.
  const std::u16string_view keyword = kKeywords[size % std::size(kKeywords)];
  platform::ReadOnlyFile open;
  if (open.Open(path)) {
    std::uint32_t position = 0;
    FindBlockInFile(open, keyword, kRoundBrackets, position);
  }

  const char16_t* text = lower.data();
  const char16_t* caseText = original.data();
  const auto length = static_cast<std::uint32_t>(lower.size());
  std::uint32_t start = 0, end = length;
  if (FindBlock(text, length, keyword, kRoundBrackets, true, start, end))
    TakeBlockApart(text, caseText, length, start, end);
  start = 0;
  end = 0;
  FindBlock(text, length, keyword, kRoundBrackets, false, start, end);
  CountBlocks(text, length, keyword, kNoBrackets, 0, length);
  FindBlockIn(text, length, keyword, {0, length}, false);

  // Every block in bracket order, nested ones included, as the readers walk them.
  std::uint32_t position = 0;
  for (std::uint32_t blocks = 0; blocks < kMaxBlocks; ++blocks) {
    std::uint32_t end = length, nameStart = 0, nameEnd = 0;
    if (!FindNextBlock(text, length, kRoundBrackets, blocks % 2 == 0, position, end, nameStart, nameEnd)) {
      std::uint32_t open = position, none = 0;
      if (!FindNextBlock(text, length, kRoundBrackets, false, open, none, nameStart, nameEnd)) break;
      position = open;
      continue;
    }
    TakeBlockApart(text, caseText, length, position, end);
    if (blocks < 8) {
      std::uint32_t behind = position;
      FindMatchingBracket(text, length, behind);
    }
  }
  std::uint32_t token = 0;
  for (std::uint32_t tokens = 0; tokens < 1024 && token < length; ++tokens) SkipToken(text, token, length);
  return 0;
}
