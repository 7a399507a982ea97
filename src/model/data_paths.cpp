/*
 * Forms the names of a user file and its companions from one of two sources. DeriveDataPaths adds
 * fixed names straight to the record's data path, so that path must end in its own separator;
 * DataPathsBeside splits a given path into directory, stem and extension and swaps the extension.
 */
#include "model/data_paths.h"

#include <algorithm>

namespace talmera {

namespace {
std::string Capped(std::string text) {
  if (text.size() > PathCapacity) text.resize(PathCapacity);
  return text;
}
}  // namespace

DataPaths DeriveDataPaths(std::span<const uint8_t> configRecord) {
  std::string dataPath;
  if (!configRecord.empty()) {
    // The length byte may claim more than the record holds: in a record of 5 bytes, a length of
    // 200 gives 4 characters.
    const std::size_t length = std::min<std::size_t>(configRecord[0], configRecord.size() - 1);
    dataPath.assign(configRecord.begin() + 1,
                    configRecord.begin() + 1 + static_cast<std::ptrdiff_t>(length));
  }
  return DataPaths{Capped(dataPath + "users.dat"), dataPath, Capped(dataPath + "users.new"),
                   dataPath + BackupFileName, dataPath + JournalFileName};
}

DataPaths DataPathsBeside(const std::string& userFileHostPath) {
  const std::size_t slash = userFileHostPath.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : userFileHostPath.substr(0, slash + 1);
  const std::string name = userFileHostPath.substr(dir.size());
  // A leading dot starts a hidden name, not an extension.
  const std::size_t dot = name.find_last_of('.');
  const bool hasDot = dot != std::string::npos && dot != 0;
  const std::string stem = hasDot ? name.substr(0, dot) : name;
  const std::string extension = hasDot ? name.substr(dot + 1) : "";
  // A one-character extension becomes just "!", and a name that ends in a dot is treated like one
  // without an extension.
  const std::string backupExtension =
      extension.empty() ? "DA!" : extension.substr(0, extension.size() - 1) + "!";
  return DataPaths{userFileHostPath, dir, dir + stem + ".NEW", dir + stem + "." + backupExtension,
                   dir + stem + ".JNL"};
}

std::string FileNameOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace talmera
