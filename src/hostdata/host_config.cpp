/*
 * Start-up reads one fixed-size configuration record here and turns it into the user-file paths
 * kept in HostPaths. A failed open ends the work early: fatalError becomes 1, the error lines go
 * to the console, and paths keeps what it had. Otherwise the record is read, the file is closed,
 * and the derived names are moved into paths before the two handles are bound to them.
 */
#include "hostdata/host_config.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace talmera {

namespace {

struct ErrorLine {
  int colour;
  int column;
  int row;
  std::string_view text;
};

// Screen positions: no text window has been set yet.
constexpr std::array<ErrorLine, 2> OpenErrorLines = {{
    {12, 16, 12, "Error occured trying to open QUENDRIX.DAT file."},
    {15, 16, 13, "You MUST run this from your main BBS directory."},
}};

void ShowOpenError(Console& console) {
  console.ClearWindow();
  for (const ErrorLine& line : OpenErrorLines) {
    console.SetTextColour(line.colour);
    console.MoveCursor(line.column, line.row);
    console.WriteText(line.text);
    console.WriteLineEnd();
  }
  console.SetTextColour(7);
}

}  // namespace

void LoadHostConfig(Console& console, HostPaths& paths, uint8_t& fatalError) {
  fatalError = 0;
  RecordFile configFile;
  configFile.Bind(HostConfigName);
  if (!configFile.OpenExisting(HostConfigSize)) {
    fatalError = 1;
    ShowOpenError(console);
    return;
  }
  std::array<uint8_t, HostConfigSize> record{};
  configFile.ReadRecord(record, ReadHostConfigSite);
  configFile.Close(CloseHostConfigSite);

  DataPaths derived = DeriveDataPaths(record);
  paths.usersPath = std::move(derived.usersPath);
  paths.dataDir = std::move(derived.dataDir);
  paths.newUsersPath = std::move(derived.newUsersPath);
  // Bound from the members of paths, because the strings in derived have been moved from by now.
  paths.usersFile.Bind(paths.usersPath);
  paths.newUsersFile.Bind(paths.newUsersPath);
}

}  // namespace talmera
