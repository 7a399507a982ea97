/*
 * Exercises the journal file layer on real files in a temporary directory and checks the bytes,
 * modes and error codes that result. The fixture makes a user file and keeps a descriptor to it
 * open, and opening a journal for writing takes that descriptor as the source of the journal's
 * access rights. A test plants a journal with plain file writes, opens it, appends or rewrites
 * through the JournalFile, then reads the path again so that the disk is judged and not the
 * object. Failures arrive as values, which small helpers turn into text or test failures. Two
 * tests cap the file size in a child process to stop a write half way.
 */
#include "platform/journal_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/record_file.h"
#include "temp_dir.h"

namespace talmera {
namespace {

/// "" when the append succeeded, otherwise its reason.
std::string Append(JournalFile& journal, std::string_view line) {
  const auto failure = journal.Append(line);
  return failure ? failure->reason : "";
}
std::string Rewrite(JournalFile& journal, const std::vector<std::string>& lines) {
  const auto failure = journal.Rewrite(lines);
  return failure ? failure->reason : "";
}

class JournalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.WriteFile("USERS.DAT", std::string(1567, 'u'));
    // The mode given at creation is subject to the umask, so it is set explicitly; later checks
    // compare the journal's mode with exactly 0640.
    ASSERT_EQ(::chmod((dir / "USERS.DAT").c_str(), 0640), 0);
    users = ::open((dir / "USERS.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(users, 0);
  }
  void TearDown() override { ::close(users); }

  JournalFile Writable() const {
    auto opened = OpenJournalForWriting(dir / "USERS.JNL", users);
    // On an error the reason is recorded first, because the std::get that follows throws when the
    // variant holds no JournalFile and would end the test without saying why.
    if (auto* error = std::get_if<JournalError>(&opened)) ADD_FAILURE() << error->reason;
    return std::move(std::get<JournalFile>(opened));
  }
  static JournalLines Lines(const JournalFile& journal) {
    auto lines = journal.ReadLines();
    if (auto* error = std::get_if<JournalError>(&lines)) ADD_FAILURE() << error->reason;
    return std::get<JournalLines>(lines);
  }

  TempDir dir;
  // Starts at -1 because TearDown runs even when an assertion in SetUp fails; close(-1) then only
  // returns an error instead of closing some other descriptor.
  int users = -1;
};

TEST_F(JournalFileTest, AMissingJournalIsMadeWithTheUserFilesAccessAndTakesLinesInOrder) {
  JournalFile journal = Writable();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "USERS.JNL").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Append(journal, "one"), "");
  EXPECT_EQ(Append(journal, "two"), "");
  EXPECT_EQ(dir.ReadFile("USERS.JNL"), "one\ntwo\n");
  const JournalLines lines = Lines(journal);
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(lines.tornLine.has_value());
  // Both newlines count: "one\n" and "two\n" are 4 bytes each, so 8.
  EXPECT_EQ(lines.bytes, 8u);
}

TEST_F(JournalFileTest, AnExistingJournalIsNarrowedToTheUserFilesAccessAndItsAcl) {
  dir.WriteFile("USERS.JNL", "one\n");
  ASSERT_EQ(::chmod((dir / "USERS.JNL").c_str(), 0666), 0);
  // Takes the owning group's rights away and gives a named user read and write. With such an ACL
  // the group bits of the mode show the ACL's mask, so the mode alone can't tell who has access
  // and the ACL has to be compared as well. The descriptor from SetUp still refers to the same
  // file, so the change is visible through it.
  const std::string acl = "setfacl -m g::-,u:nobody:rw- " + (dir / "USERS.DAT") + " 2>/dev/null";
  const bool withAcl = std::system(acl.c_str()) == 0;
  JournalFile journal = Writable();
  const auto aclOf = [](const std::string& path) {
    char value[512];
    const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    // A file without an ACL makes getxattr fail and yields an empty string, so the comparison
    // below also holds where setfacl did nothing.
    return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
  };
  struct stat users {};
  struct stat jnl {};
  ASSERT_EQ(::stat((dir / "USERS.DAT").c_str(), &users), 0);
  ASSERT_EQ(::stat((dir / "USERS.JNL").c_str(), &jnl), 0);
  EXPECT_EQ(jnl.st_mode & 07777, users.st_mode & 07777);
  EXPECT_EQ(aclOf(dir / "USERS.JNL"), aclOf(dir / "USERS.DAT"));
  // Skipping comes after the comparisons, so they still count; only the proof that an ACL was
  // really present is left out.
  if (!withAcl) GTEST_SKIP() << "no ACLs here (setfacl failed); the mode was checked";
  EXPECT_FALSE(aclOf(dir / "USERS.DAT").empty());
}

