#include "platform/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/data_directory.h"
#include "platform/digest.h"
#include "platform/file_access.h"
#include "platform/file_io.h"
#include "platform/file_status.h"

namespace talmera {

namespace {

std::string SystemReason(int error) { return std::strerror(error); }

CopyFailure Failed(std::string what, int error) {
  return CopyFailureOf(std::move(what) + ": " + SystemReason(error), error);
}

/// Creates the work file "<target>.<pid>.tmp" (or with a counter after the pid when that
/// name is taken) as the program's own: by its host path, or as an entry of `dir`.
std::optional<CopyFailure> CreateWorkFile(const DataDirectory* dir, const std::string& targetPath,
                                          const std::string& target, WorkFile& own,
                                          Descriptor& file) {
  const std::string stem = targetPath + "." + std::to_string(::getpid());
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    const std::string name = stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".tmp";
    auto made = dir != nullptr ? own.CreateIn(*dir, name) : own.CreateNew(name);
    if (auto* descriptor = std::get_if<Descriptor>(&made)) {
      file = std::move(*descriptor);
      return std::nullopt;
    }
    error = std::get<int>(made);
  }
  return Failed("Cannot create " + target, error);
}

/// The last part of a path: the file's own name.
std::string_view NameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// The copy's access, set before any byte is in it: the source's own (file_access.h).
std::optional<CopyFailure> TakeOverAccess(int sourceFd, int fd, const CopyNames& names) {
  const AccessCopy copy = CopyAccess(sourceFd, fd);
  if (copy.error != 0) return Failed("Cannot create " + names.target, copy.error);
  if (copy.shortfall) {
    CopyFailure failure = CopyFailureOf(
        "Cannot create " + names.target + ": " +
            AccessShortfallText(*copy.shortfall, NameOf(names.target), NameOf(names.source)),
        EPERM);
    failure.accessNotKept = copy.shortfall;
    return failure;
  }
  return std::nullopt;
}

/// Each piece is read, added to `read`, and put in the copy at once, so that what the source
/// gives is in the copy as it comes. The source is read by offset from its start where it
/// can be, and each piece then copied by the system (copy_file_range), what it did not copy
/// written from what was read; a source that cannot be read by offset (a pipe) is read as
/// it comes and written.
std::optional<CopyFailure> CopyBytes(int from, int to, const CopyNames& names, StreamDigest& read) {
  // The disk is set to work on the copy every this many bytes while the copy goes on, so that
  // its sync waits for little more than the last of it.
  constexpr off_t WritebackBytes = 4 << 20;
  std::vector<char> buffer(256 * 1024);
  off_t at = 0;
  uint64_t writeback = 0;
  bool byOffset = true;
  bool inKernel = true;  // until the system first copies less than a whole piece
  for (;;) {
    const ssize_t got = byOffset ? ::pread(from, buffer.data(), buffer.size(), at)
                                 : ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == ESPIPE && byOffset && at == 0) {
      byOffset = false;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failed("Read failure on " + names.source, errno);
    if (got == 0) return std::nullopt;
    const std::span<const char> bytes(buffer.data(), static_cast<std::size_t>(got));
    read.Add(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buffer.data()), bytes.size()));
    std::size_t copied = 0;
    if (byOffset && inKernel) {
      if (const int error = CopyInKernel(from, at, to, bytes.size(), copied); error != 0) {
        return Failed("Write failure on " + names.target, error);
      }
      inKernel = copied == bytes.size();
    }
    if (const int error = WriteFull(to, bytes.subspan(copied)); error != 0) {
      return Failed("Write failure on " + names.target, error);
    }
    at += got;
    if (at - static_cast<off_t>(writeback) >= WritebackBytes) {
      writeback = BeginWriteback(to, writeback, static_cast<uint64_t>(at));
    }
  }
}

/// Whether FICLONE cannot clone between these two files, which are then as they were:
/// another file system, one without clones, a kind of file it does not clone.
bool CannotClone(int error) {
  return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL ||
         error == ENOSYS || error == EPERM || error == ETXTBSY || error == EBADF;
}

