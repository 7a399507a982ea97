// Names from outside reach the terminal only escaped: a BBS directory, a data path in
// QUENDRIX.DAT and a journal's texts full of terminal sequences, bidirectional controls and
// invisible characters, through every command's output and error lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_run.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;

/// A directory name that retitles the window, rings the bell, clears the screen, turns the
/// rest of the line round and hides characters, and how a message must show it.
const std::string HostileName =
    "bbs\x1b]0;owned\x07\x1b[2J"
    "\xe2\x80\xae"   // U+202E RIGHT-TO-LEFT OVERRIDE
    "\xe2\x81\xa6"   // U+2066 LEFT-TO-RIGHT ISOLATE
    "x\xe2\x80\x8b"  // U+200B ZERO WIDTH SPACE
    "\xef\xbb\xbf"   // U+FEFF ZERO WIDTH NO-BREAK SPACE
    "\xe2\x80\xa8"   // U+2028 LINE SEPARATOR
    "\xe2\x81\xa9";  // U+2069 POP DIRECTIONAL ISOLATE
const std::string HostileShown =
    "bbs\\x1b]0;owned\\x07\\x1b[2J\\u202e\\u2066x\\u200b\\ufeff\\u2028\\u2069";

/// The characters planted here that a terminal must never get raw: each code point that
/// HostileName holds, and the right-to-left override planted in a journal's time.
bool Planted(char32_t cp) {
  for (const char32_t planted : {0x202E, 0x2066, 0x2069, 0x200B, 0xFEFF, 0x2028, 0x2029}) {
    if (cp == planted) return true;
  }
  return false;
}

/// What in `text` a terminal would act on or hide: a control character other than a line
/// end (C0, DEL, C1), a byte that is not UTF-8 (so that the terminal reads it as it likes),
/// or one of the planted invisible characters. Nothing when the text is harmless. JSON may
/// hold the invisible characters (a program reads it, and the value must be exact), but
/// never a control character.
std::string Harmful(const std::string& text, bool json) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
        return "control byte " + std::to_string(byte) + " at " + std::to_string(at);
      }
      ++at;
      continue;
    }
    // Decoded here by hand, so that the check does not lean on the program's decoder.
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return "not UTF-8 at " + std::to_string(at);
    char32_t cp = byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return "not UTF-8 at " + std::to_string(at);
      cp = (cp << 6) | (next & 0x3F);
    }
    if (cp >= 0x80 && cp < 0xA0) return "a C1 control at " + std::to_string(at);
    if (!json && Planted(cp)) return "an invisible character at " + std::to_string(at);
    at += length;
  }
  return "";
}

/// A QUENDRIX.DAT record naming `dataPath`.
std::string ConfigRecord(std::string_view dataPath) {
  std::string record(7031, '\x5A');
  record[0] = static_cast<char>(dataPath.size());
  record.replace(1, dataPath.size(), dataPath);
  return record;
}

/// The BBS of a case: its directory (the hostile name inside a temporary one).
struct Bbs {
  Bbs() { tree.MakeDirs(HostileName); }
  TempDir tree;
  std::string dir = tree / HostileName;
  std::string Data(std::string_view name) const { return dir + "/DATA/" + std::string(name); }
};

void Plain(const Bbs&) {}

/// A write on record: a backup, and a journal entry whose `how` names the directory (its
/// --bbs argument) and whose time holds a right-to-left override.
void Written(const Bbs& bbs) {
  const CliResult r = RunCli("", {"apply", "--ar", "give:Z", "--bbs", bbs.dir});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string journal = bbs.tree.ReadFile(HostileName + "/DATA/USERS.JNL");
  const std::size_t time = journal.find("\"time\":\"");
  ASSERT_NE(time, std::string::npos) << journal;
  journal.insert(time + 8, "\\u202e");
  bbs.tree.WriteFile(HostileName + "/DATA/USERS.JNL", journal);
}

