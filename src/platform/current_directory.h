// The process's current directory, changed for `--bbs DIR`.
#pragma once

#include <optional>
#include <string>

namespace talmera {

/// Makes `dir` the current directory; the errno value when it cannot be entered.
std::optional<int> EnterDirectory(const std::string& dir);

/// `name` in the current directory as a host path (for a file that is missing).
std::string InCurrentDirectory(const std::string& name);

}  // namespace talmera
