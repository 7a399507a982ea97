// What kind of file system holds a file, as far as a write needs to know: whether it keeps
// extended attributes at all, and whether other writers of the file can be seen from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace talmera {

/// The file system under an open file, found with fstatfs.
struct FileSystemKind {
  uint64_t magic = 0;  // statfs's f_type
  /// FAT and exFAT keep no extended attributes: a listing they refuse means none.
  bool keepsNoAttributes = false;
};

/// The file system that holds the open file `fd` (a kind with nothing known of it when
/// fstatfs fails).
FileSystemKind FileSystemOf(int fd);

}  // namespace talmera
