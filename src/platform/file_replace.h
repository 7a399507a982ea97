// The host-side steps that let a finished work file take the place of the file it was made
// from in one step, so that the original name always denotes a complete file, and nothing
// about it (content, access, extended attributes) is lost or widened on the way.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_io.h"
#include "platform/io_failure.h"
#include "platform/record_file.h"

namespace talmera {

/// The identity of the file that `hostPath` denotes now (symbolic links followed). False,
/// with the errno value in `error`, when it cannot be examined.
bool PathIdentity(const std::string& hostPath, FileIdentity& identity, int& error);

/// True when the name `hostPath` itself (a link not followed) is the file `own`: the same
/// device and inode.
bool NameLeadsTo(const std::string& hostPath, const FileIdentity& own);

/// The file that a replace of `hostPath` must put the new content in: when `hostPath` is a
/// symbolic link, the path of the file it leads to (so the link stays a link); otherwise
/// `hostPath` itself.
std::string ReplaceTarget(const std::string& hostPath);

}  // namespace talmera
