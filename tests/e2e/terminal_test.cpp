// The real terminal layer through a pseudo-terminal: glyphs and colours of a drawn frame, the
// key table, placement and size, Ctrl-C, Ctrl-Z, the ending signals and the I/O failure stop,
// a non-terminal start and terminal types that cannot show full screens.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fault_session.h"
#include "menu_flow.h"
#include "pty_session.h"
#include "screens/menu/splash_screen.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  /// A sample BBS in the test's directory, so that the program gets to its splash screen.
  void MakeSampleBbs() {
    const std::string command =
        std::string(TALMERA_BIN_DIR) + "/make-sample-bbs " + dir_ + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  TempDir tree_;
  const std::string dir_ = tree_.Path();
};

PtyOptions KeyEcho(std::vector<std::string> args) {
  PtyOptions options;
  options.program = TALMERA_KEY_ECHO;
  options.args = std::move(args);
  return options;
}

PtyOptions Sized(int columns, int rows) {
  PtyOptions options;
  options.columns = columns;
  options.rows = rows;
  return options;
}

using fault::NormalModes;

/// Every file under `dir` with its bytes, sorted by path.
std::vector<std::pair<std::string, std::string>> Files(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      files.emplace_back(entry.path().string(), fault::ReadWhole(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

/// The first row at or below `from` that contains `text`; 0 when none does.
int RowWith(const PtySession& s, const std::string& text, int from = 1) {
  for (int row = from; row <= s.Rows(); ++row) {
    if (s.Row(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

// ---- Glyphs and colours --------------------------------------------------------------------

struct TermCase {
  const char* term;
  bool brightAsBold;  // fewer than 16 colours
};

class FrameTest : public TerminalTest, public ::testing::WithParamInterface<TermCase> {};

// Every cell of the splash screen arrives with its code page 437 glyph and its PC colours;
// bright colours as bright colours, or as bold where the terminal has only 8.
TEST_P(FrameTest, SplashScreenCellsMatchTheImage) {
  MakeSampleBbs();
  PtyOptions options;
  options.term = GetParam().term;
  PtySession s(dir_, options);
  ASSERT_TRUE(s.WaitForText("Press any key to continue")) << s.ScreenDump();
  ASSERT_TRUE(s.WaitUntilStable());
  const auto& image = SplashImage();
  int mismatches = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::size_t i = static_cast<std::size_t>((row - 1) * 80 + column - 1);
      const int ch = image[2 * i];
      const int attr = image[2 * i + 1];
      const PtyCell cell = s.Cell(column, row);
      int fg = cell.fg;
      if (GetParam().brightAsBold) {
        if (cell.bold) fg += 8;
      } else {
        EXPECT_FALSE(cell.bold) << column << "," << row;
      }
      const bool same = cell.cp437 == ch && fg == (attr & 15) && cell.bg == ((attr >> 4) & 7) &&
                        cell.blink == ((attr & 0x80) != 0);
      if (!same && ++mismatches <= 5) {
        ADD_FAILURE() << "cell (" << column << "," << row << "): shows '" << cell.text << "' fg "
                      << cell.fg << (cell.bold ? " bold" : "") << " bg " << cell.bg
                      << ", expected byte " << ch << " attribute " << attr;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(s.Cell(1, 1).text, "╔");
  EXPECT_EQ(s.Cell(25, 1).text, "█");
  EXPECT_EQ(s.Cell(80, 25).text, "╝");
  // The splash screen waits with its cursor at window (53, 22) of the window (2,2)-(79,24).
  EXPECT_EQ(s.CursorColumn(), 54);
  EXPECT_EQ(s.CursorRow(), 23);
}

INSTANTIATE_TEST_SUITE_P(Terminals, FrameTest,
                         ::testing::Values(TermCase{"xterm-256color", false},
                                           TermCase{"tmux-256color", false},
                                           TermCase{"xterm", true}, TermCase{"linux", true}),
                         [](const auto& info) {
                           std::string name = info.param.term;
                           for (char& c : name) c = (c == '-') ? '_' : c;
                           return name;
                         });

TEST_F(TerminalTest, NonUtf8LocaleShowsAsciiStandIns) {
  MakeSampleBbs();
  PtyOptions options;
  options.lang = "C";
  PtySession s(dir_, options);
  ASSERT_TRUE(s.WaitForText("Press any key to continue")) << s.ScreenDump();
  ASSERT_TRUE(s.WaitUntilStable());
  EXPECT_EQ(s.Text(1, 1, 3), "+==") << s.ScreenDump();
  EXPECT_EQ(s.Cell(1, 2).text, "|");
  EXPECT_EQ(s.Cell(25, 1).text, "#");
  EXPECT_EQ(s.Cell(80, 25).text, "+");
}

TEST_F(TerminalTest, BlinkingText) {
  PtySession s(dir_, KeyEcho({dir_ + "/keys.log"}));
  ASSERT_TRUE(s.WaitForText("Ready")) << s.ScreenDump();
  const PtyCell cell = s.Cell(1, 1);  // written in colour 30: yellow, blinking
  EXPECT_EQ(cell.text, "k");
  EXPECT_EQ(cell.fg, 14);
  EXPECT_TRUE(cell.blink);
  EXPECT_FALSE(s.Cell(1, 2).blink);
}

// ---- Placement and size ----------------------------------------------------------------

TEST_F(TerminalTest, CentredInALargerTerminal) {
  MakeSampleBbs();
  PtySession s(dir_, Sized(100, 31));
  ASSERT_TRUE(s.WaitForText("Press any key to continue")) << s.ScreenDump();
  ASSERT_TRUE(s.WaitForTextAt(90, 28, "╝")) << s.ScreenDump();
  s.WaitUntilStable();
  EXPECT_EQ(s.Cell(11, 4).text, "╔");
  EXPECT_EQ(s.Cell(90, 28).text, "╝");
  EXPECT_EQ(s.Row(3), "");
  EXPECT_EQ(s.CursorColumn(), 64);
  EXPECT_EQ(s.CursorRow(), 26);
}

TEST_F(TerminalTest, TooSmallTerminalWaitsForAResizeAndTakesNoKeys) {
  MakeSampleBbs();
  PtySession s(dir_, Sized(79, 30));
  ASSERT_TRUE(s.WaitForText("Talmera needs a terminal of at least 80x25.")) << s.ScreenDump();
  EXPECT_EQ(s.Row(1), "Talmera needs a terminal of at least 80x25.");
  for (int row = 2; row <= 30; ++row) EXPECT_EQ(s.Row(row), "") << row;
  s.Send("x");  // would end the splash screen if it were taken
  s.Pump(100);
  s.Resize(80, 24);
  s.Pump(100);
  EXPECT_EQ(s.Row(1), "Talmera needs a terminal of at least 80x25.");
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForText("Press any key to continue")) << s.ScreenDump();
  EXPECT_EQ(s.Cell(1, 1).text, "╔");
  // A key now is taken: the splash screen gives way to the main menu.
  s.Send("x");
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.ScreenDump().find("Press any key") == std::string::npos;
  })) << s.ScreenDump();
}

TEST_F(TerminalTest, ResizeRedrawsAtOnce) {
  MakeSampleBbs();
  PtySession s(dir_);
  ASSERT_TRUE(s.WaitForText("Press any key to continue")) << s.ScreenDump();
  s.Resize(90, 27);
  ASSERT_TRUE(s.WaitUntil([&] { return s.Cell(6, 2).text == "╔"; })) << s.ScreenDump();
  s.Resize(60, 25);
  ASSERT_TRUE(s.WaitForText("Talmera needs a terminal of at least 80x25.")) << s.ScreenDump();
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitUntil([&] { return s.Cell(1, 1).text == "╔"; })) << s.ScreenDump();
}

// ---- Ending ----------------------------------------------------------------------------

TEST_F(TerminalTest, CtrlCEndsWith255AndGivesTheTerminalBackWithTheScreenVisible) {
  MakeSampleBbs();
  PtySession s(dir_);
  ASSERT_TRUE(s.WaitForText("Press any key to continue")) << s.ScreenDump();
  EXPECT_FALSE(NormalModes(s.Modes()));
  s.Send(keys::CtrlC);
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(end->exited);
  EXPECT_EQ(end->code, 255);
  EXPECT_TRUE(NormalModes(s.Modes()));
  EXPECT_TRUE(s.CursorVisible());
  // "^C" at the cursor, after the splash screen's last words; the screen stays, scrolled up by
  // the line that the shell's prompt needs below it.
  const std::string screen = s.ScreenDump();
  EXPECT_NE(screen.find("Press any key to continue^C"), std::string::npos) << screen;
  EXPECT_NE(screen.find("version 2.0"), std::string::npos) << screen;
  int row = 1;
  while (row <= 25 && s.Row(row).find("continue^C") == std::string::npos) ++row;
  ASSERT_LE(row, 25);
  EXPECT_EQ(s.Cell(29, row).fg, 10);  // still light green
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.CursorColumn(), 1);
}

TEST_F(TerminalTest, CtrlCDiscardsTheWaitingKeys) {
  const std::string log = dir_ + "/keys.log";
  PtySession s(dir_, KeyEcho({log, "work", "5000000"}));
  ASSERT_TRUE(s.WaitForText("Work step #")) << s.ScreenDump();
  s.Send("abc");  // typed ahead while it works, then Ctrl-C
  s.Send(keys::CtrlC);
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, 255);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "");
  EXPECT_TRUE(NormalModes(s.Modes()));
}

