/*
 * Draws the Console's cells through curses and turns typed bytes into PC keys, keeping the
 * terminal's modes and signals in step. Start settles the locale, enters curses and fills one
 * TerminalState, which the free functions reach through `active`. A console change marks that
 * state dirty, and Draw compares the cells with the copy in `shown` to find the rows to send.
 * NextKey is the waiting loop: it handles noted signals, draws, polls and feeds the decoder.
 * Leave, the destructor, Break and the failure stop all end in GiveBack, which does its work once.
 */
#include "terminal/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/cp437.h"
#include "platform/own_files.h"
#include "terminal/keys.h"
#include "terminal/terminal_cells.h"
#include "terminal/terminal_signals.h"

namespace talmera {

namespace {

using Clock = std::chrono::steady_clock;

// ConsoleChanged draws no more often than this. What it holds back stays dirty until a later
// change, the next NextKey or Leave.
constexpr auto DrawInterval = std::chrono::milliseconds(50);
constexpr const char* TooSmallNotice = "Talmera needs a terminal of at least 80x25.";
constexpr int ExitAfterBreak = 255;

// The user's terminal modes, read when the terminal is taken over.
termios userModes{};

/// A terminfo string, or "" when the terminal has none.
std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  // tigetstr answers null for a string the terminal lacks and -1 for a name that is no string
  // capability; neither may be read as text.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

std::string CapabilityWith(const char* name, int parameter) {
  const std::string pattern = Capability(name);
  if (pattern.empty()) return {};
  // The result lies in storage that curses owns and may reuse, so it is copied at once.
  const char* value = tiparm(pattern.c_str(), parameter);
  return value != nullptr ? std::string(value) : std::string();
}

/// What terminfo says of the terminal type in TERM, looked up without a byte sent to the
/// terminal or a change of its modes. Full screens need cursor addressing; a hard-copy or
/// generic type has too little for them even where it names some (ncurses then reports the
/// entry as found but refused, status 1).
TerminalRefusal LookUpTerminalType() {
  int status = 0;
  TerminalRefusal refusal = TerminalRefusal::UnknownType;
  // With a status pointer given, setupterm returns ERR for a bad type instead of printing a
  // message and ending the program.
  if (setupterm(nullptr, STDOUT_FILENO, &status) == OK) {
    const bool lineOnly = Capability("cup").empty() || tigetflag("hc") > 0 || tigetflag("gn") > 0;
    refusal = lineOnly ? TerminalRefusal::NoFullScreen : TerminalRefusal::None;
  } else if (status == 1) {
    refusal = TerminalRefusal::NoFullScreen;
  }
  // Must follow the lookups above, which read cur_term. newterm sets up its own entry later.
  if (cur_term != nullptr) del_curterm(cur_term);
  return refusal;
}

}  // namespace

struct TerminalState {
  SCREEN* screen = nullptr;
  KeyDecoder decoder{true};
  ColourMode colourMode = ColourMode::Mono;
  std::array<wchar_t, 256> glyphs{};
  bool eightPairsShort = false;  // only 63 colour pairs: light grey on light grey is missing
  bool tooSmall = false;
  bool noticeShown = false;
  bool dirty = true;
  // False means `shown` no longer matches the terminal, so the next Draw puts every row whatever
  // the cells say.
  bool shownValid = false;
  // Set once the terminal is given back, or was never taken; it makes GiveBack and Leave do
  // nothing.
  bool left = false;
  std::array<Cell, ScreenColumns * ScreenRows> shown{};
  Clock::time_point lastDraw{};
  // The console last passed to NextKey or ConsoleChanged, not owned. Null until the first such
  // call, so the free functions check it before drawing.
  const Console* console = nullptr;

