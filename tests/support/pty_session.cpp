/*
 * Runs a program on a pseudo-terminal and keeps an emulated screen of what it draws, which tests
 * read back cell by cell. Output from the master side passes through ReadOnce to Feed, which hands
 * it to libvterm; Cell and the text methods then ask libvterm. No thread reads in the background,
 * so the screen and the exit status change only inside calls that read or reap, and a test must
 * wait or pump between sending a key and looking. Once Reap has filled exit_, the pid is neither
 * signalled nor waited for again.
 */
#include "pty_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"

extern char** environ;

namespace talmera {

namespace {

using Clock = std::chrono::steady_clock;

/// ANSI colour index 0-7 -> PC colour number.
constexpr std::array<int, 8> AnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

// The default test comes first because libvterm marks a default as a flag on top of an RGB or
// indexed colour. Index 1 (ANSI red) gives 4 and index 9 gives AnsiToPc[1] + 8 = 12; RGB colours
// and indexes from 16 up give -1, just like a default.
int PcColour(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (!VTERM_COLOR_IS_INDEXED(&colour)) return -1;
  const int index = colour.indexed.idx;
  if (index < 8) return AnsiToPc[static_cast<std::size_t>(index)];
  if (index < 16) return AnsiToPc[static_cast<std::size_t>(index - 8)] + 8;
  return -1;
}

std::string EnvName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Inherited entries are filtered before the overrides are appended, so a test can still set LINES
// or LC_ALL through `options.env`. Left in, LC_ALL would outrank LANG, and LINES and COLUMNS could
// outrank the size of the pseudo-terminal.
std::vector<std::string> ChildEnvironment(const PtyOptions& options) {
  std::vector<std::string> overrides = {"TERM=" + options.term, "LANG=" + options.lang};
  overrides.insert(overrides.end(), options.env.begin(), options.env.end());
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = EnvName(entry);
    if (name == "LC_ALL" || name == "LINES" || name == "COLUMNS") continue;
    bool overridden = false;
    for (const auto& o : overrides) overridden = overridden || EnvName(o) == name;
    if (!overridden) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// `user` points at master_ itself, not at a copy, because the callback is registered before
// forkpty fills the descriptor in.
void OutputToProgram(const char* bytes, std::size_t length, void* user) {
  // Answers of the emulated terminal (cursor reports and the like) go back to the program.
  const int master = *static_cast<int*>(user);
  while (length > 0) {
    const ssize_t n = ::write(master, bytes, length);
    if (n <= 0) break;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) *static_cast<bool*>(user) = value->boolean != 0;
  return 1;
}

// The slots are positional: the fourth is libvterm's settermprop.
const VTermScreenCallbacks ScreenCallbacks = {
    nullptr, nullptr, nullptr, &SetTermProp, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

// F1 to F4 end in the letters P to S, the others in a number and a tilde. Shift-F2 is "\x1b[1;2Q"
// and Ctrl-F5 is "\x1b[15;5~"; a number outside 1 to 12 gives an empty string.
std::string keys::FunctionKey(int n, int modifier) {
  static constexpr std::array<int, 12> Numbers = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  if (n < 1 || n > 12) return {};
  if (n <= 4) {
    const char final = static_cast<char>('P' + n - 1);
    if (modifier == 1) return std::string("\x1bO") + final;
    return "\x1b[1;" + std::to_string(modifier) + final;
  }
  const std::string number = std::to_string(Numbers[static_cast<std::size_t>(n - 1)]);
  if (modifier == 1) return "\x1b[" + number + "~";
  return "\x1b[" + number + ";" + std::to_string(modifier) + "~";
}

PtySession::PtySession(const std::string& dir, PtyOptions options)
    : columns_(options.columns), rows_(options.rows), lastOutput_(Clock::now()) {
  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &OutputToProgram, &master_);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &ScreenCallbacks, &cursorVisible_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  if (options.program.empty()) {
    ADD_FAILURE() << "PtySession: no program given";
    return;
  }
  // The pointer arrays borrow from `argv` and `env`, so both vectors must stay unchanged until
  // execve. They are built before the fork, which leaves the child little to do but change
  // directory and exec.
  std::vector<std::string> argv = {options.program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  const std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> argvPointers, envPointers;
  for (auto& a : argv) argvPointers.push_back(const_cast<char*>(a.c_str()));
  argvPointers.push_back(nullptr);
  for (auto& e : env) envPointers.push_back(const_cast<char*>(e.c_str()));
  envPointers.push_back(nullptr);

  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns_);
  size.ws_row = static_cast<unsigned short>(rows_);
  // Passing the size here means the program finds it right at its first query, with no later
  // resize.
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return;
  }
  // In the child, stderr is the pseudo-terminal, so these messages show up on the emulated screen.
  // _exit keeps the child from running the test process's exit handlers or flushing its copied
  // buffers.
  if (pid_ == 0) {
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
      std::fprintf(stderr, "PtySession: chdir %s: %s\n", dir.c_str(), std::strerror(errno));
      _exit(126);
    }
    execve(argvPointers[0], argvPointers.data(), envPointers.data());
    std::fprintf(stderr, "PtySession: exec %s: %s\n", argvPointers[0], std::strerror(errno));
    _exit(127);
  }
  // Non-blocking mode lets Send notice a full terminal and drain output instead of hanging.
  // Close-on-exec keeps programs started later from holding this master open.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

// The blocking Reap after SIGKILL leaves no zombie behind; checking exit_ first avoids killing a
// pid that the system may have reused.
PtySession::~PtySession() {
  if (pid_ > 0 && !exit_) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (master_ >= 0) close(master_);
  if (vterm_ != nullptr) vterm_free(vterm_);
}

// Copies whole sequences and characters from unfed_ to `out`, expanding REP on the way: "-"
// followed by "\x1b[3b" becomes "----". Each break leaves `i` at the start of the unfinished item,
// so that item stays in unfed_ complete and is scanned again with the next bytes.
void PtySession::Feed(const char* bytes, std::size_t length) {
  output_.append(bytes, length);
  lastOutput_ = Clock::now();
  // libvterm 0.1 does not know REP ("CSI n b": repeat the last character n times), which
  // curses uses for runs of a character; it is expanded here. An unfinished sequence or
  // character at the end waits for the next read.
  unfed_.append(bytes, length);
  std::string out;
  std::size_t i = 0;
  const std::size_t size = unfed_.size();
  while (i < size) {
    const auto c = static_cast<unsigned char>(unfed_[i]);
    if (c == 0x1b) {
      if (i + 1 >= size) break;
      const char kind = unfed_[i + 1];
      std::size_t j = i + 2;
      if (kind == '[') {
        // Parameter and intermediate bytes lie in 0x20 to 0x3F; the first byte outside that range
        // ends the sequence.
        while (j < size && static_cast<unsigned char>(unfed_[j]) >= 0x20 &&
               static_cast<unsigned char>(unfed_[j]) <= 0x3F) {
          ++j;
        }
        if (j >= size) break;
        if (unfed_[j] == 'b') {
          const std::string parameter = unfed_.substr(i + 2, j - i - 2);
          const int count = parameter.empty() ? 1 : std::atoi(parameter.c_str());
          // A missing count means 1; the cap of 1000 bounds what a single sequence can add.
          for (int k = 0; k < count && k < 1000; ++k) out += lastCharacter_;
          i = j + 1;
          continue;
        }
        ++j;
      } else if (kind == ']') {  // operating system command, up to BEL or ST
        while (j < size && unfed_[j] != '\a' && unfed_[j] != 0x1b) ++j;
        // An Esc as the last byte may be the first half of the two-byte ST, so it has to wait as
        // well.
        if (j >= size || (unfed_[j] == 0x1b && j + 1 >= size)) break;
        j += unfed_[j] == '\a' ? 1 : 2;
      } else {
        // `j - 1` is the byte under test, starting with `kind`. For "\x1b(B" the "(" moves `j` on
        // once and "B" stops it, giving three bytes; cut off after "(", `j` ends up past `size`
        // and the sequence waits.
        while (j - 1 < size && static_cast<unsigned char>(unfed_[j - 1]) >= 0x20 &&
               static_cast<unsigned char>(unfed_[j - 1]) <= 0x2F) {
          ++j;
        }
        if (j > size) break;
      }
      out.append(unfed_, i, j - i);
      i = j;
      continue;
    }
    // Control characters pass through without replacing lastCharacter_, which REP repeats.
    if (c < 0x20 || c == 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte gives the UTF-8 length; a stray continuation byte counts as one, so the scan
    // still advances.
    const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + n > size) break;
    lastCharacter_ = unfed_.substr(i, n);
    out += lastCharacter_;
    i += n;
  }
  unfed_.erase(0, i);
  vterm_input_write(vterm_, out.data(), out.size());
}

// True only when bytes were fed to the screen; a timeout, an error and a hang-up all give false,
// so callers consult exit_ to tell whether the program ended.
bool PtySession::ReadOnce(int timeoutMs) {
  if (master_ < 0) return false;
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) {
    // EIO: every slave side is closed; nothing more will come until the program is reaped.
    if (n < 0 && errno == EAGAIN) return false;
    Reap(false);
    // After a hang-up poll returns at once, so without this pause the waiting loops would spin
    // until the program can be reaped.
    if (!exit_) usleep(1000);
    return false;
  }
  Feed(buffer, static_cast<std::size_t>(n));
  return true;
}

// A stopped program is not reported by waitpid with these flags, so it still counts as running.
void PtySession::Reap(bool block) {
  if (pid_ <= 0 || exit_) return;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r != pid_) return;
  PtyExit end;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  exit_ = end;
}

