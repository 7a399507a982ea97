/*
 * Sets the pending choices and the run's flags back to a state with nothing chosen.
 */
#include "control/pending_changes.h"

namespace talmera {

void ResetPendingChanges(PendingChanges& pending, RunState& run) {
  pending.arSelected.fill(0);
  pending.acSelected.fill(0);
  pending.arMode = 0;
  pending.acMode = 0;
  pending.clearScreen = 0;
  pending.fullScreenEditor = 0;
  pending.hotKeys = 0;
  pending.mailbox = 0;
  pending.screenPause = 0;
  run.writeConfirmed = 0;
  run.includeSysop = 0;
  run.makeBackup = 0;
  run.quitRequested = 0;
  // 1 although nothing was written: ConfirmExit then quits without its warning.
  run.changesWritten = 1;
}

}  // namespace talmera
