// Who owns a file, in words, and whether this process could give a new file the same owner
// and group.
#pragma once

#include <sys/types.h>

#include <string>

namespace talmera {

/// The user's name, or its number when the system knows no name for it.
std::string UserName(uid_t uid);
/// The group's name, or its number when the system knows no name for it.
std::string GroupName(gid_t gid);

/// Whether this process could make a new file owned by `uid` and group `gid`: as root, or as
/// that owner when it is a member of that group. A forecast; the file made tells for sure.
bool CouldGiveOwnerAndGroup(uid_t uid, gid_t gid);

}  // namespace talmera
