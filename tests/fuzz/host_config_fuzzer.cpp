// Path derivation from random configuration records: the data path is the length byte's
// count of bytes (or what the record holds), unchanged; the user file names are it and
// "users.dat" / "users.new", cut to 255 characters; the same record always gives the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "model/data_paths.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "path derivation property broken: %s\n", what);
  std::abort();
}

std::string Cut(std::string text) { return text.size() > 255 ? text.substr(0, 255) : text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> record(data, size);
  const talmera::DataPaths paths = talmera::DeriveDataPaths(record);

  std::string dataPath;
  if (size > 0)
    dataPath.assign(reinterpret_cast<const char*>(data) + 1,
                    std::min<std::size_t>(data[0], size - 1));
  Require(paths.dataDir == dataPath, "the data directory is the data path, byte for byte");
  Require(paths.usersPath == Cut(dataPath + "users.dat"), "usersPath is dataPath + users.dat");
  Require(paths.newUsersPath == Cut(dataPath + "users.new"),
          "newUsersPath is dataPath + users.new");
  Require(paths.usersPath.size() <= talmera::PathCapacity &&
              paths.newUsersPath.size() <= talmera::PathCapacity,
          "the names fit their strings");

  // A full-size record with the same first field gives the same names: the bytes behind
  // the string are not used.
  std::string padded(talmera::HostConfigSize, '\xA5');
  padded.replace(0, std::min(size, padded.size()), reinterpret_cast<const char*>(data),
                 std::min(size, padded.size()));
  if (size > 0 && size > data[0]) {
    const talmera::DataPaths full = talmera::DeriveDataPaths(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(padded.data()), padded.size()));
    Require(full.usersPath == paths.usersPath && full.dataDir == paths.dataDir,
            "the bytes behind the data path change nothing");
  }
  return 0;
}