TEST_F(JournalFileTest, ATornLastLineIsSetApartAndCutBeforeTheNextAppend) {
  dir.WriteFile("USERS.JNL", "one\ntwo\n{\"id\": 3, \"ho");
  JournalFile journal = Writable();
  const JournalLines lines = Lines(journal);
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(lines.tornLine, "{\"id\": 3, \"ho");
  EXPECT_EQ(Append(journal, "three"), "");
  EXPECT_EQ(dir.ReadFile("USERS.JNL"), "one\ntwo\nthree\n");

  // A journal that is one torn line and nothing else.
  dir.WriteFile("USERS.JNL", "{\"id\"");
  JournalFile again = Writable();
  EXPECT_EQ(Append(again, "first"), "");
  EXPECT_EQ(dir.ReadFile("USERS.JNL"), "first\n");
}

TEST_F(JournalFileTest, ATornLineLongerThanOneReadIsCutWhole) {
  // The last newline is at offset 4 with 200000 bytes after it, so the search for the cut has to
  // go on past a single read, and the file must shrink to 5 bytes before "next" is added.
  dir.WriteFile("USERS.JNL", "kept\n" + std::string(200000, 'x'));
  JournalFile journal = Writable();
  EXPECT_EQ(Append(journal, "next"), "");
  EXPECT_EQ(dir.ReadFile("USERS.JNL"), "kept\nnext\n");
}

TEST_F(JournalFileTest, ALinkOrAnythingButARegularFileIsRefused) {
  dir.WriteFile("elsewhere", "x\n");
  const struct {
    const char* what;
    std::function<void()> make;
    int error;
  } cases[] = {
      {"symbolic link",
       [&] { std::filesystem::create_symlink(dir / "elsewhere", dir / "USERS.JNL"); }, ELOOP},
      {"directory", [&] { dir.MakeDirs("USERS.JNL"); }, ErrorNotRegularFile},
      {"fifo", [&] { ASSERT_EQ(::mkfifo((dir / "USERS.JNL").c_str(), 0600), 0); },
       ErrorNotRegularFile},
  };
  for (const auto& c : cases) {
    // Clears the object of the previous case. remove_all deletes a symbolic link itself and not
    // its target, so "elsewhere" survives, and a missing path is no error in the first round.
    std::filesystem::remove_all(dir / "USERS.JNL");
    c.make();
    // Both ways of opening meet the same object, writing first. A refused open must therefore
    // leave it in place, or the read after it would report a missing file instead of the expected
    // error.
    for (const bool writing : {true, false}) {
      auto opened = writing ? OpenJournalForWriting(dir / "USERS.JNL", users)
                            : OpenJournalForReading(dir / "USERS.JNL");
      ASSERT_TRUE(std::holds_alternative<JournalError>(opened)) << c.what;
      // A directory opened for writing fails in the open itself.
      const int error = std::get<JournalError>(opened).error;
      EXPECT_TRUE(error == c.error || (error == EISDIR && writing)) << c.what << " " << error;
    }
  }
  EXPECT_EQ(dir.ReadFile("elsewhere"), "x\n") << "the link's target is untouched";

  // A hard link: readable, but never written, nor given the user file's access.
  std::filesystem::remove_all(dir / "USERS.JNL");
  // 0604 differs from the user file's 0640, so if the refused open had already copied the access
  // rights, the mode check at the end would show it.
  ASSERT_EQ(::chmod((dir / "elsewhere").c_str(), 0604), 0);
  std::filesystem::create_hard_link(dir / "elsewhere", dir / "USERS.JNL");
  auto linked = OpenJournalForWriting(dir / "USERS.JNL", users);
  ASSERT_TRUE(std::holds_alternative<JournalError>(linked));
  EXPECT_EQ(std::get<JournalError>(linked).error, EMLINK);
  EXPECT_EQ(std::get<JournalError>(linked).reason,
            "it has 2 names (hard links); a journal is written under one name only");
  EXPECT_TRUE(std::holds_alternative<JournalFile>(OpenJournalForReading(dir / "USERS.JNL")));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "elsewhere").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(dir.ReadFile("elsewhere"), "x\n");
}

