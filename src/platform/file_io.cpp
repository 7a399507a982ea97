#include "platform/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace talmera {

void Descriptor::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int Descriptor::Close() {
  const int fd = Release();
  if (fd < 0) return 0;
  // Linux frees the descriptor even when close reports EINTR, so a retry could close a number
  // already reused. Release has emptied fd_ by now, so the destructor closes nothing.
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

long ReadFull(int fd, std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    // End of file is no error: a 10-byte buffer over 4 remaining bytes returns 4.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<long>(filled);
}

int ClearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

int WriteFull(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // Without this, a write that takes nothing would repeat forever.
    if (put == 0) return ENOSPC;
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return 0;
}

namespace {

/// Whether copy_file_range cannot copy between two files, so that the bytes must go through
/// this process: another file system, a kind of file it does not copy, a system without it.
bool KernelCannotCopy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

int CopyInKernel(int from, int64_t offset, int to, std::size_t length, std::size_t& copied) {
  copied = 0;
  while (copied < length) {
    // Passed by pointer, so the position of `from` stays put: offset 100 with 40 bytes copied goes
    // on at 140.
    loff_t in = offset + static_cast<loff_t>(copied);
    const ssize_t got = ::copy_file_range(from, &in, to, nullptr, length - copied, 0);
    if (got < 0 && errno == EINTR) continue;
    // `copied` keeps what earlier passes moved, so 0 with a short count tells the caller to copy
    // the rest itself.
    if (got < 0) return KernelCannotCopy(errno) ? 0 : errno;
    if (got == 0) return 0;  // the file system copies nothing here
    copied += static_cast<std::size_t>(got);
  }
  return 0;
}

uint64_t BeginWriteback(int fd, uint64_t from, uint64_t to) {
  constexpr uint64_t Page = 4096;
  const uint64_t end = to / Page * Page;
  if (fd < 0 || end <= from) return from;
  (void)::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(end - from),
                          SYNC_FILE_RANGE_WRITE);
  return end;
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

int RoomFor(const std::string& directoryPath, uint64_t bytes) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      bytes > limit.rlim_cur) {
    return EFBIG;
  }
  struct statvfs disk {};
  if (::statvfs(directoryPath.c_str(), &disk) != 0) return 0;
  // Counted in f_frsize units: 1000 available blocks of 4096 give 4096000 bytes.
  const auto free = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
  return free < bytes ? ENOSPC : 0;
}

std::string DirectoryOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the substr below would give an empty string instead of the root.
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

int RenameWithoutReplacingAt(int fromDirFd, const std::string& from, int toDirFd,
                             const std::string& to) {
  if (::renameat2(fromDirFd, from.c_str(), toDirFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system that cannot rename without replacing can still link without replacing.
  if (::linkat(fromDirFd, from.c_str(), toDirFd, to.c_str(), 0) != 0) return errno;
  return ::unlinkat(fromDirFd, from.c_str(), 0) == 0 ? 0 : errno;
}

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  return RenameWithoutReplacingAt(AT_FDCWD, from, AT_FDCWD, to);
}

int SyncDirectoryOf(const std::string& hostPath) {
  Descriptor directory(::open(DirectoryOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.IsOpen()) return errno;
  // The errno value is taken before the destructor closes the directory.
  if (::fsync(directory.Fd()) != 0) return errno;
  return directory.Close();
}

}  // namespace talmera