// A stop in the middle of the pass: the pass screen as the model has it at that moment (not
// the last one drawn) stays visible above the stop's line, and the shell's modes are back.
TEST_F(TerminalTest, IoFailureStopKeepsTheScreenReachedAboveItsLine) {
  MakeSampleBbs();
  const std::string usersDat = dir_ + "/DATA/USERS.DAT";
  const std::string old = fault::ReadWhole(usersDat);
  ASSERT_EQ(old.size(), 25u * 1567u);
  std::ofstream(usersDat, std::ios::binary | std::ios::app) << std::string(100, 'x');
  PtySession s(dir_);
  ASSERT_TRUE(fault::ToMenu(s));
  ASSERT_TRUE(fault::ComposeAndWrite(s));
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value()) << s.ScreenDump();
  EXPECT_TRUE(end->exited);
  EXPECT_EQ(end->code, 100);
  EXPECT_TRUE(NormalModes(s.Modes()));
  EXPECT_TRUE(s.CursorVisible());
  // The short 26th record is record #25 counted from the sysop's.
  const std::string screen = s.ScreenDump();
  const int title = RowWith(s, "USER FILE MODIFICATION IN PROCESS");
  ASSERT_GT(title, 0) << screen;
  EXPECT_EQ(s.Cell(23, title).fg, 14) << screen;  // still yellow
  const int progress = RowWith(s, "Processing user #", title);
  ASSERT_EQ(progress, title + 10) << screen;
  EXPECT_EQ(s.Text(31, progress, 19), "Processing user #25") << screen;
  EXPECT_EQ(RowWith(s, "Is ALL this info correct"), 0) << "the screen from before the pass:\n"
                                                       << screen;
  const int frameEnd = RowWith(s, "╝", progress);
  ASSERT_GT(frameEnd, 0) << screen;
  const int stop = RowWith(s, "Runtime error", frameEnd);
  ASSERT_GT(stop, 0) << screen;
  EXPECT_EQ(s.Row(stop), "Runtime error 100 at 0003:0003.") << screen;
  EXPECT_EQ(fault::ReadWhole(usersDat), old + std::string(100, 'x'));
}

