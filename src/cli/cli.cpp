#include "cli/cli.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <clocale>
#include <cstring>
#include <filesystem>

#include "cli/journal_context.h"
#include "cli/run.h"
#include "engine/pass_words.h"
#include "model/flags.h"
#include "engine/own_names.h"
#include "platform/dosname.h"
#include "platform/ending_signals.h"
#include "platform/file_io.h"
#include "platform/utf8.h"
#include "platform/iostop.h"

namespace talmera::cli {

namespace {

constexpr std::string_view Synopsis =
    "talmera                      the full-screen editor, as today\n"
    "talmera list    [COMMON] [FILTERS] [--format table|csv|json]\n"
    "talmera summary [COMMON] [FILTERS] [--format table|json]\n"
    "talmera apply   [COMMON] CHANGES [FILTERS] [--include-sysop] [--no-backup] [--dry-run] "
    "[--show-records] [--wait SECONDS] [--format text|json]\n"
    "talmera restore [COMMON] [--yes] [--force] [--wait SECONDS]\n"
    "talmera status  [COMMON] [--format text|json]\n"
    "talmera log     [COMMON] [--limit N] [--format table|json]\n"
    "talmera log show ID [COMMON] [--format text|json]\n"
    "talmera diff    [COMMON] [FILE_A [FILE_B]] [--format table|csv|json]\n"
    "talmera undo    ID [COMMON] [--yes] [--force] [--dry-run] [--wait SECONDS]\n"
    "                   [--format text|json]\n";

constexpr std::string_view CommonHelp =
    "COMMON   --bbs DIR     the BBS main directory that holds QUENDRIX.DAT (default: the current "
    "directory)\n"
    "         --users FILE  a user file used directly, without QUENDRIX.DAT; its work file and "
    "backup\n"
    "                       are named from its own name beside it (NODE1.DAT: NODE1.NEW, "
    "NODE1.DA!)\n";

constexpr std::string_view ChangesHelp =
    "CHANGES  --ar give:FLAGS | take:FLAGS | exactly:FLAGS    FLAGS from @ and A-Z (lower case "
    "reads as upper)\n"
    "         --ac give:FLAGS | take:FLAGS | exactly:FLAGS    FLAGS from * A C E K L M P U V 1 2 "
    "3 4 (lower case reads as upper)\n"
    "         --clear-screen on|off   --fs-editor on|off   --hotkeys on|off\n"
    "         --mailbox open|closed   --screen-pause on|off\n";

constexpr std::string_view FiltersHelp =
    "FILTERS  --records FROM-TO      record numbers as the pass screen counts them: the first "
    "record is 0,\n"
    "                                the sysop's is 1; either end may be left out (5-, -100)\n"
    "         --with-ar FLAGS  --without-ar FLAGS  --with-ac FLAGS  --without-ac FLAGS\n"
    "                                records that have all / none of the flags named\n";

constexpr std::string_view ExitHelp =
    "Exit codes: 0 done (a dry run too; diff: no record differs); 1 diff: some record differs;\n"
    "64 usage; 65 a user file whose size is not a multiple of 1567, or a QUENDRIX.DAT shorter\n"
    "than its record, or no such journal entry; 66 a file missing or unreadable; 73 a file that\n"
    "cannot be created; 74 an I/O failure, or USERS.DAT replaced while a program opened it for\n"
    "writing; 75 USERS.DAT busy, locked, open for writing elsewhere or changed meanwhile:\n"
    "nothing was changed, try again; 77 the new file could not keep USERS.DAT's owner and\n"
    "group.\n";

struct SubcommandHelp {
  std::string_view usage;
  std::string_view what;
  bool changes;
  bool filters;
};

constexpr std::array<SubcommandHelp, 8> Helps = {{
    {"Usage: talmera list    [COMMON] [FILTERS] [--format table|csv|json]\n",
     "One line per user record that the filters keep: its number, AR and AC flags and the five\n"
     "on/off settings.\n",
     false, true},
    {"Usage: talmera summary [COMMON] [FILTERS] [--format table|json]\n",
     "How many of the records that the filters keep have each AR flag, each AC flag and each\n"
     "setting on (the mailbox: open).\n",
     false, true},
    {"Usage: talmera apply   [COMMON] CHANGES [FILTERS] [--include-sysop] [--no-backup] "
     "[--dry-run] [--show-records] [--wait SECONDS] [--format text|json]\n",
     "Writes the changes into every record that the filters keep, as the screens' W does;\n"
     "the others are copied unchanged. The sysop's record (1) is left alone unless\n"
     "--include-sysop. USERS.DA! is made first unless --no-backup. --dry-run counts what\n"
     "would change, says whether a write now would be refused and why, and touches\n"
     "nothing; --show-records adds one line for each record that would change, in the\n"
     "words of talmera diff. --wait SECONDS tries again while USERS.DAT is locked or open\n"
     "for writing in another program, or another Talmera writes there.\n",
     true, true},
    {"Usage: talmera restore [COMMON] [--yes] [--force] [--wait SECONDS]\n",
     "Replaces USERS.DAT by a copy of its backup USERS.DA!, which stays as it is, or makes a\n"
     "missing USERS.DAT from it. Asks first on a terminal; --yes does not ask, and without a\n"
     "terminal --yes is needed. A backup without records is never restored; one with fewer\n"
     "records than USERS.DAT only when the question is answered y, or with --yes --force.\n"
     "--wait SECONDS tries again while USERS.DAT is in another program's hands.\n",
     false, false},
    {"Usage: talmera status  [COMMON] [--format text|json]\n",
     "What to check before a write, reading only: USERS.DAT (records, size, time,\n"
     "owner, links), its backup USERS.DA!, a USERS.NEW left behind, whether a pass\n"
     "holds the lock, the programs that hold USERS.DAT open or locked, and whether\n"
     "a write could go ahead now, or why not. It never stops a pass or a node.\n",
     false, false},
    {"Usage: talmera log     [COMMON] [--limit N] [--format table|json]\n"
     "       talmera log show ID [COMMON] [--format text|json]\n",
     "The writes on record in the journal beside the user file (USERS.JNL beside USERS.DAT),\n"
     "newest first: id, time, user, records changed, state (done, not written, unknown) and\n"
     "how each was made. --limit shows the newest N. log show ID shows one entry whole, with\n"
     "each record it changed: AR and AC before -> after and each setting that changed.\n",
     false, false},
    {"Usage: talmera diff    [COMMON] [FILE_A [FILE_B]] [--format table|csv|json]\n",
     "Compares two user files record by record: by default the backup USERS.DA! against\n"
     "USERS.DAT; one FILE against USERS.DAT; or FILE_A against FILE_B. For each record that\n"
     "differs: its number, the AR and AC flags and settings that differ (before -> after),\n"
     "\"other bytes differ\" when bytes outside the flags do, and records only one file has.\n"
     "Exit code 0 when nothing differs, 1 when something does.\n",
     false, false},
    {"Usage: talmera undo    ID [COMMON] [--yes] [--force] [--dry-run]\n"
     "                       [--wait SECONDS] [--format text|json]\n",
     "Takes back journal entry ID (see talmera log) in USERS.DAT as it is now:\n"
     "each record the entry changed whose flags still hold what it wrote gets its\n"
     "old flags back; every other flag and setting stays as it is. A record changed\n"
     "since is a conflict and is left as it is; records past the end are missing;\n"
     "both are listed. Refused when USERS.DAT no longer has the entry's record\n"
     "count (records may have moved) unless --force. The undo of a restore\n"
     "restores back, only while USERS.DA! is the file that restore left there.\n"
     "Asks first on a terminal; --yes does not ask, and without a terminal --yes\n"
     "is needed. --dry-run counts and lists, writing nothing. The undo is\n"
     "journaled itself, so it can be undone. No backup is made.\n",
     false, false},
}};

std::string HelpText(Subcommand command) {
  const SubcommandHelp& help = Helps[static_cast<std::size_t>(command)];
  std::string text(help.usage);
  text += help.what;
  text += "\n";
  text += CommonHelp;
  if (help.changes) text += ChangesHelp;
  if (help.filters) text += FiltersHelp;
  text += "\n";
  text += ExitHelp;
  return text;
}

bool Writes(Subcommand command) {
  return command == Subcommand::Apply || command == Subcommand::Restore ||
         command == Subcommand::Undo;
}

/// The paths of the user files: from QUENDRIX.DAT in DIR (or the current directory), or
/// beside the user file named directly.
std::variant<DataPaths, Failure> LocatePaths(const CommandLine& line) {
  if (line.usersFile) {
    std::error_code error;
    std::filesystem::path file = std::filesystem::absolute(*line.usersFile, error);
    if (error) return Failure{ExitNoInput, *line.usersFile + ": " + error.message()};
    file = file.lexically_normal();
    // The file as it is named on the disk, whatever case it was given in.
    const std::string users = FindHostPath(file.string()).value_or(file.string());
    if (!IsRealisableDosName(users)) {
      return Failure{ExitNoInput,
                     EscapedForMessage(users) + ": a user file's path may hold no control characters"};
    }
    DataPaths paths = DataPathsBeside(users);
    if (Writes(line.command)) {
      if (const auto clash = FindNameClash(paths)) {
        return Failure{ExitUsage, EscapedForMessage(users) + ": " + NameClashText(*clash)};
      }
    }
    return paths;
  }
  if (line.bbsDir && ::chdir(line.bbsDir->c_str()) != 0) {
    return Failure{ExitNoInput, *line.bbsDir + ": " + std::strerror(errno)};
  }
  auto paths = ReadDataPaths();
  if (auto* failure = std::get_if<ReadFailure>(&paths)) return FromReadFailure(*failure);
  return std::get<DataPaths>(paths);
}

/// Why a pass ended with an I/O failure, in words.
std::string IoReason(int error) {
  switch (error) {
    case ErrorShortRead: return "a record read came back short";
    case ErrorShortWrite: return "a record was written short (is the disk full?)";
    case ErrorFileNotOpen: return "a file was not open";
    default: return std::strerror(error);
  }
}


}  // namespace

bool IsSubcommand(std::string_view word) { return SubcommandNamed(word).has_value(); }

std::string_view CommandLineHelp() {
  static const std::string text = std::string("\nCommands:\n") + std::string(Synopsis) + "\n" +
                                  std::string(CommonHelp) + std::string(ChangesHelp) +
                                  std::string(FiltersHelp) +
                                  "\n`talmera COMMAND --help` tells more of each command.\n" +
                                  std::string(ExitHelp);
  return text;
}

Failure FromReadFailure(const ReadFailure& failure) {
  static constexpr std::array<int, 6> Codes = {
      ExitNoInput,    // Missing
      ExitNoInput,    // Unreadable
      ExitNoInput,    // NotRegular
      ExitDataError,  // PartialRecord
      ExitDataError,  // ShortRecord
      ExitIoError,    // ReadFailed
  };
  return Failure{Codes[static_cast<std::size_t>(failure.problem)],
                 failure.shownName + ": " + failure.reason};
}

Failure FromPassOutcome(const PassOutcome& outcome, const std::string& usersShownName) {
  const auto firstProblem = [&](const std::string& fallback) {
    if (outcome.problems.empty()) return fallback;
    const FileProblem& problem = outcome.problems.front();
    return problem.shownName + ": " + problem.reason;
  };
  const std::string holders = HoldersText(outcome.holders);
  switch (outcome.status) {
    case PassStatus::Written:
      return Failure{ExitDone, ""};
    case PassStatus::Locked:
      return Failure{ExitTryAgain, usersShownName +
                                       ": being rewritten by another program; nothing was "
                                       "changed; try again"};
    case PassStatus::FileLocked:
      return Failure{ExitTryAgain, usersShownName + " is locked by " + holders +
                                       "; try again when it has finished"};
    case PassStatus::OpenForWriting:
      return Failure{ExitTryAgain, usersShownName + " is open for writing in " + holders +
                                       "; a replace now would lose what it writes there"};
    case PassStatus::HardLinked:
      return Failure{ExitDataError, usersShownName + " has " + std::to_string(outcome.links) +
                                        " names (hard links); a replace would leave the others "
                                        "with the old records"};
    case PassStatus::OwnerNotKept:
      return Failure{ExitNoPermission,
                     usersShownName + " belongs to " + outcome.owner +
                         "; the new file could not be given that owner and group; run Talmera "
                         "as " + outcome.ownerUser + " or as root"};
    case PassStatus::OpenFailed: {
      const bool workFile = !outcome.problems.empty() &&
                            outcome.problems.front().which == FileProblem::Which::WorkFile;
      const bool directory = !outcome.problems.empty() &&
                             outcome.problems.front().which == FileProblem::Which::DataDirectory;
      if (directory) {
        const int error = outcome.problems.front().error;
        return Failure{error == EACCES || error == EPERM ? ExitNoPermission : ExitTryAgain,
                       firstProblem("") + "; the data directory cannot be locked, so nothing "
                                          "was changed"};
      }
      return Failure{workFile ? ExitCannotCreate : ExitNoInput,
                     firstProblem(usersShownName + ": cannot be opened")};
    }
    case PassStatus::NoSpace:
      return Failure{ExitIoError,
                     firstProblem("no space for the new user file") + "; nothing was changed"};
    case PassStatus::Cancelled:
      return Failure{ExitTryAgain, usersShownName + ": the write was called off; it was not "
                                                    "replaced"};
    case PassStatus::BackupFailed: {
      const PassBackup& backup = outcome.backup;
      const std::string notWritten = "; nothing was written";
      switch (backup.fault) {
        case BackupFault::NotRegular:
          return Failure{ExitCannotCreate,
                         backup.hostPath + ": exists and is not a regular file" + notWritten};
        case BackupFault::CopyFailed: {
          // A full disk or a failing one is an I/O failure; anything else keeps the file
          // from being made at all.
          const bool io = IsDiskFull(backup.error) || backup.error == EIO;
          return Failure{io ? ExitIoError : ExitCannotCreate,
                         backup.hostPath + ": the backup failed: " + backup.reason + notWritten};
        }
        default:
          return Failure{ExitIoError, backup.hostPath + ": the backup is not identical to " +
                                          usersShownName + notWritten};
      }
    }
    case PassStatus::OpenedMeanwhile:
      return Failure{ExitTryAgain, usersShownName +
                                       ": opened by another program during the write; it was "
                                       "NOT replaced"};
    case PassStatus::Suspended:
      return Failure{ExitTryAgain, usersShownName +
                                       ": the write was given up when the program was stopped; "
                                       "it was NOT replaced"};
    case PassStatus::ChangedMeanwhile:
      return Failure{ExitTryAgain, usersShownName +
                                       ": changed by another program during the pass, so it "
                                       "was not replaced; try again"};
    case PassStatus::WorkFileReplaced:
      return Failure{ExitTryAgain,
                     ShownPath(DataPathsBeside(usersShownName).newUsersPath) +
                         " was replaced by another program during the pass, so " +
                         usersShownName + " was not replaced; try again"};
    case PassStatus::ReplacedButOpened:
      return Failure{ExitIoError, usersShownName + " was replaced, but " + holders +
                                      " opened it for writing during the replace and may have "
                                      "written to the old file"};
    case PassStatus::Unchanged:
      return Failure{ExitDone, ""};
    case PassStatus::JournalFailed:
      return FromJournalError(outcome.journalError, DataPathsBeside(usersShownName));
    case PassStatus::BackupNotAsLeft: {
      const DataPaths beside = DataPathsBeside(usersShownName);
      return Failure{ExitDataError, ShownPath(BackupPath(beside)) +
                                        " is no longer the file that the restore left there; "
                                        "nothing was changed"};
    }
    case PassStatus::IoFailed:
      break;
  }
  return Failure{ExitIoError, usersShownName + ": " + IoReason(outcome.failure.error) + " (at " +
                                  SiteText(outcome.failure.site) + "); it was not replaced"};
}

std::string ShownPath(const std::string& dosName) {
  if (auto path = FindHostPath(dosName)) return *path;
  return HostPathForCreate(dosName).value_or(dosName);
}

ArSet ArFlagsOfRecord(const UserRecord& record) {
  ArSet set{};
  for (std::size_t i = 0; i < ArFlags.size(); ++i) {
    set[i] = HasElement(record, ArFlagsField, ArFlags[i].element) ? 1 : 0;
  }
  return set;
}

AcSet AcFlagsOfRecord(const UserRecord& record) {
  AcSet set{};
  for (std::size_t i = 0; i < AcFlags.size(); ++i) {
    set[i] = HasElement(record, AcFlagsField, AcFlags[i].element) ? 1 : 0;
  }
  return set;
}

bool Utf8Output() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

std::string Bar(double share, int width) {
  share = std::clamp(share, 0.0, 1.0);
  const int eighths = static_cast<int>(std::lround(share * width * 8));
  std::string bar;
  if (!Utf8Output()) {
    const int full = (eighths + 4) / 8;
    bar.append(static_cast<std::size_t>(full), '#');
    bar.append(static_cast<std::size_t>(width - full), ' ');
    return bar;
  }
  // U+2588 FULL BLOCK, then U+2589..U+258F for seven to one eighths.
  static constexpr std::array<std::string_view, 8> Partial = {
      "", "\u258F", "\u258E", "\u258D", "\u258C", "\u258B", "\u258A", "\u2589"};
  const int full = eighths / 8;
  for (int i = 0; i < full; ++i) bar += "\u2588";
  int used = full;
  if (eighths % 8 != 0) {
    bar += Partial[static_cast<std::size_t>(eighths % 8)];
    ++used;
  }
  bar.append(static_cast<std::size_t>(width - used), ' ');
  return bar;
}

void Print(const std::string& text) {
  // A failed write shows in the flush at the end.
  (void)std::fwrite(text.data(), 1, text.size(), stdout);
}

int RunCommandLine(std::span<const char* const> args) {
  (void)std::setlocale(LC_CTYPE, "");
  // A write past a file-size limit then fails with EFBIG, reported like a full disk.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  // A signal that ends the program removes the work file or backup copy it was making first.
  EndBySignalOnEndingSignals(OutputGoesToAPipe());
  auto parsed = ParseCommandLine(args);
  if (auto* usage = std::get_if<UsageError>(&parsed)) {
    std::fprintf(stderr, "talmera: %s\n", usage->message.c_str());
    return ExitUsage;
  }
  const CommandLine& line = std::get<CommandLine>(parsed);
  if (line.help) {
    Print(HelpText(line.command));
    return std::fflush(stdout) == 0 ? ExitDone : ExitIoError;
  }

  static constexpr std::array<Outcome (*)(const CommandLine&, const DataPaths&), 8> Runs = {
      &RunList, &RunSummary, &RunApply, &RunRestore, &RunStatus, &RunLog, &RunDiff, &RunUndo};
  CommandLine located = line;
  // The files diff names are where they were named, whatever directory --bbs makes current;
  // two of them need no QUENDRIX.DAT at all.
  for (std::string& file : located.operands) {
    if (line.command != Subcommand::Diff) break;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(file, error);
    if (!error) file = absolute.lexically_normal().string();
  }
  const bool twoFiles = line.command == Subcommand::Diff && line.operands.size() == 2;
  auto paths = twoFiles ? std::variant<DataPaths, Failure>(DataPaths{}) : LocatePaths(located);
  Outcome outcome;
  if (auto* failure = std::get_if<Failure>(&paths)) {
    outcome = *failure;
  } else {
    outcome = Runs[static_cast<std::size_t>(line.command)](located, std::get<DataPaths>(paths));
  }
  if (std::fflush(stdout) != 0 && !outcome) {
    outcome = Failure{ExitIoError, std::string("standard output: ") + std::strerror(errno)};
  }
  if (!outcome) return ExitDone;
  if (!outcome->message.empty()) std::fprintf(stderr, "talmera: %s\n", outcome->message.c_str());
  return outcome->exitCode;
}

}  // namespace talmera::cli
