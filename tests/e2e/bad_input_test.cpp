// Bad input from the two places the program takes it: the host's configuration file, whatever
// it holds, and the keyboard, whatever is typed. Neither may crash the program, lose the user
// file, or change anything on disk except through a confirmed "W".
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fault_session.h"
#include "menu_flow.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

using fault::NormalModes;
using fault::ReadWhole;
using fault::Rewritten;
using fault::Step;
using fault::ToMenu;

constexpr std::size_t ConfigSize = 7031;
constexpr std::size_t RecordSize = 1567;
constexpr int Users = 3;

/// A configuration record naming `dataPath` (raw bytes, up to 255).
std::string ConfigRecord(std::string_view dataPath) {
  std::string record(ConfigSize, '\x5A');
  record[0] = static_cast<char>(dataPath.size());
  record.replace(1, dataPath.size(), dataPath);
  return record;
}

// ---- QUENDRIX.DAT -----------------------------------------------------------------------

enum class Outcome {
  Abort,              // the open error lines and the abort line; exit code 0
  Exit100,            // the record is short: runtime error 100 before any screen
  WrittenWithBackup,  // starts; W with a backup makes USERS.DA! and rewrites the user file
  BackupRefused,      // starts; the backup is refused honestly, Y writes without it
  OpenFails,          // starts; W shows the open failure and returns to the menu
};

struct ConfigCase {
  const char* name;
  std::string dataPath;  // as stored in the record (code page 437)
  std::string hostDir;   // where the user file lies, relative to the BBS directory ("" = it)
  Outcome outcome;
  const char* reason = "";  // OpenFails: the system's reason on the screen
};

/// A data path of `length` characters ending in a backslash, in components of 60 letters.
std::string LongDataPath(std::size_t length) {
  std::string path(length - 1, 'D');
  for (std::size_t i = 60; i < path.size(); i += 61) path[i] = '\\';
  return path + '\\';
}

/// The host directory a data path of plain letters and backslashes denotes.
std::string HostDirOf(std::string dataPath) {
  for (char& c : dataPath) {
    if (c == '\\') c = '/';
  }
  if (!dataPath.empty() && dataPath.back() == '/') dataPath.pop_back();
  return dataPath;
}

ConfigCase PathOfLength(std::size_t length, Outcome outcome, const char* reason = "") {
  const std::string path = LongDataPath(length);
  return {"", path, HostDirOf(path), outcome, reason};
}

std::vector<ConfigCase> ConfigCases() {
  std::vector<ConfigCase> cases = {
      {"NoFinalSeparator", "DATA", "DATA", Outcome::OpenFails, "No such file or directory"},
      {"EmptyPath", "", "", Outcome::WrittenWithBackup},
      {"OneCharacterRootOfCurrentDrive", "\\", "", Outcome::WrittenWithBackup},
      {"CodePage437Letters", "D\x8E\x99\x81\\", "D\xC3\x84\xC3\x96\xC3\xBC",
       Outcome::WrittenWithBackup},
      {"ShellCharactersDosAllows", "A$B;C`D'(1)\\", "A$B;C`D'(1)", Outcome::WrittenWithBackup},
      {"CommandLineCharacters", "A&B|C>D\\", "A&B|C>D", Outcome::BackupRefused},
      {"Blank", "MY DATA\\", "MY DATA", Outcome::BackupRefused},
  };
  struct Length {
    std::size_t length;
    Outcome outcome;
    const char* reason;
  };
  // 47 is the longest path a backup command takes; 70 the longest whose "users.dat" name
  // DOS can hold (79 characters).
  const Length lengths[] = {{47, Outcome::WrittenWithBackup, ""},
                            {48, Outcome::BackupRefused, ""},
                            {70, Outcome::BackupRefused, ""},
                            {71, Outcome::OpenFails, "File name too long"},
                            {79, Outcome::OpenFails, "File name too long"},
                            {80, Outcome::OpenFails, "File name too long"},
                            {255, Outcome::OpenFails, "File name too long"}};
  for (const Length& l : lengths) cases.push_back(PathOfLength(l.length, l.outcome, l.reason));
  return cases;
}