class EndSignalTest : public TerminalTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndSignalTest, GivesTheTerminalBackAndEndsByTheSameSignal) {
  MakeSampleBbs();
  PtySession s(dir_);
  ASSERT_TRUE(s.WaitForText("Press any key to continue")) << s.ScreenDump();
  s.Signal(GetParam());
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->exited) << "exit code " << end->code;
  EXPECT_EQ(end->signal, GetParam());
  EXPECT_TRUE(NormalModes(s.Modes()));
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.ScreenDump().find("Press any key"), std::string::npos);  // the user's screen back
}

// Every catchable signal whose default ends a program, but the break key's SIGINT.
INSTANTIATE_TEST_SUITE_P(Signals, EndSignalTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                           SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGSTKFLT, SIGRTMIN,
                                           SIGRTMIN + 5, SIGRTMAX),
                         [](const auto& info) {
                           if (info.param >= SIGRTMIN)
                             return "RT" + std::to_string(info.param - SIGRTMIN);
                           return std::string(sigabbrev_np(info.param));
                         });

TEST_F(TerminalTest, NormalEndRestoresAndKeepScreenLeavesTheScreen) {
  const std::string log = dir_ + "/keys.log";
  {
    PtySession s(dir_, KeyEcho({log}));
    ASSERT_TRUE(s.WaitForText("Ready")) << s.ScreenDump();
    s.Send(keys::Ctrl('d'));
    const auto end = s.WaitForExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->code, 0);
    EXPECT_TRUE(NormalModes(s.Modes()));
    EXPECT_EQ(s.ScreenDump().find("Bye"), std::string::npos) << s.ScreenDump();
  }
  {
    PtySession s(dir_, KeyEcho({log, "keep"}));
    ASSERT_TRUE(s.WaitForText("Ready")) << s.ScreenDump();
    s.Send(keys::Ctrl('d'));
    const auto end = s.WaitForExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->code, 0);
    EXPECT_TRUE(NormalModes(s.Modes()));
    EXPECT_EQ(s.Row(1), "key-echo: press keys");
    EXPECT_EQ(s.Row(5), "Bye");
    EXPECT_EQ(s.Cell(1, 1).fg, 14);
    EXPECT_EQ(s.CursorRow(), 6);  // the prompt comes where the cursor was
    EXPECT_EQ(s.CursorColumn(), 1);
  }
}

