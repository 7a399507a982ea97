#include "engine/journal_writer.h"

#include "model/change_words.h"
#include "platform/current_user.h"

namespace talmera {

void JournalDraft::Add(int64_t recordNumber, const UserRecord& asRead,
                       const UserRecord& asWritten) {
  read_.Add(std::span<const uint8_t>(asRead));
  written_.Add(std::span<const uint8_t>(asWritten));
  ++added_;
  const FlagBytes before = FlagBytesOf(asRead);
  const FlagBytes after = FlagBytesOf(asWritten);
  if (before != after) records_.push_back({recordNumber, before, after});
}

FileState JournalDraft::Before() const {
  if (before_) return *before_;
  return {read_.Size(), DigestHex(read_.Value())};
}

FileState JournalDraft::After() const {
  if (after_) return *after_;
  return {written_.Size(), DigestHex(written_.Value())};
}

JournalContext ScreensJournalContext(const PendingChanges& pending, const RunState& run,
                                     const std::optional<std::string>& backupPath) {
  JournalContext context;
  context.how = "screens";
  context.changes = pending;
  context.includeSysop = run.includeSysop != 0;
  context.backupPath = backupPath;
  return context;
}

JournalContext RestoreJournalContext(const std::optional<std::string>& backupPath) {
  JournalContext context;
  context.how = "restore";
  context.includeSysop = true;  // every record, the sysop's too
  context.backupPath = backupPath;
  return context;
}

JournalEntry MakeJournalEntry(const JournalDraft& draft, const JournalContext& context,
                              const std::string& usersHostPath) {
  JournalEntry entry;
  entry.how = context.how;
  entry.changeWords = ChangeWordLines(context.changes);
  entry.changeOptions = ChangeOptions(context.changes);
  entry.filters = context.filters;
  entry.includeSysop = context.includeSysop;
  entry.recordsRead = draft.RecordsAdded();
  entry.recordsChanged = static_cast<int64_t>(draft.ChangedRecords().size());
  entry.usersFile = usersHostPath;
  entry.before = draft.Before();
  entry.after = draft.After();
  entry.backup = context.backupPath;
  entry.records = draft.ChangedRecords();
  return entry;
}

std::optional<JournalError> JournalEntryWrite::MarkDone() {
  return file_.Append(EncodeJournalDone(id_));
}

std::variant<JournalEntryWrite, JournalError> BeginJournalEntry(const std::string& journalHostPath,
                                                                int usersFd, JournalEntry entry,
                                                                const JournalLimits& limits) {
  auto opened = OpenJournalForWriting(journalHostPath, usersFd);
  if (auto* error = std::get_if<JournalError>(&opened)) return *error;
  JournalEntryWrite write;
  write.file_ = std::move(std::get<JournalFile>(opened));
  auto read = write.file_.ReadLines();
  if (auto* error = std::get_if<JournalError>(&read)) return *error;
  const JournalLines& lines = std::get<JournalLines>(read);

  entry.id = NextJournalId(lines.lines);
  entry.time = IsoUtcTime(CurrentUnixTime());
  const ProcessUser user = CurrentUser();
  entry.user = {user.login, user.uid};
  const std::string line = EncodeJournalEntry(entry);
  const uint64_t appendBytes = line.size() + 1 + EncodeJournalDone(entry.id).size() + 1;
  const std::size_t keepFrom = JournalTrimStart(lines.lines, appendBytes, limits);
  if (keepFrom > 0) {
    const std::span<const std::string> kept(lines.lines.data() + keepFrom,
                                            lines.lines.size() - keepFrom);
    if (auto error = write.file_.Rewrite(kept)) return *error;
  }
  if (auto error = write.file_.Append(line)) return *error;
  write.id_ = entry.id;
  return write;
}

}  // namespace talmera
