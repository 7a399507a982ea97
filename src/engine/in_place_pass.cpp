#include "engine/in_place_pass.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/data_files.h"
#include "engine/data_place.h"
#include "platform/digest.h"
#include "platform/dosname.h"
#include "platform/ending_signals.h"
#include "platform/file_copy.h"
#include "platform/file_holders.h"
#include "platform/file_io.h"
#include "platform/file_status.h"
#include "platform/inode_flags.h"
#include "platform/journal_file.h"
#include "platform/leftovers.h"
#include "platform/positioned_io.h"
#include "platform/range_lock.h"
#include "platform/read_lease.h"
#include "platform/record_file.h"
#include "platform/utf8.h"

namespace talmera {

namespace {

/// Records read at a time, and the most a batch spans: some 256 KiB of the file.
constexpr int64_t BatchRecords = 167;

constexpr uint64_t RecordBytes = UserRecordSize;

/// The span of the file after which the batches' bytes are sent on to the disk.
constexpr uint64_t WriteOutEvery = 8u << 20;

uint64_t OffsetOf(int64_t record) { return static_cast<uint64_t>(record) * RecordBytes; }

/// What one write in place holds from the open to its end: its place (the data directory
/// opened once and locked, as a pass's), the backup it stages, USERS.DAT open for reading and
/// writing, and the journal's entry of the round under way. Declared in this order, so that
/// USERS.DAT is closed before the directory's lock is given up.
struct InPlace {
  DataPlace place;
  StagedCopy backup;
  RecordFile users;
  FileIdentity atOpen;
  int64_t recordCount = 0;
  int waitMs = 0;
  /// A batch stayed locked by a flock(2) on the whole file: the batches after it ask once.
  bool flockStuck = false;
  /// Records read, whole and without gaps between them.
  std::vector<UserRecord> buffer;
  /// The flag bytes of a batch's records as read again.
  std::vector<std::optional<FlagBytes>> flagsNow;
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(buffer.data()); }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(buffer.data()); }
};

/// The records [first, last] of the file read into the write's buffer: false when the file
/// no longer holds all of them (it was cut short meanwhile).
bool ReadRange(InPlace& w, int64_t first, int64_t last) {
  static_assert(sizeof(UserRecord) == UserRecordSize, "records lie in the buffer without gaps");
  const auto records = static_cast<std::size_t>(last - first + 1);
  const std::size_t bytes = records * UserRecordSize;
  if (w.buffer.size() < records) w.buffer.resize(records);
  const long got = ReadFullAt(w.users.Descriptor(), OffsetOf(first), std::span(w.Bytes(), bytes));
  if (got < 0) RaiseIoFailure(errno, InPlaceReadSite);
  return static_cast<std::size_t>(got) == bytes;
}

/// The flag bytes that records [begin, end) of `records` (in file order) hold now, into
/// `now` by position: their range read in one read where they lie close together, each
/// record's nine bytes alone where they lie apart (a batch of a few changed records is not
/// read whole); nothing for a record the file no longer holds.
void ReadFlagsNow(InPlace& w, const JournalRecordList& records, std::size_t begin, std::size_t end,
                  std::vector<std::optional<FlagBytes>>& now) {
  now.assign(end - begin, std::nullopt);
  const int64_t first = records.NumberAt(begin);
  const auto span = static_cast<std::size_t>(records.NumberAt(end - 1) - first + 1);
  const int fd = w.users.Descriptor();
  if (span <= 8 * (end - begin)) {
    if (w.buffer.size() < span) w.buffer.resize(span);
    const long got = ReadFullAt(fd, OffsetOf(first), std::span(w.Bytes(), span * UserRecordSize));
    if (got < 0) RaiseIoFailure(errno, InPlaceReadSite);
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t at = static_cast<std::size_t>(records.NumberAt(i) - first) * UserRecordSize;
      if (at + UserRecordSize > static_cast<std::size_t>(got)) continue;
      FlagBytes flags{};
      std::memcpy(flags.data(), w.Bytes() + at + FlagBytesOffset, FlagByteCount);
      now[i - begin] = flags;
    }
    return;
  }
  for (std::size_t i = begin; i < end; ++i) {
    FlagBytes flags{};
    const long got = ReadFullAt(fd, OffsetOf(records.NumberAt(i)) + FlagBytesOffset, flags);
    if (got < 0) RaiseIoFailure(errno, InPlaceReadSite);
    if (static_cast<std::size_t>(got) == FlagByteCount) now[i - begin] = flags;
  }
}

