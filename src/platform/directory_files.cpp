/*
 * Reads the directory entry by entry and asks for each entry's status through the open directory's
 * descriptor.
 */
#include "platform/directory_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace talmera {

std::vector<DirectoryFile> RegularFilesIn(const std::string& dirHostPath) {
  std::vector<DirectoryFile> files;
  DIR* dir = ::opendir(dirHostPath.empty() ? "." : dirHostPath.c_str());
  if (dir == nullptr) return files;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    // Flags of 0 follow links, so a dangling link, like an entry deleted meanwhile, fails here and
    // is passed over.
    if (::fstatat(dirFd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back(DirectoryFile{entry->d_name, static_cast<uint64_t>(st.st_size)});
  }
  ::closedir(dir);
  return files;
}

}  // namespace talmera
