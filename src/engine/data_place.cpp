#include "engine/data_place.h"

#include <algorithm>
#include <cerrno>

#include "platform/dosname.h"
#include "platform/file_holders.h"
#include "platform/file_io.h"
#include "platform/followed_link.h"
#include "platform/journal_file.h"
#include "platform/leftovers.h"

namespace talmera {

namespace {

/// True when another run holds the lock of the open directory `dir`: any flock there keeps a
/// pass out.
bool LockedByAnother(const DataDirectory& dir) {
  const auto status = dir.Status();
  const auto* entry = std::get_if<EntryStatus>(&status);
  if (entry == nullptr) return false;
  const auto locks = LocksOnFile(entry->identity.device, entry->identity.inode);
  return std::any_of(locks.begin(), locks.end(),
                     [](const LockHolder& lock) { return lock.kind == "flock"; });
}

/// The directory opened and its lock taken (or, only looking, found free); false, with the
/// outcome filled in, when another pass holds the lock or the directory cannot be opened or
/// locked.
bool Locked(DataDirectory& dir, const std::string& hostPath, Taking taking, PassOutcome& outcome) {
  int error = dir.Open(hostPath);
  if (error == 0 && taking == Taking::LookOnly) {
    if (!LockedByAnother(dir)) return true;
    outcome.status = PassStatus::Locked;
    return false;
  }
  if (error == 0) {
    switch (dir.Lock()) {
      case DataDirectory::LockOutcome::Taken:
        return true;
      case DataDirectory::LockOutcome::Busy:
        outcome.status = PassStatus::Locked;
        return false;
      case DataDirectory::LockOutcome::Failed:
        error = dir.LastError();
        break;
    }
  }
  outcome.status = PassStatus::OpenFailed;
  outcome.problems.push_back(ProblemAt(FileProblem::Which::DataDirectory, hostPath, error));
  return false;
}

/// USERS.DAT as a symbolic link: refused (false, with the outcome filled in) unless the rule
/// for links in shared directories follows it; a followed one is resolved here, once, and
/// the write then happens where it leads, under that directory's lock too, with its work
/// file beside it.
bool LinkResolved(DataPlace& r, Taking taking, PassOutcome& outcome) {
  const auto link = LinkAt(r.directory, r.usersName);
  if (!link) return true;
  outcome.link = link;
  if (!link->followed) {
    outcome.status = PassStatus::LinkRefused;
    return false;
  }
  DataDirectory target;
  if (const int error = target.Open(link->directory); error != 0) {
    outcome.status = PassStatus::OpenFailed;
    outcome.problems.push_back(
        ProblemAt(FileProblem::Which::UsersFile, link->directory + "/" + link->name, error));
    return false;
  }
  const auto here = r.directory.Status();
  const auto there = target.Status();
  const bool sameDirectory =
      std::holds_alternative<EntryStatus>(here) && std::holds_alternative<EntryStatus>(there) &&
      std::get<EntryStatus>(here).identity.SameFile(std::get<EntryStatus>(there).identity);
  r.usersName = link->name;
  r.workName = EntryNameOf(DataPathsBeside(link->name).newUsersPath);
  if (sameDirectory) return true;
  return Locked(r.linkedDirectory, link->directory, taking, outcome);
}

}  // namespace

bool PlaceReady(DataPlace& r, const DataPaths& paths, const std::string& usersHostPath,
                Taking taking, PassOutcome& outcome) {
  r.usersHostPath = usersHostPath;
  if (!Locked(r.directory, DirectoryOf(usersHostPath), taking, outcome)) return false;
  r.usersName = EntryNameOf(usersHostPath);
  r.workName = r.directory.EntryFor(LeafOf(paths.newUsersPath));
  r.backupName = r.directory.EntryFor(LeafOf(BackupPath(paths)));
  r.journalName = r.directory.EntryFor(LeafOf(paths.journalPath));
  if (!LinkResolved(r, taking, outcome)) return false;
  if (taking == Taking::LookOnly) return true;
  if (const int error = RemoveLeftovers(r.UsersDirectory(), r.workName, r.directory, r.backupName);
      error != 0) {
    RaiseIoFailure(error, RemoveNewSite);
  }
  if (const int error = RemoveJournalLeftover(r.directory, r.journalName); error != 0) {
    RaiseIoFailure(error, RemoveNewSite);
  }
  return true;
}

}  // namespace talmera