/// The holder of a lock, named as the messages name holders.
FileHolder HolderNamed(int pid) {
  return {pid, pid > 0 ? EscapedForMessage(ProcessName(pid).value_or("")) : std::string()};
}

void AddHolder(std::vector<FileHolder>& holders, const FileHolder& holder) {
  const bool known = std::any_of(holders.begin(), holders.end(), [&](const FileHolder& h) {
    return h.pid == holder.pid && h.name == holder.name;
  });
  if (!known) holders.push_back(holder);
}

/// What one round found of its records.
struct RoundResult {
  /// By the position of each of the round's records: written (or found holding its change).
  std::vector<bool> written;
  /// Records whose flag bytes held neither the entry's before nor its after: a node's.
  std::vector<int64_t> changedMeanwhile;
  /// Records whose batch stayed locked.
  std::vector<int64_t> locked;
  int64_t writes = 0;
  bool interrupted = false;
};

/// The groups of `records` (in file order) that fall in one batch each, handed to `each` as
/// [begin, end) positions in the list.
template <typename List, typename Each>
void ForEachBatch(const List& records, std::size_t count, Each each) {
  std::size_t begin = 0;
  while (begin < count) {
    const int64_t batch = records[begin].record / BatchRecords;
    std::size_t end = begin + 1;
    while (end < count && records[end].record / BatchRecords == batch) ++end;
    if (!each(begin, end)) return;
    begin = end;
  }
}

/// One batch of the round: locked, read again, and each record that still holds the entry's
/// before given its after, nine bytes alone. A batch that stays locked is written record by
/// record, each locked without waiting again, so that only the records another program
/// holds are left (all of them under a flock(2), which holds the whole file). False when an
/// ending signal stopped it (after the record being written), with the lock given up.
bool WriteBatch(InPlace& w, const JournalRecordList& records, std::size_t begin, std::size_t end,
                RoundResult& round, InPlaceOutcome& outcome, int waitMs) {
  const int64_t first = records[begin].record;
  const int64_t last = records[end - 1].record;
  // A stop from the terminal waits for the end of the batch, so that no node waits for a
  // lock held by a stopped program.
  const StopSignalsBlocked stopsHeld;
  RangeLock lock;
  if (w.flockStuck) waitMs = 0;
  switch (lock.Take(w.users.Descriptor(), w.atOpen.device, w.atOpen.inode, OffsetOf(first),
                    OffsetOf(last + 1) - OffsetOf(first), waitMs)) {
    case RangeLock::Outcome::Taken:
      w.flockStuck = false;
      break;
    case RangeLock::Outcome::Busy:
      if (EndingSignalsNoted::Arrived() != 0) return false;
      w.flockStuck = lock.Holder() == RangeLock::HolderKind::Flock;
      if (!w.flockStuck && end - begin > 1) {
        for (std::size_t i = begin; i < end; ++i) {
          if (!WriteBatch(w, records, i, i + 1, round, outcome, 0)) return false;
        }
        return true;
      }
      for (std::size_t i = begin; i < end; ++i) round.locked.push_back(records.NumberAt(i));
      outcome.locked.insert(outcome.locked.end(),
                            round.locked.end() - static_cast<std::ptrdiff_t>(end - begin),
                            round.locked.end());
      AddHolder(outcome.lockHolders, HolderNamed(lock.HolderPid()));
      return true;
    case RangeLock::Outcome::Failed:
      RaiseIoFailure(lock.Error(), InPlaceLockSite);
  }
  ReadFlagsNow(w, records, begin, end, w.flagsNow);
  for (std::size_t i = begin; i < end; ++i) {
    const JournalRecord record = records[i];
    const std::optional<FlagBytes>& now = w.flagsNow[i - begin];
    if (now && *now == record.after) {
      round.written[i] = true;
      continue;
    }
    if (!now || *now != record.before) {
      round.changedMeanwhile.push_back(record.record);
      continue;
    }
    const uint64_t at = OffsetOf(record.record) + FlagBytesOffset;
    if (const int error = WriteFullAt(w.users.Descriptor(), at, record.after); error != 0) {
      RaiseIoFailure(error, InPlaceWriteSite);
    }
    ++round.writes;
    round.written[i] = true;
    if (EndingSignalsNoted::Arrived() != 0) {
      lock.Release();
      return false;
    }
  }
  return true;
}

