// Measures what the journal costs a write: the engine's pass over a user file in which every
// record changes, with its journal entry (both digests, every changed record, the entry put
// on the disk before the rename) and without, for files of 100,000 and 1,000,000 records made
// by the sample generator. The goal: with the journal within 1.05 times the pass without.
//
// The journaled pass is timed twice over: into a fresh journal, and into one that holds the
// entries of earlier passes of the same kind up to the journal's limits (what a sysop who
// makes such passes again and again has): each pass renames a full USERS.JNL to a segment or
// appends, and removes the oldest segment, and copies no entry. The
// peak resident memory of a pass with its journal and of one without is taken in a child
// process of its own for each.
//
//   journal-bench [SIZE...]        (run by `make bench`, built in Release)
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/journal_writer.h"
#include "engine/pass.h"
#include "model/data_paths.h"

namespace {

namespace bench = talmera::bench;

constexpr int Rounds = 7;  // each time is the median of this many runs

enum class Journal { None, Fresh, Full };

/// The journal's files in `dir`: USERS.JNL and its segments.
std::vector<std::filesystem::path> JournalFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("USERS.JNL", 0) == 0) files.push_back(entry.path());
  }
  return files;
}

uint64_t JournalBytes(const std::filesystem::path& dir) {
  uint64_t bytes = 0;
  for (const auto& file : JournalFiles(dir)) bytes += std::filesystem::file_size(file);
  return bytes;
}

void RemoveJournal(const std::filesystem::path& dir) {
  for (const auto& file : JournalFiles(dir)) std::filesystem::remove(file);
}

/// The journal's files moved from one directory to another.
void MoveJournal(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (const auto& file : JournalFiles(from)) std::filesystem::rename(file, to / file.filename());
}

/// One pass that changes every record (a setting's bit turned over), journaled or not. A
/// fresh journal is removed after its pass.
double Pass(const talmera::DataPaths& paths, const std::string& journalPath, Journal journal) {
  talmera::PassSteps steps;
  if (journal != Journal::None) {
    steps.journal = [] {
      talmera::JournalContext context;
      context.how = "journal-bench";
      context.includeSysop = true;
      return context;
    };
  }
  const auto start = bench::Clock::now();
  const talmera::PassOutcome outcome = talmera::RunRecordPass(
      paths,
      [](int64_t, talmera::UserRecord& record) {
        record[talmera::FlagBytesOffset + 1] ^= 0x08;
        return true;
      },
      {}, steps);
  const double seconds = bench::SecondsSince(start);
  if (outcome.status != talmera::PassStatus::Written ||
      (journal != Journal::None && outcome.journalId == 0)) {
    std::fprintf(stderr, "journal-bench: the pass did not complete\n");
    std::exit(2);
  }
  if (journal == Journal::Fresh) RemoveJournal(std::filesystem::path(journalPath).parent_path());
  return seconds;
}

/// Journaled passes until the journal, its segments counted, holds as many entries as fit in
/// its limits: its bytes stop growing once the oldest segments go.
void FillJournal(const talmera::DataPaths& paths, const std::string& journalPath) {
  const auto dir = std::filesystem::path(journalPath).parent_path();
  uint64_t before = 0;
  for (std::size_t pass = 0; pass < talmera::DefaultJournalLimits.entries; ++pass) {
    Pass(paths, journalPath, Journal::Full);
    const uint64_t now = JournalBytes(dir);
    if (now <= before) break;
    before = now;
  }
}

/// The peak resident memory (KB) of a child process that makes two passes, the second
/// meeting what the first left in the journal, with their journal entries or without.
long PeakKb(const talmera::DataPaths& paths, const std::string& journalPath, bool journaled) {
  const auto peak = bench::InChildProcess<long>([&] {
    for (int pass = 0; pass < 2; ++pass) {
      Pass(paths, journalPath, journaled ? Journal::Full : Journal::None);
    }
    return bench::PeakResidentKb();
  });
  if (!peak) {
    std::fprintf(stderr, "journal-bench: the memory run failed\n");
    std::exit(2);
  }
  RemoveJournal(std::filesystem::path(journalPath).parent_path());
  return *peak;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> sizes = bench::SizesFrom(argc, argv, {100000, 1000000});
  const std::string generator = bench::ToolPath(argv[0], "make-sample-bbs");

  std::printf("%10s %12s %12s %7s %12s %7s %14s %14s\n", "records", "without (s)", "fresh (s)",
              "ratio", "full (s)", "ratio", "RSS without", "RSS journaled");
  std::printf("%10s %12s %12s %7s %12s %7s %14s %14s\n", "", "", "journal", "", "journal", "",
              "(KB)", "(KB)");
  for (const long records : sizes) {
    const bench::SampleBbs bbs("journal-bench", generator, records);
    const talmera::DataPaths paths = talmera::DataPathsBeside(bbs.UsersFile());
    const std::string journal = bbs.DataDir() + "/USERS.JNL";
    // Memory first, while this process is small: a child starts with its parent's pages.
    const long plainKb = PeakKb(paths, journal, false);
    const long journaledKb = PeakKb(paths, journal, true);

    // The kept journal lives apart from the fresh one's directory: it is moved in for its
    // passes.
    const std::filesystem::path kept = bbs.Dir() + "/kept";
    std::filesystem::create_directories(kept);
    FillJournal(paths, journal);
    MoveJournal(bbs.DataDir(), kept);
    constexpr std::array<Journal, 3> Kinds = {Journal::None, Journal::Fresh, Journal::Full};
    std::array<std::vector<double>, 3> seconds;
    // Each kind goes first in turn, so that none always meets what another left the system
    // to do (dirty pages, a freed file).
    for (int round = 0; round < Rounds; ++round) {
      for (std::size_t k = 0; k < Kinds.size(); ++k) {
        const std::size_t kind = (round + k) % Kinds.size();
        if (Kinds[kind] == Journal::Full) MoveJournal(kept, bbs.DataDir());
        seconds[kind].push_back(Pass(paths, journal, Kinds[kind]));
        if (Kinds[kind] == Journal::Full) MoveJournal(bbs.DataDir(), kept);
      }
    }
    const double plain = bench::Median(seconds[0]);
    const double fresh = bench::Median(seconds[1]);
    const double full = bench::Median(seconds[2]);
    std::printf("%10ld %12.4f %12.4f %7.3f %12.4f %7.3f %14ld %14ld\n", records, plain, fresh,
                fresh / plain, full, full / plain, plainKb, journaledKb);
    std::fflush(stdout);
  }
  return 0;
}
