// The one-pass reader of MSTS text files.
#include "route/msts/msts_stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "platform/numbers.h"
#include "platform/utf16.h"
#include "route/msts/msts_tokenizer.h"

namespace {

// Characters decoded at a time from a file.
constexpr std::size_t kWindowChars = 1u << 16;
// Longer words outside records are never names the readers look for.
constexpr std::size_t kMaxOuterWord = 64;

// The blocks blanked as comments, in the order in which they count as
// blanked: a keyword glued to a block blanked before it counts only when its
// own pass comes later.
int StripPass(std::u16string_view name) {
  switch (name.size()) {
    case 7:
      return name == u"comment" ? 1 : 0;
    case 4:
      return name == u"skip" ? 2 : 0;
    case 5:
      return name == u"_skip" ? 3 : 0;
    default:
      return 0;
  }
}

// Above every pass: a word that no comment stripping may blank.
constexpr int kNeverStripped = 4;

char16_t Lower(char16_t c) {
  if (c < 0x80) return static_cast<char16_t>(c + ((static_cast<unsigned>(c - u'A') < 26u) ? 0x20 : 0));
  return platform::ToLower(c);
}

// Lower-cases count characters; a stretch of ASCII text, what the files
// mostly hold, by arithmetic alone.
void LowerInto(const char16_t* from, char16_t* to, std::size_t count) {
  constexpr std::size_t kStretch = 32;
  std::size_t i = 0;
  for (; i + kStretch <= count; i += kStretch) {
    char16_t any = 0;
    for (std::size_t k = 0; k < kStretch; ++k) any |= from[i + k];
    if (any < 0x80) {
      for (std::size_t k = 0; k < kStretch; ++k) {
        const char16_t c = from[i + k];
        to[i + k] = static_cast<char16_t>(c + (static_cast<char16_t>(c - u'A') < 26 ? 0x20 : 0));
      }
    } else {
      for (std::size_t k = 0; k < kStretch; ++k) to[i + k] = Lower(from[i + k]);
    }
  }
  for (; i < count; ++i) to[i] = Lower(from[i]);
}

// Outside records: a character that neither ends a word nor opens or closes a block.
bool IsPlainOuterCharacter(char16_t c) { return c > 0x20 && c != u'(' && c != u')'; }

// A character that neither ends a word nor opens, closes or quotes anything.
bool IsPlainWordCharacter(char16_t c) { return c > 0x20 && c != u'(' && c != u')' && c != u'"'; }

}  // namespace

// --- MstsRecord ---

void MstsRecord::Clear() {
  text_.clear();
  caseText_.clear();
  blocks_.clear();
  closed_ = false;
}

BlockRange MstsRecord::Content() const {
  std::uint32_t start = std::min(contentStart_, Length());
  std::uint32_t end = Length();
  while (start < end && IsBlank(text_[start])) ++start;
  while (end > start && IsBlank(text_[end - 1])) --end;
  return {start, end};
}

std::size_t MstsRecord::FirstBlockFrom(std::uint32_t start) const {
  return static_cast<std::size_t>(
      std::lower_bound(blocks_.begin(), blocks_.end(), start,
                       [](const RecordBlock& block, std::uint32_t at) { return block.nameStart < at; }) -
      blocks_.begin());
}

BlockRange MstsRecord::RangeOf(const RecordBlock& block, std::uint32_t end, bool trim) const {
  const std::uint32_t limit = std::min(end, Length());
  std::uint32_t start = block.contentStart;
  if (trim) {
    while (start < limit && IsBlank(text_[start])) ++start;
  }
  // A block not closed before the range's end runs to it.
  std::uint32_t contentEnd = block.closed && block.contentEnd < limit ? block.contentEnd : limit;
  if (contentEnd < start) contentEnd = start;
  if (trim) {
    while (contentEnd > start && IsBlank(text_[contentEnd - 1])) --contentEnd;
  }
  return {start, contentEnd};
}

std::optional<BlockRange> MstsRecord::Find(std::u16string_view keyword, BlockRange within, bool trim) const {
  if (within.end == 0 || keyword.empty()) return std::nullopt;
  for (std::size_t i = FirstBlockFrom(within.start); i < blocks_.size(); ++i) {
    const RecordBlock& block = blocks_[i];
    if (block.nameStart >= within.end) return std::nullopt;
    if (NameOf(block) != keyword) continue;
    if (block.contentStart > within.end) return std::nullopt;  // its bracket lies at or behind the end
    return RangeOf(block, within.end, trim);
  }
  return std::nullopt;
}

