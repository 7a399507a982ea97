// DOS file names (C:\BBS\DATA\USERS.DAT) realised as paths on this host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talmera {

/// DOS keeps at most this many characters of a file name; a longer name is not cut.
inline constexpr std::size_t DosNameLimit = 79;

/// The host path of an existing file or directory that the DOS name denotes, or nothing when
/// it denotes none.
std::optional<std::string> FindHostPath(std::string_view dosName);

/// The host path under which a file of this DOS name is to be created: the existing file's
/// path when there is one, otherwise its directory's host path and the last component in
/// capitals. Nothing when the directory does not exist or the name cannot be realised.
std::optional<std::string> HostPathForCreate(std::string_view dosName);

}  // namespace talmera
