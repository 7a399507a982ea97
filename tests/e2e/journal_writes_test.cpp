// The journal as the writes leave it, and `talmera undo`: the screens' W and apply on record
// with the right counts, an undo that keeps a later change and the bytes a third writer put
// in the same records, the undo of an undo, restore as an exchange that an undo takes back,
// a write that changes nothing, a torn last line and a journal on a full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "cli_run.h"
#include "menu_flow.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "small_disk.h"
#include "temp_dir.h"

namespace talmera {
namespace {

using Json = nlohmann::json;
using reference::RecordBytes;

constexpr std::size_t FlagOffset = 370;
constexpr std::size_t FlagCount = 9;

class CliUndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 25));
    original = dir.ReadFile("DATA/USERS.DAT");
  }
  CliResult Run(const std::vector<std::string>& args) const { return RunCli(dir.Path(), args); }
  Json Log() const {
    const CliResult r = Run({"log", "--format", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    return Json::parse(r.out);
  }
  Json Entry(int id) const {
    const CliResult r = Run({"log", "show", std::to_string(id), "--format", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    return Json::parse(r.out);
  }
  /// What `args` make of `file`, written by the program in a directory of its own.
  static std::string AppliedTo(const std::string& file, std::vector<std::string> args) {
    TempDir scratch;
    scratch.WriteFile("X.DAT", file);
    args.insert(args.begin(), {"apply", "--users", "X.DAT"});
    args.push_back("--no-backup");
    EXPECT_EQ(RunCli(scratch.Path(), args).code, 0);
    return scratch.ReadFile("X.DAT");
  }
  /// The records in which two files of the same size differ.
  static std::set<int> Differing(const std::string& a, const std::string& b) {
    std::set<int> records;
    for (std::size_t n = 0; n * RecordBytes < a.size(); ++n) {
      if (a.compare(n * RecordBytes, RecordBytes, b, n * RecordBytes, RecordBytes) != 0) {
        records.insert(static_cast<int>(n));
      }
    }
    return records;
  }
  static std::string RecordOf(const std::string& file, int n) {
    return file.substr(static_cast<std::size_t>(n) * RecordBytes, RecordBytes);
  }

  TempDir dir;
  std::string original;
};

TEST_F(CliUndoTest, AnUndoKeepsLaterChangesAndWhatAThirdWriterPutThere) {
  // The screens' W: hot keys for every user but the sysop, no backup.
  {
    PtySession s(dir.Path());
    ASSERT_TRUE(flow::ToMenu(s, "x"));
    ASSERT_TRUE(flow::ChooseSwitch(s, 'H', '1'));
    ASSERT_TRUE(flow::WriteToBackupQuestion(s, 'n', 'W'));
    s.Send("n");
    ASSERT_TRUE(s.WaitForText("TALMERA MAIN MENU")) << s.ScreenDump();
  }
  const std::string afterScreens = dir.ReadFile("DATA/USERS.DAT");
  const CliResult applied = Run({"apply", "--ar", "give:V"});
  ASSERT_EQ(applied.code, 0) << applied.err;
  const std::string afterApply = dir.ReadFile("DATA/USERS.DAT");

  const Json log = Log();
  ASSERT_EQ(log.size(), 2u) << log.dump();
  EXPECT_EQ(log[0]["how"], "apply --ar give:V");
  EXPECT_EQ(log[0]["records_changed"], Differing(afterScreens, afterApply).size());
  EXPECT_EQ(log[1]["how"], "screens");
  EXPECT_EQ(log[1]["records_changed"], Differing(original, afterScreens).size());
  for (const Json& entry : log) EXPECT_EQ(entry["state"], "done");
  EXPECT_EQ(Entry(2)["backup"], dir / "DATA/USERS.DA!");
  EXPECT_TRUE(Entry(1)["backup"].is_null());

  // A third program changes the entry's bits in two of its records, and another byte.
  const Json screens = Entry(1);
  ASSERT_GE(screens["records"].size(), 4u);
  std::string third = afterApply;
  std::set<int> conflicts;
  for (const int pick : {1, 3}) {
    const Json& record = screens["records"][pick];
    const int n = record["record"];
    conflicts.insert(n);
    const std::string before = record["before"];
    const std::string after = record["after"];
    for (std::size_t i = 0; i < FlagCount; ++i) {
      const int mask = std::stoi(before.substr(2 * i, 2), nullptr, 16) ^
                       std::stoi(after.substr(2 * i, 2), nullptr, 16);
      third[n * RecordBytes + FlagOffset + i] =
          static_cast<char>(third[n * RecordBytes + FlagOffset + i] ^ mask);
    }
    third[n * RecordBytes + 10] = 'Z';
  }
  dir.WriteFile("DATA/USERS.DAT", third);

  const CliResult undone = Run({"undo", "1", "--yes", "--format", "json"});
  ASSERT_EQ(undone.code, 0) << undone.err;
  const Json report = Json::parse(undone.out);
  std::set<int> listed;
  for (const Json& conflict : report["conflicts"]) listed.insert(conflict["record"].get<int>());
  EXPECT_EQ(listed, conflicts);
  EXPECT_EQ(report["records_undone"], screens["records"].size() - conflicts.size());

  // Elsewhere the screens' change is gone and the apply's stays; the conflicts keep their bytes.
  const std::string now = dir.ReadFile("DATA/USERS.DAT");
  const std::string applyAlone = AppliedTo(original, {"--ar", "give:V"});
  for (int n = 0; n < 25; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(RecordOf(now, n), RecordOf(conflicts.count(n) ? third : applyAlone, n));
  }

  // The undo is on record too, and undoing it gives the screens' change back.
  EXPECT_EQ(Log()[0]["how"], "undo 1");
  const CliResult again = Run({"undo", "3", "--yes"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == third);
}

TEST_F(CliUndoTest, AnUndoNamesTheUserFileItReplaced) {
  TempDir scratch;
  scratch.WriteFile("X.DAT", original);
  ASSERT_EQ(RunCli(scratch.Path(), {"apply", "--users", "X.DAT", "--ar", "give:V"}).code, 0);
  const CliResult r =
      RunCli(scratch.Path(), {"undo", "1", "--users", "X.DAT", "--yes", "--format", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["outcome"], "X.DAT replaced");
  EXPECT_TRUE(scratch.ReadFile("X.DAT") == original);
}

// On a terminal both ask first and say what they are about to do: undo the entry's time, how
// it was made and the counts; restore both files' records and times and the records that
// differ.
TEST_F(CliUndoTest, OnATerminalUndoAndRestoreSayWhatTheyWouldDo) {
  ASSERT_EQ(Run({"apply", "--hotkeys", "on"}).code, 0);
  const std::string time = Entry(1)["time"];
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> says;
    std::string question;
  };
  const std::vector<Case> cases = {
      {{"undo", "1"},
       {"Undoing entry 1 of " + time, "apply --hotkeys on", "records to undo, 0 conflicts"},
       "Undo entry 1 in USERS.DAT? [y/N]"},
      {{"restore"},
       {"USERS.DAT: 25 records, modified ", "USERS.DA!: 25 records, modified ", "records differ."},
       "Replace USERS.DAT (25 records) with USERS.DA! (25 records)? [y/N]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const std::string before = dir.ReadFile("DATA/USERS.DAT");
    PtyOptions options;
    options.args = c.args;
    PtySession s(dir.Path(), options);
    ASSERT_TRUE(s.WaitForText(c.question)) << s.ScreenDump();
    for (const std::string& line : c.says)
      EXPECT_TRUE(s.WaitForText(line)) << line << "\n" << s.ScreenDump();
    s.Send("n\r");
    const auto end = s.WaitForExit();
    ASSERT_TRUE(end.has_value()) << s.ScreenDump();
    EXPECT_EQ(end->code, 0);
    EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == before);
  }
}

TEST_F(CliUndoTest, RefusalsAndANoTerminal) {
  ASSERT_EQ(Run({"apply", "--hotkeys", "on", "--no-backup"}).code, 0);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"undo", "9", "--yes"}, 65, "no entry 9"},
      {{"undo", "1"}, 64, "pass --yes"},
      {{"undo"}, 64, "the id of one journal entry"},
      {{"undo", "x", "--yes"}, 64, "not an entry's id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "none");
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // Records added since: they may have moved.
  dir.WriteFile("DATA/USERS.DAT", dir.ReadFile("DATA/USERS.DAT") + RecordOf(original, 3));
  const CliResult moved = Run({"undo", "1", "--yes"});
  EXPECT_EQ(moved.code, 65);
  EXPECT_NE(moved.err.find("give --force"), std::string::npos) << moved.err;
  EXPECT_EQ(Run({"undo", "1", "--yes", "--force"}).code, 0);
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == original + RecordOf(original, 3));
}

TEST_F(CliUndoTest, RestoreExchangesTheFilesAndItsUndoRestoresBack) {
  ASSERT_EQ(Run({"apply", "--mailbox", "closed", "--include-sysop"}).code, 0);
  const std::string written = dir.ReadFile("DATA/USERS.DAT");
  const CliResult restored = Run({"restore", "--yes"});
  ASSERT_EQ(restored.code, 0) << restored.err;
  ASSERT_TRUE(dir.ReadFile("DATA/USERS.DAT") == original);
  ASSERT_TRUE(dir.ReadFile("DATA/USERS.DA!") == written);
  const Json entry = Entry(2);
  EXPECT_EQ(entry["how"], "restore");
  EXPECT_EQ(entry["records_changed"], Differing(original, written).size());

  const CliResult back = Run({"undo", "2", "--yes"});
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == written);
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DA!") == original);
  EXPECT_EQ(Log()[0]["how"], "undo 2");

  // Once USERS.DA! is another file, there is nothing to restore back.
  dir.WriteFile("DATA/USERS.DA!", AppliedTo(original, {"--hotkeys", "on"}));
  const CliResult refused = Run({"undo", "2", "--yes"});
  EXPECT_EQ(refused.code, 65);
  EXPECT_NE(refused.err.find("no longer the file"), std::string::npos) << refused.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == written);
}

