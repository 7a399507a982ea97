/*
 * Ties a file on disk to this object, so that unfinished work does not leave it behind. A claim
 * records the path, device and inode and enters them in the list of own files; from there the file
 * is renamed onto its target, removed or merely forgotten. A removal first checks that the name
 * still leads to the recorded inode.
 */
#include "platform/work_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ending_signals.h"
#include "platform/file_replace.h"
#include "platform/own_files.h"

namespace talmera {

void WorkFile::Claim(const std::string& hostPath, const FileIdentity& identity) {
  // Gives up the entry of an earlier claim before listed_ is overwritten; the earlier file itself
  // stays on disk.
  Forget();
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
    // Saved first, because the unlink may set errno itself.
    const int error = errno;
    (void)::unlink(hostPath.c_str());
    return error;
  }
  Claim(hostPath, IdentityOfStat(st));
  return file;
}

int WorkFile::RenameOnto(const std::string& targetPath) {
  const EndingSignalsBlocked blocked;
  if (::rename(hostPath_.c_str(), targetPath.c_str()) != 0) return errno;
  Forget();
  return 0;
}

void WorkFile::Discard() {
  const EndingSignalsBlocked blocked;
  if (StillOurs()) (void)::unlink(hostPath_.c_str());
  Forget();
}

bool WorkFile::StillOurs() const { return claimed_ && NameLeadsTo(hostPath_, identity_); }

void WorkFile::Remove(StopSite site) {
  const EndingSignalsBlocked blocked;
  const bool ours = StillOurs();
  // Forgotten before the unlink, so that a raised failure leaves no claim for the destructor to
  // act on.
  Forget();
  // A name that is already gone (ENOENT) counts as removed.
  if (ours && ::unlink(hostPath_.c_str()) != 0 && errno != ENOENT) RaiseIoFailure(errno, site);
}

void WorkFile::Forget() {
  claimed_ = false;
  UnlistOwnFile(listed_);
  listed_ = -1;
}

// Left by a failure: the work is over and the file of no use.
WorkFile::~WorkFile() { Discard(); }

}  // namespace talmera
