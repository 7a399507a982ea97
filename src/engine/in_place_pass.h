// The write in place: the flag bytes (370-378) of each record that must change, written where
// they lie in the USERS.DAT that the BBS's nodes keep open, and nothing else. It takes the
// data directory's lock as every write does, but no lease: it opens USERS.DAT for reading and
// writing itself, and the nodes go on writing beside it. Its steps, in this order:
//
//   1. the backup, when asked: made, put on the disk and renamed over USERS.DA!;
//   2. a read pass that finds the records to change, with their flag bytes before and after;
//   3. the journal entry, on the disk before the first byte of USERS.DAT changes, marked as
//      written in place and without a digest of the whole file after;
//   4. batches of records in file order, each under an open-file-description write lock
//      (asked for a few seconds at most; a flock(2) on the whole file waited for too), read
//      again, and in each record whose flag bytes still hold the entry's before, those nine
//      bytes written alone;
//   5. the file's data put on the disk;
//   6. every written record read again: one whose flag bytes no longer hold what was
//      written was written over by another program and keeps its values;
//   7. the done line.
//
// A record that a node changed between the read pass and its batch is not written then; it
// gets a round of its own, from what it holds by then, with its own entry and the same
// steps, and after a few rounds it is left and reported. An ending signal stops the write
// after the record being written, with an "interrupted" line in the journal; a stop from the
// terminal waits for the end of the batch. A kill at any moment leaves each flag byte its
// before or its after byte, and every other byte as the nodes left it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/journal_writer.h"
#include "engine/pass.h"
#include "model/data_paths.h"

namespace talmera {

/// Sites of the write in place's I/O failures (segment 0004).
inline constexpr uint16_t InPlaceSegment = 0x0004;
inline constexpr StopSite InPlaceReadSite{InPlaceSegment, 0x0001};   // reading records
inline constexpr StopSite InPlaceWriteSite{InPlaceSegment, 0x0002};  // writing flag bytes
inline constexpr StopSite InPlaceSyncSite{InPlaceSegment, 0x0003};   // putting the data on disk
inline constexpr StopSite InPlaceLockSite{InPlaceSegment, 0x0004};   // locking a batch

/// What a write in place does beside the records.
struct InPlaceSteps {
  /// The backup USERS.DA!, made before the first change.
  bool backup = false;
  /// The context of the journal's entries (one for each round).
  std::function<JournalContext()> journal;
  /// How long a batch's lock is asked for before its records are left as locked.
  int lockWaitMs = 3000;
  /// Rounds for records that nodes changed meanwhile, beyond the first.
  int extraRounds = 3;
};

/// What came of a write in place. `pass` holds the status (Written, Unchanged, Locked,
/// OpenFailed, NotWholeRecords, Immutable, BackupFailed, JournalFailed or IoFailed), the
/// counts of the read pass, the backup and the first entry's id.
struct InPlaceOutcome {
  PassOutcome pass;
  /// Every entry written, the first round's first.
  std::vector<int64_t> journalIds;
  /// Records whose flag bytes this write wrote (each once, whatever the round).
  int64_t recordsWritten = 0;
  /// Records another program wrote over after this write wrote them: their values are that
  /// program's.
  std::vector<int64_t> overwritten;
  /// Records left unchanged: changed by another program each time the write came to them.
  std::vector<int64_t> changedMeanwhile;
  /// Records left unchanged because their batch stayed locked, and who held it.
  std::vector<int64_t> locked;
  std::vector<FileHolder> lockHolders;
  /// Whole records the file gained while the write ran (new users): left as they are.
  int64_t recordsAdded = 0;
  /// The backup is a clone of one moment (false: read while the nodes wrote).
  bool backupOfOneMoment = false;

  /// True when every record that was to change holds its change.
  bool Complete() const {
    return overwritten.empty() && changedMeanwhile.empty() && locked.empty();
  }
};

/// Every whole record USERS.DAT held at the start, in file order, through `change`, written
/// in place.
InPlaceOutcome RunInPlacePass(const DataPaths& paths, const RecordChange& change,
                              const PassProgress& progress = {}, const InPlaceSteps& steps = {});

/// The same with the changes and the selection of an apply or of the screens.
InPlaceOutcome RunInPlaceRewrite(const DataPaths& paths, const CompiledChanges& changes,
                                 const RecordSelection& selection, const PassProgress& progress,
                                 const InPlaceSteps& steps);

/// Whether a write in place now would be refused, and why, found without taking any lock
/// and without creating anything: Written when it would go ahead; otherwise Locked,
/// OpenFailed, NotWholeRecords or Immutable as the write would say.
PassOutcome CheckInPlaceNow(const DataPaths& paths);

}  // namespace talmera
