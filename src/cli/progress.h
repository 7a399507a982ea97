// The progress bar of a long pass, on standard error when it is a terminal.
#pragma once

#include <chrono>
#include <cstdint>

namespace talmera::cli {

/// Files of more records than this show a progress bar.
inline constexpr int64_t ProgressMinimumRecords = 10000;

class ProgressBar {
 public:
  /// Shows nothing unless standard error is a terminal.
  ProgressBar();
  /// Before record `recordNumber` of `recordCount`: redraws at most ten times a second, and
  /// only for files of more than ProgressMinimumRecords records.
  void Update(int64_t recordNumber, int64_t recordCount);
  /// The bar at its end and a line end, when one was shown.
  void Finish();

 private:
  void Draw(int64_t done, int64_t total);

  using Clock = std::chrono::steady_clock;
  bool terminal_;
  bool shown_ = false;
  int64_t total_ = 0;
  Clock::time_point start_;
  Clock::time_point nextDraw_;
};

}  // namespace talmera::cli