/// Every record written in the round read again, batch by batch: those that no longer hold
/// what was written are another program's now.
void CheckWritten(InPlace& w, const JournalRecordList& records, const std::vector<bool>& written,
                  InPlaceOutcome& outcome) {
  ForEachBatch(records, records.size(), [&](std::size_t begin, std::size_t end) {
    ReadFlagsNow(w, records, begin, end, w.flagsNow);
    for (std::size_t i = begin; i < end; ++i) {
      if (!written[i]) continue;
      const JournalRecord record = records[i];
      const std::optional<FlagBytes>& now = w.flagsNow[i - begin];
      if (!now || *now != record.after) outcome.overwritten.push_back(record.record);
    }
    return true;
  });
}

/// The round's entry begun in the journal, its entry in the data directory.
std::variant<JournalEntryWrite, JournalError> BeginEntry(InPlace& w, const JournalEntry& entry,
                                                         const JournalRecordList& records) {
  return BeginJournalEntry(w.place.directory, w.place.journalName, w.users.Descriptor(), entry,
                           records);
}

/// One round over `draft`'s changed records: its entry on the disk, the batches, the data on
/// the disk, the check and the done line. False, with the outcome filled in, when the journal
/// could not be written (nothing was changed then) or a signal stopped the round.
bool WriteRound(InPlace& w, const JournalDraft& draft, const JournalContext& context,
                RoundResult& round, InPlaceOutcome& outcome) {
  JournalEntry entry = MakeJournalEntryHead(draft, context, w.place.usersHostPath);
  entry.inPlace = true;
  entry.recordsRead = w.recordCount;
  entry.after.digest.clear();
  auto begun = BeginEntry(w, entry, draft.ChangedRecords());
  if (auto* error = std::get_if<JournalError>(&begun)) {
    outcome.pass.status = PassStatus::JournalFailed;
    outcome.pass.journalError = *error;
    return false;
  }
  JournalEntryWrite& journal = std::get<JournalEntryWrite>(begun);
  outcome.journalIds.push_back(journal.Id());
  if (outcome.pass.journalId == 0) outcome.pass.journalId = journal.Id();

  const JournalRecordList& records = draft.ChangedRecords();
  round.written.assign(records.size(), false);
  bool stopped = false;
  uint64_t writingFrom = 0;
  ForEachBatch(records, records.size(), [&](std::size_t begin, std::size_t end) {
    stopped = !WriteBatch(w, records, begin, end, round, outcome, w.waitMs);
    // What the sync will write goes to the disk while the batches after it are written.
    const uint64_t upTo = OffsetOf(records[end - 1].record + 1);
    if (upTo - writingFrom >= WriteOutEvery) {
      writingFrom = BeginWriteback(w.users.Descriptor(), writingFrom, upTo);
    }
    return !stopped;
  });
  outcome.recordsWritten += round.writes;
  if (stopped) {
    round.interrupted = true;
    (void)journal.MarkInterrupted();
    return false;
  }
  if (const int error = SyncFileData(w.users.Descriptor()); error != 0) {
    RaiseIoFailure(error, InPlaceSyncSite);
  }
  const std::size_t overwrittenBefore = outcome.overwritten.size();
  CheckWritten(w, records, round.written, outcome);
  InPlaceTally tally;
  tally.written = round.writes;
  tally.skipped = round.changedMeanwhile;
  tally.locked = round.locked;
  tally.overwritten.assign(
      outcome.overwritten.begin() + static_cast<std::ptrdiff_t>(overwrittenBefore),
      outcome.overwritten.end());
  std::sort(tally.skipped.begin(), tally.skipped.end());
  if (auto error = journal.MarkDone(tally)) outcome.pass.doneLineError = *error;
  return true;
}

