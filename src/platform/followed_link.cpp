#include "platform/followed_link.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/file_io.h"
#include "platform/owner_names.h"

namespace talmera {

namespace {

/// A chain longer than this is refused, as the system refuses one with ELOOP.
constexpr int LinkLimit = 8;

/// The owner of the directory `dir`; nothing when it cannot be examined.
std::optional<uint32_t> OwnerOf(const DataDirectory& dir) {
  const auto status = dir.Status();
  if (const auto* entry = std::get_if<EntryStatus>(&status)) return entry->uid;
  return std::nullopt;
}

/// The host path of the directory that `path` names, links resolved; nothing when there is
/// none.
std::optional<std::string> ResolvedDirectory(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

}  // namespace

bool LinkMayBeFollowed(uint32_t linkOwner, uint32_t directoryOwner, uint32_t user) {
  return linkOwner == user || linkOwner == directoryOwner;
}

std::optional<LinkFacts> LinkAt(const DataDirectory& dir, const std::string& name) {
  const auto first = dir.StatusOf(name);
  const auto* firstEntry = std::get_if<EntryStatus>(&first);
  if (firstEntry == nullptr || !firstEntry->IsLink()) return std::nullopt;

  LinkFacts facts;
  /// The facts name the link `entry` of `in`, owned by `owner`.
  const auto naming = [&](const DataDirectory& in, const std::string& entry, uint32_t owner) {
    facts.link = in.PathOf(entry);
    facts.owner = owner;
    facts.ownerName = UserName(owner);
    facts.target = in.LinkText(entry).value_or("");
    return facts;
  };
  naming(dir, name, firstEntry->uid);
  const auto user = static_cast<uint32_t>(::geteuid());

  // Each link of the chain in turn, in the directory that holds it.
  const DataDirectory* at = &dir;
  DataDirectory next;
  std::string entryName = name;
  for (int links = 0; links <= LinkLimit; ++links) {
    const auto status = at->StatusOf(entryName);
    const auto* entry = std::get_if<EntryStatus>(&status);
    if (entry == nullptr || !entry->IsLink()) {
      // The end of the chain: a file that is no link, or nothing (a dangling link, which a
      // write then finds missing).
      facts.followed = true;
      facts.directory = at->HostPath();
      facts.name = entryName;
      return facts;
    }
    const std::string text = at->LinkText(entryName).value_or("");
    const auto directoryOwner = OwnerOf(*at);
    if (links == LinkLimit || text.empty() || !directoryOwner ||
        !LinkMayBeFollowed(entry->uid, *directoryOwner, user)) {
      return naming(*at, entryName, entry->uid);
    }
    const std::string target = text.front() == '/' ? text : at->PathOf(text);
    const std::string targetName = EntryNameOf(target);
    const auto targetDirectory = ResolvedDirectory(DirectoryOf(target));
    DataDirectory opened;
    // A link to a directory, or into one that is not there, leads to nothing a write could
    // use: it is not followed.
    if (targetName.empty() || targetName == "." || targetName == ".." || !targetDirectory ||
        opened.Open(*targetDirectory) != 0) {
      return naming(*at, entryName, entry->uid);
    }
    next = std::move(opened);
    at = &next;
    entryName = targetName;
  }
  return facts;
}

}  // namespace talmera
