/*
 * Draws a one-line progress bar on standard error while a pass calls Update before its records.
 * Update decides whether a redraw is due, Draw measures the rate and writes over the previous
 * line, and Line builds the text from its arguments alone. Finish draws the full bar and ends the
 * line, after which a further Update starts afresh with a new clock.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/subcommands.h"
#include "platform/terminal_width.h"

namespace talmera::cli {

namespace {
constexpr auto RedrawInterval = std::chrono::milliseconds(100);
constexpr int ProgressBarWidth = 30;
// Narrower than this, the bar gives up the rate, then the counts.
constexpr int MinimumBarWidth = 10;
// The clock is read once in this many records.
constexpr int64_t RecordsBetweenLooks = 256;
}  // namespace

ProgressBar::ProgressBar() : terminal_(CanShow()) {}

bool ProgressBar::CanShow() { return IsTerminal(STDERR_FILENO); }

std::string ProgressBar::Line(int64_t done, int64_t total, double rate, int columns) {
  // An empty total counts as complete, which avoids dividing by zero.
  const double share = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  char percent[16];
  (void)std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(share * 100.0));
  char counts[64];
  (void)std::snprintf(counts, sizeof counts, "  %lld/%lld records", static_cast<long long>(done),
                      static_cast<long long>(total));
  char speed[48];
  (void)std::snprintf(speed, sizeof speed, "  %.0f records/s", rate);
  // The last column stays empty, so that no terminal wraps the line.
  const int room = std::max(columns - 1, 0);
  const std::string shortest(percent);
  for (const std::string& tail : {shortest + counts + speed, shortest + counts, shortest}) {
    // With 80 columns and a tail of 40, 79 - 2 - 40 = 37 is capped at 30. With 50 columns 7 is too
    // few, so the next shorter tail is tried.
    const int bar = std::min(room - 2 - static_cast<int>(tail.size()), ProgressBarWidth);
    if (bar >= MinimumBarWidth) return "[" + Bar(share, bar) + "]" + tail;
  }
  // Too narrow for the bar's least width: a shorter bar, or the percentage alone.
  const int bar = room - 2 - static_cast<int>(shortest.size());
  if (bar >= 1) return "[" + Bar(share, bar) + "]" + shortest;
  // Drops the leading space. A room of 0 gives an empty string.
  return shortest.substr(1, static_cast<std::size_t>(room));
}

void ProgressBar::Update(int64_t recordNumber, int64_t recordCount) {
  if (!terminal_ || recordCount <= ProgressMinimumRecords) return;
  if (recordNumber % RecordsBetweenLooks != 0) return;
  const Clock::time_point now = Clock::now();
  if (!shown_) {
    shown_ = true;
    start_ = now;
    nextDraw_ = now;
    columns_ = TerminalColumns(STDERR_FILENO).value_or(columns_);
    WatchTerminalResizes();
  }
  total_ = recordCount;
  if (now < nextDraw_) return;
  // Counted from now, not from the previous due time, so a slow stretch is not followed by a burst
  // of redraws.
  nextDraw_ = now + RedrawInterval;
  Draw(recordNumber, recordCount);
}

void ProgressBar::Finish() {
  if (!shown_) return;
  // The last Update may have drawn well short of the end, so the total it kept is drawn as done.
  Draw(total_, total_);
  std::fputs("\n", stderr);
  shown_ = false;
}

void ProgressBar::Draw(int64_t done, int64_t total) {
  if (TakeTerminalResize()) columns_ = TerminalColumns(STDERR_FILENO).value_or(columns_);
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  // The carriage return goes back to the line's start, and the escape sequence erases what a
  // longer earlier line left to the right.
  std::fprintf(stderr, "\r%s\x1b[K", Line(done, total, rate, columns_).c_str());
  std::fflush(stderr);
}

}  // namespace talmera::cli
