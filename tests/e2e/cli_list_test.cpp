// `talmera list` and `talmera summary` over real files: every format read back and checked
// against the records' bytes, the filters, and where the files are found.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "cli_run.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

using clitest::AcOf;
using clitest::ArOf;
using clitest::Record;
using clitest::RecordsOf;
using clitest::SettingsOf;

// Keys of the five settings as the CSV header and the JSON objects spell them. Their order must
// match what SettingsOf returns, since the checks below pair the two by index; index 3, the
// mailbox, is the one told as open or closed.
const std::vector<std::string> SettingFields = {"clear_screen", "fs_editor", "hotkeys", "mailbox",
                                                "screen_pause"};

class CliListTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can rely on 25 records,
  // numbered 0 to 24. They are taken from the file's raw bytes, not from the program's output,
  // which gives a second reading to compare with.
  void SetUp() override {
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 25));
    records = RecordsOf(dir.ReadFile("DATA/USERS.DAT"));
    ASSERT_EQ(records.size(), 25u);
  }
  CliResult Run(const std::vector<std::string>& args, const CliOptions& options = {}) const {
    return RunCli(dir.Path(), args, options);
  }

  TempDir dir;
  std::vector<Record> records;
};

TEST_F(CliListTest, TableShowsTheFlagLinesAndTheSettings) {
  // Three records of known bits: nothing set; some flags; every flag byte full.
  TempDir own;
  // The braces zero the record. An all-zero one still lists its mailbox as open, while the full
  // one lists it as closed: that bit is stored the other way round from the other settings.
  Record none{};
  Record some{};
  reference::Put(some, reference::ArPlace(0), true);    // @
  reference::Put(some, reference::ArPlace(1), true);    // A
  reference::Put(some, reference::ArPlace(26), true);   // Z
  // The index into AcPlaces is not the column order: 13 is printed first, and 9 first after the
  // slash.
  reference::Put(some, reference::AcPlaces[13], true);  // *
  reference::Put(some, reference::AcPlaces[9], true);   // 1
  reference::Put(some, {371, 0x08}, true);              // hotkeys on
  Record full{};
  for (std::size_t i = 370; i < 379; ++i) full[i] = 0xFF;
  std::string file;
  for (const Record& r : {none, some, full}) file.append(r.begin(), r.end());
  own.WriteFile("USERS.DAT", file);

  const CliResult r = RunCli(own.Path(), {"list", "--users", "USERS.DAT"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The whole output is compared, so the padding counts too: a missing flag keeps its place as a
  // dash, and the last column has no blanks after it.
  EXPECT_EQ(r.out,
            "# AR                          AC              CLS FSE HOT MBX    PAU\n"
            "0 --------------------------- ----------/---- off off off open   off\n"
            "1 @A------------------------Z *---------/1--- off off on  open   off\n"
            "2 @ABCDEFGHIJKLMNOPQRSTUVWXYZ *ACEKLMPUV/1234 on  on  on  closed on\n");
  EXPECT_EQ(r.err, "");
}

/// The CSV of `list` read back: the header, then one row per record as its bytes say.
void ExpectCsvHolds(const std::string& out, const std::vector<Record>& records) {
  const auto rows = clitest::CsvRows(out);
  // Guards the indexing of rows below. An ASSERT returns from this helper only, so the calling
  // test carries on after a failure here.
  ASSERT_EQ(rows.size(), records.size() + 1);
  std::vector<std::string> header = {"record", "ar", "ac"};
  header.insert(header.end(), SettingFields.begin(), SettingFields.end());
  EXPECT_EQ(rows[0], header);
  for (std::size_t n = 0; n < records.size(); ++n) {
    const auto settings = SettingsOf(records[n]);
    std::vector<std::string> expected = {std::to_string(n), ArOf(records[n]), AcOf(records[n])};
    for (std::size_t i = 0; i < settings.size(); ++i) {
      // SettingsOf gives true for an open mailbox, so the inversion of the stored bit is already
      // undone here.
      expected.push_back(i == 3 ? (settings[i] ? "open" : "closed") : (settings[i] ? "on" : "off"));
    }
    ASSERT_EQ(rows[n + 1], expected) << "record " << n;
  }
}

/// The JSON of `list` read back: an array of one object per record as its bytes say.
void ExpectJsonHolds(const std::string& out, const std::vector<Record>& records) {
  const nlohmann::json json = nlohmann::json::parse(out);
  ASSERT_TRUE(json.is_array());
  ASSERT_EQ(json.size(), records.size());
  for (std::size_t n = 0; n < records.size(); ++n) {
    const nlohmann::json& row = json[n];
    ASSERT_EQ(row["record"], n);
    ASSERT_EQ(row["ar"], ArOf(records[n])) << "record " << n;
    ASSERT_EQ(row["ac"], AcOf(records[n])) << "record " << n;
    const auto settings = SettingsOf(records[n]);
    for (std::size_t i = 0; i < settings.size(); ++i) {
      if (i == 3) {
        ASSERT_EQ(row[SettingFields[i]], settings[i] ? "open" : "closed") << "record " << n;
      } else {
        ASSERT_EQ(row[SettingFields[i]], settings[i]) << SettingFields[i] << " of " << n;
      }
    }
  }
}

TEST_F(CliListTest, CsvReadsBackAsTheRecordsHoldThem) {
  const CliResult r = Run({"list", "--format", "csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectCsvHolds(r.out, records);
}

TEST_F(CliListTest, JsonReadsBackAsTheRecordsHoldThem) {
  const CliResult r = Run({"list", "--format", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectJsonHolds(r.out, records);
  // Nothing kept is an empty array, still JSON.
  const CliResult empty = Run({"list", "--format", "json", "--records", "100-"});
  ASSERT_EQ(empty.code, 0) << empty.err;
  // Output of no bytes at all would fail too, since parse rejects it: the brackets must be printed
  // even though the range starts at 100 and the last record is 24.
  EXPECT_EQ(nlohmann::json::parse(empty.out), nlohmann::json::array());
}

TEST_F(CliListTest, OutputOfManyBlocksReadsBackWhole) {
  // The lines go out in blocks of about 1 MiB: 24,000 records give a CSV of more than one
  // and a JSON of several, each line whole, once and in order across the blocks' ends.
  TempDir big;
  ASSERT_TRUE(MakeSampleBbs(big.Path(), 24000));
  const std::vector<Record> many = RecordsOf(big.ReadFile("DATA/USERS.DAT"));
  ASSERT_EQ(many.size(), 24000u);
  const CliResult csv = RunCli(big.Path(), {"list", "--format", "csv"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  // If rows averaged under about 44 bytes (1,048,576 / 24,000), the CSV would fit into one block
  // and this test would cross no boundary in it.
  EXPECT_GT(csv.out.size(), std::size_t{1} << 20);
  ExpectCsvHolds(csv.out, many);
  const CliResult json = RunCli(big.Path(), {"list", "--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  ExpectJsonHolds(json.out, many);
}

TEST_F(CliListTest, FiltersKeepTheRecordsTheyName) {
  struct Case {
    std::vector<std::string> filters;
    // The same filter restated as a predicate over record number and bytes, from which the
    // expected rows are worked out.
    std::function<bool(std::size_t, const Record&)> keeps;
  };
  const auto has = [](const std::string& flags, char key) {
    return flags.find(key) != std::string::npos;
  };
  // Ranges include both ends and count from 0, so -3 keeps four records, 0 to 3. A --with option
  // needs all its flags present, a --without option drops a record that has even one of its flags,
  // and separate options must all hold. The lower-case ab and l4 check that letters match in
  // either case.
  const std::vector<Case> cases = {
      {{}, [](std::size_t, const Record&) { return true; }},
      {{"--records", "5-"}, [](std::size_t n, const Record&) { return n >= 5; }},
      {{"--records", "-3"}, [](std::size_t n, const Record&) { return n <= 3; }},
      {{"--records", "1-1"}, [](std::size_t n, const Record&) { return n == 1; }},
      {{"--with-ar", "ab"},
       [&](std::size_t, const Record& r) { return has(ArOf(r), 'A') && has(ArOf(r), 'B'); }},
      {{"--without-ar", "@Z"},
       [&](std::size_t, const Record& r) { return !has(ArOf(r), '@') && !has(ArOf(r), 'Z'); }},
      {{"--with-ac", "*"}, [&](std::size_t, const Record& r) { return has(AcOf(r), '*'); }},
      {{"--without-ac", "l4"},
       [&](std::size_t, const Record& r) { return !has(AcOf(r), 'L') && !has(AcOf(r), '4'); }},
      {{"--records", "3-20", "--with-ar", "G", "--without-ac", "1"},
       [&](std::size_t n, const Record& r) {
         return n >= 3 && n <= 20 && has(ArOf(r), 'G') && !has(AcOf(r), '1');
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list", "--format", "csv"};
    args.insert(args.end(), c.filters.begin(), c.filters.end());
    const CliResult r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> got;
    for (const auto& row : clitest::CsvRows(r.out)) got.push_back(row[0]);
    std::vector<std::string> expected = {"record"};
    for (std::size_t n = 0; n < records.size(); ++n) {
      if (c.keeps(n, records[n])) expected.push_back(std::to_string(n));
    }
    EXPECT_EQ(got, expected) << ::testing::PrintToString(c.filters);
    EXPECT_GT(expected.size(), 1u) << "a filter that keeps nothing proves little";
  }
}

TEST_F(CliListTest, SummaryCountsWhatTheKeptRecordsHave) {
  for (const std::vector<std::string>& filters :
       {std::vector<std::string>{},
        std::vector<std::string>{"--records", "2-9", "--with-ar", "E"}}) {
    std::vector<std::string> args = {"summary", "--format", "json"};
    args.insert(args.end(), filters.begin(), filters.end());
    const CliResult r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json json = nlohmann::json::parse(r.out);

    // Counted anew from the bytes. Reading a key that was never counted yields 0 from a map, so a
    // flag that no kept record has must be reported as 0.
    std::map<std::string, int> ar, ac, settings;
    int kept = 0;
    for (std::size_t n = 0; n < records.size(); ++n) {
      const std::string flags = ArOf(records[n]);
      // Restates the second filter set by hand; the two must be changed together. The empty set
      // skips this and counts all 25 records.
      if (!filters.empty() && (n < 2 || n > 9 || flags.find('E') == std::string::npos)) continue;
      ++kept;
      for (const char key : flags) ++ar[std::string(1, key)];
      for (const char key : AcOf(records[n])) ++ac[std::string(1, key)];
      const auto on = SettingsOf(records[n]);
      // The summary calls the mailbox count mailbox_open, so SettingFields does not serve here;
      // the order is again that of SettingsOf.
      const char* names[] = {"clear_screen", "fs_editor", "hotkeys", "mailbox_open",
                             "screen_pause"};
      for (std::size_t i = 0; i < on.size(); ++i) settings[names[i]] += on[i] ? 1 : 0;
    }
    EXPECT_EQ(json["records"], kept);
    // 27 is @ and A to Z; 14 is nine letters, four digits and the star. The loops below walk the
    // keys that were printed, so without these sizes a missing key would go unnoticed.
    ASSERT_EQ(json["ar"].size(), 27u);
    ASSERT_EQ(json["ac"].size(), 14u);
    ASSERT_EQ(json["settings"].size(), 5u);
    for (const auto& [key, count] : json["ar"].items()) EXPECT_EQ(count, ar[key]) << "AR " << key;
    for (const auto& [key, count] : json["ac"].items()) EXPECT_EQ(count, ac[key]) << "AC " << key;
    for (const auto& [key, count] : json["settings"].items())
      EXPECT_EQ(count, settings[key]) << key;
  }
}

TEST_F(CliListTest, SummaryTableDrawsBarsInBlocksOnlyInAUtf8Locale) {
  const CliResult utf8 = Run({"summary"});
  ASSERT_EQ(utf8.code, 0) << utf8.err;
  EXPECT_EQ(utf8.out.rfind("Records: 25\n", 0), 0u) << utf8.out;
  EXPECT_NE(utf8.out.find("\u2588"), std::string::npos);
  EXPECT_EQ(utf8.out.find('#'), std::string::npos);

  CliOptions plain;
  plain.env = {"LANG=C"};
  const CliResult ascii = Run({"summary"}, plain);
  ASSERT_EQ(ascii.code, 0) << ascii.err;
  EXPECT_NE(ascii.out.find("#####"), std::string::npos);
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and pass
  // the comparison.
  for (const unsigned char c : ascii.out) ASSERT_LT(c, 0x80) << "not plain ASCII:\n" << ascii.out;
  // Of one record, a flag it has fills the whole bar (40 cells), one it lacks none.
  const CliResult one = Run({"summary", "--records", "0-0"}, plain);
  ASSERT_EQ(one.code, 0) << one.err;
  // Two blanks before and the newline after pin the bar to exactly 40 cells.
  EXPECT_NE(one.out.find("100.0%  " + std::string(40, '#') + "\n"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("0.0%\n"), std::string::npos) << one.out;
}

TEST_F(CliListTest, FilesAreFoundThroughBbsOrUsersFromAnywhere) {
  // Baseline from inside the BBS directory. Were it empty, runs that all failed without output
  // would compare equal, hence the check below.
  const std::string expected = Run({"list", "--format", "csv"}).out;
  ASSERT_FALSE(expected.empty());
  // QUENDRIX.DAT found in another case; the data path resolved from the --bbs directory.
  std::filesystem::rename(dir / "QUENDRIX.DAT", dir / "quendrix.Dat");
  // Started in / so that the working directory cannot help: --bbs here, and --users in the next
  // run, has to lead to the file alone.
  EXPECT_EQ(RunCli("/", {"list", "--format", "csv", "--bbs", dir.Path()}).out, expected);
  EXPECT_EQ(RunCli("/", {"list", "--format", "csv", "--users", dir / "DATA/USERS.DAT"}).out,
            expected);
  // Here the lower-case users.dat must find USERS.DAT, and both options take their value after an
  // equals sign.
  EXPECT_EQ(RunCli(dir / "DATA", {"list", "--format=csv", "--users=users.dat"}).out, expected);
}

}  // namespace
}  // namespace talmera
