/*
 * Turns the words of a talmera command line into a CommandLine, or into a UsageError with the
 * message to show. The option rows, each with a mask of the subcommands that accept it, feed both
 * getopt_long's table and the help texts. ParseCommandLine puts the subcommand first, lets
 * getopt_long split the words and hands each option to a Parser, which fills the line; rules that
 * span several options are checked after the last word is read. The rest turns flag letters into
 * sets and back, and compiles a record filter into byte masks that are tested against each record.
 * getopt's state is global to the process, so two parses must not run at the same time.
 */
#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <vector>

#include "cli/entry.h"
#include "cli/nearest.h"
#include "model/change_words.h"
#include "model/flags.h"
#include "model/settings.h"
#include "platform/ascii.h"
#include "platform/utf8.h"

namespace talmera::cli {

namespace {

// Indexed by the numeric value of Subcommand, so the order here must be the order of that enum:
// SubcommandName reads by that index and SubcommandNamed casts the index back.
constexpr auto SubcommandNames = std::to_array<std::string_view>(
    {"list", "summary", "apply", "restore", "log", "diff", "status", "undo"});
// Checks the count alone; two names swapped would still compile and would name the wrong
// subcommands.
static_assert(SubcommandNames.size() == SubcommandCount, "every subcommand has its name");

// A mask with one bit per subcommand, which lets an option row state in one number who accepts it.
// Apply stands third, value 2, so its bit is 1 << 2 = 4, and Filtering is 1 | 2 | 4 = 7.
constexpr unsigned Bit(Subcommand command) { return 1u << static_cast<unsigned>(command); }
constexpr unsigned ApplyOnly = Bit(Subcommand::Apply);
constexpr unsigned Filtering = Bit(Subcommand::List) | Bit(Subcommand::Summary) | ApplyOnly;
constexpr unsigned UndoOnly = Bit(Subcommand::Undo);
constexpr unsigned Formatted =
    Filtering | Bit(Subcommand::Log) | Bit(Subcommand::Diff) | Bit(Subcommand::Status) | UndoOnly;
// Restore is added here and not in Formatted, so --format is refused for restore although that
// subcommand has a row in Formats for its default.
constexpr unsigned Every = Formatted | Bit(Subcommand::Restore);
/// The subcommands that write after asking, as restore does.
constexpr unsigned Asking = Bit(Subcommand::Restore) | UndoOnly;
/// The subcommands that take operands.
constexpr unsigned WithOperands = Bit(Subcommand::Log) | Bit(Subcommand::Diff) | UndoOnly;

// These are the values getopt_long returns for long options. They start at 1000 to stay clear of
// the character codes it returns for short ones, of the 1 it returns for an operand, and of '?'
// and ':'; RefusalOf also relies on them being 256 or more. Help is its own letter, so -h and
// --help give the same value.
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
  InPlaceOption,
  CheckOption,
  // The on/off settings follow, one id each in the order of OnOffSettings.
  FirstSettingOption,
};

/// Every option but the on/off settings, which come from their table. The help shows them
/// in this order, group by group.
constexpr auto FixedOptions = std::to_array<OptionRow>({
    {"bbs", 'b', "DIR", BbsOption, Every, OptionGroup::Common,
     "the BBS's main directory, where QUENDRIX.DAT lies (default: the current directory)"},
    {"users", 'u', "FILE", UsersOption, Every, OptionGroup::Common,
     "a user file used directly, without QUENDRIX.DAT; its work file and backup are named "
     "from its own name beside it (NODE1.DAT: NODE1.NEW, NODE1.DA!)"},
    {"help", 'h', "", HelpOption, Every, OptionGroup::Common, "this help"},
    {"ar", '\0', "MODE:FLAGS", ArOption, ApplyOnly, OptionGroup::Changes, ""},
    {"ac", '\0', "MODE:FLAGS", AcOption, ApplyOnly, OptionGroup::Changes, ""},
    {"records", '\0', "FROM-TO", RecordsOption, Filtering, OptionGroup::Filters,
     "record numbers as the pass screen counts them: the first record is 0, the sysop's "
     "is 1; either end may be left out (5-, -100)"},
    {"with-ar", '\0', "FLAGS", WithArOption, Filtering, OptionGroup::Filters,
     "records that have all of these AR flags"},
    {"without-ar", '\0', "FLAGS", WithoutArOption, Filtering, OptionGroup::Filters,
     "records that have none of these AR flags"},
    {"with-ac", '\0', "FLAGS", WithAcOption, Filtering, OptionGroup::Filters,
     "records that have all of these AC flags"},
    {"without-ac", '\0', "FLAGS", WithoutAcOption, Filtering, OptionGroup::Filters,
     "records that have none of these AC flags"},
    {"include-sysop", '\0', "", IncludeSysopOption, ApplyOnly, OptionGroup::Own,
     "change the sysop's record (1) too"},
    {"no-backup", '\0', "", NoBackupOption, ApplyOnly, OptionGroup::Own,
     "write without making the backup first"},
    {"dry-run", 'n', "", DryRunOption, ApplyOnly | UndoOnly, OptionGroup::Own,
     "count what would change and write nothing"},
    {"format", 'f', "FORMAT", FormatOption, Formatted, OptionGroup::Own,
     "the form of the output, the first one unless given"},
    {"yes", 'y', "", YesOption, Asking, OptionGroup::Own, "replace without asking"},
    {"force", '\0', "", ForceOption, Asking, OptionGroup::Own,
     "restore: with --yes, a backup of fewer records than the user file; undo: a user file "
     "whose record count is not the one the entry left"},
    {"wait", '\0', "SECONDS", WaitOption, ApplyOnly | Asking, OptionGroup::Own,
     "while USERS.DAT is locked or open for writing elsewhere (with --in-place: while "
     "another Talmera writes in its directory), wait and try again for up to SECONDS"},
    {"in-place", '\0', "", InPlaceOption, ApplyOnly | UndoOnly, OptionGroup::Own,
     "write only the flag bytes of each record that changes, where they lie, beside the "
     "programs that keep USERS.DAT open (no lease, no work file)"},
    {"show-records", '\0', "", ShowRecordsOption, ApplyOnly, OptionGroup::Own,
     "with --dry-run, the records that would change, as diff shows them"},
    {"limit", '\0', "N", LimitOption, Bit(Subcommand::Log), OptionGroup::Own,
     "at most N entries, the newest"},
    {"check", '\0', "", CheckOption, Bit(Subcommand::Log), OptionGroup::Own,
     "with show ID: read the user file and say which of the entry's records hold its after, "
     "its before, a mix of both, or neither"},
});

/// "on|off", "open|closed": the value names of the on/off settings, in their table's order.
const std::array<std::string, OnOffSettings.size()>& SettingValueNames() {
  // Built once and kept for the life of the program, because the rows AllOptions makes take their
  // value names from these strings and outlive the call.
  static const std::array<std::string, OnOffSettings.size()> names = [] {
    std::array<std::string, OnOffSettings.size()> built;
    for (std::size_t i = 0; i < OnOffSettings.size(); ++i) {
      built[i] = std::string(OnOffSettings[i].valueWords[0]) + "|" +
                 std::string(OnOffSettings[i].valueWords[1]);
    }
    return built;
  }();
  return names;
}

/// The formats each subcommand writes; the first is its default.
struct FormatWord {
  // The lower-case word as typed after --format; TakeFormat lowers the user's text before
  // comparing.
  std::string_view word;
  OutputFormat format;
};
// The array has room for three formats and `count` says how many are real. The slots past it hold
// empty words, so loops must stop at `count`, or an empty --format value would match one of them.
struct CommandFormats {
  Subcommand command;
  std::array<FormatWord, 3> formats;
  std::size_t count;
};
// The first format of a row is what the Parser starts with when --format is not given, so
// reordering a row changes a default. The order is also the one in which messages and help list
// the words.
constexpr auto Formats = std::to_array<CommandFormats>({
    {Subcommand::List,
     {{{"table", OutputFormat::Table}, {"csv", OutputFormat::Csv}, {"json", OutputFormat::Json}}},
     3},
    {Subcommand::Summary, {{{"table", OutputFormat::Table}, {"json", OutputFormat::Json}, {}}}, 2},
    {Subcommand::Apply, {{{"text", OutputFormat::Text}, {"json", OutputFormat::Json}, {}}}, 2},
    {Subcommand::Restore, {{{"text", OutputFormat::Text}, {}, {}}}, 1},
    // table for the list of entries, text for one entry (log show); json for both.
    {Subcommand::Log,
     {{{"table", OutputFormat::Table}, {"json", OutputFormat::Json}, {"text", OutputFormat::Text}}},
     3},
    {Subcommand::Diff,
     {{{"table", OutputFormat::Table}, {"csv", OutputFormat::Csv}, {"json", OutputFormat::Json}}},
     3},
    {Subcommand::Status, {{{"text", OutputFormat::Text}, {"json", OutputFormat::Json}, {}}}, 2},
    {Subcommand::Undo, {{{"text", OutputFormat::Text}, {"json", OutputFormat::Json}, {}}}, 2},
});
// FormatsOf looks a row up by its command, so the order of rows is free, but a command listed
// twice in place of another would pass this count.
static_assert(Formats.size() == SubcommandCount, "every subcommand has its formats");

// Dereferences the search result without testing it, so every Subcommand must have a row in
// Formats.
const CommandFormats& FormatsOf(Subcommand command) {
  return *std::find_if(Formats.begin(), Formats.end(),
                       [&](const CommandFormats& f) { return f.command == command; });
}

/// The flag mode that the word of --ar or --ac names (the screens' modes 1, 2 and 3).
std::optional<FlagMode> FlagModeOfWord(std::string_view word) {
  // Starts at 1 because slot 0 of the word table is not a mode that can be typed. The index is
  // itself the FlagMode value, so the table's order must follow that enum. The match is exact;
  // TakeFlagChange lowers the word first.
  for (std::size_t mode = 1; mode < FlagModeOptionWords.size(); ++mode) {
    if (FlagModeOptionWords[mode] == word) return static_cast<FlagMode>(mode);
  }
  return std::nullopt;
}

/// "give:FLAGS, take:FLAGS or exactly:FLAGS", from the words.
std::string FlagChangeForms() {
  std::string forms;
  for (std::size_t mode = 1; mode < FlagModeOptionWords.size(); ++mode) {
    // The last word is joined with "or", the ones between with a comma. With four slots, mode 2
    // gives 3 == 4, false, hence ", "; mode 3 gives 4 == 4, hence " or ".
    if (mode > 1) forms += mode + 1 == FlagModeOptionWords.size() ? " or " : ", ";
    forms += std::string(FlagModeOptionWords[mode]) + ":FLAGS";
  }
  return forms;
}

/// An argument as a message quotes it: on one line, whatever bytes it holds.
std::string Quoted(std::string_view text) { return "\"" + EscapedForMessage(text) + "\""; }

// `order` holds indices into `flags`, so the keys come out in the order a screen shows them and
// not in the order of the table.
template <std::size_t N>
std::string KeysOf(const std::array<FlagEntry, N>& flags, std::span<const std::size_t> order) {
  std::string keys;
  for (const std::size_t i : order) {
    if (!keys.empty()) keys += ' ';
    keys += flags[i].key;
  }
  return keys;
}

// Reads one flag per character, in either case, into an array of 0 and 1 that runs parallel to
// `flags`. A letter given twice sets the same slot again and is no error, and empty text gives a
// set with no flag in it. The first character that is no flag ends the reading with an error,
// which begins with `what`, the option's name.
template <std::size_t N>
std::variant<std::array<uint8_t, N>, UsageError> ParseFlagSet(const std::array<FlagEntry, N>& flags,
                                                              std::string_view text,
                                                              std::string_view what,
                                                              std::string_view group,
                                                              const std::string& allowed) {
  std::array<uint8_t, N> set{};
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const auto index = FlagIndex(flags, AsciiUpper(c));
    if (!index) {
      // The message names the whole character the flag was read from, not one of its bytes.
      Utf8Char decoded;
      // Bytes that do not decode as a complete UTF-8 character are quoted one byte at a time; the
      // length of 1 also keeps the quoted piece from being empty.
      const std::size_t length =
          DecodeUtf8(text.substr(at), decoded) == Utf8Status::Complete ? decoded.length : 1;
      return UsageError{std::string(what) + ": " + Quoted(text.substr(at, length)) + " is not an " +
                        std::string(group) + " flag (the flags are " + allowed + ")"};
    }
    set[*index] = 1;
  }
  return set;
}

