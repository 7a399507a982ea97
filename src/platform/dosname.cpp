// Interim realisation: separators only. Replaced by the full rules (drives, case).
#include "platform/dosname.h"

#include <sys/stat.h>

namespace talmera {

namespace {
std::optional<std::string> Plain(std::string_view dosName) {
  if (dosName.empty() || dosName.size() > DosNameLimit) return std::nullopt;
  std::string path(dosName);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}
}  // namespace

std::optional<std::string> FindHostPath(std::string_view dosName) {
  auto path = Plain(dosName);
  struct stat st {};
  if (!path || ::stat(path->c_str(), &st) != 0) return std::nullopt;
  return path;
}

std::optional<std::string> HostPathForCreate(std::string_view dosName) { return Plain(dosName); }

}  // namespace talmera
