/*
 * Walks a stream of byte pieces and gives out its lines, by character or by skipping the
 * remainder. The methods reach the bytes through Ready, which fetches a piece once the last one is
 * used up, and at_ and offset_ move together as bytes are taken. NextLine must come first for each
 * line, since it resets lineEnded_ and lineBytes_ for the reads that follow.
 */
#include "model/journal_line_cursor.h"

#include <cstring>
#include <utility>

namespace talmera {

JournalLineCursor::JournalLineCursor(std::function<std::string_view()> next, uint64_t mostLineBytes)
    : next_(std::move(next)), mostLineBytes_(mostLineBytes) {}

bool JournalLineCursor::Ready() {
  while (at_ == piece_.size()) {
    if (bytesEnded_) return false;
    piece_ = next_();
    at_ = 0;
    if (piece_.empty()) bytesEnded_ = true;
  }
  return true;
}

int JournalLineCursor::TakeRaw() {
  if (lineEnded_ || !Ready()) return -1;
  const char c = piece_[at_++];
  ++offset_;
  if (c == '\n') {
    lineEnded_ = true;
    return -1;
  }
  ++lineBytes_;
  return static_cast<unsigned char>(c);
}

int JournalLineCursor::Take() {
  if (startAt_ < start_.size()) return static_cast<unsigned char>(start_[startAt_++]);
  // With a bound of 4, the fifth call on "abcde" counts the e and returns -1, so lineBytes_ is 5
  // and TooLong holds; for "abcd" it stays at 4.
  if (lineBytes_ >= mostLineBytes_) {
    // The line goes on past the bound: its reader sees it end here, and SkipLine counts the
    // rest.
    if (!lineEnded_ && Ready() && piece_[at_] != '\n') {
      ++at_;
      ++offset_;
      ++lineBytes_;
    }
    return -1;
  }
  return TakeRaw();
}

std::string_view JournalLineCursor::Start(std::size_t count) {
  while (start_.size() < count && lineBytes_ < mostLineBytes_) {
    const int c = TakeRaw();
    if (c < 0) break;
    start_ += static_cast<char>(c);
  }
  return start_;
}

void JournalLineCursor::SkipLine() {
  // Bytes peeked by Start must not be replayed into the next line.
  start_.clear();
  startAt_ = 0;
  while (!lineEnded_ && Ready()) {
    const char* from = piece_.data() + at_;
    const std::size_t left = piece_.size() - at_;
    const void* end = std::memchr(from, '\n', left);
    const std::size_t bytes =
        end == nullptr ? left : static_cast<std::size_t>(static_cast<const char*>(end) - from);
    lineBytes_ += bytes;
    at_ += bytes;
    offset_ += bytes;
    if (end != nullptr) {
      ++at_;
      ++offset_;
      lineEnded_ = true;
    }
  }
}

bool JournalLineCursor::NextLine() {
  if (lineOpen_) SkipLine();
  if (!Ready()) {
    lineOpen_ = false;
    return false;
  }
  lineOpen_ = true;
  lineEnded_ = false;
  ++lineNumber_;
  lineOffset_ = offset_;
  lineBytes_ = 0;
  return true;
}

}  // namespace talmera
