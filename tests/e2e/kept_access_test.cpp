// A file system that cannot keep a file's access: through bindfs views that refuse or ignore
// a change of owner, group, mode or extended attributes, or list none, `apply` never writes a
// USERS.DAT with less of its access, nor fails with an I/O error. What the view cannot keep
// refuses the write (exit 77) in words that name the step; what the new file has already
// lets it go ahead.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bindfs_view.h"
#include "cli_run.h"
#include "menu_flow.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "shell_output.h"
#include "temp_dir.h"

namespace talmera {
namespace {

// Checks that a write through a restricted view of the data directory either keeps the user file's
// owner, group, mode and attributes or changes nothing. Each row of the table pairs a view's
// options with the access planted on USERS.DAT, and its `refusal` decides which half of the checks
// runs. Access is set on the real file before the view is mounted, the program writes by the
// view's path, and the results are read from the real directory again. The second test takes one
// such refusal through the menu. Planting a foreign owner needs the rights of root.
struct AccessCase {
  const char* name;
  std::vector<std::string> view;  // bindfs's options
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool attributes;  // USERS.DAT has an ACL and a user. attribute
  std::vector<std::string> options;
  const char* refusal;  // what the message says (nullptr: the write goes ahead)
};

// Returns an empty string when the attribute is missing, cannot be read or is longer than 64
// bytes. The length comes from getxattr, since attribute values carry no terminating zero.
std::string Attribute(const std::string& path, const char* name) {
  char value[64];
  const ssize_t got = ::getxattr(path.c_str(), name, value, sizeof value);
  return got < 0 ? std::string() : std::string(value, static_cast<std::size_t>(got));
}

TEST(KeptAccessTest, WhatTheFileSystemCannotKeepRefusesTheWrite) {
  if (!Have("bindfs")) GTEST_SKIP() << "bindfs is not installed";
  // The backup is given its access before the work file, so a row without this option is refused
  // over USERS.DA!, and a row with it gets as far as USERS.NEW.
  const std::vector<std::string> noBackup = {"--no-backup"};
  // The same view can refuse or allow, depending on what the new file starts with: under
  // --chmod-deny mode 0644 is refused, while 0600 needs no change and goes ahead. Where owner and
  // group both differ, as with 1234 and 3000 under --chown-deny, the message names the owner.
  const std::vector<AccessCase> cases = {
      {"chown refused",
       {"--chown-deny"},
       1234,
       3000,
       0644,
       false,
       {},
       "USERS.DA! could not be given USERS.DAT's owner 1234; this filesystem refuses it"},
      {"chown refused, no backup",
       {"--chown-deny"},
       1234,
       3000,
       0644,
       false,
       noBackup,
       "USERS.NEW could not be given USERS.DAT's owner 1234; this filesystem refuses it"},
      {"chown refused, the new file's owner already right",
       {"--chown-deny"},
       0,
       0,
       0644,
       false,
       {},
       nullptr},
      {"chgrp refused",
       {"--chgrp-deny"},
       0,
       3000,
       0644,
       false,
       noBackup,
       "USERS.NEW could not be given USERS.DAT's group 3000; this filesystem refuses it"},
      {"chmod refused",
       {"--chmod-deny"},
       0,
       0,
       0644,
       false,
       noBackup,
       "USERS.NEW could not be given USERS.DAT's mode 0644; this filesystem refuses it"},
      {"chmod refused, the new file's mode already right",
       {"--chmod-deny"},
       0,
       0,
       0600,
       false,
       {},
       nullptr},
      {"attributes read-only",
       {"--xattr-ro"},
       0,
       0,
       0644,
       true,
       noBackup,
       "USERS.NEW could not be given USERS.DAT's extended attributes; this filesystem refuses "
       "them"},
      {"attributes read-only, none to copy", {"--xattr-ro"}, 0, 0, 0644, false, {}, nullptr},
      {"chown ignored",
       {"--chown-ignore"},
       1234,
       3000,
       0644,
       false,
       noBackup,
       "USERS.NEW could not be given USERS.DAT's owner 1234; this filesystem ignores it"},
      {"chgrp ignored",
       {"--chgrp-ignore"},
       1234,
       3000,
       0644,
       false,
       noBackup,
       "USERS.NEW could not be given USERS.DAT's group 3000; this filesystem ignores it"},
      {"chmod ignored",
       {"--chmod-ignore"},
       0,
       0,
       0644,
       false,
       noBackup,
       "USERS.NEW could not be given USERS.DAT's mode 0644; this filesystem ignores it"},
      {"chmod ignored, with the backup",
       {"--chmod-ignore"},
       0,
       0,
       0644,
       false,
       {},
       "USERS.DA! could not be given USERS.DAT's mode 0644; this filesystem ignores it"},
      {"no attributes listed",
       {"--xattr-none"},
       0,
       0,
       0644,
       true,
       noBackup,
       "USERS.DAT's extended attributes and ACL cannot be listed through this filesystem, so "
       "USERS.NEW could not be given them"},
  };
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 5));
    const std::string data = dir / "DATA";
    const std::string users = data + "/USERS.DAT";
    ASSERT_EQ(::chown(users.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(::chmod(users.c_str(), c.mode), 0);
    if (c.attributes) {
      ASSERT_EQ(::setxattr(users.c_str(), "user.origin", "bbs", 3, 0), 0);
      // The entry grants no more than read, so the ACL mask stays r and the mode still shows 0644
      // for the check below. With rw the mask would become rw and stat would report 0664.
      ASSERT_EQ(std::system(("setfacl -m u:2000:r " + users).c_str()), 0);
    }
    // Numeric ids and no header leave just the entries to compare.
    const std::string aclBefore = Output("getfacl -cn " + users + " 2>&1");
    const std::string old = dir.ReadFile("DATA/USERS.DAT");
    ASSERT_EQ(::mkdir((dir / "VIEW").c_str(), 0755), 0);
    // Declared after `dir`, so it is destroyed before the directory that holds its mount point.
    // VIEW lies beside DATA, which keeps it out of the listing of DATA at the end.
    BindfsView view(data, dir / "VIEW", c.view);
    if (!view.Mounted()) GTEST_SKIP() << "this machine cannot mount a FUSE view";

    std::vector<std::string> args = {"apply", "--users", dir / "VIEW/USERS.DAT", "--hotkeys", "on"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliResult r = RunCli(dir.Path(), args);
    struct stat st {};
    // Asked of the real file, not through the view, and checked for both outcomes: a replaced file
    // must have the planted access just as an untouched one does.
    ASSERT_EQ(::stat(users.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (c.attributes) {
      EXPECT_EQ(Attribute(users, "user.origin"), "bbs");
      EXPECT_EQ(Output("getfacl -cn " + users + " 2>&1"), aclBefore);
    }
    if (c.refusal == nullptr) {
      EXPECT_EQ(r.code, 0) << r.err;
      // Exit code 0 is also what a write that changes nothing gives, so the bytes must differ to
      // show that the file was written.
      EXPECT_NE(dir.ReadFile("DATA/USERS.DAT"), old);
      continue;
    }
    EXPECT_EQ(r.code, 77) << r.err;
    EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("talmera apply --in-place changes the file itself"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("root"), std::string::npos) << "no advice to run as root, to root";
    EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), old);
    // The exact list rules out a work file, a backup and a journal alike.
    EXPECT_EQ(dir.List("DATA"), std::vector<std::string>{"USERS.DAT"}) << "nothing left";
  }
}

// The screens' W says the same under the open failure's heading, and the menu returns with the
// changes pending.
TEST(KeptAccessTest, TheScreensNameTheStepAndTheWayThatKeepsIt) {
  if (!Have("bindfs")) GTEST_SKIP() << "bindfs is not installed";
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 5));
  // A mode other than 0600 is needed here: the new file would already have that one, and an
  // ignored chmod would go unnoticed.
  ASSERT_EQ(::chmod((dir / "DATA/USERS.DAT").c_str(), 0644), 0);
  const std::string old = dir.ReadFile("DATA/USERS.DAT");
  TempDir onto;
  // The whole BBS is mirrored, not DATA alone, because the screens are started in its directory.
  // The session below is declared last and so ends before the view and both directories go.
  BindfsView view(dir.Path(), onto.Path(), {"--chmod-ignore"});
  if (!view.Mounted()) GTEST_SKIP() << "this machine cannot mount a FUSE view";
  PtySession s(onto.Path());
  ASSERT_TRUE(flow::ToMenu(s) && flow::ChooseSwitch(s, 'h', '1'));
  ASSERT_TRUE(flow::WriteToBackupQuestion(s));
  // Answering n skips the backup, so the message names USERS.NEW and not USERS.DA!.
  ASSERT_TRUE(flow::Step(s, "n", "Press a key.")) << s.ScreenDump();
  // Taken once the prompt is up, so all three lines must stand on the same screen.
  const std::string shown = s.ScreenDump();
  for (const char* line :
       {"USERS.NEW could not be given USERS.DAT's mode 0644; this filesystem ignores it",
        "USERS.DAT was NOT replaced.",
        "talmera apply --in-place changes the file itself and so keeps its access."}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  }
  EXPECT_EQ(shown.find("root"), std::string::npos) << shown;
  ASSERT_TRUE(flow::Step(s, " ", "TALMERA MAIN MENU"));
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), old);
  EXPECT_EQ(dir.List("DATA"), std::vector<std::string>{"USERS.DAT"});
}

}  // namespace
}  // namespace talmera
