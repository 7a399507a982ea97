// A small DOS-style command processor, the default one of the backup copy:
//
//   talmera-cmd /C "copy SOURCE TARGET [>nul | >FILE | >>FILE]"
//
// SOURCE and TARGET are DOS names, realised on this host exactly as talmera realises its own
// (drives, case-insensitive lookup, new names in capitals). A TARGET that is a directory gets
// the source's name. The copy is written completely and put on the disk before
// "        1 file(s) copied." is reported. Exit status 0 on success; 1 with a one-line reason
// on standard error on any failure. The copy is made under a work name beside the target and
// renamed over it, so the target is always absent, the old file or the whole copy, and a link
// named like the target is replaced rather than followed. Neither a failed copy nor an end by
// SIGTERM, SIGHUP, SIGINT or SIGQUIT leaves the work file behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosname.h"

namespace {

constexpr std::string_view UsageText = "Usage: talmera-cmd /C COMMAND\n";
constexpr std::string_view CopiedText = "        1 file(s) copied.\n";
constexpr std::string_view BadCommandText = "Bad command or file name";

/// The switches of DOS copy that change nothing here.
constexpr std::array<std::string_view, 3> HarmlessCopySwitches = {"/B", "/V", "/Y"};

/// A failure: its one-line reason.
struct Failure {
  std::string reason;
};

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string SystemReason(int error) { return std::strerror(error); }

/// The command split into its words and its output redirection.
struct ParsedCommand {
  std::vector<std::string> words;
  std::optional<std::string> output;  // the redirection target's DOS name
  bool append = false;
};

std::optional<Failure> Parse(std::string_view text, ParsedCommand& parsed) {
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  auto word = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '>') ++i;
    return std::string(text.substr(start, i - start));
  };
  for (skipBlanks(); i < text.size(); skipBlanks()) {
    if (text[i] != '>') {
      parsed.words.push_back(word());
      continue;
    }
    ++i;
    parsed.append = i < text.size() && text[i] == '>';
    if (parsed.append) ++i;
    skipBlanks();
    std::string target = word();
    if (target.empty() || parsed.output) return Failure{"The syntax of the command is incorrect."};
    parsed.output = std::move(target);
  }
  return std::nullopt;
}

bool IsNullDevice(std::string_view dosName) {
  const std::string upper = Upper(dosName);
  return upper == "NUL" || upper == "NUL:";
}

