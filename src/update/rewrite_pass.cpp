// Interim: the command returns at once.
#include "update/rewrite_pass.h"

namespace talmera {

void RewriteUserFile(Console&, RunState&, PendingChanges, HostPaths&) {}

}  // namespace talmera
