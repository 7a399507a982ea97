// The backup by clone. On a file system that shares blocks between files (XFS with
// reflinks), apply's backup is a clone of the whole USERS.DAT, made under the lease and not
// read back; talmera-cmd's copy (the screens' backup) is a clone compared with its source;
// where no clone can be made, both copy every byte and read the copy back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "loop_disk.h"
#include "sample_bbs.h"
#include "small_disk.h"
#include "syscall_kill.h"
#include "temp_dir.h"

namespace talmera {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// What the trace of one run says of the copy into `copyName`: whether the clone was made,
/// whether the copy was filled by copying, and whether it was read back.
struct CopySeen {
  bool cloned = false;
  bool copied = false;
  bool readBack = false;
};

CopySeen SeenIn(const std::string& trace, const std::string& copyName) {
  CopySeen seen;
  std::optional<std::string> fd;
  const std::regex opened("openat\\(.*" + copyName + "[^\"]*\".*O_CREAT.*\\) = ([0-9]+)");
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!fd && std::regex_search(line, match, opened)) fd = match[1].str();
    if (!fd) continue;
    const bool onCopy = line.find("(" + *fd + ",") != std::string::npos;
    seen.cloned |= line.find("FICLONE") != std::string::npos && line.ends_with("= 0");
    seen.copied |= line.find("copy_file_range(") != std::string::npos &&
                   line.find(", " + *fd + ",") != std::string::npos;
    seen.readBack |= onCopy && line.find("pread64(") != std::string::npos;
  }
  return seen;
}

struct CloneCase {
  const char* name;
  bool reflinks;  // on XFS with reflinks, else on a tmpfs, which has no clones
  bool commandProcessor;
  CopySeen expected;
};

TEST(CloneBackupTest, AClonedBackupUnderTheLeaseIsNotReadBackAndEveryOtherCopyIs) {
  if (const std::string why = syscalls::TracingUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const CloneCase cases[] = {
      {"apply on XFS with reflinks", true, false, {true, false, false}},
      {"talmera-cmd on XFS with reflinks", true, true, {true, false, true}},
      {"apply where files cannot share blocks", false, false, {false, true, true}},
      {"talmera-cmd where files cannot share blocks", false, true, {false, true, true}},
  };
  for (const CloneCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    std::optional<LoopDisk> xfs;
    std::optional<SmallDisk> tmpfs;
    std::string where = tree / "disk";
    if (c.reflinks) {
      xfs.emplace(tree / "xfs.img", where, "320M", "mkfs.xfs -q -f -m reflink=1");
      if (!xfs->Mounted()) GTEST_SKIP() << "cannot loop-mount an XFS with reflinks here";
    } else {
      std::filesystem::create_directories(where);
      tmpfs.emplace(where, "200m");
      if (!tmpfs->Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    TempDir bbs(where);
    ASSERT_TRUE(MakeSampleBbs(bbs.Path(), 20000));
    const std::string users = bbs / "DATA/USERS.DAT";
    const std::string backup = bbs / "DATA/USERS.DA!";
    const std::string old = ReadText(users);
    const std::string trace = tree / "trace";
    CliOptions options =
        syscalls::TracedOptions({"/usr/bin/strace", "-f", "-qq", "-e",
                                 "trace=openat,ioctl,copy_file_range,pread64", "-o", trace});
    std::vector<std::string> args = {"apply", "--hotkeys", "on"};
    if (c.commandProcessor) {
      options.program = ToolDirectory() + "/talmera-cmd";
      args = {"/C", "copy " + users + " " + backup + " >nul"};
    }
    const CliResult r = RunCli(bbs.Path(), args, options);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(ReadText(backup) == old) << "USERS.DA! is not the old USERS.DAT";
    if (!c.commandProcessor) {
      EXPECT_NE(ReadText(users), old) << "USERS.DAT was not written";
    }
    const CopySeen seen = SeenIn(ReadText(trace), "USERS.DA!");
    EXPECT_EQ(seen.cloned, c.expected.cloned);
    EXPECT_EQ(seen.copied, c.expected.copied);
    EXPECT_EQ(seen.readBack, c.expected.readBack);
  }
}

}  // namespace
}  // namespace talmera
