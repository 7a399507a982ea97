// The journal's lines read from its bytes as they come, a piece at a time, so that no line
// is ever held whole here: a line is read character by character (a JSON parser takes it as
// an input range), and what is left of it is skipped at the speed of a search for its line
// end. A line longer than the bound ends early for its reader and is marked too long, so that
// a journal of any size or shape costs memory only for what its reader keeps. Pure: the
// caller hands the bytes over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

namespace talmera {

/// The most bytes a journal line may hold, its line end not counted. The largest entry this
/// program writes (a million changed records) takes some 18 MB, 77 MB in the first format;
/// a longer line is damaged.
inline constexpr uint64_t JournalLineMostBytes = 256ull << 20;

class JournalLineCursor {
 public:
  /// `next` hands over the journal's next bytes, a view that stays valid until it is called
  /// again, and an empty view at the end.
  explicit JournalLineCursor(std::function<std::string_view()> next,
                             uint64_t mostLineBytes = JournalLineMostBytes);

  /// Moves to the start of the next line, past what is left of the current one: false when
  /// no byte follows.
  bool NextLine();
  /// The current line's number (from 1) and its offset from the start of the bytes.
  std::size_t LineNumber() const { return lineNumber_; }
  uint64_t LineOffset() const { return lineOffset_; }

  /// The current line's first `count` bytes at most (fewer when it is shorter), read without
  /// using them up: a reading of the line through begin() still starts at its start. Call
  /// before the line is read.
  std::string_view Start(std::size_t count);

  /// The current line's characters as an input range, its line end not among them. It ends
  /// at the line end, at the end of the bytes, or after the bound's bytes (TooLong).
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    Iterator() = default;
    explicit Iterator(JournalLineCursor* cursor) : cursor_(cursor) {}
    char operator*() const { return static_cast<char>(Current()); }
    Iterator& operator++() {
      Current();
      fetched_ = false;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return AtEnd() == other.AtEnd(); }

   private:
    bool AtEnd() const { return cursor_ == nullptr || Current() < 0; }
    int Current() const {
      if (!fetched_) {
        current_ = cursor_->Take();
        fetched_ = true;
      }
      return current_;
    }

    JournalLineCursor* cursor_ = nullptr;
    mutable int current_ = -1;
    mutable bool fetched_ = false;
  };
  Iterator begin() { return Iterator(this); }
  static Iterator end() { return {}; }

  /// Reads what is left of the current line, up to and with its line end.
  void SkipLine();
  /// After SkipLine: the line's bytes (its line end not counted), whether the bytes ended
  /// before its line end (a torn last line), and whether it is longer than the bound.
  uint64_t LineBytes() const { return lineBytes_; }
  bool Torn() const { return !lineEnded_; }
  bool TooLong() const { return lineBytes_ > mostLineBytes_; }

 private:
  /// The line's next character, or -1 at its end.
  int Take();
  /// The next character of the bytes, the line's bound not looked at; -1 at the line end or
  /// the end of the bytes.
  int TakeRaw();
  /// A byte ready at piece_[at_], or false at the end of the bytes.
  bool Ready();

  std::function<std::string_view()> next_;
  uint64_t mostLineBytes_;
  std::string_view piece_;
  std::size_t at_ = 0;
  uint64_t offset_ = 0;  // of piece_[at_]
  bool bytesEnded_ = false;
  bool lineOpen_ = false;
  bool lineEnded_ = false;
  std::size_t lineNumber_ = 0;
  uint64_t lineOffset_ = 0;
  uint64_t lineBytes_ = 0;  // read of the current line so far
  std::string start_;       // the bytes Start read, handed out again first
  std::size_t startAt_ = 0;
};

}  // namespace talmera
