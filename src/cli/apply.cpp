// `talmera apply`: the changes in the confirmation screen's words, the backup, the pass (or its
// dry run, which only reads and counts what the pass would change), and what came of it.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/in_place_words.h"
#include "cli/journal_context.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/record_difference.h"
#include "cli/subcommands.h"
#include "cli/unseen_writers.h"
#include "cli/wait.h"
#include "engine/backup.h"
#include "engine/in_place_pass.h"
#include "engine/pass_words.h"
#include "model/change_rules.h"
#include "model/change_words.h"
#include "model/flag_lines.h"
#include "model/settings.h"
#include "platform/utf8.h"

namespace talmera::cli {

namespace {

/// The flag mode as JSON names it: the word of --ar and --ac, "unchanged" for none.
std::string ModeName(FlagMode mode) {
  if (mode <= 0 || mode >= static_cast<FlagMode>(FlagModeOptionWords.size())) return "unchanged";
  return std::string(FlagModeOptionWords[static_cast<std::size_t>(mode)]);
}

/// The settings in the order the confirmation screen shows them (by row).
std::vector<const OnOffSetting*> SettingsAsShown() {
  std::vector<const OnOffSetting*> settings;
  settings.reserve(OnOffSettings.size());
  for (const OnOffSetting& setting : OnOffSettings) settings.push_back(&setting);
  std::sort(settings.begin(), settings.end(), [](const OnOffSetting* a, const OnOffSetting* b) {
    return a->confirmRow < b->confirmRow;
  });
  return settings;
}

/// A sentence of the confirmation screen as the command line says it: with filters, of the
/// users they select rather than of all.
std::string ForSelection(std::string_view sentence, bool filtered) {
  std::string text(sentence);
  static constexpr std::string_view All = "all users";
  static constexpr std::string_view Selected = "the selected users";
  if (!filtered) return text;
  for (std::size_t at = text.find(All); at != std::string::npos; at = text.find(All, at)) {
    text.replace(at, All.size(), Selected);
    at += Selected.size();
  }
  return text;
}

std::vector<std::string> SentenceLines(FlagMode mode, bool ac, bool filtered) {
  std::vector<std::string> lines;
  if (const ModeSentence* sentence = ModeSentenceFor(mode)) {
    lines.push_back(ForSelection(ac ? sentence->ac : sentence->ar, filtered));
    if (!sentence->secondLine.empty())
      lines.push_back(ForSelection(sentence->secondLine, filtered));
  }
  return lines;
}

/// The changes as the confirmation screen words them, one line each.
std::string ChangesText(const PendingChanges& changes, bool filtered) {
  std::string text = std::string(AcFlagLabel) + AcFlagLine(changes.acSelected) + "\n";
  for (const std::string& line : SentenceLines(changes.acMode, true, filtered)) text += line + "\n";
  text += std::string(ArFlagLabel) + ArFlagLine(changes.arSelected) + "\n";
  for (const std::string& line : SentenceLines(changes.arMode, false, filtered))
    text += line + "\n";
  for (const OnOffSetting* setting : SettingsAsShown()) {
    text += std::string(setting->confirmLabel) +
            SettingValueText(*setting, changes.*setting->choice) + "\n";
  }
  return text;
}

/// The filters in words: "records 5-100, with AR A, without AC *".
std::string FiltersText(const RecordFilter& filter) {
  std::vector<std::string> parts;
  if (filter.from || filter.to) {
    parts.push_back("records " + (filter.from ? std::to_string(*filter.from) : "") + "-" +
                    (filter.to ? std::to_string(*filter.to) : ""));
  }
  if (filter.withAr) parts.push_back("with AR " + ArFlagsOf(*filter.withAr));
  if (filter.withoutAr) parts.push_back("without AR " + ArFlagsOf(*filter.withoutAr));
  if (filter.withAc) parts.push_back("with AC " + AcFlagsOf(*filter.withAc));
  if (filter.withoutAc) parts.push_back("without AC " + AcFlagsOf(*filter.withoutAc));
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

/// What the pass did, or what it would do.
struct Counts {
  int64_t read = 0;
  int64_t changed = 0;
  int64_t leftOut = 0;
};

struct Report {
  std::string usersPath;
  std::optional<std::string> backupPath;  // where the backup goes, when one is made
  bool backupChecked = false;             // made, and found identical to the user file
  Counts counts;
  /// --show-records: the records the dry run would change.
  std::vector<RecordDifference> records;
  /// A dry run: why a write now would be refused (nothing when it would go ahead).
  std::optional<std::string> refusal;
  /// No record would change, so nothing was replaced and no backup made.
  bool unchanged = false;
  /// The journal entry of the write (0: none).
  int64_t journalId = 0;
  /// The header was shown before the work began (so before the backup was given up).
  bool headerFirst = false;
  /// --in-place: what the write in place did beyond the counts.
  std::optional<InPlaceOutcome> inPlace;
};

const DifferenceSides DryRunSides{"now", "after"};

nlohmann::ordered_json FlagChangeJson(FlagMode mode, const std::string& flags,
                                      const std::string& line,
                                      const std::vector<std::string>& words) {
  nlohmann::ordered_json json;
  json["mode"] = ModeName(mode);
  json["flags"] = flags;
  json["line"] = line;
  json["sentence"] = words;
  return json;
}

template <typename Set>
nlohmann::ordered_json OptionalFlags(const std::optional<Set>& set, std::string (*of)(const Set&)) {
  return set ? nlohmann::ordered_json(of(*set)) : nlohmann::ordered_json(nullptr);
}

std::string JsonText(const CommandLine& line, const Report& report) {
  const PendingChanges& changes = line.changes;
  nlohmann::ordered_json json;
  json["dry_run"] = line.dryRun;
  json["users_file"] = report.usersPath;
  nlohmann::ordered_json changesJson;
  changesJson["ac"] =
      FlagChangeJson(changes.acMode, AcFlagsOf(changes.acSelected), AcFlagLine(changes.acSelected),
                     SentenceLines(changes.acMode, true, line.filter.Any()));
  changesJson["ar"] =
      FlagChangeJson(changes.arMode, ArFlagsOf(changes.arSelected), ArFlagLine(changes.arSelected),
                     SentenceLines(changes.arMode, false, line.filter.Any()));
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  for (const OnOffSetting& setting : OnOffSettings) {
    const SwitchChoice choice = changes.*setting.choice;
    settings[std::string(setting.fieldName)] =
        choice == 1 || choice == 2
            ? std::string(setting.valueWords[static_cast<std::size_t>(choice - 1)])
            : std::string("unchanged");
  }
  changesJson["settings"] = settings;
  json["changes"] = changesJson;

  const RecordFilter& filter = line.filter;
  nlohmann::ordered_json filters;
  filters["from"] =
      filter.from ? nlohmann::ordered_json(*filter.from) : nlohmann::ordered_json(nullptr);
  filters["to"] = filter.to ? nlohmann::ordered_json(*filter.to) : nlohmann::ordered_json(nullptr);
  filters["with_ar"] = OptionalFlags(filter.withAr, &ArFlagsOf);
  filters["without_ar"] = OptionalFlags(filter.withoutAr, &ArFlagsOf);
  filters["with_ac"] = OptionalFlags(filter.withAc, &AcFlagsOf);
  filters["without_ac"] = OptionalFlags(filter.withoutAc, &AcFlagsOf);
  json["filters"] = filters;
  json["include_sysop"] = line.includeSysop;
  json["backup"] = report.backupPath ? nlohmann::ordered_json(*report.backupPath)
                                     : nlohmann::ordered_json(nullptr);
  json["records_read"] = report.counts.read;
  // The records changed, or on a dry run those that would be: dry_run says which.
  json["records_changed"] = report.counts.changed;
  json["records_left_out"] = report.counts.leftOut;
  if (line.dryRun) {
    json["write_possible"] = !report.refusal.has_value();
    json["why_not"] =
        report.refusal ? nlohmann::ordered_json(*report.refusal) : nlohmann::ordered_json(nullptr);
  }
  json["outcome"] = line.dryRun        ? "dry run: nothing written"
                    : report.unchanged ? "unchanged"
                    : line.inPlace     ? FileNameOf(report.usersPath) + " changed in place"
                                       : FileNameOf(report.usersPath) + " replaced";
  if (line.inPlace) json["in_place"] = true;
  if (!line.dryRun) {
    json["journal_entry"] = report.journalId > 0 ? nlohmann::ordered_json(report.journalId)
                                                 : nlohmann::ordered_json(nullptr);
  }
  if (report.inPlace) {
    const InPlaceOutcome& inPlace = *report.inPlace;
    json["journal_entries"] = inPlace.journalIds;
    json["records_written"] = inPlace.recordsWritten;
    json["records_overwritten"] = inPlace.overwritten;
    json["records_left"] = RecordsLeft(inPlace);
    json["records_added"] = inPlace.recordsAdded;
    if (inPlace.pass.backupMade) json["backup_of_one_moment"] = inPlace.backupOfOneMoment;
    nlohmann::ordered_json holders = nlohmann::ordered_json::array();
    for (const FileHolder& holder : inPlace.lockHolders) {
      holders.push_back({{"pid", holder.pid > 0 ? nlohmann::ordered_json(holder.pid)
                                                : nlohmann::ordered_json(nullptr)},
                         {"name", holder.name.empty() ? nlohmann::ordered_json(nullptr)
                                                      : nlohmann::ordered_json(holder.name)}});
    }
    json["lock_holders"] = holders;
  }
  if (line.showRecords) {
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (const RecordDifference& record : report.records) {
      records.push_back(DifferenceJson(record, DryRunSides));
    }
    json["records"] = records;
  }
  return json.dump(2) + "\n";
}

/// "Records read:" and its value, in the column the text's values share.
std::string Row(std::string_view name, const std::string& value) {
  return cli::Row(name, value, 27);
}

/// What apply is about to do and where it writes: shown before the work starts.
std::string HeaderText(const CommandLine& line, const Report& report) {
  std::string text = ChangesText(line.changes, line.filter.Any()) + "\n";
  text += Row("User file:", EscapedForMessage(report.usersPath));
  if (line.filter.Any()) text += Row("Filters:", FiltersText(line.filter));
  if (line.dryRun) {
    text += Row("Backup:", line.noBackup ? "none (--no-backup)" : "none made (dry run)");
  } else if (report.unchanged && !line.noBackup) {
    text += Row("Backup:", "none made (nothing to write)");
  } else {
    text += Row("Backup:", report.backupPath ? EscapedForMessage(*report.backupPath)
                                             : std::string("none (--no-backup)"));
  }
  text += Row("Sysop's record (1):", line.includeSysop ? "included" : "left as it was");
  if (line.inPlace) text += Row("Written:", "in place, the flag bytes of each record alone");
  return text;
}

/// What came of it.
std::string ResultText(const CommandLine& line, const Report& report) {
  std::string text;
  if (report.unchanged && report.headerFirst && !line.noBackup) {
    text += Row("Backup made:", "none (nothing to write)");
  }
  if (report.backupChecked) {
    text +=
        Row("Backup checked:", "identical to " + EscapedForMessage(FileNameOf(report.usersPath)) +
                                   " before the write");
  }
  text += Row("Records read:", std::to_string(report.counts.read));
  text += Row(line.dryRun ? "Records that would change:" : "Records changed:",
              std::to_string(report.counts.changed));
  text += Row("Records left out:", std::to_string(report.counts.leftOut));
  if (line.dryRun) {
    text += Row("A write now:", report.refusal ? "would be refused: " + *report.refusal
                                               : std::string("would go ahead"));
  }
  if (report.inPlace) {
    const InPlaceOutcome& inPlace = *report.inPlace;
    if (inPlace.pass.backupMade) {
      const std::string users = EscapedForMessage(FileNameOf(report.usersPath));
      text += Row("Backup made:", inPlace.backupOfOneMoment
                                      ? "a clone of " + users + " at one moment"
                                      : users + " as it held its records during the copy (" +
                                            "nodes take no locks and may hold writes back)");
    }
    text += Row("Records written:", std::to_string(inPlace.recordsWritten));
    text += Row("Records left:", std::to_string(RecordsLeft(inPlace).size()));
    text += Row("Records overwritten:", std::to_string(inPlace.overwritten.size()));
    text += Row("Records added meanwhile:", std::to_string(inPlace.recordsAdded));
    if (!inPlace.journalIds.empty()) {
      text += Row(inPlace.journalIds.size() > 1 ? "Journal entries:" : "Journal entry:",
                  NumbersText(inPlace.journalIds));
    }
    text += EscapedForMessage(FileNameOf(report.usersPath)) + " changed in place.\n";
    text += InPlaceProblemsText(inPlace);
    text += LaterWritesText(report.journalId) + "\n";
    return text;
  }
  if (report.journalId > 0) text += Row("Journal entry:", std::to_string(report.journalId));
  text += line.dryRun        ? std::string("Dry run: nothing was written.\n")
          : report.unchanged ? UnchangedText(report.usersPath) + "\n"
                             : EscapedForMessage(FileNameOf(report.usersPath)) + " replaced.\n";
  if (line.showRecords && !report.records.empty()) {
    text += "\n";
    const std::size_t width = RecordNumberWidth(report.records.back().record);
    for (const RecordDifference& record : report.records) {
      text += DifferenceLine(record, DryRunSides, width);
    }
  }
  return text;
}

/// The selection of records that a pass (or a dry run) changes: the filters, and the
/// sysop's record only when asked.
RecordSelection SelectionOf(const CommandLine& line) {
  RecordSelection selection;
  selection.includeSysop = line.includeSysop;
  if (line.filter.Any()) {
    selection.keep = [test = RecordTest(line.filter)](int64_t number, const UserRecord& record) {
      return test.Keeps(number, record);
    };
  }
  return selection;
}

/// The dry run: the pass's own loop over the records, reading alone.
Outcome CountChanges(const CommandLine& line, const DataPaths& paths, Report& report) {
  PassSteps steps;
  steps.dryRun = true;
  if (line.showRecords) {
    steps.changedRecord = [&](int64_t number, const UserRecord& asRead, const UserRecord& changed) {
      report.records.push_back(FlagDifference(number, FlagBytesOf(asRead), FlagBytesOf(changed)));
    };
  }
  ProgressBar progress;
  const PassOutcome outcome = RunRewritePass(
      paths, CompileChanges(line.changes), SelectionOf(line),
      [&](int64_t n, int64_t total) { progress.Update(n, total); }, steps);
  progress.Finish();
  if (outcome.status != PassStatus::DryRun) return FromPassOutcome(outcome, report.usersPath);
  report.counts = {outcome.recordsRead, outcome.recordsChanged, outcome.recordsLeftOut};
  return std::nullopt;
}

/// Where the backup goes, as the messages name it.
std::string ShownBackupPath(const DataPaths& paths) {
  return ShownPathForCreate(BackupPath(paths));
}

/// apply --in-place: the write in place, waiting for another Talmera's write in the same
/// directory alone.
Outcome WriteInPlace(const CommandLine& line, const DataPaths& paths, Report& report) {
  const RecordSelection selection = SelectionOf(line);
  InPlaceSteps steps;
  steps.backup = !line.noBackup;
  steps.journal = [&] { return ApplyJournalContext(line, std::nullopt); };
  const CompiledChanges changes = CompileChanges(line.changes);
  InPlaceOutcome result;
  (void)PassWithWaiting(line.waitSeconds, paths, [&] {
    ProgressBar progress;
    result = RunInPlaceRewrite(
        paths, changes, selection, [&](int64_t n, int64_t total) { progress.Update(n, total); },
        steps);
    progress.Finish();
    return result.pass;
  });
  const PassOutcome& outcome = result.pass;
  if (outcome.status != PassStatus::Written && outcome.status != PassStatus::Unchanged) {
    return InPlaceFailure(result, report.usersPath);
  }
  report.unchanged = outcome.status == PassStatus::Unchanged;
  if (report.unchanged) {
    report.backupPath.reset();
  } else {
    report.inPlace = result;
  }
  report.journalId = outcome.journalId;
  WarnDoneLine(outcome, paths);
  if (outcome.backupMade) report.backupPath = outcome.backup.file;
  report.counts = {outcome.recordsRead, outcome.recordsChanged, outcome.recordsLeftOut};
  return std::nullopt;
}

}  // namespace

Outcome RunApply(const CommandLine& line, const DataPaths& paths) {
  const auto facts = InspectUserFile(paths.usersPath);
  if (const auto* failure = std::get_if<ReadFailure>(&facts)) return FromReadFailure(*failure);
  WarnOfUnseenWriters(paths);
  Report report;
  report.usersPath = std::get<UserFileFacts>(facts).hostPath;
  if (!line.dryRun && !line.noBackup) report.backupPath = ShownBackupPath(paths);

  // Where a progress bar may follow, the description and the files come first; elsewhere
  // the whole text comes at the end, and nothing at all after a failure.
  const bool textFirst = line.format != OutputFormat::Json && ProgressBar::CanShow();
  report.headerFirst = textFirst;
  if (textFirst) {
    Print(HeaderText(line, report));
    (void)std::fflush(stdout);
  }
  if (line.dryRun) {
    if (auto failure = CountChanges(line, paths, report)) return failure;
    const PassOutcome check = line.inPlace ? CheckInPlaceNow(paths) : CheckWriteNow(paths);
    if (check.status != PassStatus::Written) {
      report.refusal = FromPassOutcome(check, report.usersPath).message;
    }
  } else if (line.inPlace) {
    if (auto failure = WriteInPlace(line, paths, report)) return failure;
  } else {
    const RecordSelection selection = SelectionOf(line);
    PassSteps steps;
    steps.backupInProcess = !line.noBackup;
    steps.onlyWhenChanged = true;
    steps.journal = [&] { return ApplyJournalContext(line, std::nullopt); };
    const CompiledChanges changes = CompileChanges(line.changes);
    const PassOutcome outcome = PassWithWaiting(line.waitSeconds, paths, [&] {
      ProgressBar progress;
      PassOutcome pass = RunRewritePass(
          paths, changes, selection, [&](int64_t n, int64_t total) { progress.Update(n, total); },
          steps);
      progress.Finish();
      return pass;
    });
    if (outcome.status != PassStatus::Written && outcome.status != PassStatus::Unchanged) {
      return FromPassOutcome(outcome, report.usersPath);
    }
    report.unchanged = outcome.status == PassStatus::Unchanged;
    if (report.unchanged) report.backupPath.reset();
    report.journalId = outcome.journalId;
    WarnDoneLine(outcome, paths);
    if (!report.unchanged) NoteFileReplaced(FileNameOf(report.usersPath));
    if (outcome.backupMade) {
      report.backupPath = outcome.backup.file;
      report.backupChecked = true;
    }
    report.counts = {outcome.recordsRead, outcome.recordsChanged, outcome.recordsLeftOut};
  }
  if (line.format == OutputFormat::Json) {
    Print(JsonText(line, report));
  } else {
    Print((textFirst ? "" : HeaderText(line, report)) + ResultText(line, report));
  }
  // Written, but not every record holds the change: a code of its own, after the output.
  if (report.inPlace && !report.inPlace->Complete()) return Failure{ExitPartlyWritten, ""};
  return std::nullopt;
}

}  // namespace talmera::cli