std::string CaseName(const ConfigCase& c) {
  if (c.name[0] != '\0') return c.name;
  return "PathOf" + std::to_string(c.dataPath.size()) + "Characters";
}

class ConfigFileTest : public ::testing::TestWithParam<ConfigCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSampleBbs(dir_.Path(), Users));
    old_ = dir_.ReadFile("DATA/USERS.DAT");
  }

  /// Puts the sample's user file where `hostDir` says and the configuration naming it.
  void Place(const ConfigCase& c) {
    const std::string target = c.hostDir.empty() ? "USERS.DAT" : c.hostDir + "/USERS.DAT";
    if (target != "DATA/USERS.DAT") {
      dir_.WriteFile(target, old_);
      std::filesystem::remove_all(dir_ / "DATA");
    }
    dir_.WriteFile("QUENDRIX.DAT", ConfigRecord(c.dataPath));
    usersFile_ = dir_ / target;
    dataDir_ = c.hostDir.empty() ? dir_.Path() : dir_ / c.hostDir;
  }

  void ExpectEnd(PtySession& s, int code) {
    const auto end = s.WaitForExit();
    ASSERT_TRUE(end.has_value()) << s.ScreenDump();
    EXPECT_TRUE(end->exited) << "signal " << end->signal;
    EXPECT_EQ(end->code, code);
    EXPECT_TRUE(NormalModes(s.Modes()));
  }

  TempDir dir_;
  std::string old_;
  std::string usersFile_;
  std::string dataDir_;
};

TEST_P(ConfigFileTest, StartAndWrite) {
  const ConfigCase& c = GetParam();
  Place(c);
  PtySession s(dir_.Path());
  ASSERT_TRUE(ToMenu(s));
  ASSERT_TRUE(flow::ChooseSwitch(s, 'c', '1') && flow::WriteToBackupQuestion(s));
  const std::string backup = dataDir_ + "/USERS.DA!";
  switch (c.outcome) {
    case Outcome::WrittenWithBackup:
      ASSERT_TRUE(Step(s, "y", "TALMERA MAIN MENU")) << s.ScreenDump();
      EXPECT_EQ(ReadWhole(backup), old_) << "the backup";
      EXPECT_EQ(ReadWhole(usersFile_), Rewritten(old_));
      break;
    case Outcome::BackupRefused:
      ASSERT_TRUE(Step(s, "y", "The backup copy could NOT be made."));
      ASSERT_TRUE(Step(s, "y", "TALMERA MAIN MENU"));
      EXPECT_FALSE(std::filesystem::exists(backup));
      EXPECT_EQ(ReadWhole(usersFile_), Rewritten(old_));
      break;
    case Outcome::OpenFails: {
      ASSERT_TRUE(Step(s, "n", "Press a key."));
      const std::string window = fault::WindowText(s);
      EXPECT_NE(window.find("Error occured while opening USERS.DAT or USERS.NEW files"),
                std::string::npos)
          << s.ScreenDump();
      EXPECT_NE(window.find(c.reason), std::string::npos) << s.ScreenDump();
      ASSERT_TRUE(Step(s, " ", "TALMERA MAIN MENU"));
      EXPECT_EQ(ReadWhole(usersFile_), old_);
      ASSERT_TRUE(Step(s, "q", "you STILL wish to quit"));
      s.Send("y");
      ExpectEnd(s, 0);
      break;
    }
    default:
      FAIL() << "not a start-up case";
  }
  EXPECT_FALSE(std::filesystem::exists(dataDir_ + "/USERS.NEW"));
  if (c.outcome != Outcome::OpenFails) {
    s.Send("q");
    ExpectEnd(s, 0);
  }
  // Nothing but the user file and its backup was made, wherever the data path pointed.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path())) {
    const std::string path = entry.path().string();
    if (entry.is_directory() || path == usersFile_ || path == backup ||
        path == dir_ / "QUENDRIX.DAT") {
      continue;
    }
    ADD_FAILURE() << "unexpected file " << path;
  }
}

INSTANTIATE_TEST_SUITE_P(DataPaths, ConfigFileTest, ::testing::ValuesIn(ConfigCases()),
                         [](const auto& info) { return CaseName(info.param); });

