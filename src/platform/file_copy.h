// One file copied whole to a new name: written to a work file of its own beside the target,
// put on the disk, and renamed over the target, so that the target is at every moment absent,
// the complete old file or the complete copy, and a link named like the target is replaced,
// not followed. The copy gets the source's access (file_access.h: owner and group as far as they
// can be given, extended attributes and ACLs, permission bits), so it is never more readable
// than the source; an attribute that cannot be copied fails the copy. Used by the bundled command
// processor and by the command line's backup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_access.h"
#include "platform/file_io.h"
#include "platform/io_failure.h"
#include "platform/work_file.h"

namespace talmera {

class DataDirectory;

/// Makes the open file `to` (empty, open for writing) a clone of the whole open file `from`
/// in one step (FICLONE): both then share the very same blocks, as far as the file system
/// can share them (XFS with reflinks, Btrfs). 0 on success; EOPNOTSUPP where it cannot
/// clone these two (another file system, one without clones, a kind of file it does not
/// clone), and `to` is as it was; otherwise the errno value of the failure (a full disk, an
/// I/O error).
int CloneWholeFile(int from, int to);

/// Why a copy failed: the failure, whose reason is the whole line that says so and whose
/// error is the errno value behind it, and whether the copy was made but reads back otherwise
/// than the source.
struct CopyFailure : IoFailure {
  bool differs = false;
  /// The copy could not be given this part of the source's access (its reason says so).
  std::optional<AccessShortfall> accessNotKept;
};

/// The copy's failure `line`, for the errno value `error`.
CopyFailure CopyFailureOf(std::string line, int error, bool differs = false);

/// How the failure lines name the two files.
struct CopyNames {
  std::string source;
  std::string target;
};

/// A copy made in stages, so that its target can take the copy's name at the moment its
/// caller chooses: the work file beside the target is made (with the source's access), filled
/// and put on the disk, and then either renamed over the target or removed. Until Commit the
/// target is as it was; a copy that is not committed is removed when it goes, and by the
/// ending signals' handlers (own_files.h).
class StagedCopy {
 public:
  StagedCopy() = default;
  ~StagedCopy() { Discard(); }
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;

  /// Makes the work file "<target>.<pid>.tmp" for a copy of the open regular file `sourceFd`
  /// to `targetPath` (a host path), with the source's access. Refuses a target that is the
  /// source itself.
  std::optional<CopyFailure> Make(int sourceFd, const std::string& targetPath,
                                  const CopyNames& names);
  /// The same for the entry `targetName` of `dir` (which must outlive the copy): the work
  /// file is made, renamed and synced through the directory's descriptor.
  std::optional<CopyFailure> Make(int sourceFd, const DataDirectory& dir,
                                  const std::string& targetName, const CopyNames& names);
  /// Makes room on the disk for `bytes` of the copy: 0, or ENOSPC, EDQUOT or EFBIG.
  int Reserve(uint64_t bytes);
  /// Fills the work file with the whole source: a clone of it where the file system can
  /// make one (CloneWholeFile), otherwise a copy of every byte, read by offset from its start
  /// (the source's own position is not moved; through the system's copy_file_range where the
  /// file system offers it, which may share the blocks). Then puts it on the disk. A copy is
  /// read back, and one that differs from what was read fails; so is a clone compared with
  /// the source, unless `sourceLeased` says that nobody can have written the source since
  /// its open (a read lease on it is held), when the clone shares the very blocks read.
  std::optional<CopyFailure> Fill(int sourceFd, bool sourceLeased = false);
  /// The same for a source that other programs write while it is copied (a write in place
  /// beside the nodes, with no lease): a clone of one moment where the file system can make
  /// one (`cloned` is then set), compared with nothing, since the source may have changed
  /// since; elsewhere the source read in pieces of 256 KiB, each read again until two reads
  /// agree (a few times at most), so that no piece is copied halfway through another
  /// program's write. Then put on the disk and read back.
  std::optional<CopyFailure> FillWhileWritten(int sourceFd, bool& cloned);
  /// Renames the work file over the target and puts the directory on the disk.
  std::optional<CopyFailure> Commit();
  /// Removes the work file (nothing when there is none, or it was committed).
  void Discard();
  bool Made() const { return file_.IsOpen(); }

 private:
  Descriptor file_;
  WorkFile own_;  // the work file, while it is there and ours
  std::string targetPath_;
  const DataDirectory* dir_ = nullptr;  // Make's directory, when given one
  std::string targetName_;              // the target's entry there
  CopyNames names_;
};

/// Copies the open regular file `sourceFd` to `targetPath` (a host path). Nothing on success;
/// a failure leaves no work file behind and the target as it was. The lines read "Cannot
/// create <target>: <reason>", "Read failure on <source>: ...", "Write failure on <target>:
/// ...", or "File cannot be copied onto itself".
std::optional<CopyFailure> CopyOpenFile(int sourceFd, const std::string& targetPath,
                                        const CopyNames& names);

/// Opens the regular file at `sourcePath` (without waiting on anything else) and copies it as
/// CopyOpenFile does, both files named by their host paths.
std::optional<CopyFailure> CopyFileSafely(const std::string& sourcePath,
                                          const std::string& targetPath);

}  // namespace talmera
