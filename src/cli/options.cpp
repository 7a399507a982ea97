#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <vector>

#include "model/flags.h"
#include "model/settings.h"
#include "platform/ascii.h"

namespace talmera::cli {

namespace {

constexpr std::array<std::string_view, 8> SubcommandNames = {
    "list", "summary", "apply", "restore", "status", "log", "diff", "undo"};

constexpr unsigned Bit(Subcommand command) { return 1u << static_cast<unsigned>(command); }
constexpr unsigned ApplyOnly = Bit(Subcommand::Apply);
constexpr unsigned Filtering = Bit(Subcommand::List) | Bit(Subcommand::Summary) | ApplyOnly;
constexpr unsigned UndoOnly = Bit(Subcommand::Undo);
constexpr unsigned Formatted = Filtering | Bit(Subcommand::Status) | Bit(Subcommand::Log) |
                               Bit(Subcommand::Diff) | UndoOnly;
constexpr unsigned Every = Formatted | Bit(Subcommand::Restore);
/// The subcommands that write after asking, as restore does.
constexpr unsigned Asking = Bit(Subcommand::Restore) | UndoOnly;
/// The subcommands that take operands.
constexpr unsigned WithOperands = Bit(Subcommand::Log) | Bit(Subcommand::Diff) | UndoOnly;

enum OptionId : int {
  HelpOption = 'h',
  BbsOption = 1000,
  UsersOption,
  ArOption,
  AcOption,
  RecordsOption,
  WithArOption,
  WithoutArOption,
  WithAcOption,
  WithoutAcOption,
  IncludeSysopOption,
  NoBackupOption,
  DryRunOption,
  FormatOption,
  YesOption,
  ShowRecordsOption,
  LimitOption,
  ForceOption,
  WaitOption,
  // The on/off settings follow, one id each in the order of OnOffSettings.
  FirstSettingOption,
};

/// One option: its name, whether it takes a value, and the subcommands that accept it.
struct OptionSpec {
  std::string_view name;
  bool takesValue;
  int id;
  unsigned commands;
};

/// Every option but the on/off settings, which come from their table.
constexpr std::array<OptionSpec, 19> FixedOptions = {{
    {"help", false, HelpOption, Every},
    {"bbs", true, BbsOption, Every},
    {"users", true, UsersOption, Every},
    {"ar", true, ArOption, ApplyOnly},
    {"ac", true, AcOption, ApplyOnly},
    {"records", true, RecordsOption, Filtering},
    {"with-ar", true, WithArOption, Filtering},
    {"without-ar", true, WithoutArOption, Filtering},
    {"with-ac", true, WithAcOption, Filtering},
    {"without-ac", true, WithoutAcOption, Filtering},
    {"include-sysop", false, IncludeSysopOption, ApplyOnly},
    {"no-backup", false, NoBackupOption, ApplyOnly},
    {"dry-run", false, DryRunOption, ApplyOnly | UndoOnly},
    {"format", true, FormatOption, Formatted},
    {"yes", false, YesOption, Asking},
    {"show-records", false, ShowRecordsOption, ApplyOnly},
    {"limit", true, LimitOption, Bit(Subcommand::Log)},
    {"force", false, ForceOption, Asking},
    {"wait", true, WaitOption, ApplyOnly | Asking},
}};

std::vector<OptionSpec> AllOptions() {
  std::vector<OptionSpec> all(FixedOptions.begin(), FixedOptions.end());
  for (std::size_t i = 0; i < OnOffSettings.size(); ++i) {
    all.push_back({OnOffSettings[i].optionName, true, FirstSettingOption + static_cast<int>(i),
                   Bit(Subcommand::Apply)});
  }
  return all;
}

/// The formats each subcommand writes; the first is its default.
struct FormatWord {
  std::string_view word;
  OutputFormat format;
};
struct CommandFormats {
  Subcommand command;
  std::array<FormatWord, 3> formats;
  std::size_t count;
};
constexpr std::array<CommandFormats, 8> Formats = {{
    {Subcommand::List,
     {{{"table", OutputFormat::Table}, {"csv", OutputFormat::Csv}, {"json", OutputFormat::Json}}},
     3},
    {Subcommand::Summary, {{{"table", OutputFormat::Table}, {"json", OutputFormat::Json}, {}}}, 2},
    {Subcommand::Apply, {{{"text", OutputFormat::Text}, {"json", OutputFormat::Json}, {}}}, 2},
    {Subcommand::Restore, {{{"text", OutputFormat::Text}, {}, {}}}, 1},
    {Subcommand::Status, {{{"text", OutputFormat::Text}, {"json", OutputFormat::Json}, {}}}, 2},
    // table for the list of entries, text for one entry (log show); json for both.
    {Subcommand::Log,
     {{{"table", OutputFormat::Table}, {"json", OutputFormat::Json}, {"text", OutputFormat::Text}}},
     3},
    {Subcommand::Diff,
     {{{"table", OutputFormat::Table}, {"csv", OutputFormat::Csv}, {"json", OutputFormat::Json}}},
     3},
    {Subcommand::Undo, {{{"text", OutputFormat::Text}, {"json", OutputFormat::Json}, {}}}, 2},
}};

/// The flag modes of --ar and --ac: the screens' modes 1, 2 and 3.
struct ModeWord {
  std::string_view word;
  FlagMode mode;
};
constexpr std::array<ModeWord, 3> ModeWords = {{{"give", 1}, {"take", 2}, {"exactly", 3}}};

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

template <std::size_t N>
std::string KeysOf(const std::array<FlagEntry, N>& flags, std::span<const std::size_t> order) {
  std::string keys;
  for (const std::size_t i : order) {
    if (!keys.empty()) keys += ' ';
    keys += flags[i].key;
  }
  return keys;
}

template <std::size_t N>
std::variant<std::array<uint8_t, N>, UsageError> ParseFlagSet(
    const std::array<FlagEntry, N>& flags, std::string_view text, std::string_view what,
    std::string_view group, const std::string& allowed) {
  std::array<uint8_t, N> set{};
  for (const char c : text) {
    const auto index = FlagIndex(flags, AsciiUpper(c));
    if (!index) {
      return UsageError{std::string(what) + ": " + Quoted(std::string(1, c)) + " is not an " +
                        std::string(group) + " flag (the flags are " + allowed + ")"};
    }
    set[*index] = 1;
  }
  return set;
}

std::optional<int64_t> ParseNumber(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

/// The parser's state: the command line being filled and the options already seen.
class Parser {
 public:
  explicit Parser(Subcommand command) { line_.command = command; }

  /// An option with a value may be given once; a switch may be repeated.
  std::optional<UsageError> Take(int id, std::string_view name, bool takesValue,
                                 std::string_view value) {
    if (takesValue && !seen_.insert(id).second) {
      return UsageError{"--" + std::string(name) + " given twice"};
    }
    const std::string option = "--" + std::string(name);
    switch (id) {
      case HelpOption: line_.help = true; return std::nullopt;
      case BbsOption: line_.bbsDir = std::string(value); return NotEmpty(option, value);
      case UsersOption: line_.usersFile = std::string(value); return NotEmpty(option, value);
      case ArOption: return TakeFlagChange(option, value, true);
      case AcOption: return TakeFlagChange(option, value, false);
      case RecordsOption: return TakeRecords(value);
      case WithArOption: return Into(line_.filter.withAr, ParseArFlags(value, option));
      case WithoutArOption: return Into(line_.filter.withoutAr, ParseArFlags(value, option));
      case WithAcOption: return Into(line_.filter.withAc, ParseAcFlags(value, option));
      case WithoutAcOption: return Into(line_.filter.withoutAc, ParseAcFlags(value, option));
      case IncludeSysopOption: line_.includeSysop = true; return std::nullopt;
      case NoBackupOption: line_.noBackup = true; return std::nullopt;
      case DryRunOption: line_.dryRun = true; return std::nullopt;
      case YesOption: line_.yes = true; return std::nullopt;
      case ShowRecordsOption: line_.showRecords = true; return std::nullopt;
      case LimitOption: return TakeLimit(value);
      case ForceOption: line_.force = true; return std::nullopt;
      case FormatOption: line_.formatGiven = true; return TakeFormat(value);
      case WaitOption: return TakeWait(value);
      default: return TakeSetting(static_cast<std::size_t>(id - FirstSettingOption), option, value);
    }
  }

  CommandLine& Line() { return line_; }

 private:
  static std::optional<UsageError> NotEmpty(const std::string& option, std::string_view value) {
    if (!value.empty()) return std::nullopt;
    return UsageError{option + " needs a name, not an empty one"};
  }

  template <typename Set>
  static std::optional<UsageError> Into(std::optional<Set>& target,
                                        std::variant<Set, UsageError> parsed) {
    if (auto* error = std::get_if<UsageError>(&parsed)) return *error;
    target = std::get<Set>(parsed);
    return std::nullopt;
  }

  std::optional<UsageError> TakeFlagChange(const std::string& option, std::string_view value,
                                           bool ar) {
    const std::size_t colon = value.find(':');
    const std::string mode = AsciiLower(value.substr(0, colon));
    const auto word = std::find_if(ModeWords.begin(), ModeWords.end(),
                                   [&](const ModeWord& w) { return w.word == mode; });
    if (colon == std::string_view::npos || word == ModeWords.end()) {
      return UsageError{option + ": " + Quoted(value) +
                        " is not give:FLAGS, take:FLAGS or exactly:FLAGS"};
    }
    const std::string_view flags = value.substr(colon + 1);
    line_.anyChange = true;
    if (ar) {
      line_.changes.arMode = word->mode;
      auto parsed = ParseArFlags(flags, option);
      if (auto* error = std::get_if<UsageError>(&parsed)) return *error;
      line_.changes.arSelected = std::get<ArSet>(parsed);
    } else {
      line_.changes.acMode = word->mode;
      auto parsed = ParseAcFlags(flags, option);
      if (auto* error = std::get_if<UsageError>(&parsed)) return *error;
      line_.changes.acSelected = std::get<AcSet>(parsed);
    }
    return std::nullopt;
  }

  std::optional<UsageError> TakeWait(std::string_view value) {
    const auto seconds = ParseNumber(value);
    // A day at most: a longer wait is no wait for a node to close the file.
    constexpr int64_t Longest = 86400;
    if (!seconds || *seconds < 0 || *seconds > Longest) {
      return UsageError{"--wait: " + Quoted(value) + " is not a number of seconds from 0 to " +
                        std::to_string(Longest)};
    }
    line_.waitSeconds = static_cast<int>(*seconds);
    return std::nullopt;
  }

  std::optional<UsageError> TakeRecords(std::string_view value) {
    const UsageError bad{"--records: " + Quoted(value) +
                         " is not FROM-TO (record numbers from 0; either end may be left out)"};
    const std::size_t dash = value.find('-');
    const std::string_view fromText = value.substr(0, dash);
    const std::string_view toText =
        dash == std::string_view::npos ? fromText : value.substr(dash + 1);
    if (value.empty() || value == "-") return bad;
    if (!fromText.empty()) {
      line_.filter.from = ParseNumber(fromText);
      if (!line_.filter.from) return bad;
    }
    if (!toText.empty()) {
      line_.filter.to = ParseNumber(toText);
      if (!line_.filter.to) return bad;
    }
    if (line_.filter.from && line_.filter.to && *line_.filter.from > *line_.filter.to) {
      return UsageError{"--records: " + Quoted(value) + " ends before it begins"};
    }
    return std::nullopt;
  }

  std::optional<UsageError> TakeLimit(std::string_view value) {
    line_.limit = ParseNumber(value);
    if (!line_.limit || *line_.limit < 0) {
      return UsageError{"--limit: " + Quoted(value) + " is not a count of entries"};
    }
    return std::nullopt;
  }

  std::optional<UsageError> TakeFormat(std::string_view value) {
    const auto& formats = *std::find_if(Formats.begin(), Formats.end(), [&](const CommandFormats& f) {
      return f.command == line_.command;
    });
    std::string names;
    for (std::size_t i = 0; i < formats.count; ++i) {
      if (formats.formats[i].word == AsciiLower(value)) {
        line_.format = formats.formats[i].format;
        return std::nullopt;
      }
      names += (i == 0 ? "" : i + 1 == formats.count ? " or " : ", ");
      names += formats.formats[i].word;
    }
    return UsageError{"--format: " + Quoted(value) + " is not " + names};
  }

  std::optional<UsageError> TakeSetting(std::size_t index, const std::string& option,
                                        std::string_view value) {
    const OnOffSetting& setting = OnOffSettings[index];
    const std::string word = AsciiLower(value);
    for (std::size_t i = 0; i < setting.valueWords.size(); ++i) {
      if (setting.valueWords[i] == word) {
        line_.changes.*setting.choice = static_cast<SwitchChoice>(i + 1);
        line_.anyChange = true;
        return std::nullopt;
      }
    }
    return UsageError{option + ": " + Quoted(value) + " is not " +
                      std::string(setting.valueWords[0]) + " or " +
                      std::string(setting.valueWords[1])};
  }

  CommandLine line_;
  std::set<int> seen_;
};

/// The option named by an argument such as "--ar=give:A" or "--dry-run": its name alone.
std::string_view OptionName(std::string_view argument) {
  if (argument.substr(0, 2) == "--") argument.remove_prefix(2);
  return argument.substr(0, argument.find('='));
}

std::string CommandOf(Subcommand command) { return std::string(SubcommandName(command)); }

/// The operands of log ("show ID" or none), diff (at most two files) and undo (one entry's
/// id), and the formats that go with them.
std::optional<UsageError> CheckOperands(CommandLine& line) {
  const std::vector<std::string>& words = line.operands;
  if (line.command == Subcommand::Undo) {
    if (words.size() != 1) return UsageError{"undo needs the id of one journal entry"};
    const auto id = ParseNumber(words[0]);
    if (!id || *id < 1) return UsageError{Quoted(words[0]) + " is not an entry's id"};
    return std::nullopt;
  }
  if (line.command == Subcommand::Diff) {
    if (words.size() > 2) return UsageError{"at most two files to compare, not " + Quoted(words[2])};
    for (const std::string& word : words) {
      if (word.empty()) return UsageError{"a file to compare needs a name, not an empty one"};
    }
    return std::nullopt;
  }
  if (line.command != Subcommand::Log) return std::nullopt;
  if (words.empty()) {
    if (line.format == OutputFormat::Text) return UsageError{"--format: \"text\" is not table or json"};
    return std::nullopt;
  }
  if (words[0] != "show") return UsageError{"unexpected argument " + Quoted(words[0])};
  if (words.size() != 2) return UsageError{"log show needs the id of one entry"};
  const auto id = ParseNumber(words[1]);
  if (!id || *id < 1) return UsageError{"log show: " + Quoted(words[1]) + " is not an entry's id"};
  if (line.limit) return UsageError{"--limit is not an option of log show"};
  if (!line.formatGiven) line.format = OutputFormat::Text;
  if (line.format == OutputFormat::Table) return UsageError{"--format: \"table\" is not text or json"};
  return std::nullopt;
}

}  // namespace

std::string_view SubcommandName(Subcommand command) {
  return SubcommandNames[static_cast<std::size_t>(command)];
}

std::optional<Subcommand> SubcommandNamed(std::string_view word) {
  for (std::size_t i = 0; i < SubcommandNames.size(); ++i) {
    if (SubcommandNames[i] == word) return static_cast<Subcommand>(i);
  }
  return std::nullopt;
}

bool RecordFilter::Keeps(int64_t recordNumber, const UserRecord& record) const {
  if (from && recordNumber < *from) return false;
  if (to && recordNumber > *to) return false;
  const auto count = [&](const auto& flags, const auto& set, const BitSetField& field) {
    std::size_t named = 0;
    std::size_t present = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
      if (set[i] == 0) continue;
      ++named;
      if (HasElement(record, field, flags[i].element)) ++present;
    }
    return std::pair{named, present};
  };
  const auto hasAll = [&](const auto& flags, const auto& set, const BitSetField& field) {
    const auto [named, present] = count(flags, set, field);
    return named == present;
  };
  const auto hasNone = [&](const auto& flags, const auto& set, const BitSetField& field) {
    return count(flags, set, field).second == 0;
  };
  if (withAr && !hasAll(ArFlags, *withAr, ArFlagsField)) return false;
  if (withoutAr && !hasNone(ArFlags, *withoutAr, ArFlagsField)) return false;
  if (withAc && !hasAll(AcFlags, *withAc, AcFlagsField)) return false;
  if (withoutAc && !hasNone(AcFlags, *withoutAc, AcFlagsField)) return false;
  return true;
}

bool RecordFilter::Any() const {
  return from || to || withAr || withoutAr || withAc || withoutAc;
}

std::variant<ArSet, UsageError> ParseArFlags(std::string_view text, std::string_view what) {
  static const std::string allowed = "@ and A-Z";
  return ParseFlagSet(ArFlags, text, what, "AR", allowed);
}

std::variant<AcSet, UsageError> ParseAcFlags(std::string_view text, std::string_view what) {
  static const std::string allowed = KeysOf(AcFlags, AcDisplayOrder);
  return ParseFlagSet(AcFlags, text, what, "AC", allowed);
}

std::string ArFlagsOf(const ArSet& set) {
  std::string flags;
  for (std::size_t i = 0; i < ArFlags.size(); ++i) {
    if (set[i] != 0) flags += ArFlags[i].key;
  }
  return flags;
}

std::string AcFlagsOf(const AcSet& set) {
  std::string flags;
  for (const std::size_t i : AcDisplayOrder) {
    if (set[i] != 0) flags += AcFlags[i].key;
  }
  return flags;
}

std::variant<CommandLine, UsageError> ParseCommandLine(std::span<const char* const> args) {
  if (args.size() < 2) return UsageError{"no command given"};
  const auto command = SubcommandNamed(args[1]);
  if (!command) return UsageError{"unknown command " + Quoted(args[1])};

  const std::vector<OptionSpec> all = AllOptions();
  std::vector<option> table;
  for (const OptionSpec& spec : all) {
    if ((spec.commands & Bit(*command)) == 0) continue;
    table.push_back({spec.name.data(), spec.takesValue ? required_argument : no_argument, nullptr,
                     spec.id});
  }
  table.push_back({nullptr, 0, nullptr, 0});

  // getopt_long reorders the pointers it is given (never the strings): it gets a copy, with
  // the subcommand in the place of the program's name.
  std::vector<char*> argv;
  for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i]));
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);

  Parser parser(*command);
  if (*command == Subcommand::Apply || *command == Subcommand::Restore ||
      *command == Subcommand::Status || *command == Subcommand::Undo) {
    parser.Line().format = OutputFormat::Text;
  }
  const std::string prefix = CommandOf(*command) + ": ";
  optind = 0;  // a fresh scan (GNU), also for a second parse in one process
  opterr = 0;
  for (;;) {
    int index = -1;
    // Operands may come among the options of the subcommands that take them.
    const bool operands = (Bit(*command) & WithOperands) != 0;
    const int id = getopt_long(argc, argv.data(), operands ? "-:h" : "+:h", table.data(), &index);
    if (id == 1) {
      parser.Line().operands.emplace_back(optarg);
      continue;
    }
    if (id == -1) break;
    const std::string_view argument = argv[static_cast<std::size_t>(optind - 1)];
    if (id == '?' || id == ':') {
      std::string name =
          optopt != 0 && optopt < 256 && id == '?' ? std::string("-") + static_cast<char>(optopt)
                                                   : "--" + std::string(OptionName(argument));
      if (id == ':') return UsageError{prefix + "option " + name.append(" needs a value")};
      const auto known = std::find_if(all.begin(), all.end(), [&](const OptionSpec& spec) {
        return "--" + std::string(spec.name) == name;
      });
      if (known != all.end() && (known->commands & Bit(*command)) == 0) {
        return UsageError{prefix + name + " is not an option of " + CommandOf(*command)};
      }
      if (known != all.end()) return UsageError{prefix + "option " + name.append(" takes no value")};
      return UsageError{prefix + "unknown option " + Quoted(argument) + " (see talmera " +
                        CommandOf(*command) + " --help)"};
    }
    const std::string_view name =
        index >= 0 ? std::string_view(table[static_cast<std::size_t>(index)].name) : "help";
    const bool takesValue = index >= 0 && table[static_cast<std::size_t>(index)].has_arg != no_argument;
    if (auto error = parser.Take(id, name, takesValue, optarg != nullptr ? optarg : "")) {
      return UsageError{prefix + error->message};
    }
    if (parser.Line().help) return parser.Line();
  }
  if ((Bit(*command) & WithOperands) != 0) {
    // The words after "--".
    for (; optind < argc; ++optind) parser.Line().operands.emplace_back(argv[static_cast<std::size_t>(optind)]);
  }
  if (optind < argc) {
    return UsageError{prefix + "unexpected argument " +
                      Quoted(argv[static_cast<std::size_t>(optind)])};
  }
  CommandLine& line = parser.Line();
  line.arguments.assign(args.begin() + 1, args.end());
  if (line.bbsDir && line.usersFile) {
    return UsageError{prefix + "--bbs and --users cannot be given together"};
  }
  if (auto error = CheckOperands(line)) return UsageError{prefix + error->message};
  if (line.showRecords && !line.dryRun) {
    return UsageError{prefix + "--show-records lists the records a dry run would change: give "
                               "--dry-run too"};
  }
  if (*command == Subcommand::Apply && !line.anyChange) {
    std::string names = "--ar, --ac";
    for (const OnOffSetting& setting : OnOffSettings) names += ", --" + std::string(setting.optionName);
    return UsageError{prefix + "no change given: name at least one of " + names};
  }
  return line;
}

}  // namespace talmera::cli
