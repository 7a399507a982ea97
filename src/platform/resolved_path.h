// A host path as a record keeps it: absolute, its directory resolved (no ".", "..", or link
// on the way), so that one file has one name however the path was spelt; and the identity of
// the directory a file lies in, which a replace of the file does not change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace talmera {

/// `hostPath` with its directory resolved by the system and the file's own name kept as it
/// is; the path as given when its directory cannot be resolved.
std::string ResolvedHostPath(const std::string& hostPath);

/// The device and inode of a directory.
struct DirectoryIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const DirectoryIdentity&) const = default;
};

/// The identity of the directory `hostPath` lies in; nothing when it cannot be examined.
std::optional<DirectoryIdentity> DirectoryIdentityOf(const std::string& hostPath);

}  // namespace talmera
