/*
 * Creates work files, claims them by name and inode, and moves them over a target or removes them.
 * A claim lives both in this object and in the list kept through ListOwnFile, and Forget ends
 * both. The public steps that create, rename or remove a file hold EndingSignalsBlocked
 * throughout, so name and claim change together. Discard and Remove first compare the name with
 * the recorded identity, so a file found there with another identity is left alone.
 */
#include "platform/work_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/data_directory.h"
#include "platform/ending_signals.h"
#include "platform/file_replace.h"
#include "platform/own_files.h"

namespace talmera {

// An earlier claim is dropped first, without removing its file. The directory is reset to null
// here, so CreateIn has to set dir_ and name_ after this call.
void WorkFile::Claim(const std::string& hostPath, const FileIdentity& identity) {
  Forget();
  dir_ = nullptr;
  name_.clear();
  hostPath_ = hostPath;
  identity_ = identity;
  claimed_ = true;
  listed_ = ListOwnFile(hostPath, identity.device, identity.inode);
}

bool WorkFile::CreateAndClaim(RecordFile& file, std::size_t recordSize, StopSite site) {
  const EndingSignalsBlocked blocked;
  if (!file.CreateOrEmpty(recordSize)) return false;
  Claim(file.HostPath(), file.Identity(site));
  return true;
}

std::variant<Descriptor, int> WorkFile::CreateNew(const std::string& hostPath) {
  const EndingSignalsBlocked blocked;
  Descriptor file(
      ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.IsOpen()) return errno;
  struct stat st {};
  if (::fstat(file.Fd(), &st) != 0) {
    // Saved before unlink, which may overwrite errno.
    const int error = errno;
    (void)::unlink(hostPath.c_str());
    return error;
  }
  Claim(hostPath, IdentityOfStat(st));
  return file;
}

std::variant<Descriptor, int> WorkFile::CreateIn(const DataDirectory& dir,
                                                 const std::string& name) {
  const EndingSignalsBlocked blocked;
  auto made = dir.CreateNew(name);
  auto* file = std::get_if<Descriptor>(&made);
  if (file == nullptr) return made;
  struct stat st {};
  if (::fstat(file->Fd(), &st) != 0) {
    const int error = errno;
    (void)dir.Remove(name);
    return error;
  }
  Claim(dir.PathOf(name), IdentityOfStat(st));
  dir_ = &dir;
  name_ = name;
  return made;
}

std::variant<PlaceTaken, int> WorkFile::TakePlaceOf(const std::string& target,
                                                    const FileIdentity& replaced) {
  const EndingSignalsBlocked blocked;
  if (dir_ == nullptr || !claimed_) return EINVAL;
  if (auto failure = dir_->Exchange(name_, target)) {
    // Only an unsupported exchange falls back to a rename; any other error returns with the claim
    // kept.
    if (!failure->unsupported) return failure->error;
    if (const int error = dir_->Rename(name_, target); error != 0) return error;
    Forget();
    return dir_->NameLeadsTo(target, identity_) ? PlaceTaken::Renamed : PlaceTaken::OtherRenamed;
  }
  const bool oursInPlace = dir_->NameLeadsTo(target, identity_);
  const bool replacedAside = dir_->NameLeadsTo(name_, replaced);
  if (oursInPlace && replacedAside) {
    // After the exchange name_ leads to the replaced file, so the removal below deletes the old
    // target, not the new one.
    Forget();
    (void)dir_->Remove(name_);
    return PlaceTaken::Exchanged;
  }
  // Another program put a file under one of the two names just before: each name gets back
  // what it held.
  if (auto failure = dir_->Exchange(name_, target)) return failure->error;
  // With the names back, a work name that held a stranger's file leads to it again, so the claim
  // ends. Otherwise the work file is back under its own name and stays claimed.
  if (!oursInPlace) {
    Forget();
    return PlaceTaken::WorkReplaced;
  }
  return PlaceTaken::TargetReplaced;
}

int WorkFile::RenameOntoEntry(const std::string& targetName) {
  const EndingSignalsBlocked blocked;
  if (dir_ == nullptr) return EINVAL;
  if (const int error = dir_->Rename(name_, targetName); error != 0) return error;
  Forget();
  return 0;
}

int WorkFile::RenameOnto(const std::string& targetPath) {
  const EndingSignalsBlocked blocked;
  if (::rename(hostPath_.c_str(), targetPath.c_str()) != 0) return errno;
  Forget();
  return 0;
}

/// Removes the file's name: 0, or the errno value.
int WorkFile::Unlink() const {
  if (dir_ != nullptr) return dir_->Remove(name_);
  return ::unlink(hostPath_.c_str()) == 0 ? 0 : errno;
}

void WorkFile::Discard() {
  const EndingSignalsBlocked blocked;
  if (StillOurs()) (void)Unlink();
  Forget();
}

bool WorkFile::StillOurs() const {
  if (!claimed_) return false;
  if (dir_ != nullptr) return dir_->NameLeadsTo(name_, identity_);
  return NameLeadsTo(hostPath_, identity_);
}

void WorkFile::Remove(StopSite site) {
  const EndingSignalsBlocked blocked;
  const bool ours = StillOurs();
  // Forgotten before the removal, so a raised failure leaves no claim for the destructor to act
  // on. ENOENT counts as removed.
  Forget();
  if (!ours) return;
  if (const int error = Unlink(); error != 0 && error != ENOENT) RaiseIoFailure(error, site);
}

// Touches no file, and keeps the paths and the identity, which TakePlaceOf still uses afterwards.
void WorkFile::Forget() {
  claimed_ = false;
  UnlistOwnFile(listed_);
  listed_ = -1;
}

// Left by a failure: the work is over and the file of no use.
WorkFile::~WorkFile() { Discard(); }

}  // namespace talmera
