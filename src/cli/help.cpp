/*
 * Builds each help text as one string by joining constant tables of this program's words with the
 * option rows from AllOptions() and the exit codes from ExitMeanings(). HelpText and ProgramHelp
 * are the two assemblers: both take usage lines from Synopsis, option lists from OptionRows and
 * the closing block from ExitCodesText. Line breaking is left to Wrapped, which must be told the
 * column its caller has already reached, so padding widths and the columns passed to it have to
 * change together. Nothing is printed here and no state is kept between calls.
 */
#include "cli/help.h"

#include <algorithm>
#include <array>
#include <utility>

#include "cli/subcommands.h"
#include "model/user_record.h"
#include "version.h"

namespace talmera::cli {

namespace {

/// What each subcommand does, under its usage line.
struct SubcommandText {
  // The key TextOf searches by; the position of a row in the table has no meaning.
  Subcommand command;
  std::string_view summary;  // one line in the program's list of commands
  // Wrapped by HelpText from column 0, so the breaks between the literals below do not show; each
  // piece must keep its own space at the join.
  std::string_view what;     // the paragraph of its own help
  std::string_view operands =
      {};  // the words it takes beside its options, as the synopsis shows them
  /// Where the forms of one command differ too much for one line: its synopsis lines as
  /// they stand, after "talmera ".
  std::array<std::string_view, 2> forms = {};
};

// The rows may stand in any order, because the lists in the help follow Subcommands() and look
// each text up here.
constexpr auto SubcommandTexts = std::to_array<SubcommandText>({
    {Subcommand::List, "one line per user record: its flags and settings",
     "One line per user record that the filters keep: its number, AR and AC flags and the "
     "five on/off settings."},
    {Subcommand::Summary, "how many records have each flag and setting",
     "How many of the records that the filters keep have each AR flag, each AC flag and "
     "each setting on (the mailbox: open)."},
    {Subcommand::Apply, "write changes into the user file, as the screens' W does",
     "Writes the changes into every record that the filters keep, as the screens' W does; "
     "the others are copied unchanged. The sysop's record (1) is left alone unless "
     "--include-sysop. USERS.DA! is made first unless --no-backup. --dry-run counts what "
     "would change, says whether a write now would be refused and why, and touches nothing; "
     "--show-records adds one line for each record that would change, in the words of talmera "
     "diff. --wait SECONDS tries again while USERS.DAT is locked or open for writing in "
     "another program, or another Talmera writes there."},
    {Subcommand::Restore, "put the backup USERS.DA! back in place of USERS.DAT",
     "Puts the backup USERS.DA! in place of USERS.DAT by exchanging their names, so that the "
     "replaced file becomes the backup and a second restore goes back (where the file system "
     "cannot exchange names, USERS.DAT is replaced by a copy and the replaced file is not "
     "kept); a missing USERS.DAT is made from the backup. Asks first on a terminal; --yes does not "
     "ask, and without a "
     "terminal --yes is needed. A backup without records is never restored; one with fewer "
     "records than USERS.DAT only when the question is answered y, or with --yes --force. "
     "--wait SECONDS tries again while USERS.DAT is in another program's hands."},
    {Subcommand::Log,
     "the writes on record in the journal, newest first",
     "The writes on record in the journal beside the user file (USERS.JNL beside USERS.DAT), "
     "newest first: id, time, user, records changed, state (done, not written, unknown) and "
     "how each was made. --limit shows the newest N. log show ID shows one entry whole, with "
     "each record it changed: AR and AC before -> after and each setting that changed "
     "(--format text or json).",
     "",
     {"log     [COMMON] [--limit N] [--format table|json]",
      "log show ID [COMMON] [--format text|json]"}},
    {Subcommand::Diff, "two user files compared record by record",
     "Compares two user files record by record: by default the backup USERS.DA! against "
     "USERS.DAT; one FILE against USERS.DAT; or FILE_A against FILE_B. For each record that "
     "differs: its number, the AR and AC flags and settings that differ (before -> after), "
     "\"other bytes differ\" when bytes outside the flags do, and records only one file has. "
     "Exit code 0 when nothing differs, 1 when something does.",
     "[FILE_A [FILE_B]]"},
    {Subcommand::Status, "what to check before a write, reading only",
     "What to check before a write, reading only: USERS.DAT (records, size, time, owner, "
     "links), its backup USERS.DA!, a USERS.NEW left behind, whether a pass holds the lock, "
     "the programs that hold USERS.DAT open or locked, and whether a write could go ahead now, "
     "or why not. It never stops a pass or a node."},
    {Subcommand::Undo, "take one journal entry back in the user file",
     "Takes back journal entry ID (see talmera log) in USERS.DAT as it is now: each record "
     "the entry changed whose flags still hold what it wrote gets its old flags back, and "
     "every other flag and setting stays as it is. A record changed since is a conflict and "
     "is left as it is; records past the end are missing; both are listed. Refused when "
     "USERS.DAT no longer has the entry's record count (records may have moved) unless "
     "--force. The undo of a restore restores back, only while USERS.DA! is the file that "
     "restore left there. Asks first on a terminal; --yes does not ask, and without a "
     "terminal --yes is needed. --dry-run counts and lists, writing nothing. No backup is "
     "made; the undo is journaled itself, so it can be undone.",
     "ID"},
});

// TextOf relies on finding a row for its command, so a subcommand added without its texts has to
// stop the build here, by the count of rows.
static_assert(SubcommandTexts.size() == SubcommandCount, "every subcommand has its texts");

// Gives a reference into the constant table, so it stays valid for the whole run.
const SubcommandText& TextOf(Subcommand command) {
  // The result of the search is dereferenced without a test for the end: a row for `command` is a
  // precondition.
  return *std::find_if(SubcommandTexts.begin(), SubcommandTexts.end(),
                       [&](const SubcommandText& text) { return text.command == command; });
}

/// The headings of the option groups, and the word the synopsis uses for each.
struct GroupText {
  // Matched against the group of each option row, both for the synopsis word and for the section
  // of rows.
  OptionGroup group;
  std::string_view heading;
  std::string_view word;  // "" for the command's own options, which are named one by one
};
// The order here is the order of the words in a synopsis and of the sections in a command's help.
// CHANGES has no brackets because at least one is required, while the bracketed groups may be left
// out.
constexpr auto GroupTexts = std::to_array<GroupText>({
    {OptionGroup::Common, "COMMON", "[COMMON]"},
    {OptionGroup::Changes, "CHANGES (at least one)", "CHANGES"},
    {OptionGroup::Filters, "FILTERS", "[FILTERS]"},
    {OptionGroup::Own, "OPTIONS", ""},
});

// Decides whether the synopsis shows a group's word. The option named "help" does not count, so a
// group in which the command accepts nothing else gets no word, although OptionRows would still
// list that option.
bool HasGroup(Subcommand command, OptionGroup group) {
  // Held in one named vector so that begin and end below belong to the same container.
  const std::vector<OptionRow> all = AllOptions();
  return std::any_of(all.begin(), all.end(), [&](const OptionRow& optionRow) {
    return optionRow.group == group && Accepts(optionRow, command) && optionRow.name != "help";
  });
}

// The width of the longest subcommand name, which lines up the synopses and the command list. The
// forms of log in SubcommandTexts do not follow it: they are padded by hand to 7 characters and a
// space.
std::size_t NameWidth() {
  std::size_t width = 0;
  for (const Subcommand command : Subcommands()) {
    width = std::max(width, SubcommandName(command).size());
  }
  return width;
}

/// "-b, --bbs DIR" or "    --records FROM-TO".
std::string OptionWords(const OptionRow& optionRow, Subcommand command) {
  // Without a short name, four spaces take the place of "-b, ", which is as wide, so the long
  // names line up.
  std::string words =
      optionRow.shortName != '\0' ? std::string("-") + optionRow.shortName + ", " : "    ";
  words += "--" + std::string(optionRow.name);
  // An empty value name means that nothing follows the option's name.
  const std::string value = ValueNameIn(optionRow, command);
  if (!value.empty()) words += " " + value;
  return words;
}

// The column where the explanations of options and environment variables begin.
constexpr std::size_t HelpColumn = 30;

// Gives an empty string when the command accepts nothing in the group; HelpText depends on that to
// leave out the heading.
std::string OptionRows(Subcommand command, OptionGroup group) {
  std::string rows;
  for (const OptionRow& optionRow : AllOptions()) {
    if (optionRow.group != group || !Accepts(optionRow, command)) continue;
    std::string left = "  " + OptionWords(optionRow, command);
    // Keeps at least two spaces before the explanation. A left part of 28 characters just fits (28
    // + 2 = 30); one of 29 gets a line of its own, and the cleared `left` is then padded to 30
    // spaces so the explanation starts in its column below.
    if (left.size() + 2 > HelpColumn) {
      rows += left + "\n";
      left.clear();
    }
    // No line end is added here, since Wrapped closes its last line itself.
    rows += Padded(left, HelpColumn) + Wrapped(HelpIn(optionRow, command), HelpColumn, HelpColumn);
  }
  return rows;
}

/// The environment variables the program reads.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> Environment = {{
    {"TALMERA_DRIVE_X",
     "the host directory of DOS drive X: (a relative one counts from the BBS's main "
     "directory)"},
    {"COMSPEC", "the command processor for the backup copy"},
    {"NO_COLOR",
     "when set and not empty: the screens in the terminal's own colours (the command line "
     "writes no colour)"},
}};

