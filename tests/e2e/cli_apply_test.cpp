// `talmera apply` over real files: every kind of change and filter, as a dry run that touches
// nothing and as a write whose bytes the reference model gives; its words, its JSON, its
// backup, its progress bar, and agreement with the screens' W.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "cli_run.h"
#include "menu_flow.h"
#include "pass_throttle.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

using clitest::AcOf;
using clitest::ArOf;
using clitest::Record;

using Keep = std::function<bool(std::size_t, const Record&)>;

bool Has(const std::string& flags, char key) { return flags.find(key) != std::string::npos; }

// Slot 0 is '@', 1 is 'A' and 26 is 'Z', so keys must be '@' or upper-case letters even where the
// option text is lower case: "give:ab" pairs with "AB" here. Flags already marked stay marked,
// since nothing is cleared first.
void SelectAr(PendingChanges& p, FlagMode mode, std::string_view keys) {
  p.arMode = mode;
  for (const char key : keys) p.arSelected[static_cast<std::size_t>(key - '@')] = 1;
}

// A flag's slot is its position in AcKeysStored, so each key must occur there exactly as stored;
// one that doesn't would make find return npos and index far outside the array. An empty list
// marks nothing, which with mode 3 means that a user ends up with no AC flags.
void SelectAc(PendingChanges& p, FlagMode mode, std::string_view keys) {
  p.acMode = mode;
  for (const char key : keys) p.acSelected[clitest::AcKeysStored.find(key)] = 1;
}

/// One apply: its options, the changes they stand for, and the records they change.
struct ApplyCase {
  // Shown by SCOPED_TRACE when an expectation fails inside the loop over the cases.
  std::string name;
  // Only the changes and filters. The tests add "apply" and --dry-run or --no-backup themselves.
  std::vector<std::string> options;
  // Puts the same changes into a PendingChanges by hand, so the expected bytes don't depend on how
  // the program reads its options. It has to be kept in step with the options.
  std::function<void(PendingChanges&)> compose;
  // Says whether a record is to be changed, from its number and its contents. It stands for the
  // filters and for the sysop rule together, so a case without --include-sysop must turn record 1
  // away itself.
  Keep keep;
};

// Records are numbered from 0 and the sysop's is number 1. Record 0 is therefore kept, and exactly
// one of the 25 is left out.
const Keep AllButSysop = [](std::size_t n, const Record&) { return n != 1; };

