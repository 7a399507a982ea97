// Interim: no backup is made and the pass goes on.
#include "update/backup.h"

namespace talmera {

bool BackupUserFile(Console&, const HostPaths&) { return true; }

}  // namespace talmera
