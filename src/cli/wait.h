// --wait SECONDS: a write that finds USERS.DAT in another's hands (another Talmera at work in
// its directory, a lock on it, a program with it open for writing, or one that opened it
// during the pass) waits and tries again, a fresh pass each time, until it goes ahead or the
// time is up.
#pragma once

#include <functional>

#include "engine/pass.h"

namespace talmera::cli {

/// Whether a pass that ended so may be tried again: nothing was changed and USERS.DAT was in
/// another's hands.
bool WorthWaitingFor(const PassOutcome& outcome);

/// Runs `pass` and then again, every fraction of a second, while its outcome is worth waiting
/// for and `seconds` have not passed: the last outcome. On a terminal, standard error says
/// once what it waits for (naming the user file of `paths`); nothing is said otherwise.
PassOutcome PassWithWaiting(int seconds, const DataPaths& paths,
                            const std::function<PassOutcome()>& pass);

}  // namespace talmera::cli
