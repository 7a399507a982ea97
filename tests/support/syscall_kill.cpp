/*
 * Runs talmera under strace to list the system calls it makes, then runs it again to kill it or
 * alter its calls at a chosen one. CallSitesOf traces a whole run and turns the trace into
 * name-and-number sites; RunKilledAt turns one site back into a strace injection. The two agree
 * only while the arguments, the injections and the state of the directory are the same, because a
 * site is just a count. All traced talmera runs go through StraceWords for the command line and
 * TracedOptions for the environment.
 */
#include "syscall_kill.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include "temp_dir.h"

namespace talmera::syscalls {

namespace {

constexpr const char* Strace = "/usr/bin/strace";

/// The name of the call an injection is for: "renameat2" of "renameat2:error=EINVAL".
std::string NameOf(const std::string& injection) {
  return injection.substr(0, injection.find(':'));
}

/// strace with every thread followed, its own messages kept quiet, and in `traceFile` the
/// calls named in `traced` (every call when that is empty). Not --seccomp-bpf, which would
/// stop the program only at those calls: strace 6.1 then injects errors but no signals.
std::vector<std::string> StraceWords(const std::string& traceFile,
                                     const std::set<std::string>& traced,
                                     const std::vector<std::string>& injections) {
  // Strings are printed up to 256 characters, since CallSitesOf looks for the directory's path in
  // the trace and strace's default of 32 could cut it short.
  std::vector<std::string> words = {Strace, "-f", "-qq", "-s", "256", "-o", traceFile};
  if (!traced.empty()) {
    std::string set;
    // {"openat", "renameat2"} gives "trace=openat,renameat2".
    for (const std::string& name : traced) set += (set.empty() ? "" : ",") + name;
    words.insert(words.end(), {"-e", "trace=" + set});
  }
  for (const std::string& injection : injections)
    words.insert(words.end(), {"-e", "inject=" + injection});
  return words;
}

/// The call a trace line starts ("1234  openat(AT_FDCWD, ..." gives its thread and "openat");
/// false for the lines of a call resumed, a signal, or a thread's end.
bool CallOfLine(const std::string& line, std::string& thread, std::string& name) {
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return false;
  const std::size_t start = line.find_first_not_of(' ', space);
  if (start == std::string::npos) return false;
  std::size_t end = start;
  while (end < line.size() &&
         (std::isalnum(static_cast<unsigned char>(line[end])) != 0 || line[end] == '_')) {
    ++end;
  }
  // "1234  +++ exited with 0 +++" stops at '+' and "<... read resumed>" at '<', so end == start. A
  // call split by another thread is thus counted once, at its unfinished line.
  if (end == start || end >= line.size() || line[end] != '(') return false;
  thread = line.substr(0, space);
  name = line.substr(start, end - start);
  return true;
}

}  // namespace

CliOptions TracedOptions(std::vector<std::string> prefix) {
  CliOptions options;
  const char* asan = ::getenv("ASAN_OPTIONS");
  // Existing options are kept and ours comes last, so it wins: "a=1" becomes "a=1:detect_leaks=0",
  // and an unset variable gives just "detect_leaks=0".
  options.env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                        (asan != nullptr && *asan != '\0' ? ":" : "") + "detect_leaks=0");
  options.prefix = std::move(prefix);
  return options;
}

bool TalmeraInCall(const std::string& dir, long number) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != "talmera") continue;
    // The link holds the resolved absolute path, so `dir` must be spelled that way, with no
    // symbolic links or final slash.
    if (std::filesystem::read_symlink(entry.path() / "cwd", error) != std::filesystem::path(dir))
      continue;
    std::ifstream call(entry.path() / "syscall");
    long in = -1;
    // The file reads "running" when the process is not blocked; the extraction then fails and the
    // process does not match.
    if (call >> in && in == number) return true;
  }
  return false;
}

std::string TracingUnavailable() {
  if (::access(Strace, X_OK) != 0) return "strace is not installed";
  const CliResult r =
      RunCli("", {}, CliOptions{{}, "", "/bin/true", {Strace, "-f", "-qq", "-o", "/dev/null"}});
  if (r.code != 0) {
    return "strace cannot trace here (ptrace not permitted?): " + r.err.substr(0, r.err.find('\n'));
  }
  return "";
}

std::vector<CallSite> CallSitesOf(const std::string& dir, const std::vector<std::string>& args,
                                  const std::vector<std::string>& injections) {
  TempDir scratch;
  const std::string trace = scratch / "trace";
  RunCli(dir, args, TracedOptions(StraceWords(trace, {}, injections)));
  // Calls named here still count below but yield no site.
  std::set<std::string> spared;
  for (const std::string& injection : injections) spared.insert(NameOf(injection));

  std::vector<CallSite> sites;
  std::map<std::pair<std::string, std::string>, int> counts;  // per thread and name
  std::set<std::pair<std::string, int>> seen;
  bool named = false;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::string thread;
    std::string name;
    if (!CallOfLine(line, thread, name)) continue;
    // Counting starts with the program's first call, before `dir` appears, because strace's
    // "when=" does too: after five openat calls by the loader, the next is openat #6.
    const int nth = ++counts[{thread, name}];
    // Once set this stays set, so later calls count even when their line shows only a descriptor.
    named = named || line.find(dir) != std::string::npos;
    // A site already reached earlier (by another thread) is killed there first.
    if (!seen.insert({name, nth}).second || !named || spared.count(name) != 0) continue;
    sites.push_back({name, nth});
  }
  return sites;
}

CliResult RunKilledAt(const std::string& dir, const std::vector<std::string>& args,
                      const CallSite& site, const std::vector<std::string>& injections) {
  std::set<std::string> traced = {site.name};
  for (const std::string& injection : injections) traced.insert(NameOf(injection));
  std::vector<std::string> all = injections;
  // Site {"renameat2", 3} becomes "renameat2:signal=SIGKILL:when=3".
  all.push_back(site.name + ":signal=SIGKILL:when=" + std::to_string(site.nth));
  return RunCli(dir, args, TracedOptions(StraceWords("/dev/null", traced, all)));
}

CliResult RunInjected(const std::string& dir, const std::vector<std::string>& args,
                      const std::vector<std::string>& injections, const std::string& traceFile) {
  // With no injections this set stays empty, and StraceWords then traces every call.
  std::set<std::string> traced;
  for (const std::string& injection : injections) traced.insert(NameOf(injection));
  return RunCli(dir, args, TracedOptions(StraceWords(traceFile, traced, injections)));
}

std::vector<std::string> InjectedCalls(const std::string& traceFile) {
  std::vector<std::string> lines;
  std::ifstream in(traceFile);
  for (std::string line; std::getline(in, line);) {
    if (line.find("(INJECTED)") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

}  // namespace talmera::syscalls
