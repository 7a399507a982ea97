#include "platform/file_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <map>
#include <set>
#include <string_view>

#include "platform/file_io.h"

namespace talmera {

namespace {

/// The whole of a small /proc file, or nothing when it cannot be opened or read (the process
/// has gone, or we may not look).
std::optional<std::string> ReadProcFile(const std::string& path) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const long got = ReadFull(fd.Fd(), buffer);
    if (got < 0) return std::nullopt;
    text.append(buffer.data(), static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < buffer.size()) return text;
  }
}

/// The entries of a directory that are decimal numbers (pids, descriptors), in order.
std::vector<int> NumberedEntries(const std::string& path) {
  std::vector<int> numbers;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return numbers;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    int number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error == std::errc{} && end == name.data() + name.size() && number >= 0) {
      numbers.push_back(number);
    }
  }
  ::closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::string ProcPath(int pid) { return "/proc/" + std::to_string(pid); }

/// Splits a line at runs of blanks and tabs.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

template <typename Number>
std::optional<Number> ParsedNumber(std::string_view text, int base = 10) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// One lock as /proc/locks (or a `lock:` line of fdinfo) shows it:
///   "1: POSIX  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
/// with the device's major and minor in hex. Waiters ("1: -> POSIX ...") hold nothing, and
/// leases are no locks: neither is read as one.
struct LockLine {
  std::string kind;  // "posix", "ofd" or "flock"
  bool exclusive = false;
  int pid = -1;
  unsigned major = 0;
  unsigned minor = 0;
  uint64_t inode = 0;
  std::string range;  // start and end as shown, to match an OFD lock with its fdinfo line
};

struct LockClass {
  std::string_view word;
  std::string_view kind;
};
constexpr std::array<LockClass, 3> LockClasses = {{
    {"POSIX", "posix"},
    {"OFDLCK", "ofd"},
    {"FLOCK", "flock"},
}};

std::optional<LockLine> ParsedLockLine(std::string_view line) {
  const std::vector<std::string_view> words = Words(line);
  // id: class mode access pid maj:min:ino start end
  if (words.size() < 8 || words[0].empty() || words[0].back() != ':' || words[1] == "->") {
    return std::nullopt;
  }
  const auto lockClass = std::find_if(LockClasses.begin(), LockClasses.end(),
                                      [&](const LockClass& c) { return c.word == words[1]; });
  if (lockClass == LockClasses.end()) return std::nullopt;
  LockLine lock;
  lock.kind = std::string(lockClass->kind);
  if (words[3] != "READ" && words[3] != "WRITE") return std::nullopt;
  lock.exclusive = words[3] == "WRITE";
  const auto pid = ParsedNumber<int>(words[4]);
  if (!pid) return std::nullopt;
  lock.pid = *pid;

  const std::string_view file = words[5];
  const std::size_t firstColon = file.find(':');
  const std::size_t secondColon = file.find(':', firstColon + 1);
  if (firstColon == std::string_view::npos || secondColon == std::string_view::npos) {
    return std::nullopt;
  }
  const auto major = ParsedNumber<unsigned>(file.substr(0, firstColon), 16);
  const auto minor =
      ParsedNumber<unsigned>(file.substr(firstColon + 1, secondColon - firstColon - 1), 16);
  const auto inode = ParsedNumber<uint64_t>(file.substr(secondColon + 1));
  if (!major || !minor || !inode) return std::nullopt;
  lock.major = *major;
  lock.minor = *minor;
  lock.inode = *inode;
  lock.range = std::string(words[6]) + " " + std::string(words[7]);
  return lock;
}

bool IsOnFile(const LockLine& lock, uint64_t device, uint64_t inode) {
  return lock.inode == inode && lock.major == ::major(static_cast<dev_t>(device)) &&
         lock.minor == ::minor(static_cast<dev_t>(device));
}

/// What tells one OFD lock from another on the same file, short of its holder.
std::string OfdKey(const LockLine& lock) {
  return std::string(lock.exclusive ? "W " : "R ") + lock.range;
}

/// The processes whose fdinfo shows each OFD lock on the file, by OfdKey, in pid order; our
/// own process among them.
std::map<std::string, std::vector<int>> OfdLockHolders(uint64_t device, uint64_t inode) {
  std::map<std::string, std::vector<int>> holders;
  for (const int pid : NumberedEntries("/proc")) {
    std::set<std::string> seen;  // a lock shows once per descriptor of its open file
    for (const int fd : NumberedEntries(ProcPath(pid) + "/fdinfo")) {
      const auto info = ReadProcFile(ProcPath(pid) + "/fdinfo/" + std::to_string(fd));
      if (!info) continue;
      for (std::string_view line : Lines(*info)) {
        if (line.substr(0, 5) != "lock:") continue;
        line.remove_prefix(5);
        const auto lock = ParsedLockLine(line);
        if (!lock || lock->kind != "ofd" || !IsOnFile(*lock, device, inode)) continue;
        const std::string key = OfdKey(*lock);
        if (seen.insert(key).second) holders[key].push_back(pid);
      }
    }
  }
  return holders;
}

