// Interim: behaves as if QUENDRIX.DAT named DATA\ as the data directory.
#include "hostdata/host_config.h"

namespace talmera {

void LoadHostConfig(Console&, HostPaths& paths, uint8_t& fatalError) {
  fatalError = 0;
  paths.dataDir = "DATA\\";
  paths.usersPath = paths.dataDir + "users.dat";
  paths.newUsersPath = paths.dataDir + "users.new";
  paths.usersFile.Bind(paths.usersPath);
  paths.newUsersFile.Bind(paths.newUsersPath);
}

}  // namespace talmera
