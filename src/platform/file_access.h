// Who may use a file: a new file made in the place of another (the pass's work file, a backup)
// gets the other's owner and group where the system lets us give them, its extended
// attributes and ACLs, and its permission bits, so that it is never more open than its model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_status.h"

namespace talmera {

/// A part of a file's access that a new file could not be given because the file system
/// cannot keep it: a call refused with ENOSYS, EOPNOTSUPP, EPERM or EACCES where the new file
/// did not have the part already, a call that seemed to work but left the file otherwise, or
/// the model's attributes, which the file system cannot list (unknown, so not known to be none).
struct AccessShortfall {
  enum class Part { Owner, Group, Attributes, Acl, Mode };
  enum class Why { Refused, Ignored, Unlisted };
  Part part = Part::Mode;
  Why why = Why::Refused;
  uint32_t uid = 0;   // the model's owner
  uint32_t gid = 0;   // the model's group
  uint32_t mode = 0;  // the model's permission bits (as far as the new file was to get them)
};

/// What came of giving a new file its model's access: an I/O failure of a step (its errno
/// value), or the part the file system could not keep, or neither.
struct AccessCopy {
  int error = 0;
  std::optional<AccessShortfall> shortfall;
  bool Kept() const { return error == 0 && !shortfall; }
};

/// Gives the open new file `newFd` the access the open file `modelFd` has: as root the
/// model's owner and group; as anyone else the model's group (the system allows it to a
/// member of that group; otherwise the group stays the creator's, and the group's permission
/// bits and the set-group-ID bit are left off, so that the wrong group gains nothing); then
/// the model's extended attributes as /etc/xattr.conf says (what it marks skip, such as
/// security.evm, is neither copied nor taken away; every other attribute the new file got
/// from elsewhere is taken away) and its access ACL (one the new file got from a directory's
/// default ACL is replaced); then the permission bits. Each part is read back from the new
/// file once given, so a file system that ignores a call is found; where it refuses one, the
/// new file may have the part already, which is no shortfall. A file system that keeps no
/// attributes at all (FAT, exFAT) has none to copy. OwnerAndGroupKept tells afterwards
/// whether owner and group match, which a process that may not give them leaves unmatched
/// without a shortfall.
AccessCopy CopyAccess(int modelFd, int newFd);

/// "USERS.NEW could not be given USERS.DAT's mode 0644; this filesystem ignores it": the
/// shortfall in words, the two files named as given.
std::string AccessShortfallText(const AccessShortfall& shortfall, std::string_view newName,
                                std::string_view modelName);

/// True when the two open files have the same owner and the same group (false when either
/// cannot be examined).
bool OwnerAndGroupKept(int modelFd, int newFd);

/// Why this process cannot give a file it makes the owner and group of `model`: None when it
/// can (as root, or as its owner while the group is this process's own or one of its
/// supplementary groups); NotOwner when it neither is root nor owns it; NotInGroup when it owns
/// it but is not a member of its group.
enum class OwnerAndGroupBar { None, NotOwner, NotInGroup };
OwnerAndGroupBar OwnerAndGroupBarFor(const FileStatus& model);

/// True when this process can give a file it makes the owner and group of `model`.
bool OwnerAndGroupKeepable(const FileStatus& model);

}  // namespace talmera
