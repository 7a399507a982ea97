// DOS-style files of fixed-size records. Opening returns a tested result; every other
// operation goes through the I/O failure stop with the system's error number, 100 for a
// record read short, 101 for a record written short and 103 for a file that is not open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/iostop.h"

namespace talmera {

/// What identifies a file's content from outside: the same values before and after a pass
/// mean no other program wrote it meanwhile.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  /// Records the DOS name; nothing is opened.
  void Bind(std::string dosName);
  const std::string& DosName() const { return dosName_; }

  /// Opens the existing file with read and write access. On failure: false, with the reason
  /// in LastError() (an errno value: ENOENT when the name denotes no file, ENAMETOOLONG when
  /// it cannot denote one) and the host path tried in HostPath(). A handle that is still open
  /// is closed first, after writing out what it buffered; a failure there fails the open.
  bool OpenExisting(std::size_t recordSize);
  /// Creates the file with read and write access, replacing a file of that name (which keeps
  /// its name; a new one gets its name in capitals). Results as OpenExisting.
  bool CreateOrEmpty(std::size_t recordSize);

  bool IsOpen() const { return fd_ >= 0; }
  int LastError() const { return lastError_; }
  /// The host path realised at the last open (empty when the name could not be realised).
  const std::string& HostPath() const { return hostPath_; }

  /// Reads the next record whole into `record` (its size is the record size); a record that
  /// the file ends inside stops with 100.
  void ReadRecord(std::span<uint8_t> record, StopSite site);
  /// Writes one record at the current position (buffered: a full disk may stop with 101 at a
  /// later write, Sync or Close).
  void WriteRecord(std::span<const uint8_t> record, StopSite site);
  /// True when the read position has reached the end of the file.
  bool AtEnd(StopSite site);
  /// Writes out what is buffered and has the system put it on the disk.
  void Sync(StopSite site);
  /// The open file's identity as the system has it (records still buffered not counted).
  FileIdentity Identity(StopSite site) const;
  /// Writes out what is buffered and closes.
  void Close(StopSite site);

 private:
  /// Hands the buffered records to the system; 0, or the error number of the stop.
  int WriteOut();
  void FlushWrites(StopSite site);
  bool Refill(std::size_t wanted, StopSite site);
  bool Opened(int fd, std::size_t recordSize);
  bool CloseBeforeReopen();

  std::string dosName_;
  std::string hostPath_;
  int fd_ = -1;
  int lastError_ = 0;
  std::size_t recordSize_ = 0;
  std::vector<uint8_t> readBuffer_;
  std::size_t readPos_ = 0;
  std::size_t readLen_ = 0;
  std::vector<uint8_t> writeBuffer_;
};

/// Deletes the file of this DOS name.
void DeleteDosFile(const std::string& dosName, StopSite site);
/// Gives the file `from` the name `to`, replacing a file of that name.
void RenameDosFile(const std::string& from, const std::string& to, StopSite site);

}  // namespace talmera
