/*
 * Writes and reads fixed-size records in real files and checks the bytes on disk, the name
 * actually used and the reason for a failure. A file is bound to a name, then created or opened
 * with a record size, used and closed; opening reports failure by its return value and LastError,
 * while the later operations throw an IoFailure. The tests of those failures run in a child
 * process, where the exception is turned into an exit code and a message that the test can match.
 * Much of the rest guards other files: links, FIFOs, directories and names in another case must
 * not lead to the wrong one being changed.
 */
#include "platform/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "temp_dir.h"

namespace talmera {
namespace {

constexpr std::size_t RecordSize = 1567;
// Appears in the stop's message as 00AB:0CDE; the leading zeros check that both halves are padded
// to four digits.
constexpr StopSite Site{0x00AB, 0x0CDE};

// Builds bytes that tell records apart: seed 0 starts 0, 7, 14 and seed 1 starts 31, 38, 45,
// modulo 256. Since 31 is odd, two different seeds differ at every position, so a record read from
// the wrong place cannot match.
std::vector<uint8_t> Record(uint8_t seed, std::size_t size = RecordSize) {
  std::vector<uint8_t> record(size);
  for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  return record;
}

std::string Bytes(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

/// For death tests: the stop writes its line to standard output, the death test reads
/// standard error.
void WithOutputOnStderr(const std::function<void()>& action) {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  // The action's own RecordFile is destroyed as the exception leaves it, before the stop runs. An
  // action that returns normally reaches the exit with 0, which no death test here expects, so a
  // failed set-up cannot pass for the wanted error.
  try {
    action();
  } catch (const IoFailure& failure) {
    IoFailureStop(failure.error, failure.site);
  }
  ::_exit(0);
}

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.Path().empty()); }
  /// A DOS name for a file of the tree (a host path, so no drive or current directory).
  std::string Name(std::string_view relative) const { return dir / relative; }

  TempDir dir;
};

TEST_F(DosFileTest, RecordsWrittenAreReadBackWithTheEndSeen) {
  RecordFile out;
  out.Bind(Name("users.new"));
  ASSERT_TRUE(out.CreateOrEmpty(RecordSize));
  // A name not found in the directory is created in capitals, and HostPath gives that spelling.
  // The second half opens it as Users.New, so the lookup ignores case.
  EXPECT_EQ(out.HostPath(), dir / "USERS.NEW");
  for (uint8_t n = 0; n < 3; ++n) out.WriteRecord(Record(n), Site);
  out.Close(Site);
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(dir.ReadFile("USERS.NEW"), Bytes(Record(0)) + Bytes(Record(1)) + Bytes(Record(2)));

  RecordFile in;
  in.Bind(Name("Users.New"));
  ASSERT_TRUE(in.OpenExisting(RecordSize));
  std::vector<uint8_t> record(RecordSize);
  for (uint8_t n = 0; n < 3; ++n) {
    // Checked before each read, because reading at the end is a failure and not an empty result.
    ASSERT_FALSE(in.AtEnd(Site));
    in.ReadRecord(record, Site);
    EXPECT_EQ(record, Record(n));
  }
  EXPECT_TRUE(in.AtEnd(Site));
  in.Close(Site);
}

TEST_F(DosFileTest, CreateEmptiesAnExistingFileUnderItsOwnName) {
  dir.WriteFile("Users.New", "old content");
  RecordFile file;
  file.Bind(Name("USERS.NEW"));
  ASSERT_TRUE(file.CreateOrEmpty(RecordSize));
  // An existing file found under another case keeps its spelling. Creating USERS.NEW beside it
  // would leave two files for one DOS name, which the directory listing below rules out.
  EXPECT_EQ(file.HostPath(), dir / "Users.New");
  file.Close(Site);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"Users.New"});
  EXPECT_EQ(dir.ReadFile("Users.New"), "");
}

