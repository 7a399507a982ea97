// What kind of file system holds a file, as far as a write needs to know: whether it keeps
// extended attributes at all, and whether other writers of the file can be seen from here.
// A FUSE view, an overlay, a network file system or 9p reaches files that other programs
// write through another path or on another machine: neither a lease nor /proc sees them.
#pragma once

#include <cstdint>
#include <string>

namespace talmera {

/// The file system under an open file, found with one fstatfs.
struct FileSystemKind {
  uint64_t magic = 0;  // statfs's f_type
  /// FAT and exFAT keep no extended attributes: a listing they refuse means none.
  bool keepsNoAttributes = false;
  /// Writers through other paths (under a view) or on other machines cannot be seen.
  bool hidesWriters = false;
};

/// The file system that holds the open file `fd` (a kind with nothing known of it when
/// fstatfs fails).
FileSystemKind FileSystemOf(int fd);

/// The mount that holds the open file `fd`, in words, from /proc/self/mountinfo (the line of
/// the mount statx names, not a guess from the device number): "fuse, a view of /srv/bbs",
/// "overlay, a view of /lower with changes in /upper", "nfs4, from server:/export", "ext4 on
/// /dev/sda1". Its type alone when the source says nothing; "" when the mount cannot be found.
std::string FileSystemName(int fd);

}  // namespace talmera
