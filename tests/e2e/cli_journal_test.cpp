// `talmera log`, `log show`, `diff` and `apply --dry-run --show-records` over real files: the
// journals written here by hand as other tools would write them, the differences checked
// against a comparison of the records' bytes made here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xxhash.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "cli_run.h"
#include "engine/journal_writer.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

using clitest::AcOf;
using clitest::ArOf;
using clitest::Record;
using clitest::RecordsOf;
using clitest::SettingsOf;
using Json = nlohmann::json;

// The position in this list is the key. Entry i here, entry i of SettingWords and element i of
// what SettingsOf returns speak of the same setting, so index 2 is hotkeys in all three.
// Reordering one alone would pair a name with another setting's value.
const std::vector<std::string> SettingFields = {"clear_screen", "fs_editor", "hotkeys", "mailbox",
                                                "screen_pause"};
// The first word stands for a true value from SettingsOf, the second for false; mailbox is the one
// setting that isn't on or off.
const std::vector<std::pair<std::string, std::string>> SettingWords = {
    {"on", "off"}, {"on", "off"}, {"on", "off"}, {"open", "closed"}, {"on", "off"}};

/// The digest as xxh128sum prints it.
std::string DigestOf(const std::string& bytes) {
  // The canonical form has a fixed byte order, so the hex is the same on every host. Printing the
  // hash struct's own integers byte by byte would depend on endianness.
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data(), bytes.size()));
  std::string hex;
  // Two hex digits and the terminating NUL that snprintf writes.
  char pair[3];
  for (const unsigned char byte : canonical.digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// Holds exactly the two members a journal entry keeps for a file's state, so a test can compare it
// whole with an entry's "before" or "after".
Json State(const std::string& bytes) {
  return Json{{"bytes", bytes.size()}, {"digest", DigestOf(bytes)}};
}

/// An entry as another tool would write it: the members `log` shows, and the states.
Json Entry(int id, const std::string& how, int changed, const Json& before, const Json& after,
           const Json& records = Json::array()) {
  // The id becomes the last digit of the day, so it has to be a single digit: id 6 gives
  // 2026-12-26. Larger ids also get later times, which keeps the two orders in step.
  return Json{{"id", id},
              {"time", "2026-12-2" + std::to_string(id) + "T10:00:00Z"},
              {"user", {{"login", "sysop"}, {"uid", 1000}}},
              {"how", how},
              {"records_changed", changed},
              {"users_file", "/bbs/DATA/USERS.DAT"},
              {"before", before},
              {"after", after},
              {"records", records}};
}
// The line that follows an entry once its write has finished. Tests leave it out to imitate a
// write that was interrupted.
std::string Done(int id) { return Json{{"done", id}}.dump(); }

// Each test gets a fresh fixture, and so its own directory with a 25-record user file and no
// journal. Tests may overwrite the files freely.
class CliJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a half-made
    // board.
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 25));
    users = dir.ReadFile("DATA/USERS.DAT");
  }
  CliResult Run(const std::vector<std::string>& args) const { return RunCli(dir.Path(), args); }
  // Ends each of the lines with a newline but adds the tail as it is, so a non-empty tail without
  // one becomes an unfinished last line.
  void WriteJournal(const std::vector<std::string>& lines, const std::string& tail = "") const {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    dir.WriteFile("DATA/USERS.JNL", text + tail);
  }

  TempDir dir;
  // The user file's bytes as they were before the test touched it. They stay the reference, and
  // the means to restore the file, after DATA/USERS.DAT is overwritten.
  std::string users;
};

