// The one-pass reader of MSTS text files. It decodes the UTF-16 text as it
// reads it (from a file in windows of the read buffer, or from text in
// memory), lower-cases it, steps over comment blocks where the file type has
// them, and hands its reader the opening and closing brackets in order. A
// reader takes the blocks it keeps ("records": one track node, one item, one
// shape) whole: their text and every block inside them in order, so that
// their values are read without searching the text again.
//
// A block is an opening bracket; its name is the run of word characters
// before it (blanks between allowed), whole from the blank before it, so that
// a keyword matches a block only at a word start, as the tokenizer's
// FindBlock has it. As there, quotes do not hide a keyword outside records
// (a stray quote in an _INFO block leaves the blocks behind it found), while
// inside a record double quotes protect brackets: a keyword standing in a
// quoted string of a record is no block here, where FindBlock would match it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "route/msts/block_values.h"

struct MstsStreamOptions {
  // "comment", "skip" and "_skip" blocks (tsection.dat, sigcfg.dat), keyword
  // through closing bracket or the text's end, read as one blank each. The
  // three keywords count as if blanked one after the other over the whole
  // text: a keyword glued behind a blanked block counts when its own keyword
  // comes later in that order.
  bool stripComments = false;
  // A word glued behind a closing bracket begins a word of its own, as if a
  // blank stood between, also in a record's text (sigcfg.dat, whose files
  // close a block and open the next without a blank). No comment stripping
  // blanks such a word: in the file it stands at no word start.
  bool separateClosedBlocks = false;
  // Records keep the text as read beside the lower-cased one (names).
  bool keepCase = false;
};

// One block inside a record, positions in the record's text.
struct RecordBlock {
  std::uint32_t nameStart = 0;
  std::uint32_t nameLength = 0;
  std::uint32_t contentStart = 0;  // behind the opening bracket
  std::uint32_t contentEnd = 0;    // on the closing bracket
  bool closed = false;
};

// A block read whole: its content (lower-cased, and as read when kept) and
// the blocks inside it in the order of their brackets.
class MstsRecord {
 public:
  const char16_t* Text() const { return text_.data(); }
  const char16_t* CaseText() const { return caseText_.empty() ? text_.data() : caseText_.data(); }
  std::uint32_t Length() const { return static_cast<std::uint32_t>(text_.size()); }
  // The record's content, trimmed of blanks.
  BlockRange Content() const;
  bool Closed() const { return closed_; }
  const std::vector<RecordBlock>& Blocks() const { return blocks_; }
  std::u16string_view NameOf(const RecordBlock& block) const { return {text_.data() + block.nameStart, block.nameLength}; }

  // FindBlockIn over the record's text: the first block of keyword whose name
  // begins inside within (at or after its start, before its end).
  std::optional<BlockRange> Find(std::u16string_view keyword, BlockRange within, bool trim = true) const;
  // CountBlocks: how many Find finds one after the other in within.
  std::uint32_t Count(std::u16string_view keyword, BlockRange within) const;
  // Find for each keyword at once, in one pass over the blocks: a reader
  // takes the blocks it looks for in order instead of searching for each.
  template <std::size_t N>
  std::array<std::optional<BlockRange>, N> FindEach(const std::array<std::u16string_view, N>& keywords,
                                                    BlockRange within, bool trim = true) const {
    std::array<std::optional<BlockRange>, N> found{};
    std::array<bool, N> settled{};
    std::size_t open = N;
    if (within.end == 0) return found;
    for (std::size_t i = FirstBlockFrom(within.start); i < blocks_.size() && open > 0; ++i) {
      const RecordBlock& block = blocks_[i];
      if (block.nameStart >= within.end) break;
      const std::u16string_view name = NameOf(block);
      for (std::size_t k = 0; k < N; ++k) {
        if (settled[k] || name != keywords[k]) continue;
        settled[k] = true;
        --open;
        // As Find: a first block whose bracket lies at or behind the end is none.
        if (block.contentStart <= within.end) found[k] = RangeOf(block, within.end, trim);
      }
    }
    return found;
  }

 private:
  friend class MstsStream;
  void Clear();
  std::size_t FirstBlockFrom(std::uint32_t start) const;
  BlockRange RangeOf(const RecordBlock& block, std::uint32_t end, bool trim) const;

  std::u16string text_;
  std::u16string caseText_;
  std::vector<RecordBlock> blocks_;
  bool closed_ = false;
  std::uint32_t contentStart_ = 0;
};

class MstsStream {
 public:
  enum class Event { Open, Close, End };

  MstsStream();
  ~MstsStream();
  MstsStream(const MstsStream&) = delete;
  MstsStream& operator=(const MstsStream&) = delete;

  // A file through the resolver; false when it does not open. Its length in
  // characters is its size / 2 (an odd last byte is dropped).
  bool Open(std::u16string_view path, MstsStreamOptions options);
  // Text in memory, lower-cased already, and the same text as read (or null).
  void Open(const char16_t* lowerText, const char16_t* caseText, std::uint32_t length, MstsStreamOptions options);

  std::uint64_t Length() const { return length_; }
  // Whether the text begins with these characters (as read, not lower-cased).
  bool StartsWith(std::u16string_view prefix);

