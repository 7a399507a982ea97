// Measures the screens' rewrite pass as the sysop meets it: the real talmera on an 80x25
// pseudo-terminal, from the last answer before the pass (no backup) to the main menu drawn
// again, against any safe replace of the same user file (cp to a temporary name, fsync,
// rename, fsync of the directory), pair by pair in one run, each going first in turn, the
// median of a few rounds. The hotkeys go on and off by turns, so that every round changes
// every record. The peak memory is talmera's own, at its largest in the rounds.
//
//   rewrite-bench [SIZE...]        (run by `make bench`, built in Release)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "pty_run.h"

namespace {

namespace bench = talmera::bench;
using bench::PtyRun;

constexpr int Rounds = 3;
constexpr double Goal = 1.15;

/// The keys before the pass: the splash screen, the hotkeys on ("1") or off ("2"), W, yes to
/// the confirmation, no to the sysop's record; each once the screen before it is drawn.
void ToTheBackupQuestion(PtyRun& run, char hotkeys) {
  for (const char key : std::string(" h") + hotkeys + "ywyn") {
    run.WaitQuiet(60);
    run.Send(std::string_view(&key, 1));
  }
  run.WaitQuiet(60);
}

/// The screens' pass of one round and the largest peak memory seen so far.
class ScreensPass {
 public:
  ScreensPass(std::string talmera, std::string dir)
      : talmera_(std::move(talmera)), dir_(std::move(dir)) {}

  double operator()() {
    PtyRun run({talmera_}, dir_);
    if (!run.WaitForOutput("Press any key")) return Failed("the splash screen did not come");
    ToTheBackupQuestion(run, round_++ % 2 == 0 ? '1' : '2');
    if (run.Output().find("BACKUP") == std::string::npos) {
      return Failed("the backup question did not come");
    }
    // The last answer, then the pass's screen, and the menu drawn again (its line "Q - Quit to
    // DOS" stands where the pass's screen has none), after which the program is quiet,
    // waiting for a key. The time runs to the last byte it sent.
    const std::size_t from = run.Output().size();
    const auto start = bench::Clock::now();
    run.Send("n");
    while (run.Output().find("Q - Quit to DOS", from) == std::string::npos) {
      if (!run.ReadOnce(60000)) return Failed("the menu did not come back");
    }
    run.WaitQuiet(200);
    const double seconds = std::chrono::duration<double>(run.LastOutputAt() - start).count();
    run.Send("q");
    run.WaitForEnd();
    if (!WIFEXITED(run.ExitStatus()) || WEXITSTATUS(run.ExitStatus()) != 0) {
      return Failed("talmera did not end normally");
    }
    peakKb_ = std::max(peakKb_, run.PeakResidentKb());
    return seconds;
  }
  long PeakKb() const { return peakKb_; }

 private:
  static double Failed(const char* why) {
    std::fprintf(stderr, "rewrite-bench: %s\n", why);
    return -1;
  }

  std::string talmera_;
  std::string dir_;
  int round_ = 0;
  long peakKb_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> sizes = bench::SizesFrom(argc, argv, {100000, 1000000});
  const std::string generator = bench::ToolPath(argv[0], "make-sample-bbs");
  const std::string talmera = bench::ToolPath(argv[0], "talmera");

  std::printf("%-28s %9s %11s %10s %7s %6s %14s\n", "measure", "records", "talmera (s)",
              "floor (s)", "ratio", "goal", "peak RSS (KB)");
  for (const long records : sizes) {
    const bench::SampleBbs bbs("rewrite-bench", generator, records);
    const std::string users = bbs.UsersFile();
    ScreensPass pass(talmera, bbs.Dir());
    const auto times = bench::TimePair(
        [&] { return pass(); }, [&] { return bench::SafeReplace(users, users, false); }, Rounds);
    if (!times) return 1;
    std::printf("%-28s %9ld %11.4f %10.4f %7.2f %6.2f  %-6s %7ld\n", "screens' pass / replace",
                records, times->measure, times->floor, times->Ratio(), Goal,
                times->Ratio() <= Goal ? "met" : "missed", pass.PeakKb());
    std::fflush(stdout);
  }
  return 0;
}
