// The command line's writes killed at each of their system calls (SIGKILL on entering the
// call, through strace's fault injection), on a user file of a handful of records: the user
// file and its backup are always one whole pair of files or the other, the journal judges the
// write as the files show it, and the next write removes what the dead one left and appends a
// whole entry. Also restore where the file system cannot exchange names (EINVAL injected into
// the exchange): USERS.DAT is replaced by a copy, and restore says the replaced file is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "sample_bbs.h"
#include "syscall_kill.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

/// The files of a data directory: name to bytes.
using Files = std::map<std::string, std::string>;

constexpr int Users = 5;
const std::vector<std::string> Restore = {"restore", "--yes"};
const std::string NotExchanged = "renameat2:error=EINVAL:when=1";

struct KillCase {
  const char* what;
  std::vector<std::vector<std::string>> prepare;  // run on the sample BBS, in order
  std::vector<std::string> args;                  // the write that is killed
  std::vector<std::string> injections;            // strace injections of every run of it
  bool backupFirst;               // its new backup takes its name before USERS.DAT is replaced
  std::vector<std::string> next;  // the next write, which must clean up after the dead one
  bool nextExchanges;             // that write exchanges USERS.DAT and USERS.DA!
  int planted = 0;                // entries in the journal before `prepare`, each done
};

const KillCase KillCases[] = {
    {"apply with a backup",
     {{"apply", "--ar", "give:V", "--no-backup"}},
     {"apply", "--hotkeys", "on"},
     {},
     true,
     {"apply", "--mailbox", "closed", "--no-backup"},
     false},
    {"undo",
     {{"apply", "--ar", "give:V", "--no-backup"}},
     {"undo", "1", "--yes"},
     {},
     false,
     {"apply", "--mailbox", "closed", "--no-backup"},
     false},
    {"restore", {{"apply", "--ar", "give:V"}}, Restore, {}, false, Restore, true},
    {"restore where names cannot be exchanged",
     {{"apply", "--ar", "give:V"}},
     Restore,
     {NotExchanged},
     false,
     // A second restore of two equal files would change nothing and journal nothing.
     {"apply", "--mailbox", "closed", "--no-backup"},
     false},
    // The journal's own file holds a segment's 100 entries: the write renames it to a segment
    // of its own and begins a new one, every step of which a kill may cut short.
    {"apply that begins a segment",
     {{"apply", "--ar", "give:V", "--no-backup"}},
     {"apply", "--hotkeys", "on", "--no-backup"},
     {},
     false,
     {"apply", "--mailbox", "closed", "--no-backup"},
     false,
     99},
};

/// `count` entries, each with its done line, as a journal of another write would hold them.
std::string PlantedEntries(int count) {
  std::string text;
  for (int id = 1; id <= count; ++id) {
    text += R"({"id":)" + std::to_string(id) +
            R"(,"v":2,"how":"planted","records":""})"
            "\n";
    text += R"({"done":)" + std::to_string(id) + "}\n";
  }
  return text;
}

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.what; }

/// What the kills of a case showed, to be sure they fell where they matter.
struct Tally {
  int leftBehind = 0;    // files of a dead run left for the next write to remove
  int writtenKills = 0;  // kills that fell after USERS.DAT was replaced
};

std::string CaseName(const ::testing::TestParamInfo<KillCase>& info) {
  std::string name;
  for (const char c : std::string(info.param.what)) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
  }
  return name;
}

/// The journal's entries as `log --format json` gives them, newest first, and what it said
/// on standard error.
struct Log {
  Json entries = Json::array();
  std::string err;
  int64_t NewestId() const { return entries.empty() ? 0 : entries[0]["id"].get<int64_t>(); }
};

// The copies' files are read and written through descriptors closed on exec: a thread's
// program started meanwhile must not hold another copy's USERS.DAT open for writing.

void WriteWhole(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << path;
  ::close(fd);
}

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

