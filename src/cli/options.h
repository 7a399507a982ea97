// The command line's words: which subcommand, which files, which changes, which records and
// which output, read from the arguments with getopt_long. Pure: nothing is opened here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/pending_changes.h"
#include "model/user_record.h"

namespace talmera::cli {

enum class Subcommand { List, Summary, Apply, Restore, Log, Diff, Status, Undo };
/// How many subcommands there are: every table of them has this many rows.
inline constexpr std::size_t SubcommandCount = 8;

/// The subcommand's name as typed ("list", ...), and the one a word names, if any.
std::string_view SubcommandName(Subcommand command);
std::optional<Subcommand> SubcommandNamed(std::string_view word);
/// Every subcommand, in the order the help lists them.
std::span<const Subcommand> Subcommands();

enum class OutputFormat { Table, Csv, Json, Text };

/// Where an option stands in the synopsis and the help: with every command, among the
/// changes, among the filters, or as one of the command's own.
enum class OptionGroup { Common, Changes, Filters, Own };

/// One option as the parser, the help, the manual's check and the completion read it.
struct OptionRow {
  std::string_view name;       // without the leading "--"
  char shortName;              // its one-letter form, or '\0'
  std::string_view valueName;  // the value as the help names it; "" for a switch
  int id;
  unsigned commands;  // a bit per Subcommand
  OptionGroup group;
  std::string_view help;  // what it does, in a few words
};

/// Every option, in the order the help shows them.
std::vector<OptionRow> AllOptions();
/// Whether the subcommand takes the option.
bool Accepts(const OptionRow& option, Subcommand command);
/// The value's name in `command`'s help: the formats it writes for --format (log's list's;
/// log show's are in HelpIn).
std::string ValueNameIn(const OptionRow& option, Subcommand command);
/// What the option does, in `command`'s help.
std::string HelpIn(const OptionRow& option, Subcommand command);
/// The words --format takes in `command`, its default first.
std::vector<std::string_view> FormatWords(Subcommand command);

using ArSet = std::array<uint8_t, ArFlagCount>;
using AcSet = std::array<uint8_t, AcFlagCount>;

/// The records a command works on: a range of record numbers (either end open) and flags
/// they must all have or must all lack. Empty members keep every record.
struct RecordFilter {
  std::optional<int64_t> from;
  std::optional<int64_t> to;
  std::optional<ArSet> withAr;
  std::optional<ArSet> withoutAr;
  std::optional<AcSet> withAc;
  std::optional<AcSet> withoutAc;

  /// Whether there is any condition at all.
  bool Any() const;
};

/// A filter made ready for a pass over many records: its flag conditions as bits over the
/// flag bytes that a record must all have or must all lack, so that a record costs a few
/// comparisons.
class RecordTest {
 public:
  explicit RecordTest(const RecordFilter& filter);
  /// Whether the record numbered `recordNumber` (from 0) passes every condition of the filter.
  bool Keeps(int64_t recordNumber, const UserRecord& record) const;

 private:
  std::optional<int64_t> from_;
  std::optional<int64_t> to_;
  std::array<uint8_t, FlagByteCount> required_{};
  std::array<uint8_t, FlagByteCount> forbidden_{};
  /// A flag asked for that no record can hold: no record is kept.
  bool never_ = false;
};

struct CommandLine {
  Subcommand command = Subcommand::List;
  bool help = false;
  std::optional<std::string> bbsDir;
  std::optional<std::string> usersFile;
  /// The changes as the screens would hold them, and whether any option gave one.
  PendingChanges changes;
  bool anyChange = false;
  RecordFilter filter;
  bool includeSysop = false;
  bool noBackup = false;
  bool dryRun = false;
  bool yes = false;
  /// restore: a backup of fewer records than the user file is restored without asking too.
  bool force = false;
  /// apply, restore: how long to wait, and try again, while USERS.DAT is in another's hands.
  int waitSeconds = 0;
  OutputFormat format = OutputFormat::Table;
  /// Whether --format was given (log and log show have different defaults).
  bool formatGiven = false;
  /// apply: write the flag bytes where they lie, beside the nodes, rather than replace.
  bool inPlace = false;
  /// apply --dry-run: the records that would change, one line each.
  bool showRecords = false;
  /// log show ID: the entry's records checked against the user file as it is now.
  bool check = false;
  /// log: the newest N entries at most.
  std::optional<int64_t> limit;
  /// The arguments as given, the subcommand first (for the journal's "how").
  std::vector<std::string> arguments;
  /// The words after the options: log's "show ID", diff's files.
  std::vector<std::string> operands;
};

/// A usage error: what was wrong, naming the option or value.
struct UsageError {
  std::string message;
};

/// `unknown command "lsit"`, with the nearest command named when one is near.
std::string UnknownCommandMessage(std::string_view word);

/// Reads `args`: args[0] the program, then the subcommand and its options; the common options
/// (--bbs, --users) may also stand before the subcommand, and count as if they followed it.
/// Only log ("show ID"), diff (up to two files) and undo (an id) take operands, anywhere
/// among their options. `arguments` holds them with the subcommand first. The arguments are
/// not changed.
std::variant<CommandLine, UsageError> ParseCommandLine(std::span<const char* const> args);

/// The flags that `text` names, lower case read as upper; a usage error names the first
/// character that is no flag of the group. `what` names the option in the message.
std::variant<ArSet, UsageError> ParseArFlags(std::string_view text, std::string_view what);
std::variant<AcSet, UsageError> ParseAcFlags(std::string_view text, std::string_view what);

/// The set flags alone, in the flag lines' orders: "ABZ", "*AC1".
std::string ArFlagsOf(const ArSet& set);
std::string AcFlagsOf(const AcSet& set);
/// The same, appended to `text`.
void AppendArFlags(std::string& text, const ArSet& set);
void AppendAcFlags(std::string& text, const AcSet& set);

}  // namespace talmera::cli
