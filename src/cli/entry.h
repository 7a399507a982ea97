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
  std::optional<Subcommand> helpOf;  // `help COMMAND`
};

/// Reads args[1] and what follows it as far as they belong to the program rather than to a
/// command: `--bbs DIR`, `help [COMMAND]`, -h/--help, -V/--version, or the command's name
/// (Kind::Command, its options left to ParseCommandLine). Anything else is a usage error:
/// an unknown command (with the nearest one named), an unknown or ambiguous option, a value
/// missing or given to a switch, an argument too many.
std::variant<ProgramRequest, UsageError> ReadProgramRequest(std::span<const char* const> args);

}  // namespace talmera::cli
