/*
 * Opens the user file for reading just long enough to ask which file system its descriptor is on;
 * one function reports the answer either way, the other only where writers are hidden.
 */
#include "engine/unseen_writers.h"

#include "platform/dosname.h"
#include "platform/file_status.h"
#include "platform/filesystem_kind.h"

namespace talmera {

std::optional<UserFileSystem> FileSystemOfUserFile(const std::string& hostPath) {
  const OpenedForReading opened = OpenForReading(hostPath);
  if (!opened.descriptor.IsOpen()) return std::nullopt;
  const int fd = opened.descriptor.Fd();
  return UserFileSystem{FileSystemName(fd), !FileSystemOf(fd).hidesWriters};
}

std::optional<std::string> WritersUnseenOn(const DataPaths& paths) {
  const auto found = FindHostPath(paths.usersPath);
  if (!found) return std::nullopt;
  const OpenedForReading opened = OpenForReading(*found);
  if (!opened.descriptor.IsOpen()) return std::nullopt;
  const int fd = opened.descriptor.Fd();
  if (!FileSystemOf(fd).hidesWriters) return std::nullopt;
  const std::string name = FileSystemName(fd);
  // The result must hold a value even when no name was found, since nullopt would say that writers
  // can be seen.
  return name.empty() ? std::string("a file system of that kind") : name;
}

}  // namespace talmera