/// The keys in `order`, a run of five or more letters in a row written as its ends: "@ A-Z".
template <std::size_t N>
std::string KeyList(const std::array<FlagEntry, N>& flags, std::span<const std::size_t> order) {
  // Each pass takes the longest run that starts at `at`. A run of five or more is written as its
  // ends and skipped whole; a shorter one gives up just its first key, and the next pass starts
  // one further on, so A B C D comes out as four separate letters.
  std::string list;
  for (std::size_t at = 0; at < order.size();) {
    std::size_t end = at + 1;
    // '@' is the character just before 'A', so without this test on the run's first key the AR
    // flags would read "@-Z" instead of "@ A-Z".
    const auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
    while (end < order.size() && letter(flags[order[at]].key) &&
           flags[order[end]].key == flags[order[end - 1]].key + 1) {
      ++end;
    }
    if (!list.empty()) list += ' ';
    list += flags[order[at]].key;
    if (end - at >= 5) {
      list += '-';
      list += flags[order[end - 1]].key;
    } else {
      end = at + 1;
    }
    at = end;
  }
  return list;
}

/// The AR flags in their own order.
std::span<const std::size_t> ArOrder() {
  // The identity order, so that the AR flags can go through the same templates as the AC flags,
  // which have a display order of their own. It is static because the caller gets a span into it.
  static const std::array<std::size_t, ArFlagCount> order = [] {
    std::array<std::size_t, ArFlagCount> built{};
    for (std::size_t i = 0; i < built.size(); ++i) built[i] = i;
    return built;
  }();
  return order;
}

