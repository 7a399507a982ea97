/*
 * Runs the emulated DOS node as a forked dosbox process and steers it through small files in the
 * host directory mounted as drive C:. The constructor puts the program and a waiting word in place
 * before it forks; a caller then waits for the node to hold USERS.DAT, changes the word, and waits
 * for the end. A positive pid_ means a child not yet reaped: both waits poll it, and whichever
 * sees it end stores exitStatus_ and resets pid_ to -1. A start that failed leaves pid_ at -1 too,
 * so the waits return false without blocking.
 */
#include "dos_node.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/file_holders.h"

namespace talmera {

namespace {

#ifdef TALMERA_DOS_NODE
constexpr const char* NodeProgram = TALMERA_DOS_NODE;
#else
constexpr const char* NodeProgram = "";
#endif

/// dosbox as found on PATH, or nothing.
std::optional<std::string> DosboxProgram() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // With "/usr/bin:/bin" the entries end at 8 and 13; at then becomes 14, past the size of 13, and
  // the loop stops. An empty entry has end equal to at and is skipped.
  std::size_t at = 0;
  while (at <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = dirs.substr(at, end - at) + "/dosbox";
    if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return std::nullopt;
}

/// A configuration without sound, joystick, serial ports or extra memory, at a fixed speed,
/// that runs the node with its output in NODE.OUT and ends dosbox when the node ends.
std::string Configuration(const std::string& driveC) {
  return "[sdl]\nfullscreen=false\noutput=surface\n"
         "[cpu]\ncore=normal\ncycles=fixed 3000\n"
         "[mixer]\nnosound=true\n"
         "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
         "[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
         "[midi]\nmpu401=none\nmididevice=none\n"
         "[joystick]\njoysticktype=none\n"
         "[serial]\nserial1=disabled\nserial2=disabled\n"
         "[dos]\nxms=false\nems=false\n"
         "[autoexec]\n"
         "mount c \"" +
         driveC +
         "\"\n"
         "c:\n"
         "NODE.COM > C:\\NODE.OUT\n"
         "exit\n";
}

// The callers test this after a poll, so even a timeout of 0 gives the node one look.
bool Elapsed(std::chrono::steady_clock::time_point start, int timeoutMs) {
  return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs);
}

}  // namespace

std::optional<std::string> DosNode::Unavailable() {
  if (!DosboxProgram()) return "dosbox is not installed (scripts/install-deps)";
  // Read permission is enough: the host copies the program, and the emulator runs it.
  if (std::string(NodeProgram).empty() || ::access(NodeProgram, R_OK) != 0) {
    return "the DOS node program was not assembled (nasm is missing: scripts/install-deps)";
  }
  return std::nullopt;
}

DosNode::DosNode(const std::string& driveC)
    : driveC_(driveC), usersPath_(driveC + "/BBS/DATA/USERS.DAT") {
  const auto dosbox = DosboxProgram();
  if (!dosbox || Unavailable()) return;
  std::error_code error;
  std::filesystem::copy_file(NodeProgram, driveC + "/NODE.COM",
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) return;
  {
    // The word file exists from the start; the node reads it anew until it says 'G'.
    const std::string go = driveC + "/NODE.GO";
    FILE* file = std::fopen(go.c_str(), "wb");
    if (file == nullptr) return;
    (void)std::fputc('-', file);
    // The byte may still be buffered until the close, so a failed write can first show here.
    if (std::fclose(file) != 0) return;
  }
  scratch_.WriteFile("node.conf", Configuration(driveC));
  scratch_.MakeDirs("home");
  const std::string conf = scratch_ / "node.conf";
  const std::string home = scratch_ / "home";
  const std::string log = scratch_ / "dosbox.log";

  pid_ = ::fork();
  if (pid_ == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Standard error is duplicated from the reopened output, so both share one file offset and do
    // not overwrite each other in the log.
    FILE* out = std::freopen(log.c_str(), "w", stdout);
    if (out == nullptr || ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) ::_exit(126);
    if (std::freopen("/dev/null", "r", stdin) == nullptr) {
      // The emulator then reads the test's own standard input, which it does not use.
    }
    ::execl(dosbox->c_str(), dosbox->c_str(), "-conf", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

DosNode::~DosNode() {
  // A child already reaped must not be signalled, since its pid may belong to another process by
  // now.
  if (pid_ <= 0) return;
  (void)::kill(pid_, SIGKILL);
  (void)::waitpid(pid_, nullptr, 0);
}

bool DosNode::WaitUntilHolding(int timeoutMs) {
  if (pid_ <= 0) return false;
  struct stat users {};
  // The file is recognised by device and inode, taken once here, so it must exist already and must
  // not be replaced during the wait.
  if (::stat(usersPath_.c_str(), &users) != 0) return false;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    for (const OpenHolder& holder : ProcessesWithFileOpen(users.st_dev, users.st_ino)) {
      if (holder.pid == pid_ && holder.writing) return true;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exitStatus_ = status;
      pid_ = -1;
      return false;
    }
    // On a timeout the child keeps running, for a later wait or the destructor to deal with.
    if (Elapsed(start, timeoutMs)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void DosNode::Go() const {
  // In place: the node opens the file anew each time it looks.
  FILE* file = std::fopen((driveC_ + "/NODE.GO").c_str(), "r+b");
  // Mode "r+b" does not truncate, so 'G' replaces the '-' and the file stays one byte long.
  if (file == nullptr) return;
  (void)std::fputc('G', file);
  (void)std::fclose(file);
}

bool DosNode::WaitForEnd(int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  while (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exitStatus_ = status;
      pid_ = -1;
      break;
    }
    if (Elapsed(start, timeoutMs)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // When no child was started, exitStatus_ is still -1, which WIFEXITED does not take for a normal
  // exit.
  return WIFEXITED(exitStatus_) && WEXITSTATUS(exitStatus_) == 0;
}

std::string DosNode::FlagsRead() const {
  std::ifstream in(driveC_ + "/NODE.FLG", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string DosNode::Report() const {
  std::string report = "node's report (NODE.OUT):\n";
  std::ifstream out(driveC_ + "/NODE.OUT", std::ios::binary);
  report.append(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
  report += "\ndosbox's log:\n" + scratch_.ReadFile("dosbox.log");
  return report;
}

}  // namespace talmera
