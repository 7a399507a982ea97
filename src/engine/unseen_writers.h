// Where other writers of USERS.DAT cannot be seen: on a FUSE view, an overlay, a network file
// system or 9p, a program that writes the file through another path or on another machine
// holds no lease here and shows in no /proc of ours. A write there goes ahead, with a warning,
// and compares the content at the end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/data_paths.h"

namespace talmera {

/// What cannot be seen there, as the warnings and `status` say it.
inline constexpr std::string_view UnseenWritersText =
    "writers through other paths or on other machines cannot be seen";

/// The file system that holds USERS.DAT, as `status` shows it: in words ("ext4 on /dev/sda1",
/// "fuse, a view of /srv/bbs"; "" when its mount cannot be found), and whether the other
/// writers of the file can be seen there.
struct UserFileSystem {
  std::string name;
  bool writersVisible = true;
};

/// The file system of the user file at `hostPath`; nullopt when it cannot be opened.
std::optional<UserFileSystem> FileSystemOfUserFile(const std::string& hostPath);

/// The file system of USERS.DAT in words ("fuse, a view of /srv/bbs"), where its other
/// writers cannot be seen; nullopt where they can, or where USERS.DAT cannot be opened (the
/// write then says why).
std::optional<std::string> WritersUnseenOn(const DataPaths& paths);

}  // namespace talmera
