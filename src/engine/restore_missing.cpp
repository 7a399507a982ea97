#include "engine/restore_missing.h"

#include <cerrno>

#include "platform/directory_lock.h"
#include "platform/dosname.h"
#include "platform/file_access.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"
#include "platform/leftovers.h"
#include "platform/record_file.h"
#include "platform/utf8.h"
#include "platform/work_file.h"

namespace talmera {

namespace {

PassOutcome OpenFailed(FileProblem problem) {
  PassOutcome outcome;
  outcome.status = PassStatus::OpenFailed;
  outcome.problems.push_back(std::move(problem));
  return outcome;
}

/// The steps under the lock. The work file is declared after the files, so that it is
/// removed, unless it took USERS.DAT's name, once they are closed.
PassOutcome CopyIntoPlace(const DataPaths& paths, const std::string& usersHostPath) {
  PassOutcome outcome;
  WorkFile own;
  RecordFile backup;
  RecordFile work;
  backup.Bind(BackupPath(paths));
  if (!backup.OpenExisting(UserRecordSize, FileAccess::ReadOnly)) {
    return OpenFailed(ProblemOf(FileProblem::Which::BackupFile, backup, backup.LastError()));
  }
  // A link named like the backup is never restored from, whatever it leads to.
  if (!NameLeadsTo(backup.HostPath(), backup.Identity(OpenIdentitySite))) {
    return OpenFailed(ProblemOf(FileProblem::Which::BackupFile, backup, ErrorNotRegularFile));
  }
  work.Bind(paths.newUsersPath);
  if (!own.CreateAndClaim(work, UserRecordSize, OpenIdentitySite)) {
    return OpenFailed(ProblemOf(FileProblem::Which::WorkFile, work, work.LastError()));
  }
  const uint64_t size = backup.Identity(OpenIdentitySite).size;
  if (const int error = ReserveSpace(work.Descriptor(), size); error != 0) {
    outcome.status = PassStatus::NoSpace;
    outcome.problems.push_back(ProblemOf(FileProblem::Which::WorkFile, work, error));
    return outcome;
  }
  UserRecord record{};
  while (!backup.AtEnd(AtEndSite)) {
    backup.ReadRecord(record, ReadSite);
    work.WriteRecord(record, WriteSite);
    ++outcome.recordsRead;
  }
  const AccessCopy access = CopyAccess(backup.Descriptor(), work.Descriptor());
  if (access.error != 0) RaiseIoFailure(access.error, AccessSite);
  if (access.shortfall) {
    outcome.status = PassStatus::AccessNotKept;
    outcome.accessNotKept = EscapedForMessage(AccessShortfallText(
        *access.shortfall, FileNameOf(work.HostPath()), FileNameOf(backup.HostPath())));
    return outcome;
  }
  work.Sync(SyncNewSite);
  backup.Close(CloseUsersSite);
  work.Close(CloseNewSite);
  if (!own.StillOurs()) {
    own.Forget();
    outcome.status = PassStatus::WorkFileReplaced;
    return outcome;
  }
  const int error = RenameWithoutReplacing(work.HostPath(), usersHostPath);
  if (error == EEXIST) {
    own.Remove(RemoveNewSite);
    outcome.status = PassStatus::ChangedMeanwhile;
    return outcome;
  }
  if (error != 0) RaiseIoFailure(error, RenameSite);
  own.Forget();
  if (const int error = SyncDirectoryOf(usersHostPath); error != 0) {
    RaiseIoFailure(error, SyncDirectorySite);
  }
  outcome.status = PassStatus::Written;
  return outcome;
}

}  // namespace

PassOutcome RestoreMissingUserFile(const DataPaths& paths) {
  RecordFile users;
  users.Bind(paths.usersPath);
  const auto usersHostPath = HostPathForCreate(paths.usersPath);
  if (!usersHostPath) {
    return OpenFailed(ProblemOf(FileProblem::Which::UsersFile, users, ErrorDirectoryNotFound));
  }
  DirectoryLock lock;
  switch (lock.Take(DirectoryOf(*usersHostPath))) {
    case DirectoryLock::Outcome::Taken:
      break;
    case DirectoryLock::Outcome::Busy: {
      PassOutcome outcome;
      outcome.status = PassStatus::Locked;
      return outcome;
    }
    case DirectoryLock::Outcome::Failed:
      return OpenFailed(ProblemAt(FileProblem::Which::UsersFile, *usersHostPath, lock.Error()));
  }
  PassOutcome outcome;
  try {
    // What a run that died here left is nobody's now.
    const auto workHostPath = HostPathForCreate(paths.newUsersPath);
    const auto backupHostPath = HostPathForCreate(BackupPath(paths));
    if (workHostPath && backupHostPath) {
      if (const int error = RemoveLeftovers(*workHostPath, *backupHostPath); error != 0) {
        RaiseIoFailure(error, RemoveNewSite);
      }
    }
    outcome = CopyIntoPlace(paths, *usersHostPath);
  } catch (const IoFailure& failure) {
    outcome.status = PassStatus::IoFailed;
    outcome.failure = failure;
  }
  return outcome;
}

}  // namespace talmera
