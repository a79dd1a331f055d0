// The one-pass reader of MSTS text files.
#include "route/msts/msts_stream.h"

#include <algorithm>
#include <array>
#include <limits>

#include "platform/numbers.h"
#include "platform/utf16.h"
#include "route/msts/msts_tokenizer.h"

namespace {

constexpr std::size_t kReadBufferBytes = 1u << 20;
// Longer words outside records are never names the readers look for.
constexpr std::size_t kMaxOuterWord = 64;

// The blocks blanked as comments, in the order StripCommentBlocks takes
// them: a keyword glued to a block blanked before it counts only when its
// own pass comes later.
int StripPass(std::u16string_view name) {
  if (name == u"comment") return 1;
  if (name == u"skip") return 2;
  if (name == u"_skip") return 3;
  return 0;
}

char16_t Lower(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
  return platform::ToLower(c);
}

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
  memoryLower_ = memoryCase_ = nullptr;
  file_.Close();
  if (!file_.Open(path)) return false;
  length_ = file_.Size() / 2;
  bytes_.resize(kReadBufferBytes);
  byteStart_ = byteEnd_ = 0;
  fileOffset_ = 0;
  position_ = 0;
  ResetState();
  return true;
}

void MstsStream::Open(const char16_t* lowerText, const char16_t* caseText, std::uint32_t length,
                      MstsStreamOptions options) {
  options_ = options;
  file_.Close();
  memoryLower_ = lowerText;
  memoryCase_ = caseText ? caseText : lowerText;
  length_ = length;
  position_ = 0;
  ResetState();
}

void MstsStream::ResetState() {
  haveBack_ = false;
  quoted_ = false;
  afterClose_ = false;
  depth_ = 0;
  pendingGlue_ = 0;
  inRun_ = false;
  run_ = Word{};
  lastValid_ = beforeLastValid_ = false;
  last_ = beforeLast_ = Word{};
  firstWordMode_ = false;
  firstWordAwaits_ = false;
}

bool MstsStream::StartsWith(std::u16string_view prefix) {
  if (prefix.size() > length_) return false;
  if (memoryCase_) return std::u16string_view(memoryCase_, prefix.size()) == prefix;
  std::vector<std::uint8_t> head(2 * prefix.size());
  if (file_.ReadAt(0, head.data(), static_cast<std::uint32_t>(head.size())) != head.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (static_cast<char16_t>(head[2 * i] | (head[2 * i + 1] << 8)) != prefix[i]) return false;
  }
  return true;
}

bool MstsStream::Fill(std::size_t wanted) {
  if (byteEnd_ - byteStart_ >= wanted) return true;
  std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(byteStart_),
            bytes_.begin() + static_cast<std::ptrdiff_t>(byteEnd_), bytes_.begin());
  byteEnd_ -= byteStart_;
  byteStart_ = 0;
  const std::uint64_t fileBytes = 2 * length_;  // an odd last byte is not read
  if (fileOffset_ < fileBytes) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes_.size() - byteEnd_, fileBytes - fileOffset_));
    const std::uint32_t got = file_.ReadAt(fileOffset_, bytes_.data() + byteEnd_, n);
    byteEnd_ += got;
    fileOffset_ += got;
    if (got < n) length_ = fileOffset_ / 2;  // the file shrank while read
  }
  return byteEnd_ - byteStart_ >= wanted;
}

void MstsStream::PutBack(char16_t lower, char16_t asRead) {
  haveBack_ = true;
  back_ = lower;
  backAsRead_ = asRead;
  --position_;
  nonBlankEnd_ = nonBlankBefore_;
}

