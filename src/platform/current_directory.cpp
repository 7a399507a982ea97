/*
 * Changes the process-wide current directory and builds paths from it.
 */
#include "platform/current_directory.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace talmera {

std::optional<int> EnterDirectory(const std::string& dir) {
  if (::chdir(dir.c_str()) == 0) return std::nullopt;
  return errno;
}

std::string InCurrentDirectory(const std::string& name) {
  std::vector<char> buffer(4096);
  // Without a directory, or with one too long for the buffer, the bare name is returned.
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return name;
  std::string dir(buffer.data());
  // The root directory already ends in a slash.
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + name;
}

}  // namespace talmera