TEST_F(TerminalTest, CtrlZSuspendsAndRedrawsOnResume) {
  MakeSampleBbs();
  PtySession s(dir_);
  ASSERT_TRUE(s.WaitForText("Press any key to continue")) << s.ScreenDump();
  const std::size_t before = s.Output().size();
  s.Send(keys::Ctrl('z'));
  // Started by the harness, the program's process group is orphaned and the kernel does not
  // stop it: it leaves the screen as for a stop and at once comes back and redraws.
  ASSERT_TRUE(s.WaitUntil([&] {
    const std::string after = s.Output().substr(before);
    const auto leave = after.find("\x1b[?1049l");
    return leave != std::string::npos && after.find("\x1b[?1049h", leave) != std::string::npos &&
           after.find("Press any key", leave) != std::string::npos;
  })) << s.ScreenDump();
  ASSERT_TRUE(s.WaitUntilStable());
  EXPECT_EQ(s.Cell(1, 1).text, "╔");
  s.Send("x");
  ASSERT_TRUE(s.WaitForText("TALMERA MAIN MENU")) << s.ScreenDump();
}

TEST(TerminalStartTest, NeedsATerminal) {
  const std::string err = std::string(::testing::TempDir()) + "talmera-start.err";
  const std::string command = std::string(TALMERA_BIN) + " </dev/null >/dev/null 2>" + err;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(err);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "talmera: needs a terminal");
  std::remove(err.c_str());
}

// ---- Terminal types that cannot show full screens ------------------------------------------

// Entries that terminfo has but that cannot serve full screens: no cursor addressing at all,
// and a hard-copy and a generic type that name an address all the same.
constexpr const char* ScratchEntries =
    "talmera-nocup|scrolls only,\n"
    "\tam, cols#80, lines#25, bel=^G, clear=\\E[H\\E[2J, cr=\\r, cud1=\\n, ind=\\n,\n"
    "talmera-hc|hard copy,\n"
    "\thc, am, cols#80, bel=^G, cr=\\r, cud1=\\n, cup=\\E[%i%p1%d;%p2%dH, ind=\\n,\n"
    "talmera-gn|generic,\n"
    "\tgn, am, cols#80, lines#25, bel=^G, clear=\\E[H\\E[2J, cr=\\r, cud1=\\n,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, ind=\\n,\n";

struct RefusedType {
  const char* term;
  const char* message;
};

