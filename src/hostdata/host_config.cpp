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

std::string Capped(std::string text) {
  if (text.size() > PathCapacity) text.resize(PathCapacity);
  return text;
}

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

DataPaths DeriveDataPaths(std::span<const uint8_t> configRecord) {
  std::string dataPath;
  if (!configRecord.empty()) {
    const std::size_t length = std::min<std::size_t>(configRecord[0], configRecord.size() - 1);
    dataPath.assign(configRecord.begin() + 1,
                    configRecord.begin() + 1 + static_cast<std::ptrdiff_t>(length));
  }
  return DataPaths{Capped(dataPath + "users.dat"), dataPath, Capped(dataPath + "users.new")};
}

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
  paths.usersFile.Bind(paths.usersPath);
  paths.newUsersFile.Bind(paths.newUsersPath);
}

}  // namespace talmera
