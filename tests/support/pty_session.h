// End-to-end driver: runs a program in a pseudo-terminal and reads its screen through libvterm.
//
//   PtySession s(dir);                          // the built talmera in `dir`, 80x25,
//                                               // TERM=xterm-256color, LANG=C.UTF-8
//   ASSERT_TRUE(s.WaitForText("Press any key"));
//   s.Send("x");                                // raw bytes; keys:: has xterm's sequences
//   s.Send(keys::F(7));
//   EXPECT_EQ(s.Row(1), "...");                 // positions are 1-based (column, row)
//   EXPECT_EQ(s.Cell(1, 1).fg, 11);             // PC colour numbers
//   auto end = s.WaitForExit();                 // nullopt after the timeout
//   EXPECT_EQ(end->code, 0);
//
// Other programs, sizes, terminal types, environment: fill a PtyOptions
//   PtyOptions o; o.program = "/path/to/tool"; o.args = {"a"}; o.env = {"COMSPEC=/x"};
//   PtySession s(dir, o);
// Every wait has a timeout (default 5 s) and the destructor kills what is still running, so a
// test never hangs.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace talmera {

#ifdef TALMERA_BIN
inline constexpr const char* PtyDefaultProgram = TALMERA_BIN;
#else
inline constexpr const char* PtyDefaultProgram = "";
#endif

inline constexpr int PtyDefaultTimeoutMs = 5000;

struct PtyOptions {
  std::string program = PtyDefaultProgram;
  std::vector<std::string> args;  // after argv[0]
  std::vector<std::string> env;   // extra "NAME=value" entries (override the defaults)
  int columns = 80;
  int rows = 25;
  std::string term = "xterm-256color";  // TERM
  std::string lang = "C.UTF-8";         // LANG (LC_ALL is removed)
};

/// One cell of the emulated terminal's screen.
struct PtyCell {
  std::string text;  // the character as UTF-8 (" " for an empty cell)
  int cp437 = -1;    // its code page 437 byte, -1 when there is none
  int fg = -1;       // PC colour 0-15 (ANSI order translated), -1 for the terminal default
  int bg = -1;       // PC colour 0-7 (8-15 when a bright background was set), -1 default
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

/// How the program ended.
struct PtyExit {
  bool exited = false;  // by itself: `code` holds the exit code
  int code = -1;
  int signal = 0;  // killed by this signal when !exited
};

class PtySession {
 public:
  /// Starts the program in `dir` (empty: the current directory). Fails the test (and leaves
  /// Running() false) when the program cannot be started.
  explicit PtySession(const std::string& dir, PtyOptions options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  /// Writes bytes to the program as if typed.
  void Send(std::string_view bytes);
  /// Changes the terminal's size (the program gets SIGWINCH).
  void Resize(int columns, int rows);
  /// Sends a signal to the program.
  void Signal(int signo);

  /// Reads the program's output for `ms` milliseconds (or until it ends).
  void Pump(int ms);
  /// Reads what output is there already, without waiting.
  void PumpAvailable();
  /// Waits until `done` holds, reading output meanwhile; false after the timeout.
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs = PtyDefaultTimeoutMs);
  /// Waits until the text appears anywhere on the screen.
  bool WaitForText(std::string_view text, int timeoutMs = PtyDefaultTimeoutMs);
  /// Waits until the text appears at (column, row).
  bool WaitForTextAt(int column, int row, std::string_view text,
                     int timeoutMs = PtyDefaultTimeoutMs);
  /// Waits until no output has come for `quietMs`.
  bool WaitUntilStable(int quietMs = 150, int timeoutMs = PtyDefaultTimeoutMs);
  /// Waits for the program to end; nullopt after the timeout (the program keeps running).
  std::optional<PtyExit> WaitForExit(int timeoutMs = PtyDefaultTimeoutMs);
  bool Running() const { return pid_ > 0 && !exit_; }

  /// Screen reading; columns and rows are 1-based.
  PtyCell Cell(int column, int row) const;
  /// `length` cells from (column, row) as UTF-8.
  std::string Text(int column, int row, int length) const;
  /// A whole row as UTF-8, trailing blanks removed.
  std::string Row(int row) const;
  /// Every row, each followed by '\n' (for failure messages).
  std::string ScreenDump() const;
  int CursorColumn() const;
  int CursorRow() const;
  bool CursorVisible() const { return cursorVisible_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

  /// Every byte the program wrote so far.
  const std::string& Output() const { return output_; }
  /// The pseudo-terminal's current modes (those the program set, or left behind).
  termios Modes() const;
  pid_t Pid() const { return pid_; }

 private:
  void Feed(const char* bytes, std::size_t length);
  bool ReadOnce(int timeoutMs);
  void Reap(bool block);

  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<PtyExit> exit_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int columns_ = 80;
  int rows_ = 25;
  bool cursorVisible_ = true;
  std::string output_;
  std::string unfed_;          // output not yet given to libvterm (an unfinished sequence)
  std::string lastCharacter_;  // for REP
  std::chrono::steady_clock::time_point lastOutput_;
};

/// The byte sequences that xterm sends for keys (normal cursor mode).
namespace keys {
inline constexpr std::string_view Enter = "\r";
inline constexpr std::string_view Esc = "\x1b";
inline constexpr std::string_view Tab = "\t";
inline constexpr std::string_view ShiftTab = "\x1b[Z";
inline constexpr std::string_view Backspace = "\x7f";
inline constexpr std::string_view Up = "\x1b[A";
inline constexpr std::string_view Down = "\x1b[B";
inline constexpr std::string_view Right = "\x1b[C";
inline constexpr std::string_view Left = "\x1b[D";
inline constexpr std::string_view Home = "\x1b[H";
inline constexpr std::string_view End = "\x1b[F";
inline constexpr std::string_view Insert = "\x1b[2~";
inline constexpr std::string_view Delete = "\x1b[3~";
inline constexpr std::string_view PageUp = "\x1b[5~";
inline constexpr std::string_view PageDown = "\x1b[6~";
inline constexpr std::string_view CtrlLeft = "\x1b[1;5D";
inline constexpr std::string_view CtrlRight = "\x1b[1;5C";
inline constexpr std::string_view CtrlHome = "\x1b[1;5H";
inline constexpr std::string_view CtrlEnd = "\x1b[1;5F";
inline constexpr std::string_view CtrlPageDown = "\x1b[6;5~";
inline constexpr std::string_view CtrlC = "\x03";

/// F1..F12 with xterm's modifier parameter: 1 none, 2 Shift, 3 Alt, 5 Ctrl.
std::string FunctionKey(int n, int modifier = 1);
inline std::string F(int n) { return FunctionKey(n); }
inline std::string ShiftF(int n) { return FunctionKey(n, 2); }
inline std::string AltF(int n) { return FunctionKey(n, 3); }
inline std::string CtrlF(int n) { return FunctionKey(n, 5); }
/// Ctrl and a letter: 1..26.
inline std::string Ctrl(char letter) {
  return std::string(1, static_cast<char>((letter | 0x20) - 'a' + 1));
}
/// Alt and a character, as Esc and the character.
inline std::string Alt(char ch) { return std::string("\x1b") + ch; }
}  // namespace keys

}  // namespace talmera