/// Where the command's report goes: standard output, the null device or a file.
class Output {
 public:
  ~Output() {
    if (fd_ > STDERR_FILENO) ::close(fd_);
  }
  std::optional<Failure> Open(const ParsedCommand& parsed) {
    if (!parsed.output) return std::nullopt;
    name_ = *parsed.output;
    if (IsNullDevice(name_)) {
      fd_ = -1;
      return std::nullopt;
    }
    const auto path = talmera::HostPathForCreate(name_);
    if (!path) return Failure{"File creation error - " + name_};
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (parsed.append ? O_APPEND : O_TRUNC);
    fd_ = ::open(path->c_str(), flags, 0666);
    if (fd_ < 0) return Failure{"File creation error - " + name_ + ": " + SystemReason(errno)};
    return std::nullopt;
  }
  std::optional<Failure> Write(std::string_view text) {
    if (fd_ < 0) return std::nullopt;
    while (!text.empty()) {
      const ssize_t put = ::write(fd_, text.data(), text.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return Failure{"Write failure on " + name_ + ": " + SystemReason(errno)};
      text.remove_prefix(static_cast<std::size_t>(put));
    }
    return std::nullopt;
  }

 private:
  int fd_ = STDOUT_FILENO;
  std::string name_ = "standard output";
};

/// Closes the descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// A directory itself, not a link to one.
bool IsRealDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EndsInSeparator(std::string_view dosName) {
  return !dosName.empty() && (dosName.back() == '\\' || dosName.back() == '/' || dosName.back() == ':');
}

/// The last component of a DOS name.
std::string_view LastComponent(std::string_view dosName) {
  const auto cut = dosName.find_last_of("\\/:");
  return cut == std::string_view::npos ? dosName : dosName.substr(cut + 1);
}

/// The target's DOS name: into a directory, the source's own name. A link named like the
/// target is the target itself, to be replaced, unless the name ends in a separator.
std::string TargetName(std::string_view source, std::string_view target) {
  const auto existing = talmera::FindHostPath(target);
  if (!existing) return std::string(target);
  const bool into = EndsInSeparator(target) ? IsDirectory(*existing) : IsRealDirectory(*existing);
  if (!into) return std::string(target);
  std::string name(target);
  if (!EndsInSeparator(name)) name += '\\';
  return name + std::string(LastComponent(source));
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

void SyncDirectoryOf(const std::string& path) {
  Descriptor dir{::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) ::fsync(dir.fd);
}

// ---- The work file. The copy is written under a name of its own beside the target and only
// then renamed over it, so the target is at every moment absent, the old file or the whole
// copy. The work file's path is kept where the handlers of the ending signals can remove it.

constexpr std::array<int, 4> EndingSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
std::array<char, 4096> workPath{};
volatile sig_atomic_t workPathSet = 0;

void OnEndingSignal(int signo) {
  if (workPathSet != 0) ::unlink(workPath.data());
  (void)::raise(signo);  // the handler was reset on entry: the signal now ends the processor
}

/// The ending signals' handlers; one that was ignored at the start stays ignored.
void InstallEndingHandlers() {
  for (int signo : EndingSignals) {
    struct sigaction old {};
    if (::sigaction(signo, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = &OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int other : EndingSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigaction(signo, &action, nullptr);
  }
}

/// Blocks the ending signals while the work file comes into being or goes away.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signo : EndingSignals) sigaddset(&set, signo);
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~EndingSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

/// The work file beside the target: made exclusively, removed again unless it was renamed
/// over the target.
class WorkFile {
 public:
  ~WorkFile() { Discard(); }
  WorkFile() = default;
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  /// Creates a new file "<target>.<pid>.tmp" (or with a counter after the pid when that name
  /// is taken), readable and writable by its owner only.
  std::optional<Failure> Create(const std::string& targetPath, const std::string& target) {
    const std::string stem = targetPath + "." + std::to_string(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string path = stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".tmp";
      if (path.size() >= workPath.size()) return Failure{"Cannot create " + target + ": " + SystemReason(ENAMETOOLONG)};
      const EndingSignalsBlocked blocked;
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        std::memcpy(workPath.data(), path.c_str(), path.size() + 1);
        workPathSet = 1;
        return std::nullopt;
      }
      if (errno != EEXIST) break;
    }
    return Failure{"Cannot create " + target + ": " + SystemReason(errno)};
  }

  /// Closes the work file and gives it the target's name.
  std::optional<Failure> CloseAndRename(const std::string& targetPath, const std::string& target) {
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return Failure{"Write failure on " + target + ": " + SystemReason(errno)};
    const EndingSignalsBlocked blocked;
    if (::rename(workPath.data(), targetPath.c_str()) != 0) {
      return Failure{"Cannot create " + target + ": " + SystemReason(errno)};
    }
    workPathSet = 0;
    return std::nullopt;
  }

  int fd = -1;

 private:
  void Discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    const EndingSignalsBlocked blocked;
    if (workPathSet != 0) ::unlink(workPath.data());
    workPathSet = 0;
  }
};

/// The copy's owner and permissions, set before any byte is in it: as cp makes a new file, the
/// source's permission bits under the umask, and as root the source's owner and group too, so
/// a copy is never readable by more than the source.
std::optional<Failure> TakeOverAccess(int fd, const struct stat& sourceStat,
                                      const std::string& target) {
  if (::geteuid() == 0) {
    // A file system that keeps no owners leaves the copy root's, which is readable by fewer.
    (void)::fchown(fd, sourceStat.st_uid, sourceStat.st_gid);
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, sourceStat.st_mode & 0777 & ~mask) != 0) {
    return Failure{"Cannot create " + target + ": " + SystemReason(errno)};
  }
  return std::nullopt;
}

std::optional<Failure> CopyBytes(int from, int to, const std::string& source,
                                 const std::string& target) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failure{"Read failure on " + source + ": " + SystemReason(errno)};
    if (got == 0) return std::nullopt;
    std::string_view rest(buffer.data(), static_cast<std::size_t>(got));
    while (!rest.empty()) {
      const ssize_t put = ::write(to, rest.data(), rest.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        return Failure{"Write failure on " + target + ": " + SystemReason(put < 0 ? errno : ENOSPC)};
      }
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
  }
}

