#include "engine/pass.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "engine/file_replace.h"
#include "engine/user_file_lock.h"
#include "engine/work_file.h"
#include "platform/dosfile.h"
#include "platform/file_access.h"
#include "platform/dosname.h"
#include "platform/file_io.h"
#include "platform/leftovers.h"

namespace talmera {

namespace {

FileProblem ProblemOf(FileProblem::Which which, const RecordFile& file, int error) {
  return FileProblem{which, file.HostPath().empty() ? file.DosName() : file.HostPath(),
                     OpenFailureReason(error), error};
}

/// What one replace holds from the open to its end: the lock on USERS.DAT, the pass's own
/// USERS.NEW, and the two files. Declared in this order, so that at the end the files are
/// closed first, then a work file still claimed is removed, then the lock is given up.
struct Replace {
  UserFileLock lock;
  WorkFile own;
  RecordFile users;
  RecordFile work;
};

/// USERS.DAT's identity as the pass opened it. Should it have changed in the file clock's
/// current tick, the pass waits for the next one first: a change from now on then shows in
/// the change time, even one that keeps the size.
FileIdentity OpenedIdentity(Replace& r) {
  const FileIdentity atOpen = r.users.Identity(OpenIdentitySite);
  WaitUntilFileClockPasses(std::max(atOpen.modifiedNs, atOpen.changedNs));
  return atOpen;
}

/// What a run that died without cleaning up left: its work file and its backup's temporary
/// copies. Called while holding the lock.
void RemoveDeadRunsFiles(const DataPaths& paths) {
  const auto workHostPath = HostPathForCreate(paths.newUsersPath);
  const auto backupHostPath = HostPathForCreate(BackupPath(paths));
  if (!workHostPath || !backupHostPath) return;
  if (const int error = RemoveLeftovers(*workHostPath, *backupHostPath); error != 0) {
    RaiseIoFailure(error, RemoveNewSite);
  }
}

/// Opens and locks USERS.DAT, takes its identity into `atOpen`, and makes USERS.NEW anew with
/// room for `bytes` (or, when `bytes` is negative, USERS.DAT's size). False, with the outcome
/// filled in and nothing left open, locked or made, when any of it failed.
bool OpenUserFiles(Replace& r, const DataPaths& paths, int64_t bytes, PassOutcome& outcome,
                   FileIdentity& atOpen) {
  r.users.Bind(paths.usersPath);
  r.work.Bind(paths.newUsersPath);
  int usersError = r.users.OpenExisting(UserRecordSize) ? 0 : r.users.LastError();
  bool locked = false;
  if (usersError == 0) {
    switch (r.lock.Take(r.users.Descriptor(), r.users.HostPath())) {
      case UserFileLock::Outcome::Taken:
        locked = true;
        atOpen = OpenedIdentity(r);
        RemoveDeadRunsFiles(paths);
        break;
      case UserFileLock::Outcome::Busy:
        // Another pass owns USERS.NEW now: it is neither made nor removed.
        outcome.status = PassStatus::Locked;
        r.users.Close(CloseUsersSite);
        return false;
      case UserFileLock::Outcome::Failed:
        usersError = r.lock.Error();
        break;
    }
  }
  int newError = 0;
  bool noSpace = false;
  if (!locked) {
    // Without the lock a USERS.NEW there may be another pass's: it is only looked at.
    if (!r.work.CheckCreatable()) newError = r.work.LastError();
  } else if (!r.work.CreateOrEmpty(UserRecordSize)) {
    newError = r.work.LastError();
  } else {
    r.own.Claim(r.work.HostPath(), r.work.Identity(OpenIdentitySite));
    // A disk without room for the whole new file is found before the first record.
    const uint64_t size =
        bytes >= 0 ? static_cast<uint64_t>(bytes) : r.users.Identity(OpenIdentitySite).size;
    if (ReserveSpace(r.work.Descriptor(), size) != 0) {
      newError = ENOSPC;
      noSpace = true;
    }
  }
  if (usersError == 0 && newError == 0) return true;
  outcome.status = noSpace && usersError == 0 ? PassStatus::NoSpace : PassStatus::OpenFailed;
  if (usersError != 0) outcome.problems.push_back(ProblemOf(FileProblem::Which::UsersFile, r.users, usersError));
  if (newError != 0) outcome.problems.push_back(ProblemOf(FileProblem::Which::WorkFile, r.work, newError));
  if (r.users.IsOpen()) r.users.Close(CloseUsersSite);
  if (r.work.IsOpen()) r.work.Close(CloseNewSite);
  r.own.Remove(RemoveNewSite);
  r.lock.Release();
  return false;
}

/// True when the file at `usersHostPath` is still the one, with the content, that the pass
/// opened.
bool UnchangedSinceOpen(const std::string& usersHostPath, const FileIdentity& atOpen) {
  FileIdentity now;
  int error = 0;
  if (PathIdentity(usersHostPath, now, error)) return now == atOpen;
  // Removed or renamed away by someone else: that is a change too.
  if (error == ENOENT) return false;
  RaiseIoFailure(error, ReplaceIdentitySite);
}

/// USERS.NEW made complete on the disk, with USERS.DAT's access, takes USERS.DAT's name in
/// one rename, unless USERS.DAT changed since `atOpen` or USERS.NEW is no longer the pass's
/// own. Until the rename USERS.DAT is the old file, afterwards the new one. A USERS.DAT that
/// is a symbolic link stays one: the file it leads to is replaced.
void TakeUsersName(Replace& r, const FileIdentity& atOpen, PassOutcome& outcome) {
  const std::string usersHostPath = ReplaceTarget(r.users.HostPath());
  const std::string newHostPath = r.work.HostPath();
  CopyFileAccess(r.users.Descriptor(), r.work.Descriptor(), AccessSite);
  r.work.Sync(SyncNewSite);
  r.users.Close(CloseUsersSite);
  r.work.Close(CloseNewSite);
  if (!UnchangedSinceOpen(r.users.HostPath(), atOpen)) {
    r.own.Remove(RemoveNewSite);
    outcome.status = PassStatus::ChangedMeanwhile;
    return;
  }
  if (!r.own.StillOurs()) {
    // Whatever is under the name now is not this pass's to rename or remove.
    r.own.Forget();
    outcome.status = PassStatus::WorkFileReplaced;
    return;
  }
  RenameOver(newHostPath, usersHostPath, RenameSite);
  r.own.Forget();
  SyncDirectoryOf(usersHostPath, SyncDirectorySite);
  outcome.status = PassStatus::Written;
}

bool FlagBytesDiffer(const UserRecord& a, const UserRecord& b) {
  return std::memcmp(a.data() + FlagBytesOffset, b.data() + FlagBytesOffset, FlagByteCount) != 0;
}

/// Every record of `from` in file order, through one buffer, into the work file.
void CopyRecords(RecordFile& from, Replace& r, const CompiledChanges* changes,
                 const RecordSelection& selection, const PassProgress& progress,
                 PassOutcome& outcome) {
  const auto recordCount =
      static_cast<int64_t>(from.Identity(OpenIdentitySite).size / UserRecordSize);
  UserRecord record{};
  UserRecord before{};
  int64_t recordNumber = -1;
  while (!from.AtEnd(AtEndSite)) {
    ++recordNumber;
    if (progress) progress(recordNumber, recordCount);
    from.ReadRecord(record, ReadSite);
    ++outcome.recordsRead;
    if (changes != nullptr) {
      const bool chosen = (selection.includeSysop || recordNumber != SysopRecordNumber) &&
                          (!selection.keep || selection.keep(recordNumber, record));
      if (chosen) {
        before = record;
        changes->ApplyTo(record);
        if (FlagBytesDiffer(before, record)) ++outcome.recordsChanged;
      } else {
        ++outcome.recordsLeftOut;
      }
    }
    r.work.WriteRecord(record, WriteSite);
  }
}

}  // namespace

PassOutcome RunRewritePass(const DataPaths& paths, const CompiledChanges& changes,
                           const RecordSelection& selection, const PassProgress& progress) {
  PassOutcome outcome;
  try {
    Replace r;
    FileIdentity atOpen;
    if (!OpenUserFiles(r, paths, -1, outcome, atOpen)) return outcome;
    CopyRecords(r.users, r, &changes, selection, progress, outcome);
    TakeUsersName(r, atOpen, outcome);
  } catch (const IoFailure& failure) {
    outcome.status = PassStatus::IoFailed;
    outcome.failure = failure;
  }
  return outcome;
}

PassOutcome RestoreUserFile(const DataPaths& paths) {
  PassOutcome outcome;
  try {
    RecordFile backup;
    backup.Bind(BackupPath(paths));
    if (!backup.OpenExisting(UserRecordSize, FileAccess::ReadOnly)) {
      outcome.status = PassStatus::OpenFailed;
      outcome.problems.push_back(
          ProblemOf(FileProblem::Which::BackupFile, backup, backup.LastError()));
      return outcome;
    }
    Replace r;
    const auto size = static_cast<int64_t>(backup.Identity(OpenIdentitySite).size);
    FileIdentity atOpen;
    if (!OpenUserFiles(r, paths, size, outcome, atOpen)) return outcome;
    CopyRecords(backup, r, nullptr, {}, {}, outcome);
    backup.Close(CloseUsersSite);
    TakeUsersName(r, atOpen, outcome);
  } catch (const IoFailure& failure) {
    outcome.status = PassStatus::IoFailed;
    outcome.failure = failure;
  }
  return outcome;
}

}  // namespace talmera