std::string ExitCodesText() {
  std::string text = "Exit codes:\n";
  for (const ExitMeaning& exit : ExitMeanings()) {
    const std::string number = std::to_string(exit.code);
    // Right-aligns the code in four columns: "0" gets three spaces and "74" two. With the two
    // spaces after it the meaning starts at column 6, hence both sixes. The subtraction is
    // unsigned, so a code may have at most four characters.
    text += std::string(4 - number.size(), ' ') + number + "  " + Wrapped(exit.meaning, 6, 6);
  }
  return text;
}

}  // namespace

std::string_view Version() { return TalmeraVersion; }

// ExitCodesText prints the rows as they come, without sorting, so a new code has to be put in at
// its place in the rising order.
std::vector<ExitMeaning> ExitMeanings() {
  return {
      {ExitDone, "done (a dry run too; diff: no record differs)"},
      {ExitDiffers, "diff: some record differs"},
      {ExitUsage, "the command line is wrong"},
      {ExitDataError,
       "a user file whose size is not a multiple of the " + std::to_string(UserRecordSize) +
           "-byte record, or with more than one name (a hard link); a QUENDRIX.DAT shorter "
           "than its record; a restore from an empty backup, or from a shorter one with --yes "
           "and without --force; no such journal entry; an undo refused (another file's "
           "entry, records that may have moved, a USERS.DA! that is not the one a restore "
           "left)"},
      {ExitNoInput,
       "a file missing, unreadable or not a regular file (for restore, a USERS.DA! that is "
       "a symbolic link too), or a USERS.DAT that cannot be written; a --bbs directory that "
       "cannot be entered"},
      {ExitCannotCreate, "a file that cannot be created"},
      {ExitIoError,
       "an I/O failure, also of the output; or USERS.DAT replaced while a program "
       "opened it for writing"},
      {ExitTryAgain,
       "USERS.DAT busy, locked, open for writing elsewhere or changed meanwhile: "
       "nothing was changed, try again"},
      {ExitNoPermission, "the new file could not keep USERS.DAT's owner and group"},
  };
}