void NoUsers(const Bbs& bbs) { fs::remove(bbs.Data("USERS.DAT")); }
void PartialUsers(const Bbs& bbs) {
  bbs.tree.WriteFile(HostileName + "/DATA/USERS.DAT",
                     bbs.tree.ReadFile(HostileName + "/DATA/USERS.DAT") + "partial");
}
void BackupIsDirectory(const Bbs& bbs) { fs::create_directory(bbs.Data("USERS.DA!")); }
/// A data path with terminal sequences of its own, naming no directory.
void HostileDataPath(const Bbs& bbs) {
  bbs.tree.WriteFile(HostileName + "/QUENDRIX.DAT", ConfigRecord("DATA\x1b[31m\x07\\"));
}
const std::string HostileDataPathShown = "DATA\\x1b[31m\\x07\\\\";
/// A backup of one record more, for diff's "only in".
void LongerBackup(const Bbs& bbs) {
  const std::string users = bbs.tree.ReadFile(HostileName + "/DATA/USERS.DAT");
  bbs.tree.WriteFile(HostileName + "/DATA/USERS.DA!", users + users.substr(0, 1567));
}

struct ShownCase {
  std::string name;
  std::function<void(const Bbs&)> setup;
  std::vector<std::string> args;  // "@DIR" is the BBS directory, "@/NAME" a file in DATA
  int code;
  std::string shows;  // what the output or the error line holds, escaped ("" for nothing)
  bool json = false;
};

std::vector<ShownCase> Cases() {
  const std::string& dir = HostileShown;
  const std::string& path = HostileDataPathShown;
  return {
      {"list", Plain, {"list"}, 0, ""},
      {"summary", Plain, {"summary"}, 0, ""},
      {"status", Plain, {"status"}, 0, dir},
      {"status as JSON", Plain, {"status", "-f", "json"}, 0, "", true},
      {"a dry run", Plain, {"apply", "--ar", "give:Z", "-n", "--show-records"}, 0, dir},
      {"a write", Plain, {"apply", "--ar", "give:Z"}, 0, dir},
      // A path with control characters can be no DOS name.
      {"a write, --users", Plain, {"apply", "--ar", "give:Z", "--users", "@/USERS.DAT"}, 66, dir},
      {"a write as JSON", Plain, {"apply", "--ar", "give:Z", "-f", "json"}, 0, "", true},
      {"a write in place", Plain, {"apply", "--ar", "give:Z", "--in-place"}, 0, dir},
      {"a write that changes nothing", Plain, {"apply", "--ar", "give:"}, 0, dir},
      {"diff without a backup", Plain, {"diff"}, 66, dir},
      {"diff only in", LongerBackup, {"diff"}, 1, dir},
      {"diff only in, CSV", LongerBackup, {"diff", "-f", "csv"}, 1, dir},
      {"diff of a missing file", Plain, {"diff", "@/NONE.DAT"}, 66, dir},
      {"restore without a backup", Plain, {"restore", "--yes"}, 66, dir},
      {"log", Written, {"log"}, 0, dir},
      {"log as JSON", Written, {"log", "-f", "json"}, 0, "", true},
      {"log show", Written, {"log", "show", "1"}, 0, dir},
      {"undo, a dry run", Written, {"undo", "1", "-n"}, 0, dir},
      {"undo", Written, {"undo", "1", "--yes"}, 0, dir},
      {"undo of no entry", Written, {"undo", "9", "--yes"}, 65, dir},
      {"diff after a write", Written, {"diff"}, 1, ""},
      {"restore", Written, {"restore", "--yes"}, 0, dir},
      {"status after a write", Written, {"status"}, 0, dir},
      {"list, no user file", NoUsers, {"list"}, 66, dir},
      {"summary, no user file", NoUsers, {"summary"}, 66, dir},
      {"status, no user file", NoUsers, {"status"}, 66, dir},
      {"apply, no user file", NoUsers, {"apply", "--ar", "give:Z"}, 66, dir},
      {"apply, partial records", PartialUsers, {"apply", "--ar", "give:Z"}, 65, dir},
      {"list, partial records", PartialUsers, {"list"}, 65, dir},
      {"apply, a backup that is a directory",
       BackupIsDirectory,
       {"apply", "--ar", "give:Z"},
       73,
       dir},
      {"list, a hostile data path", HostileDataPath, {"list"}, 66, path},
      {"summary, a hostile data path", HostileDataPath, {"summary"}, 66, path},
      {"status, a hostile data path", HostileDataPath, {"status"}, 66, path},
      {"apply, a hostile data path", HostileDataPath, {"apply", "--ar", "give:Z"}, 66, path},
      {"restore, a hostile data path", HostileDataPath, {"restore", "--yes"}, 66, path},
      {"diff, a hostile data path", HostileDataPath, {"diff"}, 66, path},
  };
}

