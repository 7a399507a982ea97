// The help texts of the program and of each subcommand, built from the option, flag, setting
// and exit-code tables, in lines of at most 80 columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace talmera::cli {

/// The widest a help line may be.
inline constexpr std::size_t HelpColumns = 80;

/// The program's version, as the build states it once.
std::string_view Version();

/// The synopsis of a subcommand: "talmera apply   [COMMON] CHANGES [FILTERS] ...", wrapped
/// with continuation lines indented by `indent` more columns than the first.
std::string Synopsis(Subcommand command, std::size_t indent);

/// `talmera COMMAND --help`.
std::string HelpText(Subcommand command);
/// `talmera --help`.
std::string ProgramHelp();
/// `talmera --version`.
std::string VersionText();

/// What an exit code means.
struct ExitMeaning {
  int code;
  std::string meaning;
};
/// Every exit code the command line ends with, in rising order.
std::vector<ExitMeaning> ExitMeanings();

/// `text` wrapped into lines of at most HelpColumns: the first continues from column
/// `column`, the others begin with `indent` spaces; each ends with a line end.
std::string Wrapped(std::string_view text, std::size_t column, std::size_t indent);

}  // namespace talmera::cli
