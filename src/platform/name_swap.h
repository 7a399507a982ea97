// Two names exchanged in one step: each file then has the other's name, and at no moment is
// either name missing. Used where a crash must leave either the old pair of files or the new
// one: the restore's swap of a user file and its backup. (A rename that never replaces is
// RenameWithoutReplacing in file_io.h.)
#pragma once

#include <fcntl.h>

#include <optional>
#include <string>

#include "platform/io_failure.h"

namespace talmera {

/// Why a rename of this kind did not happen: the failure (the errno value and the reason in
/// words). A file system that cannot do it at all (EINVAL, or a kernel without the call) is
/// told apart, so that the caller can fall back to a plain replace and say what that loses.
struct NameSwapFailure : IoFailure {
  bool unsupported = false;
};

/// Exchanges the names `a` and `b` (relative to the directory `dirFd`, or the current one
/// for AT_FDCWD) in one step: renameat2 with RENAME_EXCHANGE. Both must exist. Nothing on
/// success. On a file system that cannot exchange names, `unsupported` and the reason
/// "cannot exchange here". The directory is not synced here.
std::optional<NameSwapFailure> ExchangeNames(const std::string& a, const std::string& b,
                                             int dirFd = AT_FDCWD);

/// The failure that renameat2's error `error` means for an exchange.
NameSwapFailure NameSwapFailureOf(int error);

}  // namespace talmera