// Emptying USERS.NEW in place would empty USERS.DAT through either kind of link. The name itself
// must be replaced by a new file, so that writing the record leaves the users as they were.
TEST_F(DosFileTest, CreateReplacesALinkInsteadOfEmptyingWhatItSharesWith) {
  for (const bool symbolic : {true, false}) {
    dir.WriteFile("USERS.DAT", "the users");
    // Clears the file made in the first round, since a link cannot be created over an existing
    // name; in the first round there is nothing to remove.
    std::filesystem::remove(dir / "USERS.NEW");
    if (symbolic) {
      std::filesystem::create_symlink(dir / "USERS.DAT", dir / "USERS.NEW");
    } else {
      std::filesystem::create_hard_link(dir / "USERS.DAT", dir / "USERS.NEW");
    }
    RecordFile file;
    file.Bind(Name("users.new"));
    ASSERT_TRUE(file.CreateOrEmpty(RecordSize)) << symbolic;
    file.WriteRecord(Record(1), Site);
    file.Close(Site);
    EXPECT_EQ(dir.ReadFile("USERS.DAT"), "the users") << symbolic;
    EXPECT_EQ(dir.ReadFile("USERS.NEW"), Bytes(Record(1))) << symbolic;
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "USERS.NEW")) << symbolic;
  }
}

TEST_F(DosFileTest, FailedOpensReportTheReason) {
  // USERS.DAT is made as a directory, for the two cases that name it in small letters.
  dir.MakeDirs("DATA/USERS.DAT");
  dir.WriteFile("plain", "x");
  struct Case {
    const char* what;
    std::string dosName;
    bool create;
    int error;
  };
  const Case cases[] = {
      {"missing", Name("NONE.DAT"), false, ENOENT},
      {"missing directory", Name("NODIR/USERS.NEW"), true, ErrorDirectoryNotFound},
      {"missing directory to open", Name("NODIR/USERS.DAT"), false, ErrorDirectoryNotFound},
      {"a directory", Name("data\\users.dat"), false, EISDIR},
      {"a directory to create over", Name("data\\users.dat"), true, EISDIR},
      {"under a regular file", Name("plain\\USERS.NEW"), true, ErrorDirectoryNotFound},
      // 80 characters of a DOS name: more than DOS holds.
      {"over-long", "C:\\" + std::string(77, 'A'), false, ENAMETOOLONG},
      {"over-long to create", "C:\\" + std::string(77, 'A'), true, ENAMETOOLONG},
      // A host path has no DOS limit, but the system's.
      {"a host name over the system's limit to create", Name(std::string(300, 'A')), true,
       ENAMETOOLONG},
  };
  ::setenv("TALMERA_DRIVE_C", dir.Path().c_str(), 1);
  // The drive variable points C: at the scratch directory, so an over-long name that was cut and
  // then created would turn up in the listing after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordFile file;
    file.Bind(c.dosName);
    // The flag picks the call, since both ways of opening must refuse without leaving the file
    // open.
    EXPECT_FALSE(c.create ? file.CreateOrEmpty(RecordSize) : file.OpenExisting(RecordSize));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.LastError(), c.error);
  }
  ::unsetenv("TALMERA_DRIVE_C");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"DATA", "plain"}))
      << "a long name is never cut to a shorter one";
}

