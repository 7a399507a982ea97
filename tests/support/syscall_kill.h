// Killing the real talmera at one chosen system call, through strace's fault injection: the
// program gets SIGKILL on entering that call, before the call has any effect, so a test can
// walk a run call by call instead of guessing moments with a clock.
//
//   const auto sites = syscalls::CallSitesOf(dir.Path(), {"restore", "--yes"});
//   for (const syscalls::CallSite& site : sites) {
//     Reset();
//     const CliResult r = syscalls::RunKilledAt(dir.Path(), {"restore", "--yes"}, site);
//     ...   // r.signal == SIGKILL when the run got there; check the files
//   }
//
// strace counts the calls it injects into per call name and per thread ("when=3" of
// "renameat2" is the third renameat2 of a thread), not across all calls, so a site is a name
// and a number, and every call of every thread has one. With several threads the thread that
// first reaches a site is the one killed there.
#pragma once

#include <string>
#include <vector>

#include "cli_run.h"

namespace talmera::syscalls {

/// One system call of a run as strace's injection counts it: its name and which call of
/// that name it is in its thread (1 for the first).
struct CallSite {
  std::string name;
  int nth = 0;
  std::string Text() const { return name + " #" + std::to_string(nth); }
};

/// The options of a run under a tracer, started through `prefix` (strace and its options).
/// LeakSanitizer stops the program's threads with ptrace itself at the end, which a traced
/// program cannot, so a sanitizer build runs without it.
CliOptions TracedOptions(std::vector<std::string> prefix);

/// Whether a talmera working in `dir` (its current directory) is inside the system call
/// `number` now, as /proc says: held up there by strace on entering it.
bool TalmeraInCall(const std::string& dir, long number);

/// Why this machine cannot run a program under strace (not installed, or ptrace not
/// permitted here); "" when it can.
std::string TracingUnavailable();

/// The sites of every call that talmera makes when run with `args` in `dir`, in the order
/// the calls were made, from the first call that names `dir` on: the loader's calls and the
/// program's start before it cannot touch the directory's files. `injections` are strace
/// injections every run is to have ("renameat2:error=EINVAL:when=1"); the calls they name
/// are left out, as strace injects only one thing into a call. Empty when it could not be
/// traced.
std::vector<CallSite> CallSitesOf(const std::string& dir, const std::vector<std::string>& args,
                                  const std::vector<std::string>& injections = {});

/// Runs talmera with `args` in `dir` under strace, killed with SIGKILL on entering the call at
/// `site`. The result's signal is SIGKILL when the run got there; a run that never made that
/// call ends as it would have. Sanitizer builds run without the leak check, which cannot work
/// under a tracer.
CliResult RunKilledAt(const std::string& dir, const std::vector<std::string>& args,
                      const CallSite& site, const std::vector<std::string>& injections = {});

/// Runs talmera with `args` in `dir` under strace with the injections `injections`, the
/// calls they name written to `traceFile`.
CliResult RunInjected(const std::string& dir, const std::vector<std::string>& args,
                      const std::vector<std::string>& injections, const std::string& traceFile);

/// The lines of a trace that RunInjected wrote, for the calls strace changed ("(INJECTED)").
std::vector<std::string> InjectedCalls(const std::string& traceFile);

}  // namespace talmera::syscalls
