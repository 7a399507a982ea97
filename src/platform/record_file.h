// DOS-style files of fixed-size records. Opening returns a tested result; every other
// operation raises an I/O failure with the system's error number, 100 for a record read
// short, 101 for a record written short and 103 for a file that is not open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/io_failure.h"

struct stat;

namespace talmera {

class DataDirectory;

/// What identifies a file's content from outside: the same values before and after a pass
/// mean no other program wrote it meanwhile. The inode change time also moves when a writer
/// puts the modification time back (as `touch -r` does), which the system does not let it fake.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  uint64_t links = 0;  // the file's names (hard links)
  bool operator==(const FileIdentity&) const = default;
  /// The same file (device and inode), whatever its content.
  bool SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

/// The identity that a stat() result gives.
FileIdentity IdentityOfStat(const struct stat& st);

/// Reasons of our own for a failed open, beside the system's errno values (which stay below
/// them): the name denotes something other than a regular file (a FIFO, a device, a socket),
/// a file without any write permission or on a read-only mount, a name whose directory does
/// not exist on the host.
inline constexpr int ErrorNotRegularFile = 0x10001;
inline constexpr int ErrorReadOnlyFile = 0x10002;
inline constexpr int ErrorDirectoryNotFound = 0x10003;
/// A symbolic link where a file of its own must stand (a backup to restore from).
inline constexpr int ErrorSymbolicLink = 0x10004;

/// The text shown for a failed open's reason: ours as named above ("not a regular file",
/// "read-only file", "directory not found", "a symbolic link"), the system's own text
/// otherwise.
std::string OpenFailureReason(int error);

/// How an existing file is opened. ReadForReplace opens for reading alone a file that is to
/// be replaced by a new one: it fails as ReadWrite would for a file this user could not
/// write, or that counts as read-only, but no descriptor of it is open for writing.
enum class FileAccess { ReadWrite, ReadOnly, ReadForReplace };

class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  /// Records the DOS name; nothing is opened.
  void Bind(std::string dosName);
  const std::string& DosName() const { return dosName_; }

  /// Opens the existing regular file with read and write access, never waiting on the open
  /// (links to a regular file are followed). On failure: false, with the reason in
  /// LastError() (ENOENT when the name denotes no file, ENAMETOOLONG when it cannot denote
  /// one, ErrorDirectoryNotFound when its directory does not exist, ErrorNotRegularFile,
  /// ErrorReadOnlyFile for a file without write permission bits or on a read-only mount,
  /// whoever runs; otherwise an errno value) and in HostPath() the host path where the file
  /// was looked for (empty when there is none). A handle that is still open is closed first,
  /// after writing out what it buffered; a failure there fails the open.
  /// FileAccess::ReadOnly opens for reading alone, and a read-only file is then no failure.
  /// Reads and writes go by explicit offset, so another user of Descriptor() that reads by
  /// offset too does not move this file's position.
  bool OpenExisting(std::size_t recordSize, FileAccess access = FileAccess::ReadWrite);
  /// Opens the existing entry `name` of `dir` as OpenExisting opens a file, but never through
  /// a link (ErrorSymbolicLink) and only when the descriptor is the file the name held when
  /// it was examined; HostPath() is then the entry's host path.
  bool OpenIn(const DataDirectory& dir, const std::string& name, std::size_t recordSize,
              FileAccess access);
  /// Reads from the start again (nothing written may be buffered).
  void Rewind();
  /// Creates the file anew with read and write access for its owner only, never through a
  /// link: a regular file or a symbolic link of that name is removed first (and keeps its
  /// name for the new file; a new one gets its name in capitals). Anything else of that name
  /// is left alone and fails the create (EISDIR, ErrorNotRegularFile), as does a removal that
  /// fails (with the removal's reason). Results as OpenExisting.
  bool CreateOrEmpty(std::size_t recordSize);
  /// The checks of CreateOrEmpty without changing anything on the disk: false, with the
  /// reason and host path as a failed create would give, when the create would surely fail.
  bool CheckCreatable();
  /// Takes over `file`, an open descriptor of the regular file at `hostPath` (opened for
  /// reading, as OpenForReading opens it), to read its records from the start.
  void Adopt(talmera::Descriptor file, std::string hostPath, std::size_t recordSize);