struct BrokenConfig {
  const char* name;
  void (*make)(const TempDir& dir);
  Outcome outcome;
};

const BrokenConfig BrokenConfigs[] = {
    {"Missing", [](const TempDir& d) { std::filesystem::remove(d / "QUENDRIX.DAT"); },
     Outcome::Abort},
    {"Directory",
     [](const TempDir& d) {
       std::filesystem::remove(d / "QUENDRIX.DAT");
       d.MakeDirs("QUENDRIX.DAT");
     },
     Outcome::Abort},
    {"Empty", [](const TempDir& d) { d.WriteFile("QUENDRIX.DAT", ""); }, Outcome::Exit100},
    {"OneByte", [](const TempDir& d) { d.WriteFile("QUENDRIX.DAT", "\x05"); }, Outcome::Exit100},
    {"OneByteShort",
     [](const TempDir& d) { d.WriteFile("QUENDRIX.DAT", ConfigRecord("DATA\\").substr(1)); },
     Outcome::Exit100},
};

class BrokenConfigTest : public ::testing::TestWithParam<BrokenConfig> {};

TEST_P(BrokenConfigTest, EndsBeforeTheSplashScreenTouchingNothing) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), Users));
  GetParam().make(dir);
  const std::string users = dir.ReadFile("DATA/USERS.DAT");
  PtySession s(dir.Path());
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value()) << s.ScreenDump();
  EXPECT_TRUE(end->exited);
  EXPECT_EQ(s.Output().find("Press any key"), std::string::npos) << "no splash screen";
  if (GetParam().outcome == Outcome::Abort) {
    EXPECT_EQ(end->code, 0);
    EXPECT_NE(s.ScreenDump().find("Program aborted due to error."), std::string::npos);
  } else {
    EXPECT_EQ(end->code, 100);
    EXPECT_NE(s.Output().find("Runtime error 100 at "), std::string::npos);
  }
  EXPECT_TRUE(NormalModes(s.Modes()));
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), users);
  EXPECT_EQ(dir.List("DATA"), std::vector<std::string>{"USERS.DAT"});
}

INSTANTIATE_TEST_SUITE_P(Configs, BrokenConfigTest, ::testing::ValuesIn(BrokenConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HugeConfigTest, OnlyTheFirstRecordCounts) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), Users));
  const std::string old = dir.ReadFile("DATA/USERS.DAT");
  dir.WriteFile("QUENDRIX.DAT", ConfigRecord("DATA\\") + std::string(100000, '\xFF'));
  std::filesystem::resize_file(dir / "QUENDRIX.DAT", 4ull << 30);  // 4 GiB, sparse
  PtySession s(dir.Path());
  ASSERT_TRUE(ToMenu(s));
  ASSERT_TRUE(fault::ComposeAndWrite(s));
  ASSERT_TRUE(s.WaitForText("TALMERA MAIN MENU")) << s.ScreenDump();
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), Rewritten(old));
  EXPECT_EQ(std::filesystem::file_size(dir / "QUENDRIX.DAT"), 4ull << 30);
  s.Send("q");
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, 0);
}

// ---- The keyboard -----------------------------------------------------------------------

/// A screen, how it is reached from the main menu, the text that shows it is up, and the keys
/// that act on it (letters in either case).
struct Screen {
  const char* name;
  const char* keysFromMenu;
  const char* shownBy;
  const char* actingKeys;
  bool staysIdentical;  // ignored keys leave every cell as it was
};