// Fills each line greedily, word by word. Runs of spaces shrink to one, and an empty text gives
// just a line end. Widths are counted in bytes, and a word longer than the room on a line is put
// there whole, not split.
std::string Wrapped(std::string_view text, std::size_t column, std::size_t indent) {
  std::string out;
  // The columns already used on the current line, starting with what the caller has written before
  // this text.
  std::size_t at = column;
  // True while this call has put no word on the current line. The first word therefore stays on
  // the caller's line, however far along `column` is.
  bool lineEmpty = true;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find(' ', from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(from, end - from);
    // Steps over the space; after the last word this passes the end of the text and stops the
    // loop.
    from = end + 1;
    // Two spaces in a row, or a leading one, give an empty word.
    if (word.empty()) continue;
    // The 1 is the space before the word. At column 74 a word of 5 ends exactly at 80 and stays; a
    // word of 6 would reach 81 and moves down.
    if (!lineEmpty && at + 1 + word.size() > HelpColumns) {
      out += "\n" + std::string(indent, ' ');
      at = indent;
      lineEmpty = true;
    }
    // The space is written only once a word is known to follow on the same line, so no line ends
    // in one.
    if (!lineEmpty) {
      out += ' ';
      ++at;
    }
    out += word;
    at += word.size();
    lineEmpty = false;
  }
  return out + "\n";
}

