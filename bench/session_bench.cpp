// Measures what a typical session sends to the terminal: open, compose a change on every
// editor, write, quit. The real talmera runs the session on an 80x25 pseudo-terminal and every
// byte it sends is counted. The floor is the screens' own text: the same session run on the
// cell model, counting the cells that differ between one key read and the next (one byte per
// changed cell, no cursor movement, no colour changes).
//
//   session-bench        (run by `make bench`, built in Release)
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "pty_run.h"
#include "screens/menu/program.h"
#include "terminal/console.h"

namespace {

namespace bench = talmera::bench;
using talmera::bench::PtyRun;

/// The session, one key at a time: the splash screen; the AR editor (A C E, Enter, Y, mode 1,
/// Y); the AC editor (L V, Enter, Y, mode 2, Y); the five on/off screens; the write without the
/// sysop and without a backup; quit.
constexpr std::string_view SessionKeys = " fACE\ry1yaLV\ry2yc1ye2yh1ym2ys1ywynnq";

/// Hands out the session's keys and counts the cells each screen change touched.
class CountingKeys : public talmera::KeySource {
 public:
  talmera::PcKey NextKey(const talmera::Console& console) override {
    Count(console);
    const char key = next_ < SessionKeys.size() ? SessionKeys[next_++] : 'q';
    return talmera::PcKey{static_cast<uint8_t>(key), 0};
  }
  void Count(const talmera::Console& console) {
    for (int row = 1; row <= talmera::ScreenRows; ++row) {
      for (int column = 1; column <= talmera::ScreenColumns; ++column) {
        const talmera::Cell& now = console.CellAt(column, row);
        talmera::Cell& seen =
            shown_[static_cast<std::size_t>((row - 1) * talmera::ScreenColumns + column - 1)];
        if (now == seen) continue;
        seen = now;
        ++changedCells_;
      }
    }
  }
  long ChangedCells() const { return changedCells_; }

 private:
  std::size_t next_ = 0;
  std::array<talmera::Cell, talmera::ScreenColumns * talmera::ScreenRows> shown_{};
  long changedCells_ = 0;
};

long ModelFloor(const std::string& dir) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  CountingKeys keys;
  talmera::Console console(keys);
  talmera::Program program;
  talmera::RunProgram(console, program);
  keys.Count(console);  // the screen cleared at the end
  std::filesystem::current_path(before);
  return keys.ChangedCells();
}

std::size_t TerminalBytes(const std::string& talmera, const std::string& dir) {
  PtyRun run({talmera}, dir);
  if (!run.WaitForOutput("Press any key")) {
    std::fprintf(stderr, "session-bench: the splash screen did not appear\n");
    std::exit(1);
  }
  for (const char key : SessionKeys) {
    run.WaitQuiet(60);
    run.Send(std::string_view(&key, 1));
  }
  run.WaitForEnd();
  if (!WIFEXITED(run.ExitStatus()) || WEXITSTATUS(run.ExitStatus()) != 0) {
    std::fprintf(stderr, "session-bench: the session did not end normally\n");
    std::exit(1);
  }
  return run.Output().size();
}

}  // namespace

int main(int, char** argv) {
  const std::string generator = bench::ToolPath(argv[0], "make-sample-bbs");
  const std::string dir = bench::ScratchDirectory();
  bench::MakeSample("session-bench", generator, dir + "/model", 25);
  bench::MakeSample("session-bench", generator, dir + "/terminal", 25);

  const long floor = ModelFloor(dir + "/model");
  const std::size_t sent = TerminalBytes(bench::ToolPath(argv[0], "talmera"), dir + "/terminal");
  std::filesystem::remove_all(dir);

  std::printf("%-34s %10s %10s %7s\n", "typical session, bytes", "sent", "text", "ratio");
  std::printf("%-34s %10zu %10ld %7.2f\n", "open, every editor, write, quit", sent, floor,
              static_cast<double>(sent) / static_cast<double>(floor));
  return 0;
}