const Screen Screens[] = {
    {"MainMenu", "", "TALMERA MAIN MENU", "ACEFHMRSQW", true},
    {"ArFlags", "f", "Please enter the flags you wish to give", "\r", false},
    {"ArMode", "f\ry", "Now you must tell me HOW", "0123", true},
    {"AcFlags", "a", "Please enter the flags you wish to change", "\r", false},
    {"AcMode", "a\ry", "Now you must tell me HOW", "0123", true},
    {"ClearScreen", "c", "SET CLEAR-SCREEN TOGGLE", "012", true},
    {"FullScreenEditor", "e", "SET FULL SCREEN EDITOR", "012", true},
    {"Hotkeys", "h", "SET HOTKEY TOGGLE", "012", true},
    {"Mailbox", "m", "SET MAILBOXES ON/OFF", "012", true},
    {"ScreenPause", "s", "SET SCREEN PAUSE", "012", true},
    {"WriteConfirmation", "w", "Is ALL this info correct", "YN", true},
    {"Reset", "r", "Are you SURE you want to reset ALL", "YN", true},
    {"Exit", "c1yq", "you STILL wish to quit", "YN", true},
};

bool Acts(const Screen& screen, unsigned char byte) {
  const std::string_view acting = screen.actingKeys;
  const unsigned char upper =
      byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 32) : byte;
  return acting.find(static_cast<char>(upper)) != std::string_view::npos;
}

/// One piece of a key stream and how long to wait after it (an Esc must stand alone for
/// longer than the key decoder waits, or it would join the next piece).
struct Piece {
  std::string bytes;
  int pauseMs;
};

constexpr int PastEscapeWaitMs = 70;

/// Bytes that no screen reads as a key of its own: unfinished and unknown sequences, each
/// left to expire.
const char* const DeadSequences[] = {"\x1b",      "\x1b[",  "\x1bO",
                                     "\x1b[1;",   "\x1b[2", "\x1b[99~",
                                     "\x1b[1;9Z", "\x1b[[", "\x1b[123456789012345678901234"};

/// Every key sequence of the terminal tables worth throwing at a screen.
std::vector<std::string> KnownSequences() {
  std::vector<std::string> all = {
      std::string(keys::Up),          std::string(keys::Down),     std::string(keys::Left),
      std::string(keys::Right),       std::string(keys::Home),     std::string(keys::End),
      std::string(keys::Insert),      std::string(keys::Delete),   std::string(keys::PageUp),
      std::string(keys::PageDown),    std::string(keys::ShiftTab), std::string(keys::CtrlLeft),
      std::string(keys::CtrlRight),   std::string(keys::CtrlHome), std::string(keys::CtrlEnd),
      std::string(keys::CtrlPageDown)};
  for (int n = 1; n <= 12; ++n) {
    for (int modifier : {1, 2, 3, 5}) all.push_back(keys::FunctionKey(n, modifier));
  }
  return all;
}

/// Characters beyond ASCII: PC glyphs in UTF-8, and bytes that can never be UTF-8 (the
/// terminal takes those as a character with the meta bit, here Alt with a key that no screen
/// acts on). Other stray bytes would be Alt and a digit or letter, whose PC scan codes read as
/// characters like any DOS program's ReadKey: Alt-2 (0xB2) is 0 and then 'y'.
const char* const HighCharacters[] = {
    "\xC3\xA4", "\xC3\x96", "\xC3\xA9", "\xE2\x96\x91", "\xE2\x96\x88", "\xE2\x96\xA0", "\xCE\xB1",
    "\xC3\x9F", "\xC0",     "\xC1",     "\xF5",         "\xF8",         "\xFA",         "\xFF"};

/// A stream that the screen must ignore: ASCII outside its acting keys, tab, backspace,
/// characters beyond ASCII and dead sequences.
std::vector<Piece> IgnoredStream(const Screen& screen, uint32_t seed, std::size_t pieces) {
  std::mt19937 random(seed);
  std::vector<std::string> alphabet = {"\t", "\x7F"};
  for (int b = 0x20; b <= 0x7E; ++b) {
    if (!Acts(screen, static_cast<unsigned char>(b)))
      alphabet.emplace_back(1, static_cast<char>(b));
  }
  for (const char* high : HighCharacters) alphabet.emplace_back(high);
  std::vector<Piece> stream;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (random() % 5 == 0) {
      stream.push_back({DeadSequences[random() % std::size(DeadSequences)], PastEscapeWaitMs});
      continue;
    }
    Piece piece{"", static_cast<int>(random() % 30)};
    const std::size_t length = 1 + random() % 40;
    for (std::size_t k = 0; k < length; ++k) piece.bytes += alphabet[random() % alphabet.size()];
    stream.push_back(piece);
  }
  return stream;
}

