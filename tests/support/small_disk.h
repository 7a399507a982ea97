// A small disk for the tests of a full one: a tmpfs of a given size mounted over a directory.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace talmera {

/// A small tmpfs mounted over a directory for as long as it lives (root only).
class SmallDisk {
 public:
  SmallDisk(const std::string& where, const char* size) : where_(where) {
    const std::string options = std::string("size=") + size;
    mounted_ =
        ::geteuid() == 0 && ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string where_;
  bool mounted_ = false;
};

}  // namespace talmera