void PrintTo(const RefusedType& type, std::ostream* out) { *out << "TERM=" << type.term; }

class RefusedTypeTest : public TerminalTest, public ::testing::WithParamInterface<RefusedType> {};

// The program ends before anything is drawn: its only output is the message, the shell's modes
// stay, and no file is touched (a blind program would still take keys and write the user file).
TEST_P(RefusedTypeTest, EndsAtOnceWithTheMessageAndNothingTouched) {
  MakeSampleBbs();
  const std::string entries = dir_ + "/scratch.terminfo";
  std::ofstream(entries) << ScratchEntries;
  const std::string compile = "tic -x -o " + dir_ + "/terminfo " + entries + " 2>&1";
  if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "tic could not compile the entries";
  const auto before = Files(dir_);

  PtyOptions options;
  options.term = GetParam().term;
  options.env = {"TERMINFO=" + dir_ + "/terminfo"};
  PtySession s(dir_, options);
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value()) << s.ScreenDump();
  EXPECT_TRUE(end->exited);
  EXPECT_EQ(end->code, 1);
  s.Pump(50);
  EXPECT_EQ(s.Output(), std::string(GetParam().message) + "\r\n");
  EXPECT_TRUE(NormalModes(s.Modes()));
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(Files(dir_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Types, RefusedTypeTest,
    ::testing::Values(
        RefusedType{"dumb", "talmera: the terminal type 'dumb' cannot show full screens"},
        RefusedType{"talmera-nocup",
                    "talmera: the terminal type 'talmera-nocup' cannot show full screens"},
        RefusedType{"talmera-hc",
                    "talmera: the terminal type 'talmera-hc' cannot show full screens"},
        RefusedType{"talmera-gn",
                    "talmera: the terminal type 'talmera-gn' cannot show full screens"},
        RefusedType{"talmera-nosuch", "talmera: cannot use the terminal type \"talmera-nosuch\""}),
    [](const auto& info) {
      std::string name = info.param.term;
      for (char& c : name) c = (c == '-') ? '_' : c;
      return name;
    });

// ---- Updates -------------------------------------------------------------------------------

TEST_F(TerminalTest, WorkWithoutKeysIsDrawnAFewTimesNotEveryChange) {
  const std::string log = dir_ + "/keys.log";
  PtySession s(dir_, KeyEcho({log, "work", "200000"}));
  ASSERT_TRUE(s.WaitForText("Ready", 20000)) << s.ScreenDump();
  ASSERT_TRUE(s.WaitUntilStable());
  EXPECT_EQ(s.Row(3), "Work step #200000");  // the last state is shown when a key is awaited
  // Drawing every change would send at least 200,000 times the changed digits.
  EXPECT_LT(s.Output().size(), 100000u);
}

// ---- Keys ----------------------------------------------------------------------------------

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<int> codes;  // as Console::GetKey returns them
};

std::vector<int> Ext(int scan) { return {0, scan}; }

