// The progress bar of a long pass, on standard error when it is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace talmera::cli {

/// Files of more records than this show a progress bar.
inline constexpr int64_t ProgressMinimumRecords = 10000;

class ProgressBar {
 public:
  /// Shows nothing unless standard error is a terminal.
  ProgressBar();
  /// Whether a bar can be shown at all: standard error is a terminal.
  static bool CanShow();
  /// The line drawn for `done` of `total` records at `rate` records a second, in at most
  /// `columns` - 1 columns: the bar shrinks first, then the rate and the counts are left out.
  static std::string Line(int64_t done, int64_t total, double rate, int columns);
  /// Before record `recordNumber` of `recordCount`: redraws at most ten times a second, and
  /// only for files of more than ProgressMinimumRecords records.
  void Update(int64_t recordNumber, int64_t recordCount);
  /// The bar at its end and a line end, when one was shown.
  void Finish();

 private:
  void Draw(int64_t done, int64_t total);

  using Clock = std::chrono::steady_clock;
  bool terminal_;
  int columns_ = 80;
  bool shown_ = false;
  int64_t total_ = 0;
  Clock::time_point start_;
  Clock::time_point nextDraw_;
};

}  // namespace talmera::cli
