// The words before any command: the screens (alone or with --bbs DIR), the help, the
// version, a command, or a usage error. Pure: nothing is opened here.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "cli/options.h"

namespace talmera::cli {

/// What the arguments ask for before any command.
struct ProgramRequest {
  enum class Kind { Screens, Help, Version, Command } kind = Kind::Screens;
  std::optional<std::string> bbsDir;
  /// Given before the command (the screens take none: they read QUENDRIX.DAT).
  std::optional<std::string> usersFile;
  std::optional<Subcommand> helpOf;  // `help COMMAND`
  /// Kind::Command: where the command's name stands in the arguments (after the common
  /// options given before it).
  std::size_t commandAt = 0;
};

/// Reads args[1] and what follows it as far as they belong to the program rather than to a
/// command: the common options (--bbs DIR, --users FILE, each once), then `help [COMMAND]`,
/// -h/--help, -V/--version, or the command's name (Kind::Command, its options left to
/// ParseCommandLine). The common options alone are the screens' start with --bbs; --users
/// without a command is refused with a hint. Anything else is a usage error: an unknown
/// command (with the nearest one named), an unknown or ambiguous option, a value missing or
/// given to a switch, an option given twice, an argument too many.
std::variant<ProgramRequest, UsageError> ReadProgramRequest(std::span<const char* const> args);

}  // namespace talmera::cli
