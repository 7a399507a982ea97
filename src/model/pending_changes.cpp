/*
 * Puts the shared selection and run flags back to neutral. The switch choices are reached through
 * the settings table, so a new row there is reset too.
 */
#include "model/pending_changes.h"

#include "model/settings.h"

namespace talmera {

void ResetPendingChanges(PendingChanges& pending, RunState& run) {
  pending.arSelected.fill(0);
  pending.acSelected.fill(0);
  pending.arMode = 0;
  pending.acMode = 0;
  for (const OnOffSetting& setting : OnOffSettings) pending.*setting.choice = 0;
  run.writeConfirmed = 0;
  run.includeSysop = 0;
  run.makeBackup = 0;
  run.quitRequested = 0;
  run.changesWritten = 1;
}

}  // namespace talmera