/// copy SOURCE TARGET: the whole file, on the disk before it counts as copied.
std::optional<Failure> Copy(const std::vector<std::string>& arguments) {
  std::vector<std::string> names;
  for (const std::string& argument : arguments) {
    if (argument.size() != 2 || argument.front() != '/') {
      names.push_back(argument);
      continue;
    }
    bool harmless = false;
    for (std::string_view known : HarmlessCopySwitches) harmless |= Upper(argument) == known;
    if (!harmless) return Failure{"Invalid switch - " + argument};
  }
  if (names.size() < 2) return Failure{"Required parameter missing"};
  if (names.size() > 2) return Failure{"Too many parameters - " + names[2]};
  const std::string& source = names[0];
  const std::string target = TargetName(source, names[1]);

  const auto sourcePath = talmera::FindHostPath(source);
  if (!sourcePath || IsDirectory(*sourcePath)) return Failure{"File not found - " + source};
  Descriptor from{::open(sourcePath->c_str(), O_RDONLY | O_CLOEXEC)};
  if (from.fd < 0) return Failure{"Cannot read " + source + ": " + SystemReason(errno)};
  struct stat sourceStat {};
  if (::fstat(from.fd, &sourceStat) != 0) {
    return Failure{"Cannot read " + source + ": " + SystemReason(errno)};
  }

  const auto targetPath = talmera::HostPathForCreate(target);
  if (!targetPath) return Failure{"Cannot create " + target + ": path not found"};
  struct stat targetStat {};
  if (::lstat(targetPath->c_str(), &targetStat) == 0 && sourceStat.st_dev == targetStat.st_dev &&
      sourceStat.st_ino == targetStat.st_ino) {
    return Failure{"File cannot be copied onto itself"};
  }

  WorkFile work;
  if (auto failure = work.Create(*targetPath, target)) return failure;
  if (auto failure = TakeOverAccess(work.fd, sourceStat, target)) return failure;
  if (auto failure = CopyBytes(from.fd, work.fd, source, target)) return failure;
  if (::fsync(work.fd) != 0) return Failure{"Write failure on " + target + ": " + SystemReason(errno)};
  if (auto failure = work.CloseAndRename(*targetPath, target)) return failure;
  SyncDirectoryOf(*targetPath);
  return std::nullopt;
}

std::optional<Failure> Run(std::string_view text) {
  ParsedCommand parsed;
  if (auto failure = Parse(text, parsed)) return failure;
  if (parsed.words.empty() && !parsed.output) return std::nullopt;
  Output output;
  if (auto failure = output.Open(parsed)) return failure;
  if (parsed.words.empty()) return std::nullopt;
  if (Upper(parsed.words.front()) != "COPY") return Failure{std::string(BadCommandText)};
  const std::vector<std::string> arguments(parsed.words.begin() + 1, parsed.words.end());
  if (auto failure = Copy(arguments)) return failure;
  return output.Write(CopiedText);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(UsageText.data(), stdout);
    return 0;
  }
  if (argc < 2 || Upper(argv[1]) != "/C") {
    std::fputs(UsageText.data(), stderr);
    return 1;
  }
  // A file-size limit must end a write with EFBIG, which removes the partial copy, rather
  // than kill the processor and leave the partial copy behind.
  (void)::signal(SIGXFSZ, SIG_IGN);
  InstallEndingHandlers();
  std::string command;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) command += ' ';
    command += argv[i];
  }
  if (const auto failure = Run(command)) {
    std::fprintf(stderr, "%s\n", failure->reason.c_str());
    return 1;
  }
  return 0;
}
