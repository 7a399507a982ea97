#include "platform/work_file.h"

#include <unistd.h>

#include <cerrno>

#include "platform/ending_signals.h"
#include "platform/file_replace.h"
#include "platform/own_files.h"

namespace talmera {

void WorkFile::Claim(const std::string& hostPath, const FileIdentity& identity) {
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

bool WorkFile::StillOurs() const { return claimed_ && NameLeadsTo(hostPath_, identity_); }

void WorkFile::Remove(StopSite site) {
  const EndingSignalsBlocked blocked;
  const bool ours = StillOurs();
  Forget();
  if (ours && ::unlink(hostPath_.c_str()) != 0 && errno != ENOENT) RaiseIoFailure(errno, site);
}

void WorkFile::Forget() {
  claimed_ = false;
  UnlistOwnFile(listed_);
  listed_ = -1;
}

WorkFile::~WorkFile() {
  // Left by a failure: the pass is over and the file of no use. A removal that fails leaves
  // it, as a kill would.
  if (StillOurs()) (void)::unlink(hostPath_.c_str());
  Forget();
}

}  // namespace talmera
