#include "engine/restore_missing.h"

#include <cerrno>

#include "platform/data_directory.h"
#include "platform/dosname.h"
#include "platform/file_access.h"
#include "platform/file_io.h"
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

/// The entries of the files a restore of a missing user file works with, in the directory.
struct Names {
  std::string users;
  std::string work;
  std::string backup;
};

/// The steps under the lock. The work file is declared after the files, so that it is
/// removed, unless it took USERS.DAT's name, once they are closed.
PassOutcome CopyIntoPlace(const DataPaths& paths, const DataDirectory& dir, const Names& names) {
  PassOutcome outcome;
  WorkFile own;
  RecordFile backup;
  RecordFile work;
  backup.Bind(BackupPath(paths));
  // A link named like the backup is never restored from, whatever it leads to: the backup is
  // opened once, never through a link, and read through that descriptor alone.
  if (!backup.OpenIn(dir, names.backup, UserRecordSize, FileAccess::ReadOnly)) {
    return OpenFailed(ProblemOf(FileProblem::Which::BackupFile, backup, backup.LastError()));
  }
  work.Bind(paths.newUsersPath);
  {
    auto made = own.CreateIn(dir, names.work);
    if (const int* error = std::get_if<int>(&made)) {
      return OpenFailed(ProblemAt(FileProblem::Which::WorkFile, dir.PathOf(names.work), *error));
    }
    work.Adopt(std::move(std::get<Descriptor>(made)), dir.PathOf(names.work), UserRecordSize);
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
  const int error = dir.RenameWithoutReplacing(names.work, names.users);
  if (error == EEXIST) {
    own.Remove(RemoveNewSite);
    outcome.status = PassStatus::ChangedMeanwhile;
    return outcome;
  }
  if (error != 0) RaiseIoFailure(error, RenameSite);
  own.Forget();
  if (const int error = dir.Sync(); error != 0) RaiseIoFailure(error, SyncDirectorySite);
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
  DataDirectory dir;
  if (const int error = dir.Open(DirectoryOf(*usersHostPath)); error != 0) {
    return OpenFailed(ProblemAt(FileProblem::Which::UsersFile, *usersHostPath, error));
  }
  switch (dir.Lock()) {
    case DataDirectory::LockOutcome::Taken:
      break;
    case DataDirectory::LockOutcome::Busy: {
      PassOutcome outcome;
      outcome.status = PassStatus::Locked;
      return outcome;
    }
    case DataDirectory::LockOutcome::Failed:
      return OpenFailed(ProblemAt(FileProblem::Which::UsersFile, *usersHostPath, dir.LastError()));
  }
  const Names names{EntryNameOf(*usersHostPath), dir.EntryFor(LeafOf(paths.newUsersPath)),
                    dir.EntryFor(LeafOf(BackupPath(paths)))};
  PassOutcome outcome;
  try {
    // What a run that died here left is nobody's now.
    if (const int error = RemoveLeftovers(dir, names.work, dir, names.backup); error != 0) {
      RaiseIoFailure(error, RemoveNewSite);
    }
    outcome = CopyIntoPlace(paths, dir, names);
  } catch (const IoFailure& failure) {
    outcome.status = PassStatus::IoFailed;
    outcome.failure = failure;
  }
  return outcome;
}

}  // namespace talmera
