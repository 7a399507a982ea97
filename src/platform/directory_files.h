// The regular files of a host directory, with their sizes: what stands beside a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talmera {

struct DirectoryFile {
  std::string name;  // the entry's name, as the directory holds it
  uint64_t size = 0;
};

/// The entries of the host directory `dirHostPath` that are regular files (a symbolic link
/// counts as what it leads to), in the directory's order; empty when it cannot be read.
std::vector<DirectoryFile> RegularFilesIn(const std::string& dirHostPath);

}  // namespace talmera
