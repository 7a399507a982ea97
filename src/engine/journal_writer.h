// A pass's entry in the journal: gathered while the pass reads and writes (the digests of
// USERS.DAT before and after, the records whose flags changed), put on the disk before the
// rename, and marked done after it. Every writing run that changed at least one record calls
// these in this order, holding the data directory's lock throughout:
//
//   JournalDraft draft;                                  // before the first record
//   draft.Add(number, asRead, asWritten);                // for every record, in file order
//   auto journal = BeginJournalEntry(journalHostPath, usersFd,
//                                    MakeJournalEntryHead(draft, context, usersHostPath),
//                                    draft.ChangedRecords());
//   // a JournalError: nothing is replaced ("USERS.JNL: " and the reason)
//   rename USERS.NEW over USERS.DAT, sync the directory
//   journal.MarkDone();                                  // a failure here loses nothing
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/journal_entry.h"
#include "model/journal_record_list.h"
#include "model/pending_changes.h"
#include "model/user_record.h"
#include "platform/digest.h"
#include "platform/journal_file.h"

namespace talmera {

/// What a pass learns of its write as it goes.
class JournalDraft {
 public:
  /// One record, as read from the user file and as written to the work file: both digested,
  /// and the record noted as Note does.
  void Add(int64_t recordNumber, const UserRecord& asRead, const UserRecord& asWritten);
  /// One record counted, and kept when its flag bytes differ, without a digest of either: for
  /// a run that digests its files itself and gives their states to SetBefore and SetAfter.
  void Note(int64_t recordNumber, const UserRecord& asRead, const UserRecord& asWritten);
  /// The states of the user file before and after, from every byte handed to Add.
  FileState Before() const;
  FileState After() const;
  /// For a run that does not read the old file record by record (a restore): its state as
  /// digested elsewhere, in place of the one Add gathers.
  void SetBefore(FileState before) { before_ = std::move(before); }
  void SetAfter(FileState after) { after_ = std::move(after); }
  /// The records whose flag bytes differ, in the order added, held compactly.
  const JournalRecordList& ChangedRecords() const { return records_; }
  int64_t RecordsAdded() const { return added_; }

 private:
  StreamDigest read_;
  StreamDigest written_;
  std::optional<FileState> before_;
  std::optional<FileState> after_;
  JournalRecordList records_;
  int64_t added_ = 0;
};

/// What the run knows of its write that the pass does not.
struct JournalContext {
  std::string how;  // "screens", "apply ARGS", "restore", "undo 12"
  PendingChanges changes;
  JournalFilters filters;
  bool includeSysop = false;
  std::optional<std::string> backupPath;
};

/// The context of the screens' W: "screens", the pending changes, no filters, the sysop's
/// record as answered, and the backup made (its host path), if any.
JournalContext ScreensJournalContext(const PendingChanges& pending, const RunState& run,
                                     const std::optional<std::string>& backupPath);
/// The context of a restore: "restore", no changes of its own.
JournalContext RestoreJournalContext(const std::optional<std::string>& backupPath);

/// The entry for a write of `draft` (id, time and user are set when it is written).
JournalEntry MakeJournalEntry(const JournalDraft& draft, const JournalContext& context,
                              const std::string& usersHostPath);
/// The same entry without a copy of the draft's changed records (`records` empty), for
/// BeginJournalEntry to write them straight from the draft.
JournalEntry MakeJournalEntryHead(const JournalDraft& draft, const JournalContext& context,
                                  const std::string& usersHostPath);

/// The journal with one entry written and not yet marked done.
class JournalEntryWrite {
 public:
  int64_t Id() const { return id_; }
  /// Appends the entry's done line; it goes to the disk with the next entry (a crash that
  /// loses it loses nothing: the entry is judged by its digests).
  std::optional<JournalError> MarkDone();
  /// The done line of a write in place, with what it wrote, left and found written over.
  std::optional<JournalError> MarkDone(const InPlaceTally& tally);
  /// The line of a write in place that a signal stopped between two records; it goes to the
  /// disk at once, since the program ends next.
  std::optional<JournalError> MarkInterrupted();

 private:
  friend std::variant<JournalEntryWrite, JournalError> BeginJournalEntry(const DataDirectory&,
                                                                         const std::string&, int,
                                                                         JournalEntry,
                                                                         const JournalRecordList&,
                                                                         const JournalLimits&);
  static std::variant<JournalEntryWrite, JournalError> Begin(const DataDirectory& dir,
                                                             const std::string& name, int usersFd,
                                                             JournalEntry entry,
                                                             const JournalRecordList& moreRecords,
                                                             const JournalLimits& limits);

  /// The oldest segments removed whole while the journal is over its limits.
  void RemoveOldSegments() const;

  JournalFile file_;
  int64_t id_ = 0;
  JournalLimits limits_;
};

/// Opens (or makes) the journal at `journalHostPath` with the access of the open user file
/// `usersFd`, gives `entry` the next id, the current time and user, drops the oldest entries
/// whole as `limits` say (the new entry and its done line counted; an entry over the limit is
/// kept alone) and appends the entry, on the disk before this returns (where entries are
/// dropped, the new journal that replaces the old one holds the entry already). Call holding the
/// data directory's lock. The journal is never read or written whole in memory: it is read a piece
/// at a time, old entries are dropped by a copy the system makes, and the entry is written a piece
/// at a time.
std::variant<JournalEntryWrite, JournalError> BeginJournalEntry(
    const std::string& journalHostPath, int usersFd, JournalEntry entry,
    const JournalLimits& limits = DefaultJournalLimits);
/// The same, the entry's records being its own followed by `moreRecords`.
std::variant<JournalEntryWrite, JournalError> BeginJournalEntry(
    const std::string& journalHostPath, int usersFd, JournalEntry entry,
    const JournalRecordList& moreRecords, const JournalLimits& limits = DefaultJournalLimits);
/// The same for the journal `name` of the open directory `dir` (the data directory a pass
/// holds): its files, its segments and their work file are reached through that directory
/// alone, never by a path that could lead elsewhere meanwhile.
std::variant<JournalEntryWrite, JournalError> BeginJournalEntry(
    const DataDirectory& dir, const std::string& name, int usersFd, JournalEntry entry,
    const JournalRecordList& moreRecords, const JournalLimits& limits = DefaultJournalLimits);

}  // namespace talmera