/// The fdinfo `flags:` of a descriptor: whether it was opened for writing. Nothing when the
/// descriptor has gone.
std::optional<bool> OpenForWriting(int pid, int fd) {
  const auto info = ReadProcFile(ProcPath(pid) + "/fdinfo/" + std::to_string(fd));
  if (!info) return std::nullopt;
  for (std::string_view line : Lines(*info)) {
    if (line.substr(0, 6) != "flags:") continue;
    const std::vector<std::string_view> words = Words(line.substr(6));
    if (words.empty()) return std::nullopt;
    const auto flags = ParsedNumber<unsigned>(words[0], 8);
    if (!flags) return std::nullopt;
    const unsigned access = *flags & static_cast<unsigned>(O_ACCMODE);
    return access == static_cast<unsigned>(O_WRONLY) || access == static_cast<unsigned>(O_RDWR);
  }
  return std::nullopt;
}

}  // namespace

std::vector<OpenHolder> ProcessesWithFileOpen(uint64_t device, uint64_t inode) {
  std::vector<OpenHolder> holders;
  const int self = static_cast<int>(::getpid());
  for (const int pid : NumberedEntries("/proc")) {
    if (pid == self) continue;
    const std::string fds = ProcPath(pid) + "/fd";
    std::optional<OpenHolder> holder;
    for (const int fd : NumberedEntries(fds)) {
      // stat follows the link to the open file itself, even one that has lost its name.
      struct stat file {};
      if (::stat((fds + "/" + std::to_string(fd)).c_str(), &file) != 0) continue;
      if (static_cast<uint64_t>(file.st_dev) != device ||
          static_cast<uint64_t>(file.st_ino) != inode) {
        continue;
      }
      const auto writing = OpenForWriting(pid, fd);
      if (!writing) continue;
      if (!holder) holder = OpenHolder{pid, ProcessName(pid).value_or(""), false};
      holder->writing = holder->writing || *writing;
    }
    if (holder) holders.push_back(*holder);
  }
  return holders;
}

std::vector<LockHolder> LocksOnFile(uint64_t device, uint64_t inode) {
  std::vector<LockHolder> locks;
  const auto table = ReadProcFile("/proc/locks");
  if (!table) return locks;
  const int self = static_cast<int>(::getpid());
  std::optional<std::map<std::string, std::vector<int>>> ofdHolders;
  std::map<std::string, std::size_t> ofdTaken;  // holders already given a lock, by key
  for (const std::string_view line : Lines(*table)) {
    const auto lock = ParsedLockLine(line);
    if (!lock || !IsOnFile(*lock, device, inode)) continue;
    int pid = lock->pid;
    if (lock->kind == "ofd") {
      // /proc/locks names no holder of an OFD lock: each process whose fdinfo shows a lock
      // like it is taken as the holder of one of them, ours first so that it is left out.
      if (!ofdHolders) ofdHolders = OfdLockHolders(device, inode);
      std::vector<int> candidates = (*ofdHolders)[OfdKey(*lock)];
      const auto own = std::find(candidates.begin(), candidates.end(), self);
      if (own != candidates.end()) std::rotate(candidates.begin(), own, own + 1);
      std::size_t& taken = ofdTaken[OfdKey(*lock)];
      // More such locks than holders found: the last holder has several open files.
      pid = candidates.empty() ? -1 : candidates[std::min(taken, candidates.size() - 1)];
      ++taken;
    }
    if (pid == self) continue;
    LockHolder holder;
    holder.pid = pid > 0 ? pid : -1;
    if (holder.pid > 0) holder.name = ProcessName(holder.pid).value_or("");
    holder.kind = lock->kind;
    holder.exclusive = lock->exclusive;
    locks.push_back(holder);
  }
  return locks;
}

std::optional<LockHolder> FlockOnFile(uint64_t device, uint64_t inode) {
  const auto table = ReadProcFile("/proc/locks");
  if (!table) return std::nullopt;
  const int self = static_cast<int>(::getpid());
  for (const std::string_view line : Lines(*table)) {
    const auto lock = ParsedLockLine(line);
    if (!lock || lock->kind != "flock" || lock->pid == self || !IsOnFile(*lock, device, inode)) {
      continue;
    }
    LockHolder holder;
    holder.pid = lock->pid > 0 ? lock->pid : -1;
    holder.kind = lock->kind;
    holder.exclusive = lock->exclusive;
    return holder;
  }
  return std::nullopt;
}

std::optional<std::string> ProcessName(int pid) {
  if (pid <= 0) return std::nullopt;
  auto name = ReadProcFile(ProcPath(pid) + "/comm");
  if (!name) return std::nullopt;
  // The kernel ends the name with one newline; the name itself may hold others.
  if (!name->empty() && name->back() == '\n') name->pop_back();
  return name;
}

}  // namespace talmera