// A USERS.DAT that is a symbolic link keeps its name, so the files cannot exchange names: the
// backup is copied over the file the link leads to, as a pass replaces it, and restore says
// that the replaced file was not kept. That restore cannot be undone by restoring back.
TEST_F(CliUndoTest, ARestoreThroughALinkCopiesAndSaysTheReplacedFileIsGone) {
  std::filesystem::rename(dir / "DATA/USERS.DAT", dir / "DATA/REAL.DAT");
  std::filesystem::create_symlink("REAL.DAT", dir / "DATA/USERS.DAT");
  ASSERT_EQ(Run({"apply", "--hotkeys", "on"}).code, 0);
  const CliResult r = Run({"restore", "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("The replaced file was not kept"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "DATA/USERS.DAT"));
  EXPECT_TRUE(dir.ReadFile("DATA/REAL.DAT") == original);
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DA!") == original);
  EXPECT_EQ(Entry(2)["how"], "restore");
  EXPECT_EQ(Log()[0]["state"], "done");
  EXPECT_EQ(Run({"undo", "2", "--yes"}).code, 65);
  EXPECT_TRUE(dir.ReadFile("DATA/REAL.DAT") == original);
}

TEST_F(CliUndoTest, AWriteThatChangesNothingReplacesNothingAndMakesNoBackup) {
  dir.WriteFile("DATA/USERS.DA!", original.substr(0, 3 * RecordBytes));
  // The files as they were (the directory's own time aside: the work file came and went).
  const auto before = clitest::DirectoryState(dir.Path(), false);
  for (const std::string format : {"text", "json"}) {
    const CliResult r = Run({"apply", "--ar", "give:", "--format", format});
    ASSERT_EQ(r.code, 0) << r.err;
    if (format == "json") {
      EXPECT_EQ(Json::parse(r.out)["outcome"], "unchanged");
    } else {
      EXPECT_NE(r.out.find("No record would change; USERS.DAT was left as it is."),
                std::string::npos)
          << r.out;
    }
    EXPECT_EQ(clitest::DirectoryState(dir.Path(), false), before) << "a file changed";
  }
}

TEST_F(CliUndoTest, ATornLastLineIsCutOffAndTheNextEntryIsWhole) {
  ASSERT_EQ(Run({"apply", "--hotkeys", "on", "--no-backup"}).code, 0);
  {
    std::ofstream journal(dir / "DATA/USERS.JNL", std::ios::app | std::ios::binary);
    journal << R"({"id":2,"time":"2026-12-24T)";
  }
  ASSERT_EQ(Run({"apply", "--hotkeys", "off", "--no-backup"}).code, 0);
  const std::string text = dir.ReadFile("DATA/USERS.JNL");
  EXPECT_EQ(text.find("2026-12-24T\""), std::string::npos);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u) << text;
  for (const std::string& line : lines) EXPECT_TRUE(Json::accept(line)) << line;
  EXPECT_EQ(Json::parse(lines[3]), Json({{"done", 2}}));
  const CliResult log = Run({"log"});
  EXPECT_EQ(log.code, 0);
  EXPECT_EQ(log.err, "");
}

