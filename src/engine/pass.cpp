#include "engine/pass.h"

#include <cerrno>

namespace talmera {

// The pass moves here from the screens' rewrite.
PassOutcome RunRewritePass(const DataPaths&, const CompiledChanges&, const RecordSelection&,
                           const PassProgress&) {
  PassOutcome outcome;
  outcome.status = PassStatus::IoFailed;
  outcome.ioError = ENOSYS;
  return outcome;
}

PassOutcome RestoreUserFile(const DataPaths&) {
  PassOutcome outcome;
  outcome.status = PassStatus::IoFailed;
  outcome.ioError = ENOSYS;
  return outcome;
}

}  // namespace talmera
