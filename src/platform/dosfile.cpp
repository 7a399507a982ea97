#include "platform/dosfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dosname.h"

namespace talmera {

namespace {
// Records pass one at a time, but the system sees large reads and writes.
constexpr std::size_t BufferBytes = 256 * 1024;

// A full disk makes a DOS write come back short rather than fail: error 101.
bool IsDiskFull(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

/// Why a DOS name has no host path.
int UnrealisableNameError(const std::string& dosName) {
  return IsRealisableDosName(dosName) ? ENOENT : ENAMETOOLONG;
}
}  // namespace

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

bool RecordFile::OpenExisting(std::size_t recordSize) {
  if (!CloseBeforeReopen()) return false;
  const auto path = FindHostPath(dosName_);
  hostPath_ = path.value_or("");
  if (!path) {
    lastError_ = UnrealisableNameError(dosName_);
    return false;
  }
  return Opened(::open(path->c_str(), O_RDWR | O_CLOEXEC), recordSize);
}

bool RecordFile::CreateOrEmpty(std::size_t recordSize) {
  if (!CloseBeforeReopen()) return false;
  const auto path = HostPathForCreate(dosName_);
  hostPath_ = path.value_or("");
  if (!path) {
    lastError_ = UnrealisableNameError(dosName_);
    return false;
  }
  // A file of that name is replaced, not emptied: emptying would write through a symbolic or
  // hard link into whatever file it shares, which may be the very file being copied.
  struct stat existing {};
  if (::lstat(path->c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      lastError_ = EISDIR;
      return false;
    }
    ::unlink(path->c_str());
  }
  return Opened(::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666), recordSize);
}

bool RecordFile::Refill(std::size_t wanted, StopSite site) {
  // Writes come first, so a read sees what was written before it.
  FlushWrites(site);
  const std::size_t size = std::max(BufferBytes, wanted);
  if (readBuffer_.size() < size) readBuffer_.resize(size);
  // Keep what is left of the buffer in front.
  if (readPos_ > 0) {
    std::memmove(readBuffer_.data(), readBuffer_.data() + readPos_, readLen_ - readPos_);
    readLen_ -= readPos_;
    readPos_ = 0;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, readBuffer_.data() + readLen_, readBuffer_.size() - readLen_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) IoFailureStop(errno, site);
    readLen_ += static_cast<std::size_t>(got);
    return got > 0;
  }
}

void RecordFile::ReadRecord(std::span<uint8_t> record, StopSite site) {
  if (fd_ < 0) IoFailureStop(ErrorFileNotOpen, site);
  while (readLen_ - readPos_ < record.size()) {
    if (!Refill(record.size(), site)) IoFailureStop(ErrorShortRead, site);
  }
  std::memcpy(record.data(), readBuffer_.data() + readPos_, record.size());
  readPos_ += record.size();
}

bool RecordFile::AtEnd(StopSite site) {
  if (fd_ < 0) IoFailureStop(ErrorFileNotOpen, site);
  if (readPos_ < readLen_) return false;
  return !Refill(recordSize_, site);
}

int RecordFile::WriteOut() {
  std::size_t done = 0;
  int error = 0;
  while (done < writeBuffer_.size()) {
    const ssize_t put = ::write(fd_, writeBuffer_.data() + done, writeBuffer_.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error = put == 0 || IsDiskFull(errno) ? ErrorShortWrite : errno;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  writeBuffer_.clear();
  return error;
}

void RecordFile::FlushWrites(StopSite site) {
  if (const int error = WriteOut(); error != 0) IoFailureStop(error, site);
}

void RecordFile::WriteRecord(std::span<const uint8_t> record, StopSite site) {
  if (fd_ < 0) IoFailureStop(ErrorFileNotOpen, site);
  if (readPos_ < readLen_) {
    // Records read ahead are given back, so the record lands where the next read would be.
    const auto unread = static_cast<off_t>(readLen_ - readPos_);
    if (::lseek(fd_, -unread, SEEK_CUR) < 0) IoFailureStop(errno, site);
  }
  readPos_ = readLen_ = 0;
  if (writeBuffer_.capacity() < BufferBytes) writeBuffer_.reserve(BufferBytes);
  if (writeBuffer_.size() + record.size() > BufferBytes) FlushWrites(site);
  writeBuffer_.insert(writeBuffer_.end(), record.begin(), record.end());
}

void RecordFile::Sync(StopSite site) {
  if (fd_ < 0) IoFailureStop(ErrorFileNotOpen, site);
  FlushWrites(site);
  if (::fsync(fd_) != 0) IoFailureStop(errno, site);
}

FileIdentity RecordFile::Identity(StopSite site) const {
  if (fd_ < 0) IoFailureStop(ErrorFileNotOpen, site);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) IoFailureStop(errno, site);
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<uint64_t>(st.st_size),
                      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void RecordFile::Close(StopSite site) {
  if (fd_ < 0) IoFailureStop(ErrorFileNotOpen, site);
  FlushWrites(site);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) IoFailureStop(errno, site);
}

void DeleteDosFile(const std::string& dosName, StopSite site) {
  const auto path = FindHostPath(dosName);
  if (!path) IoFailureStop(UnrealisableNameError(dosName), site);
  if (::unlink(path->c_str()) != 0) IoFailureStop(errno, site);
}

void RenameDosFile(const std::string& from, const std::string& to, StopSite site) {
  const auto source = FindHostPath(from);
  if (!source) IoFailureStop(UnrealisableNameError(from), site);
  const auto target = HostPathForCreate(to);
  if (!target) IoFailureStop(UnrealisableNameError(to), site);
  if (::rename(source->c_str(), target->c_str()) != 0) IoFailureStop(errno, site);
}

}  // namespace talmera