  void SetUpGlyphs(bool utf8);
  void SetUpColours();
  void SetUpModes();
  void PrepareLeaveBytes();
  void FollowSize();
  void Draw(const Console& console, bool force);
  void PutRow(const Console& console, int row, int x0, int y0);
  cchar_t Shape(Cell cell) const;
  void HandleSignals(const Console& console);
  [[noreturn]] void Break(const Console& console);
  void Suspend(const Console& console);
  void GiveBack(const Console* keep);
  void PrintScreen(const Console& console);
  std::string AttributeSequence(uint8_t attr) const;
};

namespace {
// Set as the last step of Start and cleared by GiveBack, so the free functions do nothing outside
// that time.
TerminalState* active = nullptr;
}  // namespace

void GiveBackTerminalForStop() {
  if (active == nullptr) return;
  const Console* shown = active->console;
  if (shown != nullptr && active->dirty) active->Draw(*shown, false);
  active->GiveBack(shown);
}

void TerminalState::SetUpGlyphs(bool utf8) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    const char32_t glyph = Cp437ToUnicode(byte);
    const auto wide = static_cast<wchar_t>(glyph);
    bool showable = false;
    if (glyph < 0x80) {
      showable = glyph >= 0x20;
    } else if (utf8) {
      showable = wcwidth(wide) == 1;
    } else {
      // A narrow locale may still have the character (accented letters in Latin-1, say).
      char multibyte[MB_LEN_MAX];
      std::mbstate_t state{};
      showable = std::wcrtomb(multibyte, wide, &state) == 1 && wcwidth(wide) == 1;
    }
    glyphs[static_cast<std::size_t>(b)] =
        showable ? wide : static_cast<wchar_t>(AsciiStandIn(byte));
  }
}

void TerminalState::SetUpColours() {
  if (NoColourWanted()) {
    colourMode = ColourMode::Plain;
    return;
  }
  // COLORS and COLOR_PAIRS have no values before start_color. Returning here, or matching neither
  // size below, leaves the mode at Mono.
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS > 16 * 8) {
    colourMode = ColourMode::Sixteen;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 16; ++fg) {
        // Pair 0 is the terminal's default, so ours start at 1: colour 14 on background 1 is pair
        // 1 + 16 + 14 = 31, and the highest is 1 + 112 + 15 = 128.
        init_pair(static_cast<short>(1 + bg * 16 + fg), static_cast<short>(AnsiColour(fg)),
                  static_cast<short>(AnsiColour(bg)));
      }
    }
  } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
    colourMode = ColourMode::Eight;
    // With exactly 64 pairs the numbers end at 63, while 64 combinations counted from 1 would need
    // pair 64. The loop stops at index 62 and Shape handles index 63.
    eightPairsShort = COLOR_PAIRS == 8 * 8;
    for (int index = 0; index < 64 && index + 1 < COLOR_PAIRS; ++index) {
      init_pair(static_cast<short>(index + 1), static_cast<short>(AnsiColour(index % 8)),
                static_cast<short>(AnsiColour(index / 8)));
    }
  }
}

void TerminalState::SetUpModes() {
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // we decode the sequences ourselves, in both cursor-key forms
  meta(stdscr, TRUE);
  // Our own adjustments on top of raw mode: Ctrl-C and Ctrl-Z as signals, Ctrl-S, Ctrl-Q,
  // Ctrl-\ and Ctrl-V as keys.
  termios modes{};
  tcgetattr(STDIN_FILENO, &modes);
  // raw() turned this off; without it Ctrl-C and Ctrl-Z would arrive as plain bytes.
  modes.c_lflag |= ISIG;
  modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
  modes.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | IGNBRK));
  // With IGNBRK cleared above, a break on a serial line now raises SIGINT, just as Ctrl-C does.
  modes.c_iflag |= BRKINT;
  modes.c_cc[VINTR] = 3;
  modes.c_cc[VSUSP] = 26;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  // Saves the adjusted modes as the program's own, so it must come after tcsetattr. The later
  // reset_prog_mode calls bring back this state.
  def_prog_mode();
  curs_set(1);
}

void TerminalState::PrepareLeaveBytes() {
  // Looked up now, while curses has the terminal's entry loaded, so that an end at once has
  // finished bytes to send. Start's earlier call passed none because full-screen mode had not been
  // entered.
  const std::string bytes = Capability("sgr0") + Capability("cnorm") + Capability("rmcup");
  PrepareEndAtOnce(userModes, bytes);
}

void TerminalState::FollowSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    // When the ioctl fails or reports zeros, the size curses already has stands.
    if (size.ws_row != LINES || size.ws_col != COLS) resize_term(size.ws_row, size.ws_col);
  }
  tooSmall = LINES < ScreenRows || COLS < ScreenColumns;
  // Makes the next refresh repaint the whole terminal rather than trust what curses believes is
  // there, which a resize or a child's output may have spoiled.
  clearok(curscr, TRUE);
  erase();
  shownValid = false;
  noticeShown = false;
  if (tooSmall) decoder.Clear();
}

