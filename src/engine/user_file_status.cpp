#include "engine/user_file_status.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/dosname.h"
#include "platform/file_io.h"
#include "platform/file_status.h"
#include "platform/owner_names.h"
#include "platform/utf8.h"

namespace talmera {

namespace {

constexpr std::size_t HoldersNamed = 3;

/// "NAME (pid N)", "another program (pid N)" without a name, "another program" without a pid.
std::string HolderText(int pid, const std::string& name) {
  const std::string shown = name.empty() ? std::string("another program") : EscapedForMessage(name);
  return pid > 0 ? shown + " (pid " + std::to_string(pid) + ")" : shown;
}

/// The holders one after the other, at most HoldersNamed of them, then "and K more".
template <typename Holder>
std::string HoldersText(const std::vector<Holder>& holders) {
  const std::size_t named = std::min(holders.size(), HoldersNamed);
  std::string text;
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) text += i + 1 == named && holders.size() <= HoldersNamed ? " and " : ", ";
    text += HolderText(holders[i].pid, holders[i].name);
  }
  if (holders.size() > HoldersNamed) {
    text += " and " + std::to_string(holders.size() - HoldersNamed) + " more";
  }
  return text.empty() ? std::string("another program") : text;
}

/// The first reason, in the order a pass checks them, why a write now would be refused.
std::optional<std::string> WhyNoWrite(const UserFileStatus& status, const FileStatus& users,
                                      const std::string& dir) {
  if (status.locked) {
    return "USERS.DAT is being rewritten by another program" +
           (status.lockedBy ? " (pid " + std::to_string(*status.lockedBy) + ")" : std::string());
  }
  if (!status.locks.empty()) return "USERS.DAT is locked by " + HoldersText(status.locks);
  std::vector<OpenHolder> writers;
  std::copy_if(status.openIn.begin(), status.openIn.end(), std::back_inserter(writers),
               [](const OpenHolder& holder) { return holder.writing; });
  if (!writers.empty()) {
    return "USERS.DAT is open for writing in " + HoldersText(writers) +
           "; a replace now would lose what it writes there";
  }
  if (status.links > 1) {
    return "USERS.DAT has " + std::to_string(status.links) +
           " names (hard links); a replace would leave the others with the old records";
  }
  if (!CouldGiveOwnerAndGroup(status.uid, status.gid)) {
    const std::string owner = EscapedForMessage(status.user);
    return "USERS.DAT belongs to " + owner + ":" + EscapedForMessage(status.group) +
           "; a new file made by this user could not be given that owner and group; run "
           "Talmera as " + owner + " or as root";
  }
  if (users.size % UserRecordSize != 0) {
    return "its size (" + std::to_string(users.size) + " bytes) is not a multiple of the " +
           std::to_string(UserRecordSize) + "-byte record";
  }
  if ((users.mode & 0222) == 0 || OnReadOnlyMount(status.usersPath)) {
    return "USERS.DAT is a read-only file";
  }
  if (!MayWrite(status.usersPath)) return "USERS.DAT: " + std::string(std::strerror(EACCES));
  if (!MayWrite(dir)) return "the data directory " + dir + ": " + std::strerror(EACCES);
  return std::nullopt;
}

}  // namespace

std::variant<UserFileStatus, ReadFailure> ReadUserFileStatus(const DataPaths& paths) {
  const auto found = FindHostPath(paths.usersPath);
  if (!found) {
    return ReadFailure{ReadProblem::Missing,
                       HostPathForCreate(paths.usersPath).value_or(paths.usersPath),
                       std::strerror(ENOENT), ENOENT};
  }
  const auto opened = StatusOfFileOpenedForReading(*found);
  if (const int* error = std::get_if<int>(&opened)) {
    return ReadFailure{*error == ENOENT ? ReadProblem::Missing : ReadProblem::Unreadable, *found,
                       std::strerror(*error), *error};
  }
  const FileStatus& users = std::get<FileStatus>(opened);
  if (!users.regular) return ReadFailure{ReadProblem::NotRegular, *found, "not a regular file", 0};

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
  status.whyNot = WhyNoWrite(status, users, dir);
  return status;
}

}  // namespace talmera