  bool IsOpen() const { return fd_ >= 0; }
  /// The system's descriptor while open (-1 otherwise), for operations on the open file
  /// itself: locks, attributes, space.
  int Descriptor() const { return fd_; }
  int LastError() const { return lastError_; }
  /// The host path realised at the last open (empty when the name could not be realised).
  const std::string& HostPath() const { return hostPath_; }

  /// Reads the next record whole into `record` (its size is the record size); a record that
  /// the file ends inside fails with 100.
  void ReadRecord(std::span<uint8_t> record, StopSite site);
  /// Reads the next whole records into `records` (a whole number of records' bytes), straight
  /// from the file where nothing is buffered: how many were read, fewer only at the end of
  /// the file; a record that the file ends inside fails with 100.
  std::size_t ReadRecords(std::span<uint8_t> records, StopSite site);
  /// What ReadRecordBlock read: how many whole records, and whether the file ended inside
  /// the record after them.
  struct RecordBlock {
    std::size_t records = 0;
    bool endsInside = false;
  };
  /// Reads as ReadRecords does, but a record that the file ends inside is no failure here:
  /// it is told, for the caller to fail once it has handled the whole records before it.
  RecordBlock ReadRecordBlock(std::span<uint8_t> records, StopSite site);
  /// Writes one record at the current position (buffered: a full disk may fail with 101 at a
  /// later write, Sync or Close).
  void WriteRecord(std::span<const uint8_t> record, StopSite site);
  /// Writes whole records at the current position, after what is buffered, straight to the
  /// system (a full disk fails with 101 here).
  void WriteRecords(std::span<const uint8_t> records, StopSite site);
  /// True when the read position has reached the end of the file.
  bool AtEnd(StopSite site);
  /// Has the system begin to put on the disk what was written since the last call, without
  /// waiting: the later Sync then waits for less. Promises nothing about the disk by itself,
  /// and a failure shows in that Sync.
  void StartWriteback();
  /// Writes out what is buffered and has the system put it on the disk.
  void Sync(StopSite site);
  /// The open file's identity as the system has it (records still buffered not counted).
  FileIdentity Identity(StopSite site) const;
  /// Writes out what is buffered and closes.
  void Close(StopSite site);

 private:
  /// Hands the buffered records to the system; 0, or the error number of the failure.
  int WriteOut();
  /// Hands `bytes` to the system at writeStart_, which moves past what it took; 0, or the
  /// error number of the failure (101 for a full disk).
  int WriteAtStart(std::span<const uint8_t> bytes);
  void FlushWrites(StopSite site);
  bool Refill(std::size_t wanted, StopSite site);
  /// One read at the file's read offset into `into`, added to the digest when there is one:
  /// how many bytes came (0 at the end of the file).
  std::size_t ReadAtOffset(std::span<uint8_t> into, StopSite site);
  bool Opened(int fd, std::size_t recordSize);
  bool CloseBeforeReopen();

  std::string dosName_;
  std::string hostPath_;
  int fd_ = -1;
  int lastError_ = 0;
  std::size_t recordSize_ = 0;
  // Left uninitialised: a small file read through it touches only the pages it fills.
  std::unique_ptr<uint8_t[]> readBuffer_;
  std::size_t readCapacity_ = 0;
  std::size_t readPos_ = 0;
  std::size_t readLen_ = 0;
  std::vector<uint8_t> writeBuffer_;
  uint64_t fileOffset_ = 0;     // just past what was read into the buffer or put into writeBuffer_
  uint64_t writeStart_ = 0;     // where writeBuffer_ goes in the file
  uint64_t writebackFrom_ = 0;  // where StartWriteback begins next
};

}  // namespace talmera
