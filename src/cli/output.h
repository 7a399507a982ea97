// Standard output checked to the end: a write that failed, or a close that failed, is an
// I/O failure of its own (exit 74), whether or not the work itself was done. Output of one
// line per record goes out in large blocks.
#pragma once

#include <cstddef>
#include <string>

namespace talmera::cli {

/// Text gathered for standard output and handed to Print in blocks of about 1 MiB, so that a
/// line per record costs no write of its own. What is gathered goes out at the latest when
/// the block goes.
class OutputBlock {
 public:
  OutputBlock() { text_.reserve(BlockBytes + BlockBytes / 8); }
  ~OutputBlock() { Flush(); }
  OutputBlock(const OutputBlock&) = delete;
  OutputBlock& operator=(const OutputBlock&) = delete;

  /// The text gathered so far, to append to; EndLine after each line.
  std::string& Text() { return text_; }
  /// Hands the block to Print once it is full.
  void EndLine() {
    if (text_.size() >= BlockBytes) Flush();
  }
  /// Hands what is gathered to Print now.
  void Flush();

 private:
  static constexpr std::size_t BlockBytes = std::size_t{1} << 20;
  std::string text_;
};

/// Notes that the user file of this name was replaced: from then on, an output failure says
/// so (the name escaped).
void NoteFileReplaced(const std::string& name);

/// Flushes and closes standard output and gives the run's exit code: `code` when the output
/// reached its destination, else 74 with one line on standard error ("standard output:
/// REASON", after "USERS.DAT was replaced; " when it was). An earlier failure (`code` other
/// than 0) keeps its code and its own message.
int FinishOutput(int code);

}  // namespace talmera::cli