TEST_F(JournalFileTest, ReadingAMissingJournalSaysSoAndMakesNothing) {
  auto opened = OpenJournalForReading(dir / "USERS.JNL");
  ASSERT_TRUE(std::holds_alternative<JournalError>(opened));
  EXPECT_EQ(std::get<JournalError>(opened).error, ENOENT);
  EXPECT_FALSE(dir.Exists("USERS.JNL"));
}

TEST_F(JournalFileTest, ARewriteReplacesTheJournalWholeAndLeavesNoWorkFile) {
  dir.WriteFile("USERS.JNL", "old1\nold2\nold3\ntorn");
  JournalFile journal = Writable();
  const std::vector<std::string> kept = {"old2", "old3"};
  ASSERT_EQ(Rewrite(journal, kept), "");
  // Only the lines passed in survive: "old1" was left out by the caller and "torn" was never a
  // whole line.
  EXPECT_EQ(dir.ReadFile("USERS.JNL"), "old2\nold3\n");
  EXPECT_FALSE(dir.Exists("USERS.JNL.tmp"));
  EXPECT_EQ(JournalWorkPath(dir / "USERS.JNL"), dir / "USERS.JNL.tmp");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "USERS.JNL").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Appends go on into the new file.
  EXPECT_EQ(Append(journal, "new"), "");
  // The append must reach the file now at this path. A JournalFile still holding the replaced file
  // would write where nobody finds it, and "new" would be missing here.
  EXPECT_EQ(dir.ReadFile("USERS.JNL"), "old2\nold3\nnew\n");
  EXPECT_EQ(Lines(journal).lines.size(), 3u);
}

