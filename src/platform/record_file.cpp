#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/data_directory.h"
#include "platform/dosname.h"
#include "platform/file_io.h"
#include "platform/file_status.h"

namespace talmera {

namespace {
// Records pass one at a time, but the system sees large reads and writes.
constexpr std::size_t BufferBytes = 256 * 1024;

constexpr mode_t AnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

/// Whether a file that is open, or was examined, counts as one that cannot be written: no
/// write permission bit at all, or on a read-only mount; root is no exception.
bool ReadOnlyFile(const struct stat& st, int fd) {
  if ((st.st_mode & AnyWrite) == 0) return true;
  struct statvfs mount {};
  return fd >= 0 && ::fstatvfs(fd, &mount) == 0 && (mount.f_flag & ST_RDONLY) != 0;
}

/// The reason for a name that denotes something, but not a regular file; 0 for a regular file.
int KindError(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  return S_ISDIR(mode) ? EISDIR : ErrorNotRegularFile;
}

/// Where a file that does not exist was looked for: its directory's host path and the last
/// component of the name as given. Empty when the directory does not exist either.
std::string LookedForPath(const std::string& dosName) {
  const auto createPath = HostPathForCreate(dosName);
  if (!createPath) return "";
  const std::size_t nameAt = dosName.find_last_of("\\/:");
  const std::string last = nameAt == std::string::npos ? dosName : dosName.substr(nameAt + 1);
  const std::size_t slash = createPath->find_last_of('/');
  if (slash == std::string::npos || last.empty()) return *createPath;
  return createPath->substr(0, slash + 1) + Cp437ToUtf8(last);
}

/// Why a file just opened without waiting is not one to work on (0: it is, and its reads and
/// writes wait from now on as usual).
int OpenedFileError(int fd, bool writing) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (KindError(st.st_mode) != 0) return KindError(st.st_mode);
  if (writing && ReadOnlyFile(st, fd)) return ErrorReadOnlyFile;
  return ClearNonBlocking(fd);
}

/// The reason for a name that FindHostPath or HostPathForCreate could not realise.
int MissingNameError(const std::string& dosName, bool haveDirectory) {
  if (!IsRealisableDosName(dosName)) return ENAMETOOLONG;
  return haveDirectory ? ENOENT : ErrorDirectoryNotFound;
}
}  // namespace

FileIdentity IdentityOfStat(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev),
                      static_cast<uint64_t>(st.st_ino),
                      static_cast<uint64_t>(st.st_size),
                      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                      static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
                      static_cast<uint64_t>(st.st_nlink)};
}

std::string OpenFailureReason(int error) {
  switch (error) {
    case ErrorNotRegularFile:
      return "not a regular file";
    case ErrorReadOnlyFile:
      return "read-only file";
    case ErrorDirectoryNotFound:
      return "directory not found";
    case ErrorSymbolicLink:
      return "a symbolic link";
    default:
      return std::strerror(error);
  }
}

RecordFile::~RecordFile() {
  if (fd_ < 0) return;
  // The owner did not close the file: hand over what is buffered as far as the system takes it.
  WriteOut();
  ::close(fd_);
}

void RecordFile::Bind(std::string dosName) { dosName_ = std::move(dosName); }

bool RecordFile::Opened(int fd, std::size_t recordSize) {
  if (fd < 0) {
    lastError_ = errno;
    return false;
  }
  fd_ = fd;
  recordSize_ = recordSize;
  readPos_ = readLen_ = 0;
  writeBuffer_.clear();
  fileOffset_ = writeStart_ = writebackFrom_ = 0;
  lastError_ = 0;
  return true;
}

bool RecordFile::CloseBeforeReopen() {
  if (fd_ < 0) return true;
  const int writeError = WriteOut();
  const int closeError = ::close(fd_) == 0 || errno == EINTR ? 0 : errno;
  fd_ = -1;
  lastError_ = writeError != 0 ? writeError : closeError;
  return lastError_ == 0;
}

