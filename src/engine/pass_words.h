// The words that both the screens and the command line use for what a pass found: who holds
// USERS.DAT open or locked.
#pragma once

#include <string>
#include <vector>

#include "engine/pass.h"

namespace talmera {

/// At most this many holders are named; the rest are counted.
inline constexpr std::size_t HoldersNamed = 3;

/// One holder: "NAME (pid N)", "another program (pid N)" without a name, "another program"
/// without a pid.
std::string HolderText(const FileHolder& holder);

/// The holders named one after the other ("A (pid 1), B (pid 2) and C (pid 3)"), beyond
/// HoldersNamed with "and K more"; "another program" when there are none.
std::string HoldersText(const std::vector<FileHolder>& holders);

}  // namespace talmera
