#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace talmera {

namespace {
std::string DirectoryOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}
}  // namespace

bool PathIdentity(const std::string& hostPath, FileIdentity& identity, int& error) {
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) {
    error = errno;
    return false;
  }
  identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                          static_cast<uint64_t>(st.st_size),
                          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                              st.st_mtim.tv_nsec};
  error = 0;
  return true;
}

std::string ReplaceTarget(const std::string& hostPath) {
  struct stat st {};
  if (::lstat(hostPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return hostPath;
  char resolved[PATH_MAX];
  if (::realpath(hostPath.c_str(), resolved) == nullptr) return hostPath;
  return resolved;
}

void CopyFileAccess(const std::string& modelPath, const std::string& workPath, StopSite site) {
  struct stat st {};
  if (::stat(modelPath.c_str(), &st) != 0) IoFailureStop(errno, site);
  // The owner first: a change of owner may clear the set-id bits that chmod then restores.
  if (::geteuid() == 0 && ::chown(workPath.c_str(), st.st_uid, st.st_gid) != 0) {
    IoFailureStop(errno, site);
  }
  if (::chmod(workPath.c_str(), st.st_mode & 07777) != 0) IoFailureStop(errno, site);
}

void RenameOver(const std::string& workPath, const std::string& targetPath, StopSite site) {
  if (::rename(workPath.c_str(), targetPath.c_str()) != 0) IoFailureStop(errno, site);
}

void SyncDirectoryOf(const std::string& hostPath, StopSite site) {
  const std::string directory = DirectoryOf(hostPath);
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) IoFailureStop(errno, site);
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    IoFailureStop(error, site);
  }
  ::close(fd);
}

void RemoveHostFile(const std::string& hostPath, StopSite site) {
  if (::unlink(hostPath.c_str()) != 0 && errno != ENOENT) IoFailureStop(errno, site);
}

}  // namespace talmera