cchar_t TerminalState::Shape(Cell cell) const {
  const CellLook look = LookOf(cell.attr, colourMode);
  attr_t attrs = A_NORMAL;
  if (look.blink) attrs |= A_BLINK;
  if (look.bold) attrs |= A_BOLD;
  if (look.reverse) attrs |= A_REVERSE;
  wchar_t text[2] = {glyphs[cell.ch], L'\0'};
  short pair = 0;
  if (colourMode == ColourMode::Sixteen) {
    pair = static_cast<short>(1 + look.background * 16 + look.foreground);
  } else if (colourMode == ColourMode::Eight) {
    // Same numbering as in SetUpColours: foreground 7 on background 1 is index 15, pair 16. In the
    // modes without colour the pair stays 0 and the attributes alone carry the look.
    int index = look.background * 8 + look.foreground;
    if (eightPairsShort && index == 63) {
      index = 7 * 8;  // light grey on light grey: a blank cell looks the same
      text[0] = L' ';
    }
    pair = static_cast<short>(index + 1);
  }
  cchar_t shaped{};
  setcchar(&shaped, text, attrs, pair, nullptr);
  return shaped;
}

void TerminalState::PutRow(const Console& con, int row, int x0, int y0) {
  std::array<cchar_t, ScreenColumns> cells{};
  for (int column = 1; column <= ScreenColumns; ++column) {
    const Cell cell = con.CellAt(column, row);
    cells[static_cast<std::size_t>(column - 1)] = Shape(cell);
    shown[static_cast<std::size_t>((row - 1) * ScreenColumns + column - 1)] = cell;
  }
  // This call neither wraps nor scrolls, so even the bottom right cell can be written. It leaves
  // the cursor at the row's start, which is why Draw places the cursor last.
  mvadd_wchnstr(y0 + row - 1, x0, cells.data(), ScreenColumns);
}

void TerminalState::Draw(const Console& con, bool force) {
  lastDraw = Clock::now();
  dirty = false;
  if (tooSmall) {
    // While the terminal is too small shownValid stays false and NextKey calls Draw on every pass;
    // this keeps the notice from being sent again each time.
    if (noticeShown && !force) return;
    erase();
    mvaddstr(0, 0, TooSmallNotice);
    noticeShown = true;
    refresh();
    return;
  }
  // Spare space is halved, rounding down: 100 columns give x0 = 10, and 30 lines give y0 = 2.
  const int x0 = (COLS - ScreenColumns) / 2;
  const int y0 = (LINES - ScreenRows) / 2;
  for (int row = 1; row <= ScreenRows; ++row) {
    bool changed = force || !shownValid;
    for (int column = 1; !changed && column <= ScreenColumns; ++column) {
      changed = !(con.CellAt(column, row) ==
                  shown[static_cast<std::size_t>((row - 1) * ScreenColumns + column - 1)]);
    }
    if (changed) PutRow(con, row, x0, y0);
  }
  shownValid = true;
  move(y0 + con.CursorScreenRow() - 1, x0 + con.CursorScreenColumn() - 1);
  // Needed even when no row changed, since the cursor may have moved.
  refresh();
}

void TerminalState::HandleSignals(const Console& con) {
  const NotedSignals noted = TakeNotedSignals();
  // Comes first because it does not return: a break wins over a suspend or redraw noted at the
  // same time.
  if (noted.breakKey) Break(con);
  if (noted.suspend) Suspend(con);
  if (noted.redraw) {
    FollowSize();
    Draw(con, true);
  }
}

void TerminalState::Break(const Console& con) {
  // Typed keys wait in two places: the kernel's queue, emptied here, and the decoder, emptied
  // next.
  tcflush(STDIN_FILENO, TCIFLUSH);
  decoder.Clear();
  // The caller's console is const, so "^C" goes into a copy. Its observer is removed so that these
  // writes do not come back through ConsoleChanged.
  Console last = con;
  last.SetObserver(nullptr);
  last.WriteText("^C");
  last.WriteLineEnd();
  GiveBack(&last);
  // _exit flushes no streams and runs no destructors, so whatever must happen is done before it.
  std::fflush(stdout);
  // A pass cut short by the break leaves no work file.
  RemoveOwnFiles();
  _exit(ExitAfterBreak);
}

