/*
 * Turns DOS names into host paths for messages, falling back step by step to descriptive text, and
 * passes the other questions straight to the platform layer.
 */
#include "engine/data_files.h"

#include "platform/current_directory.h"
#include "platform/dosname.h"
#include "platform/file_kind.h"

namespace talmera {

std::string ShownPath(const std::string& dosName) {
  if (auto path = FindHostPath(dosName)) return *path;
  return ShownPathForCreate(dosName);
}

std::string ShownPathForCreate(const std::string& dosName) {
  if (auto path = HostPathForCreate(dosName)) return *path;
  return LookedForText(dosName);
}

std::string ShownPathForRead(const std::string& dosName) {
  if (auto path = FindHostPath(dosName)) return *path;
  // Skips the creation path that ShownPath would try, since a file to be read is not about to be
  // made.
  return LookedForText(dosName);
}

std::string AsNamedOnDisk(const std::string& path) { return FindHostPath(path).value_or(path); }

bool UsableAsUserFileName(const std::string& hostPath) { return IsRealisableDosName(hostPath); }

std::optional<int> EnterBbsDirectory(const std::string& dir) { return EnterDirectory(dir); }

bool FreeOrRegular(const std::string& dosName) { return DosNameFreeOrRegular(dosName); }

}  // namespace talmera
