/*
 * Clears a data directory of what a dead run left: the work file by its exact name, the backup's
 * temporary copies by scanning the backup's directory for names of their pattern. Both go through
 * one helper that works relative to an open directory and checks an entry's type before unlinking
 * it. An error does not stop the remaining removals; the first one is returned. An empty path
 * skips its part.
 */
#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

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
  struct stat st {};
  // An entry already gone counts as removed, here and at the unlink.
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

int RemoveLeftovers(const std::string& workFileHostPath, const std::string& backupHostPath) {
  int firstError = 0;
  // A later error never replaces an earlier one, and a 0 changes nothing.
  const auto note = [&](int error) {
    if (firstError == 0) firstError = error;
  };
  if (!workFileHostPath.empty()) {
    const Descriptor dir(
        ::open(DirectoryOf(workFileHostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsOpen()) {
      note(RemoveFileEntry(dir.Fd(), NameOf(workFileHostPath).c_str()));
    } else if (errno != ENOENT) {
      note(errno);
    }
  }
  if (backupHostPath.empty()) return firstError;
  const int dirFd = ::open(DirectoryOf(backupHostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    if (errno != ENOENT) note(errno);
    return firstError;
  }
  // On success the stream owns `dirFd`, which stays usable in the loop until closedir closes it;
  // on failure it must be closed here.
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    note(errno);
    ::close(dirFd);
    return firstError;
  }
  const std::string backupName = NameOf(backupHostPath);
  while (const dirent* entry = ::readdir(dir)) {
    if (IsTemporaryCopyOf(entry->d_name, backupName)) note(RemoveFileEntry(dirFd, entry->d_name));
  }
  ::closedir(dir);
  return firstError;
}

}  // namespace talmera
