#include "screens/write/rewrite_pass.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "change_reference.h"
#include "holder_process.h"
#include "screen_reader.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr std::size_t RecordBytes = reference::RecordBytes;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

/// `count` records, each byte different per record and offset, the flag bytes well mixed.
Bytes SampleUsers(std::size_t count) {
  Bytes file(count * RecordBytes);
  for (std::size_t n = 0; n < count; ++n) {
    for (std::size_t i = 0; i < RecordBytes; ++i) {
      const bool flagByte = i >= 370 && i <= 378;
      file[n * RecordBytes + i] = static_cast<uint8_t>(
          flagByte ? (n * 0x9D + i * 0x3B) ^ (n >> 1) * 0x55 : n * 131 + i * 7);
    }
  }
  return file;
}

/// A mix of every kind of change.
PendingChanges MixedChanges() {
  PendingChanges p;
  p.arMode = 3;
  p.arSelected[1] = p.arSelected[5] = p.arSelected[26] = 1;
  p.acMode = 1;
  p.acSelected[0] = p.acSelected[13] = p.acSelected[12] = 1;
  p.clearScreen = 2;
  p.fullScreenEditor = 1;
  p.hotKeys = 2;
  p.mailbox = 1;
  p.screenPause = 1;
  return p;
}

/// Calls `onChange` after every screen change; remembers each new progress line of row 12
/// once its number is written.
class ScreenWatcher : public ConsoleObserver {
 public:
  std::function<void(const Console&)> onChange;
  std::vector<std::string> progressLines;

  void ConsoleChanged(const Console& console) override {
    const std::string row = WindowRow(console, 12);
    const bool numbered = row.find("Processing user #") != std::string::npos &&
                          std::isdigit(static_cast<unsigned char>(row.back()));
    if (numbered && (progressLines.empty() || progressLines.back() != row)) {
      progressLines.push_back(row);
    }
    if (onChange) onChange(console);
  }
};

class RewritePassTest : public ::testing::Test {
 protected:
  RewritePassTest() : console(keys) {
    usersDat = dir / "USERS.DAT";
    usersNew = dir / "USERS.NEW";
    paths = DataPathsBeside(usersDat.string());
    PrepareMenuWindow(console);
    console.SetObserver(&watcher);
    run.changesWritten = 0;
  }

  /// Runs "W" with the keys for the three questions (and any after); true when it returned.
  bool Pass(std::string_view typed, const PendingChanges& pending) {
    keys.Type(typed);
    return RunsToEnd([&] { RewriteUserFile(console, run, pending, paths); });
  }

  /// Sets USERS.DAT's modification time far back, so that any later write shows in it.
  void AgeUsersFile() {
    const timespec times[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, usersDat.c_str(), times, 0), 0);
  }

  TempDir tree;
  fs::path dir = tree.Path();
  fs::path usersDat, usersNew;
  ScriptedKeys keys;
  Console console;
  ScreenWatcher watcher;
  RunState run;
  DataPaths paths;
};

