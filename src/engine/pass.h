// The rewrite pass and the restore, with no console: both replace USERS.DAT by a work file
// USERS.NEW made complete beside it, under the data directory's lock that every pass takes,
// with the work file the pass's own and USERS.DAT checked to be unchanged before the rename.
// Nobody else may have USERS.DAT open for writing or locked when the pass begins, and a read
// lease tells the pass at once when someone opens it for writing meanwhile: the pass then
// gives up and replaces nothing. What happened comes back as a value; an I/O failure inside a
// pass comes back with its error number and site.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/backup.h"
#include "engine/journal_writer.h"
#include "model/change_rules.h"
#include "model/data_paths.h"
#include "model/user_record.h"
#include "platform/file_access.h"
#include "platform/followed_link.h"
#include "platform/io_failure.h"
#include "platform/record_file.h"

namespace talmera {

/// Sites of a pass's I/O failures (segment 0003).
inline constexpr uint16_t PassSegment = 0x0003;
inline constexpr StopSite OpenIdentitySite{PassSegment, 0x0001};  // examining the files at the open
inline constexpr StopSite AtEndSite{PassSegment, 0x0002};         // end-of-file test of USERS.DAT
inline constexpr StopSite ReadSite{PassSegment, 0x0003};          // reading a record (100: short)
inline constexpr StopSite WriteSite{PassSegment, 0x0004};       // writing to USERS.NEW (101: full)
inline constexpr StopSite AccessSite{PassSegment, 0x0005};      // USERS.DAT's access onto USERS.NEW
inline constexpr StopSite SyncNewSite{PassSegment, 0x0006};     // putting USERS.NEW on the disk
inline constexpr StopSite CloseUsersSite{PassSegment, 0x0007};  // closing USERS.DAT
inline constexpr StopSite CloseNewSite{PassSegment, 0x0008};    // closing USERS.NEW
inline constexpr StopSite ReplaceIdentitySite{PassSegment,
                                              0x0009};  // examining USERS.DAT before the replace
inline constexpr StopSite RenameSite{PassSegment, 0x000A};  // USERS.NEW into USERS.DAT's place
inline constexpr StopSite SyncDirectorySite{PassSegment,
                                            0x000B};           // putting the directory on the disk
inline constexpr StopSite RemoveNewSite{PassSegment, 0x000C};  // removing this pass's USERS.NEW
inline constexpr StopSite DigestSite{PassSegment, 0x000D};     // reading USERS.DAT again to compare
inline constexpr StopSite ExchangeSite{PassSegment, 0x000E};   // exchanging USERS.DAT and USERS.DA!
inline constexpr StopSite MemorySite{PassSegment, 0x000F};     // memory ran out during a write

/// Which records a pass changes. Records are counted from 0; the sysop's is record 1.
struct RecordSelection {
  bool includeSysop = false;
  /// A further condition (empty: every record); records it leaves out are copied unchanged.
  std::function<bool(int64_t recordNumber, const UserRecord& record)> keep;
};

/// What a pass does to one record, handed over in file order with its number: changes it in
/// place where it should. False when the record is not one the pass is to change (it is then
/// counted as left out).
using RecordChange = std::function<bool(int64_t recordNumber, UserRecord& record)>;

/// The change of a rewrite: `changes` given to every record that `selection` keeps. Both
/// must outlive it.
RecordChange SelectedChange(const CompiledChanges& changes, const RecordSelection& selection);

/// Called before each record is read, with its number, and the number of whole records the
/// file held when the pass began.
using PassProgress = std::function<void(int64_t recordNumber, int64_t recordCount)>;

enum class PassStatus {
  Written,            // USERS.DAT is now the new file
  Locked,             // another Talmera holds the data directory's lock; nothing was touched
  FileLocked,         // another program holds a lock on USERS.DAT (holders); nothing touched
  OpenForWriting,     // another program has USERS.DAT open for writing (holders); nothing touched
  HardLinked,         // USERS.DAT has more than one name (links); nothing touched
  LinkRefused,        // USERS.DAT is a symbolic link that is not followed (link); nothing touched
  OwnerNotKept,       // this process may not give the new file USERS.DAT's owner and group
                      // (owner, ownerBar); removed
  AccessNotKept,      // the file system could not keep a part of USERS.DAT's access on
                      // USERS.NEW or the backup (accessNotKept); removed
  OpenFailed,         // a file could not be opened or created; see problems
  NoSpace,            // room for USERS.NEW (and the backup) could not be reserved; removed
  Cancelled,          // the step before the records said not to go on; USERS.NEW removed
  BackupFailed,       // the backup made in the pass failed (backup); nothing was replaced
  OpenedMeanwhile,    // someone opened USERS.DAT for writing during the pass; not replaced
  Suspended,          // a stop from the terminal gave the write up; not replaced
  ChangedMeanwhile,   // USERS.DAT changed during the pass (also cut short under a read, or
                      // when no record would change); it was not replaced
  WorkFileReplaced,   // USERS.NEW was replaced by another program; USERS.DAT was not replaced
  ReplacedButOpened,  // replaced, but someone (holders) opened the old file for writing
                      // during the replace and may have written to it
  OtherFileRenamed,   // where names cannot be exchanged: the rename put another program's
                      // file (put under USERS.NEW's name just before) in USERS.DAT's place
  Unchanged,          // no record would change, and the steps asked to replace nothing
                      // then: USERS.NEW and a staged backup were removed
  JournalFailed,      // the journal could not be written (journalError); nothing replaced
  BackupNotAsLeft,    // restore: USERS.DA! is not the file the steps required; nothing touched
  DryRun,             // a dry run read every record; nothing was locked, made or written
  NotWholeRecords,    // a write in place: USERS.DAT's size is not whole records; untouched
  Immutable,          // a write in place: USERS.DAT is immutable or append-only (attribute)
  IoFailed,           // a read, write, sync or rename failed: failure says; no work file left
};

/// A program that holds USERS.DAT open or locked: its pid (-1 when none is known) and its
/// name, escaped for a message (empty when none is known).
struct FileHolder {
  int pid = -1;
  std::string name;
};

/// A file that could not be opened: the failure (the file as the host path where it was
/// looked for, or its DOS name when no host directory exists for it; the system's reason or
/// one of ours, "not a regular file", ...; the errno value or one of the open failure's own
/// numbers) and which of the pass's files it is.
struct FileProblem : IoFailure {
  enum class Which { UsersFile, WorkFile, BackupFile, DataDirectory };
  Which which = Which::UsersFile;
};

/// The failure of a write whose memory ran out (ENOMEM at MemorySite): it ends as any other
/// I/O failure of the write does, its work files removed and nothing replaced that was not yet.
IoFailure OutOfMemoryFailure();

/// The open failure `error` of `which` at `file` (a host path or DOS name), in the open
/// failure's words.
FileProblem ProblemAt(FileProblem::Which which, std::string file, int error);
/// The open failure `error` of the record file `file`, named by its host path (its DOS name
/// when it has none).
FileProblem ProblemOf(FileProblem::Which which, const RecordFile& file, int error);

/// How USERS.DAT's size changed under a pass: its bytes when the pass began, and what has its
/// name at the end (nullopt: nothing has).
struct SizeChange {
  uint64_t bytesAtStart = 0;
  std::optional<uint64_t> bytesNow;
};

struct PassOutcome {
  PassStatus status = PassStatus::Written;
  std::vector<FileProblem> problems;  // OpenFailed, NoSpace
  std::vector<FileHolder> holders;    // FileLocked, OpenForWriting, ReplacedButOpened
  uint64_t links = 0;                 // HardLinked
  /// USERS.DAT is a symbolic link: LinkRefused names it, its owner and what it holds.
  std::optional<LinkFacts> link;
  std::string owner;       // OwnerNotKept: USERS.DAT's "OWNER:GROUP"
  std::string ownerUser;   // OwnerNotKept: its OWNER alone
  std::string ownerGroup;  // OwnerNotKept: its GROUP alone
  /// OwnerNotKept: what keeps this process from giving them (not their owner, or the owner
  /// outside the group).
  OwnerAndGroupBar ownerBar = OwnerAndGroupBar::None;
  /// AccessNotKept: "USERS.NEW could not be given USERS.DAT's mode 0644; this filesystem
  /// ignores it", escaped for a message.
  std::string accessNotKept;
  std::string attribute;  // Immutable: "immutable" or "append-only"
  uint64_t bytes = 0;     // NotWholeRecords: USERS.DAT's size
  /// A backup made inside the pass: BackupFailed says why (NotRegular, CopyFailed with its
  /// reason and errno value, or Differs); its file is where USERS.DA! is (or would be),
  /// also when the backup was made.
  BackupOutcome backup;
  bool backupMade = false;    // USERS.DA! was made in the pass and is USERS.DAT's copy
  IoFailure failure;          // IoFailed
  JournalError journalError;  // JournalFailed
  /// The journal entry written for the write (0: none, as for a write that changed nothing).
  int64_t journalId = 0;
  /// The entry is on the disk but its done line could not be added (the write stands).
  std::optional<JournalError> doneLineError;
  /// restore: USERS.DAT and USERS.DA! exchanged names, so the replaced file is USERS.DA! now;
  /// false after a replace by a copy, which keeps nothing of the replaced file.
  bool exchanged = false;
  /// ChangedMeanwhile, when the change made USERS.DAT longer or shorter (a truncation, a
  /// record added or cut off): by how much.
  std::optional<SizeChange> sizeChange;
  int64_t recordsRead = 0;
  int64_t recordsChanged = 0;  // records whose bytes differ
  int64_t recordsLeftOut = 0;  // records the selection left as they were (the sysop's too)
};

/// Called in a handler of whatever a write's steps raised: the failure being handled (an I/O
/// failure, or memory that ran out) becomes the outcome's (IoFailed); anything else goes on.
void TakeFailure(PassOutcome& outcome);

/// What a pass does beside the records.
struct PassSteps {
  /// Called once every check has passed and before the first record, with the lease held;
  /// false stops the pass (Cancelled). The screens make their backup here.
  std::function<bool()> beforeRecords;
  /// The backup USERS.DA! made by the pass itself from its own descriptor of USERS.DAT into a
  /// temporary file, which takes USERS.DA!'s name only just before USERS.DAT is replaced: a
  /// pass that does not replace USERS.DAT leaves USERS.DA! as it was.
  bool backupInProcess = false;
  /// Room for a copy of USERS.DAT beside USERS.NEW is looked for before anything is made, for
  /// a backup that beforeRecords has another program make.
  bool roomForBackup = false;
  /// When set, a pass that changes at least one record writes a journal entry with this
  /// context, on the disk before the rename, and marks it done after. A backupPath given as
  /// "" means the steps' backup was made; the pass fills in USERS.DA!'s host path, as it does
  /// for its own backup.
  std::function<JournalContext()> journal;
  /// When no record changed, replace nothing (Unchanged): the work file and a staged backup
  /// are removed, and USERS.DA! stays as it was.
  bool onlyWhenChanged = false;
  /// restore: USERS.DA! must be in this state, else BackupNotAsLeft (the undo of a restore).
  std::optional<FileState> backupMustBe;
  /// A dry run: USERS.DAT is opened for reading alone and every record goes through the
  /// change as in a write, counted as a write counts it, but nothing is locked, leased, made
  /// or written, and no other step is taken (DryRun). Whether a write now would be refused
  /// is CheckWriteNow's to say.
  bool dryRun = false;
  /// Called with every record the pass changes (in a dry run, would change): its number, and
  /// the record as read and as changed.
  std::function<void(int64_t recordNumber, const UserRecord& asRead, const UserRecord& changed)>
      changedRecord;
};

/// Every record of USERS.DAT, in file order, through `changes` where `selection` keeps it.
PassOutcome RunRewritePass(const DataPaths& paths, const CompiledChanges& changes,
                           const RecordSelection& selection, const PassProgress& progress = {},
                           const PassSteps& steps = {});

/// Every record of USERS.DAT, in file order, through `change`: the pass of an apply, the
/// screens' W and an undo.
PassOutcome RunRecordPass(const DataPaths& paths, const RecordChange& change,
                          const PassProgress& progress = {}, const PassSteps& steps = {});

/// USERS.DA! becomes USERS.DAT and the replaced USERS.DAT becomes USERS.DA!, in one exchange
/// of names, with the same lock, checks and change detection as a pass: a crash leaves one
/// pair of files or the other. USERS.DA! is opened once, under the lock and never through a
/// link, and what is compared, copied and exchanged is that file; a USERS.DA! that another
/// program swaps meanwhile is found (ChangedMeanwhile), and the exchange undone at once. Where the
/// names cannot be exchanged (the file system, or a USERS.DAT that is a link), USERS.DAT is
/// replaced by a copy of USERS.DA! through the work file as a pass replaces it, and `exchanged` is
/// false. recordsRead counts the backup's records, recordsChanged the records whose flags differ.
PassOutcome RestoreUserFile(const DataPaths& paths, const PassSteps& steps = {});

/// Whether a write now would be refused, and why, found without taking any lock or lease and
/// without creating anything: Written when it would go ahead; otherwise Locked, FileLocked,
/// OpenForWriting, HardLinked, OwnerNotKept or OpenFailed as the pass would say.
PassOutcome CheckWriteNow(const DataPaths& paths);

}  // namespace talmera
