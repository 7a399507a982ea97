// The host's configuration record QUENDRIX.DAT and the names of the user files derived from
// its data path: plain values, formed once and copied wherever they are needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace talmera {

inline constexpr std::size_t HostConfigSize = 7031;
/// The configuration file's DOS name: no directory, so it is looked for in the current one.
inline constexpr const char* HostConfigName = "quendrix.dat";
/// The longest string the host's records and the derived names hold.
inline constexpr std::size_t PathCapacity = 255;
/// The backup's name in the data directory.
inline constexpr const char* BackupFileName = "USERS.DA!";

/// The DOS names derived from the configuration record's data path.
struct DataPaths {
  std::string usersPath;     // dataPath + "users.dat", cut to 255 characters
  std::string dataDir;       // dataPath
  std::string newUsersPath;  // dataPath + "users.new", cut to 255 characters
};

/// The data path of a configuration record (its length byte, then that many code page 437
/// characters; a record that ends sooner gives what it holds) and the names formed from it by
/// plain concatenation. Nothing is validated.
DataPaths DeriveDataPaths(std::span<const uint8_t> configRecord);

/// The backup's DOS name: the data path and USERS.DA!.
inline std::string BackupPath(const DataPaths& paths) { return paths.dataDir + BackupFileName; }

}  // namespace talmera
