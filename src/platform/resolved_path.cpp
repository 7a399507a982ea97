/*
 * Both functions ask the system only about a path's directory, so the file itself may be missing
 * or a link.
 */
#include "platform/resolved_path.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/file_io.h"

namespace talmera {

namespace {

std::string NameOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.find_last_of('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

}  // namespace

std::string ResolvedHostPath(const std::string& hostPath) {
  char resolved[PATH_MAX];
  if (::realpath(DirectoryOf(hostPath).c_str(), resolved) == nullptr) return hostPath;
  const std::string directory = resolved;
  // Root is the one resolved directory ending in a slash; emptying it gives "/a" for file "a", not
  // "//a".
  return (directory == "/" ? "" : directory) + "/" + NameOf(hostPath);
}

std::optional<DirectoryIdentity> DirectoryIdentityOf(const std::string& hostPath) {
  struct stat st {};
  // stat follows links, so a directory reached through one has the same identity.
  if (::stat(DirectoryOf(hostPath).c_str(), &st) != 0) return std::nullopt;
  return DirectoryIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace talmera
