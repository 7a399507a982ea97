#include "engine/user_file_status.h"

#include <cstring>

#include "engine/data_files.h"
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
    return ReadFailureOf(*error == ENOENT ? ReadProblem::Missing : ReadProblem::Unreadable, *found,
                         std::strerror(*error), *error);
  }
  const FileStatus& users = std::get<FileStatus>(opened);
  if (!users.regular)
    return ReadFailureOf(ReadProblem::NotRegular, *found, "not a regular file", 0);

  UserFileStatus status;
  status.usersPath = *found;
  status.records = static_cast<int64_t>(users.size / UserRecordSize);
  status.bytes = users.size;
  status.modifiedNs = users.modifiedNs;
  status.uid = users.uid;
  status.gid = users.gid;
  status.user = UserName(users.uid);
  status.group = GroupName(users.gid);
  status.links = users.links;
  if (const auto named = HostPathForCreate(paths.usersPath)) {
    DataDirectory directory;
    if (directory.Open(DirectoryOf(*named)) == 0) {
      status.link = LinkAt(directory, EntryNameOf(*named));
    }
  }

  if (const auto backupPath = FindHostPath(BackupPath(paths))) {
    const auto examined = StatusOfPath(*backupPath);
    if (const auto* backup = std::get_if<FileStatus>(&examined)) {
      status.backup = UserFileStatus::Backup{
          *backupPath, static_cast<int64_t>(backup->size / UserRecordSize), backup->modifiedNs};
    }
  }
  if (const auto workPath = FindHostPath(paths.newUsersPath)) {
    const auto examined = StatusOfPath(*workPath);
    if (const auto* work = std::get_if<FileStatus>(&examined)) {
      status.workFile = UserFileStatus::WorkFile{*workPath, work->size};
    }
  }

  const std::string dir = DirectoryOf(status.usersPath);
  const auto examinedDir = StatusOfPath(dir);
  if (const auto* directory = std::get_if<FileStatus>(&examinedDir)) {
    // A pass holds flock(2) on the directory; any flock there keeps the next pass out.
    for (const LockHolder& lock : LocksOnFile(directory->device, directory->inode)) {
      if (lock.kind != "flock") continue;
      status.locked = true;
      if (lock.pid > 0) status.lockedBy = lock.pid;
    }
  }
  status.locks = LocksOnFile(users.device, users.inode);
  status.openIn = ProcessesWithFileOpen(users.device, users.inode);
  if (const auto filesystem = FileSystemOfUserFile(*found)) {
    status.filesystem = filesystem->name;
    status.writersVisible = filesystem->writersVisible;
  }
  status.writeNow = CheckWriteNow(paths);
  return status;
}

}  // namespace talmera
