// Where a write works: the data directory, opened once and (for a write) locked, and the
// user file's own directory where a followed symbolic link leads elsewhere (locked too), with
// the entries there of the user file and of its own files, each DOS name realised once. The
// rewrite pass, the restore and the write in place all begin here.
#pragma once

#include <string>

#include "engine/pass.h"
#include "model/data_paths.h"
#include "platform/data_directory.h"

namespace talmera {

struct DataPlace {
  /// The user file's host path as its DOS name was realised, a followed link's own: the name
  /// the journal's entries and the messages give it.
  std::string usersHostPath;
  DataDirectory directory;
  DataDirectory linkedDirectory;
  /// The user file's entry and the work file's in the user file's directory (UsersDirectory),
  /// the backup's and the journal's in the data directory.
  std::string usersName;
  std::string workName;
  std::string backupName;
  std::string journalName;

  /// The directory that holds the user file itself.
  const DataDirectory& UsersDirectory() const {
    return linkedDirectory.IsOpen() ? linkedDirectory : directory;
  }
};

/// Whether a write takes the directories' locks and removes what a dead run left, or only
/// looks at what it would find (whether a write could go ahead now).
enum class Taking { Lock, LookOnly };

/// The place of the user file of `paths`, whose host path is `usersHostPath` (its DOS name's
/// one realisation): the data directory opened and locked (LookOnly: found unlocked), the
/// names found in it, a symbolic link named like the user file judged by the rule for links in
/// shared directories (refused: LinkRefused, with the link in the outcome; followed: resolved
/// once, its directory opened and locked too, the work file beside the file it leads to), and
/// what a dead run left removed. False, with the outcome filled in, when another run holds a
/// lock (Locked), a directory cannot be opened or locked (OpenFailed) or the link is refused.
/// A removal that fails raises an I/O failure.
bool PlaceReady(DataPlace& place, const DataPaths& paths, const std::string& usersHostPath,
                Taking taking, PassOutcome& outcome);

}  // namespace talmera