bool RecordFile::OpenExisting(std::size_t recordSize, FileAccess access) {
  if (!CloseBeforeReopen()) return false;
  const auto path = FindHostPath(dosName_);
  if (!path) {
    hostPath_ = LookedForPath(dosName_);
    lastError_ = MissingNameError(dosName_, !hostPath_.empty());
    return false;
  }
  hostPath_ = *path;
  // What is not a regular file is not opened at all: opening a FIFO or a device could wait
  // or act on it. The open itself never waits, and what it opened is examined once more.
  struct stat st {};
  const bool writing = access != FileAccess::ReadOnly;
  const bool openForWriting = access == FileAccess::ReadWrite;
  int fd = -1;
  int error = 0;
  if (openForWriting) {
    if (::stat(path->c_str(), &st) == 0 && KindError(st.st_mode) != 0) {
      lastError_ = KindError(st.st_mode);
      return false;
    }
    fd = ::open(path->c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
  } else {
    // For reading, the one open of an existing file (file_status.h), which examines what is
    // not a regular file without opening it.
    OpenedForReading opened = OpenForReading(*path);
    if (opened.openError == 0 && !opened.descriptor.IsOpen()) {
      lastError_ = KindError(static_cast<mode_t>(opened.status.mode));
      return false;
    }
    error = opened.openError;
    fd = opened.descriptor.Release();
  }
  if (fd >= 0 && access == FileAccess::ReadForReplace &&
      ::faccessat(AT_FDCWD, path->c_str(), W_OK, AT_EACCESS) != 0) {
    // What an open for writing would have said.
    error = errno;
    ::close(fd);
  }
  if (error != 0) {
    const bool readOnly =
        writing && (error == EROFS ||
                    (error == EACCES && ::stat(path->c_str(), &st) == 0 && ReadOnlyFile(st, -1)));
    lastError_ = readOnly ? ErrorReadOnlyFile : error;
    return false;
  }
  if (const int failure = OpenedFileError(fd, writing); failure != 0) {
    ::close(fd);
    lastError_ = failure;
    return false;
  }
  return Opened(fd, recordSize);
}

bool RecordFile::OpenIn(const DataDirectory& dir, const std::string& name, std::size_t recordSize,
                        FileAccess access) {
  if (!CloseBeforeReopen()) return false;
  hostPath_ = dir.PathOf(name);
  const bool writing = access != FileAccess::ReadOnly;
  auto opened = dir.OpenRegular(name, access == FileAccess::ReadWrite);
  int error = 0;
  if (const int* failure = std::get_if<int>(&opened)) {
    error = *failure == ELOOP ? ErrorSymbolicLink : *failure;
  } else if (access == FileAccess::ReadForReplace) {
    // What an open for writing would have said.
    error = dir.WriteAccess(name);
  }
  if (error != 0) {
    const auto status = dir.StatusOf(name);
    const auto* entry = std::get_if<EntryStatus>(&status);
    struct stat st {};
    st.st_mode = entry != nullptr ? entry->mode : 0;
    const bool readOnly =
        writing &&
        (error == EROFS || (error == EACCES && entry != nullptr && ReadOnlyFile(st, -1)));
    lastError_ = readOnly ? ErrorReadOnlyFile : error;
    return false;
  }
  talmera::Descriptor& file = std::get<talmera::Descriptor>(opened);
  if (const int failure = OpenedFileError(file.Fd(), writing); failure != 0) {
    lastError_ = failure;
    return false;
  }
  return Opened(file.Release(), recordSize);
}

void RecordFile::Rewind() {
  readPos_ = readLen_ = 0;
  fileOffset_ = writeStart_ = writebackFrom_ = 0;
}

bool RecordFile::CheckCreatable() {
  const auto path = HostPathForCreate(dosName_);
  hostPath_ = path.value_or("");
  if (!path) {
    lastError_ = MissingNameError(dosName_, false);
    return false;
  }
  struct stat existing {};
  if (::lstat(path->c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode) &&
      KindError(existing.st_mode) != 0) {
    lastError_ = KindError(existing.st_mode);
    return false;
  }
  lastError_ = 0;
  return true;
}

void RecordFile::Adopt(talmera::Descriptor file, std::string hostPath, std::size_t recordSize) {
  (void)CloseBeforeReopen();
  hostPath_ = std::move(hostPath);
  (void)Opened(file.Release(), recordSize);
}

bool RecordFile::CreateOrEmpty(std::size_t recordSize) {
  if (!CloseBeforeReopen()) return false;
  if (!CheckCreatable()) return false;
  // A file of that name is replaced, not emptied: emptying would write through a symbolic or
  // hard link into whatever file it shares, which may be the very file being copied.
  if (::unlink(hostPath_.c_str()) != 0 && errno != ENOENT) {
    lastError_ = errno;
    return false;
  }
  return Opened(::open(hostPath_.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600),
                recordSize);
}

bool RecordFile::Refill(std::size_t wanted, StopSite site) {
  // Writes come first, so a read sees what was written before it.
  FlushWrites(site);
  const std::size_t size = std::max(BufferBytes, wanted);
  // Keep what is left of the buffer in front.
  if (readCapacity_ < size) {
    auto larger = std::make_unique_for_overwrite<uint8_t[]>(size);
    if (readLen_ > readPos_) {
      std::memcpy(larger.get(), readBuffer_.get() + readPos_, readLen_ - readPos_);
    }
    readBuffer_ = std::move(larger);
    readCapacity_ = size;
    readLen_ -= readPos_;
    readPos_ = 0;
  } else if (readPos_ > 0) {
    std::memmove(readBuffer_.get(), readBuffer_.get() + readPos_, readLen_ - readPos_);
    readLen_ -= readPos_;
    readPos_ = 0;
  }
  const std::size_t got = ReadAtOffset(
      std::span<uint8_t>(readBuffer_.get() + readLen_, readCapacity_ - readLen_), site);
  readLen_ += got;
  return got > 0;
}

std::size_t RecordFile::ReadAtOffset(std::span<uint8_t> into, StopSite site) {
  for (;;) {
    const ssize_t got = ::pread(fd_, into.data(), into.size(), static_cast<off_t>(fileOffset_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseIoFailure(errno, site);
    const auto read = static_cast<std::size_t>(got);
    fileOffset_ += read;
    return read;
  }
}

void RecordFile::ReadRecord(std::span<uint8_t> record, StopSite site) {
  if (fd_ < 0) RaiseIoFailure(ErrorFileNotOpen, site);
  while (readLen_ - readPos_ < record.size()) {
    if (!Refill(record.size(), site)) RaiseIoFailure(ErrorShortRead, site);
  }
  std::memcpy(record.data(), readBuffer_.get() + readPos_, record.size());
  readPos_ += record.size();
}

std::size_t RecordFile::ReadRecords(std::span<uint8_t> records, StopSite site) {
  const RecordBlock block = ReadRecordBlock(records, site);
  if (block.endsInside) RaiseIoFailure(ErrorShortRead, site);
  return block.records;
}

RecordFile::RecordBlock RecordFile::ReadRecordBlock(std::span<uint8_t> records, StopSite site) {
  if (fd_ < 0) RaiseIoFailure(ErrorFileNotOpen, site);
  FlushWrites(site);
  // What is buffered first, then straight into the records.
  std::size_t filled = std::min(readLen_ - readPos_, records.size());
  if (filled > 0) std::memcpy(records.data(), readBuffer_.get() + readPos_, filled);
  readPos_ += filled;
  while (filled < records.size()) {
    const std::size_t got = ReadAtOffset(records.subspan(filled), site);
    if (got == 0) break;
    filled += got;
  }
  return {filled / recordSize_, filled % recordSize_ != 0};
}

bool RecordFile::AtEnd(StopSite site) {
  if (fd_ < 0) RaiseIoFailure(ErrorFileNotOpen, site);
  if (readPos_ < readLen_) return false;
  return !Refill(recordSize_, site);
}

int RecordFile::WriteAtStart(std::span<const uint8_t> bytes) {
  int error = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(writeStart_ + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error = put < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  writeStart_ += done;
  // A full disk makes a DOS write come back short rather than fail: error 101.
  return IsDiskFull(error) ? ErrorShortWrite : error;
}

int RecordFile::WriteOut() {
  const int error = WriteAtStart(writeBuffer_);
  writeBuffer_.clear();
  return error;
}

void RecordFile::FlushWrites(StopSite site) {
  if (const int error = WriteOut(); error != 0) RaiseIoFailure(error, site);
}

void RecordFile::WriteRecord(std::span<const uint8_t> record, StopSite site) {
  if (fd_ < 0) RaiseIoFailure(ErrorFileNotOpen, site);
  // Records read ahead are given back, so the record lands where the next read would be.
  fileOffset_ -= readLen_ - readPos_;
  readPos_ = readLen_ = 0;
  if (writeBuffer_.capacity() < BufferBytes) writeBuffer_.reserve(BufferBytes);
  if (writeBuffer_.size() + record.size() > BufferBytes) FlushWrites(site);
  if (writeBuffer_.empty()) writeStart_ = fileOffset_;
  writeBuffer_.insert(writeBuffer_.end(), record.begin(), record.end());
  fileOffset_ += record.size();
}

void RecordFile::WriteRecords(std::span<const uint8_t> records, StopSite site) {
  if (fd_ < 0) RaiseIoFailure(ErrorFileNotOpen, site);
  fileOffset_ -= readLen_ - readPos_;
  readPos_ = readLen_ = 0;
  FlushWrites(site);
  writeStart_ = fileOffset_;
  fileOffset_ += records.size();
  if (const int error = WriteAtStart(records); error != 0) RaiseIoFailure(error, site);
}

void RecordFile::StartWriteback() {
  writebackFrom_ = BeginWriteback(fd_, writebackFrom_, writeStart_);
}

void RecordFile::Sync(StopSite site) {
  if (fd_ < 0) RaiseIoFailure(ErrorFileNotOpen, site);
  FlushWrites(site);
  if (::fsync(fd_) != 0) RaiseIoFailure(errno, site);
}

FileIdentity RecordFile::Identity(StopSite site) const {
  if (fd_ < 0) RaiseIoFailure(ErrorFileNotOpen, site);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) RaiseIoFailure(errno, site);
  return IdentityOfStat(st);
}

void RecordFile::Close(StopSite site) {
  if (fd_ < 0) RaiseIoFailure(ErrorFileNotOpen, site);
  FlushWrites(site);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) RaiseIoFailure(errno, site);
}

}  // namespace talmera
