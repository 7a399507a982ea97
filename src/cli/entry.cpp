/*
 * Reads the arguments up to the command word and decides what is asked for: the screens, help, the
 * version or a command. ReadProgramRequest walks them from left to right, resolves each option
 * through ProgramOptionNamed and fetches its value with ValueAt. It stops at the first command,
 * help or version it meets, and leaves what follows a command to the full parser. ScreensWanted
 * puts the same reading to a yes or no question, so both ways of starting follow the same rules.
 */
#include "cli/entry.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "platform/utf8.h"

namespace talmera::cli {

namespace {

/// An option that may stand before the command: the common options of every command (from
/// the option table), and the version.
struct ProgramOption {
  // Held without the leading dashes, as names are compared after these are cut off.
  std::string_view longName;
  char shortName;
  bool takesValue;
};

// Built once, on the first call, and not changed afterwards, so the pointers that
// ProgramOptionNamed returns into it stay valid.
const std::vector<ProgramOption>& ProgramOptions() {
  static const std::vector<ProgramOption> options = [] {
    std::vector<ProgramOption> built;
    for (const OptionRow& optionRow : AllOptions()) {
      if (optionRow.group != OptionGroup::Common) continue;
      built.push_back({optionRow.name, optionRow.shortName, !optionRow.valueName.empty()});
    }
    built.push_back({"version", 'V', false});
    return built;
  }();
  return options;
}

/// Whether some command takes an option of this name ("--format", "-f"): it was given
/// before the command, where only the common options stand.
bool CommandsOption(std::string_view argument) {
  const bool isLong = argument.substr(0, 2) == "--";
  // "--format=csv" gives "format". Without an equals sign find returns npos, and the huge count
  // that results just means the rest of the text. A short option keeps its dash, so its letter is
  // name[1].
  const std::string_view name = isLong ? argument.substr(2, argument.find('=') - 2) : argument;
  for (const OptionRow& optionRow : AllOptions()) {
    if (isLong ? optionRow.name == name
               : name.size() >= 2 && optionRow.shortName == name[1] && optionRow.shortName != '\0')
      return true;
  }
  return false;
}

/// The program option an argument names ("-h", "--help", "--he", "--bbs=DIR", "-bDIR"); an
/// ambiguous or unknown one as a usage error.
std::variant<const ProgramOption*, UsageError> ProgramOptionNamed(std::string_view argument) {
  const std::string shown = EscapedForMessage(argument);
  // Prepared first because several ways out below return it; an option that belongs to a command
  // gets a hint on where to put it.
  const UsageError unknown{CommandsOption(argument)
                               ? "option \"" + shown +
                                     "\" goes after the command: talmera COMMAND " + shown + " ..."
                               : "unknown option \"" + shown + "\""};
  if (argument.size() >= 2 && argument[0] == '-' && argument[1] != '-') {
    for (const ProgramOption& option : ProgramOptions()) {
      // A value may follow its letter at once ("-bDIR"); a switch stands alone.
      if (option.shortName == argument[1] && (argument.size() == 2 || option.takesValue)) {
        return &option;
      }
    }
    return unknown;
  }
  if (argument.substr(0, 2) != "--" || argument.size() == 2) return unknown;
  const std::string_view name = argument.substr(2, argument.find('=') - 2);
  std::vector<const ProgramOption*> candidates;
  for (const ProgramOption& option : ProgramOptions()) {
    // An exact name wins at once, even if it is also the beginning of a longer one; otherwise a
    // shortened name has to fit exactly one option.
    if (option.longName == name) return &option;
    if (option.longName.substr(0, name.size()) == name) candidates.push_back(&option);
  }
  if (candidates.size() == 1) return candidates.front();
  if (candidates.empty()) return unknown;
  std::string names;
  for (const ProgramOption* option : candidates) {
    names += (names.empty() ? "--" : ", --") + std::string(option->longName);
  }
  return UsageError{"option \"" + EscapedForMessage(argument) + "\" is ambiguous: " + names};
}

/// The value of `--bbs DIR`, `--bbs=DIR` or `-bDIR` at args[at], and the arguments it took.
struct OptionValue {
  std::string value;
  // How far the caller moves on: 1 when the value is part of the option's own argument, 2 when it
  // is the next one.
  std::size_t taken = 1;
};
std::optional<OptionValue> ValueAt(std::span<const char* const> args, std::size_t at) {
  const std::string_view argument = args[at];
  const std::size_t equals = argument.find('=');
  if (argument.substr(0, 2) == "--" && equals != std::string_view::npos) {
    // "--bbs=" gives an empty value, not a missing one; the caller rejects it with its own
    // message.
    return OptionValue{std::string(argument.substr(equals + 1)), 1};
  }
  if (argument.substr(0, 2) != "--" && argument.size() > 2) {
    return OptionValue{std::string(argument.substr(2)), 1};
  }
  // The next argument is taken as it stands, even if it begins with a dash. Nothing is returned
  // only when the option is the last argument.
  if (at + 1 < args.size()) return OptionValue{args[at + 1], 2};
  return std::nullopt;
}

}  // namespace

std::variant<ProgramRequest, UsageError> ReadProgramRequest(std::span<const char* const> args) {
  ProgramRequest request;
  const auto unexpected = [&](std::size_t at) -> std::optional<UsageError> {
    if (at >= args.size()) return std::nullopt;
    return UsageError{"unexpected argument \"" + EscapedForMessage(args[at]) + "\""};
  };
  // Takes at most one word after help; a second one is an unexpected argument.
  const auto helpWith = [&](std::size_t at) -> std::variant<ProgramRequest, UsageError> {
    request.kind = ProgramRequest::Kind::Help;
    if (at < args.size()) {
      // `help help` and `help --help` are the program's help.
      const std::string_view word = args[at];
      request.helpOf = SubcommandNamed(word);
      if (!request.helpOf && word != "help" && word != "--help" && word != "-h") {
        return UsageError{UnknownCommandMessage(args[at])};
      }
      ++at;
    }
    if (auto error = unexpected(at)) return *error;
    return request;
  };
  // The common options may stand before the command as after it; each once.
  std::vector<std::string_view> given;
  // Starts after the program's name. Switches return from inside the loop, so the position moves
  // on only past an option and its value.
  for (std::size_t at = 1; at < args.size();) {
    const std::string_view word = args[at];
    if (SubcommandNamed(word)) {
      request.kind = ProgramRequest::Kind::Command;
      // Arguments after this place are not looked at here, so mistakes in them are found by
      // ParseCommandLine.
      request.commandAt = at;
      return request;
    }
    if (word == "help") return helpWith(at + 1);
    if (word.empty() || word[0] != '-') return UsageError{UnknownCommandMessage(word)};
    auto named = ProgramOptionNamed(word);
    if (auto* error = std::get_if<UsageError>(&named)) return *error;
    const ProgramOption& option = *std::get<const ProgramOption*>(named);
    const std::string optionName = "--" + std::string(option.longName);
    // Has to come before the switch below, or "--help=x" would show the help as if nothing were
    // wrong.
    if (!option.takesValue && word.find('=') != std::string_view::npos) {
      return UsageError{"option " + optionName + " takes no value"};
    }
    switch (option.shortName) {
      case 'h':
        return helpWith(at + 1);
      case 'V':
        request.kind = ProgramRequest::Kind::Version;
        if (auto error = unexpected(at + 1)) return *error;
        return request;
      default:
        break;
    }
    const auto value = ValueAt(args, at);
    if (!value) return UsageError{"option " + optionName + " needs a value"};
    if (value->value.empty()) return UsageError{optionName + " needs a name, not an empty one"};
    // Compared by long name, so "-bDIR" followed by "--bbs=DIR" also counts as given twice.
    if (std::find(given.begin(), given.end(), option.longName) != given.end()) {
      return UsageError{optionName + " given twice"};
    }
    // Whatever is not "users" is stored as the directory below, so another common option with a
    // value would need a branch of its own.
    given.push_back(option.longName);
    (option.longName == "users" ? request.usersFile : request.bbsDir) = value->value;
    at += value->taken;
  }
  // Reached only when the arguments ran out without a command, which means the screens.
  if (request.usersFile) {
    return UsageError{
        "--users needs a command (talmera --users FILE list); the screens find the user file "
        "through QUENDRIX.DAT: start them in the BBS's main directory or with --bbs DIR"};
  }
  return request;
}

std::optional<ScreensStart> ScreensWanted(std::span<const char* const> args) {
  const auto request = ReadProgramRequest(args);
  const auto* read = std::get_if<ProgramRequest>(&request);
  // A usage error also gives nothing here; RunCommandLine reads the arguments again and reports
  // it.
  if (read == nullptr || read->kind != ProgramRequest::Kind::Screens) return std::nullopt;
  return ScreensStart{read->bbsDir};
}

}  // namespace talmera::cli
