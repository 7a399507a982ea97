#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/data_directory.h"
#include "platform/file_io.h"

namespace talmera {

namespace {

// Empty text is refused, so a name with nothing before or after its dash does not match.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

/// Whether `entry` is a temporary copy of the backup named `backupName`, as a copy makes it:
/// "<backup>.<pid>.tmp" or "<backup>.<pid>-<n>.tmp".
bool IsTemporaryCopyOf(std::string_view entry, std::string_view backupName) {
  if (entry.size() <= backupName.size() + 1 || entry.substr(0, backupName.size()) != backupName ||
      entry[backupName.size()] != '.') {
    return false;
  }
  std::string_view rest = entry.substr(backupName.size() + 1);
  constexpr std::string_view Suffix = ".tmp";
  if (rest.size() <= Suffix.size() || rest.substr(rest.size() - Suffix.size()) != Suffix)
    return false;
  rest.remove_suffix(Suffix.size());
  // For backup "B", "B.412-3.tmp" is down to "412-3" here and passes as "412" and "3"; "4-1-2"
  // fails, because the split is at the first dash and "1-2" is not all digits.
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return AllDigits(rest);
  return AllDigits(rest.substr(0, dash)) && AllDigits(rest.substr(dash + 1));
}

/// Removes the entry `name` of the open directory `dirFd` when it is a regular file or a
/// symbolic link (never what it leads to): 0, or the removal's error number.
int RemoveFileEntry(int dirFd, const char* name) {
  if (*name == '\0') return 0;
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return 0;
  if (::unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) return errno;
  return 0;
}

std::string NameOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.find_last_of('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

}  // namespace

int RemoveLeftovers(const DataDirectory& workDirectory, const std::string& workName,
                    const DataDirectory& backupDirectory, const std::string& backupName) {
  int firstError = RemoveFileEntry(workDirectory.Fd(), workName.c_str());
  const auto note = [&](int error) {
    if (firstError == 0) firstError = error;
  };
  // A descriptor of its own for the listing: closedir closes it.
  const int listFd = ::openat(backupDirectory.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (dir == nullptr) {
    note(errno);
    if (listFd >= 0) ::close(listFd);
    return firstError;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (IsTemporaryCopyOf(entry->d_name, backupName)) {
      note(RemoveFileEntry(backupDirectory.Fd(), entry->d_name));
    }
  }
  ::closedir(dir);
  return firstError;
}

int RemoveLeftovers(const std::string& workFileHostPath, const std::string& backupHostPath) {
  int firstError = 0;
  const auto note = [&](int error) {
    if (firstError == 0) firstError = error;
  };
  DataDirectory workDirectory;
  DataDirectory backupDirectory;
  if (!workFileHostPath.empty()) {
    if (const int error = workDirectory.Open(DirectoryOf(workFileHostPath)); error == 0) {
      note(RemoveFileEntry(workDirectory.Fd(), NameOf(workFileHostPath).c_str()));
    } else if (error != ENOENT) {
      note(error);
    }
  }
  if (backupHostPath.empty()) return firstError;
  if (const int error = backupDirectory.Open(DirectoryOf(backupHostPath)); error != 0) {
    if (error != ENOENT) note(error);
    return firstError;
  }
  // The work file was removed above (or its directory is missing): only the copies are left.
  note(RemoveLeftovers(backupDirectory, "", backupDirectory, NameOf(backupHostPath)));
  return firstError;
}

}  // namespace talmera