/// Anything at all but the break and suspend keys (and Q, so that the stream keeps the
/// program busy longer): raw bytes, known and dead sequences, an Esc that joins the next byte.
std::vector<Piece> FreeStream(uint32_t seed, std::size_t pieces) {
  std::mt19937 random(seed);
  const std::vector<std::string> known = KnownSequences();
  std::vector<Piece> stream;
  for (std::size_t i = 0; i < pieces; ++i) {
    const int pause = static_cast<int>(random() % 40);
    switch (random() % 4) {
      case 0:
        stream.push_back({known[random() % known.size()], pause});
        break;
      case 1:
        stream.push_back({DeadSequences[random() % std::size(DeadSequences)], pause});
        break;
      default: {
        Piece piece{"", pause};
        const std::size_t length = 1 + random() % 24;
        while (piece.bytes.size() < length) {
          const auto b = static_cast<unsigned char>(random() % 256);
          if (b == 0x03 || b == 0x1A || b == 'q' || b == 'Q') continue;
          piece.bytes += static_cast<char>(b);
        }
        stream.push_back(piece);
      }
    }
  }
  return stream;
}

/// Sends the pieces while the program runs; the number of bytes sent.
std::size_t Play(PtySession& s, const std::vector<Piece>& stream) {
  std::size_t sent = 0;
  for (const Piece& piece : stream) {
    if (!s.Running()) break;
    s.Send(piece.bytes);
    sent += piece.bytes.size();
    s.Pump(piece.pauseMs);
  }
  return sent;
}

std::string Hex(const std::vector<Piece>& stream) {
  std::string out;
  char byte[4];
  for (const Piece& piece : stream) {
    for (const char c : piece.bytes) {
      std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(c));
      out += byte;
    }
    out += '|';
  }
  return out;
}

class KeyboardTest : public ::testing::TestWithParam<Screen> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSampleBbs(dir_.Path(), Users));
    users_ = dir_.ReadFile("DATA/USERS.DAT");
    config_ = dir_.ReadFile("QUENDRIX.DAT");
  }

  /// The seed of this screen's stream: fixed, different per screen.
  uint32_t Seed(uint32_t kind) const {
    uint32_t seed = 2166136261u ^ kind;
    for (const char* c = GetParam().name; *c != '\0'; ++c)
      seed = (seed ^ static_cast<uint8_t>(*c)) * 16777619u;
    return seed;
  }

  bool Open(PtySession& s) {
    return ToMenu(s) && Step(s, GetParam().keysFromMenu, GetParam().shownBy);
  }

  /// The program is still up, or ended normally; then it is ended by SIGTERM if need be, and
  /// in either case the terminal is given back.
  void ExpectEndsWell(PtySession& s) {
    if (s.Running()) {
      s.Signal(SIGTERM);
      const auto end = s.WaitForExit();
      ASSERT_TRUE(end.has_value());
      EXPECT_FALSE(end->exited) << "exit code " << end->code;
      EXPECT_EQ(end->signal, SIGTERM);
    } else {
      const auto end = s.WaitForExit(0);
      ASSERT_TRUE(end.has_value());
      EXPECT_TRUE(end->exited) << "crashed with signal " << end->signal << "\n" << s.ScreenDump();
      EXPECT_EQ(end->code, 0) << s.Output().substr(s.Output().size() > 300 ? s.Output().size() - 300
                                                                           : 0);
    }
    EXPECT_TRUE(NormalModes(s.Modes()));
  }

  TempDir dir_;
  std::string users_;
  std::string config_;
};

