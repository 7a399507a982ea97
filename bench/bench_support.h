// What every benchmark needs: a clock, the median of rounds, a command timed, a measure and
// its floor timed pair by pair, the plain copy they are measured against, its tools beside
// it, and a sample BBS in a scratch directory. Kept free of the test framework so `make bench`
// needs none.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talmera::bench {

using Clock = std::chrono::steady_clock;

/// Ends the benchmark over a failed system call.
[[noreturn]] inline void Fail(const char* what) {
  std::perror(what);
  std::exit(2);
}

/// The sizes given as arguments, or `defaults` when none is given.
inline std::vector<long> SizesFrom(int argc, char** argv, std::vector<long> defaults) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtol(argv[i], nullptr, 10));
  return sizes.empty() ? defaults : sizes;
}

/// Runs `measure` in a child process of its own (so that its peak memory is its own) and
/// hands back the result it returns, passed through a pipe; nothing when the child failed.
/// The result must be trivially copyable.
template <typename Result>
std::optional<Result> InChildProcess(const std::function<Result()>& measure) {
  int report[2];
  if (::pipe(report) != 0) Fail("pipe");
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    ::close(report[0]);
    const Result result = measure();
    const bool sent = ::write(report[1], &result, sizeof result) == sizeof result;
    std::_Exit(sent ? 0 : 2);
  }
  ::close(report[1]);
  Result result{};
  const bool got = ::read(report[0], &result, sizeof result) == sizeof result;
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}

/// This process's peak resident memory so far, in KB.
inline long PeakResidentKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

/// cp and sync, the floor the passes are measured against: `from` copied through a 256 KB
/// buffer into a new `to`, and the copy put on the disk.
inline void CopyAndSync(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) Fail("open");
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) Fail("read");
    if (got == 0) break;
    if (::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) Fail("write");
  }
  if (::fsync(out) != 0) Fail("fsync");
  ::close(in);
  ::close(out);
}