void TerminalState::Suspend(const Console& con) {
  endwin();
  tcsetattr(STDIN_FILENO, TCSANOW, &userModes);
  SuspendProgram();
  reset_prog_mode();
  // The window may have been resized while we were stopped. The refresh inside Draw then brings
  // curses back from endwin.
  FollowSize();
  Draw(con, true);
}

std::string TerminalState::AttributeSequence(uint8_t attr) const {
  const CellLook look = LookOf(attr, colourMode);
  // Starts from a full reset so nothing of the previous cell's look carries over. It must precede
  // the colours, which it would clear.
  std::string sequence = Capability("sgr0");
  if (look.bold) sequence += Capability("bold");
  if (look.coloured) {
    sequence += CapabilityWith("setaf", AnsiColour(look.foreground)) +
                CapabilityWith("setab", AnsiColour(look.background));
  }
  if (look.reverse) sequence += Capability("rev");
  if (look.blink) sequence += Capability("blink");
  return sequence;
}

void TerminalState::PrintScreen(const Console& con) {
  // The rows down to the last one with something to see, and at least those above the cursor,
  // so that the shell's prompt comes where the cursor was.
  const auto visible = [](Cell cell) { return cell.ch != ' ' || (cell.attr & 0xF0) != 0; };
  // With the cursor on row 10 and the last visible text on row 4, nine rows are printed and the
  // prompt lands on row 10.
  int lastRow = con.CursorScreenRow() - 1;
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      if (visible(con.CellAt(column, row))) lastRow = std::max(lastRow, row);
    }
  }
  std::string out;
  const std::string reset = Capability("sgr0");
  for (int row = 1; row <= lastRow; ++row) {
    int lastColumn = 0;
    for (int column = 1; column <= ScreenColumns; ++column) {
      if (visible(con.CellAt(column, row))) lastColumn = column;
    }
    // Matches no attribute byte, so the first cell of each row sends its sequence; the reset at
    // the row's end makes that necessary.
    int attr = -1;
    for (int column = 1; column <= lastColumn; ++column) {
      const Cell cell = con.CellAt(column, row);
      if (cell.attr != attr) {
        out += AttributeSequence(cell.attr);
        attr = cell.attr;
      }
      const wchar_t glyph = glyphs[cell.ch];
      char multibyte[MB_LEN_MAX];
      std::mbstate_t state{};
      const std::size_t n = std::wcrtomb(multibyte, glyph, &state);
      out.append(multibyte, n == static_cast<std::size_t>(-1) ? 0 : n);
    }
    // The reset comes before the line end so that a coloured background does not spill into the
    // next line.
    out += reset + "\r\n";
  }
  (void)std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void TerminalState::GiveBack(const Console* keep) {
  if (left) return;
  left = true;
  ForgetEndAtOnce();
  // Must come before PrintScreen: leaving full-screen mode may switch back to the user's own
  // screen, and rows printed earlier would vanish with ours.
  endwin();
  tcsetattr(STDIN_FILENO, TCSANOW, &userModes);
  if (keep != nullptr) PrintScreen(*keep);
  std::fflush(stdout);
  ResetTerminalSignals();
  if (active == this) active = nullptr;
}

Terminal::Terminal() : state_(std::make_unique<TerminalState>()) {}

Terminal::~Terminal() { state_->GiveBack(nullptr); }

