// The host's configuration file QUENDRIX.DAT and the data paths derived from it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/console.h"
#include "model/data_paths.h"
#include "platform/dosfile.h"

namespace talmera {

/// Stop sites of the host data: segment 0002.
inline constexpr StopSite ReadHostConfigSite{0x0002, 0x0001};   // reading QUENDRIX.DAT
inline constexpr StopSite CloseHostConfigSite{0x0002, 0x0002};  // closing QUENDRIX.DAT

/// The paths of the user files, derived once at start-up, and their bound handles.
struct HostPaths {
  std::string usersPath;     // dataPath + "users.dat", at most 255 characters
  std::string dataDir;       // dataPath
  std::string newUsersPath;  // dataPath + "users.new", at most 255 characters
  RecordFile usersFile;
  RecordFile newUsersFile;
};

/// Reads QUENDRIX.DAT from the current directory and derives the paths, binding (not opening)
/// the two user-file handles. When the file cannot be opened with read and write access,
/// writes the two error lines on the whole screen and sets fatalError, leaving the paths
/// alone; a file shorter than one record ends the program through the I/O failure stop (100).
void LoadHostConfig(Console& console, HostPaths& paths, uint8_t& fatalError);

}  // namespace talmera