std::vector<KeyCase> KeyTable() {
  std::vector<KeyCase> table = {
      {"a", "a", {'a'}},
      {"Z", "Z", {'Z'}},
      {"7", "7", {'7'}},
      {"punctuation", "?", {'?'}},
      {"Enter", "\r", {13}},
      {"Tab", "\t", {9}},
      {"Backspace (DEL)", "\x7f", {8}},
      {"Backspace (BS)", "\b", {8}},
      {"Ctrl-S (no flow control)", "\x13", {19}},
      {"Ctrl-Q", "\x11", {17}},
      {"Ctrl-\\ (no quit)", "\x1c", {28}},
      {"Ctrl-V", "\x16", {22}},
      {"Esc alone", "\x1b", {27}},
      {"Shift-Tab", "\x1b[Z", Ext(15)},
      {"F11", keys::F(11), Ext(133)},
      {"F12", keys::F(12), Ext(134)},
      {"Home", "\x1b[H", Ext(71)},
      {"Home (application)", "\x1bOH", Ext(71)},
      {"Home (tmux/screen)", "\x1b[1~", Ext(71)},
      {"Up", "\x1b[A", Ext(72)},
      {"Up (application)", "\x1bOA", Ext(72)},
      {"PgUp", "\x1b[5~", Ext(73)},
      {"Left", "\x1b[D", Ext(75)},
      {"Right", "\x1bOC", Ext(77)},
      {"End", "\x1b[F", Ext(79)},
      {"End (tmux/screen)", "\x1b[4~", Ext(79)},
      {"Down", "\x1b[B", Ext(80)},
      {"PgDn", "\x1b[6~", Ext(81)},
      {"Ins", "\x1b[2~", Ext(82)},
      {"Del", "\x1b[3~", Ext(83)},
      {"Ctrl-Left", std::string(keys::CtrlLeft), Ext(115)},
      {"Ctrl-Right", std::string(keys::CtrlRight), Ext(116)},
      {"Ctrl-End", std::string(keys::CtrlEnd), Ext(117)},
      {"Ctrl-PgDn", std::string(keys::CtrlPageDown), Ext(118)},
      {"Ctrl-Home", std::string(keys::CtrlHome), Ext(119)},
      {"Linux console F1", "\x1b[[A", Ext(59)},
      {"Linux console F5", "\x1b[[E", Ext(63)},
      {"unknown sequence, then a key", "\x1b[42;7~q", {'q'}},
      {"meta-less UTF-8 letter", "\xc3\xa9", {0x82}},
  };
  for (int n = 1; n <= 10; ++n) {
    const std::string f = std::to_string(n);
    table.push_back({"F", keys::F(n), Ext(58 + n)});
    table.push_back({"Shift-F", keys::ShiftF(n), Ext(83 + n)});
    table.push_back({"Ctrl-F", keys::CtrlF(n), Ext(93 + n)});
    table.push_back({"Alt-F", keys::AltF(n), Ext(103 + n)});
  }
  const std::pair<const char*, int> rows[] = {
      {"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
  for (const auto& [letters, first] : rows) {
    for (int i = 0; letters[i] != '\0'; ++i) {
      table.push_back({"Alt-letter", keys::Alt(letters[i]), Ext(first + i)});
    }
  }
  table.push_back({"Alt-letter, meta bit as UTF-8 is a character", "\xc3\xa1", {0xA0}});
  for (int i = 0; i < 10; ++i) {
    table.push_back({"Alt-digit", keys::Alt("1234567890"[i]), Ext(120 + i)});
  }
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    if (letter == 'c' || letter == 'z' || letter == 'd') continue;  // signals; Ctrl-D ends echo
    table.push_back({"Ctrl-letter", keys::Ctrl(letter), {letter - 'a' + 1}});
  }
  return table;
}

std::vector<int> ReadCodes(const std::string& path) {
  std::ifstream in(path);
  std::vector<int> codes;
  int code = 0;
  while (in >> code) codes.push_back(code);
  return codes;
}

class KeyTableTest : public TerminalTest, public ::testing::WithParamInterface<const char*> {};

// Every row of the key table arrives as the right code(s), one key at a time as typed.
TEST_P(KeyTableTest, EveryKeyArrivesAsItsCodes) {
  const std::string log = dir_ + "/keys.log";
  PtyOptions options = KeyEcho({log});
  options.term = GetParam();
  PtySession s(dir_, options);
  ASSERT_TRUE(s.WaitForText("Ready")) << s.ScreenDump();
  std::size_t seen = 0;
  for (const KeyCase& key : KeyTable()) {
    s.Send(key.bytes);
    const bool arrived =
        s.WaitUntil([&] { return ReadCodes(log).size() >= seen + key.codes.size(); }, 2000);
    std::vector<int> codes = ReadCodes(log);
    ASSERT_TRUE(arrived) << key.name << ": nothing arrived";
    const std::vector<int> got(codes.begin() + static_cast<long>(seen), codes.end());
    EXPECT_EQ(got, key.codes) << key.name;
    seen = codes.size();
  }
  s.Send(keys::Ctrl('d'));
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, 0);
  EXPECT_TRUE(NormalModes(s.Modes()));
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeyTableTest,
                         ::testing::Values("xterm-256color", "tmux-256color", "linux"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) c = (c == '-') ? '_' : c;
                           return name;
                         });

}  // namespace
}  // namespace talmera
