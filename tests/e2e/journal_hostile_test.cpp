// Journals planted by whoever can write the data directory: a line with no end, one nested
// past any sense, millions of entries. Each command that reads or writes the journal runs
// in bounded memory (under an address-space limit), says what it skipped, and leaves the
// user file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderSanitizer = true;  // its shadow memory cannot live under the limit
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderSanitizer = true;
#else
constexpr bool UnderSanitizer = false;
#endif
#else
constexpr bool UnderSanitizer = false;
#endif

/// The address space each run is given: a few times what a normal run uses, far below what
/// these journals cost when held whole (4 to 6 GB was seen).
constexpr const char* AddressLimit = "--as=1000000000";

struct Hostile {
  const char* name;
  void (*make)(const std::string& path);
  const char* warning;  // what `log` says of it
};

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
}

void SparseWithoutLineEnd(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 3ll << 30), 0);
  ::close(fd);
}

void Nested(const std::string& path) {
  std::string text;
  text.reserve(60u << 20);
  while (text.size() < (60u << 20)) text += "{\"a\":";
  text += "\n";
  WriteAll(path, text);
}

void ManyIds(const std::string& path) {
  // Under the sanitizer, whose runs are not limited, fewer: the same lines, in its time.
  const int count = UnderSanitizer ? 200'000 : 5'000'000;
  std::string text;
  text.reserve(75u << 20);
  for (int id = 1; id <= count; ++id) text += "{\"id\":" + std::to_string(id) + "}\n";
  WriteAll(path, text);
}

const Hostile Journals[] = {
    {"SparseWithoutLineEnd", SparseWithoutLineEnd, "the last line is torn"},
    {"Nested", Nested, "line 1 was ignored: nested deeper than 8 levels"},
    {"ManyIds", ManyIds, ""},
};

class JournalHostileTest : public ::testing::TestWithParam<Hostile> {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeSampleBbs(dir.Path(), 25)); }

  CliResult Run(const std::vector<std::string>& args) const {
    CliOptions options;
    if (!UnderSanitizer) options.prefix = {"/usr/bin/prlimit", AddressLimit, "--"};
    return RunCli(dir.Path(), args, options);
  }
  void Plant() const { GetParam().make(dir / "DATA/USERS.JNL"); }

  TempDir dir;
};

TEST_P(JournalHostileTest, EachCommandRunsInBoundedMemoryAndSaysWhatItSkipped) {
  const Hostile& hostile = GetParam();
  const std::string users = dir.ReadFile("DATA/USERS.DAT");
  const struct {
    std::vector<std::string> args;
    std::vector<int> codes;  // the exits that are right
  } commands[] = {
      {{"log"}, {0}},
      {{"log", "--limit", "2"}, {0}},
      // No entry 1 to undo, or one of another file (the planted {"id":1}): refused.
      {{"undo", "1", "--yes"}, {65}},
  };
  for (const auto& command : commands) {
    Plant();
    const CliResult r = Run(command.args);
    const std::string what = command.args.front() + " of " + hostile.name;
    EXPECT_EQ(r.signal, 0) << what << ": " << r.err;
    EXPECT_NE(std::find(command.codes.begin(), command.codes.end(), r.code), command.codes.end())
        << what << " exited " << r.code << ": " << r.err;
    EXPECT_NE(r.err.find(hostile.warning), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << what;
    EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == users) << what;
  }

  // A write cuts a torn line off, keeps the journal within its limits and adds its entry.
  Plant();
  const CliResult apply = Run({"apply", "--ar", "give:Z", "--no-backup"});
  EXPECT_EQ(apply.signal, 0) << apply.err;
  EXPECT_EQ(apply.code, 0) << apply.err;
  EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") != users) << "the write was made";
  const CliResult log = Run({"log", "--limit", "1", "--format", "json"});
  EXPECT_EQ(log.code, 0) << log.err;
  EXPECT_NE(log.out.find("\"how\": \"apply --ar give:Z --no-backup\""), std::string::npos)
      << log.out;
  EXPECT_NE(log.out.find("\"state\": \"done\""), std::string::npos) << log.out;
}

TEST(JournalIdsTest, AnIdOutOfRangeOrGivenTwiceIsADamagedLineAndNoIdOverflows) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 25));
  const auto entry = [](const std::string& id) {
    return R"({"id":)" + id + R"(,"how":"planted","users_file":"x"})";
  };
  const struct {
    std::string journal;
    int applyCode;
    int64_t newId;  // of apply's entry, when it is written
    const char* told;
  } cases[] = {
      {entry("9223372036854775807") + "\n", 0, 1, "line 1 was ignored: id is not a whole number"},
      {entry("18446744073709551615") + "\n", 0, 1, "line 1 was ignored: id is not a whole"},
      {entry("-1") + "\n", 0, 1, "line 1 was ignored: id is not a whole number"},
      // The writer reads the first id of a line it wrote; a reader takes neither of two.
      {R"({"id":1,"how":"x","id":50})"
       "\n",
       0, 2, "line 1 was ignored: id is given twice"},
      {entry("4") + "\n" + entry("4") + "\n", 0, 5, "line 2 was ignored: id 4 is not above 4"},
      // The highest id there is: the next write has none to give, and says so.
      {entry("9007199254740991") + "\n", 74, 0, "ids are used up"},
  };
  const std::string users = dir.ReadFile("DATA/USERS.DAT");
  for (const auto& c : cases) {
    dir.WriteFile("DATA/USERS.DAT", users);
    dir.WriteFile("DATA/USERS.JNL", c.journal);
    const CliResult apply = RunCli(dir.Path(), {"apply", "--ar", "give:Z", "--no-backup"});
    EXPECT_EQ(apply.code, c.applyCode) << c.journal << apply.err;
    EXPECT_FALSE(dir.Exists("DATA/USERS.NEW")) << c.journal;
    const CliResult log = RunCli(dir.Path(), {"log", "--format", "json"});
    EXPECT_EQ(log.code, 0) << log.err;
    const std::string told = c.applyCode == 0 ? log.err : apply.err;
    EXPECT_NE(told.find(c.told), std::string::npos) << c.journal << told;
    if (c.applyCode != 0) {
      EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == users) << "nothing replaced";
      continue;
    }
    EXPECT_NE(log.out.find("\"id\": " + std::to_string(c.newId) + ",\n    \"time\""),
              std::string::npos)
        << c.journal << log.out;
    EXPECT_EQ(log.out.find("\"id\": -"), std::string::npos) << log.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Journals, JournalHostileTest, ::testing::ValuesIn(Journals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talmera
