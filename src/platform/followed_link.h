// Which symbolic links a writing run follows in a directory that others can write: the rule
// the kernel applies to links in shared sticky directories (protected_symlinks). A link is
// followed only when it belongs to the user running the program or to the owner of the
// directory it lies in; so one planted by another user of the directory (a BBS door) never
// sends a write to a file of its choosing. A chain of links is followed only when every link
// in it may be, and it is resolved once: what it leads to is then reached without links.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/data_directory.h"

namespace talmera {

/// A symbolic link where a file was expected, and what the rule makes of it.
struct LinkFacts {
  std::string link;       // the link's host path: the first of the chain, or the one refused
  uint32_t owner = 0;     // that link's owner
  std::string ownerName;  // the owner's name (its number when it has none), as the system has it
  std::string target;     // what that link holds, as it holds it
  bool followed = false;
  /// Where a followed chain ends: the directory (its host path, links resolved) and the
  /// name in it of the file that is no link. Empty when the link is refused.
  std::string directory;
  std::string name;
};

/// Whether a link owned by `linkOwner` in a directory owned by `directoryOwner` is followed
/// by a process whose effective user is `user`.
bool LinkMayBeFollowed(uint32_t linkOwner, uint32_t directoryOwner, uint32_t user);

/// The entry `name` of `dir` when it is a symbolic link: the link, and whether the rule
/// follows it (for this process's effective user) and every link after it, up to a file that
/// is no link (at most 8 links). Nothing when the entry is no link (or is not there).
std::optional<LinkFacts> LinkAt(const DataDirectory& dir, const std::string& name);

}  // namespace talmera