// The screens' W meets a journal it cannot write: the open failure's form, nothing replaced,
// and back to the menu with the changes still pending.
TEST_F(CliUndoTest, TheScreensSayWhenTheJournalCannotBeWritten) {
  std::filesystem::create_directory(dir / "DATA/USERS.JNL");
  PtySession s(dir.Path());
  ASSERT_TRUE(flow::ToMenu(s, "x"));
  ASSERT_TRUE(flow::ChooseSwitch(s, 'H', '1'));
  ASSERT_TRUE(flow::WriteToBackupQuestion(s, 'n', 'W'));
  s.Send("n");
  ASSERT_TRUE(s.WaitForText("Press a key.")) << s.ScreenDump();
  for (const char* line : {"Error occured while opening USERS.DAT or USERS.NEW files",
                           "USERS.JNL: Is a directory", "USERS.DAT was NOT replaced."}) {
    EXPECT_TRUE(s.WaitForText(line)) << line << "\n" << s.ScreenDump();
  }
  s.Send(" ");
  ASSERT_TRUE(s.WaitForText("TALMERA MAIN MENU")) << s.ScreenDump();
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == original);
  EXPECT_EQ(dir.List("DATA"), (std::vector<std::string>{"USERS.DAT", "USERS.JNL"}));
}

TEST_F(CliUndoTest, AJournalWithoutRoomLeavesTheUserFileAsItWas) {
  std::filesystem::remove(dir / "DATA/USERS.DAT");
  SmallDisk disk(dir / "DATA", "1m");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  dir.WriteFile("DATA/USERS.DAT", original);
  // The disk filled, then room made for the work file alone (whole pages).
  {
    std::ofstream filler(dir / "DATA/FILLER", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  const auto filled = std::filesystem::file_size(dir / "DATA/FILLER");
  const std::uintmax_t pages = (original.size() + 4095) / 4096;
  std::filesystem::resize_file(dir / "DATA/FILLER", filled - std::min(filled, pages * 4096));

  const CliResult r = Run({"apply", "--hotkeys", "on", "--no-backup"});
  EXPECT_EQ(r.code, 74) << r.err;
  EXPECT_NE(r.err.find("USERS.JNL: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("USERS.DAT was not replaced"), std::string::npos) << r.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == original);
  EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
}

}  // namespace
}  // namespace talmera
