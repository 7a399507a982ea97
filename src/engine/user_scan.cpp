#include "engine/user_scan.h"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "engine/data_files.h"
#include "engine/host_config.h"
#include "platform/current_directory.h"
#include "platform/digest.h"
#include "platform/dosname.h"
#include "platform/file_io.h"
#include "platform/file_status.h"
#include "platform/record_file.h"

namespace talmera {

namespace {

// Records are handed over one at a time, but read many at once, about 1 MiB a read.
constexpr std::size_t RecordsPerRead = (std::size_t{1} << 20) / UserRecordSize;

/// A scan's reads (never shown as a site: a scan's failure is a message of its own).
constexpr StopSite ScanReadSite{0x0004, 0x0001};
// A buffer of records is read as the bytes of the file.
static_assert(sizeof(UserRecord) == UserRecordSize);

/// A file opened for reading without waiting on it, and why the open failed.
struct ReadOnlyFile {
  explicit ReadOnlyFile(const std::string& path) : opened(OpenForReading(path)) {}
  int Fd() const { return opened.descriptor.Fd(); }
  OpenedForReading opened;
};

ReadFailure SystemFailure(ReadProblem problem, const std::string& name, int error) {
  return ReadFailureOf(problem, name, std::strerror(error), error);
}

/// The file opened for reading and found to be a regular one, with its size.
struct OpenedFile {
  std::string hostPath;
  off_t size = 0;
  int64_t modifiedNs = 0;
};

std::variant<OpenedFile, ReadFailure> OpenRegular(const std::string& hostPath,
                                                  const ReadOnlyFile& file) {
  if (file.opened.openError != 0) {
    const int error = file.opened.openError;
    return SystemFailure(error == ENOENT ? ReadProblem::Missing : ReadProblem::Unreadable, hostPath,
                         error);
  }
  if (file.opened.statError != 0) {
    return SystemFailure(ReadProblem::Unreadable, hostPath, file.opened.statError);
  }
  if (!file.opened.status.regular)
    return ReadFailureOf(ReadProblem::NotRegular, hostPath, "not a regular file", 0);
  return OpenedFile{hostPath, static_cast<off_t>(file.opened.status.size),
                    file.opened.status.modifiedNs};
}

/// The host path of an existing file, or the failure naming the path it would have.
std::variant<std::string, ReadFailure> ExistingHostPath(const std::string& dosName) {
  if (const auto path = FindHostPath(dosName)) return *path;
  return SystemFailure(ReadProblem::Missing, ShownPathForRead(dosName), ENOENT);
}

std::optional<ReadFailure> CheckWholeRecords(const OpenedFile& opened) {
  if (opened.size % static_cast<off_t>(UserRecordSize) == 0) return std::nullopt;
  return ReadFailureOf(ReadProblem::PartialRecord, opened.hostPath,
                       "its size (" + std::to_string(opened.size) +
                           " bytes) is not a multiple of the " + std::to_string(UserRecordSize) +
                           "-byte record",
                       0);
}

/// The user file of this DOS name, open for reading, and found to be a regular file of whole
/// records.
struct OpenedUserFile {
  ReadOnlyFile file;
  OpenedFile facts;
};

std::variant<OpenedUserFile, ReadFailure> OpenUserFile(const std::string& dosName) {
  auto path = ExistingHostPath(dosName);
  if (auto* failure = std::get_if<ReadFailure>(&path)) return *failure;
  ReadOnlyFile file(std::get<std::string>(path));
  auto opened = OpenRegular(std::get<std::string>(path), file);
  if (auto* failure = std::get_if<ReadFailure>(&opened)) return *failure;
  const OpenedFile& facts = std::get<OpenedFile>(opened);
  if (auto failure = CheckWholeRecords(facts)) return *failure;
  return OpenedUserFile{std::move(file), facts};
}

/// Reads of an opened user file through the one record reader, a block of records at a
/// time, each block read straight into `records`: the file's count of records as it was
/// opened, and the block that holds records first .. first + held - 1.
struct UserFileReader {
  explicit UserFileReader(OpenedUserFile& opened)
      : hostPath(opened.facts.hostPath),
        count(opened.facts.size / static_cast<off_t>(UserRecordSize)),
        records(static_cast<std::size_t>(std::min<int64_t>(count, RecordsPerRead))) {
    file.Adopt(std::move(opened.file.opened.descriptor), hostPath, UserRecordSize);
  }

  /// The block that begins at record `number`; a failure when the file cannot be read or
  /// has fewer records than it had when opened.
  std::optional<ReadFailure> ReadFrom(int64_t number) {
    const auto wanted = static_cast<std::size_t>(std::min<int64_t>(count - number, RecordsPerRead));
    const std::span<uint8_t> bytes(records.front().data(), wanted * UserRecordSize);
    std::size_t got = 0;
    try {
      got = file.ReadRecords(bytes, ScanReadSite);
    } catch (const IoFailure& failure) {
      if (failure.error != ErrorShortRead) {
        return SystemFailure(ReadProblem::ReadFailed, hostPath, failure.error);
      }
    }
    if (got != wanted) {
      return ReadFailureOf(ReadProblem::ReadFailed, hostPath,
                           "the file became shorter while it was read", 0);
    }
    first = number;
    held = static_cast<int64_t>(got);
    return std::nullopt;
  }

