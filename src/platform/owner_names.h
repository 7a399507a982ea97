// Who owns a file, in words.
#pragma once

#include <sys/types.h>

#include <string>

namespace talmera {

/// The user's name, or its number when the system knows no name for it.
std::string UserName(uid_t uid);
/// The group's name, or its number when the system knows no name for it.
std::string GroupName(gid_t gid);

}  // namespace talmera