TEST_F(DosFileTest, OnlyWritableRegularFilesOpenAndNothingElseIsTouched) {
  // Opening a FIFO can block until another process opens its other end, so a missing check would
  // hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0666), 0);
  dir.WriteFile("LOCKED", "x");
  // Root may open such a file for writing in spite of its mode, so a refusal for whoever runs has
  // to come from looking at the permission bits.
  ASSERT_EQ(::chmod((dir / "LOCKED").c_str(), 0444), 0);
  std::filesystem::create_symlink(dir / "FIFO", dir / "LINK");
  struct Case {
    const char* what;
    const char* name;
    bool create;
    int error;
  };
  const Case cases[] = {
      {"a FIFO, which would wait", "FIFO", false, ErrorNotRegularFile},
      {"a link to a FIFO", "LINK", false, ErrorNotRegularFile},
      {"a device", "/dev/null", false, ErrorNotRegularFile},
      {"a FIFO to create over", "FIFO", true, ErrorNotRegularFile},
      {"no write bit, whoever runs", "LOCKED", false, ErrorReadOnlyFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordFile file;
    // An absolute name is used as it stands, and the others are put under the scratch directory.
    file.Bind(c.name[0] == '/' ? c.name : Name(c.name));
    EXPECT_FALSE(c.create ? file.CreateOrEmpty(RecordSize) : file.OpenExisting(RecordSize));
    EXPECT_EQ(file.LastError(), c.error);
  }
  // Creating over the FIFO must fail without having removed or replaced it first.
  struct stat st {};
  EXPECT_TRUE(::lstat((dir / "FIFO").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  EXPECT_EQ(OpenFailureReason(ErrorNotRegularFile), "not a regular file");
  EXPECT_EQ(OpenFailureReason(ErrorReadOnlyFile), "read-only file");
  EXPECT_EQ(OpenFailureReason(ErrorDirectoryNotFound), "directory not found");
  EXPECT_EQ(OpenFailureReason(ENOSPC), "No space left on device");
}

TEST_F(DosFileTest, AWorkFileThatCannotBeRemovedGivesTheRemovalsReason) {
  dir.WriteFile("USERS.NEW", "left over");
  // The descriptor is just for setting the flag. Reading is enough for that, and it stays open so
  // that the flag can be cleared once the file can no longer be opened for writing.
  const int fd = ::open((dir / "USERS.NEW").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = FS_IMMUTABLE_FL;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
    ::close(fd);
    GTEST_SKIP() << "cannot make a file immutable here (needs root on ext4 or alike)";
  }
  RecordFile file;
  file.Bind(Name("USERS.NEW"));
  EXPECT_FALSE(file.CreateOrEmpty(RecordSize));
  EXPECT_EQ(file.LastError(), EPERM) << "the removal's reason, not the create's EEXIST";
  // An immutable file cannot be deleted, so the flag must go before the scratch directory is
  // cleared away.
  flags = 0;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  EXPECT_EQ(dir.ReadFile("USERS.NEW"), "left over");
}

TEST_F(DosFileTest, AMissingFileNamesWhereItWasLookedFor) {
  dir.MakeDirs("DATA");
  // The DOS names below have no drive or root, so they are resolved from the current directory.
  const ScopedCurrentDirectory here(dir.Path());
  RecordFile missing;
  missing.Bind("data\\users.dat");
  EXPECT_FALSE(missing.OpenExisting(RecordSize));
  EXPECT_EQ(missing.LastError(), ENOENT);
  // Even after a failed open the path is known: the directory in the spelling it has on disk, the
  // missing file as it was asked for. Without the directory there is no such path, and the text is
  // empty.
  EXPECT_EQ(missing.HostPath(), dir / "DATA/users.dat");

  RecordFile noDirectory;
  noDirectory.Bind("NODIR\\users.dat");
  EXPECT_FALSE(noDirectory.OpenExisting(RecordSize));
  EXPECT_EQ(noDirectory.LastError(), ErrorDirectoryNotFound);
  EXPECT_EQ(noDirectory.HostPath(), "") << "the DOS name is shown instead";
}

TEST_F(DosFileTest, ReadsAndWritesShareOnePosition) {
  dir.WriteFile("USERS.DAT", Bytes(Record(0)) + Bytes(Record(1)) + Bytes(Record(2)));
  RecordFile file;
  file.Bind(Name("USERS.DAT"));
  ASSERT_TRUE(file.OpenExisting(RecordSize));
  std::vector<uint8_t> record(RecordSize);
  file.ReadRecord(record, Site);
  // The first read moves the position to 1567, this write covers 1567 to 3133, and the next read
  // starts at 3134. If the file reads ahead into a buffer, its own position is further on and must
  // not decide where the write goes.
  file.WriteRecord(Record(9), Site);  // over the second record, not after the read-ahead
  file.ReadRecord(record, Site);      // sees the third
  EXPECT_EQ(record, Record(2));
  EXPECT_TRUE(file.AtEnd(Site));
  file.Close(Site);
  EXPECT_EQ(dir.ReadFile("USERS.DAT"), Bytes(Record(0)) + Bytes(Record(9)) + Bytes(Record(2)));
}

TEST_F(DosFileTest, RecordsLargerThanTheBufferPassWhole) {
  // 307200 bytes a record, so a single record has to pass through in more than one piece or around
  // the buffer.
  const std::vector<uint8_t> big = Record(3, 300 * 1024);
  RecordFile file;
  file.Bind(Name("BIG.DAT"));
  ASSERT_TRUE(file.CreateOrEmpty(big.size()));
  file.WriteRecord(big, Site);
  file.WriteRecord(big, Site);
  file.Close(Site);
  ASSERT_TRUE(file.OpenExisting(big.size()));
  std::vector<uint8_t> back(big.size());
  file.ReadRecord(back, Site);
  file.ReadRecord(back, Site);
  EXPECT_EQ(back, big);
  EXPECT_TRUE(file.AtEnd(Site));
  file.Close(Site);
}

TEST_F(DosFileTest, BufferedRecordsAreNotLostWithoutClose) {
  {
    RecordFile file;
    file.Bind(Name("A.DAT"));
    ASSERT_TRUE(file.CreateOrEmpty(RecordSize));
    file.WriteRecord(Record(1), Site);
    // Binding and opening again while the first record may still be buffered must write it out
    // first; otherwise the read below would find an empty file.
    file.Bind(Name("A.DAT"));
    ASSERT_TRUE(file.OpenExisting(RecordSize));  // reopened while open
    std::vector<uint8_t> record(RecordSize);
    file.ReadRecord(record, Site);
    EXPECT_EQ(record, Record(1));
    // Follows the record just read, so it lands at 1567, and it reaches the disk through the
    // destructor alone.
    file.WriteRecord(Record(2), Site);
  }  // destroyed while open
  EXPECT_EQ(dir.ReadFile("A.DAT"), Bytes(Record(1)) + Bytes(Record(2)));
}

// Failures are raised with their number and site; the stop makes the number the exit code.

TEST_F(DosFileTest, ShortReadStopsWith100) {
  // Two whole records and 7 bytes: 3134 bytes can be read, and the third read finds too few.
  dir.WriteFile("USERS.DAT", Bytes(Record(0)) + Bytes(Record(1)) + "partial");
  EXPECT_EXIT(WithOutputOnStderr([&] {
                RecordFile file;
                file.Bind(Name("USERS.DAT"));
                // Returning here exits with 0, so a failed open shows up as the wrong exit code.
                if (!file.OpenExisting(RecordSize)) return;
                std::vector<uint8_t> record(RecordSize);
                file.ReadRecord(record, Site);
                file.ReadRecord(record, Site);
                if (file.AtEnd(Site)) return;  // the partial record is not the end
                file.ReadRecord(record, Site);
              }),
              ::testing::ExitedWithCode(100), "Runtime error 100 at 00AB:0CDE\\.");
}

TEST_F(DosFileTest, FullDiskStopsWith101) {
  EXPECT_EXIT(WithOutputOnStderr([&] {
                ::signal(SIGXFSZ, SIG_IGN);
                // The limit of 4000 bytes stands in for a full disk: two records take 3134 bytes
                // and 866 of the third still fit. With SIGXFSZ ignored, the write past it fails
                // with an error instead of killing the process. The limit is set in the child, so
                // the test program itself is not bound by it.
                const rlimit limit{4000, 4000};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                RecordFile file;
                file.Bind(Name("USERS.NEW"));
                if (!file.CreateOrEmpty(RecordSize)) return;
                for (uint8_t n = 0; n < 5; ++n) file.WriteRecord(Record(n), Site);
                file.Close(Site);
              }),
              ::testing::ExitedWithCode(101), "Runtime error 101 at 00AB:0CDE\\.");
  EXPECT_EQ(dir.ReadFile("USERS.NEW").size(), 4000u) << "what fitted was written";
}

// Each operation gets a RecordFile that was never bound or opened, except the last, which opens
// one and closes it twice: after a Close the file must count as closed again, and not accept a
// second one quietly.
TEST_F(DosFileTest, OperationsOnAClosedFileStopWith103) {
  const std::vector<std::pair<const char*, std::function<void(RecordFile&)>>> operations = {
      {"close", [](RecordFile& f) { f.Close(Site); }},
      {"read",
       [](RecordFile& f) {
         std::vector<uint8_t> record(RecordSize);
         f.ReadRecord(record, Site);
       }},
      {"write", [](RecordFile& f) { f.WriteRecord(Record(0), Site); }},
      {"end test", [](RecordFile& f) { f.AtEnd(Site); }},
      {"sync", [](RecordFile& f) { f.Sync(Site); }},
      {"close twice",
       [this](RecordFile& f) {
         f.Bind(Name("X.DAT"));
         if (!f.CreateOrEmpty(RecordSize)) return;
         f.Close(Site);
         f.Close(Site);
       }},
  };
  for (const auto& [what, operation] : operations) {
    SCOPED_TRACE(what);
    // The stop ends the process, so each operation runs in a child of its own and the loop can go
    // on to the next.
    EXPECT_EXIT(WithOutputOnStderr([&] {
                  RecordFile file;
                  operation(file);
                }),
                ::testing::ExitedWithCode(103), "Runtime error 103 at 00AB:0CDE\\.");
  }
}

}  // namespace
}  // namespace talmera
