// What a shell command prints, for tests that check the programs around Talmera (the package
// tools, the manual's checker, the shell's completion).
#pragma once

#include <string>

namespace talmera {

/// What a shell command writes on standard output (and standard error, with 2>&1 in it).
std::string Output(const std::string& command);

/// Whether a program of this name is on the PATH.
bool Have(const std::string& tool);

}  // namespace talmera