TEST_P(KeyboardTest, IgnoredGarbageLeavesTheScreenAsItWas) {
  const Screen& screen = GetParam();
  const uint32_t seed = Seed(1);
  const std::vector<Piece> stream = IgnoredStream(screen, seed, 40);
  SCOPED_TRACE("seed " + std::to_string(seed) + ", stream " + Hex(stream));
  PtySession s(dir_.Path());
  ASSERT_TRUE(Open(s));
  ASSERT_TRUE(s.WaitUntilStable());
  const std::string before = s.ScreenDump();

  Play(s, stream);
  ASSERT_TRUE(s.Running()) << s.ScreenDump();
  s.Pump(PastEscapeWaitMs);
  ASSERT_TRUE(s.WaitUntilStable());
  EXPECT_NE(s.ScreenDump().find(screen.shownBy), std::string::npos) << s.ScreenDump();
  if (screen.staysIdentical) {
    EXPECT_EQ(s.ScreenDump(), before);
  }
  EXPECT_TRUE(s.Running());
  ExpectEndsWell(s);
  EXPECT_EQ(dir_.ReadFile("DATA/USERS.DAT"), users_);
  EXPECT_EQ(dir_.List("DATA"), std::vector<std::string>{"USERS.DAT"});
}

TEST_P(KeyboardTest, AnyGarbageChangesFilesOnlyThroughAConfirmedWrite) {
  const uint32_t seed = Seed(2);
  const std::vector<Piece> stream = FreeStream(seed, 120);
  SCOPED_TRACE("seed " + std::to_string(seed) + ", stream " + Hex(stream));
  PtySession s(dir_.Path());
  ASSERT_TRUE(Open(s));
  RecordProperty("bytes_taken", static_cast<int>(Play(s, stream)));
  s.Pump(PastEscapeWaitMs);
  s.WaitUntilStable();
  ExpectEndsWell(s);

  EXPECT_EQ(dir_.ReadFile("QUENDRIX.DAT"), config_);
  const std::string now = dir_.ReadFile("DATA/USERS.DAT");
  const bool wrote = s.Output().find("USER FILE MODIFICATION IN PROCESS") != std::string::npos;
  if (now != users_) {
    ASSERT_TRUE(wrote) << "USERS.DAT changed without a confirmed write";
    ASSERT_EQ(now.size(), users_.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
      const std::size_t offset = i % RecordSize;
      if (offset >= 370 && offset <= 378) continue;
      ASSERT_EQ(now[i], users_[i]) << "record " << i / RecordSize << " byte " << offset;
    }
  }
  for (const std::string& name : dir_.List("DATA")) {
    if (name == "USERS.DAT" || (wrote && name == "USERS.DA!")) continue;
    ADD_FAILURE() << "unexpected file DATA/" << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, KeyboardTest, ::testing::ValuesIn(Screens),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LongInputTest, SixtyFourKilobytesOfIgnoredKeysThenTheMenuStillAnswers) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), Users));
  const std::string users = dir.ReadFile("DATA/USERS.DAT");
  PtySession s(dir.Path());
  ASSERT_TRUE(ToMenu(s));
  std::string flood;
  for (std::size_t i = 0; flood.size() < 64 * 1024; ++i)
    flood += "xyz1234567890[]{}-=+ \xB0\xFE"[i % 22];
  s.Send(flood);
  s.Send("r");
  ASSERT_TRUE(s.WaitForText("Are you SURE you want to reset ALL", 60000)) << s.ScreenDump();
  ASSERT_TRUE(Step(s, "n", "Press a key."));
  ASSERT_TRUE(Step(s, " ", "TALMERA MAIN MENU"));
  s.Send("q");
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, 0);
  EXPECT_TRUE(NormalModes(s.Modes()));
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), users);
}

TEST(LongInputTest, ThousandsOfFlagTogglesThenEnterReachesTheModeQuestion) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), Users));
  PtySession s(dir.Path());
  ASSERT_TRUE(ToMenu(s) && Step(s, "f", "Please enter the flags you wish to give"));
  std::string toggles;
  for (int i = 0; i < 5000; ++i) toggles += static_cast<char>('@' + i % 27);
  s.Send(toggles);
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText("Are you SURE the flags are set", 60000)) << s.ScreenDump();
  ASSERT_TRUE(Step(s, "y", "Now you must tell me HOW"));
  ASSERT_TRUE(Step(s, "0", "Are you sure"));
  ASSERT_TRUE(Step(s, "y", "TALMERA MAIN MENU"));
  s.Send("q");
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, 0);
}

}  // namespace
}  // namespace talmera
