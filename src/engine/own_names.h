// The files that belong to one user file (its work file, backup and journal) are its alone:
// none is the user file itself, and no other user file beside it derives the same name, so
// that two user files of one directory never share a work file or a backup.
#pragma once

#include <optional>
#include <string>

#include "model/data_paths.h"

namespace talmera {

/// A name of the user file's own that is not its own alone.
struct NameClash {
  std::string role;       // "work file", "backup" or "journal"
  std::string name;       // that name, as derived ("A.NEW")
  std::string otherFile;  // the other user file that derives it too; "" when it is the file itself
  bool segment = false;   // the file's own name is a segment of the other's journal
};

/// The first clash of the names in `paths` (as DataPathsBeside forms them), or nothing. The
/// other files looked at are those of the user file's directory that could be user files: a
/// regular file of a whole number of records, no name of its own clashing with itself. Names
/// are compared ignoring ASCII case, as a name is realised. The journal's segments
/// (USERS.JNL.1001) count among its names: a file named like a segment of another user
/// file's journal clashes with that file.
std::optional<NameClash> FindNameClash(const DataPaths& paths);

/// The clash as the end of a message about the user file: "its work file A.NEW would also be
/// the work file of A.USR beside it; rename one of them".
std::string NameClashText(const NameClash& clash);

}  // namespace talmera
