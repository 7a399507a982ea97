// Measures `talmera log` over a full journal: 1,000 entries (the journal's bound), each with
// the given number of changed records, listed as a table and as JSON. Each figure is the
// median of a few runs; the goal is under 0.2 s.
//
//   log-bench [RECORDS_PER_ENTRY...]   (run by `make bench`; default 1 10 100: at 1,000
//   records per entry a journal of 1,000 entries would be past its 64 MB bound)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "model/journal_entry.h"

namespace {

namespace bench = talmera::bench;

constexpr int Rounds = 5;
constexpr int Entries = 1000;

/// A journal of `Entries` entries of `records` changed records each, every one done.
void WriteJournal(const std::string& path, long records) {
  std::ofstream out(path, std::ios::binary);
  for (int id = 1; id <= Entries; ++id) {
    talmera::JournalEntry entry;
    entry.id = id;
    entry.time = talmera::IsoUtcTime(1798148431 + id);
    entry.user = {"sysop", 1000};
    entry.how = "apply --ar give:V --hotkeys on";
    entry.changeOptions = entry.how.substr(6);
    entry.changeWords.assign(9, "AR Flag Settings: ----------------------V----");
    entry.usersFile = path;
    entry.before = {1567ull * 1000, "0123456789abcdef0123456789abcdef"};
    entry.after = {1567ull * 1000, "fedcba9876543210fedcba9876543210"};
    entry.recordsRead = 1000;
    entry.recordsChanged = records;
    for (long n = 0; n < records; ++n) {
      entry.records.push_back({n, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 9, 2, 3, 4, 5, 6, 0x47, 0xFF}});
    }
    out << talmera::EncodeJournalEntry(entry) << '\n' << talmera::EncodeJournalDone(id) << '\n';
  }
  if (!out) bench::Fail("writing the journal");
}

/// `talmera log` with `format`, standard output discarded: seconds, or negative on failure.
double Log(const std::string& talmera, const std::string& users, const char* format) {
  return bench::TimeCommand({talmera, "log", "--users", users, "--format", format});
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> sizes = bench::SizesFrom(argc, argv, {1, 10, 100});
  const std::string talmera = bench::ToolPath(argv[0], "talmera");

  std::printf("%18s %14s %12s %12s\n", "records per entry", "journal (MB)", "table (s)",
              "json (s)");
  for (const long records : sizes) {
    const std::string dir = bench::ScratchDirectory();
    const std::string users = dir + "/USERS.DAT";
    std::ofstream(users, std::ios::binary) << std::string(1567, '\0');
    WriteJournal(dir + "/USERS.JNL", records);
    const double megabytes =
        static_cast<double>(std::filesystem::file_size(dir + "/USERS.JNL")) / 1e6;
    std::vector<double> table, json;
    for (int round = 0; round < Rounds; ++round) {
      table.push_back(Log(talmera, users, "table"));
      json.push_back(Log(talmera, users, "json"));
      if (table.back() < 0 || json.back() < 0) {
        std::fprintf(stderr, "log-bench: talmera log failed\n");
        std::filesystem::remove_all(dir);
        return 1;
      }
    }
    std::filesystem::remove_all(dir);
    std::printf("%18ld %14.1f %12.4f %12.4f\n", records, megabytes, bench::Median(table),
                bench::Median(json));
    std::fflush(stdout);
  }
  return 0;
}
