// A pass of `talmera apply` or `restore` held still in the middle: started on a user file big
// enough to be caught while its work file is being written, then stopped with SIGSTOP.
//
//   StoppedPass pass(dir, {"apply", "--hotkeys", "on"});
//   ASSERT_TRUE(pass.Stopped());
//   ...                             // act on the files while the pass is held
//   const CliResult r = pass.Resume();
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "temp_dir.h"

namespace talmera {

class StoppedPass {
 public:
  /// Holds the pass once its work file exists and holds at least `atLeast` bytes.
  StoppedPass(const TempDir& dir, const std::vector<std::string>& args,
              const CliOptions& options = {}, off_t atLeast = 0,
              const std::string& workFile = "DATA/USERS.NEW") {
    const std::string work = dir / workFile;
    const auto reached = [&] {
      struct stat st {};
      return ::stat(work.c_str(), &st) == 0 && st.st_size >= atLeast;
    };
    for (int attempt = 0; attempt < 3 && !stopped_; ++attempt) {
      run_.emplace(dir.Path(), args, options);
      while (!run_->Ended() && !reached()) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ::kill(run_->Pid(), SIGSTOP);
      stopped_ = !run_->Ended() && reached();
      if (!stopped_) {
        ::kill(run_->Pid(), SIGCONT);
        run_->Wait();
      }
    }
  }
  bool Stopped() const { return stopped_; }
  pid_t Pid() const { return run_->Pid(); }
  /// Sends a signal to the held program.
  void Signal(int signo) const { ::kill(run_->Pid(), signo); }
  CliResult Resume() {
    ::kill(run_->Pid(), SIGCONT);
    return run_->Wait();
  }

 private:
  std::optional<CliRun> run_;
  bool stopped_ = false;
};

}  // namespace talmera