// The list is built on the first call and lives until the program ends, so references to its
// entries stay valid. The JSON test picks an entry by position; new cases belong at the end.
const std::vector<ApplyCase>& ApplyCases() {
  static const std::vector<ApplyCase> cases = {
      {"give AR",
       {"--ar", "give:ab"},
       [](PendingChanges& p) { SelectAr(p, 1, "AB"); },
       AllButSysop},
      {"take AR",
       {"--ar", "take:@Z"},
       [](PendingChanges& p) { SelectAr(p, 2, "@Z"); },
       AllButSysop},
      {"exactly AR",
       {"--ar", "exactly:G"},
       [](PendingChanges& p) { SelectAr(p, 3, "G"); },
       AllButSysop},
      {"give AC",
       {"--ac", "give:*1"},
       [](PendingChanges& p) { SelectAc(p, 1, "*1"); },
       AllButSysop},
      {"take AC",
       {"--ac", "take:lm"},
       [](PendingChanges& p) { SelectAc(p, 2, "LM"); },
       AllButSysop},
      {"exactly no AC",
       {"--ac", "exactly:"},
       [](PendingChanges& p) { SelectAc(p, 3, ""); },
       AllButSysop},
      {"settings on and off",
       {"--clear-screen", "on", "--hotkeys", "off", "--mailbox", "closed"},
       [](PendingChanges& p) { p.clearScreen = 1, p.hotKeys = 2, p.mailbox = 2; },
       AllButSysop},
      {"the other settings",
       {"--fs-editor", "on", "--screen-pause", "off", "--mailbox", "open", "--clear-screen", "off",
        "--hotkeys", "on"},
       [](PendingChanges& p) {
         // 1 means on or open and 2 means off or closed. Together with the case before, this gives
         // clear screen, hot keys and mailbox both of their values.
         p.fullScreenEditor = 1, p.screenPause = 2, p.mailbox = 1, p.clearScreen = 2, p.hotKeys = 1;
       },
       AllButSysop},
      {"sysop included",
       {"--ac", "exactly:*", "--include-sysop"},
       [](PendingChanges& p) { SelectAc(p, 3, "*"); },
       [](std::size_t, const Record&) { return true; }},
      {"a range of records",
       {"--ar", "give:Q", "--records", "0-10"},
       [](PendingChanges& p) { SelectAr(p, 1, "Q"); },
       [](std::size_t n, const Record&) { return n <= 10 && n != 1; }},
      {"the sysop alone",
       {"--screen-pause", "on", "--records", "1-1", "--include-sysop"},
       [](PendingChanges& p) { p.screenPause = 1; },
       [](std::size_t n, const Record&) { return n == 1; }},
      {"the sysop's range without the sysop",
       {"--screen-pause", "on", "--records", "1-1"},
       [](PendingChanges& p) { p.screenPause = 1; },
       [](std::size_t, const Record&) { return false; }},
      {"flag filters",
       {"--hotkeys", "on", "--with-ar", "A", "--without-ac", "*", "--records", "5-"},
       [](PendingChanges& p) { p.hotKeys = 1; },
       [](std::size_t n, const Record& r) {
         // The range starts at 5, which already shuts out record 1, so no separate sysop check is
         // needed.
         return n >= 5 && Has(ArOf(r), 'A') && !Has(AcOf(r), '*');
       }},
      {"AC filters and AR exactly",
       {"--ar", "exactly:XY", "--with-ac", "1", "--without-ar", "B"},
       [](PendingChanges& p) { SelectAr(p, 3, "XY"); },
       [](std::size_t n, const Record& r) {
         // With no range in this case, the sysop's record could pass both flag filters and has to
         // be excluded by number.
         return n != 1 && Has(AcOf(r), '1') && !Has(ArOf(r), 'B');
       }},
  };
  return cases;
}

/// The line of the text output that begins with `label`, without it and its padding.
std::string ValueAfter(const std::string& out, const std::string& label) {
  // The newline in front ties the label to the start of a line, so the same words within a
  // sentence don't match. The very first line of the output can't be found this way.
  const std::size_t at = out.find("\n" + label);
  // A missing line comes back as readable text, which then differs from the expected value and
  // shows up in the failure message.
  if (at == std::string::npos) return "(no line " + label + ")";
  // Skips the newline and the label; the loop below then skips the padding. It stops at a newline,
  // so a label with nothing after it gives an empty string, not the next line's text.
  std::size_t from = at + 1 + label.size();
  while (from < out.size() && out[from] == ' ') ++from;
  // If the last line has no newline, find returns npos and the count becomes huge, which substr
  // cuts down to the end of the text.
  return out.substr(from, out.find('\n', from) - from);
}

// GoogleTest makes a new fixture for each test, so each starts from its own directory of 25
// records. The file's first contents are kept as the baseline for the expected bytes and counts.
class CliApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running on a half-made directory.
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 25));
    original = dir.ReadFile("DATA/USERS.DAT");
  }
  // Takes the arguments by value because the command's name has to be put in front of them;
  // callers' lists stay as they were.
  CliResult Run(std::vector<std::string> args, const CliOptions& options = {}) const {
    args.insert(args.begin(), "apply");
    return RunCli(dir.Path(), args, options);
  }
  /// The expected file and the number of records whose bytes change.
  std::pair<std::string, int> Expected(const ApplyCase& c) const {
    // The changes are applied to the original bytes, not to the file as it is now. The result
    // therefore holds only for a run that started from the original file.
    PendingChanges pending;
    c.compose(pending);
    const std::string expected = clitest::Applied(original, pending, c.keep);
    int changed = 0;
    for (std::size_t n = 0; n * reference::RecordBytes < original.size(); ++n) {
      // Adds 1 for a record with at least one differing byte. A kept record that already has the
      // wanted flags counts as unchanged, so this number can be lower than the number of records
      // kept.
      changed += original.compare(n * reference::RecordBytes, reference::RecordBytes, expected,
                                  n * reference::RecordBytes, reference::RecordBytes) != 0;
    }
    return {expected, changed};
  }
  // Counts by the filter alone, whether or not bytes would change. A kept record that needs no
  // change is neither left out nor changed, so the two counts need not add up to 25.
  int LeftOut(const ApplyCase& c) const {
    int leftOut = 0;
    const auto records = clitest::RecordsOf(original);
    for (std::size_t n = 0; n < records.size(); ++n) leftOut += c.keep(n, records[n]) ? 0 : 1;
    return leftOut;
  }

  TempDir dir;
  std::string original;
};