std::unique_ptr<Terminal> Terminal::Start(TerminalRefusal* refusal) {
  const TerminalRefusal typeRefusal = LookUpTerminalType();
  // Any later failure to take the terminal over is reported as a type that cannot be used.
  if (refusal != nullptr) {
    *refusal = typeRefusal == TerminalRefusal::None ? TerminalRefusal::UnknownType : typeRefusal;
  }
  if (typeRefusal != TerminalRefusal::None) return nullptr;
  (void)std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::string(nl_langinfo(CODESET)) == "UTF-8";
  // Fails when standard input is not a terminal. From here on userModes holds what every way out
  // restores.
  if (tcgetattr(STDIN_FILENO, &userModes) != 0) return nullptr;
  PrepareEndAtOnce(userModes, {});

  std::unique_ptr<Terminal> terminal(new Terminal());
  TerminalState& state = *terminal->state_;
  if (SignalWakeDescriptor() < 0) return nullptr;
  InstallTerminalSignals();
  state.screen = newterm(nullptr, stdout, stdin);
  if (state.screen == nullptr) {
    ResetTerminalSignals();
    // No curses screen exists, so the destructor run by this return must not reach endwin.
    state.left = true;
    return nullptr;
  }
  set_term(state.screen);
  state.decoder = KeyDecoder(utf8);
  // Capability needs the entry newterm loaded. Sequences the decoder already knows keep their
  // meaning, so terminfo just fills gaps.
  for (const TerminfoKey& key : TerminfoKeys()) {
    const std::string sequence = Capability(key.capability);
    if (!sequence.empty()) state.decoder.AddSequence(sequence, key.key);
  }
  state.SetUpGlyphs(utf8);
  state.SetUpColours();
  state.SetUpModes();
  state.PrepareLeaveBytes();
  state.FollowSize();
  active = &state;
  if (refusal != nullptr) *refusal = TerminalRefusal::None;
  return terminal;
}

PcKey Terminal::NextKey(const Console& console) {
  TerminalState& state = *state_;
  state.console = &console;
  for (;;) {
    if (SignalsNoted()) state.HandleSignals(console);
    if (state.tooSmall) {
      state.decoder.Clear();  // nothing typed now is an answer
    } else if (state.decoder.HasKey()) {
      if (state.dirty) state.Draw(console, false);
      return state.decoder.TakeKey();
    }
    if (state.dirty || !state.shownValid) state.Draw(console, false);

    // The second descriptor covers a signal that arrives after the SignalsNoted check but before
    // poll sleeps: it is readable by then, so poll returns at once.
    std::array<pollfd, 2> fds = {{{STDIN_FILENO, POLLIN, 0}, {SignalWakeDescriptor(), POLLIN, 0}}};
    // Held bytes get a time limit so that a lone Esc becomes a key; otherwise the wait has no end.
    const int waitMs = state.decoder.Waiting() ? EscapeWaitMs : -1;
    const int ready = poll(fds.data(), fds.size(), waitMs);
    if (ready < 0) continue;  // a signal: handled at the top
    if (ready == 0) {
      state.decoder.Expire();
      continue;
    }
    if ((fds[1].revents & POLLIN) != 0) DrainSignalWake();
    // Tests for any event, not just POLLIN, so that a hang-up also reaches read and is noticed
    // there.
    if (fds[0].revents == 0) continue;
    char bytes[256];
    const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) {
      // The bytes are read even when unwanted; left in the queue, they would count as keys after
      // the resize.
      if (!state.tooSmall)
        state.decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal has gone away: end as on a hang-up.
      state.GiveBack(nullptr);
      RemoveOwnFiles();
      _exit(128 + SIGHUP);
    }
  }
}

void Terminal::ConsoleChanged(const Console& console) {
  TerminalState& state = *state_;
  state.console = &console;
  state.dirty = true;
  // Lets Ctrl-C end a program that writes but is not asking for keys.
  if (SignalsNoted()) state.HandleSignals(console);
  if (Clock::now() - state.lastDraw >= DrawInterval) state.Draw(console, false);
}

void Terminal::Leave(const Console& console, TerminalLeave how) {
  TerminalState& state = *state_;
  if (state.left) return;
  if (state.dirty) state.Draw(console, false);
  state.GiveBack(how == TerminalLeave::KeepScreen ? &console : nullptr);
}

void SuspendForChild() {
  if (active == nullptr) return;
  if (active->console != nullptr && active->dirty) active->Draw(*active->console, false);
  std::fflush(stdout);
  // There is no endwin here, so our screen stays up while the child runs in the user's modes.
  tcsetattr(STDIN_FILENO, TCSANOW, &userModes);
  DefaultChildSignals();
}

void ResumeAfterChild() {
  if (active == nullptr) return;
  RestoreChildSignals();
  reset_prog_mode();
  // curses knows nothing of what the child wrote, hence the full repaint. Without a console yet,
  // the cleared shownValid leaves the drawing to NextKey.
  active->FollowSize();
  if (active->console != nullptr) active->Draw(*active->console, true);
}

}  // namespace talmera