TEST_F(CliJournalTest, LogListsTheEntriesNewestFirstWithTheirStates) {
  const Json other = State("something else");
  // Taken from the file actually in place, so an entry with this after-state matches what `log`
  // finds on the disk.
  const Json now = State(users);
  // 1 done by its line; 2 without it, but 3 found the state 2 left; 3 likewise by what 4
  // found; 4 lost its done line and 5 found 4's before-state; 5's after-state is not what 6
  // found; 6 left the user file as it is now.
  WriteJournal({Entry(1, "screens", 3, other, other).dump(), Done(1),
                Entry(2, "apply --ar give:V", 22, other, State("two")).dump(),
                Entry(3, "restore", 25, State("two"), State("three")).dump(), "not json at all",
                Entry(4, "undo 2", 4, State("three"), State("x")).dump(),
                Entry(5, "apply --hotkeys on", 1, State("three"), State("five")).dump(),
                Entry(6, "screens", 2, State("y"), now).dump()});
  // The unreadable line between entries 3 and 4 must not break the chain: 3 is still judged by the
  // before-state of 4, the next entry that can be read.
  const CliResult r = Run({"log"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID  TIME                  USER          CHANGED  STATE        HOW\n"
            " 6  2026-12-26T10:00:00Z  sysop (1000)        2  done         screens\n"
            " 5  2026-12-25T10:00:00Z  sysop (1000)        1  unknown      apply --hotkeys on\n"
            " 4  2026-12-24T10:00:00Z  sysop (1000)        4  not written  undo 2\n"
            " 3  2026-12-23T10:00:00Z  sysop (1000)       25  done         restore\n"
            " 2  2026-12-22T10:00:00Z  sysop (1000)       22  done         apply --ar give:V\n"
            " 1  2026-12-21T10:00:00Z  sysop (1000)        3  done         screens\n");
  // Lines are counted from 1 and done lines count too: entry 1, its done line, entry 2, entry 3,
  // then the bad line as the fifth.
  EXPECT_NE(r.err.find("USERS.JNL: line 5 was ignored: not JSON"), std::string::npos) << r.err;

  // The limit keeps the newest entries, here 6 and 5, and 5 is still "unknown" as in the full
  // list.
  const CliResult limited = Run({"log", "--limit", "2", "--format", "json"});
  ASSERT_EQ(limited.code, 0) << limited.err;
  const Json list = Json::parse(limited.out);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], 6);
  EXPECT_EQ(list[0]["state"], "done");
  EXPECT_EQ(list[1]["id"], 5);
  EXPECT_EQ(list[1]["state"], "unknown");
  EXPECT_EQ(list[1]["user"]["login"], "sysop");
  EXPECT_EQ(list[1]["records_changed"], 1);
}

