// Runs the real talmera with arguments, without a terminal: standard input from a file or
// /dev/null, standard output and error captured, the exit code returned.
//
//   const CliResult r = RunCli(dir.Path(), {"list", "--format", "csv"});
//   EXPECT_EQ(r.code, 0);  EXPECT_EQ(r.out, "record,ar,...");
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace talmera {

struct CliResult {
  int code = -1;     // the exit code; -1 when it did not exit by itself
  std::string out;
  std::string err;
};

struct CliOptions {
  std::vector<std::string> env;   // extra "NAME=value" entries
  std::string stdinText;          // standard input ("" reads as an empty file)
  std::string program = TALMERA_BIN;
  std::vector<std::string> prefix;  // run through this command first (e.g. sh -c ...)
};

/// Runs the program in `dir` with `args` and waits for it.
inline CliResult RunCli(const std::string& dir, const std::vector<std::string>& args,
                        const CliOptions& options = {}) {
  TempDir capture;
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
  CliResult result;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  }
  result.out = capture.ReadFile("out");
  result.err = capture.ReadFile("err");
  return result;
}

}  // namespace talmera
