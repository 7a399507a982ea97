// A program that opens USERS.DAT for writing while the rename that replaces it is under way.
// strace holds the rename up on entering it; meanwhile another program opens USERS.DAT for
// writing, and its open waits on the write's lease. The rename then replaces USERS.DAT, but
// the opener gets the old file and may write to it, so the write says so and ends with 74:
// it is the one outcome in which USERS.DAT was replaced and the sysop must look again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "cli_run.h"
#include "sample_bbs.h"
#include "syscall_kill.h"
#include "temp_dir.h"

namespace talmera {
namespace {

using namespace std::chrono_literals;

TEST(OpenedDuringReplaceTest, AnOpenDuringTheRenameIsToldAfterTheReplace) {
  if (const std::string why = syscalls::TracingUnavailable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 5));
  const std::string old = dir.ReadFile("DATA/USERS.DAT");
  const std::string users = dir.Path() + "/DATA/USERS.DAT";

  // Once the write is inside its held-up rename, it waits there far longer than the opener
  // takes to come.
  std::atomic<bool> written{false};
  std::atomic<bool> opened{false};
  std::thread opener([&] {
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!syscalls::TalmeraInCall(dir.Path(), SYS_renameat2) && !written &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    if (written) return;
    // Waits on the write's lease until the write gives it up after the rename.
    const int fd = ::open(users.c_str(), O_WRONLY | O_CLOEXEC);
    opened = fd >= 0;
    while (!written) std::this_thread::sleep_for(10ms);
    if (fd >= 0) ::close(fd);
  });
  const CliResult r = syscalls::RunInjected(dir.Path(), {"apply", "--hotkeys", "on", "--no-backup"},
                                            {"renameat2:delay_enter=8000000:when=1"}, "/dev/null");
  written = true;
  opener.join();

  ASSERT_TRUE(opened) << "the opener could not open USERS.DAT";
  EXPECT_EQ(r.code, 74) << r.err;
  EXPECT_NE(r.err.find("was replaced, but "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" opened it for writing during the replace and may have written to the "
                       "old file"),
            std::string::npos)
      << r.err;
  EXPECT_NE(dir.ReadFile("DATA/USERS.DAT"), old) << "USERS.DAT was not replaced";
  EXPECT_EQ(dir.List("DATA"), (std::vector<std::string>{"USERS.DAT", "USERS.JNL"}));
  // The write stands, so its journal entry is done.
  const CliResult log = RunCli(dir.Path(), {"log", "--format", "json"});
  ASSERT_EQ(log.code, 0) << log.err;
  const auto entries = nlohmann::json::parse(log.out);
  ASSERT_EQ(entries.size(), 1u) << log.out;
  EXPECT_EQ(entries[0]["state"], "done");
}

}  // namespace
}  // namespace talmera