bool MstsStream::Take(char16_t& lower, char16_t& asRead) {
  if (haveBack_) {
    haveBack_ = false;
    lower = back_;
    asRead = backAsRead_;
    ++position_;
    return true;
  }
  if (position_ >= length_) return false;
  if (memoryLower_) {
    lower = memoryLower_[position_];
    asRead = memoryCase_[position_];
  } else {
    if (!Fill(2)) return false;
    asRead = static_cast<char16_t>(bytes_[byteStart_] | (bytes_[byteStart_ + 1] << 8));
    byteStart_ += 2;
    lower = Lower(asRead);
  }
  ++position_;
  return true;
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
  position_ = std::min(bracketPosition + 1, length_);
  if (!memoryLower_) {
    byteStart_ = byteEnd_ = 0;
    fileOffset_ = 2 * position_;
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
  char16_t c = 0;
  char16_t asRead = 0;
  while (Take(c, asRead)) {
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

MstsStream::Event MstsStream::Next() { return Scan(nullptr, 0); }

std::u16string_view MstsStream::ReadFirstWord() {
  firstWordMode_ = true;
  firstWordAwaits_ = false;
  firstWord_.clear();
  firstWordPosition_ = UINT64_MAX;
  Scan(nullptr, 0);
  firstWordMode_ = false;
  if (firstWordPosition_ == UINT64_MAX) firstWordPosition_ = position_;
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
  inRun_ = true;
  run_.length = 1;
  Scan(&record, -1);
  ResetState();
  depth_ = outer - 1;
  // Behind the record stands its closing bracket, part of the next word.
  inRun_ = true;
  run_.text = u")";
  run_.length = 1;
  run_.behindClose = 1;
  afterClose_ = true;
}

void MstsStream::ReadToEnd(MstsRecord& record) {
  record.Clear();
  ResetState();
  record.contentStart_ = 0;
  Scan(&record, std::numeric_limits<int>::min());
}

// One loop for every use. Outside records it keeps only the current word and
// stops at each bracket, or, reading a first value, when that value is
// whole. Inside a record it keeps the whole text and the blocks, up to the
// bracket that brings the depth to stopDepth (the record's own opening
// bracket is depth 0 there).
MstsStream::Event MstsStream::Scan(MstsRecord* record, int stopDepth) {
  std::u16string* text = record ? &record->text_ : nullptr;
  std::u16string* caseText = record && options_.keepCase ? &record->caseText_ : nullptr;
  std::vector<std::size_t> open;  // the record's blocks not yet closed

  auto append = [&](char16_t c, char16_t asRead) {
    if (!text) return;
    text->push_back(c);
    if (caseText) caseText->push_back(asRead);
  };
  auto textSize = [&]() { return text ? static_cast<std::uint32_t>(text->size()) : 0u; };
  auto addToRun = [&](char16_t c, char16_t asRead) {
    if (!inRun_) {
      inRun_ = true;
      run_ = Word{};
      run_.start = textSize();
      run_.gluedToStrip = pendingGlue_;
    }
    append(c, asRead);
    ++run_.length;
    if (!text && run_.text.size() <= kMaxOuterWord) run_.text.push_back(c);
  };
  auto endRun = [&]() {
    if (!inRun_) return;
    beforeLast_ = std::move(last_);
    beforeLastValid_ = lastValid_;
    last_ = std::move(run_);
    lastValid_ = true;
    inRun_ = false;
  };
  auto nameOf = [&](const Word& word) -> std::u16string_view {
    if (text) return {text->data() + word.start, word.length};
    return word.text.size() > kMaxOuterWord ? std::u16string_view() : std::u16string_view(word.text);
  };

  char16_t c = 0;
  char16_t asRead = 0;
  while (Take(c, asRead)) {
    if (options_.separateClosedBlocks && afterClose_ && !IsBlank(c) && c != u')') {
      append(u' ', u' ');  // as if the blank stood in the file
      endRun();
      pendingGlue_ = 0;
    }
    afterClose_ = false;
    if (IsBlank(c)) {
      append(c, asRead);
      endRun();
      pendingGlue_ = 0;
      if (firstWordMode_ && !firstWord_.empty()) {
        if (!options_.stripComments || StripPass(firstWord_) == 0) return Event::Close;
        firstWordAwaits_ = true;
      }
      continue;
    }
    if (c == u')') contentEnd_ = nonBlankEnd_;
    nonBlankBefore_ = nonBlankEnd_;
    nonBlankEnd_ = position_;
    if (firstWordMode_) {
      if (firstWordAwaits_ && c != u'(') {
        PutBack(c, asRead);
        return Event::Close;
      }
      if (firstWordPosition_ == UINT64_MAX) firstWordPosition_ = position_ - 1;
    }
    // Only a record's content honours quotes: outside records a keyword is
    // looked for as FindBlock does, whatever quotes stand between.
    if (text && (quoted_ || c == u'"')) {
      if (c == u'"') quoted_ = !quoted_;
      addToRun(c, asRead);
      if (firstWordMode_ && firstWord_.size() < kMaxOuterWord) firstWord_.push_back(c);
      pendingGlue_ = 0;
      continue;
    }
    if (c == u'(') {
      // The name: the word the bracket is glued to, or the one before the blanks.
      const bool fromRun = inRun_;
      const Word* word = fromRun ? &run_ : (lastValid_ ? &last_ : nullptr);
      const std::u16string_view name = word ? nameOf(*word) : std::u16string_view();
      const int pass = options_.stripComments ? StripPass(name) : 0;
      if (pass > (word ? word->gluedToStrip : 0)) {
        // The block reads as one blank, keyword included.
        if (text) {
          text->resize(word->start);
          if (caseText) caseText->resize(word->start);
          append(u' ', u' ');
        }
        if (fromRun) {
          inRun_ = false;
        } else {
          last_ = std::move(beforeLast_);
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
        PutBack(c, asRead);
        return Event::Close;
      }
      const std::uint32_t nameStart = word ? word->start : 0;
      const std::uint32_t behindClose = word ? std::min<std::uint32_t>(word->behindClose, static_cast<std::uint32_t>(name.size())) : 0;
      if (!watched_.empty()) NoteWatched(name, position_ - 1);
      if (text) {
        RecordBlock block;
        block.nameStart = nameStart;
        block.nameLength = static_cast<std::uint32_t>(name.size());
        addToRun(c, asRead);
        block.contentStart = textSize();
        open.push_back(record->blocks_.size());
        record->blocks_.push_back(block);
        ++depth_;
        pendingGlue_ = 0;
        continue;
      }
      name_.assign(name);
      nextBlockName_.assign(name.substr(behindClose));
      bracketPosition_ = position_ - 1;
      addToRun(c, asRead);
      ++depth_;
      pendingGlue_ = 0;
      return Event::Open;
    }
    if (c == u')') {
      if (firstWordMode_) {
        PutBack(c, asRead);
        return Event::Close;
      }
      --depth_;
      pendingGlue_ = 0;
      if (text && depth_ == stopDepth) {
        record->closed_ = true;
        endRun();
        return Event::Close;
      }
      if (text && !open.empty()) {
        RecordBlock& block = record->blocks_[open.back()];
        block.contentEnd = textSize();
        block.closed = true;
        open.pop_back();
      }
      addToRun(c, asRead);
      run_.behindClose = run_.length;
      afterClose_ = true;
      if (!text) return Event::Close;
      continue;
    }
    addToRun(c, asRead);
    if (firstWordMode_ && firstWord_.size() < kMaxOuterWord) firstWord_.push_back(c);
    pendingGlue_ = 0;
  }
  // The end of the text closes what is open.
  contentEnd_ = nonBlankEnd_;
  if (text) {
    for (const std::size_t index : open) record->blocks_[index].contentEnd = textSize();
    endRun();
  }
  return Event::End;
}