  std::string hostPath;
  int64_t count;
  std::vector<UserRecord> records;
  RecordFile file;
  int64_t first = 0;
  int64_t held = 0;
};

}  // namespace

ReadFailure ReadFailureOf(ReadProblem problem, std::string file, std::string reason, int error) {
  ReadFailure failure;
  failure.problem = problem;
  failure.file = std::move(file);
  failure.reason = std::move(reason);
  failure.error = error;
  return failure;
}

std::variant<UserFileFacts, ReadFailure> InspectUserFile(const std::string& dosName) {
  auto opened = OpenUserFile(dosName);
  if (auto* failure = std::get_if<ReadFailure>(&opened)) return *failure;
  const OpenedFile& facts = std::get<OpenedUserFile>(opened).facts;
  return UserFileFacts{facts.hostPath, facts.size / static_cast<off_t>(UserRecordSize),
                       facts.modifiedNs};
}

std::optional<ReadFailure> ScanUserFile(const std::string& dosName, const RecordVisitor& visit,
                                        const ScanProgress& progress) {
  auto opened = OpenUserFile(dosName);
  if (auto* failure = std::get_if<ReadFailure>(&opened)) return *failure;
  UserFileReader file(std::get<OpenedUserFile>(opened));
  for (int64_t number = 0; number < file.count;) {
    if (auto failure = file.ReadFrom(number)) return failure;
    for (int64_t i = 0; i < file.held; ++i, ++number) {
      if (progress) progress(number, file.count);
      visit(number, file.records[static_cast<std::size_t>(i)]);
    }
  }
  return std::nullopt;
}

std::variant<std::vector<std::optional<FlagBytes>>, ReadFailure> FlagBytesNow(
    const std::string& dosName, std::span<const JournalRecord> records) {
  std::vector<std::optional<FlagBytes>> now(records.size());
  std::size_t next = 0;
  const auto failure = ScanUserFile(dosName, [&](int64_t number, const UserRecord& record) {
    while (next < records.size() && records[next].record < number) ++next;
    for (; next < records.size() && records[next].record == number; ++next) {
      now[next] = FlagBytesOf(record);
    }
  });
  if (failure) return *failure;
  return now;
}

std::optional<ReadFailure> ScanUserFilePair(const std::string& dosNameA,
                                            const std::string& dosNameB,
                                            const RecordPairVisitor& visit) {
  auto openedA = OpenUserFile(dosNameA);
  if (auto* failure = std::get_if<ReadFailure>(&openedA)) return *failure;
  auto openedB = OpenUserFile(dosNameB);
  if (auto* failure = std::get_if<ReadFailure>(&openedB)) return *failure;
  std::array<UserFileReader, 2> sides = {UserFileReader(std::get<OpenedUserFile>(openedA)),
                                         UserFileReader(std::get<OpenedUserFile>(openedB))};
  const int64_t count = std::max(sides[0].count, sides[1].count);
  for (int64_t number = 0; number < count; ++number) {
    std::array<const UserRecord*, 2> present = {nullptr, nullptr};
    for (std::size_t s = 0; s < sides.size(); ++s) {
      UserFileReader& side = sides[s];
      if (number >= side.count) continue;
      if (number >= side.first + side.held) {
        if (auto failure = side.ReadFrom(number)) return failure;
      }
      present[s] = &side.records[static_cast<std::size_t>(number - side.first)];
    }
    visit(number, present[0], present[1]);
  }
  return std::nullopt;
}

std::variant<UserFileDigest, ReadFailure> DigestUserFile(const std::string& dosName) {
  auto path = ExistingHostPath(dosName);
  if (auto* failure = std::get_if<ReadFailure>(&path)) return *failure;
  const std::string& hostPath = std::get<std::string>(path);
  ReadOnlyFile file(hostPath);
  auto opened = OpenRegular(hostPath, file);
  if (auto* failure = std::get_if<ReadFailure>(&opened)) return *failure;
  const auto digest = DigestOfOpenFile(file.Fd());
  if (const int* error = std::get_if<int>(&digest)) {
    return SystemFailure(ReadProblem::ReadFailed, hostPath, *error);
  }
  const FileDigest& result = std::get<FileDigest>(digest);
  return UserFileDigest{hostPath, result.size, DigestHex(result.digest)};
}

std::variant<DataPaths, ReadFailure> ReadDataPaths() {
  const HostConfigOutcome outcome = ReadHostConfig(FileAccess::ReadOnly);
  // A missing file is named as the host program names it.
  const bool missing =
      outcome.status == HostConfigStatus::CannotOpen && outcome.failure.error == ENOENT;
  const std::string shown = outcome.failure.file.empty() || missing
                                ? InCurrentDirectory(HostConfigName)
                                : outcome.failure.file;
  switch (outcome.status) {
    case HostConfigStatus::Read:
      return outcome.paths;
    case HostConfigStatus::CannotOpen: {
      const ReadProblem problem =
          outcome.failure.error == ENOENT ? ReadProblem::Missing
          : outcome.failure.error == ErrorNotRegularFile || outcome.failure.error == EISDIR
              ? ReadProblem::NotRegular
              : ReadProblem::Unreadable;
      return ReadFailureOf(problem, shown, outcome.failure.reason, outcome.failure.error);
    }
    case HostConfigStatus::IoFailed:
      break;
  }
  if (outcome.failure.error == ErrorShortRead) {
    return ReadFailureOf(ReadProblem::ShortRecord, shown,
                         "shorter than its " + std::to_string(HostConfigSize) + "-byte record", 0);
  }
  return SystemFailure(ReadProblem::ReadFailed, shown, outcome.failure.error);
}

}  // namespace talmera