/// The records a node changed meanwhile, read as they are now and put through `change`: a
/// draft of those that still need it.
JournalDraft NextRound(InPlace& w, const std::vector<int64_t>& records,
                       const RecordChange& change) {
  JournalDraft draft;
  UserRecord record{};
  UserRecord changed{};
  for (const int64_t number : records) {
    if (!ReadRange(w, number, number)) continue;
    record = w.buffer.front();
    changed = record;
    if (change(number, changed)) draft.Note(number, record, changed);
  }
  const FileState now{w.users.Identity(OpenIdentitySite).size, ""};
  draft.SetBefore(now);
  draft.SetAfter(now);
  return draft;
}

/// The backup's work file made beside USERS.DA! and filled from USERS.DAT; false, with the
/// outcome filled in, when it cannot be.
bool BackupFilled(InPlace& w, InPlaceOutcome& outcome) {
  const DataDirectory& dir = w.place.directory;
  const std::string target = dir.PathOf(w.place.backupName);
  BackupOutcome& backup = outcome.pass.backup;
  backup.file = target;
  const auto fail = [&](BackupFault fault, std::string reason, int error) {
    outcome.pass.status = PassStatus::BackupFailed;
    backup.fault = fault;
    backup.reason = std::move(reason);
    backup.error = error;
    w.backup.Discard();
    return false;
  };
  // A link, a directory, a FIFO or a device named like the backup is never replaced.
  const auto existing = dir.StatusOf(w.place.backupName);
  const auto* entry = std::get_if<EntryStatus>(&existing);
  if ((entry != nullptr && !entry->IsRegular()) ||
      (entry == nullptr && std::get<int>(existing) != ENOENT)) {
    return fail(BackupFault::NotRegular, "exists and is not a regular file", 0);
  }
  const int fd = w.users.Descriptor();
  if (auto failure = w.backup.Make(fd, dir, w.place.backupName, {w.users.HostPath(), target})) {
    return fail(BackupFault::CopyFailed, failure->reason, failure->error);
  }
  if (const int error = w.backup.Reserve(w.atOpen.size); error != 0) {
    outcome.pass.status = PassStatus::NoSpace;
    outcome.pass.problems.push_back(ProblemAt(FileProblem::Which::BackupFile, target, error));
    w.backup.Discard();
    return false;
  }
  if (auto failure = w.backup.FillWhileWritten(fd, outcome.backupOfOneMoment)) {
    return fail(failure->differs ? BackupFault::Differs : BackupFault::CopyFailed, failure->reason,
                failure->error);
  }
  return true;
}

