#include "platform/current_directory.h"

#include <unistd.h>

#include <cerrno>

namespace talmera {

std::optional<int> EnterDirectory(const std::string& dir) {
  if (::chdir(dir.c_str()) == 0) return std::nullopt;
  return errno;
}

}  // namespace talmera