std::uint32_t MstsRecord::Count(std::u16string_view keyword, BlockRange within) const {
  std::uint32_t count = 0;
  BlockRange next = within;
  while (const std::optional<BlockRange> found = Find(keyword, next, false)) {
    ++count;
    next.start = found->end;
  }
  return count;
}

// --- MstsStream ---

MstsStream::MstsStream() = default;
MstsStream::~MstsStream() = default;

bool MstsStream::Open(std::u16string_view path, MstsStreamOptions options) {
  options_ = options;
  file_.Close();
  fromFile_ = false;
  if (!file_.Open(path)) return false;
  fromFile_ = true;
  length_ = file_.Size() / 2;
  // No larger than the file: most MSTS files are far smaller than a window,
  // and a route opens hundreds of them.
  const auto window = static_cast<std::size_t>(std::clamp<std::uint64_t>(length_, 1, kWindowChars));
  lowerWindow_.resize(window);
  if (options_.keepCase) caseWindow_.resize(window);
  lower_ = lowerWindow_.data();
  asRead_ = options_.keepCase ? caseWindow_.data() : lower_;
  windowStart_ = 0;
  cur_ = end_ = 0;
  ResetState();
  return true;
}

void MstsStream::Open(const char16_t* lowerText, const char16_t* caseText, std::uint32_t length,
                      MstsStreamOptions options) {
  options_ = options;
  file_.Close();
  fromFile_ = false;
  lower_ = lowerText;
  asRead_ = caseText ? caseText : lowerText;
  length_ = length;
  windowStart_ = 0;
  cur_ = 0;
  end_ = length;
  ResetState();
}

void MstsStream::ResetState() {
  afterClose_ = false;
  depth_ = 0;
  pendingGlue_ = 0;
  inRun_ = false;
  lastValid_ = beforeLastValid_ = false;
  firstWordMode_ = false;
  firstWordAwaits_ = false;
}

bool MstsStream::StartsWith(std::u16string_view prefix) {
  if (prefix.size() > length_) return false;
  if (!fromFile_) return std::u16string_view(asRead_, prefix.size()) == prefix;
  std::vector<std::uint8_t> head(2 * prefix.size());
  if (file_.ReadAt(0, head.data(), static_cast<std::uint32_t>(head.size())) != head.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (static_cast<char16_t>(head[2 * i] | (head[2 * i + 1] << 8)) != prefix[i]) return false;
  }
  return true;
}

bool MstsStream::Refill() {
  if (!fromFile_) return false;
  windowStart_ += end_;
  cur_ = end_ = 0;
  if (windowStart_ >= length_) return false;
  const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(kWindowChars, length_ - windowStart_));
  char16_t* asRead = options_.keepCase ? caseWindow_.data() : lowerWindow_.data();
  const std::uint32_t chars = file_.ReadAt(2 * windowStart_, asRead, 2 * wanted) / 2;
  if (chars < wanted) length_ = windowStart_ + chars;  // the file shrank while read
  if constexpr (std::endian::native == std::endian::big) {
    for (std::uint32_t i = 0; i < chars; ++i) asRead[i] = static_cast<char16_t>((asRead[i] >> 8) | (asRead[i] << 8));
  }
  LowerInto(asRead, lowerWindow_.data(), chars);
  end_ = chars;
  return chars > 0;
}

void MstsStream::Watch(std::u16string_view name) { watched_.emplace_back(std::u16string(name), std::nullopt); }

std::optional<std::uint64_t> MstsStream::FirstSeen(std::u16string_view name) const {
  for (const auto& [watchedName, seen] : watched_)
    if (watchedName == name) return seen;
  return std::nullopt;
}

void MstsStream::NoteWatched(std::u16string_view name, std::uint64_t position) {
  for (auto& [watchedName, seen] : watched_)
    if (!seen && watchedName == name) seen = position;
}

void MstsStream::SeekToOpen(std::uint64_t bracketPosition, std::u16string_view name) {
  const std::uint64_t position = std::min(bracketPosition + 1, length_);
  if (fromFile_) {
    windowStart_ = position;
    cur_ = end_ = 0;
  } else {
    cur_ = static_cast<std::size_t>(position);
  }
  ResetState();
  depth_ = 1;
  name_.assign(name);
  nextBlockName_.assign(name);
  bracketPosition_ = bracketPosition;
}

