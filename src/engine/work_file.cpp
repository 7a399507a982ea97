/*
 * Ties a work file's path to the identity of the file made there, so that a removal, asked for or
 * at a stop, takes the name only while it still leads to that file.
 */
#include "engine/work_file.h"

#include <unistd.h>

#include <cerrno>

#include "engine/file_replace.h"

namespace talmera {

void WorkFile::Claim(const std::string& hostPath, const FileIdentity& identity) {
  Forget();
  hostPath_ = hostPath;
  identity_ = identity;
  claimed_ = true;
  AddStopWorkCleanup(&WorkFile::RemoveAtStop, this);
}

bool WorkFile::StillOurs() const { return claimed_ && NameLeadsTo(hostPath_, identity_); }

void WorkFile::Remove(StopSite site) {
  // Must come before Forget, which clears claimed_ and would make this false.
  const bool ours = StillOurs();
  Forget();
  if (ours && ::unlink(hostPath_.c_str()) != 0 && errno != ENOENT) IoFailureStop(errno, site);
}

void WorkFile::Forget() {
  if (!claimed_) return;
  // The registration holds a bare pointer to this object.
  RemoveStopWorkCleanup(&WorkFile::RemoveAtStop, this);
  claimed_ = false;
}

void WorkFile::RemoveAtStop(void* self) {
  auto* work = static_cast<WorkFile*>(self);
  // The program ends right after: a removal that fails leaves the file, as a kill would.
  if (work->StillOurs()) (void)::unlink(work->hostPath_.c_str());
  work->claimed_ = false;
}

}  // namespace talmera