// The caller has already written `indent` columns on the first line, so that line is returned
// without indentation and only the later ones carry it.
std::string Synopsis(Subcommand command, std::size_t indent) {
  const SubcommandText& texts = TextOf(command);
  // Forms written out in the table replace the generated line entirely; an empty first form means
  // there are none.
  if (!texts.forms[0].empty()) {
    std::string lines;
    for (const std::string_view form : texts.forms) {
      if (form.empty()) continue;
      lines +=
          (lines.empty() ? "" : std::string(indent, ' ')) + "talmera " + std::string(form) + "\n";
    }
    return lines;
  }
  const std::string head = "talmera " + Padded(SubcommandName(command), NameWidth());
  std::string groups;
  for (const GroupText& group : GroupTexts) {
    // Skips the group without a word, whose options are collected one by one below, and the groups
    // this command has no options in.
    if (group.word.empty() || !HasGroup(command, group.group)) continue;
    groups += " " + std::string(group.word);
    // The words it takes come after the common options.
    if (group.group == OptionGroup::Common && !texts.operands.empty()) {
      // Operands are added only along with the [COMMON] word: diff gives " [COMMON] [FILE_A
      // [FILE_B]]".
      groups += " " + std::string(texts.operands);
    }
  }
  std::string own;
  // Each piece starts with its own space, as the group words do, so that it can be appended
  // directly; when the options move to their own lines, the first of these spaces is cut off.
  for (const OptionRow& optionRow : AllOptions()) {
    if (optionRow.group != OptionGroup::Own || !Accepts(optionRow, command)) continue;
    const std::string value = ValueNameIn(optionRow, command);
    own += " [--" + std::string(optionRow.name) + (value.empty() ? "" : " " + value) + "]";
  }
  // With the indent of 7 used by both callers this leaves 73 columns. The subtraction is unsigned,
  // so `indent` must not exceed HelpColumns.
  const std::size_t start = HelpColumns - indent;  // the width the first line may use
  if (head.size() + groups.size() + own.size() <= start) return head + groups + own + "\n";
  // The command's own options on lines of their own, so that the groups stay together.
  return head + groups + "\n" + std::string(indent + 2, ' ') +
         Wrapped(own.substr(own.empty() ? 0 : 1), indent + 2, indent + 2);
}

// The 7 passed to Synopsis is the width of "Usage: ", which puts continuation lines under the
// command.
std::string HelpText(Subcommand command) {
  std::string text = "Usage: " + Synopsis(command, 7);
  text += Wrapped(TextOf(command).what, 0, 0);
  for (const GroupText& group : GroupTexts) {
    const std::string rows = OptionRows(command, group.group);
    // A group in which the command takes no option gets neither heading nor blank line.
    if (rows.empty()) continue;
    text += "\n" + std::string(group.heading) + "\n" + rows;
  }
  return text + "\n" + ExitCodesText();
}

// Uses the same 7 columns as HelpText: the first line has "Usage: " there and each later one the
// spaces of `indent`.
std::string ProgramHelp() {
  const std::string indent(7, ' ');
  std::string text = "Usage: talmera [--bbs DIR]\n";
  for (const Subcommand command : Subcommands()) text += indent + Synopsis(command, 7);
  text += indent + "talmera help [COMMAND]\n" + indent + "talmera -h | --help | -V | --version\n\n";
  text += Wrapped(
      "Bulk user editor for a Quendrix BBS. Without a command it starts the full-screen "
      "editor in the BBS's main directory, where QUENDRIX.DAT lies: the current directory, "
      "or DIR. Compose the changes on its screens and write them with W. The commands do "
      "the same from the command line:",
      0, 0);
  text += "\n";
  for (const Subcommand command : Subcommands()) {
    // Two leading spaces and a name padded to NameWidth() + 2 make NameWidth() + 4 columns, the
    // value Wrapped is given for both the start and the later lines. With a width of 7 the
    // summaries start at column 11.
    text += "  " + Padded(SubcommandName(command), NameWidth() + 2) +
            Wrapped(TextOf(command).summary, NameWidth() + 4, NameWidth() + 4);
  }
  // "help" is not among Subcommands(), so its row is written by hand in the same columns; it is
  // not wrapped and must stay short.
  text +=
      "  " + Padded("help", NameWidth() + 2) + "this help, or a command's: talmera help COMMAND\n";
  // The list command stands for all of them here: the common options appear as it accepts and
  // words them.
  text += "\nCOMMON\n" + OptionRows(Subcommand::List, OptionGroup::Common);
  text += "\n" + Wrapped(
                     "--bbs and --users may also stand before the command (talmera --bbs DIR "
                     "list), each given once; --users needs a command, since the screens find "
                     "the user file through QUENDRIX.DAT.",
                     0, 0);
  text += "\nEnvironment:\n";
  for (const auto& [name, meaning] : Environment) {
    // Names have no line of their own to fall back on, as long options do, so they must fit before
    // HelpColumn: "  TALMERA_DRIVE_X" takes 17 of the 30 columns.
    text += Padded("  " + std::string(name), HelpColumn) + Wrapped(meaning, HelpColumn, HelpColumn);
  }
  return text + "\n" + ExitCodesText();
}

std::string VersionText() { return "talmera version " + std::string(Version()) + "\n"; }

}  // namespace talmera::cli