void PtySession::Send(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    // The program may be blocked on its own output and so not reading its input; draining that
    // output lets it go on.
    if (n < 0 && errno == EAGAIN) {
      ReadOnce(10);
      continue;
    }
    if (n <= 0) {
      ADD_FAILURE() << "PtySession: write to the terminal: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtySession::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  // The emulator is resized before the kernel is told, so that what the program redraws on
  // SIGWINCH meets the new size.
  vterm_set_size(vterm_, rows, columns);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the foreground group
}

void PtySession::Signal(int signo) {
  if (pid_ > 0 && !exit_) kill(pid_, signo);
}

void PtySession::Pump(int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    // Under a millisecond `left` truncates to 0, which would turn poll into a busy loop; hence at
    // least 1.
    ReadOnce(static_cast<int>(std::max<long>(1, left.count())));
    Reap(false);
    // After the end, leftover output is still read; the return comes once a read brings nothing.
    if (exit_ && !ReadOnce(0)) return;
  }
}

void PtySession::PumpAvailable() {
  while (ReadOnce(0)) {
  }
  Reap(false);
}

bool PtySession::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The condition is tested before the clock, so even a timeout of 0 gets one check.
    if (done()) return true;
    if (Clock::now() >= until) return false;
    // The 20 ms limit also makes conditions that depend on time alone, as in WaitUntilStable, get
    // tested again while no output comes.
    if (!ReadOnce(20)) {
      Reap(false);
      // Once the program has ended and its output is read, nothing can change any more.
      if (exit_ && !ReadOnce(0)) return done();
    }
  }
}