/// The copy read back and compared with the whole source, each read by offset from its start.
std::optional<CopyFailure> SameAsSource(int sourceFd, int copyFd, const CopyNames& names) {
  const auto source = DigestOfOpenFile(sourceFd);
  if (const int* error = std::get_if<int>(&source)) {
    return Failed("Read failure on " + names.source, *error);
  }
  const auto copy = DigestOfOpenFile(copyFd);
  if (const int* error = std::get_if<int>(&copy)) {
    return Failed("Read failure on " + names.target, *error);
  }
  const FileDigest& a = std::get<FileDigest>(source);
  const FileDigest& b = std::get<FileDigest>(copy);
  if (a.size == b.size && a.digest == b.digest) return std::nullopt;
  return CopyFailureOf(
      "Write failure on " + names.target + ": the copy differs from " + names.source, EIO, true);
}

}  // namespace

int CloneWholeFile(int from, int to) {
  if (::ioctl(to, FICLONE, from) == 0) return 0;
  return CannotClone(errno) ? EOPNOTSUPP : errno;
}

CopyFailure CopyFailureOf(std::string line, int error, bool differs) {
  CopyFailure failure;
  failure.reason = std::move(line);
  failure.error = error;
  failure.differs = differs;
  return failure;
}

std::optional<CopyFailure> StagedCopy::Make(int sourceFd, const std::string& targetPath,
                                            const CopyNames& names) {
  Discard();
  dir_ = nullptr;
  targetPath_ = targetPath;
  names_ = names;
  struct stat sourceStat {};
  if (::fstat(sourceFd, &sourceStat) != 0) return Failed("Cannot read " + names.source, errno);
  struct stat targetStat {};
  if (::lstat(targetPath.c_str(), &targetStat) == 0 && sourceStat.st_dev == targetStat.st_dev &&
      sourceStat.st_ino == targetStat.st_ino) {
    return CopyFailureOf("File cannot be copied onto itself", EINVAL);
  }
  if (auto failure = CreateWorkFile(nullptr, targetPath, names.target, own_, file_)) {
    return failure;
  }
  if (auto failure = TakeOverAccess(sourceFd, file_.Fd(), names)) {
    Discard();
    return failure;
  }
  return std::nullopt;
}

std::optional<CopyFailure> StagedCopy::Make(int sourceFd, const DataDirectory& dir,
                                            const std::string& targetName, const CopyNames& names) {
  Discard();
  dir_ = &dir;
  targetName_ = targetName;
  targetPath_ = dir.PathOf(targetName);
  names_ = names;
  struct stat sourceStat {};
  if (::fstat(sourceFd, &sourceStat) != 0) return Failed("Cannot read " + names.source, errno);
  FileIdentity source = IdentityOfStat(sourceStat);
  if (dir.NameLeadsTo(targetName, source)) {
    return CopyFailureOf("File cannot be copied onto itself", EINVAL);
  }
  if (auto failure = CreateWorkFile(&dir, targetName, names.target, own_, file_)) return failure;
  if (auto failure = TakeOverAccess(sourceFd, file_.Fd(), names)) {
    Discard();
    return failure;
  }
  return std::nullopt;
}

int StagedCopy::Reserve(uint64_t bytes) { return ReserveSpace(file_.Fd(), bytes); }

std::optional<CopyFailure> StagedCopy::Fill(int sourceFd, bool sourceLeased) {
  switch (const int error = CloneWholeFile(sourceFd, file_.Fd())) {
    case 0:
      if (::fsync(file_.Fd()) != 0) return Failed("Write failure on " + names_.target, errno);
      if (sourceLeased) return std::nullopt;
      return SameAsSource(sourceFd, file_.Fd(), names_);
    case EOPNOTSUPP:
      break;  // copied instead
    default:
      return Failed("Write failure on " + names_.target, error);
  }
  StreamDigest read;
  if (auto failure = CopyBytes(sourceFd, file_.Fd(), names_, read)) return failure;
  if (::fsync(file_.Fd()) != 0) return Failed("Write failure on " + names_.target, errno);
  const auto written = DigestOfOpenFile(file_.Fd());
  if (const int* error = std::get_if<int>(&written)) {
    return Failed("Read failure on " + names_.target, *error);
  }
  const FileDigest& copy = std::get<FileDigest>(written);
  if (copy.size != read.Size() || copy.digest != read.Value()) {
    return CopyFailureOf(
        "Write failure on " + names_.target + ": the copy differs from " + names_.source, EIO,
        true);
  }
  return std::nullopt;
}