std::u16string_view MstsStream::NextBlockName() const { return nextBlockName_; }

void MstsStream::SkipStrippedBlock() {
  bool quoted = false;
  int level = 0;
  for (char16_t c = 0; Take(c);) {
    // Only quotes and brackets count here; 0x22 to 0x29 holds all three.
    if (c < u'"' || c > u')') continue;
    if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == u'(') {
        ++level;
      } else if (c == u')') {
        if (level == 0) return;
        --level;
      }
    }
  }
}

MstsStream::Event MstsStream::Next() { return Scan(); }

std::u16string_view MstsStream::ReadFirstWord() {
  firstWordMode_ = true;
  firstWordAwaits_ = false;
  firstWord_.clear();
  firstWordPosition_ = UINT64_MAX;
  Scan();
  firstWordMode_ = false;
  if (firstWordPosition_ == UINT64_MAX) firstWordPosition_ = Position();
  return firstWord_;
}

std::uint32_t MstsStream::ReadCount() {
  const std::u16string_view first = ReadFirstWord();
  return static_cast<std::uint32_t>(platform::ParseLong(first.data(), first.size()));
}

bool MstsStream::NextOpen(std::u16string_view name) {
  for (Event event; (event = Next()) != Event::End;) {
    if (event == Event::Open && name_ == name) return true;
  }
  return false;
}

void MstsStream::SkipToClose(int depth) {
  while (depth_ >= depth && Next() != Event::End) {
  }
}

void MstsStream::ReadRecord(MstsRecord& record) {
  record.Clear();
  const int outer = depth_;
  ResetState();
  // The record's text begins with its opening bracket, so that a word glued
  // to it is no name, as in the file.
  record.text_.push_back(u'(');
  if (options_.keepCase) record.caseText_.push_back(u'(');
  record.contentStart_ = 1;
  ScanRecord(record, true, -1);
  ResetState();
  depth_ = outer - 1;
  // Behind the record stands its closing bracket, part of the next word.
  inRun_ = true;
  Word& run = RunWord();
  run.text[0] = u')';
  run.size = 1;
  run.length = 1;
  run.behindClose = 1;
  run.gluedToStrip = 0;
  afterClose_ = true;
}

void MstsStream::ReadToEnd(MstsRecord& record) {
  record.Clear();
  ResetState();
  record.contentStart_ = 0;
  ScanRecord(record, false, std::numeric_limits<int>::min());
}

void MstsStream::EndRun() {
  if (!inRun_) return;
  const int recycled = beforeLast_;
  beforeLast_ = last_;
  beforeLastValid_ = lastValid_;
  last_ = run_;
  lastValid_ = true;
  run_ = recycled;
  inRun_ = false;
}

