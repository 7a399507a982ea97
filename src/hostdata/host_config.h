// The host's configuration file QUENDRIX.DAT and the data paths derived from it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/console.h"
#include "platform/dosfile.h"

namespace talmera {

inline constexpr std::size_t HostConfigSize = 7031;
/// The configuration file's DOS name: no directory, so it is looked for in the current one.
inline constexpr const char* HostConfigName = "quendrix.dat";
/// The longest string the host's records and the derived names hold.
inline constexpr std::size_t PathCapacity = 255;

/// Stop sites of the host data: segment 0002.
inline constexpr StopSite ReadHostConfigSite{0x0002, 0x0001};   // reading QUENDRIX.DAT
inline constexpr StopSite CloseHostConfigSite{0x0002, 0x0002};  // closing QUENDRIX.DAT

/// The names derived from the configuration record's data path.
struct DataPaths {
  std::string usersPath;     // dataPath + "users.dat", cut to 255 characters
  std::string dataDir;       // dataPath
  std::string newUsersPath;  // dataPath + "users.new", cut to 255 characters
};

/// The paths of the user files, derived once at start-up, and their bound handles.
struct HostPaths {
  std::string usersPath;     // dataPath + "users.dat", at most 255 characters
  std::string dataDir;       // dataPath
  std::string newUsersPath;  // dataPath + "users.new", at most 255 characters
  RecordFile usersFile;
  RecordFile newUsersFile;
};

/// The data path of a configuration record (its length byte, then that many code page 437
/// characters; a record that ends sooner gives what it holds) and the names formed from it by
/// plain concatenation. Nothing is validated.
DataPaths DeriveDataPaths(std::span<const uint8_t> configRecord);

/// Reads QUENDRIX.DAT from the current directory and derives the paths, binding (not opening)
/// the two user-file handles. When the file cannot be opened with read and write access,
/// writes the two error lines on the whole screen and sets fatalError, leaving the paths
/// alone; a file shorter than one record ends the program through the I/O failure stop (100).
void LoadHostConfig(Console& console, HostPaths& paths, uint8_t& fatalError);

}  // namespace talmera
