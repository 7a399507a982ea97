// Renames in one step that other renames cannot give: two names exchanged (each file then
// has the other's name, and at no moment is either name missing), and a rename that never
// replaces what has the new name. Used where a crash must leave either the old pair of files
// or the new one: the restore's swap of a user file and its backup, a missing user file made
// from its backup.
#pragma once

#include <fcntl.h>

#include <optional>
#include <string>

namespace talmera {

/// Why a rename of this kind did not happen: the errno value and the reason in words. A file
/// system that cannot do it at all (EINVAL, or a kernel without the call) is told apart, so
/// that the caller can fall back to a plain replace and say what that loses.
struct NameSwapFailure {
  int error = 0;
  bool unsupported = false;
  std::string reason;
};

/// Exchanges the names `a` and `b` (relative to the directory `dirFd`, or the current one
/// for AT_FDCWD) in one step: renameat2 with RENAME_EXCHANGE. Both must exist. Nothing on
/// success. On a file system that cannot exchange names, `unsupported` and the reason
/// "cannot exchange here". The directory is not synced here.
std::optional<NameSwapFailure> ExchangeNames(const std::string& a, const std::string& b,
                                             int dirFd = AT_FDCWD);

/// Renames `from` to `to` in one step unless `to` exists (EEXIST): renameat2 with
/// RENAME_NOREPLACE. On a file system that cannot do that, `unsupported` and the reason
/// "cannot rename without replacing here".
std::optional<NameSwapFailure> RenameWithoutReplacing(const std::string& from, const std::string& to,
                                                      int dirFd = AT_FDCWD);

/// The failure that renameat2's error `error` means, for an exchange or a rename without
/// replacing.
NameSwapFailure NameSwapFailureOf(int error, bool exchange);

}  // namespace talmera