std::optional<std::string> Of(const Files& files, const std::string& name) {
  const auto found = files.find(name);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

/// A sample BBS of a few records made ready for the write of a case, the files the write
/// starts from and those it leaves when nothing stops it, and the checks after a kill.
class KillBbs {
 public:
  explicit KillBbs(const KillCase& c) : case_(c) {
    ready_ = MakeSampleBbs(dir_.Path(), Users);
    if (c.planted > 0) WriteWhole(dir_ / "DATA/USERS.JNL", PlantedEntries(c.planted));
    for (const auto& args : c.prepare) ready_ = ready_ && RunCli(dir_.Path(), args).code == 0;
    before_ = Now();
    beforeLog_ = ReadLog();
    const CliResult whole = c.injections.empty() ? RunCli(dir_.Path(), c.args)
                                                 : syscalls::RunInjected(dir_.Path(), c.args,
                                                                         c.injections, "/dev/null");
    after_ = Now();
    ready_ = ready_ && whole.code == 0 && Of(after_, "USERS.DAT") != Of(before_, "USERS.DAT");
    Reset();
  }
  bool Ready() const { return ready_; }
  const std::string& Path() const { return dir_.Path(); }

  /// The data directory as the write starts from it, and nothing else in it.
  void Reset() const {
    for (const std::string& name : dir_.List("DATA")) fs::remove(dir_ / ("DATA/" + name));
    for (const auto& [name, bytes] : before_) WriteWhole(dir_ / ("DATA/" + name), bytes);
  }

  /// What a kill at `site` left: the pair of files whole, and (for a state not seen before)
  /// the journal's judgement and the next write. True when the run got to the site.
  bool KillAt(const syscalls::CallSite& site, Tally& tally) {
    SCOPED_TRACE("killed at " + site.Text());
    Reset();
    const CliResult r = syscalls::RunKilledAt(dir_.Path(), case_.args, site, case_.injections);
    if (r.signal != SIGKILL) {
      EXPECT_EQ(r.code, 0) << r.err;
    }
    const Files killed = Now();
    bool written = false;
    EXPECT_TRUE(AWholePair(killed, written)) << "USERS.DAT and USERS.DA! are not a whole pair";
    if (r.signal == SIGKILL && written) ++tally.writtenKills;
    std::string state;
    for (const auto& [name, bytes] : killed) state += name + '\0' + bytes + '\0';
    if (judged_.insert(state).second) {
      for (const auto& [name, bytes] : killed) tally.leftBehind += after_.count(name) == 0 ? 1 : 0;
      JudgedRight(written);
      NextWriteCleansUp(killed);
    }
    return r.signal == SIGKILL;
  }

 private:
  Files Now() const {
    Files files;
    for (const std::string& name : dir_.List("DATA"))
      files[name] = ReadWhole(dir_ / ("DATA/" + name));
    return files;
  }
  Log ReadLog() const {
    const CliResult r = RunCli(dir_.Path(), {"log", "--format", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    Log log;
    log.entries = Json::parse(r.out, nullptr, false);
    log.err = r.err;
    return log;
  }

  /// True when USERS.DAT and USERS.DA! are, byte for byte, a pair the write may leave: the
  /// pair before it, the pair after it, and for a write that makes a backup, the new backup
  /// with the old user file. `written` says whether USERS.DAT is the new one.
  bool AWholePair(const Files& now, bool& written) const {
    const auto users = Of(now, "USERS.DAT");
    const auto backup = Of(now, "USERS.DA!");
    written = users == Of(after_, "USERS.DAT");
    if (written) return backup == Of(after_, "USERS.DA!");
    if (users != Of(before_, "USERS.DAT")) return false;
    return backup == Of(before_, "USERS.DA!") ||
           (case_.backupFirst && backup == Of(after_, "USERS.DA!"));
  }

  /// The journal after the kill: the entries before it as they were, and the write's entry,
  /// if it got into the journal, judged by the user file.
  void JudgedRight(bool written) const {
    const Log log = ReadLog();
    ASSERT_TRUE(log.entries.is_array()) << log.err;
    const std::size_t old = beforeLog_.entries.size();
    ASSERT_TRUE(log.entries.size() == old || log.entries.size() == old + 1) << log.entries.dump();
    if (log.entries.size() == old) {
      EXPECT_FALSE(written) << "a write with no entry in the journal";
    } else {
      EXPECT_EQ(log.entries[0]["id"], beforeLog_.NewestId() + 1);
      EXPECT_EQ(log.entries[0]["state"], written ? "done" : "not written") << log.entries.dump();
    }
    for (std::size_t n = 0; n < old; ++n) {
      EXPECT_EQ(log.entries[log.entries.size() - old + n], beforeLog_.entries[n]);
    }
  }

  /// The next write ends well, leaves nothing of the dead run's, and its entry is whole.
  void NextWriteCleansUp(const Files& killed) const {
    const int64_t newest = ReadLog().NewestId();
    const CliResult next = RunCli(dir_.Path(), case_.next);
    ASSERT_EQ(next.code, 0) << next.err;
    const Files now = Now();
    std::vector<std::string> names;
    for (const auto& [name, bytes] : now) {
      // The journal's segments stay: they hold its older entries.
      if (name.rfind("USERS.JNL.", 0) == 0 &&
          name.find_first_not_of("0123456789", 10) == std::string::npos)
        continue;
      names.push_back(name);
    }
    std::vector<std::string> expected = {"USERS.DAT", "USERS.JNL"};
    if (Of(killed, "USERS.DA!")) expected.insert(expected.begin(), "USERS.DA!");
    EXPECT_EQ(names, expected) << "a file of the dead run is left";
    if (case_.nextExchanges) {
      EXPECT_TRUE(Of(now, "USERS.DAT") == Of(killed, "USERS.DA!"));
      EXPECT_TRUE(Of(now, "USERS.DA!") == Of(killed, "USERS.DAT"));
    }
    // Every line of the journal is a whole object: a torn one was cut off first.
    const std::string journal = now.at("USERS.JNL");
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back(), '\n');
    std::size_t lines = 0;
    for (std::size_t at = 0; at < journal.size(); ++lines) {
      const std::size_t end = journal.find('\n', at);
      EXPECT_TRUE(Json::parse(journal.substr(at, end - at), nullptr, false).is_object())
          << "line " << lines + 1;
      at = end == std::string::npos ? journal.size() : end + 1;
    }
    const Log log = ReadLog();
    EXPECT_EQ(log.err, "");
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries[0]["id"], newest + 1);
    EXPECT_EQ(log.entries[0]["state"], "done");
  }

  const KillCase& case_;
  TempDir dir_;
  bool ready_ = false;
  Files before_;
  Files after_;
  Log beforeLog_;
  std::set<std::string> judged_;  // the states already judged: what follows depends only on them
};

class KillAtEachCallTest : public ::testing::TestWithParam<KillCase> {};

// The sites are shared out among a few copies of the BBS, each killed in a thread of its own:
// a run under strace stops at each of its few hundred calls, and there are as many runs.
TEST_P(KillAtEachCallTest, FilesWholeJournalRightAndTheNextWriteCleansUp) {
  if (const std::string why = syscalls::TracingUnavailable(); !why.empty()) GTEST_SKIP() << why;
  constexpr std::size_t Copies = 3;
  std::vector<std::unique_ptr<KillBbs>> copies;
  for (std::size_t n = 0; n < Copies; ++n) {
    copies.push_back(std::make_unique<KillBbs>(GetParam()));
    ASSERT_TRUE(copies.back()->Ready()) << "the BBS could not be made ready for the write";
  }
  const auto sites =
      syscalls::CallSitesOf(copies[0]->Path(), GetParam().args, GetParam().injections);
  ASSERT_GT(sites.size(), 50u) << "the run could not be traced";
  copies[0]->Reset();

  std::vector<Tally> tallies(Copies);
  std::vector<std::vector<std::string>> notReached(Copies);
  std::vector<std::thread> threads;
  for (std::size_t n = 0; n < Copies; ++n) {
    threads.emplace_back([&, n] {
      for (std::size_t i = n; i < sites.size(); i += Copies) {
        if (!copies[n]->KillAt(sites[i], tallies[n])) notReached[n].push_back(sites[i].Text());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Tally total;
  for (const Tally& tally : tallies) {
    total.leftBehind += tally.leftBehind;
    total.writtenKills += tally.writtenKills;
  }
  EXPECT_GT(total.leftBehind, 0) << "no kill fell inside the write";
  EXPECT_GT(total.writtenKills, 0) << "no kill fell after the replace";
  // A few calls are made more or fewer times from run to run (the threads' futexes, the
  // reads of /proc/locks, which other programs' locks lengthen), so a few sites may not be
  // reached and a few others fall a call of that name earlier or later; no more than that.
  std::vector<std::string> missed;
  for (const auto& some : notReached) missed.insert(missed.end(), some.begin(), some.end());
  EXPECT_LE(missed.size(), sites.size() / 20) << ::testing::PrintToString(missed);
}

INSTANTIATE_TEST_SUITE_P(Writes, KillAtEachCallTest, ::testing::ValuesIn(KillCases), CaseName);

// Where the file system cannot exchange names, restore copies the backup over USERS.DAT
// through its work file, as a pass replaces it, and says that the replaced file is gone.
TEST(RestoreWithoutExchangeTest, TheBackupIsCopiedAndTheReplacedFileIsNotKept) {
  if (const std::string why = syscalls::TracingUnavailable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  TempDir scratch;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), Users));
  const std::string old = dir.ReadFile("DATA/USERS.DAT");
  ASSERT_EQ(RunCli(dir.Path(), {"apply", "--ar", "give:V"}).code, 0);
  ASSERT_TRUE(dir.ReadFile("DATA/USERS.DA!") == old);

  const std::string trace = scratch / "trace";
  const CliResult r = syscalls::RunInjected(dir.Path(), Restore, {NotExchanged}, trace);
  // Only the exchange was refused: the rename of the copy is another call.
  const auto injected = syscalls::InjectedCalls(trace);
  ASSERT_EQ(injected.size(), 1u) << ::testing::PrintToString(injected);
  EXPECT_NE(injected[0].find("RENAME_EXCHANGE"), std::string::npos) << injected[0];

  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("The replaced file was not kept: its names could not be exchanged here."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("The replaced file is now"), std::string::npos) << r.out;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == old);
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DA!") == old) << "the backup changed";
  EXPECT_EQ(dir.List("DATA"), (std::vector<std::string>{"USERS.DA!", "USERS.DAT", "USERS.JNL"}));
  const CliResult log = RunCli(dir.Path(), {"log", "--format", "json"});
  ASSERT_EQ(log.code, 0) << log.err;
  const Json entries = Json::parse(log.out);
  ASSERT_EQ(entries.size(), 2u) << log.out;
  EXPECT_EQ(entries[0]["how"], "restore");
  EXPECT_EQ(entries[0]["state"], "done");
}

}  // namespace
}  // namespace talmera