/// The data directory locked, what a dead run left removed, and USERS.DAT opened for reading
/// and writing and found whole records that may be written; false, with the outcome filled
/// in, when any of it fails.
bool Opened(InPlace& w, const DataPaths& paths, PassOutcome& outcome) {
  w.users.Bind(paths.usersPath);
  const auto usersHostPath = HostPathForCreate(paths.usersPath);
  if (!usersHostPath) {
    // The name cannot be realised: the open says why.
    (void)w.users.OpenExisting(UserRecordSize, FileAccess::ReadOnly);
    outcome.status = PassStatus::OpenFailed;
    outcome.problems.push_back(
        ProblemOf(FileProblem::Which::UsersFile, w.users,
                  w.users.IsOpen() ? ErrorDirectoryNotFound : w.users.LastError()));
    return false;
  }
  if (!PlaceReady(w.place, paths, *usersHostPath, Taking::Lock, outcome)) return false;
  const DataDirectory& dir = w.place.UsersDirectory();
  if (!w.users.OpenIn(dir, w.place.usersName, UserRecordSize, FileAccess::ReadWrite)) {
    const int error = w.users.LastError();
    if (error == EPERM) {
      // The attributes say why, where they forbid the write.
      RecordFile look;
      look.Bind(paths.usersPath);
      if (look.OpenIn(dir, w.place.usersName, UserRecordSize, FileAccess::ReadOnly)) {
        const InodeWriteFlags flags = WriteFlagsOf(look.Descriptor());
        look.Close(CloseUsersSite);
        if (flags != InodeWriteFlags::Writable) {
          outcome.status = PassStatus::Immutable;
          outcome.attribute = flags == InodeWriteFlags::Immutable ? "immutable" : "append-only";
          return false;
        }
      }
    }
    outcome.status = PassStatus::OpenFailed;
    outcome.problems.push_back(ProblemOf(FileProblem::Which::UsersFile, w.users, error));
    return false;
  }
  w.atOpen = w.users.Identity(OpenIdentitySite);
  if (w.atOpen.size % RecordBytes != 0) {
    outcome.status = PassStatus::NotWholeRecords;
    outcome.bytes = w.atOpen.size;
    return false;
  }
  w.recordCount = static_cast<int64_t>(w.atOpen.size / RecordBytes);
  return true;
}

/// The read pass: every whole record the file held at the open, through `change`, each
/// where it lies in the buffer (a change touches the flag bytes alone); the records to change
/// go to `draft`. No digest of the file is taken: the nodes write beside the pass, so no
/// moment of it holds what was read, and the entry is judged record by record.
void ReadPass(InPlace& w, const RecordChange& change, const PassProgress& progress,
              JournalDraft& draft, PassOutcome& outcome) {
  UserRecord before{};
  for (int64_t first = 0; first < w.recordCount; first += BatchRecords) {
    const int64_t last = std::min(first + BatchRecords, w.recordCount) - 1;
    if (!ReadRange(w, first, last)) {
      // Cut short meanwhile: the records it no longer holds are not this write's.
      w.recordCount = first;
      break;
    }
    for (int64_t number = first; number <= last; ++number) {
      if (progress) progress(number, w.recordCount);
      UserRecord& record = w.buffer[static_cast<std::size_t>(number - first)];
      std::copy_n(record.begin() + FlagBytesOffset, FlagByteCount,
                  before.begin() + FlagBytesOffset);
      ++outcome.recordsRead;
      if (!change(number, record)) {
        ++outcome.recordsLeftOut;
        continue;
      }
      if (!FlagBytesDiffer(before, record)) continue;
      ++outcome.recordsChanged;
      draft.Note(number, before, record);
    }
  }
  const FileState asRead{OffsetOf(w.recordCount), ""};
  draft.SetBefore(asRead);
  draft.SetAfter(asRead);
}

/// The records that were to change and hold their change by no round: those a node changed
/// each time, and those already counted as locked.
void SettleLeftovers(std::vector<int64_t>& changedMeanwhile, InPlaceOutcome& outcome) {
  std::sort(changedMeanwhile.begin(), changedMeanwhile.end());
  outcome.changedMeanwhile = std::move(changedMeanwhile);
  std::sort(outcome.locked.begin(), outcome.locked.end());
  std::sort(outcome.overwritten.begin(), outcome.overwritten.end());
}

}  // namespace

