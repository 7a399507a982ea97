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
    const std::size_t length = std::min<std::size_t>(configRecord[0], configRecord.size() - 1);
    dataPath.assign(configRecord.begin() + 1,
                    configRecord.begin() + 1 + static_cast<std::ptrdiff_t>(length));
  }
  return DataPaths{Capped(dataPath + "users.dat"), dataPath, Capped(dataPath + "users.new")};
}

}  // namespace talmera