// ScreenDump strips each row's trailing blanks, so text that ends in a blank matches only when
// something visible follows it on the row.
bool PtySession::WaitForText(std::string_view text, int timeoutMs) {
  return WaitUntil([&] { return ScreenDump().find(text) != std::string::npos; }, timeoutMs);
}

bool PtySession::WaitForTextAt(int column, int row, std::string_view text, int timeoutMs) {
  return WaitUntil(
      [&] {
        // The byte count serves as the cell count, which is enough or more: a two-byte character
        // reads two cells, and only the leading bytes are compared.
        const std::string cells = Text(column, row, static_cast<int>(text.size()));
        return cells.compare(0, text.size(), text) == 0;
      },
      timeoutMs);
}

bool PtySession::WaitUntilStable(int quietMs, int timeoutMs) {
  // Restarting the clock here counts the quiet time from this call, not from output that came
  // earlier.
  lastOutput_ = Clock::now();
  return WaitUntil([&] { return Clock::now() - lastOutput_ >= std::chrono::milliseconds(quietMs); },
                   timeoutMs);
}

std::optional<PtyExit> PtySession::WaitForExit(int timeoutMs) {
  if (pid_ <= 0) return std::nullopt;
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!exit_ && Clock::now() < until) {
    ReadOnce(20);
    Reap(false);
  }
  // Reads what the program wrote just before it ended, so the final screen is complete.
  while (ReadOnce(0)) {
  }
  return exit_;
}

PtyCell PtySession::Cell(int column, int row) const {
  PtyCell out;
  VTermScreenCell cell{};
  // A position off the screen yields a blank with default colours, not a failure.
  if (column < 1 || row < 1 || column > columns_ || row > rows_ ||
      vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell) == 0) {
    out.text = " ";
    return out;
  }
  const char32_t ch = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  AppendUtf8(out.text, ch);
  // Further entries are combining marks; they join the text, while cp437 is looked up from the
  // base character alone.
  for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    AppendUtf8(out.text, static_cast<char32_t>(cell.chars[i]));
  }
  if (const auto byte = UnicodeToCp437(ch)) out.cp437 = *byte;
  out.fg = PcColour(cell.fg, true);
  out.bg = PcColour(cell.bg, false);
  out.bold = cell.attrs.bold != 0;
  out.blink = cell.attrs.blink != 0;
  out.reverse = cell.attrs.reverse != 0;
  return out;
}

std::string PtySession::Text(int column, int row, int length) const {
  std::string text;
  for (int c = column; c < column + length; ++c) text += Cell(c, row).text;
  return text;
}

std::string PtySession::Row(int row) const {
  std::string text = Text(1, row, columns_);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string PtySession::ScreenDump() const {
  std::string dump;
  for (int r = 1; r <= rows_; ++r) dump += Row(r) + "\n";
  return dump;
}

int PtySession::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}

int PtySession::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row + 1;
}

termios PtySession::Modes() const {
  termios modes{};
  // On Linux, asking the master gives the modes of the program's side; without a master the result
  // stays zeroed.
  if (master_ >= 0) tcgetattr(master_, &modes);
  return modes;
}

}  // namespace talmera
