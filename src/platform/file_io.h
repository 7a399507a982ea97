// The small file helpers every part uses: a descriptor that closes itself, whole reads and
// writes that go on after an interruption, a directory put on the disk, a file's identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/io_failure.h"

namespace talmera {

/// Owns a descriptor and closes it when it goes (a negative one is no descriptor).
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  int Fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  /// Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes the one held and holds `fd` instead.
  void Reset(int fd = -1);
  /// Closes it now: 0, or the error number of the close.
  int Close();

 private:
  int fd_ = -1;
};

/// Makes the reads and writes of a descriptor opened with O_NONBLOCK (so that its open
/// could not wait on a FIFO or a lease) wait as a file's do: 0, or the error number.
int ClearNonBlocking(int fd);

/// Reads until `buffer` is full or the file ends: the byte count, or -1 with errno set.
long ReadFull(int fd, std::span<char> buffer);
/// Writes all of `bytes`: 0, or the error number (ENOSPC for a write that took nothing).
int WriteFull(int fd, std::span<const char> bytes);

/// Has the system copy `length` bytes of `from` at `offset` to the end of what `to` holds so
/// far (its position), without their passing through this process; the file system may share
/// the blocks instead. `copied` tells how many it copied, which may be fewer (none at all
/// where it cannot copy between these two: another file system, a kind of file it does not
/// copy, a system without copy_file_range). 0, or the errno value of a failure that is not
/// that.
int CopyInKernel(int from, int64_t offset, int to, std::size_t length, std::size_t& copied);

/// Has the system begin to put on the disk the whole pages of the open file `fd` from
/// `from` up to `to` (rounded down to a page, so that a page still being filled is left),
/// without waiting: a later fsync then waits for less. Promises nothing by itself; a failure
/// shows in that fsync. Gives where the next call is to begin.
uint64_t BeginWriteback(int fd, uint64_t from, uint64_t to);

/// Makes room on the disk for `bytes` of the open file `fd` without changing its size. 0 when
/// the room is there or the file system cannot reserve (it is then found while writing);
/// ENOSPC, EDQUOT or EFBIG when the file will not fit, a file-size limit of the process
/// included.
int ReserveSpace(int fd, uint64_t bytes);

/// Whether the file system of the directory `directoryPath` has `bytes` free for a file that
/// another program will write there (a file-size limit of this process counts, as a child
/// inherits it): 0 when it has or cannot tell, ENOSPC or EFBIG when it has not.
int RoomFor(const std::string& directoryPath, uint64_t bytes);

/// Renames `from` to `to` only when nothing has the name `to`, in one step: 0, EEXIST when
/// something has, or the error number.
int RenameWithoutReplacing(const std::string& from, const std::string& to);
/// The same for names relative to the directories open as `fromDirFd` and `toDirFd`
/// (AT_FDCWD for the working directory).
int RenameWithoutReplacingAt(int fromDirFd, const std::string& from, int toDirFd,
                             const std::string& to);

/// The directory part of a host path ("." when it has none).
std::string DirectoryOf(const std::string& hostPath);
/// Has the system put the directory that holds `hostPath` on the disk, so that a rename in
/// it survives a crash: 0, or the error number.
int SyncDirectoryOf(const std::string& hostPath);

}  // namespace talmera
