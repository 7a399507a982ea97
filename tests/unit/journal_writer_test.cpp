/*
 * Checks the writing of the journal on real files in a temporary directory. A draft gathers the
 * records as read and as written, with a digest of each side, and is made into an entry.
 * BeginJournalEntry writes an entry's line and gives its id, and MarkDone adds the done line as a
 * second step. The fixture's Write runs both, and the tests read the files back to check ids,
 * segments and the directory they are made in.
 */
#include "engine/journal_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <string>
#include <vector>

#include "platform/data_directory.h"
#include "temp_dir.h"

namespace talmera {
namespace {

std::string HexOf(const std::string& bytes) {
  XXH128_canonical_t canonical;
  // The canonical form has a fixed byte order, so the digits are the same on any machine.
  XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data(), bytes.size()));
  std::string hex;
  char pair[3];
  for (const unsigned char byte : canonical.digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

UserRecord RecordOf(uint8_t seed) {
  UserRecord record{};
  // The values wrap around at 256. Records of different seeds differ in each byte, so adding them
  // in another order would change the digest.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(seed + i * 3);
  return record;
}

TEST(JournalDraftTest, TheDigestsOfWhatWasReadAndWrittenAndTheChangedRecords) {
  JournalDraft draft;
  std::string read;
  std::string written;
  for (uint8_t n = 0; n < 4; ++n) {
    const UserRecord asRead = RecordOf(n);
    UserRecord asWritten = asRead;
    // Exclusive or changes the byte whatever the record held. Counted from byte 370, 372 is flag
    // byte 2 and 378 is flag byte 8.
    if (n == 1) asWritten[372] ^= 0x08;
    if (n == 3) asWritten[378] ^= 0x01;
    draft.Add(n, asRead, asWritten);
    read.append(asRead.begin(), asRead.end());
    written.append(asWritten.begin(), asWritten.end());
  }
  // The digest covers the records in the order they were added, the unchanged ones included, as if
  // the whole file had been hashed at once.
  EXPECT_EQ(draft.Before(), (FileState{read.size(), HexOf(read)}));
  EXPECT_EQ(draft.After(), (FileState{written.size(), HexOf(written)}));
  ASSERT_EQ(draft.ChangedRecords().size(), 2u);
  EXPECT_EQ(draft.ChangedRecords()[0].record, 1);
  EXPECT_EQ(draft.ChangedRecords()[0].after[2], draft.ChangedRecords()[0].before[2] ^ 0x08);
  EXPECT_EQ(draft.ChangedRecords()[1].record, 3);

  JournalContext context;
  context.how = "apply --mailbox closed";
  context.changes.mailbox = 2;
  context.backupPath = "/bbs/DATA/USERS.DA!";
  const JournalEntry entry = MakeJournalEntry(draft, context, "/bbs/DATA/USERS.DAT");
  EXPECT_EQ(entry.recordsRead, 4);
  EXPECT_EQ(entry.recordsChanged, 2);
  EXPECT_EQ(entry.changeOptions, "--mailbox closed");
  EXPECT_EQ(entry.backup, context.backupPath);
  EXPECT_EQ(entry.records, draft.ChangedRecords());

  RunState run;
  run.includeSysop = 1;
  const JournalContext screens = ScreensJournalContext(context.changes, run, std::nullopt);
  EXPECT_EQ(screens.how, "screens");
  EXPECT_TRUE(screens.includeSysop);
  EXPECT_FALSE(screens.backupPath);
  EXPECT_EQ(MakeJournalEntry(draft, screens, "/u").changeOptions, "--mailbox closed");
  EXPECT_EQ(RestoreJournalContext("/b").how, "restore");

  // Replaces the size and digest gathered from the records with values given from outside.
  draft.SetBefore({1, "aa"});
  EXPECT_EQ(draft.Before(), (FileState{1, "aa"}));
}

class JournalWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.WriteFile("USERS.DAT", std::string(1567, 'u'));
    users = ::open((dir / "USERS.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(users, 0);
  }
  // Runs even if the open in SetUp failed; close then gets -1 and only returns an error.
  void TearDown() override { ::close(users); }

  /// Writes one entry of `records` changed records and, unless told not to, its done line.
  int64_t Write(std::size_t records, bool done = true,
                const JournalLimits& limits = DefaultJournalLimits) {
    // Id, user and time are left unset here, as BeginJournalEntry fills them in.
    JournalEntry entry;
    entry.how = "screens";
    entry.records.resize(records);
    auto write = BeginJournalEntry(dir / "USERS.JNL", users, entry, limits);
    if (auto* error = std::get_if<JournalError>(&write)) {
      ADD_FAILURE() << error->reason;
      // Ids start at 1, so 0 cannot be mistaken for an entry that was written.
      return 0;
    }
    JournalEntryWrite& begun = std::get<JournalEntryWrite>(write);
    if (done) {
      EXPECT_FALSE(begun.MarkDone());
    }
    return begun.Id();
  }
  std::vector<std::string> Lines() const { return LinesOf("USERS.JNL"); }
  std::vector<std::string> LinesOf(const std::string& name) const {
    std::vector<std::string> lines;
    const std::string text = dir.ReadFile(name);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  TempDir dir;
  int users = -1;
};

TEST_F(JournalWriterTest, EntriesAreNumberedAndMarkedDone) {
  EXPECT_EQ(Write(1), 1);
  EXPECT_EQ(Write(2, false), 2);
  EXPECT_EQ(Write(0), 3);
  const JournalIndex index = IndexJournal(Lines());
  ASSERT_EQ(index.items.size(), 3u);
  EXPECT_TRUE(index.items[0].doneLineSeen);
  EXPECT_FALSE(index.items[1].doneLineSeen);
  EXPECT_TRUE(index.items[2].doneLineSeen);
  EXPECT_EQ(index.items[1].entry.records.size(), 2u);
  EXPECT_EQ(index.items[0].entry.user.uid, static_cast<int64_t>(::getuid()));
  EXPECT_EQ(index.items[0].entry.time.size(), 20u);
  EXPECT_EQ(index.items[0].entry.time.back(), 'Z');
  EXPECT_TRUE(index.badLines.empty());
}

TEST_F(JournalWriterTest, ATornLastLineGivesWayToTheNextEntry) {
  Write(1);
  const std::string whole = dir.ReadFile("USERS.JNL");
  // The added line has no newline, as when a writer is stopped halfway. It never became an entry,
  // so its id 2 is given again, and its bytes are gone from the file afterwards.
  dir.WriteFile("USERS.JNL", whole + R"({"id": 2, "how": "scr)");
  EXPECT_EQ(Write(1), 2);
  const JournalIndex index = IndexJournal(Lines());
  EXPECT_EQ(index.items.size(), 2u);
  EXPECT_TRUE(index.badLines.empty());
}

TEST_F(JournalWriterTest, AFullFileBecomesASegmentAndTheOldestSegmentsGoWhole) {
  // Segments of two entries; at most six entries in all.
  const JournalLimits small{6, 1 << 20, 2, 1 << 20};
  for (int i = 0; i < 6; ++i) Write(1, true, small);
  // A segment is named after the id of its first entry: 1 and 2 are in USERS.JNL.1, 3 and 4 in
  // USERS.JNL.3, and 5 and 6 are still in USERS.JNL.
  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"USERS.DAT", "USERS.JNL", "USERS.JNL.1", "USERS.JNL.3"}));
  const std::string first = dir.ReadFile("USERS.JNL.1");
  struct stat before {};
  ASSERT_EQ(::stat((dir / "USERS.JNL.3").c_str(), &before), 0);

