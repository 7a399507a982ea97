// A file system of its own for a test: made in an image file by a mkfs command and mounted
// through a loop device over a directory, for as long as it lives (root and the tools only).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace talmera {

class LoopDisk {
 public:
  /// Makes an image of `size` (as truncate takes it: "320M") at `image`, runs `make` (a mkfs
  /// command given the image's path as its last word) and mounts it over `where`. Not
  /// Mounted() when any of it fails here.
  LoopDisk(const std::string& image, const std::string& where, const std::string& size,
           const std::string& make)
      : where_(where) {
    if (::geteuid() != 0) return;
    std::filesystem::create_directories(where);
    const std::string command = "truncate -s " + size + " '" + image + "' && " + make + " '" +
                                image + "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" +
                                where + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~LoopDisk() {
    if (mounted_ && std::system(("umount '" + where_ + "'").c_str()) != 0) {
      // Left mounted: the scratch directory's removal then fails loudly enough.
    }
  }
  LoopDisk(const LoopDisk&) = delete;
  LoopDisk& operator=(const LoopDisk&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Where() const { return where_; }

 private:
  std::string where_;
  bool mounted_ = false;
};

}  // namespace talmera
