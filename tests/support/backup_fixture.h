// For the tests of the backup and of the command processor: files read and written whole, shell
// scripts that stand in for the command processor, the paths start-up derives from a data path,
// and the backup screen run on the console model.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "model/data_paths.h"
#include "platform/process.h"
#include "screen_reader.h"
#include "screens/kit/prompts.h"
#include "screens/write/backup.h"
#include "terminal/console.h"

namespace talmera {

/// A file's bytes ("" when it is missing).
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Writes the file anew with these bytes.
inline void WriteAll(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

/// Writes a /bin/sh script of this body (the lines after "#!/bin/sh"), executable by its owner.
inline void WriteShellScript(const std::filesystem::path& path, std::string_view body) {
  WriteAll(path, "#!/bin/sh\n" + std::string(body));
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

/// The script line of a recording stand-in: writes its argument count and then each argument
/// in brackets, one a line, to `recordFile` (a shell word, expanded when the script runs).
inline std::string RecordArgumentsLine(std::string_view recordFile) {
  return "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } > " + std::string(recordFile) +
         "\n";
}

/// The paths that start-up derives from this data path (DataPaths holds file handles and is
/// not copied, so it is kept here and lent out).
struct DerivedPaths {
  explicit DerivedPaths(const std::string& dataPath) {
    paths.usersPath = dataPath + "users.dat";
    paths.dataDir = dataPath;
    paths.newUsersPath = dataPath + "users.new";
    paths.backupPath = dataPath + BackupFileName;
    paths.journalPath = dataPath + JournalFileName;
  }
  operator const DataPaths&() const { return paths; }
  DataPaths paths;
};

/// The console as the backup screen finds it: the main menu's window, white text.
inline void PrepareBackupConsole(Console& console) {
  PrepareMenuWindow(console);
  console.SetTextColour(WhiteColour);
}

/// Runs the backup of the user file in `dataPath` through `runner`; true when it returned
/// (`result` then holds its answer), false when it waited for a key the script lacks.
inline bool RunsBackup(Console& console, const std::string& dataPath, bool& result,
                       CommandRunner& runner) {
  const DerivedPaths derived(dataPath);
  return RunsToEnd([&] { result = BackupUserFile(console, derived, runner); });
}

/// RunsBackup through the real command processor.
inline bool RunsBackup(Console& console, const std::string& dataPath, bool& result) {
  const DerivedPaths derived(dataPath);
  return RunsToEnd([&] { result = BackupUserFile(console, derived); });
}

}  // namespace talmera