  // A write refused after its entry (no done line) loses no history.
  EXPECT_EQ(Write(1, false, small), 7);
  // Seven entries are over the limit of six, but without a done line for the new one no segment is
  // removed. The file of 5 and 6 was full and has become USERS.JNL.5.
  EXPECT_TRUE(dir.Exists("USERS.JNL.1"));
  // The next write is done: the oldest segment goes whole, and only it.
  EXPECT_EQ(Write(1, true, small), 8);
  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"USERS.DAT", "USERS.JNL", "USERS.JNL.3", "USERS.JNL.5"}));
  struct stat after {};
  ASSERT_EQ(::stat((dir / "USERS.JNL.3").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "a segment is never written again";
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(IndexJournal(Lines()).items.size(), 2u) << "7 and 8";
  EXPECT_FALSE(first.empty());
}

TEST_F(JournalWriterTest, IdsGoOnAfterARotationCutShortAndPastAnEntryOverTheLimits) {
  const JournalLimits small{1000, 1 << 20, 2, 1 << 20};
  Write(1, true, small);
  Write(1, true, small);
  // Killed between renaming the full file and making the new one: no USERS.JNL.
  ASSERT_EQ(::rename((dir / "USERS.JNL").c_str(), (dir / "USERS.JNL.1").c_str()), 0);
  // There is no USERS.JNL to take the last id from, so the 3 comes from the segment.
  EXPECT_EQ(Write(1, true, small), 3);
  EXPECT_EQ(IndexJournal(Lines()).items.front().entry.id, 3);

  // An entry over every limit by itself is kept, alone in its file, and the ids go on.
  const JournalLimits tiny{1000, 64, 2, 64};
  // Fifty records take more than the 64 bytes allowed, yet the entry just written is not dropped
  // for its size.
  EXPECT_EQ(Write(50, true, tiny), 4);
  ASSERT_EQ(IndexJournal(Lines()).items.size(), 1u);
  EXPECT_EQ(IndexJournal(Lines()).items[0].entry.records.size(), 50u);
  // Entry 4 is now an old one, and its file goes by the same limits.
  EXPECT_EQ(Write(1, true, tiny), 5);
  EXPECT_FALSE(dir.Exists("USERS.JNL.4")) << "kept only while it is the newest";
  EXPECT_FALSE(dir.Exists("USERS.JNL.tmp"));
}

TEST_F(JournalWriterTest, AJournalOfOneLargeFileIsSplitOnceAndLosesNothing) {
  // As an older Talmera kept it: five entries in one file.
  for (int i = 0; i < 5; ++i) Write(1);
  const std::vector<std::string> old = Lines();
  const JournalLimits small{1000, 1 << 20, 2, 1 << 20};
  // Five old entries in segments of two make files for 1 and 2, for 3 and 4, and for 5 alone. The
  // new entry starts USERS.JNL afresh.
  EXPECT_EQ(Write(1, true, small), 6);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"USERS.DAT", "USERS.JNL", "USERS.JNL.1",
                                                  "USERS.JNL.3", "USERS.JNL.5"}));
  std::vector<std::string> all;
  for (const char* name : {"USERS.JNL.1", "USERS.JNL.3", "USERS.JNL.5"}) {
    const auto lines = LinesOf(name);
    all.insert(all.end(), lines.begin(), lines.end());
  }
  EXPECT_EQ(all, old) << "every line, once, in order";
  EXPECT_EQ(IndexJournal(Lines()).items.front().entry.id, 6);
}

