// Where other writers cannot be seen: through a FUSE view (bindfs) or an overlay mount, a
// program that writes USERS.DAT through the underlying path holds no lease of ours and shows
// in no /proc look. `status` names the file system and says what cannot be seen; every write
// (and the dry run) says so in one warning line and goes ahead; the content is compared at
// the end, so a change made meanwhile through the other path is never lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bindfs_view.h"
#include "cli_run.h"
#include "holder_process.h"
#include "menu_flow.h"
#include "pass_throttle.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "shell_output.h"
#include "temp_dir.h"

namespace talmera {
namespace {

constexpr std::string_view Unseen =
    "writers through other paths or on other machines cannot be seen";

/// How many times `part` stands in `text`.
std::size_t Count(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

/// An overlay of `lower` and `upper` mounted on `onto` for as long as it lives (root only).
class OverlayMount {
 public:
  OverlayMount(const std::string& lower, const std::string& upper, const std::string& work,
               const std::string& onto)
      : onto_(onto) {
    const std::string options = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
    mounted_ =
        ::geteuid() == 0 && ::mount("overlay", onto.c_str(), "overlay", 0, options.c_str()) == 0;
  }
  ~OverlayMount() {
    if (mounted_) ::umount2(onto_.c_str(), MNT_DETACH);
  }
  OverlayMount(const OverlayMount&) = delete;
  OverlayMount& operator=(const OverlayMount&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string onto_;
  bool mounted_ = false;
};

/// `status` of the user file at `users` says the file system `named` and that its other
/// writers cannot be seen, in text and in JSON.
void ExpectStatusSaysUnseen(const std::string& dir, const std::string& users,
                            const std::string& named) {
  const CliResult text = RunCli(dir, {"status", "--users", users});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("File system:               " + named + "\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Other writers seen:        no: " + std::string(Unseen) + "\n"),
            std::string::npos)
      << text.out;
  const CliResult json = RunCli(dir, {"status", "--users", users, "--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const auto status = nlohmann::json::parse(json.out);
  EXPECT_EQ(status["filesystem"], named);
  EXPECT_EQ(status["writers_visible"], false);
}

TEST(UnseenWritersTest, AFuseViewIsNamedAndEveryWriteWarnsOnceAndGoesAhead) {
  if (!Have("bindfs")) GTEST_SKIP() << "bindfs is not installed";
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 50));
  const std::string data = dir / "DATA";
  ASSERT_EQ(::mkdir((dir / "VIEW").c_str(), 0755), 0);
  BindfsView view(data, dir / "VIEW", {});
  if (!view.Mounted()) GTEST_SKIP() << "this machine cannot mount a FUSE view";
  const std::string users = dir / "VIEW/USERS.DAT";

  // A node that holds the file open for writing through the underlying path: not seen.
  const std::string underlying = data + "/USERS.DAT";
  HolderProcess node([&] { return ::open(underlying.c_str(), O_RDWR) >= 0; });
  ASSERT_TRUE(node.Ready());
  ExpectStatusSaysUnseen(dir.Path(), users, "fuse, a view of " + data);

  const std::string warning =
      "talmera: warning: " + users + " is on fuse, a view of " + data + "; " + std::string(Unseen);
  const std::vector<std::vector<std::string>> writes = {
      {"apply", "--users", users, "--hotkeys", "on", "--dry-run"},
      {"apply", "--users", users, "--hotkeys", "on"},
      {"restore", "--users", users, "--yes"},
      {"undo", "1", "--users", users, "--yes"},
  };
  for (const auto& args : writes) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const CliResult r = RunCli(dir.Path(), args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Count(r.err, warning + "\n"), 1u) << r.err;
  }
}

// A node writes a record in place through the underlying path while a pass runs through the
// view and puts the file's times back: no lease of ours breaks, and the view (which shows the
// modification time as the change time too) shows the file as it was, but the content
// compared at the end differs, so nothing is replaced and the node's write is kept.
TEST(UnseenWritersTest, AChangeThroughTheUnderlyingPathIsFoundAtTheEnd) {
  if (!Have("bindfs")) GTEST_SKIP() << "bindfs is not installed";
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 20000));
  const std::string data = dir / "DATA";
  ASSERT_EQ(::mkdir((dir / "VIEW").c_str(), 0755), 0);
  BindfsView view(data, dir / "VIEW", {"--ctime-from-mtime"});
  if (!view.Mounted()) GTEST_SKIP() << "this machine cannot mount a FUSE view";
  const std::string underlying = data + "/USERS.DAT";
  const std::string work = data + "/USERS.NEW";

