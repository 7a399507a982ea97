#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/run.h"

namespace talmera::cli {

namespace {
constexpr auto RedrawInterval = std::chrono::milliseconds(100);
constexpr int ProgressBarWidth = 30;
// The clock is read once in this many records.
constexpr int64_t RecordsBetweenLooks = 256;
}  // namespace

ProgressBar::ProgressBar() : terminal_(::isatty(STDERR_FILENO) == 1) {}

void ProgressBar::Update(int64_t recordNumber, int64_t recordCount) {
  if (!terminal_ || recordCount <= ProgressMinimumRecords) return;
  if (recordNumber % RecordsBetweenLooks != 0) return;
  const Clock::time_point now = Clock::now();
  if (!shown_) {
    shown_ = true;
    start_ = now;
    nextDraw_ = now;
  }
  total_ = recordCount;
  if (now < nextDraw_) return;
  nextDraw_ = now + RedrawInterval;
  Draw(recordNumber, recordCount);
}

void ProgressBar::Finish() {
  if (!shown_) return;
  Draw(total_, total_);
  std::fputs("\n", stderr);
  shown_ = false;
}

void ProgressBar::Draw(int64_t done, int64_t total) {
  const double share = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  std::fprintf(stderr, "\r[%s] %3d%%  %lld/%lld records  %.0f records/s\x1b[K",
               Bar(share, ProgressBarWidth).c_str(), static_cast<int>(share * 100.0),
               static_cast<long long>(done), static_cast<long long>(total), rate);
  std::fflush(stderr);
}

}  // namespace talmera::cli
