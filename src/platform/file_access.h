// Who may use a file: a new file made in the place of another (the pass's work file, a backup)
// gets the other's owner and group where the system lets us give them, its extended
// attributes and ACLs, and its permission bits, so that it is never more open than its model.
#pragma once

#include "platform/file_status.h"
#include "platform/io_failure.h"

namespace talmera {

/// Gives the open new file `newFd` the access the open file `modelFd` has: as root the
/// model's owner and group; as anyone else the model's group (the system allows it to a
/// member of that group; otherwise the group stays the creator's, and the group's permission
/// bits and the set-group-ID bit are left off, so that the wrong group gains nothing); then
/// the model's extended attributes as /etc/xattr.conf says (what it marks skip, such as
/// security.evm, is neither copied nor taken away; every other attribute the new file got
/// from elsewhere is taken away) and its access ACL (one the new file got from a directory's
/// default ACL is replaced); then the permission bits. 0, or the errno value of the step that
/// failed; a file system without extended attributes is no failure when the model has none
/// to copy. OwnerAndGroupKept tells afterwards whether
/// owner and group match.
int CopyAccess(int modelFd, int newFd);

/// CopyAccess, a failure raised at `site`.
void CopyFileAccess(int modelFd, int newFd, StopSite site);

/// True when the two open files have the same owner and the same group (false when either
/// cannot be examined).
bool OwnerAndGroupKept(int modelFd, int newFd);

/// True when this process can give a file it makes the owner and group of `model`: as root,
/// or as its owner while the group is this process's own or one of its supplementary groups.
bool OwnerAndGroupKeepable(const FileStatus& model);

}  // namespace talmera