// Outside records: only the current word is kept, and the scan stops at each
// bracket or, reading a first value, when that value is whole. Quotes hide
// nothing here: a keyword is looked for as FindBlock does, whatever quotes
// stand between.
MstsStream::Event MstsStream::Scan() {
  auto addToRun = [&](char16_t c) {
    Word& run = RunWord();
    if (!inRun_) {
      inRun_ = true;
      run.size = 0;
      run.length = 0;
      run.behindClose = 0;
      run.gluedToStrip = pendingGlue_;
    }
    ++run.length;
    if (run.size < run.text.size()) run.text[run.size++] = c;
  };
  auto nameOf = [](const Word& word) -> std::u16string_view {
    return word.size > kMaxOuterWord ? std::u16string_view() : std::u16string_view(word.text.data(), word.size);
  };

  for (char16_t c = 0; Take(c);) {
    if (options_.separateClosedBlocks && afterClose_ && !IsBlank(c) && c != u')') {
      EndRun();  // as in a record: a word of its own, never stripped
      pendingGlue_ = kNeverStripped;
    }
    afterClose_ = false;
    if (IsBlank(c)) {
      EndRun();
      pendingGlue_ = 0;
      if (firstWordMode_ && !firstWord_.empty()) {
        if (!options_.stripComments || StripPass(firstWord_) == 0) return Event::Close;
        firstWordAwaits_ = true;
      }
      continue;
    }
    if (c == u')') contentEnd_ = nonBlankEnd_;
    nonBlankBefore_ = nonBlankEnd_;
    nonBlankEnd_ = Position();
    if (firstWordMode_) {
      if (firstWordAwaits_ && c != u'(') {
        PutBack();
        return Event::Close;
      }
      if (firstWordPosition_ == UINT64_MAX) firstWordPosition_ = Position() - 1;
    }
    if (c == u'(') {
      // The name: the word the bracket is glued to, or the one before the blanks.
      const bool fromRun = inRun_;
      const Word* word = fromRun ? &RunWord() : (lastValid_ ? &words_[last_] : nullptr);
      const std::u16string_view name = word ? nameOf(*word) : std::u16string_view();
      const int pass = options_.stripComments ? StripPass(name) : 0;
      if (pass > (word ? word->gluedToStrip : 0)) {
        // The block reads as one blank, keyword included.
        if (fromRun) {
          inRun_ = false;
        } else {
          std::swap(last_, beforeLast_);
          lastValid_ = beforeLastValid_;
          beforeLastValid_ = false;
        }
        if (firstWordMode_) {
          firstWord_.clear();
          firstWordAwaits_ = false;
          firstWordPosition_ = UINT64_MAX;
        }
        SkipStrippedBlock();
        pendingGlue_ = pass;
        continue;
      }
      if (firstWordMode_) {
        PutBack();
        return Event::Close;
      }
      const std::uint32_t behindClose =
          word ? std::min<std::uint32_t>(word->behindClose, static_cast<std::uint32_t>(name.size())) : 0;
      if (!watched_.empty()) NoteWatched(name, Position() - 1);
      name_.assign(name);
      nextBlockName_.assign(name.substr(behindClose));
      bracketPosition_ = Position() - 1;
      addToRun(c);
      ++depth_;
      pendingGlue_ = 0;
      return Event::Open;
    }
    if (c == u')') {
      if (firstWordMode_) {
        PutBack();
        return Event::Close;
      }
      --depth_;
      pendingGlue_ = 0;
      addToRun(c);
      RunWord().behindClose = RunWord().length;
      afterClose_ = true;
      return Event::Close;
    }
    addToRun(c);
    pendingGlue_ = 0;
    if (firstWordMode_) {
      if (firstWord_.size() < kMaxOuterWord) firstWord_.push_back(c);
      continue;
    }
    // The rest of the word at once.
    Word& run = RunWord();
    const std::size_t from = cur_;
    while (cur_ < end_ && IsPlainOuterCharacter(lower_[cur_])) {
      if (run.size < run.text.size()) run.text[run.size++] = lower_[cur_];
      ++cur_;
    }
    run.length += static_cast<std::uint32_t>(cur_ - from);
    if (cur_ > from) nonBlankEnd_ = Position();
  }
  // The end of the text closes what is open.
  contentEnd_ = nonBlankEnd_;
  return Event::End;
}

