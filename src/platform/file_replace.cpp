/*
 * Examines paths through stat, lstat and realpath to tell which file a name stands for, without
 * changing any file.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/file_io.h"

namespace talmera {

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
  // A symbolic link to `own` has an inode of its own, so it gives false, as does a missing name.
  return ::lstat(hostPath.c_str(), &st) == 0 && IdentityOfStat(st).SameFile(own);
}

std::string ReplaceTarget(const std::string& hostPath) {
  struct stat st {};
  if (::lstat(hostPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return hostPath;
  char resolved[PATH_MAX];
  // A dangling link cannot be resolved, so its own path comes back.
  if (::realpath(hostPath.c_str(), resolved) == nullptr) return hostPath;
  return resolved;
}

}  // namespace talmera