  // The next opening or closing bracket outside quotes and comments.
  Event Next();
  // Of the last Open: its name (lower-cased; empty when longer than the
  // stream keeps), the name as FindNextBlock takes it (behind the last
  // closing bracket of the word), the bracket's character position, and the
  // depth of brackets open behind it (1 for a block outside any other). The
  // names stay as they are until the next Open, also across ReadRecord.
  std::u16string_view Name() const { return name_; }
  std::u16string_view NextBlockName() const;
  std::uint64_t BracketPosition() const { return bracketPosition_; }
  int Depth() const { return depth_; }

  // Right behind an Open: the block's first value as BlockValues reads it
  // (its characters up to a blank or bracket, at most 64; empty when a
  // bracket comes first), comment blocks before it stepped over. Position()
  // is then where that first value begins (the first character that is no
  // blank).
  std::u16string_view ReadFirstWord();
  std::uint64_t FirstWordPosition() const { return firstWordPosition_; }
  // ReadFirstWord() as a count (the C runtime's integer, taken as 32 bits).
  std::uint32_t ReadCount();
  // To the next Open of that name at any depth; false at the End.
  bool NextOpen(std::u16string_view name);
  // To the Close of the block opened at depth, or the End.
  void SkipToClose(int depth);
  // Of the last Close: where the closed block's content ends, blanks before
  // the bracket trimmed off; at the End, where the text ends so trimmed.
  std::uint64_t ContentEnd() const { return contentEnd_; }

  // Right behind an Open: reads the block through its closing bracket. The
  // stream then stands behind it, at the depth before the Open.
  void ReadRecord(MstsRecord& record);
  // Reads the rest of the text as one record (a whole small file).
  void ReadToEnd(MstsRecord& record);

  // The bracket position of the first Open of that name met so far, if any
  // (names given before reading).
  void Watch(std::u16string_view name);
  std::optional<std::uint64_t> FirstSeen(std::u16string_view name) const;
  // Goes back or on to an Open seen at bracketPosition, as if it had just
  // been read: Name() is name, Depth() 1.
  void SeekToOpen(std::uint64_t bracketPosition, std::u16string_view name);

 private:
  // A word outside records: its first characters (a name the readers look
  // for is never longer), its whole length, where FindNextBlock's name starts
  // in it, and the pass of a stripped block it is glued to.
  struct Word {
    std::array<char16_t, 65> text{};
    std::uint32_t size = 0;
    std::uint32_t length = 0;
    std::uint32_t behindClose = 0;
    int gluedToStrip = 0;
  };

  bool Refill();
  bool Take(char16_t& c) {
    if (cur_ == end_ && !Refill()) return false;
    c = lower_[cur_++];
    return true;
  }
  // Gives back the character just taken (always in the window still).
  void PutBack() {
    --cur_;
    nonBlankEnd_ = nonBlankBefore_;
  }
  std::uint64_t Position() const { return windowStart_ + cur_; }
  void ResetState();
  Event Scan();
  Event ScanRecord(MstsRecord& record, bool startsInRun, int stopDepth);
  void SkipStrippedBlock();
  void NoteWatched(std::u16string_view name, std::uint64_t position);
  Word& RunWord() { return words_[run_]; }
  void EndRun();

  MstsStreamOptions options_;
  platform::ReadOnlyFile file_;
  bool fromFile_ = false;
  std::uint64_t length_ = 0;

  // The decoded text: lower_[0, end_) (and asRead_, the same as read) stand
  // at character windowStart_ of the text, cur_ is the next to take. A file
  // is decoded window by window into the buffers; text in memory is one
  // window.
  std::vector<char16_t> lowerWindow_;
  std::vector<char16_t> caseWindow_;
  const char16_t* lower_ = nullptr;
  const char16_t* asRead_ = nullptr;
  std::size_t cur_ = 0;
  std::size_t end_ = 0;
  std::uint64_t windowStart_ = 0;

  std::uint64_t nonBlankEnd_ = 0;  // behind the last character that is no blank
  std::uint64_t nonBlankBefore_ = 0;
  std::uint64_t contentEnd_ = 0;

  // Scanning state outside records.
  bool afterClose_ = false;  // the last character was a closing bracket
  int depth_ = 0;
  int pendingGlue_ = 0;      // the pass of a stripped block right before the next character
  // The current word, the completed one before the current blanks and the
  // one before that, as indices into words_.
  std::array<Word, 3> words_{};
  int run_ = 0;
  int last_ = 1;
  int beforeLast_ = 2;
  bool inRun_ = false;
  bool lastValid_ = false;
  bool beforeLastValid_ = false;

  std::u16string name_;
  std::u16string nextBlockName_;
  std::uint64_t bracketPosition_ = 0;

  // Reading a block's first value.
  bool firstWordMode_ = false;
  bool firstWordAwaits_ = false;  // a strip keyword ended by blanks: its bracket may follow
  std::u16string firstWord_;
  std::uint64_t firstWordPosition_ = 0;

  std::vector<std::pair<std::u16string, std::optional<std::uint64_t>>> watched_;
  std::vector<std::uint32_t> openBlocks_;  // of the record being read
};