std::optional<CopyFailure> StagedCopy::FillWhileWritten(int sourceFd, bool& cloned) {
  cloned = false;
  switch (const int error = CloneWholeFile(sourceFd, file_.Fd())) {
    case 0:
      cloned = true;
      if (::fsync(file_.Fd()) != 0) return Failed("Write failure on " + names_.target, errno);
      return std::nullopt;
    case EOPNOTSUPP:
      break;  // read until two reads agree instead
    default:
      return Failed("Write failure on " + names_.target, error);
  }
  constexpr std::size_t PieceBytes = 256u << 10;
  constexpr int MostReads = 16;
  std::vector<char> piece(PieceBytes);
  std::vector<char> again(PieceBytes);
  StreamDigest written;
  for (uint64_t offset = 0;;) {
    const auto readAt = [&](std::vector<char>& into) {
      ssize_t got = 0;
      do {
        got = ::pread(sourceFd, into.data(), into.size(), static_cast<off_t>(offset));
      } while (got < 0 && errno == EINTR);
      return got;
    };
    ssize_t got = readAt(piece);
    for (int reads = 1;; ++reads) {
      if (got < 0) return Failed("Read failure on " + names_.source, errno);
      const ssize_t second = readAt(again);
      if (second < 0) return Failed("Read failure on " + names_.source, errno);
      if (second == got &&
          std::memcmp(piece.data(), again.data(), static_cast<std::size_t>(got)) == 0) {
        break;
      }
      if (reads == MostReads) {
        return CopyFailureOf(
            "Read failure on " + names_.source + ": it changed at every read of the same bytes",
            EAGAIN);
      }
      piece.swap(again);
      got = second;
    }
    if (got == 0) break;
    const std::span<const char> bytes(piece.data(), static_cast<std::size_t>(got));
    if (const int error = WriteFull(file_.Fd(), bytes); error != 0) {
      return Failed("Write failure on " + names_.target, error);
    }
    written.Add(bytes);
    offset += static_cast<uint64_t>(got);
  }
  if (::fsync(file_.Fd()) != 0) return Failed("Write failure on " + names_.target, errno);
  const auto copy = DigestOfOpenFile(file_.Fd());
  if (const int* error = std::get_if<int>(&copy)) {
    return Failed("Read failure on " + names_.target, *error);
  }
  const FileDigest& made = std::get<FileDigest>(copy);
  if (made.size != written.Size() || made.digest != written.Value()) {
    return CopyFailureOf(
        "Write failure on " + names_.target + ": the copy differs from what was read", EIO, true);
  }
  return std::nullopt;
}

std::optional<CopyFailure> StagedCopy::Commit() {
  if (const int error = file_.Close(); error != 0) {
    Discard();
    return Failed("Write failure on " + names_.target, error);
  }
  const int renamed =
      dir_ != nullptr ? own_.RenameOntoEntry(targetName_) : own_.RenameOnto(targetPath_);
  if (renamed != 0) {
    Discard();
    return Failed("Cannot create " + names_.target, renamed);
  }
  // The copy has the target's name now; a directory that cannot be put on the disk is told,
  // as the name might not outlive a crash.
  if (const int error = dir_ != nullptr ? dir_->Sync() : SyncDirectoryOf(targetPath_); error != 0) {
    return Failed("Write failure on " + names_.target, error);
  }
  return std::nullopt;
}

void StagedCopy::Discard() {
  file_.Reset();
  own_.Discard();
}

std::optional<CopyFailure> CopyOpenFile(int sourceFd, const std::string& targetPath,
                                        const CopyNames& names) {
  StagedCopy copy;
  if (auto failure = copy.Make(sourceFd, targetPath, names)) return failure;
  if (auto failure = copy.Fill(sourceFd)) return failure;
  return copy.Commit();
}

std::optional<CopyFailure> CopyFileSafely(const std::string& sourcePath,
                                          const std::string& targetPath) {
  OpenedForReading opened = OpenForReading(sourcePath);
  if (opened.openError != 0) return Failed("Cannot read " + sourcePath, opened.openError);
  if (opened.statError != 0) return Failed("Cannot read " + sourcePath, opened.statError);
  if (!opened.status.regular) {
    return CopyFailureOf("Cannot read " + sourcePath + ": not a regular file", EINVAL);
  }
  const Descriptor source = std::move(opened.descriptor);
  if (const int error = ClearNonBlocking(source.Fd()); error != 0) {
    return Failed("Cannot read " + sourcePath, error);
  }
  return CopyOpenFile(source.Fd(), targetPath, CopyNames{sourcePath, targetPath});
}

}  // namespace talmera
