#include "platform/file_access.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace talmera {

namespace {

bool NoAttributesHere(int error) { return error == ENOTSUP || error == ENOSYS; }

/// The names of the open file's extended attributes into `names` (empty when the file system
/// has none). 0, or the errno value.
int AttributeNames(int fd, std::vector<std::string>& names) {
  names.clear();
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return NoAttributesHere(errno) ? 0 : errno;
    std::vector<char> list(static_cast<std::size_t>(size));
    const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // it grew meanwhile
    if (got < 0) return errno;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::string name(list.data() + at);
      at += name.size() + 1;
      if (!name.empty()) names.push_back(name);
    }
    return 0;
  }
}

/// One attribute's value into `value`. 0, or the errno value.
int AttributeValue(int fd, const std::string& name, std::vector<char>& value) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = size == 0 ? 0 : ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return errno;
    value.resize(static_cast<std::size_t>(got));
    return 0;
  }
}

int CopyAttributes(int modelFd, int newFd) {
  std::vector<std::string> modelNames;
  std::vector<std::string> newNames;
  if (const int error = AttributeNames(modelFd, modelNames); error != 0) return error;
  if (const int error = AttributeNames(newFd, newNames); error != 0) return error;
  for (const std::string& name : newNames) {
    if (std::find(modelNames.begin(), modelNames.end(), name) != modelNames.end()) continue;
    if (::fremovexattr(newFd, name.c_str()) != 0 && errno != ENODATA) return errno;
  }
  std::vector<char> value;
  for (const std::string& name : modelNames) {
    if (const int error = AttributeValue(modelFd, name, value); error != 0) {
      if (error == ENODATA) continue;  // gone since it was listed: nothing to copy
      return error;
    }
    if (::fsetxattr(newFd, name.c_str(), value.data(), value.size(), 0) != 0) return errno;
  }
  return 0;
}

/// The model's owner and group as far as this process may give them. True when the group is
/// the model's afterwards.
bool GiveOwnerAndGroup(int newFd, const struct stat& model, int& error) {
  error = 0;
  if (::geteuid() == 0) {
    if (::fchown(newFd, model.st_uid, model.st_gid) != 0) error = errno;
    return error == 0;
  }
  struct stat now {};
  if (::fstat(newFd, &now) != 0) {
    error = errno;
    return false;
  }
  if (now.st_gid == model.st_gid) return true;
  if (::fchown(newFd, static_cast<uid_t>(-1), model.st_gid) == 0) return true;
  // Not a member of the model's group: the caller learns it from OwnerAndGroupKept.
  if (errno != EPERM) error = errno;
  return false;
}

}  // namespace

int CopyAccess(int modelFd, int newFd) {
  struct stat model {};
  if (::fstat(modelFd, &model) != 0) return errno;
  // Owner and group first: a change of owner may clear the set-id bits and a file capability.
  int error = 0;
  const bool groupKept = GiveOwnerAndGroup(newFd, model, error);
  if (error != 0) return error;
  // The access ACL sets the group bits of the mode to its mask; the mode then set is the
  // model's, whose group bits are that same mask, so neither widens the other.
  if (const int attributesError = CopyAttributes(modelFd, newFd); attributesError != 0) {
    return attributesError;
  }
  // Without the model's group, neither its group's bits nor its set-group-ID bit.
  const mode_t mode = model.st_mode & (groupKept ? 07777 : 05707);
  if (::fchmod(newFd, mode) != 0) return errno;
  return 0;
}

void CopyFileAccess(int modelFd, int newFd, StopSite site) {
  if (const int error = CopyAccess(modelFd, newFd); error != 0) RaiseIoFailure(error, site);
}

bool OwnerAndGroupKept(int modelFd, int newFd) {
  struct stat model {};
  struct stat made {};
  return ::fstat(modelFd, &model) == 0 && ::fstat(newFd, &made) == 0 &&
         model.st_uid == made.st_uid && model.st_gid == made.st_gid;
}

bool OwnerAndGroupKeepable(const FileStatus& model) {
  const uid_t euid = ::geteuid();
  if (euid == 0) return true;
  if (euid != model.uid) return false;
  if (::getegid() == model.gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  if (got < 0) return false;
  groups.resize(static_cast<std::size_t>(got));
  return std::find(groups.begin(), groups.end(), model.gid) != groups.end();
}

}  // namespace talmera
