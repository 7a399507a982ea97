#include "platform/file_kind.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/dosname.h"

namespace talmera {

bool DosNameFreeOrRegular(std::string_view dosName) {
  const auto hostPath = HostPathForCreate(dosName);
  if (!hostPath) return true;  // its directory is missing: nothing can stand there
  struct stat st {};
  if (::lstat(hostPath->c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

}  // namespace talmera
