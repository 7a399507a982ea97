#include "platform/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/file_access.h"
#include "platform/file_io.h"
#include "platform/record_file.h"
#include "platform/work_file.h"

namespace talmera {

JournalError JournalErrorOf(int error, std::string reason) {
  JournalError failure;
  failure.error = error;
  failure.reason = std::move(reason);
  return failure;
}

JournalError JournalErrorOf(int error) { return JournalErrorOf(error, OpenFailureReason(error)); }

namespace {

/// The journal is copied this much at a time.
constexpr std::size_t PieceBytes = 1u << 20;
/// And scanned this much at a time: a buffer that small costs a write's scan a quarter of the
/// page faults of one piece, and no more than a few reads more.
constexpr std::size_t ScanBytes = 256u << 10;

/// Opens `path` with `flags` without following a link and without waiting on a FIFO or a
/// device, then makes sure it is a regular file.
std::variant<Descriptor, JournalError> OpenRegularAt(int dirFd, const std::string& name,
                                                     int flags) {
  Descriptor fd(::openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!fd.IsOpen()) return JournalErrorOf(errno);
  struct stat st {};
  if (::fstat(fd.Fd(), &st) != 0) return JournalErrorOf(errno);
  if (!S_ISREG(st.st_mode)) return JournalErrorOf(ErrorNotRegularFile);
  if (const int error = ClearNonBlocking(fd.Fd()); error != 0) return JournalErrorOf(error);
  return fd;
}

std::variant<Descriptor, JournalError> OpenRegular(const std::string& path, int flags) {
  return OpenRegularAt(AT_FDCWD, path, flags);
}

/// The directory of the host path `hostPath`, opened, and the name in it.
std::variant<DataDirectory, JournalError> DirectoryOfPath(const std::string& hostPath) {
  DataDirectory dir;
  if (const int error = dir.Open(DirectoryOf(hostPath)); error != 0) return JournalErrorOf(error);
  return dir;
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

/// The bytes of the open file `in` from offset `from` to offset `to` written to the open
/// file `out` at its position: by the system where it can copy between the two, else
/// through a buffer. 0, or the error number.
int CopyRange(int in, uint64_t from, uint64_t to, int out) {
  auto at = static_cast<off_t>(from);
  const auto end = static_cast<off_t>(to);
  bool inKernel = true;  // until the system first copies less than it was asked
  std::unique_ptr<char[]> buffer;
  while (at < end) {
    const auto wanted = static_cast<std::size_t>(std::min<off_t>(end - at, PieceBytes));
    if (inKernel) {
      std::size_t copied = 0;
      if (const int error = CopyInKernel(in, at, out, wanted, copied); error != 0) return error;
      at += static_cast<off_t>(copied);
      inKernel = copied == wanted;
      continue;
    }
    if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(PieceBytes);
    const ssize_t got = ::pread(in, buffer.get(), wanted, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;  // the file ended early: it shrank under us
    if (const int error = WriteFull(out, {buffer.get(), static_cast<std::size_t>(got)}))
      return error;
    at += got;
  }
  return 0;
}

/// One line written to the open file `fd` at its position in the pieces `next` gives, the
/// last with the line end. 0, or the error number.
int WritePieces(int fd, const std::function<bool(std::string& piece)>& next) {
  std::string piece;
  for (bool more = true; more;) {
    try {
      more = next(piece);
      if (!more) piece.reserve(piece.size() + 1);
    } catch (const std::bad_alloc&) {
      return ENOMEM;  // the line is not written: as any failure to write it
    }
    if (!more) piece += '\n';
    if (const int error = WriteFull(fd, piece)) return error;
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

int RemoveJournalLeftover(const DataDirectory& dir, const std::string& name) {
  const std::string workName = name + ".tmp";
  const auto status = dir.StatusOf(workName);
  if (const int* error = std::get_if<int>(&status)) return *error == ENOENT ? 0 : *error;
  const EntryStatus& entry = std::get<EntryStatus>(status);
  if (!entry.IsRegular() && !entry.IsLink()) return 0;
  const int error = dir.Remove(workName);
  return error == ENOENT ? 0 : error;
}

int RemoveJournalLeftover(const std::string& journalHostPath) {
  const std::string workPath = JournalWorkPath(journalHostPath);
  struct stat st {};
  if (::lstat(workPath.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return 0;
  return ::unlink(workPath.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

bool NotAJournalFile(int error) {
  return error == ELOOP || error == ErrorNotRegularFile || error == EISDIR || error == ENOENT;
}

int RemoveJournalFile(const std::string& hostPath) {
  auto dir = DirectoryOfPath(hostPath);
  if (auto* error = std::get_if<JournalError>(&dir)) return error->error;
  return RemoveJournalFile(std::get<DataDirectory>(dir), EntryNameOf(hostPath));
}

int RemoveJournalFile(const DataDirectory& dir, const std::string& name) {
  auto opened = OpenRegularAt(dir.Fd(), name, O_RDONLY);
  if (auto* error = std::get_if<JournalError>(&opened)) return error->error;
  char first = '{';
  ssize_t got;
  do {
    got = ::pread(std::get<Descriptor>(opened).Fd(), &first, 1, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno;
  if (first != '{') return EPERM;
  return dir.Remove(name);
}

std::optional<JournalError> GiveJournalAccess(int usersFd, int journalFd) {
  const AccessCopy copy = CopyAccess(usersFd, journalFd);
  if (copy.error != 0) return JournalErrorOf(copy.error);
  if (copy.shortfall) {
    return JournalErrorOf(EPERM, AccessShortfallText(*copy.shortfall, "it", "the user file"));
  }
  return std::nullopt;
}

std::variant<JournalFile, JournalError> OpenJournalForWriting(const std::string& journalHostPath,
                                                              int usersFd) {
  auto dir = DirectoryOfPath(journalHostPath);
  if (auto* error = std::get_if<JournalError>(&dir)) return *error;
  return OpenJournalForWriting(std::get<DataDirectory>(dir), EntryNameOf(journalHostPath), usersFd);
}

std::variant<JournalFile, JournalError> OpenJournalForWriting(const DataDirectory& dir,
                                                              const std::string& name,
                                                              int usersFd) {
  auto opened = OpenRegularAt(dir.Fd(), name, O_RDWR | O_APPEND | O_CREAT);
  if (auto* error = std::get_if<JournalError>(&opened)) return *error;
  // Giving the journal the user file's access through another name would change that
  // other file too.
  struct stat st {};
  if (::fstat(std::get<Descriptor>(opened).Fd(), &st) != 0) return JournalErrorOf(errno);
  if (st.st_nlink > 1) {
    return JournalErrorOf(EMLINK,
                          "it has " + std::to_string(st.st_nlink) +
                              " names (hard links); a journal is written under one name only");
  }
  JournalFile journal;
  journal.hostPath_ = dir.PathOf(name);
  if (const int error = journal.dir_.OpenSame(dir); error != 0) return JournalErrorOf(error);
  journal.name_ = name;
  journal.fd_ = std::move(std::get<Descriptor>(opened));
  journal.modelFd_ = usersFd;
  if (auto error = GiveJournalAccess(usersFd, journal.fd_.Fd())) return *error;
  return journal;
}

std::variant<JournalFile, JournalError> OpenJournalForReading(const DataDirectory& dir,
                                                              const std::string& name) {
  auto opened = OpenRegularAt(dir.Fd(), name, O_RDONLY);
  if (auto* error = std::get_if<JournalError>(&opened)) return *error;
  JournalFile journal;
  journal.hostPath_ = dir.PathOf(name);
  journal.name_ = name;
  journal.fd_ = std::move(std::get<Descriptor>(opened));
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

JournalPieces::JournalPieces(int fd, uint64_t from) : fd_(fd), offset_(from) {}

std::string_view JournalPieces::Next() {
  if (error_) return {};
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(ScanBytes);
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer_.get(), ScanBytes, static_cast<off_t>(offset_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = JournalErrorOf(errno);
      return {};
    }
    offset_ += static_cast<uint64_t>(got);
    return {buffer_.get(), static_cast<std::size_t>(got)};
  }
}

std::optional<JournalError> JournalFile::ReadInPieces(
    const std::function<void(std::string_view piece)>& take) const {
  const auto buffer = std::make_unique_for_overwrite<char[]>(PieceBytes);
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd_.Fd(), buffer.get(), PieceBytes, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return JournalErrorOf(errno);
    if (got == 0) return std::nullopt;
    take(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
    offset += got;
  }
}

std::variant<JournalLines, JournalError> JournalFile::ReadLines() const {
  JournalLines result;
  std::string text;
  if (auto error = ReadInPieces([&](std::string_view piece) { text.append(piece); })) {
    return *error;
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
  return AppendInPieces([&](std::string& piece) {
    piece.assign(line);
    return false;
  });
}

std::optional<JournalError> JournalFile::AppendUnsynced(std::string_view line) {
  return AppendInPieces(
      [&](std::string& piece) {
        piece.assign(line);
        return false;
      },
      false);
}

std::optional<JournalError> JournalFile::AppendInPieces(
    const std::function<bool(std::string& piece)>& next, bool putOnDisk) {
  const off_t whole = EndOfWholeLines(fd_.Fd());
  if (whole < 0) return JournalErrorOf(errno);
  struct stat st {};
  if (::fstat(fd_.Fd(), &st) != 0) return JournalErrorOf(errno);
  if (whole != st.st_size && ::ftruncate(fd_.Fd(), whole) != 0) return JournalErrorOf(errno);
  if (const int error = WritePieces(fd_.Fd(), next)) {
    // Nothing half-written stays behind to be taken for a torn line of ours.
    if (::ftruncate(fd_.Fd(), whole) != 0) {
      // The torn line is then cut off before the next append.
    }
    return JournalErrorOf(error);
  }
  if (!putOnDisk) return std::nullopt;
  if (const int error = SyncFile(fd_.Fd())) return JournalErrorOf(error);
  return std::nullopt;
}

int JournalFile::CutTornLine() {
  const off_t whole = EndOfWholeLines(fd_.Fd());
  if (whole < 0) return errno;
  struct stat st {};
  if (::fstat(fd_.Fd(), &st) != 0) return errno;
  if (whole != st.st_size && ::ftruncate(fd_.Fd(), whole) != 0) return errno;
  return 0;
}

std::variant<uint64_t, int> JournalFile::Size() const {
  struct stat st {};
  if (::fstat(fd_.Fd(), &st) != 0) return errno;
  return static_cast<uint64_t>(st.st_size);
}

std::variant<Descriptor, JournalError> JournalFile::FilledWorkFile(
    WorkFile& own, const std::function<int(int workFd)>& fill) const {
  if (!dir_.IsOpen()) return JournalErrorOf(EBADF);
  // One left by a crash goes first; the new one is ours from the moment it exists.
  (void)dir_.Remove(WorkName());
  auto made = own.CreateIn(dir_, WorkName());
  if (const int* error = std::get_if<int>(&made)) return JournalErrorOf(*error);
  Descriptor work = std::move(std::get<Descriptor>(made));
  const int modelFd = modelFd_ >= 0 ? modelFd_ : fd_.Fd();
  std::optional<JournalError> failure = GiveJournalAccess(modelFd, work.Fd());
  if (!failure) {
    if (const int error = fill(work.Fd()); error != 0) {
      failure = JournalErrorOf(error);
    } else if (const int synced = SyncFile(work.Fd()); synced != 0) {
      failure = JournalErrorOf(synced);
    }
  }
  if (!failure) return work;
  work.Reset();
  own.Discard();
  return *failure;
}

std::optional<JournalError> JournalFile::CopyRangeTo(uint64_t from, uint64_t to,
                                                     const std::string& targetName) const {
  WorkFile own;
  auto filled =
      FilledWorkFile(own, [&](int workFd) { return CopyRange(fd_.Fd(), from, to, workFd); });
  if (auto* error = std::get_if<JournalError>(&filled)) return *error;
  const int renamed = dir_.RenameWithoutReplacing(WorkName(), targetName);
  if (renamed == 0) {
    own.Forget();
    return std::nullopt;
  }
  std::get<Descriptor>(filled).Reset();
  own.Discard();
  // A name already taken is the same copy, made by a run that died before its end.
  if (renamed == EEXIST) return std::nullopt;
  return JournalErrorOf(renamed);
}

std::optional<JournalError> JournalFile::Rewrite(std::span<const std::string> lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += '\n';
  }
  return RewriteWith([&](int workFd) { return WriteFull(workFd, bytes); });
}

std::optional<JournalError> JournalFile::RewriteKeeping(
    uint64_t from, uint64_t to, const std::function<bool(std::string& piece)>& appended) {
  return RewriteWith([&](int workFd) {
    const int error = CopyRange(fd_.Fd(), from, to, workFd);
    return error != 0 || !appended ? error : WritePieces(workFd, appended);
  });
}

std::optional<JournalError> JournalFile::RewriteWith(const std::function<int(int workFd)>& fill) {
  WorkFile own;
  auto filled = FilledWorkFile(own, fill);
  if (auto* error = std::get_if<JournalError>(&filled)) return *error;
  Descriptor work = std::move(std::get<Descriptor>(filled));
  if (const int error = own.RenameOntoEntry(name_); error != 0) {
    work.Reset();
    own.Discard();
    return JournalErrorOf(error);
  }
  // The journal is the new file from here on, whatever the directory's sync says.
  (void)::fcntl(work.Fd(), F_SETFL, O_APPEND);
  fd_ = std::move(work);
  if (const int error = dir_.Sync()) return JournalErrorOf(error);
  return std::nullopt;
}

}  // namespace talmera
