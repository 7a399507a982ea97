// Reading the host's files without changing anything: the user file scanned record by record,
// its size checked, and the configuration record's data paths. Nothing is locked, created or
// written; a file that is not a regular one is refused before anything is read from it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "model/data_paths.h"
#include "model/journal_entry.h"
#include "model/user_record.h"
#include "platform/io_failure.h"

namespace talmera {

enum class ReadProblem {
  Missing,        // no file of that name
  Unreadable,     // it could not be opened or examined
  NotRegular,     // a directory, a device, a pipe...
  PartialRecord,  // a user file whose size is not a multiple of the record size
  ShortRecord,    // a configuration file shorter than its record
  ReadFailed,     // a read failed, or the file ended before the size it had when opened
};

/// Why a file could not be read: the failure (the file as its host path, or its DOS name
/// when it has none; the system's reason or ours; the errno value, 0 for ours) and what went
/// wrong.
struct ReadFailure : IoFailure {
  ReadProblem problem = ReadProblem::Unreadable;
};

/// The read failure of `problem` on `file`, for `reason` (errno value `error`, 0 for ours).
ReadFailure ReadFailureOf(ReadProblem problem, std::string file, std::string reason, int error);

/// What a user file holds when opened: its host path and its number of whole records.
struct UserFileFacts {
  std::string hostPath;
  int64_t records = 0;
  int64_t modifiedNs = 0;  // when it was last modified, since the epoch
};

/// The user file of this DOS name, checked: it exists, is a regular file that can be opened
/// for reading, and its size is a multiple of UserRecordSize.
std::variant<UserFileFacts, ReadFailure> InspectUserFile(const std::string& dosName);

/// Called with each record in file order, numbered from 0.
using RecordVisitor = std::function<void(int64_t recordNumber, const UserRecord& record)>;
/// Called before each record with its number and the file's record count.
using ScanProgress = std::function<void(int64_t recordNumber, int64_t recordCount)>;

/// Reads every record of the user file of this DOS name, as InspectUserFile checks it, and
/// hands each to `visit`. Nothing when every record was read.
std::optional<ReadFailure> ScanUserFile(const std::string& dosName, const RecordVisitor& visit,
                                        const ScanProgress& progress = {});

/// The flag bytes that the user file of this DOS name holds now in each of `records` (in
/// file order, as a journal entry lists them), nothing for a record past its end; the file
/// is read as ScanUserFile reads it.
std::variant<std::vector<std::optional<FlagBytes>>, ReadFailure> FlagBytesNow(
    const std::string& dosName, std::span<const JournalRecord> records);

/// Called with each record number that either file has, in order, and the record of each
/// file (nullptr where that file has no such record).
using RecordPairVisitor =
    std::function<void(int64_t recordNumber, const UserRecord* a, const UserRecord* b)>;

/// Reads two user files of these DOS names side by side, each checked as InspectUserFile
/// checks it, and hands each record number to `visit` with both files' records. Nothing when
/// both were read to the end.
std::optional<ReadFailure> ScanUserFilePair(const std::string& dosNameA,
                                            const std::string& dosNameB,
                                            const RecordPairVisitor& visit);

/// The size and 128-bit digest (hex) of the user file of this DOS name, read whole; any size
/// will do, so a file of partial records has one too.
struct UserFileDigest {
  std::string hostPath;
  uint64_t bytes = 0;
  std::string digest;
};
std::variant<UserFileDigest, ReadFailure> DigestUserFile(const std::string& dosName);

/// The data paths of QUENDRIX.DAT in the current directory (its name in any case): a regular
/// file of at least HostConfigSize bytes, opened for reading only.
std::variant<DataPaths, ReadFailure> ReadDataPaths();

}  // namespace talmera
