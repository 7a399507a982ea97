// The command line: `talmera list | summary | apply | restore`, beside the full-screen program.
#pragma once

#include <span>
#include <string_view>

namespace talmera::cli {

/// Whether `word` names one of the subcommands.
bool IsSubcommand(std::string_view word);

/// Runs the subcommand args[1] with the options after it and returns the exit code (those of
/// sysexits.h). Results go to standard output, errors as one line to standard error.
int RunCommandLine(std::span<const char* const> args);

/// The part of the program's --help that describes the subcommands.
std::string_view CommandLineHelp();

}  // namespace talmera::cli
