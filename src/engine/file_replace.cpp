#include "engine/file_replace.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/file_io.h"

namespace talmera {

namespace {
bool NoAttributesHere(int error) { return error == ENOTSUP || error == ENOSYS; }

/// The names of the open file's extended attributes; false, with errno, when they cannot be
/// listed (an empty list when the file system has none).
bool AttributeNames(int fd, std::vector<std::string>& names) {
  names.clear();
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return NoAttributesHere(errno);
    std::vector<char> list(static_cast<std::size_t>(size));
    const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // it grew meanwhile
    if (got < 0) return false;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::string name(list.data() + at);
      at += name.size() + 1;
      if (!name.empty()) names.push_back(name);
    }
    return true;
  }
}

/// One attribute's value; false, with errno, when it cannot be read.
bool AttributeValue(int fd, const std::string& name, std::vector<char>& value) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = size == 0 ? 0 : ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return false;
    value.resize(static_cast<std::size_t>(got));
    return true;
  }
}

void CopyAttributes(int modelFd, int workFd, StopSite site) {
  std::vector<std::string> modelNames;
  std::vector<std::string> workNames;
  if (!AttributeNames(modelFd, modelNames) || !AttributeNames(workFd, workNames)) {
    RaiseIoFailure(errno, site);
  }
  for (const std::string& name : workNames) {
    if (std::find(modelNames.begin(), modelNames.end(), name) != modelNames.end()) continue;
    if (::fremovexattr(workFd, name.c_str()) != 0 && errno != ENODATA) RaiseIoFailure(errno, site);
  }
  std::vector<char> value;
  for (const std::string& name : modelNames) {
    if (!AttributeValue(modelFd, name, value)) {
      // Gone since it was listed: nothing to copy.
      if (errno == ENODATA) continue;
      RaiseIoFailure(errno, site);
    }
    if (::fsetxattr(workFd, name.c_str(), value.data(), value.size(), 0) != 0) {
      RaiseIoFailure(errno, site);
    }
  }
}

}  // namespace

bool PathIdentity(const std::string& hostPath, FileIdentity& identity, int& error) {
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) {
    error = errno;
    return false;
  }
  identity = IdentityOfStat(st);
  error = 0;
  return true;
}

bool NameLeadsTo(const std::string& hostPath, const FileIdentity& own) {
  struct stat st {};
  return ::lstat(hostPath.c_str(), &st) == 0 && IdentityOfStat(st).SameFile(own);
}

std::string ReplaceTarget(const std::string& hostPath) {
  struct stat st {};
  if (::lstat(hostPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return hostPath;
  char resolved[PATH_MAX];
  if (::realpath(hostPath.c_str(), resolved) == nullptr) return hostPath;
  return resolved;
}

void CopyFileAccess(int modelFd, int workFd, StopSite site) {
  struct stat st {};
  if (::fstat(modelFd, &st) != 0) RaiseIoFailure(errno, site);
  // The owner first: a change of owner may clear the set-id bits and a file capability.
  if (::geteuid() == 0 && ::fchown(workFd, st.st_uid, st.st_gid) != 0) {
    RaiseIoFailure(errno, site);
  }
  // The access ACL sets the group bits of the mode to its mask; the mode then set is the
  // model's, whose group bits are that same mask, so neither widens the other.
  CopyAttributes(modelFd, workFd, site);
  if (::fchmod(workFd, st.st_mode & 07777) != 0) RaiseIoFailure(errno, site);
}

int ReserveSpace(int fd, uint64_t bytes) {
  if (bytes == 0) return 0;
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      bytes > limit.rlim_cur) {
    return EFBIG;
  }
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return 0;
  return IsDiskFull(errno) ? errno : 0;
}

void RenameOver(const std::string& workPath, const std::string& targetPath, StopSite site) {
  if (::rename(workPath.c_str(), targetPath.c_str()) != 0) RaiseIoFailure(errno, site);
}

void SyncDirectoryOf(const std::string& hostPath, StopSite site) {
  if (const int error = talmera::SyncDirectoryOf(hostPath); error != 0) RaiseIoFailure(error, site);
}

}  // namespace talmera
