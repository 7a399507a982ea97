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
// a signal that can be caught (SIGTERM, SIGHUP, SIGINT, SIGQUIT and the others that end a
// program) leaves the work file behind: the processor removes it, then ends by that signal.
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

#include "platform/ascii.h"
#include "platform/dosname.h"
#include "platform/ending_signals.h"
#include "platform/file_copy.h"
#include "platform/file_io.h"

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
  const std::string upper = talmera::AsciiUpper(dosName);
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
    if (const int error = talmera::WriteFull(fd_, text); error != 0) {
      return Failure{"Write failure on " + name_ + ": " + SystemReason(error)};
    }
    return std::nullopt;
  }

 private:
  int fd_ = STDOUT_FILENO;
  std::string name_ = "standard output";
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
  return !dosName.empty() &&
         (dosName.back() == '\\' || dosName.back() == '/' || dosName.back() == ':');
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

/// copy SOURCE TARGET: the whole file, on the disk before it counts as copied.
std::optional<Failure> Copy(const std::vector<std::string>& arguments) {
  std::vector<std::string> names;
  for (const std::string& argument : arguments) {
    if (argument.size() != 2 || argument.front() != '/') {
      names.push_back(argument);
      continue;
    }
    bool harmless = false;
    for (std::string_view known : HarmlessCopySwitches)
      harmless |= talmera::AsciiUpper(argument) == known;
    if (!harmless) return Failure{"Invalid switch - " + argument};
  }
  if (names.size() < 2) return Failure{"Required parameter missing"};
  if (names.size() > 2) return Failure{"Too many parameters - " + names[2]};
  const std::string& source = names[0];
  const std::string target = TargetName(source, names[1]);

  const auto sourcePath = talmera::FindHostPath(source);
  if (!sourcePath || IsDirectory(*sourcePath)) return Failure{"File not found - " + source};
  const talmera::Descriptor from(::open(sourcePath->c_str(), O_RDONLY | O_CLOEXEC));
  if (!from.IsOpen()) return Failure{"Cannot read " + source + ": " + SystemReason(errno)};

  const auto targetPath = talmera::HostPathForCreate(target);
  if (!targetPath) return Failure{"Cannot create " + target + ": path not found"};
  if (auto failure = talmera::CopyOpenFile(from.Fd(), *targetPath, {source, target})) {
    return Failure{failure->reason};
  }
  return std::nullopt;
}

std::optional<Failure> Run(std::string_view text) {
  ParsedCommand parsed;
  if (auto failure = Parse(text, parsed)) return failure;
  if (parsed.words.empty() && !parsed.output) return std::nullopt;
  Output output;
  if (auto failure = output.Open(parsed)) return failure;
  if (parsed.words.empty()) return std::nullopt;
  if (talmera::AsciiUpper(parsed.words.front()) != "COPY")
    return Failure{std::string(BadCommandText)};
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
  if (argc < 2 || talmera::AsciiUpper(argv[1]) != "/C") {
    std::fputs(UsageText.data(), stderr);
    return 1;
  }
  // A file-size limit must end a write with EFBIG, which removes the partial copy, rather
  // than kill the processor and leave the partial copy behind.
  (void)::signal(SIGXFSZ, SIG_IGN);
  talmera::EndBySignalOnEndingSignals(talmera::OutputGoesToAPipe());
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
