// `talmera undo ID`: one journal entry taken back in the user file as it is now. Each record
// the entry changed gets the entry's before-values in the bits it changed, where those bits
// still hold its after-values; a record changed since is a conflict and stays as it is. The
// undo of a restore is a restore back. The undo is a pass of its own, journaled like any.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/in_place_words.h"
#include "cli/journal_context.h"
#include "cli/progress.h"
#include "cli/record_difference.h"
#include "cli/restore.h"
#include "cli/subcommands.h"
#include "cli/unseen_writers.h"
#include "cli/wait.h"
#include "engine/in_place_pass.h"
#include "engine/journal_reader.h"
#include "model/undo_plan.h"
#include "platform/utf8.h"

namespace talmera::cli {

namespace {

using Json = nlohmann::ordered_json;

/// "entry 12 of 2026-12-24T21:50:31Z by sysop (1000): apply --ar give:V"
std::string EntryText(const JournalEntry& entry) {
  // Time, login and "how" are text read from the journal, so they are escaped before they go into
  // a message; an empty login shows as "?".
  return "entry " + std::to_string(entry.id) + " of " + EscapedForMessage(entry.time) + " by " +
         EscapedForMessage(entry.user.login.empty() ? "?" : entry.user.login) + " (" +
         std::to_string(entry.user.uid) + "): " + EscapedForMessage(entry.how);
}

/// The refusal of an entry written to another user file than the one at `usersShown`.
Failure OtherFileFailure(const JournalEntry& entry, const std::string& usersShown) {
  // Both callers return this before any pass has run, which is what makes "nothing was changed"
  // true.
  return Failure{ExitDataError, "entry " + std::to_string(entry.id) + " is a write to " +
                                    EscapedForMessage(entry.usersFile) + ", not to " +
                                    EscapedForMessage(usersShown) + "; nothing was changed"};
}

/// What an undo found and did.
struct UndoReport {
  const JournalEntry* entry = nullptr;
  std::string usersPath;
  int64_t recordsRead = 0;
  int64_t undone = 0;
  std::vector<UndoConflictAt> conflicts;
  std::vector<int64_t> missing;
  bool written = false;
  int64_t journalId = 0;
  /// Written in place: what the write in place did beyond the counts.
  std::optional<InPlaceOutcome> inPlace;
};

// Takes its figures from the plan, so the plan's Finish must have run before. The fields written
// and journalId keep their defaults, which suit a preview; RunUndo sets them after a real pass.
UndoReport ReportOf(const UndoPlan& plan, const JournalEntry& entry, const std::string& usersPath,
                    int64_t recordsRead) {
  UndoReport report;
  report.entry = &entry;
  report.usersPath = usersPath;
  report.recordsRead = recordsRead;
  report.undone = plan.Undone();
  report.conflicts = plan.Conflicts();
  report.missing = plan.Missing();
  return report;
}

const DifferenceSides ConflictSides{"expected", "found"};

std::string Text(const CommandLine& line, const UndoReport& report) {
  std::string text;
  const auto row = [&](std::string_view name, const std::string& value) {
    text += Row(name, value, 24);
  };
  row("Undoing:", EntryText(*report.entry));
  row("User file:", EscapedForMessage(report.usersPath));
  row("Records read:", std::to_string(report.recordsRead));
  row(line.dryRun ? "Records to undo:" : "Records undone:", std::to_string(report.undone));
  row("Conflicts:", std::to_string(report.conflicts.size()));
  row("Missing records:", std::to_string(report.missing.size()));
  if (report.journalId > 0) row("Journal entry:", std::to_string(report.journalId));
  const std::string name = EscapedForMessage(FileNameOf(report.usersPath));
  if (line.dryRun) {
    text += "Dry run: nothing was written.\n";
  } else if (report.inPlace) {
    text += name + " changed in place.\n" + InPlaceProblemsText(*report.inPlace);
  } else if (report.written) {
    text += name + " replaced.\n";
  } else {
    text += UnchangedText(report.usersPath) + "\n";
  }
  if (!report.conflicts.empty()) {
    text += "\nConflicts, left as they are (the entry's flags expected -> found now):\n";
    const std::size_t width = RecordNumberWidth(report.conflicts.back().record);
    for (const UndoConflictAt& conflict : report.conflicts) {
      text += DifferenceLine(FlagDifference(conflict.record, conflict.expected, conflict.found),
                             ConflictSides, width);
    }
  }
  if (!report.missing.empty()) {
    text += "\nMissing (past the end of " + name + "):";
    for (const int64_t record : report.missing) text += " " + std::to_string(record);
    text += "\n";
  }
  return text;
}

std::string JsonText(const CommandLine& line, const UndoReport& report) {
  Json json;
  json["dry_run"] = line.dryRun;
  json["entry"] = report.entry->id;
  json["how"] = report.entry->how;
  json["users_file"] = report.usersPath;
  json["records_read"] = report.recordsRead;
  // The records undone, or on a dry run those that would be: dry_run says which.
  json["records_undone"] = report.undone;
  Json conflicts = Json::array();
  for (const UndoConflictAt& conflict : report.conflicts) {
    Json item = DifferenceJson(FlagDifference(conflict.record, conflict.expected, conflict.found),
                               ConflictSides);
    item["expected_bytes"] = FlagBytesHex(conflict.expected);
    item["found_bytes"] = FlagBytesHex(conflict.found);
    conflicts.push_back(item);
  }
  json["conflicts"] = conflicts;
  json["missing"] = report.missing;
  json["journal_entry"] = report.journalId > 0 ? Json(report.journalId) : Json(nullptr);
  json["outcome"] = line.dryRun      ? "dry run: nothing written"
                    : report.inPlace ? FileNameOf(report.usersPath) + " changed in place"
                    : report.written ? FileNameOf(report.usersPath) + " replaced"
                                     : "unchanged";
  if (report.inPlace) {
    json["in_place"] = true;
    json["records_overwritten"] = report.inPlace->overwritten;
    json["records_left"] = RecordsLeft(*report.inPlace);
  }
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

/// The undo of a restore: a restore back, while USERS.DA! is what the restore left there.
Outcome RestoreBack(const CommandLine& line, const DataPaths& paths, const JournalEntry& entry) {
  RestoreRequest request;
  request.command = "undo";
  request.how = "undo " + std::to_string(entry.id);
  request.preface = "Undoing " + EntryText(entry) + ": a restore, undone by restoring back.\n";
  request.backupMustBe = entry.before;
  if (line.dryRun) {
    const auto backup = DigestUserFile(BackupPath(paths));
    if (const auto* failure = std::get_if<ReadFailure>(&backup)) return FromReadFailure(*failure);
    const auto& digest = std::get<UserFileDigest>(backup);
    if (!(FileState{digest.bytes, digest.digest} == entry.before)) {
      PassOutcome refused;
      refused.status = PassStatus::BackupNotAsLeft;
      return FromPassOutcome(refused, ShownPath(paths.usersPath));
    }
    if (line.format == OutputFormat::Json) {
      Json json;
      json["dry_run"] = true;
      json["entry"] = entry.id;
      json["how"] = entry.how;
      json["users_file"] = ShownPath(paths.usersPath);
      json["restore_back"] = true;  // the two files would exchange names again
      json["outcome"] = "dry run: nothing written";
      Print(json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
      return std::nullopt;
    }
    Print("Undoing " + EntryText(entry) + "\n" +
          EscapedForMessage(FileNameOf(ShownPath(paths.usersPath))) + " and " +
          EscapedForMessage(FileNameOf(digest.hostPath)) +
          " would exchange names again.\n"
          "Dry run: nothing was written.\n");
    return std::nullopt;
  }
  return RestoreWithBackup(line, paths, request);
}

/// Whether the undo is written in place: when asked, or for an entry that was written in
/// place when a replace now would be refused because other programs hold the file.
bool InPlaceNow(const CommandLine& line, const DataPaths& paths, const JournalEntry& entry) {
  if (line.inPlace) return true;
  if (!entry.inPlace) return false;
  switch (CheckWriteNow(paths).status) {
    case PassStatus::FileLocked:
    case PassStatus::OpenForWriting:
    case PassStatus::HardLinked:
      return true;
    default:
      return false;
  }
}

/// The undo written in place, as apply --in-place writes: each record the entry changed
/// that holds its after (or, for an entry written in place, a mix of its before and after)
/// gets its before back, nine bytes where they lie.
Outcome UndoInPlace(const CommandLine& line, const DataPaths& paths, const JournalEntry& entry,
                    const UserFileFacts& users) {
  std::optional<UndoPlan> plan;
  int64_t lastSeen = -1;
  InPlaceSteps steps;
  steps.journal = [&] {
    JournalContext context;
    context.how = "undo " + std::to_string(entry.id);
    context.includeSysop = entry.includeSysop;
    return context;
  };
  const RecordChange change = [&](int64_t number, UserRecord& record) {
    // The read pass hands every record over once, in file order; a later round again.
    if (number > lastSeen) {
      lastSeen = number;
      plan->ApplyTo(number, record);
    } else {
      (void)plan->ApplyAgain(number, record);
    }
    return true;
  };
  InPlaceOutcome result;
  (void)PassWithWaiting(line.waitSeconds, paths, [&] {
    plan.emplace(entry);
    lastSeen = -1;
    ProgressBar progress;
    result = RunInPlacePass(
        paths, change, [&](int64_t n, int64_t total) { progress.Update(n, total); }, steps);
    progress.Finish();
    return result.pass;
  });
  const PassOutcome& outcome = result.pass;
  if (outcome.status != PassStatus::Written && outcome.status != PassStatus::Unchanged) {
    return InPlaceFailure(result, users.hostPath);
  }
  WarnDoneLine(outcome, paths);
  plan->Finish(outcome.recordsRead);
  UndoReport report = ReportOf(*plan, entry, users.hostPath, outcome.recordsRead);
  report.written = outcome.status == PassStatus::Written;
  report.journalId = outcome.journalId;
  if (report.written) {
    report.undone = result.recordsWritten;
    report.inPlace = result;
  }
  Print(line.format == OutputFormat::Json ? JsonText(line, report) : Text(line, report));
  if (report.inPlace && !report.inPlace->Complete()) return Failure{ExitPartlyWritten, ""};
  return std::nullopt;
}

}  // namespace

Outcome RunUndo(const CommandLine& line, const DataPaths& paths) {
  const int64_t id = std::stoll(line.operands.front());
  // Only the entry undone is kept, with its records, and which entries were exchanges.
  std::optional<JournalEntry> found;
  bool exchange = false;
  ExchangeEntries exchanges;
  auto read = ScanJournal(paths, JournalDetail::Whole, id, false, [&](ScannedEntry&& scanned) {
    exchanges.Add(scanned.entry);
    if (scanned.entry.id != id) return;
    exchange = exchanges.Contains(id);
    found = std::move(scanned.entry);
  });
  if (auto* failure = std::get_if<Failure>(&read)) return *failure;
  if (!found) {
    return Failure{ExitDataError, EscapedForMessage(std::get<std::string>(read)) + ": no entry " +
                                      std::to_string(id)};
  }
  const JournalEntry& entry = *found;
  const std::string usersShown = ShownPath(paths.usersPath);
  if (!EntryIsOf(entry, usersShown)) return OtherFileFailure(entry, usersShown);
  if (exchange) {
    if (line.inPlace) {
      return Failure{ExitDataError, "entry " + std::to_string(id) +
                                        " exchanged the user file and its backup; it is undone "
                                        "by exchanging them again, which cannot be done in "
                                        "place; nothing was changed"};
    }
    return RestoreBack(line, paths, entry);
  }

  const auto facts = InspectUserFile(paths.usersPath);
  if (const auto* failure = std::get_if<ReadFailure>(&facts)) return FromReadFailure(*failure);
  const UserFileFacts& users = std::get<UserFileFacts>(facts);
  WarnOfUnseenWriters(paths);
  switch (CheckUndo(entry, EntryIsOf(entry, users.hostPath), users.records, line.force)) {
    case UndoRefusal::None:
      break;
    case UndoRefusal::OtherFile:
      return OtherFileFailure(entry, users.hostPath);
    case UndoRefusal::RecordCountChanged:
      return Failure{ExitDataError, EscapedForMessage(FileNameOf(users.hostPath)) + " has " +
                                        std::to_string(users.records) + " records, entry " +
                                        std::to_string(id) + " left " +
                                        std::to_string(RecordsLeftBy(entry)) +
                                        ": records may have moved; give --force to undo it anyway"};
  }

  // What the undo would do to the file as it is now, for the question and the dry run: the
  // pass's own loop, reading alone.
  UndoPlan preview(entry);
  PassSteps look;
  look.dryRun = true;
  const PassOutcome dry = RunRecordPass(
      paths,
      [&](int64_t number, UserRecord& record) {
        preview.ApplyTo(number, record);
        return true;
      },
      {}, look);
  if (dry.status != PassStatus::DryRun) return FromPassOutcome(dry, users.hostPath);
  preview.Finish(dry.recordsRead);
  UndoReport report = ReportOf(preview, entry, users.hostPath, users.records);

  const bool nothingToDo = preview.Undone() == 0;
  if (!line.dryRun && !line.yes && !nothingToDo) {
    if (auto refused = NoTerminalToAsk("undo", "undo entry " + std::to_string(id))) {
      return refused;
    }
    std::fprintf(
        stderr,
        "Undoing %s\n%lld records to undo, %zu conflicts (left as they are), %zu missing.\n",
        EntryText(entry).c_str(), static_cast<long long>(preview.Undone()),
        preview.Conflicts().size(), preview.Missing().size());
    const std::string usersName = EscapedForMessage(FileNameOf(users.hostPath));
    if (!Confirmed("Undo entry " + std::to_string(id) + " in " + usersName + "?")) {
      Print("Nothing undone: " + usersName + " is as it was.\n");
      return std::nullopt;
    }
  }
  if (line.dryRun || nothingToDo) {
    Print(line.format == OutputFormat::Json ? JsonText(line, report) : Text(line, report));
    return std::nullopt;
  }

  if (InPlaceNow(line, paths, entry)) return UndoInPlace(line, paths, entry, users);

  std::optional<UndoPlan> plan;
  PassSteps steps;
  steps.onlyWhenChanged = true;
  steps.journal = [&] {
    JournalContext context;
    context.how = "undo " + std::to_string(id);
    context.includeSysop = entry.includeSysop;
    return context;
  };
  const PassOutcome outcome = PassWithWaiting(line.waitSeconds, paths, [&] {
    plan.emplace(entry);
    ProgressBar progress;
    PassOutcome pass = RunRecordPass(
        paths,
        [&](int64_t number, UserRecord& record) {
          plan->ApplyTo(number, record);
          return true;
        },
        [&](int64_t n, int64_t total) { progress.Update(n, total); }, steps);
    progress.Finish();
    return pass;
  });
  if (outcome.status != PassStatus::Written && outcome.status != PassStatus::Unchanged) {
    return FromPassOutcome(outcome, users.hostPath);
  }
  WarnDoneLine(outcome, paths);
  plan->Finish(outcome.recordsRead);
  report = ReportOf(*plan, entry, users.hostPath, outcome.recordsRead);
  report.written = outcome.status == PassStatus::Written;
  report.journalId = outcome.journalId;
  Print(line.format == OutputFormat::Json ? JsonText(line, report) : Text(line, report));
  return std::nullopt;
}

}  // namespace talmera::cli
