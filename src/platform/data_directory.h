// A directory opened once, and every file in it reached relative to that descriptor
// (openat, fstatat, renameat2, unlinkat): a name of the directory means the same directory
// from the first step of a run to its last, whatever is renamed above it meanwhile, and no
// name inside it is looked up through a link on the way. The data directory is shared with
// the BBS's own user, so names in it are examined without following links, and a file is
// opened only when what the name holds is what was examined.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/directory_files.h"
#include "platform/file_io.h"
#include "platform/name_swap.h"
#include "platform/record_file.h"

namespace talmera {

/// What fstatat says of a name in the directory, the name itself (a link not followed).
struct EntryStatus {
  FileIdentity identity;
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t mode = 0;  // type and permission bits
  bool IsLink() const;
  bool IsRegular() const;
  bool IsDirectory() const;
};

class DataDirectory {
 public:
  enum class LockOutcome {
    Taken,  // held until the directory is closed
    Busy,   // another run holds it
    Failed  // the lock cannot be had here; LastError() says why
  };

  DataDirectory() = default;
  DataDirectory(const DataDirectory&) = delete;
  DataDirectory& operator=(const DataDirectory&) = delete;
  DataDirectory(DataDirectory&&) noexcept = default;
  DataDirectory& operator=(DataDirectory&&) noexcept = default;

  /// Opens the directory at `hostPath` (a link there is followed: the directory is whatever
  /// the path leads to now, and stays that one). 0, or the errno value.
  int Open(const std::string& hostPath);
  /// The same directory as `other` on a descriptor of its own (not locked): for a holder that
  /// may outlive `other`. 0, or the errno value.
  int OpenSame(const DataDirectory& other);
  bool IsOpen() const { return fd_.IsOpen(); }
  int Fd() const { return fd_.Fd(); }
  const std::string& HostPath() const { return hostPath_; }
  /// The host path of the entry `name`, for messages and for the signal handlers' removal.
  std::string PathOf(std::string_view name) const;
  /// The entry that a file name `leaf` (LeafOf a DOS name) denotes here, as a DOS name is
  /// realised: an entry of exactly that name, else the first that matches it without regard
  /// to ASCII case in byte order, else the name in capitals (for a file to be made). The
  /// directory is listed at most once for all the names asked for.
  std::string EntryFor(const std::string& leaf) const;

  /// Takes the exclusive flock(2) of the directory without waiting, held on this descriptor
  /// until it is closed: one writing run at a time in the directory.
  LockOutcome Lock();
  bool Locked() const { return locked_; }
  int LastError() const { return error_; }

  /// The directory itself, as fstat says; the errno value when it cannot be examined.
  std::variant<EntryStatus, int> Status() const;
  /// The entry `name` itself (a link not followed); the errno value (ENOENT when it is not
  /// there).
  std::variant<EntryStatus, int> StatusOf(std::string_view name) const;
  /// True when the entry `name` itself is the file `file` (device and inode).
  bool NameLeadsTo(std::string_view name, const FileIdentity& file) const;
  /// What the link `name` holds; nothing when it is no link or cannot be read.
  std::optional<std::string> LinkText(std::string_view name) const;

  /// Opens the existing entry `name` for reading (and writing, when `writable`), never through a
  /// link (ELOOP for a link), never waiting on the open and never as a controlling terminal, and
  /// only when it is a regular file (ErrorNotRegularFile, EISDIR otherwise) that is still the
  /// entry examined. The descriptor, or the errno value.
  std::variant<Descriptor, int> OpenRegular(std::string_view name, bool writable = false) const;
  /// Creates the entry `name` anew (O_CREAT | O_EXCL | O_NOFOLLOW), readable and writable by
  /// its owner only: the descriptor, or the errno value (EEXIST when the name is taken).
  std::variant<Descriptor, int> CreateNew(std::string_view name) const;
  /// Whether this user may write the entry, as an open for writing would find.
  int WriteAccess(std::string_view name) const;

  /// Exchanges the names `a` and `b` of this directory in one step.
  std::optional<NameSwapFailure> Exchange(std::string_view a, std::string_view b) const;
  /// Renames `from` over `to` in one step: 0, or the errno value.
  int Rename(std::string_view from, std::string_view to) const;
  /// Renames `from` to `to` only when nothing has the name `to`: 0, EEXIST, or the errno value.
  int RenameWithoutReplacing(std::string_view from, std::string_view to) const;
  /// Removes the entry `name` (never what a link leads to): 0, or the errno value.
  int Remove(std::string_view name) const;
  /// The entries that are regular files themselves (a link is not followed, so it is none),
  /// with their sizes, in the directory's order; empty when it cannot be listed.
  std::vector<DirectoryFile> RegularFiles() const;
  /// Has the system put the directory on the disk: 0, or the errno value.
  int Sync() const;

 private:
  Descriptor fd_;
  std::string hostPath_;
  bool locked_ = false;
  int error_ = 0;
  mutable std::optional<std::vector<std::string>> entries_;  // sorted, once listed
};

/// The name of the entry that a host path ends in (after its last slash).
std::string EntryNameOf(const std::string& hostPath);

}  // namespace talmera