TEST_F(JournalWriterTest, AJournalThatCannotBeWrittenIsAnError) {
  // A directory in the journal's place cannot be opened for writing even by root, who could still
  // write to a file without write permission.
  dir.MakeDirs("USERS.JNL");
  JournalEntry entry;
  auto write = BeginJournalEntry(dir / "USERS.JNL", users, entry);
  ASSERT_TRUE(std::holds_alternative<JournalError>(write));
  EXPECT_EQ(std::get<JournalError>(write).error, EISDIR);
}

// A write holds the data directory open: its journal, its segments and their work file are
// made, renamed and removed in that directory, also when its path leads elsewhere meanwhile
// (the directory renamed and another put in its place), and a link planted under a
// segment's name counts for nothing.
TEST(JournalDirectoryTest, TheJournalIsWrittenInTheDirectoryHeldWhateverItsPathLeadsTo) {
  TempDir tree;
  tree.WriteFile("DATA/USERS.DAT", std::string(1567, 'u'));
  tree.WriteFile("elsewhere", std::string(1 << 20, '{'));
  const int users = ::open((tree / "DATA/USERS.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(users, 0);
  DataDirectory held;
  // held keeps this directory open from here on, so the rename below does not change where the
  // writes go.
  ASSERT_EQ(held.Open(tree / "DATA"), 0);
  // Segments of two entries, a megabyte in all: the planted link's target would be over it.
  const JournalLimits small{1000, 1 << 20, 2, 1 << 20};
  const auto write = [&] {
    JournalEntry entry;
    entry.how = "screens";
    entry.records.resize(1);
    // The name is bare here and belongs to the directory held; the fixture uses the overload that
    // takes a whole path.
    auto begun = BeginJournalEntry(held, "USERS.JNL", users, entry, JournalRecordList(), small);
    if (auto* error = std::get_if<JournalError>(&begun)) {
      ADD_FAILURE() << error->reason;
      // Written as int64_t so that both returns have one type, which a lambda without a stated
      // return type needs.
      return int64_t{0};
    }
    EXPECT_FALSE(std::get<JournalEntryWrite>(begun).MarkDone());
    return std::get<JournalEntryWrite>(begun).Id();
  };
  EXPECT_EQ(write(), 1);
  EXPECT_EQ(write(), 2);
  // From here the held directory is called HELD, and an empty one is put at DATA, where a write
  // that went by the path would land.
  ASSERT_EQ(::rename((tree / "DATA").c_str(), (tree / "HELD").c_str()), 0);
  tree.MakeDirs("DATA");
  ASSERT_EQ(::symlink((tree / "elsewhere").c_str(), (tree / "HELD/USERS.JNL.0").c_str()), 0);

  EXPECT_EQ(write(), 3) << "the full file became a segment, and the ids went on";
  EXPECT_EQ(tree.List("DATA"), std::vector<std::string>{})
      << "nothing was written where the path leads now";
  EXPECT_EQ(tree.List("HELD"),
            (std::vector<std::string>{"USERS.DAT", "USERS.JNL", "USERS.JNL.0", "USERS.JNL.1"}));
  EXPECT_EQ(tree.ReadFile("elsewhere"), std::string(1 << 20, '{')) << "the link was followed";
  ::close(users);
}

}  // namespace
}  // namespace talmera
