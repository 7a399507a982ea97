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
inline constexpr const char* HostConfigName = "QUENDRIX.DAT";
/// The longest string the host's records and the derived names hold.
inline constexpr std::size_t PathCapacity = 255;
/// The backup's name in the data directory.
inline constexpr const char* BackupFileName = "USERS.DA!";
/// The journal's name in the data directory.
inline constexpr const char* JournalFileName = "USERS.JNL";

/// The names of one user file and of the files that belong to it: DOS names derived from the
/// configuration record's data path, or host paths beside a user file named directly.
struct DataPaths {
  std::string usersPath;     // dataPath + "users.dat", cut to 255 characters
  std::string dataDir;       // dataPath
  std::string newUsersPath;  // the work file: dataPath + "users.new", cut to 255 characters
  std::string backupPath;    // dataPath + "USERS.DA!"
  std::string journalPath;   // dataPath + "USERS.JNL"
};

/// The data path of a configuration record (its length byte, then that many code page 437
/// characters; a record that ends sooner gives what it holds) and the names formed from it by
/// plain concatenation. Nothing is validated.
DataPaths DeriveDataPaths(std::span<const uint8_t> configRecord);

/// The names that belong to the user file at the host path `userFileHostPath`, in its
/// directory: its extension replaced by NEW for the work file, the extension's last character
/// by ! for the backup, the extension replaced by JNL for the journal (NODE1.DAT: NODE1.NEW,
/// NODE1.DA!, NODE1.JNL); a name without an extension gets .NEW, .DA! and .JNL added. So
/// USERS.DAT keeps USERS.NEW, USERS.DA! and USERS.JNL.
DataPaths DataPathsBeside(const std::string& userFileHostPath);

/// The last component of a path (after its last slash or backslash): the name a message
/// shows a file by.
std::string FileNameOf(const std::string& path);

/// The backup's name.
inline const std::string& BackupPath(const DataPaths& paths) { return paths.backupPath; }

}  // namespace talmera
