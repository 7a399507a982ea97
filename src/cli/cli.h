// The command line: `talmera list | summary | apply | restore`, beside the full-screen program.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talmera::cli {

/// How the arguments ask for the screens: `talmera` alone, or `talmera --bbs DIR`.
struct ScreensStart {
  std::optional<std::string> bbsDir;  // the directory to start in, as if started there
};

/// The screens' start when the arguments ask for the screens; nothing when they are for the
/// command line (a command, help, the version, or a usage error).
std::optional<ScreensStart> ScreensWanted(std::span<const char* const> args);

/// Runs what the arguments ask for other than the screens (a subcommand with its options,
/// `help [COMMAND]`, -h/--help, -V/--version) and returns the exit code (those of
/// sysexits.h): a usage error is 64 with one line, and never starts the screens. Results go
/// to standard output, checked to its close; errors as one line to standard error.
int RunCommandLine(std::span<const char* const> args);

}  // namespace talmera::cli
