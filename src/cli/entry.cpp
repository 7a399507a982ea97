/*
 * Sorts the program's arguments before a command reads its own. ReadProgramRequest tries args[1]
 * as a command name, then as the word help, then as a program option, and returns a request or a
 * usage error; ScreensWanted runs it and keeps just the requests for the screens. No state is kept
 * between calls and nothing is printed, so an error is a value for the caller to report.
 */
#include "cli/entry.h"

#include <array>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "platform/utf8.h"

namespace talmera::cli {

namespace {

/// The program's own options, before any command.
struct ProgramOption {
  std::string_view longName;
  char shortName;
  bool takesValue;
};
constexpr auto ProgramOptions = std::to_array<ProgramOption>({
    {"help", 'h', false},
    {"version", 'V', false},
    {"bbs", 'b', true},
});

/// The program option an argument names ("-h", "--help", "--he", "--bbs=DIR"); an ambiguous
/// or unknown one as a usage error.
std::variant<const ProgramOption*, UsageError> ProgramOptionNamed(std::string_view argument) {
  const auto unknown = UsageError{"unknown option \"" + EscapedForMessage(argument) + "\""};
  // Two characters mean a short option. "--" alone also lands here, matches no shortName and is
  // unknown.
  if (argument.size() == 2 && argument[0] == '-') {
    for (const ProgramOption& option : ProgramOptions) {
      if (option.shortName == argument[1]) return &option;
    }
    return unknown;
  }
  if (argument.substr(0, 2) != "--" || argument.size() == 2) return unknown;
  // The '=' ends the name: "--bbs=DIR" has it at 5, so 3 characters are taken. Without one, npos -
  // 2 is still a huge count and substr stops at the end of the argument.
  const std::string_view name = argument.substr(2, argument.find('=') - 2);
  std::vector<const ProgramOption*> candidates;
  for (const ProgramOption& option : ProgramOptions) {
    // A full name wins at once, before prefixes are weighed. "--he" leaves help as the one
    // candidate, while "--=x" has an empty name, which begins all three, and is ambiguous.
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

/// The value of `--bbs DIR` or `--bbs=DIR` at args[at], and the arguments it took.
struct OptionValue {
  std::string value;
  std::size_t taken = 1;
};
// Takes the next argument whatever it looks like, so `--bbs --help` names a directory "--help".
// `--bbs=` yields an empty value, which ReadProgramRequest refuses.
std::optional<OptionValue> ValueAt(std::span<const char* const> args, std::size_t at) {
  const std::string_view argument = args[at];
  const std::size_t equals = argument.find('=');
  if (argument.substr(0, 2) == "--" && equals != std::string_view::npos) {
    return OptionValue{std::string(argument.substr(equals + 1)), 1};
  }
  if (at + 1 < args.size()) return OptionValue{args[at + 1], 2};
  return std::nullopt;
}

/// What the words before the command ask for.
}  // namespace

std::variant<ProgramRequest, UsageError> ReadProgramRequest(std::span<const char* const> args) {
  ProgramRequest request;
  if (args.size() < 2) return request;
  const std::string_view first = args[1];
  // `at` is the index of the first argument not yet used; the error names that one, not those
  // after it.
  const auto unexpected = [&](std::size_t at) -> std::optional<UsageError> {
    if (at >= args.size()) return std::nullopt;
    return UsageError{"unexpected argument \"" + EscapedForMessage(args[at]) + "\""};
  };
  if (SubcommandNamed(first)) {
    request.kind = ProgramRequest::Kind::Command;
    return request;
  }
  // Shared by `help` and `-h`, so `talmera -h list` is the help of list too.
  const auto helpWith = [&](std::size_t at) -> std::variant<ProgramRequest, UsageError> {
    request.kind = ProgramRequest::Kind::Help;
    if (at < args.size()) {
      // `help help` is the program's help.
      request.helpOf = SubcommandNamed(args[at]);
      if (!request.helpOf && std::string_view(args[at]) != "help") {
        return UsageError{UnknownCommandMessage(args[at])};
      }
      ++at;
    }
    if (auto error = unexpected(at)) return *error;
    return request;
  };
  if (first == "help") return helpWith(2);
  if (first.empty() || first[0] != '-') return UsageError{UnknownCommandMessage(first)};
  auto named = ProgramOptionNamed(first);
  if (auto* error = std::get_if<UsageError>(&named)) return *error;
  const ProgramOption& option = *std::get<const ProgramOption*>(named);
  // Catches "--help=x", which ProgramOptionNamed accepts because it drops what follows the '='.
  if (!option.takesValue && first.find('=') != std::string_view::npos) {
    return UsageError{"option --" + std::string(option.longName) + " takes no value"};
  }
  switch (option.shortName) {
    case 'h':
      return helpWith(2);
    case 'V':
      request.kind = ProgramRequest::Kind::Version;
      if (auto error = unexpected(2)) return *error;
      return request;
    default:
      break;
  }
  const auto value = ValueAt(args, 1);
  if (!value) return UsageError{"option --" + std::string(option.longName) + " needs a value"};
  if (value->value.empty()) return UsageError{"--bbs needs a name, not an empty one"};
  // The kind is still Screens, its default. `taken` moves the next check past the value: `--bbs
  // DIR` took 2, so args[3] would be the first extra; `--bbs=DIR` took 1, so args[2] would.
  request.bbsDir = value->value;
  if (auto error = unexpected(1 + value->taken)) return *error;
  return request;
}

std::optional<ScreensStart> ScreensWanted(std::span<const char* const> args) {
  const auto request = ReadProgramRequest(args);
  const auto* read = std::get_if<ProgramRequest>(&request);
  if (read == nullptr || read->kind != ProgramRequest::Kind::Screens) return std::nullopt;
  return ScreensStart{read->bbsDir};
}

}  // namespace talmera::cli
