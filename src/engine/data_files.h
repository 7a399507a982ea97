// The data files as the command line finds and names them: the host path of a DOS name (the
// existing file's, or where it would be made), the BBS directory entered for --bbs, a user
// file named directly, and what stands where a backup is to be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace talmera {

/// The host path of a DOS name for messages: the existing file's, or the one it would be
/// created under, or the DOS name itself.
std::string ShownPath(const std::string& dosName);

/// Where a file of this DOS name would be made, for messages (where it was looked for, and
/// what led there, when its directory is missing).
std::string ShownPathForCreate(const std::string& dosName);

/// The host path of a file of this DOS name that is to be read, for messages: the existing
/// file's, or where it was looked for (a host path as it was given), and what led there.
std::string ShownPathForRead(const std::string& dosName);

/// The absolute host path `path` as the disk names it, whatever case it was given in (itself
/// when nothing of that name is found).
std::string AsNamedOnDisk(const std::string& path);

/// True when `hostPath` can stand as a DOS name: it holds no control characters.
bool UsableAsUserFileName(const std::string& hostPath);

/// Makes `dir` the current directory (--bbs DIR): the errno value when it cannot be entered.
std::optional<int> EnterBbsDirectory(const std::string& dir);

/// True when nothing has this DOS name, or a regular file of its own has it: not a
/// symbolic link, a directory or anything else.
bool FreeOrRegular(const std::string& dosName);

}  // namespace talmera