TEST_F(JournalFileTest, ARewriteKeepingCopiesTheLinesFromAnOffsetAndNoTornEndThenTheNewLine) {
  // Lines longer than one piece of the copy, and a torn end after them.
  const std::string first(3u << 19, 'a');
  // The two lines are 1.5 MiB and 2.5 MiB.
  const std::string second(5u << 19, 'b');
  dir.WriteFile("USERS.JNL", first + "\n" + second + "\nc\ntorn");
  JournalFile journal = Writable();
  // The range starts after the first line and its newline. It ends 4 bytes past the two long
  // lines: one newline for each of them plus the 2 bytes of "c\n", which leaves "torn" outside.
  const auto failure = journal.RewriteKeeping(first.size() + 1, first.size() + second.size() + 4);
  ASSERT_FALSE(failure) << failure->reason;
  // Compared inside EXPECT_TRUE so that a failure doesn't print megabytes of text.
  EXPECT_TRUE(dir.ReadFile("USERS.JNL") == second + "\nc\n");
  EXPECT_FALSE(dir.Exists("USERS.JNL.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "USERS.JNL").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Append(journal, "new"), "");
  EXPECT_EQ(Lines(journal).lines.size(), 3u);
  // Nothing kept at all, and a new line in pieces after it.
  int pieces = 0;
  // The file is now the second line plus 7 bytes ("\n", "c\n" and "new\n"), so both offsets are
  // its end and the kept range is empty. The callback's result tells whether more follows, and the
  // piece delivered with false is still written: calls 1 and 2 return true, call 3 returns false,
  // and all three land on one line that gets a single newline.
  ASSERT_FALSE(
      journal.RewriteKeeping(second.size() + 7, second.size() + 7, [&](std::string& piece) {
        piece = "new" + std::to_string(++pieces);
        return pieces < 3;
      }));
  EXPECT_EQ(dir.ReadFile("USERS.JNL"), "new1new2new3\n");
  EXPECT_EQ(Append(journal, "done"), "");
  EXPECT_EQ(dir.ReadFile("USERS.JNL"), "new1new2new3\ndone\n");
}

TEST_F(JournalFileTest, AnAppendInPiecesThatFailsHalfWayLeavesNothingOfIt) {
  dir.WriteFile("USERS.JNL", "kept\n");
  // Runs in the child process of EXPECT_EXIT, so the limit and the ignored signal don't reach the
  // other tests. Exceeding the limit would normally kill the process with SIGXFSZ; ignored, it
  // makes the write fail with EFBIG, which becomes the exit code.
  const auto appendPastALimit = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    JournalFile journal = Writable();
    // Two pieces fit, 5 + 2 * 1000 = 2005 bytes, and the third would end at 3005. The failure thus
    // comes after whole pieces have been written, and these have to be taken back too.
    const rlimit limit{3000, 3000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int pieces = 0;
    const auto failure = journal.AppendInPieces([&](std::string& piece) {
      piece.assign(1000, 'p');
      return ++pieces < 5;
    });
    ::_exit(failure ? failure->error : 0);
  };
  EXPECT_EXIT(appendPastALimit(), ::testing::ExitedWithCode(EFBIG), "");
  EXPECT_EQ(dir.ReadFile("USERS.JNL"), "kept\n") << "the pieces written before went too";
}

TEST_F(JournalFileTest, AWorkFileADeadRunLeftIsRemovedAndNothingElse) {
  EXPECT_EQ(RemoveJournalLeftover(dir / "USERS.JNL"), 0) << "none there";
  dir.WriteFile("USERS.JNL.tmp", "half");
  dir.WriteFile("USERS.JNL", "kept\n");
  EXPECT_EQ(RemoveJournalLeftover(dir / "USERS.JNL"), 0);
  EXPECT_FALSE(dir.Exists("USERS.JNL.tmp"));
  EXPECT_EQ(dir.ReadFile("USERS.JNL"), "kept\n");
  // A directory with something in it can't be a leftover work file. It stays, and the result is
  // still 0.
  dir.MakeDirs("USERS.JNL.tmp/inside");
  EXPECT_EQ(RemoveJournalLeftover(dir / "USERS.JNL"), 0);
  EXPECT_TRUE(dir.Exists("USERS.JNL.tmp/inside")) << "not ours to remove";
}

TEST_F(JournalFileTest, ARewriteThatCannotBeMadeLeavesTheJournalAsItWas) {
  dir.WriteFile("USERS.JNL", "a\nb\n");
  JournalFile journal = Writable();
  // Placed after the journal is open, so that it is the rewrite that fails and not the opening.
  dir.MakeDirs("USERS.JNL.tmp/inside");  // a work file name that cannot be removed or made
  const std::vector<std::string> kept = {"b"};
  EXPECT_NE(Rewrite(journal, kept), "");
  EXPECT_EQ(dir.ReadFile("USERS.JNL"), "a\nb\n");
}

TEST_F(JournalFileTest, AnAppendThatDoesNotFitLeavesTheJournalAsItWas) {
  dir.WriteFile("USERS.JNL", "kept\ntorn");
  const auto appendPastALimit = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    JournalFile journal = Writable();
    // Once "torn" is cut, 5 bytes remain and at most 15 of the 100 fit below the limit of 20.
    // Whatever part was written must be cut off again, while the torn line stays gone.
    const rlimit limit{20, 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto failure = journal.Append(std::string(100, 'y'));
    ::_exit(failure ? failure->error : 0);
  };
  EXPECT_EXIT(appendPastALimit(), ::testing::ExitedWithCode(EFBIG), "");
  EXPECT_EQ(dir.ReadFile("USERS.JNL"), "kept\n")
      << "the torn line went, nothing of the new one stayed";
}

}  // namespace
}  // namespace talmera
