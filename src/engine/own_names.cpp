#include "engine/own_names.h"

#include <array>

#include "model/journal_segments.h"
#include "model/user_record.h"
#include "platform/ascii.h"
#include "platform/directory_files.h"

namespace talmera {

namespace {

struct OwnName {
  const char* role;
  std::string DataPaths::*path;
};

constexpr std::array<OwnName, 3> OwnNames = {{
    {"work file", &DataPaths::newUsersPath},
    {"backup", &DataPaths::backupPath},
    {"journal", &DataPaths::journalPath},
}};

/// The first of the file's own names that is the file itself.
std::optional<NameClash> SelfClash(const DataPaths& paths) {
  const std::string file = FileNameOf(paths.usersPath);
  for (const OwnName& own : OwnNames) {
    const std::string name = FileNameOf(paths.*own.path);
    if (SameIgnoringAsciiCase(name, file)) return NameClash{own.role, name, ""};
  }
  return std::nullopt;
}

}  // namespace

std::optional<NameClash> FindNameClash(const DataPaths& paths) {
  if (auto clash = SelfClash(paths)) return clash;
  const std::string file = FileNameOf(paths.usersPath);
  const std::string journal = FileNameOf(paths.journalPath);
  for (const DirectoryFile& other : RegularFilesIn(paths.dataDir)) {
    if (other.name == file || other.size % UserRecordSize != 0) continue;
    // A segment of this file's journal is its own, not another user file.
    if (JournalSegmentFirstId(journal, other.name)) continue;
    const DataPaths theirs = DataPathsBeside(paths.dataDir + other.name);
    // The file itself named like a segment of another user file's journal: that file's
    // writes would take it for one, and remove it once old.
    if (JournalSegmentFirstId(FileNameOf(theirs.journalPath), file)) {
      return NameClash{"name", file, other.name, true};
    }
    if (SelfClash(theirs)) continue;  // a work file, backup or journal: never a user file
    for (const OwnName& own : OwnNames) {
      const std::string ours = FileNameOf(paths.*own.path);
      for (const OwnName& their : OwnNames) {
        if (SameIgnoringAsciiCase(ours, FileNameOf(theirs.*their.path))) {
          return NameClash{own.role, ours, other.name};
        }
      }
    }
  }
  return std::nullopt;
}

std::string NameClashText(const NameClash& clash) {
  if (clash.segment) {
    return "its name is that of a segment of the journal of " + clash.otherFile +
           " beside it; rename it";
  }
  if (clash.otherFile.empty()) {
    return "its " + clash.role + " would be " + clash.name +
           ", the file itself; a user file may not be named like a work file, backup or journal";
  }
  return "its " + clash.role + " " + clash.name + " would also be the " + clash.role + " of " +
         clash.otherFile + " beside it; rename one of them";
}

}  // namespace talmera