// The whole text must be a decimal number that fits 64 bits: "12x" is refused since the scan stops
// before the x, and so are "", "+5", " 5" and a number too large. A leading minus is accepted, so
// callers that need a lower bound test for it themselves.
std::optional<int64_t> ParseNumber(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

/// The parser's state: the command line being filled and the options already seen.
class Parser {
 public:
  // The default format is set before any option is read, so --format simply replaces it.
  // CheckOperands changes it once more for log show.
  explicit Parser(Subcommand command) {
    line_.command = command;
    line_.format = FormatsOf(command).formats[0].format;
  }

  /// An option with a value may be given once; a switch may be repeated.
  std::optional<UsageError> Take(int id, std::string_view name, bool takesValue,
                                 std::string_view value) {
    // The insertion happens only for options that take a value, as the && stops early for
    // switches. Ids are recorded, not names, so -b followed by --bbs counts as twice.
    if (takesValue && !seen_.insert(id).second) {
      return UsageError{"--" + std::string(name) + " given twice"};
    }
    const std::string option = "--" + std::string(name);
    switch (id) {
      case HelpOption:
        line_.help = true;
        return std::nullopt;
      case BbsOption:
        line_.bbsDir = std::string(value);
        // The value is stored before it is tested. That does no harm, because an error makes
        // ParseCommandLine drop the whole line.
        return NotEmpty(option, value);
      case UsersOption:
        line_.usersFile = std::string(value);
        return NotEmpty(option, value);
      case ArOption:
        return TakeFlagChange(option, value, true);
      case AcOption:
        return TakeFlagChange(option, value, false);
      case RecordsOption:
        return TakeRecords(value);
      // All four filter flags share this path: the text becomes a set, and Into either stores it
      // or passes the error on.
      case WithArOption:
        return Into(line_.filter.withAr, ParseArFlags(value, option));
      case WithoutArOption:
        return Into(line_.filter.withoutAr, ParseArFlags(value, option));
      case WithAcOption:
        return Into(line_.filter.withAc, ParseAcFlags(value, option));
      case WithoutAcOption:
        return Into(line_.filter.withoutAc, ParseAcFlags(value, option));
      case IncludeSysopOption:
        line_.includeSysop = true;
        return std::nullopt;
      case NoBackupOption:
        line_.noBackup = true;
        return std::nullopt;
      case DryRunOption:
        line_.dryRun = true;
        return std::nullopt;
      case YesOption:
        line_.yes = true;
        return std::nullopt;
      case ShowRecordsOption:
        line_.showRecords = true;
        return std::nullopt;
      case LimitOption:
        return TakeLimit(value);
      case ForceOption:
        line_.force = true;
        return std::nullopt;
      case FormatOption:
        // Remembered apart from the format itself, so that CheckOperands can tell a typed "table"
        // from the default one.
        line_.formatGiven = true;
        return TakeFormat(value);
      case WaitOption:
        return TakeWait(value);
      case InPlaceOption:
        line_.inPlace = true;
        return std::nullopt;
      case CheckOption:
        line_.check = true;
        return std::nullopt;
      // Whatever has no case above is taken for an on/off setting, whose index is its distance
      // from FirstSettingOption. A new fixed option therefore needs a case of its own: its id is
      // lower, and the subtraction would wrap to an index far outside OnOffSettings.
      default:
        return TakeSetting(static_cast<std::size_t>(id - FirstSettingOption), option, value);
    }
  }

  // Handed out by reference so that ParseCommandLine can add operands and finish the line in
  // place.
  CommandLine& Line() { return line_; }

 private:
  static std::optional<UsageError> NotEmpty(const std::string& option, std::string_view value) {
    if (!value.empty()) return std::nullopt;
    return UsageError{option + " needs a name, not an empty one"};
  }

  // Fills the target only when parsing succeeded. An empty flag text parses to an empty set, so
  // the optional is then engaged though it names no flag.
  template <typename Set>
  static std::optional<UsageError> Into(std::optional<Set>& target,
                                        std::variant<Set, UsageError> parsed) {
    if (auto* error = std::get_if<UsageError>(&parsed)) return *error;
    target = std::get<Set>(parsed);
    return std::nullopt;
  }

  // Splits at the first colon: "give:AB" has it at 4, which leaves "give" as the mode and "AB" as
  // the flags. Mode and flags go to the AR or the AC fields of the changes, as `ar` says.
  std::optional<UsageError> TakeFlagChange(const std::string& option, std::string_view value,
                                           bool ar) {
    const std::size_t colon = value.find(':');
    const std::string mode = AsciiLower(value.substr(0, colon));
    const std::optional<FlagMode> word = FlagModeOfWord(mode);
    // Both faults give one message. The colon must be known to exist before the flags are cut out,
    // since npos + 1 wraps to 0 and would take the whole value as flags.
    if (colon == std::string_view::npos || !word) {
      return UsageError{option + ": " + Quoted(value) + " is not " + FlagChangeForms()};
    }
    const std::string_view flags = value.substr(colon + 1);
    // ParseCommandLine refuses an apply in which nothing set this. It marks that a change was
    // named, even one with no flags after the colon.
    line_.anyChange = true;
    if (ar) {
      line_.changes.arMode = *word;
      auto parsed = ParseArFlags(flags, option);
      if (auto* error = std::get_if<UsageError>(&parsed)) return *error;
      line_.changes.arSelected = std::get<ArSet>(parsed);
    } else {
      line_.changes.acMode = *word;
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
    // The upper bound also guarantees that the cast to int below loses nothing.
    if (!seconds || *seconds < 0 || *seconds > Longest) {
      return UsageError{"--wait: " + Quoted(value) + " is not a number of seconds from 0 to " +
                        std::to_string(Longest)};
    }
    line_.waitSeconds = static_cast<int>(*seconds);
    return std::nullopt;
  }

  // Both ends are inclusive, and an end left out stays unset. "5-" gives from 5 and no to; "-100"
  // gives no from and to 100, not a negative number; "7" has no dash, so the one number serves as
  // both ends and selects just that record.
  std::optional<UsageError> TakeRecords(std::string_view value) {
    const UsageError bad{"--records: " + Quoted(value) +
                         " is not FROM-TO (record numbers from 0; either end may be left out)"};
    const std::size_t dash = value.find('-');
    const std::string_view fromText = value.substr(0, dash);
    const std::string_view toText =
        dash == std::string_view::npos ? fromText : value.substr(dash + 1);
    // Neither text holds a number; without this test both ends would stay unset and the option
    // would pass while selecting nothing in particular.
    if (value.empty() || value == "-") return bad;
    if (!fromText.empty()) {
      line_.filter.from = ParseNumber(fromText);
      if (!line_.filter.from) return bad;
    }
    if (!toText.empty()) {
      line_.filter.to = ParseNumber(toText);
      if (!line_.filter.to) return bad;
    }
    // Equal ends are allowed and mean a single record; "9-5" is refused here, rather than quietly
    // matching no record.
    if (line_.filter.from && line_.filter.to && *line_.filter.from > *line_.filter.to) {
      return UsageError{"--records: " + Quoted(value) + " ends before it begins"};
    }
    return std::nullopt;
  }

  // Zero is accepted and makes the log list keep no rows.
  std::optional<UsageError> TakeLimit(std::string_view value) {
    line_.limit = ParseNumber(value);
    if (!line_.limit || *line_.limit < 0) {
      return UsageError{"--limit: " + Quoted(value) + " is not a count of entries"};
    }
    return std::nullopt;
  }

  // Compares with the formats of this subcommand alone, so csv is known to list and refused by
  // status. The names gathered on the way serve the error: "table, csv or json" for list, "text or
  // json" for status.
  std::optional<UsageError> TakeFormat(std::string_view value) {
    const CommandFormats& formats = FormatsOf(line_.command);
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
    // `index` comes from an option id that AllOptions gave out, so it lies within the table.
    const OnOffSetting& setting = OnOffSettings[index];
    const std::string word = AsciiLower(value);
    for (std::size_t i = 0; i < setting.valueWords.size(); ++i) {
      if (setting.valueWords[i] == word) {
        // The setting carries a pointer to its own member of the changes, so one line serves them
        // all. The cast ties the order of the words to SwitchChoice: the first word gives value 1,
        // the second value 2.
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
  // Ids of the options with a value that have been read so far.
  std::set<int> seen_;
};

/// The option named by an argument such as "--ar=give:A" or "--dry-run": its name alone.
std::string_view OptionName(std::string_view argument) {
  // "--ar=give:A" becomes "ar"; with no '=' the search gives npos and the rest is taken whole.
  if (argument.substr(0, 2) == "--") argument.remove_prefix(2);
  return argument.substr(0, argument.find('='));
}

// An owned string, since the messages are joined with + and a string_view does not join that way.
std::string CommandOf(Subcommand command) { return std::string(SubcommandName(command)); }

/// The operands of log ("show ID" or none), diff (at most two files) and undo (one entry's
/// id), and the formats that go with them.
std::optional<UsageError> CheckOperands(CommandLine& line) {
  // Runs after all options are read, as it weighs the operands against --format, --limit and
  // --check, which may come after them on the line. It may also change the format.
  const std::vector<std::string>& words = line.operands;
  if (line.command == Subcommand::Undo) {
    if (words.size() != 1) return UsageError{"undo needs the id of one journal entry"};
    const auto id = ParseNumber(words[0]);
    // Ids start at 1, so 0 and negative numbers are refused here, before the journal is read.
    if (!id || *id < 1) return UsageError{Quoted(words[0]) + " is not an entry's id"};
    return std::nullopt;
  }
  if (line.command == Subcommand::Diff) {
    if (words.size() > 2)
      return UsageError{"at most two files to compare, not " + Quoted(words[2])};
    for (const std::string& word : words) {
      if (word.empty()) return UsageError{"a file to compare needs a name, not an empty one"};
    }
    return std::nullopt;
  }
  if (line.command != Subcommand::Log) return std::nullopt;
  // No operands means the list of entries. The parser accepts text for log because the shown entry
  // has it, so it has to be refused for the list at this point.
  if (words.empty()) {
    if (line.format == OutputFormat::Text)
      return UsageError{"--format: \"text\" is not table or json"};
    if (line.check) return UsageError{"--check checks one entry: give show ID"};
    return std::nullopt;
  }
  if (words[0] != "show") return UsageError{"unexpected argument " + Quoted(words[0])};
  if (words.size() != 2) return UsageError{"log show needs the id of one entry"};
  // RunLog reads this word again with std::stoll, which throws on text that is no number; this
  // check keeps such text from reaching it.
  const auto id = ParseNumber(words[1]);
  if (!id || *id < 1) return UsageError{"log show: " + Quoted(words[1]) + " is not an entry's id"};
  if (line.limit) return UsageError{"--limit is not an option of log show"};
  // The parser's default for log is table, which suits the list only; one entry is shown as text
  // unless a format was typed.
  if (!line.formatGiven) line.format = OutputFormat::Text;
  if (line.format == OutputFormat::Table)
    return UsageError{"--format: \"table\" is not text or json"};
  return std::nullopt;
}

/// The words of getopt_long's refusal of `argument` ('?' unknown, ambiguous or a value given
/// to a switch; ':' a value missing).
std::string RefusalOf(int id, std::string_view argument, const std::vector<OptionRow>& all,
                      const std::vector<OptionRow>& accepted, Subcommand command) {
  // getopt leaves in optopt the character it refused, 0 for an unknown long name, or the option's
  // id when a long option lacks its value. Below 256 it is thus a short letter, and the message
  // names that letter alone, as it may stand in a cluster such as -nx.
  const bool isLong = argument.substr(0, 2) == "--";
  const std::string name = isLong || optopt == 0 || optopt >= 256
                               ? "--" + std::string(OptionName(argument))
                               : std::string("-") + static_cast<char>(optopt);
  // getopt_long gives ':' instead of '?' for a missing value because the short option string has a
  // colon right after its leading sign.
  if (id == ':') return "option " + EscapedForMessage(name) + " needs a value";
  if (!isLong) return "unknown option " + Quoted(name);
  const std::string_view typed = std::string_view(name).substr(2);
  std::vector<const OptionRow*> candidates;
  for (const OptionRow& optionRow : accepted) {
    // An accepted option typed in full is refused with '?' just when a value was attached to it,
    // as in "--yes=1".
    if (optionRow.name == typed) return "option " + name + " takes no value";
    if (optionRow.name.substr(0, typed.size()) == typed) candidates.push_back(&optionRow);
  }
  // A single candidate means the abbreviation was clear, so the '=' is what was refused: for undo,
  // "--dry=1" gives "option --dry-run takes no value".
  if (candidates.size() == 1 && argument.find('=') != std::string_view::npos) {
    return "option --" + std::string(candidates.front()->name) + " takes no value";
  }
  if (candidates.size() > 1) {
    // The shortest first: those are the nearest to what was typed.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const OptionRow* a, const OptionRow* b) { return a->name.size() < b->name.size(); });
    // For list, "--with" gives "--with-ar, --with-ac, --without-ar, --without-ac": the stable sort
    // puts the names of 7 characters before those of 10 and keeps the table's order within each
    // length.
    std::string names;
    for (const OptionRow* optionRow : candidates) {
      names += (names.empty() ? "--" : ", --") + std::string(optionRow->name);
    }
    return "option " + Quoted(name) + " is ambiguous: " + names;
  }
  // Looks through the options of all subcommands, so that one that exists elsewhere gets a more
  // useful answer than "unknown": --yes under list is named as not an option of list.
  const auto known = std::find_if(
      all.begin(), all.end(), [&](const OptionRow& optionRow) { return optionRow.name == typed; });
  if (known != all.end()) return name + " is not an option of " + CommandOf(command);
  return "unknown option " + Quoted(argument) + " (see talmera " + CommandOf(command) + " --help)";
}

}  // namespace

std::vector<OptionRow> AllOptions() {
  // The texts built from the flag and setting tables live as long as the program.
  static const std::string arHelp = "FLAGS from " + KeyList(ArFlags, ArOrder()) +
                                    " (lower case reads as upper); MODE give, take or exactly";
  // Uses AcDisplayOrder, the order in which AppendAcFlags writes the same flags.
  static const std::string acHelp = "FLAGS from " + KeyList(AcFlags, AcDisplayOrder) +
                                    " (lower case reads as upper); MODE give, take or exactly";
  static const std::array<std::string, OnOffSettings.size()> settingHelps = [] {
    std::array<std::string, OnOffSettings.size()> built;
    for (std::size_t i = 0; i < OnOffSettings.size(); ++i) {
      built[i] = "set each selected user's " + std::string(OnOffSettings[i].confirmLabel);
    }
    return built;
  }();
  std::vector<OptionRow> all;
  // Each fixed row is copied so that the help of --ar and --ac, empty in the constexpr table, can
  // be filled in at run time.
  for (OptionRow optionRow : FixedOptions) {
    if (optionRow.id == ArOption) optionRow.help = arHelp;
    if (optionRow.id == AcOption) optionRow.help = acHelp;
    all.push_back(optionRow);
    // The settings go in right after --ac, which keeps the changes together in the help. Their ids
    // count up from FirstSettingOption by table index, and Parser::Take undoes that sum.
    if (optionRow.id != AcOption) continue;
    for (std::size_t i = 0; i < OnOffSettings.size(); ++i) {
      all.push_back({OnOffSettings[i].optionName, '\0', SettingValueNames()[i],
                     FirstSettingOption + static_cast<int>(i), ApplyOnly, OptionGroup::Changes,
                     settingHelps[i]});
    }
  }
  return all;
}

bool Accepts(const OptionRow& option, Subcommand command) {
  return (option.commands & Bit(command)) != 0;
}

std::vector<std::string_view> FormatWords(Subcommand command) {
  std::vector<std::string_view> words;
  const CommandFormats& formats = FormatsOf(command);
  for (std::size_t i = 0; i < formats.count; ++i) words.push_back(formats.formats[i].word);
  return words;
}

// Shows the value as the help prints it. For --format it is made from the subcommand's own words,
// "table|csv|json" for list; other options have a fixed name, and a switch an empty one.
std::string ValueNameIn(const OptionRow& option, Subcommand command) {
  if (option.id != FormatOption) return std::string(option.valueName);
  std::string names;
  for (const std::string_view word : FormatWords(command)) {
    // log's list is a table or JSON; text is log show's alone (HelpIn says so).
    if (command == Subcommand::Log && word == "text") continue;
    names += (names.empty() ? "" : "|") + std::string(word);
  }
  return names;
}

std::string HelpIn(const OptionRow& option, Subcommand command) {
  if (option.id == FormatOption && command == Subcommand::Log) {
    return std::string(option.help) + "; log show: text (its default) or json";
  }
  return std::string(option.help);
}

std::span<const Subcommand> Subcommands() {
  // Relies on the values of Subcommand running from 0 to SubcommandCount - 1 without a gap.
  static constexpr std::array<Subcommand, SubcommandCount> All = [] {
    std::array<Subcommand, SubcommandCount> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<Subcommand>(i);
    return all;
  }();
  return All;
}

std::string_view SubcommandName(Subcommand command) {
  return SubcommandNames[static_cast<std::size_t>(command)];
}

// An exact match, case included; a near miss gives nothing, and UnknownCommandMessage can then
// suggest a name.
std::optional<Subcommand> SubcommandNamed(std::string_view word) {
  for (std::size_t i = 0; i < SubcommandNames.size(); ++i) {
    if (SubcommandNames[i] == word) return static_cast<Subcommand>(i);
  }
  return std::nullopt;
}

// Does the lookups once, so that Keeps has just a few byte operations per record. The AR and AC
// flags wanted are merged into one mask over the record's flag bytes, the unwanted ones into
// another.
RecordTest::RecordTest(const RecordFilter& filter) : from_(filter.from), to_(filter.to) {
  const auto mark = [&](const auto& flags, const auto& set, const BitSetField& field,
                        std::array<uint8_t, FlagByteCount>& bits) {
    for (std::size_t i = 0; i < set.size(); ++i) {
      if (set[i] == 0) continue;
      // Gives the byte and bit where a record stores the flag, or nothing when the field has no
      // room for it.
      const auto place = PlaceOf(field, flags[i].element);
      if (!place) {
        // Never present: a record can have none of it, but never all.
        never_ = never_ || &bits == &required_;
        continue;
      }
      // The place counts bytes from the start of the record and the masks from FlagBytesOffset: a
      // flag at FlagBytesOffset + 2 with mask 0x04 sets bit 0x04 of bits[2]. The place must lie
      // within the FlagByteCount bytes from there.
      bits[place->byte - FlagBytesOffset] |= place->mask;
    }
  };
  if (filter.withAr) mark(ArFlags, *filter.withAr, ArFlagsField, required_);
  if (filter.withoutAr) mark(ArFlags, *filter.withoutAr, ArFlagsField, forbidden_);
  if (filter.withAc) mark(AcFlags, *filter.withAc, AcFlagsField, required_);
  if (filter.withoutAc) mark(AcFlags, *filter.withoutAc, AcFlagsField, forbidden_);
}

// A required flag without a place rules out every record, so that is tested first. The range
// includes both of its ends.
bool RecordTest::Keeps(int64_t recordNumber, const UserRecord& record) const {
  if (never_) return false;
  if (from_ && recordNumber < *from_) return false;
  if (to_ && recordNumber > *to_) return false;
  for (std::size_t i = 0; i < FlagByteCount; ++i) {
    const uint8_t byte = record[FlagBytesOffset + i];
    // All required bits must be set and no forbidden one. With required 0x05 a byte of 0x04 leaves
    // 0x04, not 0x05, and the record is dropped; with forbidden 0x02 a byte of 0x03 leaves 0x02
    // and is dropped too.
    if ((byte & required_[i]) != required_[i] || (byte & forbidden_[i]) != 0) return false;
  }
  return true;
}

// Asks whether each filter was given, not what it holds: a `from` of 0 counts.
bool RecordFilter::Any() const { return from || to || withAr || withoutAr || withAc || withoutAc; }

std::variant<ArSet, UsageError> ParseArFlags(std::string_view text, std::string_view what) {
  static const std::string allowed = "@ and A-Z";
  return ParseFlagSet(ArFlags, text, what, "AR", allowed);
}

std::variant<AcSet, UsageError> ParseAcFlags(std::string_view text, std::string_view what) {
  static const std::string allowed = KeysOf(AcFlags, AcDisplayOrder);
  return ParseFlagSet(AcFlags, text, what, "AC", allowed);
}

// Each key is written and kept only when its flag is set, without a branch to guess: a
// listing asks this of every record, whose flags follow no pattern.
void AppendArFlags(std::string& text, const ArSet& set) {
  // A key goes into the next free slot and the slot is then kept or left to be overwritten. For @,
  // A, B with set 0, 1, 1: '@' lands in slot 0, 'A' replaces it, 'B' goes to slot 1, and "AB" is
  // appended. `kept` is at most i, so the write stays inside the array.
  std::array<char, ArFlagCount> keys{};
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ArFlags.size(); ++i) {
    keys[kept] = ArFlags[i].key;
    kept += set[i] != 0 ? 1 : 0;
  }
  text.append(keys.data(), kept);
}

void AppendAcFlags(std::string& text, const AcSet& set) {
  // Works as AppendArFlags does but walks the display order; AcDisplayOrder must not have more
  // entries than AcFlagCount, or the last writes could pass the end.
  std::array<char, AcFlagCount> keys{};
  std::size_t kept = 0;
  for (const std::size_t i : AcDisplayOrder) {
    keys[kept] = AcFlags[i].key;
    kept += set[i] != 0 ? 1 : 0;
  }
  text.append(keys.data(), kept);
}

std::string ArFlagsOf(const ArSet& set) {
  std::string flags;
  AppendArFlags(flags, set);
  return flags;
}

std::string AcFlagsOf(const AcSet& set) {
  std::string flags;
  AppendAcFlags(flags, set);
  return flags;
}

std::string UnknownCommandMessage(std::string_view word) {
  std::vector<std::string_view> words(SubcommandNames.begin(), SubcommandNames.end());
  // Not a Subcommand, so it is missing from SubcommandNames, yet a mistyped "help" should get its
  // hint too.
  words.emplace_back("help");
  std::string message = "unknown command " + Quoted(word);
  // "lsit" is one swap away from "list", so the message ends in (did you mean "list"?); a word
  // near none gets no hint.
  if (const auto nearest = NearestWord(word, words)) {
    message += " (did you mean " + Quoted(*nearest) + "?)";
  }
  return message;
}

std::variant<CommandLine, UsageError> ParseCommandLine(std::span<const char* const> given) {
  // The common options before the command are read as if they followed it: each may still
  // be given once only, in either place.
  const auto request = ReadProgramRequest(given);
  if (const auto* error = std::get_if<UsageError>(&request)) return *error;
  const ProgramRequest& program = std::get<ProgramRequest>(request);
  if (program.kind != ProgramRequest::Kind::Command) return UsageError{"no command given"};
  // For "talmera -b DIR list -f csv" commandAt is 3, and the order becomes talmera, list, -b, DIR,
  // -f, csv. Index 0 is the program's name, which is why the copy of the leading options starts at
  // 1.
  std::vector<const char*> ordered = {given[0], given[program.commandAt]};
  ordered.insert(ordered.end(), given.begin() + 1,
                 given.begin() + static_cast<std::ptrdiff_t>(program.commandAt));
  ordered.insert(ordered.end(), given.begin() + static_cast<std::ptrdiff_t>(program.commandAt) + 1,
                 given.end());
  const std::span<const char* const> args = ordered;
  // Dereferenced from here on without a test: a request of kind Command has to name a word of
  // SubcommandNames.
  const auto command = SubcommandNamed(args[1]);

  const std::vector<OptionRow> all = AllOptions();
  // Runs parallel to `table`: both grow in the same pass of the loop below, so the index
  // getopt_long reports for a long option is also its place here. Options of other subcommands are
  // left out, so abbreviations are resolved among the accepted ones alone.
  std::vector<OptionRow> accepted;
  std::vector<option> table;
  // Operands may come among the options of the subcommands that take them ("-"); the others
  // stop at the first one ("+").
  std::string shortOptions = (Bit(*command) & WithOperands) != 0 ? "-:" : "+:";
  for (const OptionRow& optionRow : all) {
    if (!Accepts(optionRow, *command)) continue;
    accepted.push_back(optionRow);
    const bool takesValue = !optionRow.valueName.empty();
    // getopt_long reads the name as a C string, so every option name must end in a zero byte, as a
    // literal does; a view into the middle of a longer text would not do.
    table.push_back({optionRow.name.data(), takesValue ? required_argument : no_argument, nullptr,
                     optionRow.id});
    if (optionRow.shortName != '\0') {
      shortOptions += optionRow.shortName;
      if (takesValue) shortOptions += ':';
    }
  }
  // getopt_long finds the end of the table by this all-zero row.
  table.push_back({nullptr, 0, nullptr, 0});

  // getopt_long reorders the pointers it is given (never the strings): it gets a copy, with
  // the subcommand in the place of the program's name.
  std::vector<char*> argv;
  for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i]));
  // The closing null pointer that argv has by convention; argc leaves it out.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);

  Parser parser(*command);
  const std::string prefix = CommandOf(*command) + ": ";
  optind = 0;  // a fresh scan (GNU), also for a second parse in one process
  // Keeps getopt from printing its own messages to standard error; RefusalOf words them instead.
  opterr = 0;
  for (;;) {
    // Reset in each round, because getopt_long writes it for long options only; a value still
    // below 0 afterwards marks a short option.
    int index = -1;
    const bool operands = (Bit(*command) & WithOperands) != 0;
    const int id = getopt_long(argc, argv.data(), shortOptions.c_str(), table.data(), &index);
    // With the leading "-" in the short option string, getopt_long returns 1 for a word that is no
    // option and leaves the word in optarg, so operands are collected in the order typed.
    if (operands && id == 1) {
      parser.Line().operands.emplace_back(optarg);
      continue;
    }
    if (id == -1) break;
    // optind has moved past what was just read, so the word before it is the one to quote in a
    // message.
    const std::string_view argument = argv[static_cast<std::size_t>(optind - 1)];
    if (id == '?' || id == ':') {
      return UsageError{prefix + RefusalOf(id, argument, all, accepted, *command)};
    }
    const OptionRow* optionRow = nullptr;
    if (index >= 0) {
      optionRow = &accepted[static_cast<std::size_t>(index)];
    } else {
      // A short option comes back as its letter, which is looked up among the accepted rows; rows
      // without a letter hold '\0' and cannot match.
      for (const OptionRow& candidate : accepted) {
        if (candidate.shortName == static_cast<char>(id)) optionRow = &candidate;
      }
    }
    if (optionRow == nullptr) return UsageError{prefix + "unknown option " + Quoted(argument)};
    // optarg is null for a switch, and a string_view must not be built from a null pointer, hence
    // the empty text.
    if (auto error = parser.Take(optionRow->id, optionRow->name, !optionRow->valueName.empty(),
                                 optarg != nullptr ? optarg : "")) {
      return UsageError{prefix + error->message};
    }
    // Help ends the parse at once: later words are not read and the checks below are skipped, so
    // "apply --help" works without a change named. An error in an earlier word still comes first.
    if (parser.Line().help) return parser.Line();
  }
  if ((Bit(*command) & WithOperands) != 0) {
    // The words after "--".
    for (; optind < argc; ++optind)
      parser.Line().operands.emplace_back(argv[static_cast<std::size_t>(optind)]);
  }
  // For the other subcommands getopt_long stopped at the first word that is no option, so anything
  // left over is an operand they do not take.
  if (optind < argc) {
    return UsageError{prefix + "unexpected argument " +
                      Quoted(argv[static_cast<std::size_t>(optind)])};
  }
  CommandLine& line = parser.Line();
  // The words from the subcommand on, in the rearranged order: options typed before the command
  // appear after it.
  line.arguments.assign(args.begin() + 1, args.end());
  if (line.bbsDir && line.usersFile) {
    return UsageError{prefix + "--bbs and --users cannot be given together"};
  }
  // Placed after the loop and the words behind "--", when the operands are complete.
  if (auto error = CheckOperands(line)) return UsageError{prefix + error->message};
  if (line.showRecords && !line.dryRun) {
    return UsageError{prefix +
                      "--show-records lists the records a dry run would change: give "
                      "--dry-run too"};
  }
  // Filters and switches alone do not make a change. The message builds its list from
  // OnOffSettings, so a new setting shows up in it without an edit here.
  if (*command == Subcommand::Apply && !line.anyChange) {
    std::string names = "--ar, --ac";
    for (const OnOffSetting& setting : OnOffSettings)
      names += ", --" + std::string(setting.optionName);
    return UsageError{prefix + "no change given: name at least one of " + names};
  }
  return line;
}

}  // namespace talmera::cli