// Inside a record: the text is kept whole, appended from the window a run of
// characters at a time, with the blocks in the order of their brackets, up
// to the bracket that brings the depth to stopDepth (the record's own
// opening bracket is depth 0). Double quotes protect brackets here.
MstsStream::Event MstsStream::ScanRecord(MstsRecord& record, bool startsInRun, int stopDepth) {
  struct Mark {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    int gluedToStrip = 0;
  };
  std::u16string& text = record.text_;
  std::u16string* caseText = options_.keepCase ? &record.caseText_ : nullptr;
  std::vector<RecordBlock>& blocks = record.blocks_;
  std::vector<std::uint32_t>& open = openBlocks_;
  open.clear();
  const bool strip = options_.stripComments;
  const bool separate = options_.separateClosedBlocks;
  const bool watching = !watched_.empty();

  int depth = 0;
  bool quoted = false;
  bool afterClose = false;
  int pendingGlue = 0;
  bool inRun = startsInRun;
  bool lastValid = false;
  bool beforeLastValid = false;
  Mark run;
  Mark last;
  Mark beforeLast;

  // Window characters from chunk to cur_ belong to the text but are not yet
  // appended to it.
  std::size_t chunk = cur_;
  auto flush = [&] {
    if (cur_ > chunk) {
      text.append(lower_ + chunk, cur_ - chunk);
      if (caseText) caseText->append(asRead_ + chunk, cur_ - chunk);
    }
    chunk = cur_;
  };
  auto here = [&] { return static_cast<std::uint32_t>(text.size() + (cur_ - chunk)); };
  auto startRun = [&] {
    if (inRun) return;
    inRun = true;
    run.start = here();
    run.gluedToStrip = pendingGlue;
  };
  auto endRun = [&] {
    if (!inRun) return;
    run.length = here() - run.start;
    beforeLast = last;
    beforeLastValid = lastValid;
    last = run;
    lastValid = true;
    inRun = false;
  };
  auto nameAt = [&](std::uint32_t start, std::uint32_t length) -> std::u16string_view {
    if (start >= text.size()) return {lower_ + chunk + (start - text.size()), length};
    flush();
    return {text.data() + start, length};
  };

  for (;;) {
    if (cur_ == end_) {
      flush();
      if (!Refill()) break;
      chunk = cur_;
    }
    const char16_t c = lower_[cur_];
    if (IsBlank(c)) {
      afterClose = false;
      endRun();
      pendingGlue = 0;
      ++cur_;
      while (cur_ < end_ && IsBlank(lower_[cur_])) ++cur_;
      continue;
    }
    if (afterClose) {
      afterClose = false;
      if (separate && c != u')') {
        // As if a blank stood behind the bracket: the word that follows
        // begins a word of its own, which no comment stripping blanks (the
        // file had no word start there).
        endRun();
        flush();
        text.push_back(u' ');
        if (caseText) caseText->push_back(u' ');
        pendingGlue = kNeverStripped;
      }
    }
    if (quoted || c == u'"') {
      startRun();
      if (c == u'"') quoted = !quoted;
      ++cur_;
      if (quoted) {
        while (cur_ < end_ && !IsBlank(lower_[cur_]) && lower_[cur_] != u'"') ++cur_;
      }
      pendingGlue = 0;
      nonBlankEnd_ = Position();
      continue;
    }
    if (c == u'(') {
      // The name: the word the bracket is glued to, or the one before the blanks.
      const Mark* word = inRun ? &run : (lastValid ? &last : nullptr);
      const std::uint32_t bracketAt = here();
      const std::uint32_t nameStart = word ? word->start : 0;
      const std::uint32_t nameLength = word ? (inRun ? bracketAt - run.start : last.length) : 0;
      std::u16string_view name;
      if (strip || watching) name = nameAt(nameStart, nameLength);
      const int pass = strip ? StripPass(name) : 0;
      if (pass > (word ? word->gluedToStrip : 0)) {
        // The block reads as one blank, keyword included.
        flush();
        text.resize(word->start);
        if (caseText) caseText->resize(word->start);
        text.push_back(u' ');
        if (caseText) caseText->push_back(u' ');
        if (inRun) {
          inRun = false;
        } else {
          last = beforeLast;
          lastValid = beforeLastValid;
          beforeLastValid = false;
        }
        ++cur_;
        nonBlankEnd_ = Position();
        SkipStrippedBlock();
        chunk = cur_;
        pendingGlue = pass;
        continue;
      }
      if (watching) NoteWatched(name, Position());
      if (!inRun) {  // the bracket belongs to the word that follows
        inRun = true;
        run.start = bracketAt;
        run.gluedToStrip = pendingGlue;
      }
      ++cur_;
      nonBlankEnd_ = Position();
      RecordBlock block;
      block.nameStart = nameStart;
      block.nameLength = nameLength;
      block.contentStart = here();
      open.push_back(static_cast<std::uint32_t>(blocks.size()));
      blocks.push_back(block);
      ++depth;
      pendingGlue = 0;
      continue;
    }
    if (c == u')') {
      --depth;
      pendingGlue = 0;
      if (depth == stopDepth) {
        contentEnd_ = nonBlankEnd_;
        flush();
        ++cur_;
        nonBlankEnd_ = Position();
        endRun();
        record.closed_ = true;
        depth_ = depth;
        return Event::Close;
      }
      if (!open.empty()) {
        RecordBlock& block = blocks[open.back()];
        block.contentEnd = here();
        block.closed = true;
        open.pop_back();
      }
      startRun();
      ++cur_;
      afterClose = true;
      nonBlankEnd_ = Position();
      continue;
    }
    startRun();
    ++cur_;
    while (cur_ < end_ && IsPlainWordCharacter(lower_[cur_])) ++cur_;
    pendingGlue = 0;
    nonBlankEnd_ = Position();
  }
  // The end of the text closes what is open.
  contentEnd_ = nonBlankEnd_;
  for (const std::uint32_t index : open) blocks[index].contentEnd = here();
  endRun();
  depth_ = depth;
  return Event::End;
}
