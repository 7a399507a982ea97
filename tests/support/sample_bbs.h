// A sample BBS directory for end-to-end tests, made by the make-sample-bbs tool.
#pragma once

#include <cstdint>
#include <string>

namespace talmera {

/// Writes DIR/QUENDRIX.DAT (data path DATA\) and DIR/DATA/USERS.DAT with `users` records.
/// False when the tool failed.
bool MakeSampleBbs(const std::string& dir, uint64_t users = 25);

/// The directory holding talmera and its tools.
std::string ToolDirectory();

}  // namespace talmera
