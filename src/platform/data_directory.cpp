/*
 * Works on the files of one directory through a descriptor held open on it. Open or OpenSame sets
 * that descriptor, and the other calls name entries relative to it, so they stay in the same
 * directory even if its path is renamed meanwhile. Links are examined as themselves, not followed,
 * and OpenRegular opens nothing but regular files. Failures mostly come back as errno values, with
 * 0 for success.
 */
#include "platform/data_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/ascii.h"
#include "platform/file_io.h"

namespace talmera {

namespace {

EntryStatus EntryOfStat(const struct stat& st) {
  EntryStatus entry;
  entry.identity = IdentityOfStat(st);
  entry.uid = st.st_uid;
  entry.gid = st.st_gid;
  entry.mode = st.st_mode;
  return entry;
}

/// The reason for an entry that is not a regular file; 0 for one that is.
int KindErrorOf(uint32_t mode) {
  // Each kind gets its own reason, so a caller can tell a link from a directory and both from a
  // FIFO or device. The mode must come from a call that does not follow links, or ELOOP could not
  // arise.
  if (S_ISREG(mode)) return 0;
  if (S_ISLNK(mode)) return ELOOP;
  return S_ISDIR(mode) ? EISDIR : ErrorNotRegularFile;
}

}  // namespace

bool EntryStatus::IsLink() const { return S_ISLNK(mode); }
bool EntryStatus::IsRegular() const { return S_ISREG(mode); }
bool EntryStatus::IsDirectory() const { return S_ISDIR(mode); }

int DataDirectory::Open(const std::string& hostPath) {
  // An empty path means the current directory, which open itself would refuse with ENOENT.
  hostPath_ = hostPath.empty() ? "." : hostPath;
  locked_ = false;
  fd_.Reset(::open(hostPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  error_ = fd_.IsOpen() ? 0 : errno;
  return error_;
}

int DataDirectory::OpenSame(const DataDirectory& other) {
  hostPath_ = other.hostPath_;
  locked_ = false;
  // Duplicating the descriptor reaches the very directory that other has open; opening hostPath_
  // again could reach a different one if the path has changed since.
  fd_.Reset(::fcntl(other.fd_.Fd(), F_DUPFD_CLOEXEC, 0));
  error_ = fd_.IsOpen() ? 0 : errno;
  return error_;
}

std::string DataDirectory::PathOf(std::string_view name) const {
  // The root already ends in a slash; joining as usual would give "//name".
  if (hostPath_ == "/") return "/" + std::string(name);
  return hostPath_ + "/" + std::string(name);
}

// Finds the entry that a name means when its case may differ. The exact spelling wins, then the
// first entry equal but for ASCII case, then the name in upper case, which is what a file not
// there yet would be called.
std::string DataDirectory::EntryFor(const std::string& leaf) const {
  if (leaf.empty()) return leaf;
  struct stat st {};
  if (::fstatat(fd_.Fd(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return leaf;
  // The listing is kept for later calls, so a name created after it is found here only by its
  // exact spelling. If the directory cannot be listed, the list stays empty and the upper-case
  // name is the answer.
  if (!entries_) {
    entries_.emplace();
    // A descriptor of its own for the listing: closedir closes it.
    const int listFd = ::openat(fd_.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") entries_->emplace_back(name);
      }
      ::closedir(dir);
    } else if (listFd >= 0) {
      ::close(listFd);
    }
    // readdir gives no fixed order. Sorting makes the choice among several matches repeatable:
    // "users.dat" finds "USERS.DAT" before "Users.dat", as capitals sort first.
    std::sort(entries_->begin(), entries_->end());
  }
  for (const std::string& entry : *entries_) {
    if (SameIgnoringAsciiCase(entry, leaf)) return entry;
  }
  return AsciiUpper(leaf);
}

// Tries for an exclusive lock without waiting. Only an interrupted call is repeated; a lock held
// elsewhere gives Busy and leaves error_ as it was, while other errors are kept there.
DataDirectory::LockOutcome DataDirectory::Lock() {
  int result = 0;
  do {
    result = ::flock(fd_.Fd(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    locked_ = true;
    return LockOutcome::Taken;
  }
  if (errno == EWOULDBLOCK) return LockOutcome::Busy;
  error_ = errno;
  return LockOutcome::Failed;
}

std::variant<EntryStatus, int> DataDirectory::Status() const {
  struct stat st {};
  if (::fstat(fd_.Fd(), &st) != 0) return errno;
  return EntryOfStat(st);
}

std::variant<EntryStatus, int> DataDirectory::StatusOf(std::string_view name) const {
  const std::string entry(name);
  struct stat st {};
  if (::fstatat(fd_.Fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return EntryOfStat(st);
}

// A name that cannot be examined counts as not leading to the file. A link to the file does not
// count either, since StatusOf reports the link's own identity.
bool DataDirectory::NameLeadsTo(std::string_view name, const FileIdentity& file) const {
  const auto status = StatusOf(name);
  const auto* entry = std::get_if<EntryStatus>(&status);
  return entry != nullptr && entry->identity.SameFile(file);
}

std::optional<std::string> DataDirectory::LinkText(std::string_view name) const {
  const std::string entry(name);
  std::vector<char> text(PATH_MAX);
  const ssize_t got = ::readlinkat(fd_.Fd(), entry.c_str(), text.data(), text.size());
  // readlinkat cuts a long text silently and adds no terminator. A result that fills the buffer
  // may be cut, so it is refused, and the length comes from got.
  if (got < 0 || static_cast<std::size_t>(got) >= text.size()) return std::nullopt;
  return std::string(text.data(), static_cast<std::size_t>(got));
}

std::variant<Descriptor, int> DataDirectory::OpenRegular(std::string_view name,
                                                         bool writable) const {
  const std::string entry(name);
  // What is not a regular file is not opened at all: opening a FIFO or a device could wait
  // or act on it. What was opened is then held to be what was examined.
  struct stat before {};
  if (::fstatat(fd_.Fd(), entry.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (const int error = KindErrorOf(before.st_mode); error != 0) return error;
  // The entry can change after the look above: O_NOFOLLOW refuses a link put there, and O_NONBLOCK
  // keeps a FIFO from stalling the open until fstat can reject it.
  Descriptor file(
      ::openat(fd_.Fd(), entry.c_str(),
               (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) return errno;
  struct stat opened {};
  if (::fstat(file.Fd(), &opened) != 0) return errno;
  if (const int error = KindErrorOf(opened.st_mode); error != 0) return error;
  // Another file put under the name between the look and the open is not the one examined.
  if (opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) return ErrorNotRegularFile;
  // O_NONBLOCK was wanted for the open alone, so the caller gets a descriptor without it.
  if (const int error = ClearNonBlocking(file.Fd()); error != 0) return error;
  return file;
}

std::variant<Descriptor, int> DataDirectory::CreateNew(std::string_view name) const {
  const std::string entry(name);
  // O_EXCL makes an existing name fail with EEXIST, even a dangling link, so no file is
  // overwritten. Mode 0600 keeps the new file to its owner until someone widens it.
  Descriptor file(::openat(fd_.Fd(), entry.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (!file.IsOpen()) return errno;
  return file;
}

int DataDirectory::WriteAccess(std::string_view name) const {
  const std::string entry(name);
  // AT_EACCESS asks for the effective user, as a real open would be judged; plain access checks
  // use the real user, which differs in a set-user-ID program.
  if (::faccessat(fd_.Fd(), entry.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0) return 0;
  return errno;
}

std::optional<NameSwapFailure> DataDirectory::Exchange(std::string_view a,
                                                       std::string_view b) const {
  return ExchangeNames(std::string(a), std::string(b), fd_.Fd());
}

int DataDirectory::Rename(std::string_view from, std::string_view to) const {
  const std::string source(from);
  const std::string target(to);
  // An existing target is replaced in one step; RenameWithoutReplacing is the call for a target
  // that must survive.
  return ::renameat(fd_.Fd(), source.c_str(), fd_.Fd(), target.c_str()) == 0 ? 0 : errno;
}

int DataDirectory::RenameWithoutReplacing(std::string_view from, std::string_view to) const {
  return RenameWithoutReplacingAt(fd_.Fd(), std::string(from), fd_.Fd(), std::string(to));
}

int DataDirectory::Remove(std::string_view name) const {
  const std::string entry(name);
  // With flags 0 this removes files and links but not directories.
  return ::unlinkat(fd_.Fd(), entry.c_str(), 0) == 0 ? 0 : errno;
}

std::vector<DirectoryFile> DataDirectory::RegularFiles() const {
  std::vector<DirectoryFile> files;
  // The listing reads through a descriptor of its own, so that this one keeps its offset.
  const int listed = ::openat(fd_.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that cannot be listed gives an empty result, the same as one without regular
  // files.
  if (listed < 0) return files;
  DIR* dir = ::fdopendir(listed);
  if (dir == nullptr) {
    ::close(listed);
    return files;
  }
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    // An entry removed since readdir returned it is skipped rather than ending the listing. The
    // test also drops links, "." and "..".
    if (::fstatat(fd_.Fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    files.push_back(DirectoryFile{entry->d_name, static_cast<uint64_t>(st.st_size)});
  }
  ::closedir(dir);
  return files;
}

// Syncs the directory itself, which is what makes creations, renames and removals in it last
// through a crash; syncing a file's contents does not cover its name.
int DataDirectory::Sync() const { return ::fsync(fd_.Fd()) == 0 ? 0 : errno; }

std::string EntryNameOf(const std::string& hostPath) {
  // "/bbs/USERS.DAT" gives "USERS.DAT", a path without a slash comes back whole, and one ending in
  // a slash gives "".
  const std::size_t slash = hostPath.find_last_of('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

}  // namespace talmera