TEST_F(RewritePassTest, NoAtTheFirstQuestionTouchesNothing) {
  const Bytes old = SampleUsers(3);
  WriteBytes(usersDat, old);
  AgeUsersFile();
  struct stat before {};
  ASSERT_EQ(::stat(usersDat.c_str(), &before), 0);
  run.includeSysop = 1;
  run.makeBackup = 1;

  ASSERT_TRUE(Pass("n", MixedChanges()));

  struct stat after {};
  ASSERT_EQ(::stat(usersDat.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(ReadBytes(usersDat), old);
  EXPECT_FALSE(fs::exists(usersNew));
  EXPECT_EQ(run.changesWritten, 0);
  EXPECT_EQ(run.writeConfirmed, 0);
  EXPECT_EQ(run.includeSysop, 1);
  EXPECT_TRUE(watcher.progressLines.empty());
}

struct PassCase {
  const char* name;
  std::size_t records;
  const char* answers;
  bool includeSysop;
};

TEST_F(RewritePassTest, WritesEveryRecordThroughTheRules) {
  const PassCase cases[] = {
      {"mix, sysop left alone", 6, "yNn", false},
      {"mix, sysop included", 6, "YYN", true},
      {"one record", 1, "YNN", false},
      {"empty file", 0, "YNN", false},
  };
  for (const PassCase& c : cases) {
    const Bytes old = SampleUsers(c.records);
    WriteBytes(usersDat, old);
    run.changesWritten = 0;
    watcher.progressLines.clear();
    const PendingChanges pending = MixedChanges();

    ASSERT_TRUE(Pass(c.answers, pending)) << c.name;

    const Bytes now = ReadBytes(usersDat);
    EXPECT_EQ(now, reference::RewrittenFile(old, pending, c.includeSysop)) << c.name;
    if (c.records > 1) {
      const bool sysopSame = std::equal(now.begin() + RecordBytes, now.begin() + 2 * RecordBytes,
                                        old.begin() + RecordBytes);
      EXPECT_EQ(sysopSame, !c.includeSysop) << c.name;
    }
    EXPECT_FALSE(fs::exists(usersNew)) << c.name;
    EXPECT_EQ(run.changesWritten, 1) << c.name;
    EXPECT_EQ(run.fatalError, 0) << c.name;
    EXPECT_EQ(WindowRow(console, 2), std::string(21, ' ') + "USER FILE MODIFICATION IN PROCESS");
    if (c.records <= 1) {
      EXPECT_TRUE(watcher.progressLines.empty()) << c.name;
    }
  }
}

TEST_F(RewritePassTest, ShowsProgressFromTheSecondRecordOn) {
  WriteBytes(usersDat, SampleUsers(3));
  ASSERT_TRUE(Pass("YNN", PendingChanges{}));
  const std::string at30 = std::string(29, ' ');
  EXPECT_EQ(watcher.progressLines,
            (std::vector<std::string>{at30 + "Processing user #1", at30 + "Processing user #2"}));
}

// A long pass draws its line now and then, not for every record: the clock is looked at
// once in 256 records at most, and the last record's number is always shown.
TEST_F(RewritePassTest, ALongPassDrawsItsProgressNowAndThenAndEndsOnTheLastNumber) {
  constexpr std::size_t Records = 2000;
  WriteBytes(usersDat, SampleUsers(Records));
  ASSERT_TRUE(Pass("YNN", MixedChanges()));
  const std::string at30 = std::string(29, ' ');
  ASSERT_FALSE(watcher.progressLines.empty());
  EXPECT_EQ(watcher.progressLines.front(), at30 + "Processing user #1");
  EXPECT_EQ(watcher.progressLines.back(), at30 + "Processing user #1999");
  EXPECT_LE(watcher.progressLines.size(), Records / 256 + 2);
}

ino_t InodeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(RewritePassTest, NothingPendingStillReplacesWithTheSameBytes) {
  const Bytes old = SampleUsers(4);
  WriteBytes(usersDat, old);
  const ino_t before = InodeOf(usersDat);
  ASSERT_TRUE(Pass("YYN", PendingChanges{}));
  EXPECT_NE(InodeOf(usersDat), before);
  EXPECT_EQ(ReadBytes(usersDat), old);
  EXPECT_EQ(run.changesWritten, 1);
}

TEST_F(RewritePassTest, SecondPassGivesTheSameFileAsOne) {
  const Bytes old = SampleUsers(5);
  WriteBytes(usersDat, old);
  const PendingChanges pending = MixedChanges();
  ASSERT_TRUE(Pass("YNN", pending));
  const Bytes once = ReadBytes(usersDat);
  ASSERT_TRUE(Pass("YNN", pending));
  EXPECT_EQ(ReadBytes(usersDat), once);
  EXPECT_EQ(once, reference::RewrittenFile(old, pending, false));
  EXPECT_FALSE(fs::exists(usersNew));
}

TEST_F(RewritePassTest, NewFileKeepsPermissionsAndOwner) {
  WriteBytes(usersDat, SampleUsers(2));
  ASSERT_EQ(::chmod(usersDat.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(usersDat.c_str(), 4321, 8765), 0);
  }

  ASSERT_TRUE(Pass("YNN", MixedChanges()));

  struct stat st {};
  ASSERT_EQ(::stat(usersDat.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
  }
}

/// The open failure's screen: the message behind the title, wrapping at the window's edge,
/// then one line per file that failed, an empty line and "Press a key.".
void ExpectOpenFailureScreen(const Console& console, const std::vector<std::string>& failures) {
  const std::string message = "Error occured while opening USERS.DAT or USERS.NEW files";
  EXPECT_EQ(WindowText(console, 55, 2, 24) + WindowRow(console, 3), message);
  int row = 4;
  for (const std::string& failure : failures) EXPECT_EQ(WindowRow(console, row++), failure);
  EXPECT_EQ(WindowRow(console, row++), "");
  EXPECT_EQ(WindowRow(console, row), "Press a key.");
}

TEST_F(RewritePassTest, MissingUsersFileReportsAndLaterPassSucceeds) {
  run.changesWritten = 0;
  keys.Type("YNN");
  EXPECT_FALSE(RunsToEnd([&] { RewriteUserFile(console, run, MixedChanges(), paths); }))
      << "waits for a key after the message";
  ExpectOpenFailureScreen(console, {usersDat.string() + ": No such file or directory"});
  EXPECT_FALSE(fs::exists(usersNew)) << "the empty work file is removed";
  EXPECT_EQ(run.fatalError, 1);
  EXPECT_EQ(run.changesWritten, 0);

  // The sysop puts the file in place; the next "W" tries again.
  const Bytes old = SampleUsers(3);
  WriteBytes(usersDat, old);
  ASSERT_TRUE(Pass(" YNN", MixedChanges()));
  EXPECT_EQ(run.fatalError, 0);
  EXPECT_EQ(run.changesWritten, 1);
  EXPECT_EQ(ReadBytes(usersDat), reference::RewrittenFile(old, MixedChanges(), false));
}

TEST_F(RewritePassTest, WorkFileThatCannotBeCreatedLeavesEverythingAsItWas) {
  const Bytes old = SampleUsers(3);
  WriteBytes(usersDat, old);
  fs::create_directory(usersNew);  // EISDIR even for root
  fs::create_directory(usersNew / "keep");

  ASSERT_TRUE(Pass("YNNx", MixedChanges()));

  ExpectOpenFailureScreen(console, {usersNew.string() + ": Is a directory"});
  EXPECT_EQ(ReadBytes(usersDat), old);
  EXPECT_TRUE(fs::is_directory(usersNew / "keep"));
  EXPECT_EQ(run.changesWritten, 0);
  EXPECT_EQ(keys.Remaining(), 0u);
}

TEST_F(RewritePassTest, BothFailuresAreNamed) {
  fs::create_directory(usersNew);
  ASSERT_TRUE(Pass("YNNx", MixedChanges()));
  ExpectOpenFailureScreen(console, {usersDat.string() + ": No such file or directory",
                                    usersNew.string() + ": Is a directory"});
}

/// A line of the open failure as the window's rows read: in pieces of the window's width,
/// without the blanks at their ends.
std::vector<std::string> InRows(const std::string& line) {
  constexpr std::size_t Width = 78;
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < line.size(); at += Width) {
    std::string row = line.substr(at, Width);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

/// Why the write cannot go ahead, found before anything is made: the open failure's form
/// says so, nothing is touched, and the changes stay pending.
TEST_F(RewritePassTest, AWriteThatCannotGoAheadShowsWhyAndTouchesNothing) {
  const Bytes old = SampleUsers(3);
  const fs::path other = dir / "OTHER.DAT";
  std::vector<std::string> rows;
  {
    // A second name.
    WriteBytes(usersDat, old);
    fs::create_hard_link(usersDat, other);
    ASSERT_TRUE(Pass("YNNx", MixedChanges()));
    ExpectOpenFailureScreen(console, InRows("USERS.DAT has 2 names (hard links); a replace "
                                            "would leave the others with the old records."));
    fs::remove(other);
  }
  {
    // A node with the file open for writing.
    const std::string users = usersDat.string();
    HolderProcess node([&] {
      return ::open(users.c_str(), O_RDWR | O_CLOEXEC) >= 0 &&
             ::prctl(PR_SET_NAME, "NODE1", 0, 0, 0) == 0;
    });
    ASSERT_TRUE(node.Ready());
    ASSERT_TRUE(Pass("YNNx", MixedChanges()));
    rows =
        InRows("USERS.DAT is open for writing in NODE1 (pid " + std::to_string(node.Pid()) + ").");
    for (const std::string_view line :
         {"A replace now would lose what it writes there. Close it, then write again.",
          "From a shell, talmera apply --in-place can write beside it."}) {
      for (const std::string& row : InRows(std::string(line))) rows.push_back(row);
    }
    ExpectOpenFailureScreen(console, rows);
  }
  EXPECT_EQ(ReadBytes(usersDat), old);
  EXPECT_FALSE(fs::exists(usersNew));
  EXPECT_EQ(run.changesWritten, 0);
  EXPECT_EQ(keys.Remaining(), 0u);
}

/// What another program does to USERS.DAT while the pass is at its second record, and what
/// the pass then says: an open for writing breaks the pass's lease; a rename over the name
/// shows in the file's identity.
struct OtherWriter {
  const char* name;
  void (*write)(const fs::path& usersDat);
  const char* message;
};

// Too long to stand two columns in: it starts at the window's edge.
constexpr const char* OpenedMeanwhile =
    "USERS.DAT was opened by another program during the write; it was NOT replaced.";
constexpr const char* ChangedMeanwhile =
    "  USERS.DAT was changed by another program meanwhile; it was NOT replaced.";

TEST_F(RewritePassTest, AnotherWriterMeanwhilePreventsTheReplace) {
  const OtherWriter writers[] = {
      {"appends a user",
       [](const fs::path& p) {
         std::ofstream(p, std::ios::binary | std::ios::app) << std::string(RecordBytes, 'n');
       },
       OpenedMeanwhile},
      {"rewrites a record in place",
       [](const fs::path& p) {
         const int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "X", 1, 10), 1);
         ::close(fd);
       },
       OpenedMeanwhile},
      {"replaces the file",
       [](const fs::path& p) {
         const fs::path other = p.parent_path() / "OTHER.TMP";
         WriteBytes(other, SampleUsers(1));
         fs::rename(other, p);
       },
       ChangedMeanwhile},
  };
  for (const OtherWriter& writer : writers) {
    WriteBytes(usersDat, SampleUsers(3));
    AgeUsersFile();
    bool written = false;
    Bytes leftByOther;
    watcher.onChange = [&](const Console& c) {
      if (!written && WindowRow(c, 12).ends_with("Processing user #1")) {
        written = true;
        writer.write(usersDat);
        leftByOther = ReadBytes(usersDat);
      }
    };

    ASSERT_TRUE(Pass("YNNx", MixedChanges())) << writer.name;
    watcher.onChange = nullptr;

    ASSERT_TRUE(written) << writer.name;
    EXPECT_EQ(ReadBytes(usersDat), leftByOther) << writer.name;
    EXPECT_EQ(WindowRow(console, 14), writer.message) << writer.name;
    EXPECT_EQ(WindowRow(console, 16), "  Press a key.") << writer.name;
    EXPECT_FALSE(fs::exists(usersNew)) << writer.name;
    EXPECT_EQ(run.changesWritten, 0) << writer.name;
    EXPECT_EQ(keys.Remaining(), 0u) << writer.name;
  }
}

TEST_F(RewritePassTest, AFileEmptiedDuringThePassIsNamedWithItsSizes) {
  WriteBytes(usersDat, SampleUsers(3));
  bool emptied = false;
  watcher.onChange = [&](const Console& c) {
    if (!emptied && WindowRow(c, 12).ends_with("Processing user #1")) {
      emptied = true;
      ::close(::open(usersDat.c_str(), O_RDONLY | O_TRUNC));
    }
  };
  ASSERT_TRUE(Pass("YNNx", MixedChanges()));
  watcher.onChange = nullptr;
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(ReadBytes(usersDat).empty());
  EXPECT_EQ(WindowRow(console, 14), ChangedMeanwhile);
  EXPECT_EQ(WindowRow(console, 15), "  It held 3 records when the pass began; it is now 0 bytes.");
  EXPECT_EQ(WindowRow(console, 16), "  Press a key.");
  EXPECT_FALSE(fs::exists(usersNew));
  EXPECT_EQ(run.changesWritten, 0);
}

TEST_F(RewritePassTest, AChangeInTheSameClockTickAsTheLastOneIsFoundToo) {
  // The file was just written, so its times are those of the file clock's current tick; an
  // in-place change of the same size soon after would carry the very same times.
  for (int round = 0; round < 5; ++round) {
    WriteBytes(usersDat, SampleUsers(3));
    bool written = false;
    Bytes leftByOther;
    watcher.onChange = [&](const Console& c) {
      if (!written && WindowRow(c, 12).ends_with("Processing user #1")) {
        written = true;
        const int fd = ::open(usersDat.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "X", 1, 10), 1);
        ::close(fd);
        leftByOther = ReadBytes(usersDat);
      }
    };
    ASSERT_TRUE(Pass("YNNx", MixedChanges()));
    watcher.onChange = nullptr;
    ASSERT_TRUE(written);
    EXPECT_EQ(ReadBytes(usersDat), leftByOther) << "round " << round;
    EXPECT_EQ(WindowRow(console, 14), OpenedMeanwhile);
  }
}

/// Runs the pass in a child that ends through the I/O failure stop; its line goes to stderr
/// so that the death test can read it.
void PassUntilStopped(Console& console, RunState& run, const DataPaths& paths) {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  RewriteUserFile(console, run, PendingChanges{}, paths);
}

/// A pass on a disk that takes only `bytes` bytes of a file, in a child: the screen's first
/// failure line goes to stderr, and the child ends with 7 when the pass returned with
/// fatalError set.
void PassOnSmallDisk(Console& console, RunState& run, const DataPaths& paths, rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  RewriteUserFile(console, run, PendingChanges{}, paths);
  std::fprintf(stderr, "%s\n", WindowRow(console, 4).c_str());
  std::_Exit(run.fatalError == 1 ? 7 : 0);
}

TEST_F(RewritePassTest, ShortLastRecordEndsWithError100AndKeepsTheUserFile) {
  Bytes old = SampleUsers(3);
  old.resize(old.size() + 100, 0xAB);
  WriteBytes(usersDat, old);
  keys.Type("YNN");
  EXPECT_EXIT(PassUntilStopped(console, run, paths), ::testing::ExitedWithCode(100),
              "Runtime error 100 at 0003:0003\\.");
  EXPECT_EQ(ReadBytes(usersDat), old);
  EXPECT_FALSE(fs::exists(usersNew)) << "the stop removed the pass's work file";
}

TEST_F(RewritePassTest, FullDiskIsFoundBeforeTheFirstRecord) {
  const Bytes old = SampleUsers(3);
  WriteBytes(usersDat, old);
  keys.Type("YNNx");
  EXPECT_EXIT(PassOnSmallDisk(console, run, paths, 2 * RecordBytes), ::testing::ExitedWithCode(7),
              "USERS.NEW: No space left on device");
  EXPECT_EQ(ReadBytes(usersDat), old);
  EXPECT_FALSE(fs::exists(usersNew));
}

}  // namespace
}  // namespace talmera
