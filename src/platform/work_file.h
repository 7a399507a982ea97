// A work file of this program's own, known by its name and its inode, so that the program
// only ever removes its own work file, also when a failure ends the work in the middle, and a
// signal that ends the program removes it too (own_files.h). The rewrite pass's USERS.NEW,
// the copies' "<target>.<pid>.tmp" and the journal's rewrite are all one of these; each takes
// its target's name by RenameOnto, in one step.
#pragma once

#include <string>
#include <variant>

#include "platform/file_io.h"
#include "platform/io_failure.h"
#include "platform/record_file.h"

namespace talmera {

class DataDirectory;

/// How a work file took the place of its target (WorkFile::TakePlaceOf).
enum class PlaceTaken {
  Exchanged,       // the names were exchanged and the replaced file removed
  Renamed,         // the names could not be exchanged here: renamed over the target
  WorkReplaced,    // another file had the work file's name: exchanged back, nothing replaced
  TargetReplaced,  // another file had the target's name: exchanged back, nothing replaced
  OtherRenamed,    // renamed, but the target's name now leads to another program's file
};

class WorkFile {
 public:
  WorkFile() = default;
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  /// Removes the file while it is still claimed and the name still leads to it.
  ~WorkFile();

  /// From now on the file that `hostPath` names, with this device and inode, is this pass's
  /// own: it is removed when the holder ends without forgetting it, and when a signal ends
  /// the program.
  void Claim(const std::string& hostPath, const FileIdentity& identity);
  /// Makes `file` anew (RecordFile::CreateOrEmpty) and claims it, with no ending signal
  /// between the two, so that a signal never finds the new file made and not yet claimed.
  /// False, with the reason in the file's LastError(), when it could not be made.
  bool CreateAndClaim(RecordFile& file, std::size_t recordSize, StopSite site);
  /// Creates `hostPath` anew, readable and writable by its owner only (nothing may have the
  /// name, and a link there is not followed), and claims it, with no ending signal between
  /// the two: the open descriptor, or the errno value (EEXIST when the name is taken).
  std::variant<Descriptor, int> CreateNew(const std::string& hostPath);
  /// The same for the entry `name` of `dir`, which must outlive the claim: the file is then
  /// reached relative to the directory alone.
  std::variant<Descriptor, int> CreateIn(const DataDirectory& dir, const std::string& name);
  /// Puts the claimed file in the place of the entry `target` of its directory (CreateIn),
  /// with no ending signal on the way: the two names are exchanged in one step, and then the
  /// target's name must lead to this file and this file's name to `replaced` (the file the
  /// caller examined there); if either does not, the names are exchanged back at once and
  /// nothing is replaced (WorkReplaced, TargetReplaced). The replaced file, now under the
  /// work file's name, is removed (a crash before leaves it for the next run's removal of
  /// leftovers). Where names cannot be exchanged, the file is renamed over the target and
  /// the target's name checked after (Renamed, or OtherRenamed). The file is forgotten once
  /// it took the target's name. An errno value (the file still claimed) when a call failed
  /// otherwise.
  std::variant<PlaceTaken, int> TakePlaceOf(const std::string& target,
                                            const FileIdentity& replaced);
  /// Renames the claimed file over `targetPath` in one step and forgets it, with no ending
  /// signal between the two: 0, or the errno value of the rename (the file is then still
  /// claimed). The directory is not synced here.
  int RenameOnto(const std::string& targetPath);
  /// The same for a file made by CreateIn, renamed over the entry `targetName` of its
  /// directory.
  int RenameOntoEntry(const std::string& targetName);
  /// Removes the file when the name still leads to this program's own one, then forgets it;
  /// a removal that fails leaves the file, as a kill would.
  void Discard();
  const std::string& HostPath() const { return hostPath_; }
  /// True when the name still leads to this program's own file (a link is not followed).
  bool StillOurs() const;
  /// Removes the file when the name still leads to this pass's own one, then forgets it; a
  /// removal that fails raises a failure at `site`.
  void Remove(StopSite site);
  /// The file is not the pass's to remove any more (it took the user file's name, or another
  /// program took its name).
  void Forget();

 private:
  int Unlink() const;

  std::string hostPath_;
  const DataDirectory* dir_ = nullptr;  // where the file was made by CreateIn
  std::string name_;                    // its entry there
  FileIdentity identity_;
  bool claimed_ = false;
  int listed_ = -1;  // its place among the files a signal removes (own_files.h)
};

}  // namespace talmera