// There is no later entry whose before-state could settle the question, so the file's present
// bytes do: equal to the after-state is done, equal to the before-state is not written, equal to
// neither is unknown.
TEST_F(CliJournalTest, TheLastEntryWithoutItsDoneLineIsJudgedByTheUserFile) {
  const struct {
    Json before;
    Json after;
    const char* state;
  } cases[] = {
      {State("old"), State(users), "done"},
      {State(users), State("new"), "not written"},
      {State("old"), State("new"), "unknown"},
  };
  for (const auto& c : cases) {
    // Replaces the journal of the previous case, so the entry is the only one, and it has no done
    // line.
    WriteJournal({Entry(1, "screens", 1, c.before, c.after).dump()});
    const CliResult r = Run({"log", "--format", "json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)[0]["state"], c.state);
  }
}

TEST_F(CliJournalTest, ATornLastLineIsReportedAndLeftOut) {
  // The tail breaks off inside a string and has no newline, as if the write of entry 2 had been
  // cut short. Entry 1 must still be listed and the exit code stay 0, with the loss told on stderr
  // only.
  WriteJournal({Entry(1, "screens", 1, State("a"), State("b")).dump(), Done(1)},
               R"({"id": 2, "time": "2026-12)");
  const CliResult r = Run({"log", "--format", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const Json list = Json::parse(r.out);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], 1);
  EXPECT_NE(r.err.find("USERS.JNL: the last line is torn"), std::string::npos) << r.err;
}

// A missing journal counts as an empty list, not as an error, and reading must not create the
// file.
TEST_F(CliJournalTest, NoJournalIsNoWriteOnRecord) {
  const CliResult r = Run({"log", "--format", "json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out), Json::array());
  EXPECT_FALSE(dir.Exists("DATA/USERS.JNL"));
}

// A record's hex is its nine flag bytes, offsets 370 to 378. In "000800000000004000" the second
// byte, 371, is 08 for hotkeys, and the eighth, 377, is 40 for AR flag V: V is 22 places after @,
// so byte 375 + 22 / 8 and bit 22 % 8 = 6.
TEST_F(CliJournalTest, LogShowGivesOneEntryWithItsRecordsInListsWords) {
  // Record 3: AR flag V given, hotkeys (371 0x08) on; record 12: AC flag A (370 0x10) taken.
  const Json records = Json::array({
      {{"record", 3}, {"before", "000000000000000000"}, {"after", "000800000000004000"}},
      {{"record", 12}, {"before", "100000000000000000"}, {"after", "000000000000000000"}},
  });
  Json entry = Entry(7, "apply --ar give:V --hotkeys on", 2, State("a"), State(users), records);
  entry["changes"] = {{"words", {"AR Flag Settings: ----V"}},
                      {"options", "--ar give:V --hotkeys on"}};
  entry["backup"] = "/bbs/DATA/USERS.DA!";
  WriteJournal({entry.dump(), Done(7)});

  const CliResult r = Run({"log", "show", "7"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Entry:              7\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("As options:         --ar give:V --hotkeys on\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Backup:             /bbs/DATA/USERS.DA!\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("State:              done\n"), std::string::npos) << r.out;
  // AR is drawn as 27 places from @ to Z, with V at index 22. Parts that didn't change are left
  // out: record 12 shows no AR and no setting.
  EXPECT_NE(
      r.out.find(
          " 3  AR --------------------------- -> ----------------------V----  hotkeys off -> on\n"
          "12  AC -A--------/---- -> ----------/----\n"),
      std::string::npos)
      << r.out;

  const CliResult json = Run({"log", "show", "7", "--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const Json shown = Json::parse(json.out);
  EXPECT_EQ(shown["state"], "done");
  // "records" returns the journal's hex untouched, while "changed" holds the same records decoded
  // into flags and words, in the same order.
  EXPECT_EQ(shown["records"], records);
  EXPECT_EQ(shown["changed"][0]["ar"], (Json{{"before", ""}, {"after", "V"}}));
  EXPECT_EQ(shown["changed"][0]["settings"]["hotkeys"], (Json{{"before", "off"}, {"after", "on"}}));
  EXPECT_EQ(shown["changed"][1]["ac"], (Json{{"before", "A"}, {"after", ""}}));

  // The command line is well formed here, so the exit code is 65 for the data and not 64 for
  // usage.
  const CliResult missing = Run({"log", "show", "8"});
  EXPECT_EQ(missing.code, 65);
  EXPECT_NE(missing.err.find("USERS.JNL: no entry 8"), std::string::npos) << missing.err;
}

// All of these are usage errors with exit code 64. No journal exists in this test, so `log show 1`
// with a wrong option has to be refused for the option, not for the missing entry.
TEST_F(CliJournalTest, LogsWordsThatAreNotForIt) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"log", "show"}, "log show needs the id of one entry"},
      {{"log", "show", "x"}, "\"x\" is not an entry's id"},
      {{"log", "list"}, "unexpected argument \"list\""},
      {{"log", "--limit", "-1"}, "--limit: \"-1\" is not a count"},
      {{"log", "--format", "text"}, "\"text\" is not table or json"},
      {{"log", "show", "1", "--format", "table"}, "\"table\" is not text or json"},
      {{"log", "show", "1", "--limit", "3"}, "--limit is not an option of log show"},
      {{"diff", "a", "b", "c"}, "at most two files to compare"},
      {{"apply", "--hotkeys", "on", "--show-records"}, "give --dry-run too"},
  };
  for (const auto& c : cases) {
    const CliResult r = Run(c.args);
    // The second word labels a failure, so each case needs at least two arguments.
    EXPECT_EQ(r.code, 64) << c.args[1];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(CliJournalTest, AnEntryThePassWritesIsJudgedByTheFileItLeft) {
  // A write as the pass makes it: each record read and written, then the entry on the disk;
  // the done line never comes (a crash after the entry).
  std::vector<Record> records = RecordsOf(users);
  JournalDraft draft;
  std::string after;
  PendingChanges pending;
  // 1 stands for on; the entry's options below read "--hotkeys on".
  pending.hotKeys = 1;
  // Every record goes into the draft, changed or not, because the entry counts the records read
  // and digests the whole file. The changed bytes are gathered in `after` and not yet written to
  // the user file.
  for (std::size_t n = 0; n < records.size(); ++n) {
    const Record changed = reference::Changed(records[n], pending);
    draft.Add(static_cast<int64_t>(n), records[n], changed);
    after.append(changed.begin(), changed.end());
  }
  JournalContext context;
  context.how = "screens";
  context.changes = pending;
  const int usersFd = ::open((dir / "DATA/USERS.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(usersFd, 0);
  // The entry is put in the journal while USERS.DAT still has its old bytes. That order lets the
  // first check below find "not written".
  auto write = BeginJournalEntry(dir / "DATA/USERS.JNL", usersFd,
                                 MakeJournalEntry(draft, context, dir / "DATA/USERS.DAT"));
  ::close(usersFd);
  ASSERT_TRUE(std::holds_alternative<JournalEntryWrite>(write));
  // Runs the tool anew on each call, so the state is judged by the user file as it is at that
  // moment. EXPECT is used because GoogleTest's ASSERT macros can't be used in a function that
  // returns a value.
  const auto state = [&] {
    const CliResult r = Run({"log", "--format", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    return Json::parse(r.out)[0]["state"].get<std::string>();
  };
  EXPECT_EQ(state(), "not written") << "the user file is as it was";
  // Puts the new bytes in place without touching the journal, so the change from "not written" to
  // "done" can come only from the user file.
  dir.WriteFile("DATA/USERS.DAT", after);
  EXPECT_EQ(state(), "done") << "the user file is as the entry left it";

  const CliResult shown = Run({"log", "show", "1", "--format", "json"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  const Json entry = Json::parse(shown.out);
  EXPECT_EQ(entry["changes"]["options"], "--hotkeys on");
  EXPECT_EQ(entry["records_read"], records.size());
  EXPECT_EQ(entry["after"]["digest"], DigestOf(after));
  EXPECT_EQ(entry["before"]["digest"], DigestOf(users));
  // Every record whose hotkeys were off is listed, and only those.
  std::size_t off = 0;
  // Index 2 is hotkeys. `records` still holds the old bytes, so this counts the records that
  // turning hotkeys on really alters.
  for (const Record& r : records) off += SettingsOf(r)[2] ? 0 : 1;
  EXPECT_EQ(entry["records"].size(), off);
  EXPECT_EQ(entry["records_changed"], off);
}

/// What differs between two records, in the words diff's JSON uses, made from the bytes.
Json ExpectedDifference(std::size_t n, const Record* a, const Record* b, const std::string& nameA,
                        const std::string& nameB) {
  // A null pointer means that side's file ends before record n. The result then has just the
  // number and the name of the file that does have the record.
  Json json{{"record", n}};
  if (a == nullptr || b == nullptr) {
    json["only_in"] = a == nullptr ? nameB : nameA;
    return json;
  }
  // "ar" and "ac" appear only when they differ, but "settings", "other_bytes_differ" and "only_in"
  // are present for any record both files have, even if empty, false or null.
  if (ArOf(*a) != ArOf(*b)) json["ar"] = {{"before", ArOf(*a)}, {"after", ArOf(*b)}};
  if (AcOf(*a) != AcOf(*b)) json["ac"] = {{"before", AcOf(*a)}, {"after", AcOf(*b)}};
  Json settings = Json::object();
  const auto sa = SettingsOf(*a);
  const auto sb = SettingsOf(*b);
  for (std::size_t i = 0; i < sa.size(); ++i) {
    const auto word = [&](bool on) { return on ? SettingWords[i].first : SettingWords[i].second; };
    if (sa[i] != sb[i])
      settings[SettingFields[i]] = {{"before", word(sa[i])}, {"after", word(sb[i])}};
  }
  json["settings"] = settings;
  bool other = false;
  // Leaves out the flag bytes, 370 to 378, which are compared as flags and settings above. A
  // change at 373 alone gives false; one at 20 or 1000 gives true.
  for (std::size_t i = 0; i < a->size(); ++i)
    other = other || ((i < 370 || i > 378) && (*a)[i] != (*b)[i]);
  json["other_bytes_differ"] = other;
  json["only_in"] = nullptr;
  return json;
}

// The pass reads, changes and writes its records in blocks: files that end just before, at
// and just after a block's end (and one record past two) are written whole, and the entry's
// states are the digests of the files before and after.
TEST_F(CliJournalTest, ThePassesEntryHasTheDigestsOfTheFilesAtEveryBlockEnd) {
  // A block holds 167 records, and 335 is 2 * 167 + 1. If the block size changes, these counts
  // must follow, or the test would pass without reaching a block's edge.
  for (const int records : {166, 167, 168, 335}) {
    SCOPED_TRACE(records);
    // A new directory for each count means a new journal, so the entry to look up is always number
    // 1.
    TempDir bbs;
    ASSERT_TRUE(MakeSampleBbs(bbs.Path(), records));
    const std::string before = bbs.ReadFile("DATA/USERS.DAT");
    const CliResult apply =
        RunCli(bbs.Path(), {"apply", "--hotkeys", "on", "--mailbox", "closed", "--no-backup"});
    ASSERT_EQ(apply.code, 0) << apply.err;
    const std::string after = bbs.ReadFile("DATA/USERS.DAT");
    ASSERT_EQ(after.size(), before.size());
    // The same changes as the options given to apply: 1 is on, and 2 is the second word, closed
    // for the mailbox.
    PendingChanges pending;
    pending.hotKeys = 1;
    pending.mailbox = 2;
    const std::vector<uint8_t> expected = reference::RewrittenFile(
        std::vector<uint8_t>(before.begin(), before.end()), pending, false);
    // Compared as a bool so that a mismatch doesn't print both files, which reach about half a
    // megabyte at 335 records.
    EXPECT_TRUE(after == std::string(expected.begin(), expected.end()))
        << "the file differs from the rules' result";
    const CliResult shown = RunCli(bbs.Path(), {"log", "show", "1", "--format", "json"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    const Json entry = Json::parse(shown.out);
    EXPECT_EQ(entry["records_read"], records);
    EXPECT_EQ(entry["before"], State(before));
    EXPECT_EQ(entry["after"], State(after));
  }
}

// Bits are flipped with XOR, so each edited record differs whatever the sample held; which side is
// on or off is worked out by ExpectedDifference from the bytes.
TEST_F(CliJournalTest, DiffAgreesWithAComparisonOfTheBytes) {
  std::vector<Record> before = RecordsOf(users);
  std::vector<Record> after = before;
  after[0][375] ^= 0x02;   // AR A
  after[4][370] ^= 0x10;   // AC A
  after[4][373] ^= 0x80;   // clear screen
  after[9][372] ^= 0x08;   // mailbox
  after[13][20] ^= 0xFF;   // a byte outside the flags
  // 0x28 is 0x08 for hotkeys and 0x20 for screen pause, two settings in one byte that must be
  // reported separately.
  after[17][371] ^= 0x28;  // hotkeys and screen pause
  after[17][1000] ^= 0x01;
  // Becomes record 25. Records are matched by position, so it counts as extra although its bytes
  // equal those of record 2.
  after.push_back(before[2]);  // a record only the user file has
  const auto join = [](const std::vector<Record>& records) {
    std::string file;
    for (const Record& r : records) file.append(r.begin(), r.end());
    return file;
  };
  // Without file names, diff takes the backup USERS.DA! as the before side and USERS.DAT as the
  // after side.
  dir.WriteFile("DATA/USERS.DA!", join(before));
  dir.WriteFile("DATA/USERS.DAT", join(after));
  const std::string nameA = dir / "DATA/USERS.DA!";
  const std::string nameB = dir / "DATA/USERS.DAT";

  Json expected = Json::array();
  for (std::size_t n = 0; n < after.size(); ++n) {
    const Record* a = n < before.size() ? &before[n] : nullptr;
    if (a != nullptr && *a == after[n]) continue;
    expected.push_back(ExpectedDifference(n, a, &after[n], nameA, nameB));
  }
  // Records 0, 4, 9, 13, 17 and 25. This guards against the expectation itself coming out empty or
  // short.
  ASSERT_EQ(expected.size(), 6u);

  // Exit code 1 means that differences were found, not that the command failed.
  const CliResult json = Run({"diff", "--format", "json"});
  ASSERT_EQ(json.code, 1) << json.err;
  Json got = Json::parse(json.out);
  // ExpectedDifference doesn't work this member out, so it is dropped before comparing. Erasing a
  // key that an element lacks does nothing.
  for (Json& element : got) element.erase("other_flag_bits_differ");
  EXPECT_EQ(got, expected);

  const CliResult table = Run({"diff"});
  EXPECT_EQ(table.code, 1);
  EXPECT_NE(table.out.find(" 0  AR @"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("13  other bytes differ\n"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("25  only in " + nameB + "\n"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("  clear_screen "), std::string::npos) << table.out;

  const CliResult csv = Run({"diff", "--format", "csv"});
  EXPECT_EQ(csv.code, 1);
  const auto rows = clitest::CsvRows(csv.out);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"record", "what", "before", "after"}));
  // CSV gives each difference its own row, so record 17 has three. Other bytes have no values to
  // show, and a record in one file only puts the file's path in the "after" column.
  EXPECT_NE(csv.out.find("\n17,hotkeys,"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("\n17,screen_pause,"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("\n17,other_bytes,,\n"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("\n25,only_in,,\"" + nameB + "\"\n"), std::string::npos) << csv.out;
}

TEST_F(CliJournalTest, DiffOfTheSameRecordsSaysNothingAndExitsZero) {
  dir.WriteFile("DATA/USERS.DA!", users);
  const CliResult r = Run({"diff"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(CliJournalTest, DiffOfNamedFilesNeedsNoBbs) {
  TempDir other;
  other.WriteFile("a.dat", users);
  // Keeps 24 whole records of 1567 bytes, numbered 0 to 23, so record 24 is left in a.dat alone.
  other.WriteFile("b.dat", users.substr(0, 1567 * 24));
  const CliResult r = RunCli(other.Path(), {"diff", "--format", "json", "a.dat", "b.dat"});
  ASSERT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(Json::parse(r.out), Json::array({{{"record", 24}, {"only_in", other / "a.dat"}}}));
  // One file named: against the user file.
  const CliResult one = RunCli(other.Path(), {"diff", "a.dat", "--bbs", dir.Path()});
  // a.dat is a copy of the user file in the fixture's directory, so there is nothing to report.
  EXPECT_EQ(one.code, 0) << one.err;
}

TEST_F(CliJournalTest, DiffFailsAsTheOtherCommandsDo) {
  const CliResult missing = Run({"diff"});
  EXPECT_EQ(missing.code, 66);
  EXPECT_NE(missing.err.find("USERS.DA!: No such file or directory"), std::string::npos)
      << missing.err;
  // 100 bytes is less than one record of 1567. The file exists, so this is bad data, 65, and not a
  // missing input, 66, and nothing is printed before the failure.
  dir.WriteFile("DATA/USERS.DA!", users.substr(0, 100));
  const CliResult partial = Run({"diff"});
  EXPECT_EQ(partial.code, 65);
  EXPECT_EQ(partial.out, "");
}

TEST_F(CliJournalTest, ShowRecordsListsWhatTheApplyThenChanges) {
  // Shared by the dry runs and the real apply, so that all of them describe the same change.
  const std::vector<std::string> changes = {"--ar",   "exactly:AV", "--mailbox",
                                            "closed", "--records",  "3-20"};
  std::vector<std::string> dry = {"apply", "--dry-run", "--show-records", "--format", "json"};
  dry.insert(dry.end(), changes.begin(), changes.end());
  const CliResult shown = Run(dry);
  ASSERT_EQ(shown.code, 0) << shown.err;
  const Json report = Json::parse(shown.out);
  EXPECT_EQ(report["records"].size(), report["records_changed"]);
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), users) << "a dry run writes nothing";

  std::vector<std::string> apply = {"apply"};
  apply.insert(apply.end(), changes.begin(), changes.end());
  ASSERT_EQ(Run(apply).code, 0);
  // The apply ran without --no-backup, so USERS.DA! now holds the old bytes and a plain diff shows
  // exactly what the apply changed.
  const CliResult diff = Run({"diff", "--format", "json"});
  ASSERT_EQ(diff.code, 1) << diff.err;
  EXPECT_EQ(report["records"], Json::parse(diff.out));
  const CliResult diffText = Run({"diff"});

  // The text lines are diff's lines.
  std::vector<std::string> dryText = {"apply", "--dry-run", "--show-records", "--bbs", dir.Path()};
  dryText.insert(dryText.end(), changes.begin(), changes.end());
  // Puts the old bytes back so the second dry run starts where the apply did. The diff's text had
  // to be taken before this, while the files still differed.
  dir.WriteFile("DATA/USERS.DAT", users);
  const CliResult text = Run(dryText);
  ASSERT_EQ(text.code, 0) << text.err;
  // 31 is the length of the searched text, 29 characters and two newlines, so what remains is the
  // record lines alone.
  const std::string lines =
      text.out.substr(text.out.find("Dry run: nothing was written.\n\n") + 31);
  // Without this, two empty texts would pass as equal.
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(lines, diffText.out);
}

}  // namespace
}  // namespace talmera