TEST_F(CliApplyTest, DryRunCountsWhatWouldChangeAndTouchesNothing) {
  for (const ApplyCase& c : ApplyCases()) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, so a change is blamed on the case that made it.
    const auto before = clitest::DirectoryState(dir.Path());
    std::vector<std::string> args = c.options;
    args.push_back("--dry-run");
    const CliResult r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ValueAfter(r.out, "Records read:"), "25");
    EXPECT_EQ(ValueAfter(r.out, "Records that would change:"), std::to_string(Expected(c).second));
    EXPECT_EQ(ValueAfter(r.out, "Records left out:"), std::to_string(LeftOut(c)));
    EXPECT_NE(r.out.find("Dry run: nothing was written."), std::string::npos);
    EXPECT_EQ(clitest::DirectoryState(dir.Path()), before) << "a dry run changed the directory";
  }
}

// Waits for the engine's pass.
TEST_F(CliApplyTest, ApplyWritesWhatTheRulesGiveToTheRecordsKept) {
  for (const ApplyCase& c : ApplyCases()) {
    SCOPED_TRACE(c.name);
    // The case before has rewritten the file. Without the original bytes put back, changes would
    // pile up and Expected, which starts from the original, would no longer apply.
    dir.WriteFile("DATA/USERS.DAT", original);
    std::vector<std::string> args = c.options;
    // Also keeps USERS.DA! out of the directory, which the exact listing below relies on.
    args.push_back("--no-backup");
    const CliResult r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto [expected, changed] = Expected(c);
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not two whole
    // binary files.
    EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == expected)
        << "USERS.DAT is not what the rules give";
    // An exact listing, so a backup or a temporary file left behind fails the test as well.
    EXPECT_EQ(dir.List("DATA"), (std::vector<std::string>{"USERS.DAT", "USERS.JNL"}));
    EXPECT_EQ(ValueAfter(r.out, "Records read:"), "25");
    EXPECT_EQ(ValueAfter(r.out, "Records changed:"), std::to_string(changed));
    EXPECT_EQ(ValueAfter(r.out, "Records left out:"), std::to_string(LeftOut(c)));
    EXPECT_EQ(ValueAfter(r.out, "Backup:"), "none (--no-backup)");
    // The closing sentence depends on bytes changed, not on records kept. The case with the
    // sysop's range but without the sysop keeps no record, so it takes the second sentence.
    EXPECT_NE(r.out.find(changed > 0 ? "USERS.DAT replaced."
                                     : "No record would change; USERS.DAT was left as it is."),
              std::string::npos);
  }
}

