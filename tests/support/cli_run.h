// Runs the real talmera with arguments, without a terminal: standard input from a file or
// /dev/null, standard output and error captured, the exit code returned.
//
//   const CliResult r = RunCli(dir.Path(), {"list", "--format", "csv"});
//   EXPECT_EQ(r.code, 0);  EXPECT_EQ(r.out, "record,ar,...");
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace talmera {

struct CliResult {
  int code = -1;   // the exit code; -1 when it did not exit by itself
  int signal = 0;  // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

struct CliOptions {
  std::vector<std::string> env;  // extra "NAME=value" entries
  std::string stdinText;         // standard input ("" reads as an empty file)
  std::string program = TALMERA_BIN;
  std::vector<std::string> prefix;  // run through this command first (e.g. sh -c ...)
};

/// A run started and not yet waited for: its process and where its output goes.
class CliRun {
 public:
  /// Starts the program in `dir` with `args`.
  CliRun(const std::string& dir, const std::vector<std::string>& args,
         const CliOptions& options = {});
  ~CliRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  CliRun(const CliRun&) = delete;
  CliRun& operator=(const CliRun&) = delete;

  pid_t Pid() const { return pid_; }
  /// Whether it has ended (it is then reaped, and Wait gives its result).
  bool Ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    Finish(status);
    return true;
  }
  /// Waits for the end and gives the exit code and the output.
  CliResult Wait() {
    if (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, 0) == pid_) Finish(status);
    }
    result_.out = capture_.ReadFile("out");
    result_.err = capture_.ReadFile("err");
    return result_;
  }

 private:
  void Finish(int status) {
    result_.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    pid_ = -1;
  }

  TempDir capture_;
  pid_t pid_ = -1;
  CliResult result_;
};

inline CliRun::CliRun(const std::string& dir, const std::vector<std::string>& args,
                      const CliOptions& options) {
  const TempDir& capture = capture_;
  capture.WriteFile("in", options.stdinText);
  const std::string in = capture / "in";
  const std::string out = capture / "out";
  const std::string err = capture / "err";
  std::vector<std::string> words = options.prefix;
  words.push_back(options.program);
  words.insert(words.end(), args.begin(), args.end());

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    const int inFd = ::open(in.c_str(), O_RDONLY);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("LC_ALL");
    for (const std::string& entry : options.env) ::putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  pid_ = pid;
}

/// Runs the program in `dir` with `args` and waits for it.
inline CliResult RunCli(const std::string& dir, const std::vector<std::string>& args,
                        const CliOptions& options = {}) {
  return CliRun(dir, args, options).Wait();
}

}  // namespace talmera
