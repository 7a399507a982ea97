#include "engine/pass.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <span>
#include <vector>

#include "engine/data_files.h"
#include "engine/data_place.h"
#include "platform/data_directory.h"
#include "platform/digest.h"
#include "platform/dosname.h"
#include "platform/ending_signals.h"
#include "platform/file_access.h"
#include "platform/file_copy.h"
#include "platform/file_holders.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"
#include "platform/file_status.h"
#include "platform/filesystem_kind.h"
#include "platform/followed_link.h"
#include "platform/journal_file.h"
#include "platform/leftovers.h"
#include "platform/name_swap.h"
#include "platform/owner_names.h"
#include "platform/read_lease.h"
#include "platform/record_file.h"
#include "platform/record_locks.h"
#include "platform/utf8.h"
#include "platform/work_file.h"

namespace talmera {

namespace {

/// The programs that have the file open for writing.
std::vector<FileHolder> WritersOf(const FileIdentity& file) {
  std::vector<FileHolder> writers;
  for (const OpenHolder& holder : ProcessesWithFileOpen(file.device, file.inode)) {
    if (holder.writing) writers.push_back({holder.pid, EscapedForMessage(holder.name)});
  }
  return writers;
}

/// The holders of the locks on the file open at `fd`, each once: as /proc names them, else
/// the holder the system reports for a lock that conflicts with a whole-file write lock.
/// /proc/locks is read only once a lock is found, or where the system cannot say whether
/// there is one: a read of it holds up every lock operation on the machine while it lasts,
/// and the first in a process waits some 5-40 ms for the system to do so.
std::vector<FileHolder> LockersOf(int fd, const FileIdentity& file) {
  if (LocksOnOpenFile(fd) == LocksFound::None) return {};
  std::vector<FileHolder> lockers;
  const auto add = [&](int pid, const std::string& rawName) {
    if (pid > 0 && std::any_of(lockers.begin(), lockers.end(),
                               [&](const FileHolder& h) { return h.pid == pid; })) {
      return;
    }
    std::string name = rawName;
    if (name.empty() && pid > 0) name = ProcessName(pid).value_or("");
    lockers.push_back({pid, EscapedForMessage(name)});
  };
  for (const LockHolder& lock : LocksOnFile(file.device, file.inode)) add(lock.pid, lock.name);
  if (lockers.empty()) {
    if (const auto pid = AnyLockOnFile(fd)) add(*pid, "");
  }
  return lockers;
}

/// What one replace holds from the open to its end: its place (the data directory, opened once
/// and locked, and the user file's own where a followed link leads elsewhere), the pass's own
/// USERS.NEW, the two files and the lease on USERS.DAT. Declared in this
/// order, so that at the end the lease is given up first, then the files are closed, then a
/// work file still claimed is removed, and the directories' locks are given up last.
struct Replace : DataPlace {
  WorkFile own;
  StagedCopy backup;
  RecordFile users;
  RecordFile work;
  ReadLease lease;
  bool leaseHeld = false;
  /// Where no lease could be had: what the pass read of USERS.DAT (the draft's state before)
  /// is compared with what the file holds at the end.
  bool compareContent = false;
  FileIdentity atOpen;
  /// The journal: what the pass gathers for its entry, and the entry once it is written.
  JournalDraft draft;
  std::optional<JournalEntryWrite> journal;
};

/// "OWNER:GROUP" of the open file, and OWNER alone.
void NameOwner(int fd, PassOutcome& outcome) {
  const auto status = StatusOfOpenFile(fd);
  const auto* st = std::get_if<FileStatus>(&status);
  if (st == nullptr) return;
  outcome.ownerUser = EscapedForMessage(UserName(st->uid));
  outcome.ownerGroup = EscapedForMessage(GroupName(st->gid));
  outcome.owner = outcome.ownerUser + ":" + outcome.ownerGroup;
  outcome.ownerBar = OwnerAndGroupBarFor(*st);
}

/// The pass's work given up: the backup it staged discarded, USERS.NEW closed and removed.
void DropWork(Replace& r) {
  r.backup.Discard();
  if (r.work.IsOpen()) r.work.Close(CloseNewSite);
  r.own.Remove(RemoveNewSite);
}

/// Why the lease on USERS.DAT was lost: a stop from the terminal gave it up, or a writer's
/// open broke it.
PassStatus LeaseLostStatus(const Replace& r) {
  return r.lease.LostToStop() ? PassStatus::Suspended : PassStatus::OpenedMeanwhile;
}

/// AccessNotKept: the file system could not give the new file at `newHostPath` the access of
/// the user file at `usersHostPath`.
void AccessNotKeptOn(const AccessShortfall& shortfall, const std::string& newHostPath,
                     const std::string& usersHostPath, PassOutcome& outcome) {
  outcome.status = PassStatus::AccessNotKept;
  outcome.accessNotKept = EscapedForMessage(
      AccessShortfallText(shortfall, FileNameOf(newHostPath), FileNameOf(usersHostPath)));
}

/// USERS.DAT's access given to USERS.NEW; false, with USERS.NEW removed and the outcome
/// filled in, when the file system could not keep a part of it or its owner and group could
/// not be given.
bool AccessGiven(Replace& r, PassOutcome& outcome) {
  const AccessCopy copy = CopyAccess(r.users.Descriptor(), r.work.Descriptor());
  if (copy.error != 0) RaiseIoFailure(copy.error, AccessSite);
  if (copy.shortfall) {
    AccessNotKeptOn(*copy.shortfall, r.work.HostPath(), r.users.HostPath(), outcome);
    r.own.Remove(RemoveNewSite);
    return false;
  }
  if (OwnerAndGroupKept(r.users.Descriptor(), r.work.Descriptor())) return true;
  outcome.status = PassStatus::OwnerNotKept;
  NameOwner(r.users.Descriptor(), outcome);
  r.own.Remove(RemoveNewSite);
  return false;
}

/// Fills in the open failure for whichever of USERS.DAT and USERS.NEW cannot be opened or
/// made; USERS.NEW is only looked at.
void ReportOpenFailure(Replace& r, int usersError, PassOutcome& outcome) {
  outcome.status = PassStatus::OpenFailed;
  const int newError = r.work.CheckCreatable() ? 0 : r.work.LastError();
  if (usersError != 0)
    outcome.problems.push_back(ProblemOf(FileProblem::Which::UsersFile, r.users, usersError));
  if (newError != 0)
    outcome.problems.push_back(ProblemOf(FileProblem::Which::WorkFile, r.work, newError));
}

/// Nobody else may lock USERS.DAT or hold it open for writing; the lease is taken, or where
/// none can be had, the content is to be compared at the end. False, with the outcome filled
/// in, when the write cannot go ahead.
bool NobodyElseWrites(Replace& r, PassOutcome& outcome) {
  const int fd = r.users.Descriptor();
  if (r.atOpen.links > 1) {
    outcome.status = PassStatus::HardLinked;
    outcome.links = r.atOpen.links;
    return false;
  }
  if (auto lockers = LockersOf(fd, r.atOpen); !lockers.empty()) {
    outcome.status = PassStatus::FileLocked;
    outcome.holders = std::move(lockers);
    return false;
  }
  switch (r.lease.Take(fd)) {
    case ReadLease::Outcome::Held:
      r.leaseHeld = true;
      // Through a view or from another machine, a writer breaks no lease of ours.
      r.compareContent = FileSystemOf(fd).hidesWriters;
      return true;
    case ReadLease::Outcome::WritersOpen:
      outcome.status = PassStatus::OpenForWriting;
      outcome.holders = WritersOf(r.atOpen);
      return false;
    case ReadLease::Outcome::Unavailable:
    case ReadLease::Outcome::Failed:
      break;
  }
  if (auto writers = WritersOf(r.atOpen); !writers.empty()) {
    outcome.status = PassStatus::OpenForWriting;
    outcome.holders = std::move(writers);
    return false;
  }
  r.compareContent = true;
  return true;
}

/// A backup made in the pass that failed: the outcome says why, and the pass's own USERS.NEW
/// and the backup's work file are removed.
bool BackupFailedWith(Replace& r, BackupFault fault, std::string reason, int error,
                      PassOutcome& outcome) {
  outcome.status = PassStatus::BackupFailed;
  outcome.backup.fault = fault;
  outcome.backup.reason = std::move(reason);
  outcome.backup.error = error;
  DropWork(r);
  return false;
}

/// The backup's work file made beside USERS.DA! with room for `size` bytes; false, with the
/// outcome filled in, when it cannot be.
bool BackupStaged(Replace& r, uint64_t size, PassOutcome& outcome) {
  const std::string target = r.directory.PathOf(r.backupName);
  outcome.backup.file = target;
  // A link, a directory, a FIFO or a device named like the backup is never replaced.
  const auto existing = r.directory.StatusOf(r.backupName);
  const auto* entry = std::get_if<EntryStatus>(&existing);
  if ((entry != nullptr && !entry->IsRegular()) ||
      (entry == nullptr && std::get<int>(existing) != ENOENT)) {
    return BackupFailedWith(r, BackupFault::NotRegular, "exists and is not a regular file", 0,
                            outcome);
  }
  if (auto failure = r.backup.Make(r.users.Descriptor(), r.directory, r.backupName,
                                   {r.users.HostPath(), target})) {
    if (failure->accessNotKept) {
      // The backup follows the rules of the new file: what this file system cannot keep
      // refuses the write.
      AccessNotKeptOn(*failure->accessNotKept, target, r.users.HostPath(), outcome);
      DropWork(r);
      return false;
    }
    return BackupFailedWith(r, BackupFault::CopyFailed, failure->reason, failure->error, outcome);
  }
  if (const int error = r.backup.Reserve(size); error != 0) {
    outcome.status = PassStatus::NoSpace;
    outcome.problems.push_back(ProblemAt(FileProblem::Which::BackupFile, target, error));
    r.backup.Discard();
    return false;
  }
  return true;
}

/// Room beside USERS.NEW for a copy of `size` bytes that another program will make; false,
/// with the outcome filled in and USERS.NEW removed, when there is none.
bool RoomForBackup(Replace& r, uint64_t size, PassOutcome& outcome) {
  const int error = RoomFor(r.directory.HostPath(), size);
  if (error == 0) return true;
  outcome.status = PassStatus::NoSpace;
  outcome.problems.push_back(
      ProblemAt(FileProblem::Which::BackupFile, r.directory.PathOf(r.backupName), error));
  r.work.Close(CloseNewSite);
  r.own.Remove(RemoveNewSite);
  return false;
}

/// The data directory opened once and locked, and USERS.DAT's name judged (a link), before
/// anything is opened; false, with the outcome filled in and nothing left open, locked or
/// made, when the write cannot begin.
bool DirectoryReady(Replace& r, const DataPaths& paths, PassOutcome& outcome,
                    Taking taking = Taking::Lock) {
  r.users.Bind(paths.usersPath);
  r.work.Bind(paths.newUsersPath);
  // The one realisation of a DOS name in the run: the user file's, which finds the directory.
  const auto usersHostPath = HostPathForCreate(paths.usersPath);
  if (!usersHostPath) {
    // Which of the names cannot be realised, and why, as the open says it.
    const int usersError = r.users.OpenExisting(UserRecordSize, FileAccess::ReadOnly)
                               ? ErrorDirectoryNotFound
                               : r.users.LastError();
    if (r.users.IsOpen()) r.users.Close(CloseUsersSite);
    ReportOpenFailure(r, usersError, outcome);
    return false;
  }
  return PlaceReady(r, paths, *usersHostPath, taking, outcome);
}

/// USERS.NEW made anew beside the user file and claimed; false, with the outcome filled in,
/// when it cannot be.
bool WorkFileMade(Replace& r, PassOutcome& outcome) {
  const DataDirectory& dir = r.UsersDirectory();
  auto made = r.own.CreateIn(dir, r.workName);
  if (auto* file = std::get_if<Descriptor>(&made)) {
    r.work.Adopt(std::move(*file), dir.PathOf(r.workName), UserRecordSize);
    return true;
  }
  int error = std::get<int>(made);
  if (error == EEXIST) {
    // What the leftovers' removal left there: a directory, a FIFO, a device.
    const auto status = dir.StatusOf(r.workName);
    if (const auto* entry = std::get_if<EntryStatus>(&status)) {
      error = entry->IsDirectory() ? EISDIR : ErrorNotRegularFile;
    }
  }
  outcome.status = PassStatus::OpenFailed;
  outcome.problems.push_back(
      ProblemAt(FileProblem::Which::WorkFile, dir.PathOf(r.workName), error));
  return false;
}

/// Opens USERS.DAT for reading alone under the data directory's lock (DirectoryReady
/// first), never through a link, checks that the write can go ahead, and makes USERS.NEW anew
/// with room for `bytes` (or, when `bytes` is negative, USERS.DAT's size) and with USERS.DAT's
/// owner and group, and the room that the steps' backup needs. False, with the outcome
/// filled in and nothing left open, locked or made, when any of it failed.
bool OpenUserFiles(Replace& r, const DataPaths& paths, int64_t bytes, const PassSteps& steps,
                   PassOutcome& outcome) {
  if (!r.directory.IsOpen() && !DirectoryReady(r, paths, outcome)) return false;
  if (!r.users.OpenIn(r.UsersDirectory(), r.usersName, UserRecordSize,
                      FileAccess::ReadForReplace)) {
    ReportOpenFailure(r, r.users.LastError(), outcome);
    return false;
  }
  r.atOpen = r.users.Identity(OpenIdentitySite);
  if (!NobodyElseWrites(r, outcome)) return false;
  // The backup's room first: it is the first of the two files to be written.
  if (steps.backupInProcess && !BackupStaged(r, r.atOpen.size, outcome)) return false;
  if (!WorkFileMade(r, outcome)) return false;
  // A disk without room for the whole new file is found before the first record.
  const uint64_t size = bytes >= 0 ? static_cast<uint64_t>(bytes) : r.atOpen.size;
  if (ReserveSpace(r.work.Descriptor(), size) != 0) {
    outcome.status = PassStatus::NoSpace;
    outcome.problems.push_back(ProblemOf(FileProblem::Which::WorkFile, r.work, ENOSPC));
    r.work.Close(CloseNewSite);
    r.own.Remove(RemoveNewSite);
    return false;
  }
  if (!AccessGiven(r, outcome)) return false;
  if (steps.roomForBackup && !RoomForBackup(r, r.atOpen.size, outcome)) return false;
  return true;
}

/// True when the pass must give up because its lease was lost; the outcome says why and the
/// pass's own USERS.NEW is removed.
bool GivenUp(Replace& r, PassOutcome& outcome) {
  if (!r.lease.Lost()) return false;
  outcome.status = LeaseLostStatus(r);
  if (r.work.IsOpen()) r.work.Close(CloseNewSite);
  r.own.Remove(RemoveNewSite);
  return true;
}

/// What has the entry `name` of `dir` now (USERS.DAT, or the backup a restore reads), the
/// name itself (a link put there is not followed): its identity, or nullopt when nothing has
/// it.
std::optional<FileIdentity> IdentityNow(const DataDirectory& dir, const std::string& name) {
  const auto status = dir.StatusOf(name);
  if (const auto* entry = std::get_if<EntryStatus>(&status)) return entry->identity;
  // Removed or renamed away by someone else: that is a change too.
  const int error = std::get<int>(status);
  if (error == ENOENT) return std::nullopt;
  RaiseIoFailure(error, ReplaceIdentitySite);
}

/// True when the entry `name` of `dir` is still the file, with the content, that the pass
/// opened.
bool UnchangedSinceOpen(const DataDirectory& dir, const std::string& name,
                        const FileIdentity& atOpen) {
  const auto now = IdentityNow(dir, name);
  return now && *now == atOpen;
}

/// USERS.DAT changed under the pass: ChangedMeanwhile, with the sizes when `bytesNow` (what
/// has its name now; nullopt: nothing) is not the size the pass began with.
void ChangedUnderThePass(const Replace& r, std::optional<uint64_t> bytesNow, PassOutcome& outcome) {
  outcome.status = PassStatus::ChangedMeanwhile;
  if (bytesNow != r.atOpen.size) outcome.sizeChange = SizeChange{r.atOpen.size, bytesNow};
}

/// Where no lease was held: true when nobody has USERS.DAT open for writing now and it holds
/// what the pass read, read again by its name.
bool ContentAsRead(Replace& r, PassOutcome& outcome) {
  if (!WritersOf(r.atOpen).empty()) {
    outcome.status = PassStatus::OpenedMeanwhile;
    return false;
  }
  auto opened = r.UsersDirectory().OpenRegular(r.usersName);
  const auto now = std::holds_alternative<Descriptor>(opened)
                       ? DigestOfOpenFile(std::get<Descriptor>(opened).Fd())
                       : std::variant<FileDigest, int>(std::get<int>(opened));
  if (const int* error = std::get_if<int>(&now)) {
    // Removed, or something else put under its name: that is a change too.
    if (*error != ENOENT && *error != ErrorNotRegularFile && *error != ELOOP && *error != EISDIR) {
      RaiseIoFailure(*error, DigestSite);
    }
    ChangedUnderThePass(r, std::nullopt, outcome);
    return false;
  }
  const FileDigest& found = std::get<FileDigest>(now);
  if (FileState{found.size, DigestHex(found.digest)} == r.draft.Before()) return true;
  ChangedUnderThePass(r, found.size, outcome);
  return false;
}

/// True when USERS.DAT is still the file the pass opened and holds what the pass read (where
/// no lease was held, compared by content); otherwise the outcome says what changed.
bool UsersFileAsRead(Replace& r, PassOutcome& outcome) {
  const auto now = IdentityNow(r.UsersDirectory(), r.usersName);
  if (!now || !(*now == r.atOpen)) {
    ChangedUnderThePass(r, now ? std::optional<uint64_t>(now->size) : std::nullopt, outcome);
    return false;
  }
  return !r.compareContent || ContentAsRead(r, outcome);
}

/// A record read that came back short because another program cut USERS.DAT short under the
/// pass (the open file's size is no longer the size the pass began with): true, with the
/// outcome saying so and the pass's work dropped. False for every other failure, which stays
/// an I/O failure.
bool CutShortUnderThePass(Replace& r, const IoFailure& failure, PassOutcome& outcome) {
  if (failure.error != ErrorShortRead || !r.users.IsOpen()) return false;
  const auto status = StatusOfOpenFile(r.users.Descriptor());
  const auto* st = std::get_if<FileStatus>(&status);
  if (st == nullptr || st->size == r.atOpen.size) return false;
  ChangedUnderThePass(r, st->size, outcome);
  DropWork(r);
  return true;
}

/// Runs `body` on `r`, a short read from another program's truncation turned into the
/// change it is; every other failure goes on to the caller.
template <typename Body>
void GuardedAgainstTruncation(Replace& r, PassOutcome& outcome, Body&& body) {
  try {
    body();
  } catch (const IoFailure& failure) {
    if (!CutShortUnderThePass(r, failure, outcome)) throw;
  }
}

/// The last checks before the rename, with the stop signals held off: false, with USERS.NEW
/// removed where it is still the pass's own, when USERS.DAT must not be replaced.
bool StillReplaceable(Replace& r, PassOutcome& outcome) {
  if (GivenUp(r, outcome)) return false;
  bool replaceable = true;
  if (!UsersFileAsRead(r, outcome)) {
    replaceable = false;
  } else if (!r.own.StillOurs()) {
    // Whatever is under the name now is not this pass's to rename or remove.
    r.own.Forget();
    outcome.status = PassStatus::WorkFileReplaced;
    return false;
  } else if (r.leaseHeld && !r.lease.StillUnbroken()) {
    // A writer is on its way: its open has begun.
    outcome.status = LeaseLostStatus(r);
    replaceable = false;
  }
  if (!replaceable) r.own.Remove(RemoveNewSite);
  return replaceable;
}

/// The pass's entry put in the journal beside USERS.DAT, on the disk, while USERS.DAT is
/// still open; false, with the outcome filled in, USERS.NEW removed and a staged backup
/// discarded, when the journal cannot be written.
bool JournalWritten(Replace& r, const JournalEntry& entry, PassOutcome& outcome) {
  auto begun = BeginJournalEntry(r.directory, r.journalName, r.users.Descriptor(), entry,
                                 r.draft.ChangedRecords());
  if (auto* error = std::get_if<JournalError>(&begun)) {
    outcome.status = PassStatus::JournalFailed;
    outcome.journalError = *error;
    DropWork(r);
    return false;
  }
  r.journal.emplace(std::move(std::get<JournalEntryWrite>(begun)));
  outcome.journalId = r.journal->Id();
  return true;
}

/// After the journal's write: false, with USERS.NEW removed, when a writer's open began
/// meanwhile or the pass was given up (the entry stays without its done line).
bool StillLeased(Replace& r, PassOutcome& outcome) {
  if (GivenUp(r, outcome)) return false;
  if (!r.leaseHeld || r.lease.StillUnbroken()) return true;
  outcome.status = LeaseLostStatus(r);
  r.backup.Discard();
  r.own.Remove(RemoveNewSite);
  return false;
}

/// The done line of the entry written for this pass, after its rename; a failure loses
/// nothing (the entry is judged by its digests) and is only told.
void MarkJournalDone(Replace& r, PassOutcome& outcome) {
  if (!r.journal) return;
  outcome.doneLineError = r.journal->MarkDone();
}

/// The entry for the pass's write, when the steps ask for one and the write changes a
/// record; the backup's path filled in where one is made.
std::optional<JournalEntry> EntryFor(const Replace& r, const PassSteps& steps,
                                     const PassOutcome& outcome, bool changesSomething) {
  if (!steps.journal || !changesSomething) return std::nullopt;
  JournalContext context = steps.journal();
  if (r.backup.Made()) {
    context.backupPath = outcome.backup.file;
  } else if (context.backupPath && context.backupPath->empty()) {
    context.backupPath = r.directory.PathOf(r.backupName);
  }
  return MakeJournalEntryHead(r.draft, context, r.usersHostPath);
}

/// After USERS.DAT took its new content by name: the lease given up, and the replace
/// reported as opened meanwhile when a program's open for writing broke it on the way.
void ReleaseLeaseAfterReplace(Replace& r, PassOutcome& outcome) {
  if (!r.leaseHeld) return;
  const bool unbroken = r.lease.StillUnbroken();
  r.lease.Release();
  if (!unbroken) {
    outcome.status = PassStatus::ReplacedButOpened;
    outcome.holders = WritersOf(r.atOpen);
  }
}

/// USERS.NEW, in USERS.DAT's place, held to be the pass's own file there (TakePlaceOf): true
/// when it is; otherwise false with the outcome filled in (nothing replaced, or another
/// program's file renamed there where names cannot be exchanged).
bool PlaceTaken(Replace& r, PassOutcome& outcome) {
  const auto taken = r.own.TakePlaceOf(r.usersName, r.atOpen);
  if (const int* error = std::get_if<int>(&taken)) RaiseIoFailure(*error, RenameSite);
  switch (std::get<talmera::PlaceTaken>(taken)) {
    case talmera::PlaceTaken::Exchanged:
    case talmera::PlaceTaken::Renamed:
      return true;
    case talmera::PlaceTaken::WorkReplaced:
      outcome.status = PassStatus::WorkFileReplaced;
      break;
    case talmera::PlaceTaken::TargetReplaced:
      outcome.status = PassStatus::ChangedMeanwhile;
      r.own.Remove(RemoveNewSite);
      break;
    case talmera::PlaceTaken::OtherRenamed:
      outcome.status = PassStatus::OtherFileRenamed;
      break;
  }
  return false;
}

/// USERS.NEW made complete on the disk, with USERS.DAT's access, takes USERS.DAT's place in
/// one exchange of names, unless the write was given up, USERS.DAT changed since the open or
/// USERS.NEW is no longer the pass's own (before the exchange or in it). Until the exchange
/// USERS.DAT is the old file, afterwards the new one. A followed link stays a link: the file
/// it leads to is replaced in its own directory.
void TakeUsersName(Replace& r, const std::optional<JournalEntry>& entry, PassOutcome& outcome) {
  if (GivenUp(r, outcome)) return;
  if (!AccessGiven(r, outcome)) return;
  r.work.Sync(SyncNewSite);
  r.work.Close(CloseNewSite);
  {
    // From the last check to the rename, a stop would come too late to give the lease up.
    const StopSignalsBlocked stopsHeld;
    if (!StillReplaceable(r, outcome)) return;
    if (entry) {
      if (!JournalWritten(r, *entry, outcome)) return;
      if (!StillLeased(r, outcome)) return;
    }
    if (r.backup.Made()) {
      // The backup takes its name only now, when USERS.DAT is about to be replaced.
      if (auto failure = r.backup.Commit()) {
        BackupFailedWith(r, BackupFault::CopyFailed, failure->reason, failure->error, outcome);
        return;
      }
      outcome.backupMade = true;
    }
    if (!PlaceTaken(r, outcome)) return;
    outcome.status = PassStatus::Written;
    // An open of the old file for writing that began before the rename had ended.
    ReleaseLeaseAfterReplace(r, outcome);
  }
  r.users.Close(CloseUsersSite);
  if (const int error = r.UsersDirectory().Sync(); error != 0) {
    RaiseIoFailure(error, SyncDirectorySite);
  }
  MarkJournalDone(r, outcome);
}

/// Records go through the pass in blocks of whole records of about 256 KiB: each block read
/// in one read, digested, changed where it lies and written in one write.
constexpr std::size_t RecordsPerBlock = 167;
/// The disk is set to work on USERS.NEW every this many blocks (some 4 MB), while the pass
/// goes on, so that its sync at the end waits for little more than the last of it.
constexpr std::size_t WritebackBlocks = 16;

/// A record's state before its change, as far as the pass needs it: the flag bytes (the only
/// bytes a change may touch), or the whole record for the steps' changedRecord.
void KeepBefore(const UserRecord& record, bool whole, UserRecord& before) {
  if (whole) {
    before = record;
    return;
  }
  std::copy_n(record.begin() + FlagBytesOffset, FlagByteCount, before.begin() + FlagBytesOffset);
}

/// Every record of `from` in file order, in blocks, into the work file where one is open;
/// with a change, each as the change leaves it, handed to the steps' changedRecord when its
/// flags differ and, in a write, to the journal's draft with the digests of what was read
/// and written. False when the pass was given up on the way.
bool CopyRecords(RecordFile& from, Replace& r, const RecordChange* change,
                 const PassProgress& progress, const PassSteps& steps, PassOutcome& outcome) {
  static_assert(sizeof(UserRecord) == UserRecordSize, "records lie in a block without gaps");
  const auto recordCount =
      static_cast<int64_t>(from.Identity(OpenIdentitySite).size / UserRecordSize);
  const bool writing = r.work.IsOpen();
  const bool drafting = writing && change != nullptr;
  std::vector<UserRecord> block(RecordsPerBlock);
  const std::span<uint8_t> blockBytes(reinterpret_cast<uint8_t*>(block.data()),
                                      block.size() * UserRecordSize);
  StreamDigest read;
  StreamDigest written;
  UserRecord before{};
  int64_t recordNumber = 0;
  std::size_t blocksWritten = 0;
  for (bool more = true; more;) {
    if (GivenUp(r, outcome)) return false;
    const RecordFile::RecordBlock got = from.ReadRecordBlock(blockBytes, ReadSite);
    const std::size_t count = got.records;
    // A block that is not full ends the file: at the end of a record, or inside one.
    more = count == block.size();
    const std::span<const uint8_t> filled = blockBytes.first(count * UserRecordSize);
    if (drafting) read.Add(filled);
    for (std::size_t i = 0; i < count; ++i, ++recordNumber) {
      if (progress) progress(recordNumber, recordCount);
      ++outcome.recordsRead;
      if (change == nullptr) continue;
      UserRecord& record = block[i];
      KeepBefore(record, static_cast<bool>(steps.changedRecord), before);
      if ((*change)(recordNumber, record)) {
        if (FlagBytesDiffer(before, record)) {
          ++outcome.recordsChanged;
          if (steps.changedRecord) steps.changedRecord(recordNumber, before, record);
        }
      } else {
        ++outcome.recordsLeftOut;
      }
      if (drafting) r.draft.Note(recordNumber, before, record);
    }
    if (drafting) written.Add(filled);
    if (writing) {
      r.work.WriteRecords(filled, WriteSite);
      if (++blocksWritten % WritebackBlocks == 0) r.work.StartWriteback();
    }
    // A record that the file ends inside, or the file ending before the records it held
    // when the pass began (cut short meanwhile), is a record read short, reached as the one
    // after the last whole record.
    if (got.endsInside || (!more && recordNumber < recordCount)) {
      if (progress) progress(recordNumber, recordCount);
      RaiseIoFailure(ErrorShortRead, ReadSite);
    }
  }
  if (drafting) {
    r.draft.SetBefore({read.Size(), DigestHex(read.Value())});
    r.draft.SetAfter({written.Size(), DigestHex(written.Value())});
  }
  return !GivenUp(r, outcome);
}

/// The dry run: USERS.DAT read as the pass reads it, every record through `change`, and
/// nothing else opened, locked or written.
PassOutcome DryRunPass(const DataPaths& paths, const RecordChange& change,
                       const PassProgress& progress, const PassSteps& steps) {
  PassOutcome outcome;
  try {
    Replace r;
    r.users.Bind(paths.usersPath);
    if (!r.users.OpenExisting(UserRecordSize, FileAccess::ReadOnly)) {
      outcome.status = PassStatus::OpenFailed;
      outcome.problems.push_back(
          ProblemOf(FileProblem::Which::UsersFile, r.users, r.users.LastError()));
      return outcome;
    }
    r.atOpen = r.users.Identity(OpenIdentitySite);
    outcome.status = PassStatus::DryRun;
    GuardedAgainstTruncation(r, outcome, [&] {
      (void)CopyRecords(r.users, r, &change, progress, steps, outcome);
      r.users.Close(CloseUsersSite);
    });
  } catch (...) {
    TakeFailure(outcome);
  }
  return outcome;
}

/// The steps before the records (the backup); false, with USERS.NEW removed, when one says
/// not to go on or the pass was given up meanwhile.
bool BeforeRecords(Replace& r, const PassSteps& steps, PassOutcome& outcome) {
  if (r.backup.Made()) {
    if (auto failure = r.backup.Fill(r.users.Descriptor(), r.leaseHeld)) {
      return BackupFailedWith(r, failure->differs ? BackupFault::Differs : BackupFault::CopyFailed,
                              failure->reason, failure->error, outcome);
    }
  }
  if (steps.beforeRecords && !steps.beforeRecords()) {
    outcome.status = PassStatus::Cancelled;
    r.work.Close(CloseNewSite);
    r.own.Remove(RemoveNewSite);
    return false;
  }
  return !GivenUp(r, outcome);
}

}  // namespace

IoFailure OutOfMemoryFailure() {
  IoFailure failure;
  failure.error = ENOMEM;
  failure.site = MemorySite;
  return failure;
}

void TakeFailure(PassOutcome& outcome) {
  try {
    throw;
  } catch (const IoFailure& failure) {
    outcome.status = PassStatus::IoFailed;
    outcome.failure = failure;
  } catch (const std::bad_alloc&) {
    outcome.status = PassStatus::IoFailed;
    outcome.failure = OutOfMemoryFailure();
  }
}

FileProblem ProblemAt(FileProblem::Which which, std::string file, int error) {
  FileProblem problem;
  problem.which = which;
  problem.file = std::move(file);
  problem.reason = OpenFailureReason(error);
  problem.error = error;
  return problem;
}

FileProblem ProblemOf(FileProblem::Which which, const RecordFile& file, int error) {
  return ProblemAt(which, file.HostPath().empty() ? file.DosName() : file.HostPath(), error);
}

PassOutcome RunRecordPass(const DataPaths& paths, const RecordChange& change,
                          const PassProgress& progress, const PassSteps& steps) {
  if (steps.dryRun) return DryRunPass(paths, change, progress, steps);
  PassOutcome outcome;
  try {
    Replace r;
    if (!OpenUserFiles(r, paths, -1, steps, outcome)) return outcome;
    GuardedAgainstTruncation(r, outcome, [&] {
      if (!BeforeRecords(r, steps, outcome)) return;
      if (!CopyRecords(r.users, r, &change, progress, steps, outcome)) return;
      const bool changesSomething = !r.draft.ChangedRecords().empty();
      if (steps.onlyWhenChanged && !changesSomething) {
        // "No record would change" speaks of what was read: USERS.DAT must still hold it.
        if (!GivenUp(r, outcome) && UsersFileAsRead(r, outcome)) {
          outcome.status = PassStatus::Unchanged;
        }
        DropWork(r);
        return;
      }
      TakeUsersName(r, EntryFor(r, steps, outcome, changesSomething), outcome);
    });
  } catch (...) {
    TakeFailure(outcome);
  }
  return outcome;
}

RecordChange SelectedChange(const CompiledChanges& changes, const RecordSelection& selection) {
  return [&changes, &selection](int64_t recordNumber, UserRecord& record) {
    if (!selection.includeSysop && recordNumber == SysopRecordNumber) return false;
    if (selection.keep && !selection.keep(recordNumber, record)) return false;
    changes.ApplyTo(record);
    return true;
  };
}

PassOutcome RunRewritePass(const DataPaths& paths, const CompiledChanges& changes,
                           const RecordSelection& selection, const PassProgress& progress,
                           const PassSteps& steps) {
  return RunRecordPass(paths, SelectedChange(changes, selection), progress, steps);
}

namespace {

/// USERS.DAT and USERS.DA! read side by side from their starts: the states of both go to the
/// draft as its before and after, and each record both have to its records (those whose
/// flags differ are the ones a restore changes). Where no lease is held, the state before is
/// what the end compares USERS.DAT with.
void CompareWithBackup(RecordFile& users, RecordFile& backup, JournalDraft& draft) {
  StreamDigest usersDigest;
  StreamDigest backupDigest;
  UserRecord fromUsers{};
  UserRecord fromBackup{};
  int64_t recordNumber = 0;
  for (;; ++recordNumber) {
    const bool inUsers = !users.AtEnd(AtEndSite);
    const bool inBackup = !backup.AtEnd(AtEndSite);
    if (!inUsers && !inBackup) break;
    if (inUsers) {
      users.ReadRecord(fromUsers, ReadSite);
      usersDigest.Add(std::span<const uint8_t>(fromUsers));
    }
    if (inBackup) {
      backup.ReadRecord(fromBackup, ReadSite);
      backupDigest.Add(std::span<const uint8_t>(fromBackup));
    }
    if (inUsers && inBackup) draft.Note(recordNumber, fromUsers, fromBackup);
  }
  draft.SetBefore({usersDigest.Size(), DigestHex(usersDigest.Value())});
  draft.SetAfter({backupDigest.Size(), DigestHex(backupDigest.Value())});
}

enum class Exchange { Done, NotHere, Stopped };

/// USERS.DAT and USERS.DA! exchange names once the last checks pass and the entry is in the
/// journal, and are then held to have: USERS.DAT must now be the backup the restore read and
/// USERS.DA! the user file it opened, else the names are exchanged back at once. NotHere,
/// with nothing changed, where the names cannot be exchanged; Stopped, with the outcome
/// filled in, when the restore must not go on.
Exchange ExchangeWithBackup(Replace& r, const std::string& backupName,
                            const FileIdentity& backupAtOpen,
                            const std::optional<JournalEntry>& entry, PassOutcome& outcome) {
  // A USERS.DAT that is a link keeps its name; only a copy replaces what it leads to.
  if (outcome.link) return Exchange::NotHere;
  const DataDirectory& dir = r.directory;
  const StopSignalsBlocked stopsHeld;
  if (!StillReplaceable(r, outcome)) return Exchange::Stopped;
  if (!UnchangedSinceOpen(dir, backupName, backupAtOpen)) {
    outcome.status = PassStatus::ChangedMeanwhile;
    r.own.Remove(RemoveNewSite);
    return Exchange::Stopped;
  }
  if (entry) {
    if (!JournalWritten(r, *entry, outcome)) return Exchange::Stopped;
    if (!StillLeased(r, outcome)) return Exchange::Stopped;
  }
  {
    const EndingSignalsBlocked endingHeld;
    if (auto failure = dir.Exchange(r.usersName, backupName)) {
      if (failure->unsupported) return Exchange::NotHere;
      RaiseIoFailure(failure->error, ExchangeSite);
    }
    if (!dir.NameLeadsTo(r.usersName, backupAtOpen) || !dir.NameLeadsTo(backupName, r.atOpen)) {
      // Another program put a file under one of the names just before: each gets back what
      // it held.
      if (auto failure = dir.Exchange(r.usersName, backupName)) {
        RaiseIoFailure(failure->error, ExchangeSite);
      }
      outcome.status = PassStatus::ChangedMeanwhile;
      r.own.Remove(RemoveNewSite);
      return Exchange::Stopped;
    }
  }
  outcome.exchanged = true;
  outcome.status = PassStatus::Written;
  r.own.Remove(RemoveNewSite);
  ReleaseLeaseAfterReplace(r, outcome);
  return Exchange::Done;
}

}  // namespace

PassOutcome RestoreUserFile(const DataPaths& paths, const PassSteps& steps) {
  PassOutcome outcome;
  try {
    Replace r;
    if (!DirectoryReady(r, paths, outcome)) return outcome;
    // The backup is opened once, here under the lock and never through a link; its kind,
    // size and identity are those of this descriptor, which is what is compared, copied and
    // exchanged.
    const std::string& backupName = r.backupName;
    RecordFile backup;
    backup.Bind(BackupPath(paths));
    if (!backup.OpenIn(r.directory, backupName, UserRecordSize, FileAccess::ReadOnly)) {
      outcome.status = PassStatus::OpenFailed;
      outcome.problems.push_back(
          ProblemOf(FileProblem::Which::BackupFile, backup, backup.LastError()));
      return outcome;
    }
    const FileIdentity backupAtOpen = backup.Identity(OpenIdentitySite);
    const auto size = static_cast<int64_t>(backupAtOpen.size);
    // USERS.NEW is made (and its room found) even where the names will be exchanged: the
    // copy is what a file system that cannot exchange them gets.
    if (!OpenUserFiles(r, paths, size, {}, outcome)) return outcome;
    GuardedAgainstTruncation(r, outcome, [&] { CompareWithBackup(r.users, backup, r.draft); });
    if (outcome.status == PassStatus::ChangedMeanwhile) return outcome;
    backup.Rewind();
    const FileState backupState = r.draft.After();
    if (steps.backupMustBe && !(backupState == *steps.backupMustBe)) {
      outcome.status = PassStatus::BackupNotAsLeft;
      r.work.Close(CloseNewSite);
      r.own.Remove(RemoveNewSite);
      return outcome;
    }
    const bool changesSomething = !(r.draft.Before() == backupState);
    std::optional<JournalEntry> entry = EntryFor(r, steps, outcome, changesSomething);
    if (entry) entry->recordsRead = static_cast<int64_t>(backupAtOpen.size / UserRecordSize);
    outcome.recordsChanged = static_cast<int64_t>(r.draft.ChangedRecords().size());
    switch (ExchangeWithBackup(r, backupName, backupAtOpen, entry, outcome)) {
      case Exchange::Done: {
        outcome.recordsRead = static_cast<int64_t>(backupAtOpen.size / UserRecordSize);
        backup.Close(CloseUsersSite);
        if (r.work.IsOpen()) r.work.Close(CloseNewSite);
        r.users.Close(CloseUsersSite);
        if (const int error = r.directory.Sync(); error != 0) {
          RaiseIoFailure(error, SyncDirectorySite);
        }
        MarkJournalDone(r, outcome);
        return outcome;
      }
      case Exchange::Stopped:
        return outcome;
      case Exchange::NotHere:
        break;
    }
    // A copy through the work file, as a pass replaces USERS.DAT: the replaced file is gone.
    if (!CopyRecords(backup, r, nullptr, {}, steps, outcome)) return outcome;
    backup.Close(CloseUsersSite);
    TakeUsersName(r, r.journal ? std::nullopt : entry, outcome);
  } catch (...) {
    TakeFailure(outcome);
  }
  return outcome;
}

PassOutcome CheckWriteNow(const DataPaths& paths) {
  PassOutcome outcome;
  try {
    Replace r;
    if (!DirectoryReady(r, paths, outcome, Taking::LookOnly)) return outcome;
    const DataDirectory& dir = r.UsersDirectory();
    const int usersError =
        r.users.OpenIn(dir, r.usersName, UserRecordSize, FileAccess::ReadForReplace)
            ? 0
            : r.users.LastError();
    // What the leftovers' removal would leave under the work file's name fails its create.
    int newError = 0;
    const auto work = dir.StatusOf(r.workName);
    if (const auto* entry = std::get_if<EntryStatus>(&work);
        entry != nullptr && !entry->IsRegular() && !entry->IsLink()) {
      newError = entry->IsDirectory() ? EISDIR : ErrorNotRegularFile;
    }
    if (usersError != 0 || newError != 0) {
      outcome.status = PassStatus::OpenFailed;
      if (usersError != 0)
        outcome.problems.push_back(ProblemOf(FileProblem::Which::UsersFile, r.users, usersError));
      if (newError != 0) {
        outcome.problems.push_back(
            ProblemAt(FileProblem::Which::WorkFile, dir.PathOf(r.workName), newError));
      }
      return outcome;
    }
    const FileIdentity identity = r.users.Identity(OpenIdentitySite);
    const auto usersStatus = StatusOfOpenFile(r.users.Descriptor());
    const auto* st = std::get_if<FileStatus>(&usersStatus);
    if (identity.links > 1) {
      outcome.status = PassStatus::HardLinked;
      outcome.links = identity.links;
    } else if (auto lockers = LockersOf(r.users.Descriptor(), identity); !lockers.empty()) {
      outcome.status = PassStatus::FileLocked;
      outcome.holders = std::move(lockers);
    } else if (auto writers = WritersOf(identity); !writers.empty()) {
      outcome.status = PassStatus::OpenForWriting;
      outcome.holders = std::move(writers);
    } else if (st != nullptr && !OwnerAndGroupKeepable(*st)) {
      outcome.status = PassStatus::OwnerNotKept;
      NameOwner(r.users.Descriptor(), outcome);
    }
    r.users.Close(CloseUsersSite);
  } catch (...) {
    TakeFailure(outcome);
  }
  return outcome;
}

}  // namespace talmera
