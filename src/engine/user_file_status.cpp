/*
 * Builds the status from top to bottom: USERS.DAT must be found, opened and regular or the call
 * fails, while a directory or file system that cannot be examined later leaves its fields at their
 * defaults. The directory comes before the locks on the file, because the pid found there decides
 * which of those locks are left out. No lock is taken here, so the parts may describe slightly
 * different moments.
 */
#include "engine/user_file_status.h"

#include <cstring>

#include "engine/data_files.h"
#include "engine/in_place_pass.h"
#include "engine/unseen_writers.h"
#include "platform/data_directory.h"
#include "platform/dosname.h"
#include "platform/file_io.h"
#include "platform/file_status.h"
#include "platform/owner_names.h"

namespace talmera {

std::variant<UserFileStatus, ReadFailure> ReadUserFileStatus(const DataPaths& paths) {
  const auto found = FindHostPath(paths.usersPath);
  if (!found) {
    return ReadFailureOf(ReadProblem::Missing, ShownPathForRead(paths.usersPath),
                         std::strerror(ENOENT), ENOENT);
  }
  const auto opened = StatusOfFileOpenedForReading(*found);
  if (const int* error = std::get_if<int>(&opened)) {
    // ENOENT can still come here when the file vanishes after its name was found.
    return ReadFailureOf(*error == ENOENT ? ReadProblem::Missing : ReadProblem::Unreadable, *found,
                         std::strerror(*error), *error);
  }
  const FileStatus& users = std::get<FileStatus>(opened);
  if (!users.regular)
    return ReadFailureOf(ReadProblem::NotRegular, *found, "not a regular file", 0);

  UserFileStatus status;
  status.usersPath = *found;
  // The division drops a partial record at the end: 3200 bytes give 2 records, and the 66 bytes
  // over show only in `bytes`.
  status.records = static_cast<int64_t>(users.size / UserRecordSize);
  status.bytes = users.size;
  status.modifiedNs = users.modifiedNs;
  status.uid = users.uid;
  status.gid = users.gid;
  status.user = UserName(users.uid);
  status.group = GroupName(users.gid);
  status.links = users.links;

  // The rest through one descriptor of the directory, each name realised in it once.
  DataDirectory directory;
  if (directory.Open(DirectoryOf(*found)) == 0) {
    status.link = LinkAt(directory, EntryNameOf(*found));
    /// The regular file that `dosName` names in the directory: its host path and status.
    const auto regular =
        [&](const std::string& dosName) -> std::optional<std::pair<std::string, FileIdentity>> {
      const std::string name = directory.EntryFor(LeafOf(dosName));
      const auto examined = directory.StatusOf(name);
      const auto* entry = std::get_if<EntryStatus>(&examined);
      // A name that cannot be examined or is not a regular file counts as absent, so its optional
      // stays empty.
      if (entry == nullptr || !entry->IsRegular()) return std::nullopt;
      return std::make_pair(directory.PathOf(name), entry->identity);
    };
    if (const auto backup = regular(BackupPath(paths))) {
      status.backup = UserFileStatus::Backup{
          backup->first, static_cast<int64_t>(backup->second.size / UserRecordSize),
          backup->second.modifiedNs};
    }
    if (const auto work = regular(paths.newUsersPath)) {
      status.workFile = UserFileStatus::WorkFile{work->first, work->second.size};
    }
    const auto examinedDir = directory.Status();
    if (const auto* entry = std::get_if<EntryStatus>(&examinedDir)) {
      // A pass holds flock(2) on the directory; any flock there keeps the next pass out.
      for (const LockHolder& lock : LocksOnFile(entry->identity.device, entry->identity.inode)) {
        if (lock.kind != "flock") continue;
        status.locked = true;
        // Without a usable pid the directory still counts as locked, but lockedBy stays empty and
        // no lock is left out below.
        if (lock.pid > 0) status.lockedBy = lock.pid;
      }
    }
  }
  for (LockHolder& lock : LocksOnFile(users.device, users.inode)) {
    // With lockedBy 812, an "ofd" lock of pid 812 is left out, while one of pid 900, or another
    // kind held by 812, is listed.
    const bool ownBatch = lock.kind == "ofd" && status.lockedBy && lock.pid == *status.lockedBy;
    if (!ownBatch) status.locks.push_back(std::move(lock));
  }
  status.openIn = ProcessesWithFileOpen(users.device, users.inode);
  if (const auto filesystem = FileSystemOfUserFile(*found)) {
    status.filesystem = filesystem->name;
    status.writersVisible = filesystem->writersVisible;
  }
  // Both checks get only the paths, not what was gathered above, so their answers can differ from
  // those fields when something changes meanwhile.
  status.writeNow = CheckWriteNow(paths);
  status.inPlaceNow = CheckInPlaceNow(paths);
  return status;
}

}  // namespace talmera
