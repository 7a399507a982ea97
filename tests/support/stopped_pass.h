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
  StoppedPass(const TempDir& dir, const std::vector<std::string>& args,
              const CliOptions& options = {}, const std::string& workFile = "DATA/USERS.NEW") {
    const std::string work = dir / workFile;
    for (int attempt = 0; attempt < 3 && !stopped_; ++attempt) {
      run_.emplace(dir.Path(), args, options);
      struct stat st {};
      while (!run_->Ended() && ::stat(work.c_str(), &st) != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ::kill(run_->Pid(), SIGSTOP);
      stopped_ = !run_->Ended() && ::stat(work.c_str(), &st) == 0;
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
