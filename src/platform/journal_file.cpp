#include "platform/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/ending_signals.h"
#include "platform/file_access.h"
#include "platform/own_files.h"
#include "platform/record_file.h"

namespace talmera {

namespace {

JournalError ErrorOf(int error) { return JournalError{error, OpenFailureReason(error)}; }

/// Opens `path` with `flags` without following a link and without waiting on a FIFO or a
/// device, then makes sure it is a regular file.
std::variant<Descriptor, JournalError> OpenRegular(const std::string& path, int flags) {
  Descriptor fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!fd.IsOpen()) return ErrorOf(errno);
  struct stat st {};
  if (::fstat(fd.Fd(), &st) != 0) return ErrorOf(errno);
  if (!S_ISREG(st.st_mode)) return ErrorOf(ErrorNotRegularFile);
  const int status = ::fcntl(fd.Fd(), F_GETFL);
  if (status < 0 || ::fcntl(fd.Fd(), F_SETFL, status & ~O_NONBLOCK) != 0) return ErrorOf(errno);
  return fd;
}

/// Where the last line end of the open file is followed by nothing: the size the file has
/// without a torn last line. -1 with errno set when it cannot be read.
off_t EndOfWholeLines(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  off_t end = st.st_size;
  char buffer[65536];
  while (end > 0) {
    const off_t from =
        end > static_cast<off_t>(sizeof buffer) ? end - static_cast<off_t>(sizeof buffer) : 0;
    const auto wanted = static_cast<std::size_t>(end - from);
    ssize_t got;
    do {
      got = ::pread(fd, buffer, wanted, from);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    if (static_cast<std::size_t>(got) != wanted) {
      errno = EIO;  // the file shrank under us
      return -1;
    }
    for (std::size_t i = wanted; i > 0; --i) {
      if (buffer[i - 1] == '\n') return from + static_cast<off_t>(i);
    }
    end = from;
  }
  return 0;
}

int SyncFile(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

std::string JournalWorkPath(const std::string& journalHostPath) { return journalHostPath + ".tmp"; }

int RemoveJournalLeftover(const std::string& journalHostPath) {
  const std::string workPath = JournalWorkPath(journalHostPath);
  struct stat st {};
  if (::lstat(workPath.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return 0;
  return ::unlink(workPath.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

int GiveJournalAccess(int usersFd, int journalFd) { return CopyAccess(usersFd, journalFd); }

std::variant<JournalFile, JournalError> OpenJournalForWriting(const std::string& journalHostPath,
                                                              int usersFd) {
  auto opened = OpenRegular(journalHostPath, O_RDWR | O_APPEND | O_CREAT);
  if (auto* error = std::get_if<JournalError>(&opened)) return *error;
  // Giving the journal the user file's access through another name would change that
  // other file too.
  struct stat st {};
  if (::fstat(std::get<Descriptor>(opened).Fd(), &st) != 0) return ErrorOf(errno);
  if (st.st_nlink > 1) {
    return JournalError{EMLINK,
                        "it has " + std::to_string(st.st_nlink) +
                            " names (hard links); a journal is written under one name only"};
  }
  JournalFile journal;
  journal.hostPath_ = journalHostPath;
  journal.fd_ = std::move(std::get<Descriptor>(opened));
  journal.modelFd_ = usersFd;
  if (const int error = GiveJournalAccess(usersFd, journal.fd_.Fd())) return ErrorOf(error);
  return journal;
}

std::variant<JournalFile, JournalError> OpenJournalForReading(const std::string& journalHostPath) {
  auto opened = OpenRegular(journalHostPath, O_RDONLY);
  if (auto* error = std::get_if<JournalError>(&opened)) return *error;
  JournalFile journal;
  journal.hostPath_ = journalHostPath;
  journal.fd_ = std::move(std::get<Descriptor>(opened));
  return journal;
}

std::variant<JournalLines, JournalError> JournalFile::ReadLines() const {
  JournalLines result;
  std::string text;
  char buffer[1 << 16];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd_.Fd(), buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ErrorOf(errno);
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  result.bytes = text.size();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      result.tornLine = text.substr(at);
      break;
    }
    result.lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return result;
}

std::optional<JournalError> JournalFile::Append(std::string_view line) {
  const off_t whole = EndOfWholeLines(fd_.Fd());
  if (whole < 0) return ErrorOf(errno);
  struct stat st {};
  if (::fstat(fd_.Fd(), &st) != 0) return ErrorOf(errno);
  if (whole != st.st_size && ::ftruncate(fd_.Fd(), whole) != 0) return ErrorOf(errno);
  std::string bytes(line);
  bytes += '\n';
  if (const int error = WriteFull(fd_.Fd(), bytes)) {
    // Nothing half-written stays behind to be taken for a torn line of ours.
    if (::ftruncate(fd_.Fd(), whole) != 0) {
      // The torn line is then cut off before the next append.
    }
    return ErrorOf(error);
  }
  if (const int error = SyncFile(fd_.Fd())) return ErrorOf(error);
  return std::nullopt;
}

std::optional<JournalError> JournalFile::Rewrite(std::span<const std::string> lines) {
  const std::string workPath = JournalWorkPath(hostPath_);
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += '\n';
  }
  Descriptor work;
  int slot = -1;
  int openError = 0;
  {
    // The work file comes into being and is listed as ours with no ending signal between, so
    // that a signal that ends the program removes it.
    const EndingSignalsBlocked blocked;
    (void)::unlink(workPath.c_str());
    work.Reset(::open(workPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    openError = work.IsOpen() ? 0 : errno;
    struct stat st {};
    if (work.IsOpen() && ::fstat(work.Fd(), &st) == 0) {
      slot =
          ListOwnFile(workPath, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    }
  }
  if (!work.IsOpen()) return ErrorOf(openError);
  const auto fail = [&](int error) {
    work.Reset();
    const EndingSignalsBlocked blocked;
    (void)::unlink(workPath.c_str());
    UnlistOwnFile(slot);
    return ErrorOf(error);
  };
  const int modelFd = modelFd_ >= 0 ? modelFd_ : fd_.Fd();
  if (const int error = GiveJournalAccess(modelFd, work.Fd())) return fail(error);
  if (const int error = WriteFull(work.Fd(), bytes)) return fail(error);
  if (const int error = SyncFile(work.Fd())) return fail(error);
  {
    const EndingSignalsBlocked blocked;
    if (::rename(workPath.c_str(), hostPath_.c_str()) != 0) return fail(errno);
    UnlistOwnFile(slot);
  }
  // The journal is the new file from here on, whatever the directory's sync says.
  (void)::fcntl(work.Fd(), F_SETFL, O_APPEND);
  fd_ = std::move(work);
  if (const int error = SyncDirectoryOf(hostPath_)) return ErrorOf(error);
  return std::nullopt;
}

}  // namespace talmera