  PtyOptions options;
  options.args = {"apply", "--users", dir / "VIEW/USERS.DAT", "--hotkeys", "on", "--no-backup"};
  PtySession s(dir.Path(), options);
  ASSERT_TRUE(throttle::HoldAtSize(s, work, throttle::SizeOf(underlying) / 2)) << s.Output();
  struct stat before {};
  ASSERT_EQ(::stat(underlying.c_str(), &before), 0);
  const int fd = ::open(underlying.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "Z", 1, 1567 * 100 + 10), 1);
  ::close(fd);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, underlying.c_str(), times, 0), 0);
  const std::string changed = dir.ReadFile("DATA/USERS.DAT");
  throttle::Release(s);

  const auto end = s.WaitForExit(30000);
  ASSERT_TRUE(end && end->exited) << s.Output();
  EXPECT_EQ(end->code, 75) << s.Output();
  EXPECT_NE(s.Output().find("changed by another program during the pass"), std::string::npos)
      << s.Output();
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), changed) << "the node's write is kept";
  EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
}

TEST(UnseenWritersTest, AnOverlayIsNamedAndAWriteThroughItWarns) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 20));
  for (const char* sub : {"LOWER", "WORK", "MERGED"}) {
    ASSERT_EQ(::mkdir((dir / sub).c_str(), 0755), 0);
  }
  const std::string upper = dir / "DATA";
  OverlayMount overlay(dir / "LOWER", upper, dir / "WORK", dir / "MERGED");
  if (!overlay.Mounted()) GTEST_SKIP() << "this machine cannot mount an overlay";
  const std::string users = dir / "MERGED/USERS.DAT";
  // A node on the upper directory is not seen through the merged view.
  const std::string underlying = upper + "/USERS.DAT";
  HolderProcess node([&] { return ::open(underlying.c_str(), O_RDWR) >= 0; });
  ASSERT_TRUE(node.Ready());
  ExpectStatusSaysUnseen(dir.Path(), users,
                         "overlay, a view of " + (dir / "LOWER") + " with changes in " + upper);

  const CliResult r = RunCli(dir.Path(), {"apply", "--users", users, "--hotkeys", "on"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Count(r.err, "talmera: warning: " + users + " is on overlay"), 1u) << r.err;
  EXPECT_NE(r.err.find(Unseen), std::string::npos) << r.err;
}

// The screens' W says it on the confirmation screen, in two lines above the questions.
TEST(UnseenWritersTest, TheScreensSayItBeforeTheConfirmation) {
  if (!Have("bindfs")) GTEST_SKIP() << "bindfs is not installed";
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 5));
  TempDir onto;
  BindfsView view(dir.Path(), onto.Path(), {});
  if (!view.Mounted()) GTEST_SKIP() << "this machine cannot mount a FUSE view";
  PtySession s(onto.Path());
  ASSERT_TRUE(flow::ToMenu(s));
  ASSERT_TRUE(flow::Step(s, "w", "Is ALL this info correct"));
  EXPECT_TRUE(s.WaitForText("USERS.DAT is on fuse, a view of")) << s.ScreenDump();
  EXPECT_TRUE(s.WaitForText("Writers through other paths or on other machines cannot be seen."))
      << s.ScreenDump();
  ASSERT_TRUE(flow::Step(s, "n", "TALMERA MAIN MENU"));
}

}  // namespace
}  // namespace talmera
