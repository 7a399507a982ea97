// `apply --in-place` with a backup, killed (SIGKILL, through strace's fault injection) on
// entering each of its system calls in turn: each flag byte of each record is its before or
// its after byte and every other byte is as it was, the backup is whole or the older one,
// `log` judges the entry, the same apply again finishes the change, and `undo` of the killed
// entry gives back the original file byte for byte.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "cli_run.h"
#include "sample_bbs.h"
#include "syscall_kill.h"
#include "temp_dir.h"

namespace talmera {
namespace {

using Json = nlohmann::json;

constexpr std::size_t RecordSize = 1567;
constexpr std::size_t FlagsAt = 370;
constexpr std::size_t FlagCount = 9;
constexpr int Users = 12;
constexpr const char* OlderBackup = "the backup of an older write";

const std::vector<std::string> Apply = {"apply", "--in-place", "--hotkeys", "on", "--ar", "give:V"};

std::string Changed(const std::string& file) {
  PendingChanges pending;
  pending.hotKeys = 1;
  pending.arMode = 1;
  pending.arSelected[22] = 1;  // V
  return clitest::Applied(file, pending,
                          [](std::size_t n, const clitest::Record&) { return n != 1; });
}

/// Why `now` is not `before` with each flag byte its before or its after byte (empty when
/// it is).
std::string WhyNotBeforeOrAfter(const std::string& now, const std::string& before,
                                const std::string& after) {
  if (now.size() != before.size()) return "the size changed";
  for (std::size_t at = 0; at < now.size(); ++at) {
    const std::size_t inRecord = at % RecordSize;
    const bool flag = inRecord >= FlagsAt && inRecord < FlagsAt + FlagCount;
    if (now[at] == before[at] || (flag && now[at] == after[at])) continue;
    return "byte " + std::to_string(inRecord) + " of record " + std::to_string(at / RecordSize) +
           (flag ? " is neither its before nor its after" : " changed");
  }
  return "";
}

/// One copy of the BBS the runs are killed in.
class KillBbs {
 public:
  KillBbs() {
    ready_ = MakeSampleBbs(dir_.Path(), Users);
    original_ = dir_.ReadFile("DATA/USERS.DAT");
    after_ = Changed(original_);
    Reset();
  }
  bool Ready() const { return ready_; }
  const std::string& Path() const { return dir_.Path(); }

  void Reset() {
    for (const std::string& name : dir_.List("DATA"))
      std::filesystem::remove(dir_ / ("DATA/" + name));
    dir_.WriteFile("DATA/USERS.DAT", original_);
    dir_.WriteFile("DATA/USERS.DA!", OlderBackup);
  }

  /// Killed at `site`, then checked: false when the run never got there.
  bool KillAt(const syscalls::CallSite& site, int& killedInWrite) {
    Reset();
    const CliResult r = syscalls::RunKilledAt(dir_.Path(), Apply, site);
    if (r.signal != SIGKILL) return false;
    SCOPED_TRACE("killed at " + site.Text());
    const std::string users = dir_.ReadFile("DATA/USERS.DAT");
    EXPECT_EQ(WhyNotBeforeOrAfter(users, original_, after_), "");
    const std::string backup = dir_.ReadFile("DATA/USERS.DA!");
    EXPECT_TRUE(backup == OlderBackup || backup == original_) << "the backup is not whole";
    if (users != original_ && users != after_) ++killedInWrite;

    // log judges the entry, when there is one.
    const CliResult log = RunCli(dir_.Path(), {"log", "--format", "json"});
    EXPECT_EQ(log.code, 0) << log.err;
    const Json entries = Json::parse(log.out.empty() ? "[]" : log.out);
    EXPECT_LE(entries.size(), 1u) << log.out;
    if (!entries.empty()) {
      const std::string state = entries[0]["state"];
      EXPECT_TRUE(state == "interrupted" || state == "done") << state;
      if (state == "interrupted") {
        const Json& now = entries[0]["records_now"];
        EXPECT_EQ(now["neither"], 0) << log.out;
        EXPECT_EQ(now["after"].get<int>() + now["before"].get<int>() + now["mixed"].get<int>(),
                  entries[0]["records_changed"].get<int>())
            << log.out;
      }
      // The undo of the killed entry gives back the original file.
      const CliResult undo = RunCli(dir_.Path(), {"undo", "1", "--yes"});
      EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
      EXPECT_TRUE(dir_.ReadFile("DATA/USERS.DAT") == original_) << "the undo left " << undo.out;
      // Back to what the kill left, for the rerun.
      dir_.WriteFile("DATA/USERS.DAT", users);
    }

    // The same apply again finishes the change and leaves no file of ours.
    const CliResult again = RunCli(dir_.Path(), Apply);
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_TRUE(dir_.ReadFile("DATA/USERS.DAT") == after_) << again.out;
    EXPECT_EQ(dir_.List("DATA"), (std::vector<std::string>{"USERS.DA!", "USERS.DAT", "USERS.JNL"}));
    return true;
  }

 private:
  TempDir dir_;
  bool ready_ = false;
  std::string original_;
  std::string after_;
};

TEST(InPlaceKillTest, EveryFlagByteBeforeOrAfterAndTheRestAsItWas) {
  if (const std::string why = syscalls::TracingUnavailable(); !why.empty()) GTEST_SKIP() << why;
  constexpr std::size_t Copies = 3;
  std::vector<std::unique_ptr<KillBbs>> copies;
  for (std::size_t n = 0; n < Copies; ++n) {
    copies.push_back(std::make_unique<KillBbs>());
    ASSERT_TRUE(copies.back()->Ready());
  }
  const auto sites = syscalls::CallSitesOf(copies[0]->Path(), Apply);
  ASSERT_GT(sites.size(), 50u) << "the run could not be traced";
  copies[0]->Reset();
  std::vector<int> killedInWrite(Copies, 0);
  std::vector<std::vector<std::string>> notReached(Copies);
  std::vector<std::thread> threads;
  for (std::size_t n = 0; n < Copies; ++n) {
    threads.emplace_back([&, n] {
      for (std::size_t i = n; i < sites.size(); i += Copies) {
        if (!copies[n]->KillAt(sites[i], killedInWrite[n]))
          notReached[n].push_back(sites[i].Text());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  int inWrite = 0;
  for (const int k : killedInWrite) inWrite += k;
  EXPECT_GT(inWrite, 5) << "no kill fell between two records' writes";
  std::vector<std::string> missed;
  for (const auto& some : notReached) missed.insert(missed.end(), some.begin(), some.end());
  EXPECT_LE(missed.size(), sites.size() / 20) << ::testing::PrintToString(missed);
}

}  // namespace
}  // namespace talmera