TEST_F(CliApplyTest, TextTellsTheChangesInTheConfirmationScreensWords) {
  // Flag letters are given in lower case here, while the text is expected to show them in upper
  // case.
  const CliResult r = Run({"--ac", "exactly:*l", "--ar", "give:ab", "--mailbox", "closed",
                           "--records", "3-", "--with-ar", "c", "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Takes everything before the first blank line, with the newline that ends the last line. If
  // there were no blank line, npos + 1 would wrap to 0 and the comparison would fail against an
  // empty string.
  EXPECT_EQ(r.out.substr(0, r.out.find("\n\n") + 1),
            "AC Flag Settings: *----L----/----\n"
            "AC Flags shown WILL BE GIVEN to the selected users and those NOT shown\n"
            "WILL BE REMOVED from the selected users.\n"
            "AR Flag Settings: -AB------------------------\n"
            "AR Flags shown WILL BE GIVEN to the selected users\n"
            "Clear Screen.........UNCHANGED\n"
            "Full Screen Editor...UNCHANGED\n"
            "Mailbox..............CLOSED\n"
            "HotKeys..............UNCHANGED\n"
            "Screen Pausing.......UNCHANGED\n");
  EXPECT_EQ(ValueAfter(r.out, "User file:"), dir / "DATA/USERS.DAT");
  EXPECT_EQ(ValueAfter(r.out, "Filters:"), "records 3-, with AR C");
  // A dry run without --no-backup has its own wording, different from the "none (--no-backup)" of
  // a write.
  EXPECT_EQ(ValueAfter(r.out, "Backup:"), "none made (dry run)");
  EXPECT_EQ(ValueAfter(r.out, "Sysop's record (1):"), "left as it was");

  // Only a setting is changed, so both flag groups must say that they stay as they are.
  const CliResult unchanged = Run({"--hotkeys", "on", "--dry-run", "--include-sysop"});
  EXPECT_NE(
      unchanged.out.find("AC Flags WILL NOT be altered at all; they will remain unchanged.\n"
                         "AR Flag Settings: ---------------------------\n"
                         "AR Flags WILL NOT be altered at all; they will remain unchanged.\n"),
      std::string::npos)
      << unchanged.out;
  EXPECT_EQ(ValueAfter(unchanged.out, "Sysop's record (1):"), "included");
  // Without filters the sentences speak of all users, as the confirmation screen does.
  const CliResult all = Run({"--ar", "give:a", "--dry-run"});
  EXPECT_NE(all.out.find("AR Flags shown WILL BE GIVEN to all users\n"), std::string::npos)
      << all.out;
}

TEST_F(CliApplyTest, JsonReadsBackWithTheChangesAndTheCounts) {
  // Chosen by position, counting from 0. The values expected below, such as 5, "A" and "*", are
  // this case's filters, so a case inserted before it would break them.
  const ApplyCase& c = ApplyCases()[12];  // flag filters
  std::vector<std::string> args = {"--ar", "take:z", "--format", "json", "--dry-run"};
  // The case's own options follow the added ones, so the run both takes Z and turns hot keys on.
  args.insert(args.end(), c.options.begin(), c.options.end());
  const CliResult r = Run(args);
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["dry_run"], true);
  EXPECT_EQ(json["users_file"], dir / "DATA/USERS.DAT");
  EXPECT_EQ(json["changes"]["ar"]["mode"], "take");
  EXPECT_EQ(json["changes"]["ar"]["flags"], "Z");
  // The line has 27 places, '@' first and 'Z' last, hence 26 dashes before the Z.
  EXPECT_EQ(json["changes"]["ar"]["line"], std::string(26, '-') + "Z");
  EXPECT_EQ(json["changes"]["ar"]["sentence"],
            nlohmann::json::array({"AR Flags shown WILL BE REMOVED from the selected users"}));
  EXPECT_EQ(json["changes"]["ac"]["mode"], "unchanged");
  EXPECT_EQ(json["changes"]["settings"]["hotkeys"], "on");
  EXPECT_EQ(json["changes"]["settings"]["mailbox"], "unchanged");
  EXPECT_EQ(json["filters"]["from"], 5);
  // The range "5-" has no upper end, which JSON gives as null and not as a number.
  EXPECT_TRUE(json["filters"]["to"].is_null());
  EXPECT_EQ(json["filters"]["with_ar"], "A");
  EXPECT_EQ(json["filters"]["without_ac"], "*");
  EXPECT_TRUE(json["filters"]["with_ac"].is_null());
  EXPECT_EQ(json["include_sysop"], false);
  EXPECT_TRUE(json["backup"].is_null());
  EXPECT_EQ(json["records_read"], 25);
  // Adding a change leaves the filter as it was, so the case's own count still holds.
  EXPECT_EQ(json["records_left_out"], LeftOut(c));
  // Expected(c) would know only about the hot keys. Both changes are composed here and applied
  // under the case's filter.
  PendingChanges pending;
  SelectAr(pending, 2, "Z");
  pending.hotKeys = 1;
  const std::string expected = clitest::Applied(original, pending, c.keep);
  int changed = 0;
  for (std::size_t n = 0; n < 25; ++n) {
    changed += original.compare(n * reference::RecordBytes, reference::RecordBytes, expected,
                                n * reference::RecordBytes, reference::RecordBytes) != 0;
  }
  // One key for the count, a dry run or not: dry_run says which it is.
  EXPECT_EQ(json["records_changed"], changed);
  EXPECT_FALSE(json.contains("records_that_would_change"));
}

// Waits for the engine's pass and the safe copy.
TEST_F(CliApplyTest, TheBackupIsMadeFirstAndIsTheOldFile) {
  // Neither --no-backup nor --dry-run is given, so this run both makes the backup and writes.
  const CliResult r = Run({"--ar", "give:a", "--format", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DA!") == original);
  EXPECT_EQ(dir.List("DATA"), (std::vector<std::string>{"USERS.DA!", "USERS.DAT", "USERS.JNL"}));
  const nlohmann::json json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["backup"], dir / "DATA/USERS.DA!");
  EXPECT_EQ(json["outcome"], "USERS.DAT replaced");
  EXPECT_EQ(json["dry_run"], false);
  EXPECT_TRUE(json["records_changed"].is_number());
  // A second apply makes the backup anew, from the file as the first left it.
  const std::string afterFirst = dir.ReadFile("DATA/USERS.DAT");
  // Takes away the flag just given, so the file is changed again after afterFirst was read. An
  // untouched backup from the first run would still hold the original bytes.
  ASSERT_EQ(Run({"--ar", "take:a"}).code, 0);
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DA!") == afterFirst);
}

/// The changes of the screens' session below, as options.
const std::vector<std::string> ScreenChanges = {
    "--ar",           "give:ABH", "--ac",      "exactly:*L", "--clear-screen", "on",
    "--fs-editor",    "off",      "--hotkeys", "on",         "--mailbox",      "closed",
    "--screen-pause", "on"};

/// The screens: AR a, b and h given, AC * and L exactly, the five settings, then W without
/// the sysop and without a backup, and Q.
void ComposeOnTheScreens(const std::string& dir) {
  // The ASSERT macros leave only this function, not the test that calls it, so the caller has to
  // check for fatal failures itself.
  PtySession s(dir);
  ASSERT_TRUE(flow::ToMenu(s));
  // Walks one flag screen from the main menu and back: toggle the letters, confirm them, choose
  // the mode, confirm that. The && chain stops at the first step that fails, so no keys go to a
  // screen that didn't appear.
  const auto flags = [&](char key, std::string_view title, std::string_view toggles, char mode) {
    return flow::Step(s, std::string(1, key), title) &&
           flow::Step(s, std::string(toggles) + "\r", "the way you want? y/n") &&
           flow::Step(s, "y", "HOW I should set these flags:") &&
           flow::Step(s, std::string(1, mode), std::string("You chose: ") + mode) &&
           flow::Step(s, "y", "TALMERA MAIN MENU");
  };
  ASSERT_TRUE(flags('F', "GLOBAL USER AR FLAG SETTINGS", "abh", '1'));
  ASSERT_TRUE(flags('A', "GLOBAL USER AC FLAG SETTING", "*l", '3'));
  // The digits match the values in PendingChanges: 1 for on, 2 for off or closed. These five pairs
  // must say the same as ScreenChanges.
  for (const auto& [key, digit] :
       {std::pair{'C', '1'}, {'E', '2'}, {'H', '1'}, {'M', '2'}, {'S', '1'}}) {
    ASSERT_TRUE(flow::ChooseSwitch(s, key, digit));
  }
  ASSERT_TRUE(flow::WriteToBackupQuestion(s, 'n'));
  // The pass over the file runs before the menu returns, so this step is given its own time limit.
  ASSERT_TRUE(flow::Step(s, "n", "TALMERA MAIN MENU", 20000));
  s.Send("Q");
  // Once the program has ended, the caller can read the file without racing it.
  ASSERT_TRUE(s.WaitForExit().has_value()) << s.ScreenDump();
}

// Waits for the engine's pass.
TEST_F(CliApplyTest, ApplyAndTheScreensWriteTheSameBytes) {
  TempDir screens;
  ASSERT_TRUE(MakeSampleBbs(screens.Path(), 25));
  // Both directories must start from identical bytes, or a single expected file could not serve
  // for the two runs.
  ASSERT_TRUE(screens.ReadFile("DATA/USERS.DAT") == original);
  ASSERT_NO_FATAL_FAILURE(ComposeOnTheScreens(screens.Path()));
  // The third form of the same changes, beside ScreenChanges and the keys typed on the screens. A
  // change to one needs the same change in the other two.
  PendingChanges pending;
  SelectAr(pending, 1, "ABH");
  SelectAc(pending, 3, "*L");
  pending.clearScreen = 1, pending.fullScreenEditor = 2, pending.hotKeys = 1;
  pending.mailbox = 2, pending.screenPause = 1;
  const std::string expected = clitest::Applied(original, pending, AllButSysop);
  // Each side is compared with the reference result and not just with the other, so a mistake
  // shared by both still shows, and the message tells which side differs.
  ASSERT_TRUE(screens.ReadFile("DATA/USERS.DAT") == expected)
      << "the screens differ from the rules";

  std::vector<std::string> args = ScreenChanges;
  args.push_back("--no-backup");
  const CliResult r = Run(args);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == expected) << "apply differs from the rules";
}

TEST_F(CliApplyTest, MessagesNameTheUserFileByItsOwnName) {
  // USERS.DAT stays beside the copy, so the run could still find and name it; the output must not
  // mention it at all.
  dir.WriteFile("DATA/NODE1.DAT", original);
  const CliResult r = Run({"--users", dir / "DATA/NODE1.DAT", "--hotkeys", "on", "--no-backup"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The newlines on both sides make this a whole line, so a path in front of the name would not
  // pass.
  EXPECT_NE(r.out.find("\nNODE1.DAT replaced.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("USERS.DAT"), std::string::npos) << r.out;
  const CliResult json = Run(
      {"--users", dir / "DATA/NODE1.DAT", "--hotkeys", "off", "--no-backup", "--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["outcome"], "NODE1.DAT replaced");
}

/// The command in a pseudo-terminal: its output, both streams, as the terminal shows it.
std::string OnTerminal(const std::string& dir, std::vector<std::string> args, int* code) {
  PtyOptions options;
  options.args = std::move(args);
  PtySession s(dir, options);
  // If the wait runs out or the program doesn't exit normally, the code becomes -1, which no exit
  // status from 0 to 255 can equal.
  const auto end = s.WaitForExit(20000);
  *code = end && end->exited ? end->code : -1;
  return s.Output();
}

TEST(CliProgressTest, ABarOnATerminalForFilesOfMoreThanTenThousandRecords) {
  TempDir big;
  // One record more than the limit. The directory of 10000 further down is the largest that must
  // still show no bar.
  ASSERT_TRUE(MakeSampleBbs(big.Path(), 10001));
  int code = -1;
  const std::string shown =
      OnTerminal(big.Path(), {"apply", "--hotkeys", "on", "--dry-run"}, &code);
  EXPECT_EQ(code, 0) << shown;
  EXPECT_NE(shown.find("100%  10001/10001 records"), std::string::npos) << shown;
  // This text occurs only with the bar, which is why its absence below means that no bar was
  // drawn.
  EXPECT_NE(shown.find("records/s"), std::string::npos) << shown;
  // Without a terminal on standard error there is none.
  const CliResult piped = RunCli(big.Path(), {"apply", "--hotkeys", "on", "--dry-run"});
  EXPECT_EQ(piped.code, 0);
  // The bar goes to standard error, so with that stream piped it must stay completely empty, even
  // for a file this large.
  EXPECT_EQ(piped.err, "");

  TempDir small;
  ASSERT_TRUE(MakeSampleBbs(small.Path(), 10000));
  const std::string quiet =
      OnTerminal(small.Path(), {"apply", "--hotkeys", "on", "--dry-run"}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(quiet.find("records/s"), std::string::npos) << quiet;
}

/// The widest of the bar's lines in the output: each drawn from a carriage return up to the
/// erase to the line's end, measured in characters.
std::size_t WidestBar(const std::string& output) {
  std::size_t widest = 0;
  // Each erase sequence ends one drawing of the bar. The search goes on one byte later, so every
  // drawing is measured and not only the last.
  for (std::size_t end = output.find("\x1b[K"); end != std::string::npos;
       end = output.find("\x1b[K", end + 1)) {
    // The nearest carriage return before the erase is where this drawing began.
    const std::size_t start = output.rfind('\r', end);
    // An erase with no carriage return before it has no known start and is passed over. This also
    // covers output cut off in the middle of a bar.
    if (start == std::string::npos) continue;
    std::size_t width = 0;
    for (std::size_t i = start + 1; i < end; ++i) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. A block
      // character stored as E2 96 88 counts once, for E2, so "100% " and one block measure 6, not
      // 8.
      if ((static_cast<unsigned char>(output[i]) & 0xC0) != 0x80) ++width;
    }
    widest = std::max(widest, width);
  }
  // Output without a bar gives 0, which would pass any upper limit. Callers therefore check first
  // that "100%" was drawn.
  return widest;
}

TEST(CliProgressTest, TheBarFitsANarrowTerminalAndFollowsTheDescription) {
  TempDir big;
  ASSERT_TRUE(MakeSampleBbs(big.Path(), 10001));
  for (const int columns : {20, 12, 40}) {
    SCOPED_TRACE(columns);
    PtyOptions options;
    // The range makes the description speak of "the selected users", the words looked for below.
    options.args = {"apply", "--ar", "give:a", "--dry-run", "--records", "2-"};
    options.columns = columns;
    PtySession s(big.Path(), options);
    const auto end = s.WaitForExit(20000);
    ASSERT_TRUE(end && end->exited && end->code == 0) << s.Output();
    // Both streams end up in one terminal, so positions in this text give the order in which
    // things were shown.
    const std::string& shown = s.Output();
    const std::size_t bar = shown.find("100%");
    ASSERT_NE(bar, std::string::npos) << shown;
    // What is changed, and where, comes before the bar; what came of it after.
    EXPECT_LT(shown.find("the selected users"), bar);
    EXPECT_LT(shown.find("User file:"), bar);
    EXPECT_GT(shown.find("Records that would change:"), bar);
    // One column stays free: at 20 columns a bar may take 19. A bar that wrapped could not be
    // redrawn in place, since a carriage return goes back only to the start of the current row.
    EXPECT_LE(WidestBar(shown), static_cast<std::size_t>(columns - 1)) << shown;
  }
}

// Holds the pass while the terminal is resized.
TEST(CliProgressTest, TheBarFollowsAResize) {
  TempDir big;
  ASSERT_TRUE(MakeSampleBbs(big.Path(), 60000));
  PtyOptions options;
  options.args = {"apply", "--hotkeys", "on", "--no-backup"};
  PtySession s(big.Path(), options);
  // Held as soon as the first bar is drawn, at 80 columns.
  ASSERT_TRUE(throttle::HoldWhen(s, [&] {
    // Output holds only what has been read from the terminal so far, so new bytes must be fetched
    // before each search.
    s.PumpAvailable();
    return s.Output().find("records/s") != std::string::npos;
  })) << s.Output();
  // Marked while the pass is held, so the wide bars read so far fall before this point and are not
  // measured.
  const std::size_t before = s.Output().size();
  s.Resize(20, 25);
  // Let go only after the resize; otherwise the pass could finish at the old width.
  throttle::Release(s);
  const auto end = s.WaitForExit(20000);
  ASSERT_TRUE(end && end->exited && end->code == 0) << s.Output();
  // The bars drawn after the resize, the last one among them, fit the new width.
  const std::string after = s.Output().substr(before);
  // Shows that a bar was drawn after the resize, without which the width check would pass on
  // nothing.
  ASSERT_NE(after.find("100%"), std::string::npos) << after;
  // 20 columns less the one that stays free.
  EXPECT_LE(WidestBar(after), 19u) << after;
}

// Waits for the engine's pass.
TEST(CliProgressTest, TheWriteShowsItsBarToo) {
  TempDir big;
  ASSERT_TRUE(MakeSampleBbs(big.Path(), 10001));
  int code = -1;
  // The same size of file as in the dry run, but through the pass that writes. The full count must
  // appear here as well.
  const std::string shown =
      OnTerminal(big.Path(), {"apply", "--hotkeys", "on", "--no-backup"}, &code);
  EXPECT_EQ(code, 0) << shown;
  EXPECT_NE(shown.find("100%  10001/10001 records"), std::string::npos) << shown;
}

}  // namespace
}  // namespace talmera
