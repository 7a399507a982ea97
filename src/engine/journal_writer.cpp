#include "engine/journal_writer.h"

#include <cerrno>
#include <new>

#include "model/change_words.h"
#include "model/journal_entry_text.h"
#include "platform/current_user.h"

namespace talmera {

void JournalDraft::Add(int64_t recordNumber, const UserRecord& asRead,
                       const UserRecord& asWritten) {
  read_.Add(std::span<const uint8_t>(asRead));
  written_.Add(std::span<const uint8_t>(asWritten));
  Note(recordNumber, asRead, asWritten);
}

void JournalDraft::Note(int64_t recordNumber, const UserRecord& asRead,
                        const UserRecord& asWritten) {
  ++added_;
  if (FlagBytesDiffer(asRead, asWritten)) {
    records_.Add(recordNumber, FlagBytesOf(asRead), FlagBytesOf(asWritten));
  }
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
  JournalEntry entry = MakeJournalEntryHead(draft, context, usersHostPath);
  entry.records = draft.ChangedRecords().ToVector();
  return entry;
}

JournalEntry MakeJournalEntryHead(const JournalDraft& draft, const JournalContext& context,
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
  return entry;
}

std::optional<JournalError> JournalEntryWrite::MarkDone() {
  // Lost in a crash, the done line loses nothing: the entry is then judged by its digests,
  // which say the same. So it goes to the disk with the journal's next entry.
  return file_.AppendUnsynced(EncodeJournalDone(id_));
}

std::optional<JournalError> JournalEntryWrite::MarkDone(const InPlaceTally& tally) {
  return file_.AppendUnsynced(EncodeInPlaceDone(id_, tally));
}

std::optional<JournalError> JournalEntryWrite::MarkInterrupted() {
  return file_.Append(EncodeJournalInterrupted(id_));
}

std::variant<JournalEntryWrite, JournalError> BeginJournalEntry(const std::string& journalHostPath,
                                                                int usersFd, JournalEntry entry,
                                                                const JournalLimits& limits) {
  return BeginJournalEntry(journalHostPath, usersFd, std::move(entry), JournalRecordList(), limits);
}

namespace {

std::variant<JournalEntryWrite, JournalError> JournalFailure(int error, std::string reason) {
  JournalError failure;
  failure.error = error;
  failure.reason = std::move(reason);
  return failure;
}

}  // namespace

std::variant<JournalEntryWrite, JournalError> BeginJournalEntry(
    const std::string& journalHostPath, int usersFd, JournalEntry entry,
    const JournalRecordList& moreRecords, const JournalLimits& limits) {
  // Memory runs out as any other failure of the journal's write: nothing is replaced.
  try {
    return JournalEntryWrite::Begin(journalHostPath, usersFd, std::move(entry), moreRecords,
                                    limits);
  } catch (const std::bad_alloc&) {
    return JournalFailure(ENOMEM, "out of memory while its entry was written");
  }
}

std::variant<JournalEntryWrite, JournalError> JournalEntryWrite::Begin(
    const std::string& journalHostPath, int usersFd, JournalEntry entry,
    const JournalRecordList& moreRecords, const JournalLimits& limits) {
  auto opened = OpenJournalForWriting(journalHostPath, usersFd);
  if (auto* error = std::get_if<JournalError>(&opened)) return *error;
  JournalEntryWrite write;
  write.file_ = std::move(std::get<JournalFile>(opened));
  JournalLineScanner lines;
  JournalPieces pieces = write.file_.Pieces();
  JournalLineCursor cursor([&] { return pieces.Next(); });
  lines.Read(cursor);
  if (pieces.Error()) return *pieces.Error();
  if (lines.NextId() > JournalMostId) {
    return JournalFailure(EOVERFLOW, "its ids are used up (an entry has the highest, " +
                                         std::to_string(JournalMostId) +
                                         "); move it aside to begin a new one");
  }

  entry.id = lines.NextId();
  entry.time = IsoUtcTime(CurrentUnixTime());
  const ProcessUser user = CurrentUser();
  entry.user = {user.login, user.uid};
  JournalEntryText text(entry, moreRecords);
  const uint64_t appendBytes = text.Size() + 1 + EncodeJournalDone(entry.id).size() + 1;
  const std::size_t keepFrom = JournalTrimStart(lines.Lines(), appendBytes, limits);
  const auto textPieces = [&](std::string& piece) { return text.NextPiece(piece); };
  if (keepFrom > 0) {
    // The lines that stay and the new entry go to the new journal together.
    uint64_t from = 0;
    for (std::size_t n = 0; n < keepFrom; ++n) from += lines.Lines()[n].bytes;
    if (auto error = write.file_.RewriteKeeping(from, lines.WholeBytes(), textPieces)) {
      return *error;
    }
  } else if (auto error = write.file_.AppendInPieces(textPieces)) {
    return *error;
  }
  write.id_ = entry.id;
  return write;
}

}  // namespace talmera
