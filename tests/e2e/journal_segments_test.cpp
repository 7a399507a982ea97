// The journal in segments, as the real program writes and reads it: a write sends its entry
// and its done line and nothing else, a full file becomes a segment by a rename, readers
// read every segment as a file of its own, and a journal of one large file is split once
// without losing or doubling an entry, also when the split was cut short.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_run.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

using Json = nlohmann::json;

/// Entries `from` to `to`, each with its done line and a "how" of its own.
std::string Planted(int from, int to) {
  std::string text;
  for (int id = from; id <= to; ++id) {
    text += R"({"id":)" + std::to_string(id) + R"(,"v":2,"how":"planted )" + std::to_string(id) +
            R"(","records":""})"
            "\n";
    text += R"({"done":)" + std::to_string(id) + "}\n";
  }
  return text;
}

struct Seen {
  std::string bytes;
  ino_t inode = 0;
};

class JournalSegmentsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeSampleBbs(dir.Path(), 5)); }
  CliResult Run(const std::vector<std::string>& args) const { return RunCli(dir.Path(), args); }
  /// The journal's files: name, bytes and inode.
  std::map<std::string, Seen> Journal() const {
    std::map<std::string, Seen> files;
    for (const std::string& name : dir.List("DATA")) {
      if (name.rfind("USERS.JNL", 0) != 0) continue;
      struct stat st {};
      ::stat((dir / ("DATA/" + name)).c_str(), &st);
      files[name] = {dir.ReadFile("DATA/" + name), st.st_ino};
    }
    return files;
  }
  Json Log(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"log", "--format", "json"};
    args.insert(args.end(), more.begin(), more.end());
    const CliResult r = Run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return Json::parse(r.out);
  }

  TempDir dir;
};

TEST_F(JournalSegmentsTest, AWriteSendsItsEntryAndDoneLineAloneAndAFullFileIsRenamed) {
  dir.WriteFile("DATA/USERS.JNL", Planted(1, 99));
  const std::vector<std::vector<std::string>> writes = {
      {"apply", "--ar", "give:V", "--no-backup"},   // the 100th entry: the file is full
      {"apply", "--hotkeys", "on", "--no-backup"},  // renames it, begins USERS.JNL anew
      {"apply", "--mailbox", "closed", "--no-backup"},
  };
  for (std::size_t w = 0; w < writes.size(); ++w) {
    const auto before = Journal();
    ASSERT_EQ(Run(writes[w]).code, 0);
    const auto after = Journal();
    // What the write sent: the lines the journal's own file gained, or holds anew.
    const std::string& own = after.at("USERS.JNL").bytes;
    const bool renewed = after.at("USERS.JNL").inode != before.at("USERS.JNL").inode;
    const std::string sent = renewed ? own : own.substr(before.at("USERS.JNL").bytes.size());
    ASSERT_EQ(std::count(sent.begin(), sent.end(), '\n'), 2) << "write " << w << ": " << sent;
    EXPECT_EQ(Json::parse(sent.substr(0, sent.find('\n')))["id"], 100 + w);
    EXPECT_EQ(sent.substr(sent.find('\n') + 1), R"({"done":)" + std::to_string(100 + w) + "}\n");
    if (!renewed) {
      EXPECT_EQ(own.substr(0, before.at("USERS.JNL").bytes.size()), before.at("USERS.JNL").bytes);
    }
    // Every other file is the same file, byte for byte: a rename is no copy.
    for (const auto& [name, seen] : after) {
      if (name == "USERS.JNL") continue;
      const auto was = before.count(name) ? before.at(name) : before.at("USERS.JNL");
      EXPECT_EQ(seen.inode, was.inode) << name;
      EXPECT_TRUE(seen.bytes == was.bytes) << name;
    }
    EXPECT_EQ(after.size(), w < 1 ? 1u : 2u);
  }
  EXPECT_TRUE(Journal().count("USERS.JNL.1"));

  // The readers read both files: the list, its newest rows, an entry of each file, an undo.
  const Json all = Log();
  ASSERT_EQ(all.size(), 102u);
  EXPECT_EQ(all[0]["id"], 102);
  EXPECT_EQ(all[101]["id"], 1);
  const Json newest = Log({"--limit", "3"});
  ASSERT_EQ(newest.size(), 3u);
  EXPECT_EQ(newest[2]["how"], "apply --ar give:V --no-backup");
  const Json shown = Json::parse(Run({"log", "show", "50", "--format", "json"}).out);
  EXPECT_EQ(shown["how"], "planted 50");
  const CliResult undo = Run({"undo", "100", "--yes"});
  EXPECT_EQ(undo.code, 0) << undo.err;
  EXPECT_EQ(Log({"--limit", "1"})[0]["how"], "undo 100");
}

TEST_F(JournalSegmentsTest, AJournalOfOneLargeFileIsSplitOnceEvenWhenTheSplitWasCutShort) {
  const std::string old = Planted(1, 150);
  dir.WriteFile("DATA/USERS.JNL", old);
  // A split a kill cut short: the first segment copied, the file still whole.
  std::string first;
  for (std::size_t at = 0, lines = 0; lines < 200; ++lines) {
    const std::size_t end = old.find('\n', at);
    first += old.substr(at, end + 1 - at);
    at = end + 1;
  }
  dir.WriteFile("DATA/USERS.JNL.1", first);
  ASSERT_EQ(Log().size(), 150u) << "each entry once, from the whole file";

  ASSERT_EQ(Run({"apply", "--ar", "give:V", "--no-backup"}).code, 0);
  const auto files = Journal();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_TRUE(files.at("USERS.JNL.1").bytes == first);
  EXPECT_TRUE(files.at("USERS.JNL.1").bytes + files.at("USERS.JNL.101").bytes == old);
  const Json all = Log();
  ASSERT_EQ(all.size(), 151u);
  for (std::size_t n = 0; n < all.size(); ++n) EXPECT_EQ(all[n]["id"], 151 - n);
}

TEST_F(JournalSegmentsTest, ALinkUnderASegmentsNameIsNeitherReadNorFollowedNorRemoved) {
  dir.WriteFile("secret", Planted(500, 500));
  dir.WriteFile("DATA/USERS.JNL", Planted(1, 3));
  const std::string link = dir / "DATA/USERS.JNL.900";
  ASSERT_EQ(::symlink((dir / "secret").c_str(), link.c_str()), 0);
  const CliResult log = Run({"log", "--format", "json"});
  EXPECT_EQ(log.code, 0) << log.err;
  EXPECT_EQ(Json::parse(log.out).size(), 3u);
  EXPECT_NE(log.err.find("USERS.JNL.900: a link or not a regular file"), std::string::npos)
      << log.err;
  ASSERT_EQ(Run({"apply", "--hotkeys", "on", "--no-backup"}).code, 0);
  const CliResult after = Run({"log", "--format", "json", "--limit", "1"});
  EXPECT_EQ(Json::parse(after.out)[0]["id"], 4) << "the link's ids are not the journal's";
  struct stat st {};
  EXPECT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(dir.ReadFile("secret") == Planted(500, 500));
}

}  // namespace
}  // namespace talmera
