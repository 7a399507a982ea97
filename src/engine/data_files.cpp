#include "engine/data_files.h"

#include "platform/current_directory.h"
#include "platform/dosname.h"
#include "platform/file_kind.h"
#include "platform/file_status.h"

namespace talmera {

std::string ShownPath(const std::string& dosName) {
  if (auto path = FindHostPath(dosName)) return *path;
  return ShownPathForCreate(dosName);
}

std::string ShownPathForCreate(const std::string& dosName) {
  return HostPathForCreate(dosName).value_or(dosName);
}

std::string AsNamedOnDisk(const std::string& path) { return FindHostPath(path).value_or(path); }

bool UsableAsUserFileName(const std::string& hostPath) { return IsRealisableDosName(hostPath); }

std::optional<int> EnterBbsDirectory(const std::string& dir) { return EnterDirectory(dir); }

bool FreeOrRegular(const std::string& dosName) { return DosNameFreeOrRegular(dosName); }

std::optional<int64_t> ModifiedNsOf(const std::string& dosName) {
  const auto status = StatusOfPath(ShownPath(dosName));
  if (const auto* file = std::get_if<FileStatus>(&status)) return file->modifiedNs;
  return std::nullopt;
}

}  // namespace talmera