inline double SecondsSince(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

/// cmp: whether the two files hold the same bytes, both read through 256 KB buffers.
inline bool FilesEqual(const std::string& a, const std::string& b) {
  const int first = ::open(a.c_str(), O_RDONLY);
  const int second = ::open(b.c_str(), O_RDONLY);
  if (first < 0 || second < 0) Fail("open");
  std::vector<char> one(256 * 1024), other(256 * 1024);
  bool equal = true;
  while (equal) {
    const ssize_t got = ::read(first, one.data(), one.size());
    if (got < 0) Fail("read");
    ssize_t held = 0;
    while (held < got) {
      const ssize_t more =
          ::read(second, other.data() + held, static_cast<std::size_t>(got - held));
      if (more < 0) Fail("read");
      if (more == 0) break;
      held += more;
    }
    equal =
        held == got && std::memcmp(one.data(), other.data(), static_cast<std::size_t>(got)) == 0;
    if (got == 0) {
      char extra = 0;
      equal = equal && ::read(second, &extra, 1) == 0;
      break;
    }
  }
  ::close(first);
  ::close(second);
  return equal;
}

/// Any safe replace of `target` by a copy of `source`, the floor of a write: cp to a
/// temporary name beside the target, fsync, with `compare` cmp of the copy with the source,
/// rename over the target and fsync of the directory. The old target goes only once the copy
/// is complete, as in every write of talmera's (which, on some systems, makes it dearer than
/// a cp over it). The seconds it took; negative when the copy differs.
inline double SafeReplace(const std::string& source, const std::string& target, bool compare) {
  const std::string copy = target + ".tmp";
  const auto start = Clock::now();
  CopyAndSync(source, copy);
  if (compare && !FilesEqual(source, copy)) {
    std::fprintf(stderr, "the copy differs\n");
    return -1;
  }
  if (::rename(copy.c_str(), target.c_str()) != 0) Fail("rename");
  const std::string directory = std::filesystem::path(target).parent_path().string();
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0 || ::fsync(dir) != 0) Fail("fsync of the directory");
  ::close(dir);
  return SecondsSince(start);
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

/// Runs `argv` (its first word a path, or a program found on PATH) with standard output
/// discarded and gives the seconds from its start to its end; negative, with a line on
/// standard error, when it did not exit with 0. With `peakKb`, the largest of it and the
/// command's peak resident memory in KB is kept there.
inline double TimeCommand(const std::vector<std::string>& argv, long* peakKb = nullptr) {
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execvp(words[0], words.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  const double seconds = SecondsSince(start);
  if (peakKb != nullptr) *peakKb = std::max(*peakKb, usage.ru_maxrss);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return seconds;
  std::string command;
  for (const std::string& word : argv) command += (command.empty() ? "" : " ") + word;
  std::fprintf(stderr, "%s: exit %d\n", command.c_str(),
               WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return -1;
}

/// A measure and its floor, each the median of its rounds.
struct PairTimes {
  double measure = 0;
  double floor = 0;
  double Ratio() const { return measure / floor; }
};

/// Times `measure` and `floor` (each giving its seconds, negative when it failed) pair by
/// pair, `rounds` pairs, each going first in turn, so that neither always meets what the
/// other left the system to do (dirty pages, a freed file). Nothing when a round failed.
inline std::optional<PairTimes> TimePair(const std::function<double()>& measure,
                                         const std::function<double()>& floor, int rounds) {
  std::vector<double> measured, floors;
  for (int round = 0; round < rounds; ++round) {
    const bool floorFirst = round % 2 == 0;
    const double first = floorFirst ? floor() : measure();
    const double second = floorFirst ? measure() : floor();
    if (first < 0 || second < 0) return std::nullopt;
    measured.push_back(floorFirst ? second : first);
    floors.push_back(floorFirst ? first : second);
  }
  return PairTimes{Median(measured), Median(floors)};
}

/// The heading of a table of PrintPair lines.
inline void PrintPairHeading(const char* floorName) {
  std::printf("%-28s %9s %11s %10s %7s %6s\n", "measure", "records", "talmera (s)", floorName,
              "ratio", "goal");
}

/// One line: what was measured, on how many records, both times, the ratio, the goal (the
/// greatest ratio allowed) and whether the ratio is within it.
inline void PrintPair(const char* name, long records, const PairTimes& times, double goal) {
  std::printf("%-28s %9ld %11.4f %10.4f %7.2f %6.2f  %s\n", name, records, times.measure,
              times.floor, times.Ratio(), goal, times.Ratio() <= goal ? "met" : "missed");
  std::fflush(stdout);
}

/// The path of `name`, built beside the benchmark started as `argv0`.
inline std::string ToolPath(const char* argv0, std::string_view name) {
  return (std::filesystem::absolute(argv0).parent_path() / name).string();
}

/// A fresh directory under /tmp; ends the benchmark when it cannot be made.
inline std::string ScratchDirectory() {
  char pattern[] = "/tmp/talmera-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  return pattern;
}

/// Runs the sample BBS generator for `dir` with `users` users (USERS.DAT in `dir`/DATA, one
/// record of UserRecordSize bytes each); ends the benchmark `program` when it fails.
inline void MakeSample(const char* program, const std::string& generator, const std::string& dir,
                       long users) {
  const std::string command =
      generator + " " + dir + " --users " + std::to_string(users) + " >/dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "%s: %s failed\n", program, command.c_str());
    std::exit(2);
  }
}

/// A sample BBS of `users` users in a fresh scratch directory, removed with it.
class SampleBbs {
 public:
  SampleBbs(const char* program, const std::string& generator, long users)
      : dir_(ScratchDirectory()) {
    MakeSample(program, generator, dir_, users);
  }
  ~SampleBbs() { std::filesystem::remove_all(dir_); }
  SampleBbs(const SampleBbs&) = delete;
  SampleBbs& operator=(const SampleBbs&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string DataDir() const { return dir_ + "/DATA"; }
  std::string UsersFile() const { return DataDir() + "/USERS.DAT"; }

 private:
  std::string dir_;
};

}  // namespace talmera::bench
