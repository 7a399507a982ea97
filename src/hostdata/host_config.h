// The host's configuration file QUENDRIX.DAT and the data paths derived from it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/dosfile.h"

namespace talmera {

inline constexpr std::size_t HostConfigSize = 7031;

/// The paths of the user files, derived once at start-up, and their bound handles.
struct HostPaths {
  std::string usersPath;     // dataPath + "users.dat", at most 255 characters
  std::string dataDir;       // dataPath
  std::string newUsersPath;  // dataPath + "users.new", at most 255 characters
  RecordFile usersFile;
  RecordFile newUsersFile;
};

/// Reads QUENDRIX.DAT from the current directory and derives the paths. When the file cannot
/// be opened, writes the two error lines and sets fatalError; a short file ends the program
/// through the I/O failure stop.
void LoadHostConfig(Console& console, HostPaths& paths, uint8_t& fatalError);

}  // namespace talmera