InPlaceOutcome RunInPlacePass(const DataPaths& paths, const RecordChange& change,
                              const PassProgress& progress, const InPlaceSteps& steps) {
  InPlaceOutcome outcome;
  PassOutcome& pass = outcome.pass;
  try {
    InPlace w;
    w.waitMs = steps.lockWaitMs;
    if (!Opened(w, paths, pass)) return outcome;
    if (steps.backup && !BackupFilled(w, outcome)) return outcome;
    JournalDraft draft;
    ReadPass(w, change, progress, draft, pass);
    if (draft.ChangedRecords().empty()) {
      pass.status = PassStatus::Unchanged;
      w.backup.Discard();
      return outcome;
    }
    if (w.backup.Made()) {
      if (auto failure = w.backup.Commit()) {
        pass.status = PassStatus::BackupFailed;
        pass.backup.fault = BackupFault::CopyFailed;
        pass.backup.reason = failure->reason;
        pass.backup.error = failure->error;
        return outcome;
      }
      pass.backupMade = true;
    }
    JournalContext context = steps.journal ? steps.journal() : JournalContext{};
    if (pass.backupMade) context.backupPath = pass.backup.file;
    // From the first entry to the last done line an ending signal stops the write only
    // between two records, and the journal says so.
    const EndingSignalsNoted endingsHeld;
    RoundResult round;
    if (!WriteRound(w, draft, context, round, outcome)) {
      if (round.interrupted) pass.status = PassStatus::Cancelled;
      return outcome;
    }
    std::vector<int64_t> pending = std::move(round.changedMeanwhile);
    for (int extra = 0; extra < steps.extraRounds && !pending.empty(); ++extra) {
      const JournalDraft next = NextRound(w, pending, change);
      pending.clear();
      if (next.ChangedRecords().empty()) break;
      RoundResult more;
      if (!WriteRound(w, next, context, more, outcome)) {
        if (more.interrupted) pass.status = PassStatus::Cancelled;
        return outcome;
      }
      pending = std::move(more.changedMeanwhile);
    }
    SettleLeftovers(pending, outcome);
    const auto grown = static_cast<int64_t>(w.users.Identity(OpenIdentitySite).size / RecordBytes);
    outcome.recordsAdded = std::max<int64_t>(0, grown - w.recordCount);
    w.users.Close(CloseUsersSite);
    pass.status = PassStatus::Written;
  } catch (...) {
    TakeFailure(pass);
  }
  return outcome;
}

InPlaceOutcome RunInPlaceRewrite(const DataPaths& paths, const CompiledChanges& changes,
                                 const RecordSelection& selection, const PassProgress& progress,
                                 const InPlaceSteps& steps) {
  return RunInPlacePass(paths, SelectedChange(changes, selection), progress, steps);
}

PassOutcome CheckInPlaceNow(const DataPaths& paths) {
  PassOutcome outcome;
  RecordFile users;
  users.Bind(paths.usersPath);
  const auto usersHostPath = HostPathForCreate(paths.usersPath);
  DataPlace place;
  try {
    if (usersHostPath && !PlaceReady(place, paths, *usersHostPath, Taking::LookOnly, outcome)) {
      return outcome;
    }
  } catch (const IoFailure& failure) {
    outcome.status = PassStatus::IoFailed;
    outcome.failure = failure;
    return outcome;
  }
  const auto open = [&](RecordFile& file, FileAccess access) {
    return place.directory.IsOpen()
               ? file.OpenIn(place.UsersDirectory(), place.usersName, UserRecordSize, access)
               : file.OpenExisting(UserRecordSize, access);
  };
  if (!open(users, FileAccess::ReadOnly)) {
    outcome.status = PassStatus::OpenFailed;
    outcome.problems.push_back(ProblemOf(FileProblem::Which::UsersFile, users, users.LastError()));
    return outcome;
  }
  const InodeWriteFlags flags = WriteFlagsOf(users.Descriptor());
  const FileIdentity identity = users.Identity(OpenIdentitySite);
  users.Close(CloseUsersSite);
  if (flags != InodeWriteFlags::Writable) {
    outcome.status = PassStatus::Immutable;
    outcome.attribute = flags == InodeWriteFlags::Immutable ? "immutable" : "append-only";
    return outcome;
  }
  RecordFile writable;
  writable.Bind(paths.usersPath);
  if (!open(writable, FileAccess::ReadForReplace)) {
    outcome.status = PassStatus::OpenFailed;
    outcome.problems.push_back(
        ProblemOf(FileProblem::Which::UsersFile, writable, writable.LastError()));
    return outcome;
  }
  writable.Close(CloseUsersSite);
  if (identity.size % RecordBytes != 0) {
    outcome.status = PassStatus::NotWholeRecords;
    outcome.bytes = identity.size;
  }
  return outcome;
}

}  // namespace talmera