TEST(CliShownNamesTest, NoOutputOrErrorLineHoldsARawEscapeOrInvisibleCharacter) {
  for (const ShownCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    ASSERT_TRUE(MakeSampleBbs(bbs.dir, 3));
    c.setup(bbs);
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      if (arg.rfind("@/", 0) == 0) arg = bbs.Data(arg.substr(2));
    }
    if (std::find(args.begin(), args.end(), "--users") == args.end()) {
      args.insert(args.end(), {"--bbs", bbs.dir});
    }
    const CliResult r = RunCli("", args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(Harmful(r.out, c.json), "") << r.out;
    EXPECT_EQ(Harmful(r.err, false), "") << r.err;
    EXPECT_NE((r.out + r.err).find(c.shows), std::string::npos) << r.out << r.err;
    if (c.json) {
      EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
    }
  }
}

TEST(CliShownNamesTest, AUserFileNamedWithInvisibleCharactersIsShownEscaped) {
  // Only the user file's own name is hostile here: --users takes any name without control
  // characters, and its work file, backup and journal are named from it.
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
  const std::string name =
      "NODE\xe2\x80\xae"
      "1\xe2\x80\x8b.DAT";
  const std::string shown = "NODE\\u202e1\\u200b.DAT";
  std::filesystem::copy_file(dir / "DATA/USERS.DAT", dir / name);
  const std::vector<std::vector<std::string>> runs = {
      {"apply", "--ar", "give:Z"},
      {"apply", "--ar", "give:Y", "--in-place"},
      {"status"},
      {"log"},
      {"log", "show", "1"},
      {"undo", "2", "--yes"},
      {"restore", "--yes"},
      {"apply", "--ar", "give:", "-n"},
      {"undo", "1", "--yes", "--force"},
  };
  for (std::vector<std::string> args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    args.insert(args.end(), {"--users", dir / name});
    const CliResult r = RunCli("", args);
    EXPECT_TRUE(r.code == 0 || r.code == 1) << r.err;
    EXPECT_EQ(Harmful(r.out, false), "") << r.out;
    EXPECT_EQ(Harmful(r.err, false), "") << r.err;
    EXPECT_NE((r.out + r.err).find(shown), std::string::npos) << r.out << r.err;
  }
}

TEST(CliShownNamesTest, JsonKeepsTheNameExact) {
  Bbs bbs;
  ASSERT_TRUE(MakeSampleBbs(bbs.dir, 3));
  const CliResult r = RunCli("", {"apply", "--ar", "give:Z", "-n", "-f", "json", "--bbs", bbs.dir});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["users_file"], bbs.Data("USERS.DAT"));
}

TEST(CliShownNamesTest, UndoAsksWithTheJournalsTextsEscaped) {
  Bbs bbs;
  ASSERT_TRUE(MakeSampleBbs(bbs.dir, 3));
  Written(bbs);
  PtyOptions options;
  options.args = {"undo", "1", "--bbs", bbs.dir};
  PtySession s("", options);
  ASSERT_TRUE(s.WaitUntil([&] { return s.Output().find("[y/N]") != std::string::npos; }))
      << s.Output();
  s.Send("n\r");
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, 0);
  // The terminal's own line ends are \r\n.
  std::string output = s.Output();
  std::erase(output, '\r');
  EXPECT_EQ(Harmful(output, false), "") << output;
  EXPECT_NE(output.find("of \\u202e"), std::string::npos) << output;  // the entry's time
  EXPECT_NE(output.find(HostileShown), std::string::npos) << output;  // its how
}

TEST(CliShownNamesTest, AnUnusableTerminalTypeIsNamedEscaped) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
  PtyOptions options;
  options.term = "\x1b]0;owned\x07\xe2\x80\xae";
  PtySession s(dir.Path(), options);
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, 1);
  s.Pump(50);
  EXPECT_EQ(s.Output(), "talmera: cannot use the terminal type \"\\x1b]0;owned\\x07\\u202e\"\r\n");
}

}  // namespace
}  // namespace talmera
